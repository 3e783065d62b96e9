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

// A closed stdout or stderr (a pipe whose reader went away) loses the text,
// never the work: SIGPIPE is ignored (main.cpp) and the error dropped here.
void writeTo(FILE* pStream, const QString& strText)
{
    std::fputs(strText.toUtf8().constData(), pStream);
    std::fflush(pStream);
    std::clearerr(pStream);
}

// Digits only: Qt's conversions would take " 5" and "5 " as 5.
bool hasSpace(const QString& strText)
{
    for (const QChar c : strText) {
        if (c.isSpace())
            return true;
    }
    return false;
}

} // namespace

namespace CtlText {

bool parseNumber(const QString& strText, int nMin, int nMax, int& nValue, QString& strError)
{
    if (hasSpace(strText))
        return checkRange(false, 0, strText, nMin, nMax, nValue, strError);
    const bool bHex = strText.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    const QString strDigits = bHex ? strText.mid(2) : strText;
    bool bOk = !strDigits.isEmpty() && !strDigits.startsWith(QLatin1Char('+')) && !strDigits.startsWith(QLatin1Char('-'));
    const qlonglong nParsed = bOk ? strDigits.toLongLong(&bOk, bHex ? 16 : 10) : 0;
    return checkRange(bOk, nParsed, strText, nMin, nMax, nValue, strError);
}

bool parseHexNumber(const QString& strText, int nMin, int nMax, int& nValue, QString& strError)
{
    if (hasSpace(strText))
        return checkRange(false, 0, strText, nMin, nMax, nValue, strError);
    const QString strDigits = withoutHexPrefix(strText);
    bool bOk = !strDigits.isEmpty() && !strDigits.startsWith(QLatin1Char('+')) && !strDigits.startsWith(QLatin1Char('-'));
    const qlonglong nParsed = bOk ? strDigits.toLongLong(&bOk, 16) : 0;
    return checkRange(bOk, nParsed, strText, nMin, nMax, nValue, strError);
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
