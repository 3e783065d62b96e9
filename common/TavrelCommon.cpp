/*
 * Converts text between QString, GB2312, UTF-8 and raw UTF-16 units, copies bytes in and out of
 * vectors and buffers, formats sizes and times, and offers a spinning delay and an event post.
 * QString is the middle step of the text conversions: GB2312 to UTF-8 decodes first and encodes
 * after, and results that leave through a char** are all allocated in one place. Nothing is
 * remembered between calls, and a null pointer gives 0, an empty result or no action.
 */
#include "TavrelCommon.h"

#include "TavrelTextCodec.h"
#include "TavrelWin32.h"
#include "ktEvent.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Hands the encoded bytes out as a zero-terminated array the caller owns.
int HandOutEncoded(const QByteArray& encoded, char** ppOut)
{
    // With nowhere to put the result nothing is allocated, and the caller sees 0 even for text
    // that is not empty.
    if (!ppOut)
        return 0;
    // The trailing () zeroes the array, so the extra byte is the terminator; empty text still
    // yields a one-byte array that has to be freed.
    char* pBuffer = new char[encoded.size() + 1]();
    std::memcpy(pBuffer, encoded.constData(), static_cast<size_t>(encoded.size()));
    *ppOut = pBuffer;
    // The terminator is not counted.
    return encoded.size();
}

// A failed encode is only logged: the caller gets whatever the array holds then, with no separate
// error.
QByteArray EncodeWith(const char* pszCodec, const QString& str)
{
    QByteArray encoded;
    if (!TavrelTextCodec::encode(pszCodec, str, &encoded))
        qWarning("text codec %s is not available", pszCodec);
    return encoded;
}

// Reads up to the first zero byte, since the QByteArray is built from the bare pointer; null gives
// a null QString without asking for the codec.
QString DecodeWith(const char* pszCodec, const char* psz)
{
    if (!psz)
        return QString();
    QString str;
    if (!TavrelTextCodec::decode(pszCodec, QByteArray(psz), &str))
        qWarning("text codec %s is not available", pszCodec);
    return str;
}

// Pads by choosing the format: 7 takes "0%d" and gives "07", 12 takes "%d" and gives "12". A
// translation of either must keep its single %d, because the text goes to asprintf as the format.
QString TwoDigitText(int nValue)
{
    const QString strFormat = nValue < 10 ? QObject::tr("0%d") : QObject::tr("%d");
    return QString::asprintf(strFormat.toUtf8().constData(), nValue);
}

} // namespace

int AppendBytes(std::vector<char>* pVec, const char* pSrc, int nCount)
{
    if (!pVec || !pSrc)
        return 0;
    // A count of zero or less adds nothing, yet the current size is still returned. The source
    // must not lie inside the vector itself, which insert does not allow.
    if (nCount > 0)
        pVec->insert(pVec->end(), pSrc, pSrc + nCount);
    return static_cast<int>(pVec->size());
}

// With 10 bytes in the vector, 2 bytes at position 8 fit exactly and are written; 3 bytes there
// would end at 11 and change nothing.
void WriteBytesAt(std::vector<char>* pVec, int nPos, const char* pSrc, int nCount)
{
    if (!pVec || !pSrc || nPos < 0 || nCount <= 0)
        return;
    // The vector is never grown: a write that would run past its end is refused whole.
    if (static_cast<size_t>(nPos) + static_cast<size_t>(nCount) > pVec->size())
        return;
    std::memcpy(pVec->data() + nPos, pSrc, static_cast<size_t>(nCount));
}

int CopyBytesOut(std::vector<char>* pVec, char* pDst)
{
    if (!pVec || !pDst)
        return 0;
    std::memcpy(pDst, pVec->data(), pVec->size());
    return static_cast<int>(pVec->size());
}

