#pragma once

#include "QelRobotControllerGlobal.h"
#include "RobotLinkStatus.h"
#include "RobotSystemError.h"
#include "qeldataprocessor.h"

#include "ktObserverBase.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

// The link to the robot as every client uses it: its state with the device
// or the reason, the bytes the robot sends (in batches, in order), and send
// jobs (a file, one data frame, one command frame) run on a thread this
// object owns. One send job runs at a time in the whole process, since the
// robot's pacing is shared.
//
// Create it on the GUI thread once the controller exists (CreateRobotController),
// or call attach() when it does. All members and signals belong to that thread.
class QELROBOTCONTROLLER_EXPORT RobotLink : public QObject, public ktLib::ktObserverBase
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

    bool isConnected() const { return m_status.bConnected; }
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
    // stays on across reconnections. False when the open link cannot receive.
    bool setReceiving(bool bReceive);
    bool isReceiving() const { return m_bReceiving; }

    // Send jobs. False, with the reason, when refused: nothing is started and
    // nothing is emitted. Otherwise sigSendFinished follows exactly once.
    // A file goes out as chunk frames; with bAnnounce, first a data frame of
    // the same command with the begin-file payload (name length, name,
    // chunk count).
    bool sendFile(int nCmdId, const QByteArray& data, const QString& strName, bool bAnnounce, Refusal* pRefusal = nullptr);
    bool sendData(int nCmdId, const QByteArray& payload, int nParam, Refusal* pRefusal = nullptr);
    bool sendFrame(const QByteArray& frame, Refusal* pRefusal = nullptr);
    // Returns at once; a file transfer ends before its next chunk, and a
    // write waiting for a stalled line is cut short.
    void stop();
    // Stops and joins: afterwards this object's job no longer uses the
    // controller. The outcome is emitted before it returns.
    void stopAndWait();
    bool isSending() const;
    bool isStopRequested() const { return m_bStop; }
    static bool isAnySendRunning();
    // Why the last job ended with the link lost or failed (ended Stopped
    // though nobody stopped it): a frame that did not leave the port whole
    // (TimedOut: the line to the robot is stalled), or what the system said
    // when the link went. No error after a job that was done or stopped.
    const RobotSystemError& lastSendError() const { return m_lastSendError; }
    // What the system said at the last failed call on the link's device (the
    // open link's, or the last one's once it closed); also for observers
    // that hear of a lost link before this object does.
    static RobotSystemError linkError();
    static QString refusalText(Refusal refusal);

    void OnNotify(const ktLib::ktObserverSubjectBase* pSubject, int nMsgId, unsigned long nContext, unsigned int wParam,
                  long lParam) override;

signals:
    void sigLinkState(bool bConnected);
    // One batch of received bytes, in the order they arrived.
    void sigBytesReceived(const QByteArray& bytes);
    // After each chunk of a file; nMsLeft from the pace measured so far.
    void sigProgress(qint64 nBytesSent, qint64 nBytesTotal, int nChunksSent, int nChunksTotal, qint64 nMsLeft);
    void sigSendFinished(RobotLink::Outcome outcome);
    // From the job's thread: the job ended (onJobEnded, queued).
    void sigJobEnded(QPrivateSignal);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void updateStatus(bool bConnected);
    void setStatus(const RobotLinkStatus& status);
    void startMonitoringIfWanted();
    void flushReceived();
    bool claim(Refusal* pRefusal, bool bNeedsLink);
    // The job returns whether it went through; a frame that did not leave
    // the port whole is told in its argument.
    void start(qint64 nTotalBytes, int nChunks, std::function<bool(RobotSystemError&)> job, int nLeadFrames = 0);
    void onChunkSent(int nBytesSent);
    void onJobEnded();

    // Stale while m_bStatusPending: then only bConnected holds.
    mutable RobotLinkStatus m_status;
    mutable bool m_bStatusPending = false;
    // The controller may be released before this object is destroyed.
    QPointer<QObject> m_pWatchedController;
    bool m_bReceiving = false;
    QByteArray m_received;

    QelDataProcessor m_processor;
    std::thread m_worker;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bCompleted{false};
    bool m_bJobPending = false;
    std::atomic<int> m_nChunksSent{0};
    bool m_bLinkLost = false;
    qint64 m_nTotalBytes = 0;
    int m_nChunks = 0;
    // Frames of the job sent before its chunks (a file's announcement).
    int m_nLeadFrames = 0;
    QString m_strPaceKey;
    QElapsedTimer m_jobClock;
    RobotSystemError m_lastSendError;
    // Written by the job's thread, read after it was joined.
    RobotSystemError m_jobFailure;
};
