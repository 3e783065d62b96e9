/*
 * Makes the list of serial ports ahead of time on a thread of its own, so that a lookup can often
 * take a ready one. prefetch sets a due time, run sleeps until then and makes the list unlocked,
 * and ports takes it or makes its own. invalidate raises the generation, which outdates both a
 * stored list and one still being made.
 */
#include "Robot/SerialPortList.h"

namespace {
// The one list the static lookup reads; set while the controller lives.
std::mutex g_instanceMutex;
SerialPortList* g_pInstance = nullptr;
} // namespace

SerialPortList::SerialPortList(ListMaker makeList)
    : m_makeList(std::move(makeList))
    , m_thread(&SerialPortList::run, this)
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    // The first object serves the static lookup; one created while it lives is not used by
    // ports().
    if (!g_pInstance)
        g_pInstance = this;
}

SerialPortList::~SerialPortList()
{
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        if (g_pInstance == this)
            g_pInstance = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bQuit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void SerialPortList::prefetch(int nDelayMs)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bRequested = true;
        m_due = std::chrono::steady_clock::now() + std::chrono::milliseconds(nDelayMs);
    }
    m_wake.notify_all();
}

void SerialPortList::invalidate()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_nGeneration;
    m_bHaveList = false;
    m_ports.clear();
}

QList<QSerialPortInfo> SerialPortList::ports()
{
    // Held across the wait so that the list cannot be destroyed meanwhile;
    // its own thread never takes this lock.
    std::lock_guard<std::mutex> instanceLock(g_instanceMutex);
    if (g_pInstance) {
        std::unique_lock<std::mutex> lock(g_pInstance->m_mutex);
        QList<QSerialPortInfo> ports;
        if (g_pInstance->takeReady(lock, ports))
            return ports;
        lock.unlock();
        return g_pInstance->m_makeList();
    }
    return QSerialPortInfo::availablePorts();
}

bool SerialPortList::takeReady(std::unique_lock<std::mutex>& lock, QList<QSerialPortInfo>& ports)
{
    // Waits only for a list being made for the current generation. One requested but not yet begun
    // is not waited for: the result is false and ports() makes its own.
    m_wake.wait(lock, [this] { return !m_bMaking || m_nMakingGeneration != m_nGeneration; });
    if (!m_bHaveList || m_nListGeneration != m_nGeneration)
        return false;
    ports = m_ports;
    return true;
}

void SerialPortList::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // No request, no wake-up: an idle program sleeps here.
        m_wake.wait(lock, [this] { return m_bQuit || m_bRequested; });
        if (m_bQuit)
            return;
        // True only when quitting, so the destructor need not wait out the delay.
        if (m_wake.wait_until(lock, m_due, [this] { return m_bQuit; }))
            return;
        if (std::chrono::steady_clock::now() < m_due)
            continue;  // prefetch() moved the time on
        m_bRequested = false;
        m_bMaking = true;
        m_nMakingGeneration = m_nGeneration;
        lock.unlock();
        QList<QSerialPortInfo> ports = m_makeList();
        lock.lock();
        m_bMaking = false;
        // A list begun at generation 4 is dropped if invalidate() raised it to 5 meanwhile.
        if (m_nMakingGeneration == m_nGeneration) {
            m_ports = std::move(ports);
            m_bHaveList = true;
            m_nListGeneration = m_nGeneration;
        }
        m_wake.notify_all();
    }
}