int WidenBytes(const char* pSrc, int nCount, void* pDst)
{
    if (!pSrc || !pDst || nCount <= 0)
        return 0;
    auto* pUnits = static_cast<unsigned char*>(pDst);
    // Only the even offsets are written: 41 42 lands at offsets 0 and 2, while offsets 1 and 3
    // keep what the buffer held. The caller must zero it beforehand to get 16-bit units with an
    // empty high half.
    for (int i = 0; i < nCount; ++i)
        pUnits[2 * i] = static_cast<unsigned char>(pSrc[i]);
    return nCount * 2;
}

int NarrowBytes(const void* pSrc, unsigned int nBytes, char* pDst)
{
    if (!pSrc || !pDst)
        return 0;
    const auto* pUnits = static_cast<const unsigned char*>(pSrc);
    // An odd last byte is dropped: 5 bytes make 2 units. The high half of each unit is ignored,
    // and no terminator is added.
    const unsigned int nUnits = nBytes / 2;
    for (unsigned int i = 0; i < nUnits; ++i)
        pDst[i] = static_cast<char>(pUnits[2 * i]);
    return static_cast<int>(nUnits);
}

int QStringToGB2312(const QString& str, char** ppOut)
{
    return HandOutEncoded(EncodeWith("GB2312", str), ppOut);
}

int QStringToUtf8(const QString& str, char** ppOut)
{
    return HandOutEncoded(EncodeWith("UTF-8", str), ppOut);
}

QString GB2312ToQString(const char* psz)
{
    return DecodeWith("GB2312", psz);
}

QString Utf8ToQString(const char* psz)
{
    return DecodeWith("UTF-8", psz);
}

int GB2312ToUtf8(const char* psz, char** ppOut)
{
    // Null decodes to an empty string, so the caller still receives an allocated, empty array and
    // a return of 0.
    return QStringToUtf8(GB2312ToQString(psz), ppOut);
}

int Utf8ToGB2312(const char* psz, char** ppOut)
{
    return QStringToGB2312(Utf8ToQString(psz), ppOut);
}

std::string Utf8ToGB2312String(const char* psz)
{
    const QByteArray encoded = EncodeWith("GB2312", Utf8ToQString(psz));
    return std::string(encoded.constData(), static_cast<size_t>(encoded.size()));
}

int QStringToUtf16LE(void* pDst, const QString& str)
{
    if (!pDst)
        return 0;
    // The receiver expects the bare code units, low byte first: no
    // byte-order mark, and unpaired surrogates as they are.
    auto* pBytes = static_cast<unsigned char*>(pDst);
    for (const QChar ch : str) {
        *pBytes++ = static_cast<unsigned char>(ch.unicode() & 0xFF);
        *pBytes++ = static_cast<unsigned char>(ch.unicode() >> 8);
    }
    return static_cast<int>(str.size() * 2);
}

QString Utf16LEToQString(const void* pSrc, unsigned int nBytes)
{
    if (!pSrc)
        return QString();
    const auto* pBytes = static_cast<const unsigned char*>(pSrc);
    // An odd last byte takes a unit of its own; the text still ends with a zero unit.
    std::vector<ushort> units((nBytes + 1) / 2 + 1, 0);
    // Even bytes fill the low half of a unit and odd ones the high half: 41 00 42 gives the units
    // 0x0041 and 0x0042, with a third left at zero.
    for (unsigned int i = 0; i < nBytes; ++i)
        units[i / 2] = static_cast<ushort>(units[i / 2] | (pBytes[i] << (8 * (i % 2))));
    // The last unit is never written to, so the search always finds a zero; text ends at the first
    // one even when more bytes follow.
    const auto itEnd = std::find(units.begin(), units.end(), ushort(0));
    // Built from the units as they are: a leading U+FEFF is text, not a byte-order mark.
    return QString(reinterpret_cast<const QChar*>(units.data()), static_cast<int>(itEnd - units.begin()));
}

int Utf16Length(const unsigned short* psz)
{
    if (!psz)
        return 0;
    int nLength = 0;
    while (psz[nLength] != 0)
        ++nLength;
    return nLength;
}

