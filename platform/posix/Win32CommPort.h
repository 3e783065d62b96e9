// The overlapped-I/O engine behind a comm port handle: one service thread
// per open port polls the device, fills the input queue and completes the
// pending read, write and event wait; callers issue operations and wait
// on their OVERLAPPED's event as on Windows.
#pragma once

#include "Win32Comm.h"
#include "Win32Handle.h"
#include "Win32Waitable.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class Win32CommPort : public Win32Object
{
public:
    Win32CommPort(int nFd, int nWakeFd)
        : m_nFd(nFd)
        , m_nWakeFd(nWakeFd)
    {
    }

    ~Win32CommPort() override { shutdown(); }

    bool start()
    {
        try {
            m_service = std::thread([this]() { serviceLoop(); });
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

    void onHandleClosed() override { shutdown(); }

    BOOL state(LPDCB pDcb);
    BOOL setState(const DCB& dcb);
    BOOL setTimeouts(const COMMTIMEOUTS& timeouts);
    BOOL setMask(DWORD dwMask);
    BOOL mask(LPDWORD pMask);
    BOOL purge(DWORD dwFlags);
    BOOL clearError(LPDWORD pErrors, LPCOMSTAT pStat);
    BOOL read(unsigned char* pBuffer, DWORD nWanted, LPDWORD pRead, LPOVERLAPPED pOverlapped);
    BOOL write(const unsigned char* pBytes, DWORD nCount, LPDWORD pWritten, LPOVERLAPPED pOverlapped);
    BOOL waitEvent(LPDWORD pEvtMask, LPOVERLAPPED pOverlapped);
    BOOL overlappedResult(LPOVERLAPPED pOverlapped, LPDWORD pTransferred, BOOL bWait);

private:
    using Clock = std::chrono::steady_clock;

    struct PendingOperation {
        LPOVERLAPPED pOverlapped = nullptr;
        // The completion event, kept from one operation to the next while the
        // caller uses the same handle (handle values are never reused).
        HANDLE hEvent = nullptr;
        std::shared_ptr<Win32EventObject> pEvent;
        bool bActive = false;
    };

    struct PendingRead : PendingOperation {
        unsigned char* pBuffer = nullptr;
        DWORD nWanted = 0;
        DWORD nDone = 0;
        bool bHasDeadline = false;
        Clock::time_point deadline;
        DWORD nIntervalMs = 0;  // 0: no interval timeout
        Clock::time_point lastByte;
    };

    struct PendingWrite : PendingOperation {
        std::vector<unsigned char> bytes;
        std::size_t nDone = 0;
        bool bHasDeadline = false;
        Clock::time_point deadline;
    };

    struct PendingWait : PendingOperation {
        LPDWORD pEvtMask = nullptr;
    };

    // Everything below with m_mutex held.
    bool usable();
    void complete(PendingOperation& op, DWORD nError, DWORD nTransferred);
    void markHungUp();
    void fillInputQueue();
    void serveRead();
    void resumeInputIfRoom();
    void pumpWrite();
    void serveWait();
    void noteEvents(DWORD dwEvents);
    bool readIsComplete(const PendingRead& read, Clock::time_point now) const;
    int pollTimeoutMs(Clock::time_point now) const;
    void wake();
    bool setModemLines(const DCB& dcb);

    BOOL issue(PendingOperation& op, LPOVERLAPPED pOverlapped);
    BOOL finish(PendingOperation& op, LPDWORD pTransferred, BOOL bPendingStarted);

    void serviceLoop();
    void shutdown();

    const int m_nFd;
    const int m_nWakeFd;
    std::thread m_service;

    std::mutex m_mutex;
    std::condition_variable m_completed;
    bool m_bClosed = false;
    bool m_bHungUp = false;
    // Set while the service thread leaves the device alone because the queue
    // is full; it reads again once the queue is half empty.
    bool m_bInputPaused = false;
    DWORD m_dwMask = 0;
    DWORD m_dwHistory = 0;  // events that occurred since the last wait
    COMMTIMEOUTS m_timeouts{};
    char m_cEvtChar = 0;
    char m_cErrorChar = 0;
    char m_cEofChar = 0;
    DWORD m_dwRtsControl = RTS_CONTROL_ENABLE;
    DWORD m_dwDtrControl = DTR_CONTROL_ENABLE;
    std::deque<unsigned char> m_input;
    bool m_bOutputMayBeQueued = false;
    PendingRead m_read;
    PendingWrite m_write;
    PendingWait m_wait;
};
