#pragma once

#include "LinkSession.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

class UnixSignalWatcher;

// `tavrelctl monitor`: opens the link, starts the transport's receiving and
// prints what the robot sends as hex, a line per burst, until a signal or
// until the link goes away.
class MonitorCommand : public QObject
{
    Q_OBJECT

public:
    explicit MonitorCommand(UnixSignalWatcher& signalWatcher, QObject* parent = nullptr);
    int run();

private:
    void onLinkState(bool bConnected);
    void onByte(quint8 nByte);
    void flush();
    void finish(int nExitStatus);

    LinkSession m_session;
    QByteArray m_pending;
    QTimer m_burstTimer;
    bool m_bMonitoring = false;
};
