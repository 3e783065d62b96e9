/*
 * Splits one typed line into a robot number, a command word and its argument. A number that names
 * no robot returns early with only the error set, so the word stays empty.
 */
#include "SimulatorCommand.h"

#include <QRegularExpression>

SimulatorCommand SimulatorCommand::parse(const QString& strLine, int nRobots)
{
    static const QRegularExpression kNumbered(QStringLiteral("^\\s*(\\d+)\\s*:(.*)$"));
    SimulatorCommand command;
    QString strRest = strLine;
    const QRegularExpressionMatch match = kNumbered.match(strLine);
    if (match.hasMatch()) {
        bool bOk = false;
        const int nRobot = match.captured(1).toInt(&bOk);
        // Digits too many for an int clear bOk, so "99999999999: plug" gets the same error as a
        // number past nRobots.
        if (!bOk || nRobot < 1 || nRobot > nRobots) {
            const QString strHas = nRobots == 1 ? QStringLiteral("one robot (--robots N gives more)")
                : nRobots == 2                  ? QStringLiteral("robots 1 and 2")
                                                : QStringLiteral("robots 1 to %1").arg(nRobots);
            command.m_strError = QStringLiteral("there is no robot %1: this robot-sim has %2").arg(match.captured(1), strHas);
            return command;
        }
        command.m_nRobot = nRobot;
        strRest = match.captured(2);
    }
    // For "2: Send 01 02" the rest is " Send 01 02": the empty section before the first space is
    // skipped, giving "send" and "01 02".
    command.m_strWord = strRest.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty).toLower();
    command.m_strArgument = strRest.section(QLatin1Char(' '), 1, -1, QString::SectionSkipEmpty);
    return command;
}
