#pragma once

#include <QObject>
#include <QString>

class CtlOutput;
class CtlSession;
class RobotOwnerServer;

// `tavrelctl serve`: holds the robot (following it being plugged in and
// out) and serves the other programs of this user through the owner's
// socket, until Ctrl-C, SIGTERM or SIGHUP; then a client's running job is
// stopped before its next frame and its client told so. One line per
// client job and per change of the link on stdout.
class ServeCommand : public QObject
{
    Q_OBJECT

public:
    ServeCommand(CtlSession& session, CtlOutput& output, QObject* parent = nullptr);
    ~ServeCommand() override;
    int run();

private:
    void note(const QString& strLine);

    CtlSession& m_session;
    CtlOutput& m_output;
    RobotOwnerServer* m_pServer;
};
