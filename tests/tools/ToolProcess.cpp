/*
 * Runs the robot simulator and tavrelctl as child processes for tests. start launches the
 * simulator and gathers the variables it prints into m_environment, which a test passes on so that
 * tavrelctl finds the simulated robots. Simulator output is pulled only when a method here asks
 * for it, and the lines read stay in m_lines, so a search can also find earlier ones.
 */
#include "ToolProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

RobotSimProcess::RobotSimProcess()
    : m_environment(QProcessEnvironment::systemEnvironment())
{
}

RobotSimProcess::~RobotSimProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    command(QStringLiteral("quit"));
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

bool RobotSimProcess::start(const QString& strRoot, int nRobots)
{
    if (!m_dir.isValid())
        return false;
    m_strRoot = strRoot.isEmpty() ? m_dir.path() + QStringLiteral("/root") : strRoot;
    m_process.setProgram(QStringLiteral(ROBOT_SIM_BIN));
    QStringList args {QStringLiteral("--root"), m_strRoot, QStringLiteral("--out"), outDir()};
    if (nRobots != 1)
        args << QStringLiteral("--robots") << QString::number(nRobots);
    m_process.setArguments(args);
    // The simulator's stderr goes straight to the test's own, so m_lines holds stdout alone.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(5000))
        return false;
    // Only the last robot's line is awaited, and the exports must have been printed by then, as
    // they are collected once. A line export TAVREL_DEV_ROOT='/x/dev' yields that name with the
    // value /x/dev.
    static const QRegularExpression kExport(QStringLiteral("^export (\\w+)='(.*)'$"));
    if (waitForLine(QRegularExpression(QStringLiteral(" robot %1: plugged in").arg(nRobots)), 5000).isEmpty())
        return false;
    for (const QString& strLine : lines()) {
        const QRegularExpressionMatch match = kExport.match(strLine);
        if (match.hasMatch())
            m_environment.insert(match.captured(1), match.captured(2));
    }
    return m_environment.contains(QStringLiteral("TAVREL_SYSFS_ROOT")) && m_environment.contains(QStringLiteral("TAVREL_DEV_ROOT"));
}

void RobotSimProcess::command(const QString& strLine)
{
    m_process.write(strLine.toUtf8() + '\n');
    m_process.waitForBytesWritten(1000);
}

// Each pass reads before it checks the deadline and the process state, so the last output of a
// simulator that has ended is still searched. Lines from nFromLine on count even if they came
// before the call; an empty result means no match.
QString RobotSimProcess::waitForLine(const QRegularExpression& pattern, int nTimeoutMs, int nFromLine)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        readAvailable();
        for (int i = nFromLine; i < m_lines.size(); ++i) {
            if (pattern.match(m_lines.at(i)).hasMatch())
                return m_lines.at(i);
        }
        const qint64 nLeft = nTimeoutMs - timer.elapsed();
        if (nLeft <= 0 || m_process.state() == QProcess::NotRunning)
            return QString();
        m_process.waitForReadyRead(static_cast<int>(qMin<qint64>(nLeft, 100)));
    }
}

QStringList RobotSimProcess::lines()
{
    readAvailable();
    return m_lines;
}

QStringList RobotSimProcess::frameLines()
{
    static const QRegularExpression kFrame(QStringLiteral("^\\S+ robot \\d+: (data|chunk|command) "));
    return lines().filter(kFrame);
}

// The line carries no date, so today's is added: call this on the day the line was written.
QDateTime RobotSimProcess::timeOfLine(const QString& strLine)
{
    const QTime time = QTime::fromString(strLine.left(12), QStringLiteral("hh:mm:ss.zzz"));
    return QDateTime(QDate::currentDate(), time);
}

void RobotSimProcess::readAvailable()
{
    // An unfinished line waits here as bytes, so a UTF-8 character split between two reads is
    // decoded whole. From "ab\ncd", "ab" becomes a line and "cd" stays.
    m_partial += m_process.readAllStandardOutput();
    int nEnd = 0;
    while ((nEnd = m_partial.indexOf('\n')) >= 0) {
        m_lines << QString::fromUtf8(m_partial.left(nEnd));
        m_partial.remove(0, nEnd + 1);
    }
}

bool startLongSendFile(RobotSimProcess& sim, QProcess& ctl)
{
    const QString strFile = sim.path(QStringLiteral("long.bin"));
    QFile file(strFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(3000, 'x')) != 3000)
        return false;
    file.close();
    ctl.setProcessEnvironment(sim.environment());
    ctl.start(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("send-file"), strFile});
    // Returns while the transfer is under way, leaving ctl running for the caller. The space after
    // index 1 keeps index 10 from matching.
    return ctl.waitForStarted(5000)
        && !sim.waitForLine(QRegularExpression(QStringLiteral(" chunk .* index 1 ")), 15000).isEmpty()
        && ctl.state() == QProcess::Running && ctl.processId() > 0;
}

CtlResult runTavrelctl(const QStringList& args, const QProcessEnvironment& environment, int nTimeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TAVRELCTL_BIN), args);
    CtlResult result;
    // Also reached when the program could not start. The result then keeps its initial values, and
    // any output is dropped.
    if (!process.waitForFinished(nTimeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        return result;
    }
    result.bCrashed = process.exitStatus() == QProcess::CrashExit;
    result.nExitCode = process.exitCode();
    result.outLines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    result.errLines = QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return result;
}

QDateTime timeOfWatchLine(const QString& strLine)
{
    return QDateTime::fromString(strLine.section(QLatin1Char(' '), 0, 0), Qt::ISODateWithMs);
}
