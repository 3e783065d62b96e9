/*
 * Turns typed text into numbers and words, carries raw bytes through QString and back, and prints
 * to stdout and stderr. The number parsers check the digits themselves before converting and end
 * in one shared range check. A byte that is not UTF-8 travels as a lone low surrogate; the
 * conversions to bytes, to messages and to robot text recognise it by the same test, so a change
 * to that encoding touches them all. The only state is the verbose flag, read at each log message.
 */
#include "CtlText.h"

#include <QRegularExpression>

#include <cstdio>

namespace {

// Sets nValue only on success and strError only on failure. The comparison is done in 64 bits
// before narrowing, so 4294967297 is refused instead of wrapping to 1.
bool checkRange(bool bOk, qlonglong nParsed, const QString& strText, int nMin, int nMax, int& nValue, QString& strError)
{
    if (!bOk) {
        strError = QStringLiteral("\"%1\" is not a number").arg(strText);
        return false;
    }
    if (nParsed < nMin || nParsed > nMax) {
        strError = QStringLiteral("%1 is out of range (%2 to %3)").arg(strText, QString::number(nMin), QString::number(nMax));
        return false;
    }
    nValue = static_cast<int>(nParsed);
    return true;
}

QString withoutHexPrefix(const QString& strText)
{
    return strText.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? strText.mid(2) : strText;
}

// Digits of the base only: Qt's conversions would also take " 5", "+5" and,
// in base 16, a second "0x" ("0x0x5").
bool isDigitsOnly(const QString& strDigits, int nBase)
{
    // Refuses a bare "0x" too, which is empty once its prefix is gone.
    if (strDigits.isEmpty())
        return false;
    for (const QChar c : strDigits) {
        const ushort u = c.unicode();
        const bool bDecimal = u >= '0' && u <= '9';
        const bool bHexLetter = (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!bDecimal && !(nBase == 16 && bHexLetter))
            return false;
    }
    return true;
}

// A closed stdout or stderr (a pipe whose reader went away) loses the text,
// never the work: SIGPIPE is ignored (main.cpp) and the error dropped here.
void writeTo(FILE* pStream, const QString& strText)
{
    std::fputs(strText.toUtf8().constData(), pStream);
    std::fflush(pStream);
    std::clearerr(pStream);
}

bool s_bVerbose = false;

// Byte 0xFF becomes U+DCFF. Bytes below 0x80 are valid UTF-8 by themselves, so only codes from
// U+DC80 up occur.
const ushort kKeptByteBase = 0xDC00;

// Whether strText[i] is a kept byte. The low half of a surrogate pair (a
// character beyond U+FFFF, as many emoji) may fall in the kept bytes' range:
// after a high half, it is the character's.
bool isKeptByteAt(const QString& strText, int i)
{
    const ushort nCode = strText.at(i).unicode();
    return nCode >= kKeptByteBase + 0x80 && nCode <= kKeptByteBase + 0xFF
        && !(i > 0 && strText.at(i - 1).isHighSurrogate());
}

// The length of the valid UTF-8 sequence at nAt, or 0.
int utf8SequenceAt(const QByteArray& bytes, int nAt)
{
    // char may be signed: 0xC3 would then be negative and pass for ASCII below.
    const auto byteAt = [&bytes](int i) { return static_cast<unsigned char>(bytes.at(i)); };
    const unsigned char lead = byteAt(nAt);
    int nLength = 0;
    uint nCode = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        nLength = 2;
        nCode = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        nLength = 3;
        nCode = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        nLength = 4;
        nCode = lead & 0x07;
    } else {
        return 0;
    }
    if (nAt + nLength > bytes.size())
        return 0;
    for (int i = 1; i < nLength; ++i) {
        if ((byteAt(nAt + i) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
        nCode = (nCode << 6) | (byteAt(nAt + i) & 0x3F);
    }
    const uint nSmallest = nLength == 2 ? 0x80 : nLength == 3 ? 0x800 : 0x10000;
    // Surrogates written as UTF-8 are refused too: ED B2 80 would decode to U+DC80, the very code
    // of the kept byte 0x80, and toBytes() would give back one byte instead of three.
    if (nCode < nSmallest || nCode > 0x10FFFF || (nCode >= 0xD800 && nCode <= 0xDFFF))
        return 0;
    return nLength;
}

} // namespace

namespace CtlText {

QString fromBytes(const QByteArray& bytes)
{
    QString strText;
    int nAt = 0;
    while (nAt < bytes.size()) {
        const int nLength = utf8SequenceAt(bytes, nAt);
        if (nLength == 0) {
            strText += QChar(static_cast<ushort>(kKeptByteBase + static_cast<unsigned char>(bytes.at(nAt))));
            ++nAt;
            continue;
        }
        strText += QString::fromUtf8(bytes.constData() + nAt, nLength);
        nAt += nLength;
    }
    return strText;
}

// Ordinary characters gather in strRun and are converted together, because the two halves of a
// surrogate pair converted one by one would be lost. The run is flushed before each kept byte to
// hold the order.
QByteArray toBytes(const QString& strText)
{
    QByteArray bytes;
    QString strRun;
    for (int i = 0; i < strText.size(); ++i) {
        const QChar c = strText.at(i);
        if (!isKeptByteAt(strText, i)) {
            strRun += c;
            continue;
        }
        bytes += strRun.toUtf8();
        strRun.clear();
        bytes += static_cast<char>(c.unicode() - kKeptByteBase);
    }
    return bytes + strRun.toUtf8();
}

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F);
}

