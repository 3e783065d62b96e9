#include "private/HidReportWriter.h"

#include "private/ForeignCallError.h"
#include "private/HidLingeringWriters.h"

#include <hidapi.h>

#include <cerrno>
#include <system_error>

namespace {

// A device that takes reports takes one within a frame or two of its
// interrupt endpoint; an aborted send gives the write in flight that long.
constexpr DWORD kAbortGraceMs = 20;

} // namespace

struct CHidReportWriter::Job {
    enum class State { Queued, Writing, Written, Failed, Closed };

    std::vector<unsigned char> report;
    // Manual-reset; set once the state is final (Written, Failed, Closed).
    HANDLE hDone = nullptr;
    State state = State::Queued;
    RobotSystemError error;

    ~Job()
    {
        if (hDone)
            CloseHandle(hDone);
    }
};

CHidReportWriter::CHidReportWriter(hid_device* pDevice)
    : m_pDevice(pDevice)
    , m_pEnded(std::make_shared<std::atomic<bool>>(false))
{
}

std::shared_ptr<CHidReportWriter> CHidReportWriter::start(hid_device* pDevice, RobotSystemError& error)
{
    std::shared_ptr<CHidReportWriter> pWriter(new CHidReportWriter(pDevice));
    try {
        // The thread keeps the object alive as long as it may touch it.
        pWriter->m_thread = std::thread([pWriter] { pWriter->run(); });
    } catch (const std::system_error& failure) {
        error = RobotSystemError::fromCode(ERROR_NOT_ENOUGH_MEMORY);
        error.strText = QString::fromLocal8Bit(failure.what());
        return nullptr;
    }
    return pWriter;
}

CHidReportWriter::~CHidReportWriter()
{
    // close() was called: the thread was joined or handed over; else the
    // thread, which holds this object, would still be running.
}

void CHidReportWriter::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_bTurnTaken && (m_bClosing || !m_jobs.empty()); });
        if (m_bClosing)
            break;
        const std::shared_ptr<Job> pJob = m_jobs.front();
        m_jobs.pop_front();
        pJob->state = Job::State::Writing;
        m_bTurnTaken = true;
        m_bWriting = true;
        lock.unlock();
        errno = 0;
        const int nWritten = hid_write(m_pDevice, pJob->report.data(), pJob->report.size());
        const RobotSystemError error = nWritten < 0 ? LastForeignCallError() : RobotSystemError();
        lock.lock();
        m_bTurnTaken = false;
        m_bWriting = false;
        pJob->state = nWritten < 0 ? Job::State::Failed : Job::State::Written;
        pJob->error = error;
        SetEvent(pJob->hDone);
        m_changed.notify_all();
    }
    lock.unlock();
    // No call can be inside now: reads take a turn, and close() came after
    // the last of them.
    hid_close(m_pDevice);
    *m_pEnded = true;
}

CHidReportWriter::Result CHidReportWriter::write(std::vector<unsigned char> report, HANDLE hAbort, DWORD nBoundMs)
{
    const auto pJob = std::make_shared<Job>();
    pJob->report = std::move(report);
    pJob->hDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!pJob->hDone)
        return {Outcome::Failed, RobotSystemError::fromLastError()};
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bClosing)
            return {Outcome::Closed, RobotSystemError()};
        m_jobs.push_back(pJob);
        m_changed.notify_all();
    }

    const HANDLE events[] = {pJob->hDone, hAbort};
    DWORD nEvent = WaitForMultipleObjects(hAbort ? 2 : 1, events, FALSE, nBoundMs);
    if (nEvent == WAIT_OBJECT_0 + 1)
        nEvent = WaitForSingleObject(pJob->hDone, kAbortGraceMs) == WAIT_OBJECT_0 ? WAIT_OBJECT_0 : nEvent;
    const RobotSystemError waitError = nEvent == WAIT_FAILED ? RobotSystemError::fromLastError() : RobotSystemError();

    const std::lock_guard<std::mutex> lock(m_mutex);
    // The write may have ended just as the wait did: its end counts.
    switch (pJob->state) {
    case Job::State::Written:
        return {Outcome::Written, RobotSystemError()};
    case Job::State::Failed:
        return {Outcome::Failed, pJob->error};
    case Job::State::Closed:
        return {Outcome::Closed, RobotSystemError()};
    case Job::State::Queued:
        withdraw(pJob);
        break;
    case Job::State::Writing:
        break;
    }
    if (nEvent == WAIT_FAILED)
        return {Outcome::Failed, waitError};
    return {nEvent == WAIT_OBJECT_0 + 1 ? Outcome::Stopped : Outcome::Stalled, RobotSystemError()};
}

void CHidReportWriter::withdraw(const std::shared_ptr<Job>& pJob)
{
    for (auto it = m_jobs.begin(); it != m_jobs.end(); ++it) {
        if (*it == pJob) {
            m_jobs.erase(it);
            return;
        }
    }
}

bool CHidReportWriter::takeTurn(const std::function<bool()>& bStopped)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this, &bStopped] {
        return m_bClosing || bStopped() || (!m_bTurnTaken && m_jobs.empty());
    });
    if (m_bClosing || bStopped())
        return false;
    m_bTurnTaken = true;
    return true;
}

void CHidReportWriter::endTurn()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_bTurnTaken = false;
    m_changed.notify_all();
}

void CHidReportWriter::wakeWaiters()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_changed.notify_all();
}

void CHidReportWriter::close()
{
    bool bInsideWrite = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bClosing = true;
        for (const std::shared_ptr<Job>& pJob : m_jobs) {
            pJob->state = Job::State::Closed;
            SetEvent(pJob->hDone);
        }
        m_jobs.clear();
        bInsideWrite = m_bWriting;
        m_changed.notify_all();
    }
    if (!m_thread.joinable())
        return;
    // Not writing, the thread has only the close left, which does not wait
    // on the device.
    if (bInsideWrite)
        CHidLingeringWriters::instance().adopt(std::move(m_thread), m_pEnded);
    else
        m_thread.join();
}
