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

    ~Win32CommPort() override { Shutdown(); }

    bool Start()
    {
        try {
            m_service = std::thread([this]() { ServiceLoop(); });
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

    void OnHandleClosed() override { Shutdown(); }

    BOOL GetState(LPDCB pDcb);
    BOOL SetState(const DCB& dcb);
    BOOL SetTimeouts(const COMMTIMEOUTS& timeouts);
    BOOL SetMask(DWORD dwMask);
    BOOL GetMask(LPDWORD pMask);
    BOOL Purge(DWORD dwFlags);
    BOOL ClearError(LPDWORD pErrors, LPCOMSTAT pStat);
    BOOL Read(unsigned char* pBuffer, DWORD nWanted, LPDWORD pRead, LPOVERLAPPED pOverlapped);
    BOOL Write(const unsigned char* pBytes, DWORD nCount, LPDWORD pWritten, LPOVERLAPPED pOverlapped);
    BOOL WaitEvent(LPDWORD pEvtMask, LPOVERLAPPED pOverlapped);
    BOOL OverlappedResult(LPOVERLAPPED pOverlapped, LPDWORD pTransferred, BOOL bWait);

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
    bool Usable();
    void Complete(PendingOperation& op, DWORD nError, DWORD nTransferred);
    void MarkHungUp();
    void FillInputQueue();
    void ServeRead();
    void ResumeInputIfRoom();
    void PumpWrite();
    void ServeWait();
    void NoteEvents(DWORD dwEvents);
    bool ReadIsComplete(const PendingRead& read, Clock::time_point now) const;
    int PollTimeoutMs(Clock::time_point now) const;
    void Wake();
    bool SetModemLines(const DCB& dcb);

    BOOL Issue(PendingOperation& op, LPOVERLAPPED pOverlapped);
    BOOL Finish(PendingOperation& op, LPDWORD pTransferred, BOOL bPendingStarted);

    void ServiceLoop();
    void Shutdown();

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
