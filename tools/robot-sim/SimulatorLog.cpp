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
