#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

class CtlOutput;
class CtlSession;

// `tavrelctl monitor`: starts receiving on the open link and prints what the
// robot sends as hex, a line per burst, until a signal or until the link
// goes away, or stdout fails. Receiving pauses while stdout holds more than
// it can take, so that a flood waits in the line's own buffers, not here.
class MonitorCommand : public QObject
{
    Q_OBJECT

public:
    MonitorCommand(CtlSession& session, CtlOutput& output, QObject* parent = nullptr);
    int run();

private:
    void onBytes(const QByteArray& bytes);
    void flush();
    void followOutput();
    void onLinkState(bool bConnected);

    CtlSession& m_session;
    CtlOutput& m_output;
    QByteArray m_pending;
    QTimer m_burstTimer;
    bool m_bHeld = false;
};
