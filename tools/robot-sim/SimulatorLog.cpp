/*
 * Writes lines to stdout as UTF-8, plain or with the local time in front, and makes text fit to
 * stand inside such a line.
 */
#include "SimulatorLog.h"

#include <QDateTime>

#include <cstdio>

void SimulatorLog::print(const QString& strLine)
{
    std::fputs(strLine.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void SimulatorLog::report(const QString& strLine)
{
    print(QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz ")) + strLine);
}

QString SimulatorLog::shown(const QString& strText)
{
    QString strShown;
    for (const QChar c : strText) {
        // Covers both control ranges and DEL: a line feed becomes \x0A and cannot break the line
        // in two.
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            strShown +=
                QStringLiteral("\\x") + QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            strShown += c;
    }
    return strShown;
}
