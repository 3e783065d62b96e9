#include "CtlText.h"

#include <cstdio>

namespace {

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

} // namespace

namespace CtlText {

bool parseNumber(const QString& strText, int nMin, int nMax, int& nValue, QString& strError)
{
    const bool bHex = strText.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    const QString strDigits = bHex ? strText.mid(2) : strText;
    bool bOk = isDigitsOnly(strDigits, bHex ? 16 : 10);
    const qlonglong nParsed = bOk ? strDigits.toLongLong(&bOk, bHex ? 16 : 10) : 0;
    return checkRange(bOk, nParsed, strText, nMin, nMax, nValue, strError);
}

bool parseHexNumber(const QString& strText, int nMin, int nMax, int& nValue, QString& strError)
{
    const QString strDigits = withoutHexPrefix(strText);
    bool bOk = isDigitsOnly(strDigits, 16);
    const qlonglong nParsed = bOk ? strDigits.toLongLong(&bOk, 16) : 0;
    return checkRange(bOk, nParsed, strText, nMin, nMax, nValue, strError);
}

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

void printError(const QString& strMessage)
{
    writeTo(stderr, QStringLiteral("tavrelctl: %1\n").arg(strMessage));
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