// Kept bytes are 0x80 or more and so have two hex digits already; control characters need the
// padding, 0x0A being just "A". Backslashes pass unchanged, so the result is for reading and
// cannot be turned back.
QString shown(const QString& strText)
{
    QString strShown;
    for (int i = 0; i < strText.size(); ++i) {
        const QChar c = strText.at(i);
        if (isKeptByteAt(strText, i))
            strShown += QStringLiteral("\\x") + QString::number(c.unicode() - kKeptByteBase, 16).toUpper();
        else if (isControl(c))
            strShown +=
                QStringLiteral("\\x") + QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            strShown += c;
    }
    return strShown;
}

QString withReplacementChars(const QString& strText)
{
    QString strClean = strText;
    for (int i = 0; i < strClean.size(); ++i) {
        if (isKeptByteAt(strText, i))
            strClean[i] = QChar::ReplacementCharacter;
    }
    return strClean;
}


// Leading zeros do not mean octal: "010" is 10, and "0x10" is 16.
bool parseNumber(const QString& strText, int nMin, int nMax, int& nValue, QString& strError)
{
    const bool bHex = strText.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    const QString strDigits = bHex ? strText.mid(2) : strText;
    bool bOk = isDigitsOnly(strDigits, bHex ? 16 : 10);
    // toLongLong() clears bOk when the digits do not fit 64 bits, so an overflow is refused as
    // well.
    const qlonglong nParsed = bOk ? strDigits.toLongLong(&bOk, bHex ? 16 : 10) : 0;
    return checkRange(bOk, nParsed, strText, nMin, nMax, nValue, strError);
}

// "10" is 16 here but 10 in parseNumber(), so the two are not interchangeable.
bool parseHexNumber(const QString& strText, int nMin, int nMax, int& nValue, QString& strError)
{
    const QString strDigits = withoutHexPrefix(strText);
    bool bOk = isDigitsOnly(strDigits, 16);
    const qlonglong nParsed = bOk ? strDigits.toLongLong(&bOk, 16) : 0;
    return checkRange(bOk, nParsed, strText, nMin, nMax, nValue, strError);
}

// The parser reports "-1" as the unknown option "1", hence the comparison without the dash. An
// argument that looks negative but was not reported is passed over.
QString negativeNumberError(const QStringList& unknownOptions, const QStringList& args)
{
    static const QRegularExpression kNegative(QStringLiteral("^-(\\d+|0[xX][0-9a-fA-F]+)$"));
    for (const QString& strArg : args) {
        const QRegularExpressionMatch match = kNegative.match(strArg);
        if (match.hasMatch() && unknownOptions.contains(match.captured(1)))
            return QStringLiteral("%1 is out of range: numbers here are 0 or more").arg(strArg);
    }
    return QString();
}

// Quotes are counted in a row and judged when another character or the end follows: one opens or
// closes, two change nothing but still make a word (so "" alone is an empty one), and the third
// adds a literal quote. "a"""b" gives a"b. On an open quote, words keeps those split before it, so
// use it only after true.
bool splitWords(const QString& strLine, QStringList& words, QString& strError)
{
    // The rules of QProcess::splitCommand ("" inside quotes is one quote),
    // which cannot tell an unclosed quote from a closed one.
    words.clear();
    QString strWord;
    bool bInWord = false;
    bool bInQuote = false;
    int nQuotes = 0;
    for (const QChar c : strLine) {
        if (c == QLatin1Char('"')) {
            bInWord = true;
            if (++nQuotes == 3) {
                nQuotes = 0;
                strWord += c;
            }
            continue;
        }
        if (nQuotes == 1)
            bInQuote = !bInQuote;
        nQuotes = 0;
        // A comment starts a word of its own, outside quotes: "cmd 04 5 # wave".
        if (!bInQuote && !bInWord && c == QLatin1Char('#'))
            break;
        if (!bInQuote && c.isSpace()) {
            if (bInWord)
                words << strWord;
            strWord.clear();
            bInWord = false;
            continue;
        }
        strWord += c;
        bInWord = true;
    }
    // A quote that ends the line has no character after it to settle it, so it is settled here.
    if (nQuotes == 1)
        bInQuote = !bInQuote;
    if (bInQuote) {
        strError = QStringLiteral("a quote is not closed");
        return false;
    }
    if (bInWord)
        words << strWord;
    return true;
}

void setVerbose(bool bVerbose)
{
    s_bVerbose = bVerbose;
}

bool isVerbose()
{
    return s_bVerbose;
}

// Without --verbose, debug, info and warning messages are dropped, and the rest is escaped by
// printError(); verbose output goes out as formatted.
void handleLogMessage(QtMsgType type, const QMessageLogContext& context, const QString& strMessage)
{
    if (s_bVerbose) {
        writeTo(stderr, qFormatLogMessage(type, context, strMessage) + QLatin1Char('\n'));
        return;
    }
    if (type == QtCriticalMsg || type == QtFatalMsg)
        printError(strMessage);
}

void printError(const QString& strMessage)
{
    // Device and file names in it cannot start a second line or run escapes.
    writeTo(stderr, QStringLiteral("tavrelctl: %1\n").arg(shown(strMessage)));
}

void printLine(const QString& strLine)
{
    writeTo(stdout, strLine + QLatin1Char('\n'));
}

void printStatus(const QString& strText)
{
    writeTo(stderr, strText);
}

} // namespace CtlText
