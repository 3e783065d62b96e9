#pragma once

#include "RobotSystemError.h"

#include "TavrelWin32.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct hid_device_;
typedef struct hid_device_ hid_device;

// An open HID device and the one thread that writes its output reports.
// hidapi allows one call at a time on a device and no close while a call is
// inside, and a hidraw write may wait in the kernel for seconds when the
// robot takes no reports. So every write is made on this object's thread and
// its sender waits on an event it may give up on; any other call on the
// device is made between writes, in a turn taken here; and the device is
// closed by this thread, after the write it may be inside.
// Shared by the transport, its senders and the thread; library-internal.
class CHidReportWriter : public std::enable_shared_from_this<CHidReportWriter>
{
public:
    enum class Outcome {
        Written,
        Failed,   // hid_write said -1; error says why
        Stopped,  // the abort event ended the wait
        Stalled,  // the bound ended the wait: the device takes no report
        Closed,   // the device was closed before the report went out
    };
    struct Result {
        Outcome outcome;
        RobotSystemError error;
    };

    // Takes the device and starts the thread; null, with the device left
    // open and the reason in error, when the thread cannot start.
    static std::shared_ptr<CHidReportWriter> start(hid_device* pDevice, RobotSystemError& error);
    ~CHidReportWriter();

    CHidReportWriter(const CHidReportWriter&) = delete;
    CHidReportWriter& operator=(const CHidReportWriter&) = delete;

    // Hands the report to the thread and waits, outside every lock, for the
    // write to end, for hAbort (null: none; once set, the write still gets
    // the few milliseconds a device taking reports needs) or for nBoundMs.
    // A report the thread has not begun when the wait ends never goes out;
    // one inside hid_write then is left to it. Any thread.
    Result write(std::vector<unsigned char> report, HANDLE hAbort, DWORD nBoundMs);

    // A turn on the device for one short call (a read slice) between writes;
    // a write waiting goes first. False, without a turn, once bStopped says
    // so (see wakeWaiters) or the device is being closed.
    bool takeTurn(const std::function<bool()>& bStopped);
    void endTurn();
    // For a turn's call only.
    hid_device* device() const { return m_pDevice; }
    // Makes the waiters in takeTurn ask their bStopped again.
    void wakeWaiters();

    // Ends the thread and closes the device, both without waiting on the
    // device: when the thread is inside a write, it closes the device once
    // the write returns and goes to CHidLingeringWriters to be joined.
    // Reports not begun go out nowhere. Call once, with no turn taken.
    void close();

private:
    struct Job;

    explicit CHidReportWriter(hid_device* pDevice);
    void run();
    // With m_mutex held.
    void withdraw(const std::shared_ptr<Job>& pJob);

    hid_device* const m_pDevice;
    std::thread m_thread;
    // Set as the thread's last act, for CHidLingeringWriters.
    const std::shared_ptr<std::atomic<bool>> m_pEnded;

    std::mutex m_mutex;  // guards the rest; never held across a call on the device
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Job>> m_jobs;
    bool m_bTurnTaken = false;  // by a read or by the thread's write
    bool m_bWriting = false;    // the thread is inside hid_write
    bool m_bClosing = false;
};
