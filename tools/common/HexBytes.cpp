/*
 * Turns typed hex text into bytes and bytes into display text. parse() gathers and checks all the
 * digits before converting, so bytesOut is left untouched on failure.
 */
#include "HexBytes.h"

#include <cctype>

bool HexBytes::parse(const QString& strText, QByteArray& bytesOut, QString& strError)
{
    QByteArray digits;
    for (const QChar ch : strText) {
        if (ch.isSpace())
            continue;
        // The range test comes first, so that only ASCII characters reach isxdigit().
        if (ch.unicode() > 127 || !std::isxdigit(static_cast<unsigned char>(ch.toLatin1()))) {
            strError = QStringLiteral("not a hex digit: '%1'").arg(ch);
            return false;
        }
        digits.append(ch.toLatin1());
    }
    if (digits.isEmpty()) {
        strError = QStringLiteral("no hex bytes given");
        return false;
    }
    if (digits.size() % 2 != 0) {
        strError = QStringLiteral("odd number of hex digits (%1): each byte takes two").arg(digits.size());
        return false;
    }
    bytesOut = QByteArray::fromHex(digits);
    return true;
}

QString HexBytes::format(const QByteArray& bytes, int nMaxBytes)
{
    // Zero or a negative limit means no limit.
    const bool bCut = nMaxBytes > 0 && bytes.size() > nMaxBytes;
    QString strText = QString::fromLatin1(bytes.left(bCut ? nMaxBytes : bytes.size()).toHex(' ').toUpper());
    if (bCut)
        strText += QStringLiteral(" ...");
    return strText;
}

QString HexBytes::byteText(int nByte)
{
    // The cast keeps the low eight bits: 0x1D5 gives "D5".
    return format(QByteArray(1, static_cast<char>(nByte)));
}
