#pragma once

#include "CtlJob.h"
#include "CtlStartTime.h"
#include "RobotDeviceChangeForwarder.h"
#include "RobotLink.h"

#include <QObject>

#include <memory>

class CtlOutput;
class QEventLoop;
class RobotLink;
class RobotOwnerClient;
struct RobotLinkStatus;
struct RobotSystemError;
class TransferProgress;
class UnixSignalWatcher;

// The link for the life of one tavrelctl process: the controller created as
// the program creates it (so it follows hot-plug with the same timers), the
// link object over it, and the steps run on it one after another. When the
// robot is held by an owner that answers (the window, tavrelctl serve), the
// steps go through the owner instead, with the same output and statuses. A
// signal (Ctrl-C, SIGTERM, SIGHUP) stops a file before its next chunk and
// lets the copies of a frame finish; no step starts after it.
class CtlSession : public QObject
{
    Q_OBJECT

public:
    // Direct: never through an owner (--direct, and the owner itself).
    enum class Route { ThroughOwner, Direct };

    // strDevice: the robot to use among several (RobotLink::setPreferredRobot);
    // empty for none.
    CtlSession(UnixSignalWatcher& signalWatcher, const QString& strDevice, Route route = Route::ThroughOwner,
               QObject* parent = nullptr);
    ~CtlSession() override;

    // The link of this process; null while the steps go through an owner.
    RobotLink* link() { return m_pLink.get(); }
    // The owner the steps go through; null when they go directly.
    RobotOwnerClient* owner() { return m_pOwner.get(); }
    // The link's state, here or at the owner.
    const RobotLinkStatus& linkStatus() const;
    // What the system said when the link last failed, here or at the owner.
    RobotSystemError linkError() const;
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
    // For a tavrelctl run by another one that drives several robots: says
    // "ready" on stderr with the link open, then takes its start time from
    // a line "go NANOSECONDS" (the monotonic clock) on stdin and waits for
    // it. kExitLinkFailed, nothing sent, when stdin ends first or a signal
    // comes.
    int waitForGo();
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
    void findOwner(const QString& strDevice);
    // A warning naming the programs that have the port open besides us.
    void warnOfOtherReaders();
    int sendStep(const CtlJob& job);
    // Follows a started job on the link or the owner to its end.
    template <class Source> int followJob(Source& source, const CtlJob& job);
    // strHeldApart: why the robot may have taken an unannounced file as
    // ended early (its frames held apart), empty when nothing did.
    int outcomeStatus(RobotLink::Outcome outcome, const CtlJob& job, int nChunks, const RobotSystemError& error,
                      const QString& strHeldApart);
    int sleepStep(int nMs);
    void onSignal(int nSignal);
    // True once the link is up: at once, or after a robot that was connected
    // came back within the connect delay and a margin.
    bool waitForReconnect();

    RobotDeviceChangeForwarder m_forwarder;
    std::unique_ptr<RobotLink> m_pLink;
    std::unique_ptr<RobotOwnerClient> m_pOwner;
    bool m_bOwnController = false;
    QEventLoop* m_pLoop = nullptr;
    int m_nSignal = 0;
    bool m_bWasConnected = false;
    bool m_bSending = false;
    // Waits for a parent tavrelctl's "go": progress is for that parent.
    bool m_bStartedByParent = false;
    // exit() before exec() (a notification while the link opened): the
    // next exec() returns this at once.
    int m_nEarlyExit = -1;
};
