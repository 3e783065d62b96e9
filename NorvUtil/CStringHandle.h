#pragma once

#include "NorvUtilGlobal.h"

#include <QString>

// Conversions from byte buffers, character-class tests and hexadecimal text
// to bytes. Stateless: every member may run on any thread.
class NORVUTIL_EXPORT CStringHandle
{
public:
    CStringHandle();
    CStringHandle& operator=(const CStringHandle& other);

    // Latin-1: exactly nLength bytes when positive, up to the first zero when
    // negative, nothing when 0 or when pData is null.
    static QString getQString(const char* const pData, int nLength);
    // Digits only up to the end (or the first U+0000); the empty text counts.
    static bool isDigitStr(QString strText);
    // Any character from U+4E00 to U+9FA5.
    static bool isContainsChineseChar(const QString& strText);
    static bool isContainsChar(const QString& strText, const QString& strChars, bool bCaseSensitive);
    // Each pair of hex digits of the first nLength characters becomes one
    // byte; pOut must hold nLength / 2 bytes. An odd last character is ignored.
    static void HexStrToByte(const char* pszHex, unsigned char* pOut, int nLength);
};
