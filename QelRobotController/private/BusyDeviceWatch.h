#pragma once

#include "RobotDevice.h"

#include <QList>
#include <QObject>

#include <memory>

// Waits, without polling, for the programs holding busy robot devices to let
// go of them, so that the link can open as soon as it may: on each holder's
// exit, and on the device's node being closed while nobody holds it any
// more (a program that closes the port and keeps running). Where the system
// tells neither (Windows names no holder of a COM port), nothing is waited
// for and the user connects again by hand. Lives on the thread of its
// owner's event loop; owns every descriptor it waits on.
class BusyDeviceWatch : public QObject
{
    Q_OBJECT

public:
    explicit BusyDeviceWatch(QObject* parent = nullptr);
    // Stops waiting.
    ~BusyDeviceWatch() override;

    // Looks at the devices an attempt to open could not open and waits for
    // those another program holds. Whatever was waited for before is
    // dropped first. True when it waits for at least one.
    bool watchBusy(const QList<RobotDevice>& devices);
    // Stops waiting; sigReleased does not follow.
    void clear();
    bool isWatching() const;

signals:
    // A holder let go of one of the devices, or exited: the wait is over
    // (cleared) and an attempt to open may succeed now.
    void sigReleased();

private:
    // Waits for the node to be let go and for these processes to exit;
    // false when there is nothing to wait on. One implementation per
    // platform (Robot/posix, Robot/win).
    bool waitFor(const QString& strNode, const QList<qint64>& holderPids);
    void release();

    // Raised by clear(), so that a release queued before it is dropped.
    quint64 m_nGeneration = 0;
    struct Waits;
    std::unique_ptr<Waits> m_pWaits;
};
