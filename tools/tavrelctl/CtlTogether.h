#pragma once

#include "CtlStartTime.h"

#include "RobotDevice.h"

#include <QList>
#include <QObject>
#include <QStringList>

class QProcess;
class UnixSignalWatcher;

// A sending command for several robots: one tavrelctl per robot (each
// holding its own link and pacing), every port opened first, then all
// released at one moment on the monotonic clock (the --at time, or at once)
// so that their first frames leave together and their later frames keep one
// rhythm. Their lines come out prefixed with the robot's name; the exit
// status is the worst of theirs.
class CtlTogether : public QObject
{
    Q_OBJECT

public:
    // commandArgs: the command and its own arguments, as for one robot;
    // globalArgs: options every robot's tavrelctl takes (--verbose).
    CtlTogether(UnixSignalWatcher& signalWatcher, const QStringList& globalArgs, const QStringList& commandArgs,
                QObject* parent = nullptr);
    ~CtlTogether() override;

    // A failure stops the others between frames.
    void setTogetherOrNone(bool bTogetherOrNone) { m_bTogetherOrNone = bTogetherOrNone; }
    void setStart(const CtlStartTime& start) { m_start = start; }
    int run(const QList<RobotDevice>& robots);

private:
    struct Robot {
        RobotDevice device;
        QString strName;
        QProcess* pProcess = nullptr;
        QByteArray errPartial;
        QByteArray outPartial;
        bool bReady = false;
        // Stopped because another failed (--together-or-none).
        bool bStoppedForOthers = false;
        int nStatus = -1;
        QString strLastError;
    };

    void startAll();
    void onOutput(Robot& robot, bool bErrors);
    void onFinished(Robot& robot);
    void releaseWhenAllReady();
    void signalAll(int nSignal);
    int summary() const;

    UnixSignalWatcher& m_signalWatcher;
    QStringList m_globalArgs;
    QStringList m_commandArgs;
    bool m_bTogetherOrNone = false;
    bool m_bReleased = false;
    bool m_bCalledOff = false;
    CtlStartTime m_start;
    QList<Robot*> m_robots;
    int m_nRunning = 0;
    int m_nSignal = 0;
};
