#pragma once

#include "QelRobotControllerGlobal.h"
#include "RobotLink.h"

#include <QObject>
#include <QString>

#include <memory>

class RobotOwnerServerPrivate;

// The owner's side of the local socket: clients of the same user (tavrelctl,
// other programs speaking RobotOwnerProtocol) reach the robot this process
// holds. Their jobs run on the owner's own link, one after another with the
// owner's own jobs (so the robot's pacing is one stream), with the same
// outcomes; a client that goes away has its job stopped before its next
// frame. On Linux the socket is in $XDG_RUNTIME_DIR/tavrel/, refused to
// every other user; on Windows a pipe only this user may open.
//
// Create it on the GUI thread, after the link; it uses the link until it is
// destroyed.
class QELROBOTCONTROLLER_EXPORT RobotOwnerServer : public QObject
{
    Q_OBJECT

public:
    // strProgram names the owner to its clients ("TavrelControl",
    // "tavrelctl serve").
    RobotOwnerServer(RobotLink& link, const QString& strProgram, QObject* parent = nullptr);
    // Closes every connection; a client's job still running is stopped.
    ~RobotOwnerServer() override;

    // Starts serving; false with the reason (no folder private to this user,
    // the socket cannot be made).
    bool listen(QString* pWhy = nullptr);
    QString socketName() const;
    // Whether "raise" requests are taken (a window raises itself on them).
    void setRaisable(bool bRaisable);

    // The client whose job the link runs now ("tavrelctl (pid 4242)"); empty
    // while the link runs none of theirs.
    QString runningClient() const;
    int clientCount() const;

signals:
    // A client's job started on the link: its progress and outcome come as
    // the link's own (sigProgress, sigSendFinished). strName is a file's
    // name, empty for a frame.
    void sigClientJobStarted(const QString& strClient, const QString& strName, int nCmdId, qint64 nBytes);
    void sigClientJobFinished(const QString& strClient, RobotLink::Outcome outcome);
    // One line about a client for the owner's log: connected, refused,
    // dropped and why.
    void sigClientNote(const QString& strLine);
    // A second start of the program asks the running one to come forward,
    // and which robot to use (empty: keep the one it has).
    void sigRaiseRequested(const QString& strDevice);

private:
    Q_DISABLE_COPY(RobotOwnerServer)
    const std::unique_ptr<RobotOwnerServerPrivate> d;
};