bool IsFileExist(const QString& strPath)
{
    // True for a directory as well as for a file.
    return QFileInfo::exists(strPath);
}

QString FormatByteSize(qint64 nBytes)
{
    const qint64 nKiB = 1024;
    const qint64 nMiB = nKiB * 1024;
    const qint64 nGiB = nMiB * 1024;
    const qint64 nTiB = nGiB * 1024;
    const double dBytes = static_cast<double>(nBytes);
    // Negative sizes and those from 1 TiB up are printed as plain bytes.
    if (nBytes < nKiB || nBytes >= nTiB)
        return QString::asprintf("%lldB", static_cast<long long>(nBytes));
    if (nBytes < nMiB)
        return QString::asprintf("%.1fKB", dBytes / 1024.0);
    if (nBytes < nGiB)
        return QString::asprintf("%.1fMB", dBytes / 1048576.0);
    return QString::asprintf("%.1fGB", dBytes / 1073741824.0);
}

float RoundToDigits(float fValue, int nDigits)
{
    // NaN fails this test too; more than 9 digits overflow the 32-bit scale.
    if (nDigits < 0 || nDigits > 9 || !(fValue >= 0.0f))
        return -1.0f;
    qint32 nScale = 1;
    for (int i = 0; i < nDigits; ++i)
        nScale *= 10;
    // Adding a half before the floor rounds halves up: 1.25 with 1 digit becomes 12.5, then 13,
    // and comes back as 1.3.
    const float fScaled = std::floor(fValue * static_cast<float>(nScale) + 0.5f);
    // 2^31 is exactly representable; anything at or above it does not fit.
    if (!(fScaled < 2147483648.0f))
        return -1.0f;
    return static_cast<float>(static_cast<qint32>(fScaled)) / static_cast<float>(nScale);
}

QString FormatHms(int nHour, int nMinute, int nSecond)
{
    const QString strFormat = QObject::tr("%s:%s:%s");
    // The temporary byte arrays live until the end of this full expression, so their constData()
    // pointers stay valid throughout the call.
    return QString::asprintf(strFormat.toUtf8().constData(), TwoDigitText(nHour).toUtf8().constData(),
                             TwoDigitText(nMinute).toUtf8().constData(),
                             TwoDigitText(nSecond).toUtf8().constData());
}

void DelayMicroseconds(int nMicroseconds)
{
    LARGE_INTEGER frequency{};
    LARGE_INTEGER start{};
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0 || !QueryPerformanceCounter(&start))
        return;
    const double dWaitSeconds = nMicroseconds * 0.000001;
    const double dFrequency = static_cast<double>(frequency.QuadPart);
    LARGE_INTEGER now{};
    // Spins on purpose: the callers need finer waits than the scheduler gives.
    while (QueryPerformanceCounter(&now)) {
        const LONGLONG nElapsed = now.QuadPart - start.QuadPart;
        // A counter that ran backwards ends the wait instead of spinning on; a wait of zero or
        // less ends at the first reading.
        if (nElapsed < 0 || static_cast<double>(nElapsed) / dFrequency >= dWaitSeconds)
            return;
    }
}

void PostMsgEvent(QObject* pReceiver, int nMsgId, unsigned long nContext, unsigned int wParam, long lParam)
{
    if (!pReceiver)
        return;
    // The message number doubles as the Qt event type, so a receiver can pick the event out by
    // type() or by m_nMsgId.
    auto* pEvent = new ktLib::ktEvent(static_cast<QEvent::Type>(nMsgId));
    pEvent->m_nFlag = 1;
    pEvent->m_pReceiver = pReceiver;
    // Keeps the low 32 bits where unsigned long is 64 bits wide, so a pointer does not survive the
    // trip there.
    pEvent->m_nContext = static_cast<quint32>(nContext);
    pEvent->m_nMsgId = static_cast<quint32>(nMsgId);
    pEvent->m_wParam = wParam;
    pEvent->m_lParam = lParam;
    QCoreApplication::postEvent(pReceiver, pEvent, 0);
}
