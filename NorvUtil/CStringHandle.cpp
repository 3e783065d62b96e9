/*
 * Turns byte buffers into strings, tests text for kinds of characters and packs hexadecimal text
 * into bytes, each function working on its arguments alone.
 */
#include "CStringHandle.h"

namespace {

// Any byte yields a value: no validation is wanted, only the digit rule.
unsigned char HexDigitValue(char ch)
{
    auto uch = static_cast<unsigned char>(ch);
    // Folding to upper case lets one offset serve both cases: 'a' and 'A' both end as 65 - 55 =
    // 10.
    if (uch >= 'a' && uch <= 'z')
        uch = static_cast<unsigned char>(uch - ('a' - 'A'));
    return static_cast<unsigned char>(uch > '9' ? uch - 55 : uch - 48);
}

} // namespace

CStringHandle::CStringHandle() = default;
CStringHandle& CStringHandle::operator=(const CStringHandle&) = default;

QString CStringHandle::getQString(const char* const pData, int nLength)
{
    if (!pData || nLength == 0)
        return QString();
    return nLength > 0 ? QString::fromLatin1(pData, nLength) : QString::fromLatin1(pData);
}

bool CStringHandle::isDigitStr(QString strText)
{
    const QByteArray latin1 = strText.toLatin1();
    for (const char ch : latin1) {
        if (ch == '\0')
            return true;
        if (ch < '0' || ch > '9')
            return false;
    }
    return true;
}

bool CStringHandle::isContainsChineseChar(const QString& strText)
{
    for (const QChar ch : strText) {
        // The test sees single UTF-16 units, so characters above U+FFFF, stored as surrogate
        // pairs, do not match.
        if (ch.unicode() >= 0x4E00 && ch.unicode() <= 0x9FA5)
            return true;
    }
    return false;
}

bool CStringHandle::isContainsChar(const QString& strText, const QString& strChars, bool bCaseSensitive)
{
    const Qt::CaseSensitivity cs = bCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // One match is enough; an empty strChars gives false.
    for (const QChar ch : strChars) {
        if (strText.contains(ch, cs))
            return true;
    }
    return false;
}

void CStringHandle::HexStrToByte(const char* pszHex, unsigned char* pOut, int nLength)
{
    if (!pszHex || !pOut)
        return;
    // "2f" gives 2 * 16 + 15 = 47. A terminator does not stop the loop, so pszHex must have
    // nLength readable characters.
    for (int i = 0; i + 1 < nLength; i += 2)
        pOut[i / 2] = static_cast<unsigned char>((HexDigitValue(pszHex[i]) << 4) | HexDigitValue(pszHex[i + 1]));
}
