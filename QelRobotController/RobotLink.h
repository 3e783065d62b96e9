#pragma once

#include "QelRobotControllerGlobal.h"
#include "RobotLinkStatus.h"
#include "RobotSystemError.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class RobotLinkPrivate;

// The link to the robot as every client uses it: its state with the device
// or the reason, the bytes the robot sends (in batches, in order), and send
// jobs (a file, one data frame, one command frame) run on a thread this
// object owns. One send job runs at a time in the whole process, since the
// robot's pacing is shared.
//
// Create it on the GUI thread of a QApplication. A link made while no
// controller exists creates it, and the last such link releases it; a
// controller the program created (CreateRobotController) stays the
// program's to release. After the program created a new controller, attach()
// subscribes to it. All members and signals belong to the GUI thread.
//
// Its state lives behind a private pointer, so that the library can change
// it without changing this class's size.
class QELROBOTCONTROLLER_EXPORT RobotLink : public QObject
{
    Q_OBJECT

public:
    enum class Outcome { Done, Stopped, LinkLost };
    Q_ENUM(Outcome)
    enum class Refusal { None, Busy, NotConnected, Empty, TooLarge, NameTooLong, BadCommand };
    Q_ENUM(Refusal)

    explicit RobotLink(QObject* parent = nullptr);
    // Stops a running job and joins its thread.
    ~RobotLink() override;

    // Subscribes to the current controller; safe to repeat.
    void attach();

    bool isConnected() const;
    // Worked out when first asked for after a change of state (the device's
    // name, the reason it is not connected): a connect or disconnect does
    // not wait for it. The reason a connect attempt failed is taken at the
    // attempt.
    const RobotLinkStatus& status() const;
    // Opens the link now when a robot is present, instead of at the
    // controller's start-up attempt; false (and the reason in status())
    // when it cannot.
    bool connectNow();
    // A connect or disconnect the user asked for. A failed connect is
    // announced (sigLinkState(false), the reason in status()) as the
    // controller's own attempts are; after a disconnect the status says the
    // user closed the link.
    bool connectByHand();
    void disconnectByHand();

    // The robot to use among several: a USB serial number, a node's name
    // ("ttyUSB1", "hidraw0") or a node's path; empty for none (the first
    // present robot). Kept by the controller for every later open. A link
    // open to another robot moves to this one (a running send is lost:
    // ask the user first); a link down tries it now, unless the user closed
    // it. When the robot is absent the link stays down, and status() names
    // it and the robots present.
    void setPreferredRobot(const QString& strSpec);
    QString preferredRobot() const;

    // Bytes the robot sends reach sigBytesReceived while this is on; it
    // stays on across reconnections. Turning it off pauses receiving (the
    // receive thread waits; nothing is taken off the line). Turning it on
    // again starts afresh: what the robot sent meanwhile is dropped, and
    // *pDropped says how many bytes that was. False when the open link
    // cannot receive.
    bool setReceiving(bool bReceive, qint64* pDropped = nullptr);
    bool isReceiving() const;
    // Back-pressure for a client slower than the robot, apart from the
    // switch above: while held, nothing more is taken off the line (the
    // bytes wait in the system's queue, then the line's own flow holds the
    // robot back) and nothing is delivered; nothing is dropped either, and
    // releasing the hold goes on where it stopped. Kept across reconnections.
    void holdReceiving(bool bHold);
    bool isReceiveHeld() const;

    // Send jobs. False, with the reason, when refused: nothing is started and
    // nothing is emitted. Otherwise sigSendFinished follows exactly once.
    // A file goes out as chunk frames; with bAnnounce, first a data frame of
    // the same command with the begin-file payload (name length, name,
    // chunk count).
    bool sendFile(int nCmdId, const QByteArray& data, const QString& strName, bool bAnnounce, Refusal* pRefusal = nullptr);
    bool sendData(int nCmdId, const QByteArray& payload, int nParam, Refusal* pRefusal = nullptr);
    bool sendFrame(const QByteArray& frame, Refusal* pRefusal = nullptr);
    // The next send job's first frame leaves at this point of the monotonic
    // clock (std::chrono::steady_clock, nanoseconds since its epoch) instead
    // of at once: its thread starts at once and waits there, so that the
    // start is as precise as the clock. A stop while it waits ends the job
    // with nothing sent. A point already past changes nothing.
    void holdNextJobUntil(qint64 nMonotonicNs);
    // Returns at once; a file transfer ends before its next chunk, and a
    // write waiting for a stalled line is cut short. A job whose last frame
    // already left ends Done all the same.
    void stop();
    // As stop(), and a file's chunk under way leaves no more copies (its
    // first copy carried it): the robot's line is free within a frame's gap,
    // for an owner whose client went away.
    void stopBeforeNextFrame();
    // Stops and joins: afterwards this object's job no longer uses the
    // controller. The outcome is emitted before it returns.
    void stopAndWait();
    bool isSending() const;
    bool isStopRequested() const;
    static bool isAnySendRunning();
    // Why the last job ended with the link lost or failed (ended Stopped
    // though nobody stopped it): a frame that did not leave the port whole
    // (TimedOut: the line to the robot is stalled), or what the system said
    // when the link went. No error after a job that was done or stopped.
    const RobotSystemError& lastSendError() const;
    // What the system said at the last failed call on the link's device (the
    // open link's, or the last one's once it closed); also for observers
    // that hear of a lost link before this object does.
    static RobotSystemError linkError();
    // The outcomes in the user's words, the same in every client; translated.
    static QString refusalText(Refusal refusal);
    // Why a send failed though nobody stopped it (lastSendError()): a stalled
    // line with what to do, else the system's words.
    static QString sendFailureText(const RobotSystemError& error);
    // A job cut short by a lost link, with the system's words where it said why.
    static QString linkLostText(const RobotSystemError& error);

signals:
    void sigLinkState(bool bConnected);
    // One batch of received bytes, in the order they arrived.
    void sigBytesReceived(const QByteArray& bytes);
    // After each chunk of a file; nMsLeft from the pace measured so far.
    void sigProgress(qint64 nBytesSent, qint64 nBytesTotal, int nChunksSent, int nChunksTotal, qint64 nMsLeft);
    void sigSendFinished(RobotLink::Outcome outcome);

private:
    friend class RobotLinkPrivate;
    Q_DISABLE_COPY(RobotLink)
    const std::unique_ptr<RobotLinkPrivate> d;
};
