#pragma once

#include <QDateTime>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

// robot-sim running in a temporary root, driven through its stdin, with
// every line it printed kept for inspection.
class RobotSimProcess
{
public:
    RobotSimProcess();
    ~RobotSimProcess();

    // In a root of its own, or in strRoot when given; with nRobots robots
    // (robot-sim's --robots), all plugged in when it returns true.
    bool start(const QString& strRoot = QString(), int nRobots = 1);
    qint64 processId() const { return m_process.processId(); }
    bool waitForExit(int nTimeoutMs) { return m_process.waitForFinished(nTimeoutMs); }
    QString root() const { return m_strRoot; }
    void command(const QString& strLine);
    // Waits until a line (seen before or not) matches; returns it, or an
    // empty string after nTimeoutMs.
    QString waitForLine(const QRegularExpression& pattern, int nTimeoutMs, int nFromLine = 0);
    QStringList lines();
    // The lines of received frames, of every robot.
    QStringList frameLines();
    // The environment that points tavrelctl at this robot.
    QProcessEnvironment environment() const { return m_environment; }
    // Where robot-sim saves received files: with more than one robot, each
    // robot's are in a folder in it named after its serial number.
    QString outDir() const { return m_dir.path() + QStringLiteral("/out"); }
    QString path(const QString& strName) const { return m_dir.path() + QLatin1Char('/') + strName; }
    // The wall-clock time a line of robot-sim's own shows.
    static QDateTime timeOfLine(const QString& strLine);

private:
    void readAvailable();

    QTemporaryDir m_dir;
    QString m_strRoot;
    QProcess m_process;
    QStringList m_lines;
    QByteArray m_partial;
    QProcessEnvironment m_environment;
};

// One run of tavrelctl against the robot.
struct CtlResult {
    int nExitCode = -1;
    bool bCrashed = false;
    QStringList outLines;
    QStringList errLines;
};

// Starts `tavrelctl send-file` of a file long enough to take seconds, and
// returns once its first chunk reached the robot (false if it did not).
bool startLongSendFile(RobotSimProcess& sim, QProcess& ctl);

CtlResult runTavrelctl(const QStringList& args, const QProcessEnvironment& environment, int nTimeoutMs);
// The time in front of a `tavrelctl watch` line.
QDateTime timeOfWatchLine(const QString& strLine);
