#pragma once

#include "CtlJob.h"
#include "CtlStartTime.h"
#include "RobotDeviceChangeForwarder.h"

#include <QObject>

#include <memory>

class CtlOutput;
class QEventLoop;
class RobotLink;
class TransferProgress;
class UnixSignalWatcher;

// The link for the life of one tavrelctl process: the controller created as
// the program creates it (so it follows hot-plug with the same timers), the
// link object over it, and the steps run on it one after another. A signal
// (Ctrl-C, SIGTERM, SIGHUP) stops a file before its next chunk and lets the
// copies of a frame finish; no step starts after it.
class CtlSession : public QObject
{
    Q_OBJECT

public:
    // strDevice: the robot to use among several (RobotLink::setPreferredRobot);
    // empty for none.
    CtlSession(UnixSignalWatcher& signalWatcher, const QString& strDevice, QObject* parent = nullptr);
    ~CtlSession() override;

    RobotLink& link() { return *m_pLink; }
    // "link lost: <the library's words, with what the system said>; <the
    // link's state now>", for every command that loses the link.
    QString linkLostText(const RobotSystemError& error) const;

    // Opens the link at once; kExitSuccess, or kExitNoRobot with the reason
    // printed. With several robots and none chosen, a note on stderr names
    // the one used and how to choose.
    int open();
    // Holds the job, with the link open, until start's time (at once when
    // it has none); kExitSuccess then, or kExitLinkFailed with the message
    // printed when a signal came first and nothing is to be sent.
    int waitForStart(const CtlStartTime& start);
    // Runs one step to its end; the exit status it earns (a message printed
    // for every failure).
    int run(const CtlJob& job);
    // True once a signal came: the process should end.
    bool interrupted() const { return m_nSignal != 0; }
    // Runs the event loop until exit() or a signal; returns exit()'s status,
    // or nSignalStatus after a signal. An exit() that came before it counts.
    int exec(int nSignalStatus);
    void exit(int nStatus);
    // stdout failed: says why (unless the reader just went away) and ends
    // exec() with kExitLinkFailed.
    void endForOutput(const CtlOutput& output);

signals:
    void sigInterrupted();

private:
    void noteOtherRobots();
    // A warning naming the programs that have the port open besides us.
    void warnOfOtherReaders();
    int sendStep(const CtlJob& job);
    int sleepStep(int nMs);
    void onSignal(int nSignal);
    // True once the link is up: at once, or after a robot that was connected
    // came back within the connect delay and a margin.
    bool waitForReconnect();

    RobotDeviceChangeForwarder m_forwarder;
    std::unique_ptr<RobotLink> m_pLink;
    QEventLoop* m_pLoop = nullptr;
    int m_nSignal = 0;
    bool m_bWasConnected = false;
    bool m_bSendingFile = false;
    // exit() before exec() (a notification while the link opened): the
    // next exec() returns this at once.
    int m_nEarlyExit = -1;
};
