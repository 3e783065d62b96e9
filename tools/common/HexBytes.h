#pragma once

#include <QByteArray>
#include <QString>

// Hex text as typed by people ("01 02 ff", "0102FF") and as shown to them.
class HexBytes
{
public:
    // Whitespace between digits is ignored. False, with a one-line reason in
    // strError, for no digits, an odd number of digits or a non-hex character.
    static bool parse(const QString& strText, QByteArray& bytesOut, QString& strError);
    // "05 00 00 00"; with nMaxBytes > 0, longer data ends in " ...".
    static QString format(const QByteArray& bytes, int nMaxBytes = 0);
    // One byte as two digits: "04", "D5".
    static QString byteText(int nByte);
};
