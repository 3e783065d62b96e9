#pragma once

#include "CtlStartTime.h"
#include "TransferProgress.h"

#include "RobotDevice.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>

class QProcess;
class UnixSignalWatcher;

// A sending command for several robots: one tavrelctl per robot (each
// holding its own link and pacing), every port opened first, then all
// released at one moment on the monotonic clock (the --at time, or at once)
// so that their first frames leave together and their later frames keep one
// rhythm. Their lines come out prefixed with the robot's name, their
// progress as one line for all on a terminal; the exit status is the worst
// of theirs.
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
        // The robot's transfer as it last told it; nTotal < 0 before.
        qint64 nSent = 0;
        qint64 nTotal = -1;
        qint64 nMsLeft = 0;
        std::unique_ptr<TransferProgress> pLines;  // its lines when not on a terminal
    };

    void startAll();
    void onOutput(Robot& robot, bool bErrors);
    void onFinished(Robot& robot);
    void releaseWhenAllReady();
    void signalAll(int nSignal);
    void showProgress(Robot& robot, qint64 nSent, qint64 nTotal, qint64 nMsLeft);
    // "ONE00001  40%  TWO00002  36%  9 s left": every robot's transfer.
    QString combinedProgressText() const;
    // Before any other line: the combined progress line is left as it is.
    void endProgressLine();
    int summary();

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
    const bool m_bTerminal;
    bool m_bProgressShown = false;
    int m_nProgressWidth = 0;
};
