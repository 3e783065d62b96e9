/*
 * Splits strings by separators or by opening and closing marks, handles file extensions and sizes,
 * and converts between strings and buffers that hold one UTF-8 byte per wide unit. The two
 * splitters that take characters share WidenWithSign and AppendRest; those that take strings
 * search with indexOf and treat the remaining text differently. Results are returned as new
 * values, except that GetWString writes into the caller's buffer.
 */
#include "CUtil.h"

#include <QFile>

namespace {

// A char stands for a UTF-16 unit by sign extension: 0xA9 is U+FFA9.
QChar WidenWithSign(char ch)
{
    // The cast to signed char fixes the sign extension even on platforms where plain char is
    // unsigned.
    return QChar(static_cast<ushort>(static_cast<short>(static_cast<signed char>(ch))));
}

void AppendRest(std::vector<QString>& pieces, const QString& strText, int nStart)
{
    // A start of 0 means that no separator was found, and a start at the end means that nothing
    // follows the last one; neither adds a piece.
    if (nStart > 0 && nStart < strText.size())
        pieces.push_back(strText.mid(nStart));
}

} // namespace

CUtil::CUtil() = default;
CUtil::CUtil(const CUtil&) = default;
CUtil& CUtil::operator=(const CUtil&) = default;
CUtil::~CUtil() = default;

std::vector<QString> CUtil::StrSplit(const QString& strText, char chSeparator)
{
    const QChar separator = WidenWithSign(chSeparator);
    std::vector<QString> pieces;
    int nStart = 0;
    for (int i = 0; i < strText.size(); ++i) {
        if (strText[i] == separator) {
            // Neighbouring separators give an empty piece: "a,,b" becomes "a", "" and, from
            // AppendRest, "b".
            pieces.push_back(strText.mid(nStart, i - nStart));
            nStart = i + 1;
        }
    }
    AppendRest(pieces, strText, nStart);
    return pieces;
}

std::vector<QString> CUtil::StrSplit(const QString& strText, char chOpening, char chClosing)
{
    const QChar opening = WidenWithSign(chOpening);
    const QChar closing = WidenWithSign(chClosing);
    std::vector<QString> pieces;
    int nStart = 0;
    int i = 0;
    while (i < strText.size()) {
        if (strText[i] != opening) {
            ++i;
            continue;
        }
        // Set even when no closing character follows, so the final rest begins after the last
        // unclosed opening. "(a)b(c" gives "a" and "c"; the "b" is dropped.
        nStart = i + 1;
        const int nClose = strText.indexOf(closing, i + 1);
        if (nClose < 0) {
            ++i;
            continue;
        }
        pieces.push_back(strText.mid(nStart, nClose - nStart));
        nStart = nClose + 1;
        i = nClose + 1;
    }
    AppendRest(pieces, strText, nStart);
    return pieces;
}

std::vector<QString> CUtil::StrSplit(const QString& strText, const QString& strSeparator)
{
    std::vector<QString> pieces;
    // An empty separator would be found at nPos itself without moving it, and the loop below would
    // not end.
    if (strSeparator.isEmpty()) {
        if (!strText.isEmpty())
            pieces.push_back(strText);
        return pieces;
    }
    int nPos = 0;
    // A trailing separator puts nPos at the end and stops the loop, so "a--b--" split by "--"
    // gives just "a" and "b".
    while (nPos < strText.size()) {
        const int nFound = strText.indexOf(strSeparator, nPos, Qt::CaseSensitive);
        if (nFound < 0) {
            pieces.push_back(strText.mid(nPos));
            break;
        }
        pieces.push_back(strText.mid(nPos, nFound - nPos));
        nPos = nFound + strSeparator.size();
    }
    return pieces;
}

std::vector<QString> CUtil::StrSplit(const QString& strText, const QString& strOpening, const QString& strClosing)
{
    std::vector<QString> pieces;
    if (strOpening.isEmpty() || strClosing.isEmpty())
        return pieces;
    int nPos = 0;
    while (nPos < strText.size()) {
        const int nOpen = strText.indexOf(strOpening, nPos, Qt::CaseSensitive);
        const int nClose = strText.indexOf(strClosing, nPos, Qt::CaseSensitive);
        if (nOpen < 0 || nClose < 0)
            break;
        // A closing string before the opening one gives a negative length,
        // which takes the rest of the text.
        const int nFirst = nOpen + strOpening.size();
        pieces.push_back(strText.mid(nFirst, nClose - nFirst));
        // nClose is at least nPos and the closing string is not empty, so each pass moves forward.
        nPos = nClose + strClosing.size();
    }
    return pieces;
}

qint64 CUtil::GetFileSize(const QString& strPath)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.size();
}

QString CUtil::GetFileExt(const QString& strPath)
{
    const int nDot = strPath.lastIndexOf(QLatin1Char('.'));
    // The dot is part of the result: "a.tar.gz" gives ".gz".
    return nDot < 0 ? strPath : strPath.mid(nDot);
}

QString CUtil::GetQString(NorvWChar* pBuffer, int nBytes)
{
    if (!pBuffer || nBytes < 2)
        return QString();
    // An odd last byte is ignored: 5 bytes give 2 units.
    const int nUnits = nBytes / 2;
    QByteArray lowBytes;
    lowBytes.reserve(nUnits);
    for (int i = 0; i < nUnits; ++i) {
        // Takes back what GetWString stores, one UTF-8 byte per unit; the high byte of a unit is
        // discarded.
        const char chLow = static_cast<char>(static_cast<quint16>(pBuffer[i]) & 0xFF);
        if (chLow == 0)
            break;
        lowBytes.append(chLow);
    }
    return QString::fromUtf8(lowBytes);
}

int CUtil::GetWString(const QString& strText, NorvWChar* pBuffer)
{
    if (!pBuffer)
        return 0;
    const QByteArray utf8 = strText.toUtf8();
    // Going through unsigned char keeps bytes of 128 or more from being sign-extended: 0xC3 is
    // stored as 0x00C3.
    for (int i = 0; i < utf8.size(); ++i)
        pBuffer[i] = static_cast<NorvWChar>(static_cast<unsigned char>(utf8[i]));
    pBuffer[utf8.size()] = 0;
    // Counts bytes, not units: a two-byte UTF-8 text gives 6, the zero unit included.
    return 2 * utf8.size() + 2;
}

QString CUtil::ReplaceFileExt(const QString& strPath, const QString& strExt)
{
    if (strExt.isEmpty())
        return strPath;
    const QLatin1Char dot('.');
    const bool bExtHasDot = strExt.startsWith(dot);
    const int nDot = strPath.lastIndexOf(dot);
    if (nDot < 0)
        return bExtHasDot ? strPath + strExt : strPath + dot + strExt;
    // The old dot is kept only when the new extension brings none: "a.txt" becomes "a.md" with
    // "md" as well as with ".md".
    return strPath.left(bExtHasDot ? nDot : nDot + 1) + strExt;
}

QStringList CUtil::listFilter(const QStringList& list, const QStringList& exclusions)
{
    // Works on a copy, so the caller's list keeps its entries.
    QStringList filtered = list;
    for (const QString& strExcluded : exclusions)
        filtered.removeAll(strExcluded);
    return filtered;
}

bool CUtil::moveToLastPoint(const char* pszText)
{
    return pszText != nullptr;
}
