#pragma once

#include <QList>
#include <QSerialPortInfo>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Qt's list of the serial ports present, made ahead of need. Making it is
// slow on Linux (udev walks every tty: about 15 ms on a quiet machine, ten
// times that on a busy one), and the port lookup at the end of the connect
// delay needs it. The controller asks for it early in that delay; the list is
// then made on this object's thread and the lookup finds it ready.
//
// One object per process (the controller's); ports() serves the static
// lookup from any thread.
class SerialPortList
{
public:
    using ListMaker = std::function<QList<QSerialPortInfo>()>;
    // makeList makes the list; Qt's own lookup unless a test gives another.
    explicit SerialPortList(ListMaker makeList = &QSerialPortInfo::availablePorts);
    // Joins the thread.
    ~SerialPortList();
    SerialPortList(const SerialPortList&) = delete;
    SerialPortList& operator=(const SerialPortList&) = delete;

    // Has the list made after nDelayMs, when the devices just seen changing
    // have settled; a later call replaces the earlier request.
    void prefetch(int nDelayMs);
    // The devices changed: a list made before now is no longer used.
    void invalidate();

    // Qt's list as it stands: the one made ahead when no device changed
    // since (waiting for it when it is being made), otherwise made now.
    static QList<QSerialPortInfo> ports();

private:
    void run();
    // With m_mutex held: the list for the current devices, if there is one
    // or one is being made (then waits for it).
    bool takeReady(std::unique_lock<std::mutex>& lock, QList<QSerialPortInfo>& ports);

    const ListMaker m_makeList;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Counts device changes; a list is good for the count it was made at.
    quint64 m_nGeneration = 0;
    bool m_bRequested = false;
    std::chrono::steady_clock::time_point m_due;
    bool m_bMaking = false;
    quint64 m_nMakingGeneration = 0;
    bool m_bHaveList = false;
    quint64 m_nListGeneration = 0;
    QList<QSerialPortInfo> m_ports;
    bool m_bQuit = false;
    std::thread m_thread;
};
