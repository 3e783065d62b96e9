#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

class CtlSession;

// `tavrelctl monitor`: starts receiving on the open link and prints what the
// robot sends as hex, a line per burst, until a signal or until the link
// goes away.
class MonitorCommand : public QObject
{
    Q_OBJECT

public:
    explicit MonitorCommand(CtlSession& session, QObject* parent = nullptr);
    int run();

private:
    void onBytes(const QByteArray& bytes);
    void flush();

    CtlSession& m_session;
    QByteArray m_pending;
    QTimer m_burstTimer;
};
