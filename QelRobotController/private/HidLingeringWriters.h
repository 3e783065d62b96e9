#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The owner of HID writer threads whose transport closed while they were
// still inside a write: a hidraw write can wait in the kernel for seconds,
// and hidapi forbids closing the device under it, so the thread closes the
// device itself when the write returns, and somebody must join it then.
// One per process; library-internal.
class CHidLingeringWriters
{
public:
    static CHidLingeringWriters& instance();

    // Takes the thread; pEnded turns true as the thread's last act. Joins
    // those handed over earlier that have ended.
    void adopt(std::thread thread, std::shared_ptr<const std::atomic<bool>> pEnded);
    // How many adopted threads are not joined yet.
    int count();

    // Joins the ended ones; one still inside the kernel is left to the
    // system, with one warning line.
    ~CHidLingeringWriters();

    CHidLingeringWriters(const CHidLingeringWriters&) = delete;
    CHidLingeringWriters& operator=(const CHidLingeringWriters&) = delete;

private:
    CHidLingeringWriters() = default;

    struct Writer {
        std::thread thread;
        std::shared_ptr<const std::atomic<bool>> pEnded;
    };
    // With m_mutex held.
    void reapEnded();

    std::mutex m_mutex;
    std::vector<Writer> m_writers;
};
