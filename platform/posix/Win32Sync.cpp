/*
 * Builds events, threads, critical sections and waits on the C++ standard library. Events and
 * threads are waitable objects behind handles, and they share one mutex and one condition
 * variable: a state change is made under the mutex and then announced to all waiters, and waitAny
 * rechecks its objects after each wake-up. Suspension uses the same pair, so a suspended thread is
 * held when it enters or wakes inside a wait, not in the middle of its work. Critical sections are
 * separate recursive mutexes and take no part in this.
 */
#include "Win32Sync.h"
#include "Win32Error.h"
#include "Win32Waitable.h"

#include <array>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

namespace {
class Win32ThreadObject;

// The thread object of the calling thread, when the layer created it; its
// waits are where SuspendThread takes effect.
thread_local Win32ThreadObject* t_pCurrentThread = nullptr;

// A thread as a waitable object, signalled once its procedure has returned. The suspend count,
// exit code and end flag are shared between the running thread and the holders of its handle,
// hence the common mutex.
class Win32ThreadObject : public Win32Waitable
{
public:
    Win32ThreadObject(LPTHREAD_START_ROUTINE pStart, LPVOID pParameter, DWORD nSuspendCount)
        : m_pStart(pStart)
        , m_pParameter(pParameter)
        , m_nSuspendCount(nSuspendCount)
    {
    }

    ~Win32ThreadObject() override
    {
        // Only reached after onHandleClosed joined or detached the thread.
    }

    bool start(const std::shared_ptr<Win32ThreadObject>& pSelf)
    {
        try {
            // The lambda holds a shared pointer to the object, so it outlives the thread's run
            // even when the handle is closed in the meantime.
            m_thread = std::thread([pSelf]() { pSelf->run(); });
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

    bool isSignalled() const override { return m_bEnded; }

    // The std::thread must be joined or detached before the object is destroyed, because
    // destroying a joinable one terminates the program. Joining only after the end flag is set
    // keeps CloseHandle from waiting for a procedure that is still running.
    void onHandleClosed() override
    {
        bool bEnded = false;
        {
            std::lock_guard<std::mutex> lock(waitMutex());
            bEnded = m_bEnded;
        }
        if (!m_thread.joinable())
            return;
        if (bEnded)
            m_thread.join();
        else
            m_thread.detach();  // Windows lets a thread run on without its handle.
    }

    DWORD suspend()
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        return m_nSuspendCount++;
    }

    // Suspensions nest: after two of them the first resume returns 2 and leaves 1, so the thread
    // stays held, and the second returns 1 and lets it go. At 0 the count stays at 0 instead of
    // wrapping round.
    DWORD resume()
    {
        DWORD nPrevious = 0;
        {
            std::lock_guard<std::mutex> lock(waitMutex());
            nPrevious = m_nSuspendCount;
            if (m_nSuspendCount > 0)
                --m_nSuspendCount;
        }
        waitCondition().notify_all();
        return nPrevious;
    }

    // With waitMutex() held.
    bool isSuspended() const { return m_nSuspendCount > 0; }
    DWORD exitCode() const { return m_bEnded ? m_nExitCode : STILL_ACTIVE; }

private:
    void run()
    {
        t_pCurrentThread = this;
        {
            std::unique_lock<std::mutex> lock(waitMutex());
            // A thread made with CREATE_SUSPENDED stops here, before any of its procedure has run.
            waitCondition().wait(lock, [this]() { return m_nSuspendCount == 0; });
        }
        // Called without the mutex: it is not recursive, and the procedure may itself set events
        // or wait.
        const DWORD nExitCode = m_pStart(m_pParameter);
        {
            std::lock_guard<std::mutex> lock(waitMutex());
            // Stored in the same locked step as the end flag, so whoever sees the thread ended
            // also sees its exit code.
            m_nExitCode = nExitCode;
            m_bEnded = true;
        }
        waitCondition().notify_all();
        t_pCurrentThread = nullptr;
    }

    LPTHREAD_START_ROUTINE m_pStart;
    LPVOID m_pParameter;
    std::thread m_thread;
    // Under waitMutex().
    DWORD m_nSuspendCount;
    DWORD m_nExitCode = 0;
    bool m_bEnded = false;
};

std::recursive_mutex* mutexOf(LPCRITICAL_SECTION lpCriticalSection)
{
    return static_cast<std::recursive_mutex*>(lpCriticalSection->pImpl);
}

// Index of the first signalled object, or -1; with waitMutex() held.
int firstSignalled(const std::shared_ptr<Win32Waitable>* objects, std::size_t nCount)
{
    for (std::size_t i = 0; i < nCount; ++i) {
        if (objects[i]->isSignalled())
            return static_cast<int>(i);
    }
    return -1;
}

// Call with waitMutex() held. False for a thread this layer did not create, such as the main
// thread, since its thread-local pointer stays null.
bool callerIsSuspended()
{
    return t_pCurrentThread && t_pCurrentThread->isSuspended();
}

// Waits until one object is signalled and returns its index added to WAIT_OBJECT_0, or
// WAIT_TIMEOUT. The mutex is held except while sleeping on the condition, so no signal can slip in
// between the check and the sleep.
DWORD waitAny(const std::shared_ptr<Win32Waitable>* objects, std::size_t nCount, DWORD dwMilliseconds)
{
    using Clock = std::chrono::steady_clock;
    // A poll (zero timeout) never waits for time: it reads no clock.
    const bool bTimed = dwMilliseconds != INFINITE && dwMilliseconds != 0;
    // A fixed deadline, not a fresh interval per round: wake-ups meant for other objects must not
    // lengthen the wait.
    const Clock::time_point deadline =
        bTimed ? Clock::now() + std::chrono::milliseconds(dwMilliseconds) : Clock::time_point();
    std::unique_lock<std::mutex> lock(Win32Waitable::waitMutex());
    std::condition_variable& condition = Win32Waitable::waitCondition();
    for (;;) {
        // A suspended thread does not run on past its wait, whatever the
        // objects or the timeout say.
        condition.wait(lock, []() { return !callerIsSuspended(); });
        const int nIndex = firstSignalled(objects, nCount);
        if (nIndex >= 0) {
            // Done under the same lock as the check, so an auto-reset event lets exactly one
            // waiter through per signal.
            objects[static_cast<std::size_t>(nIndex)]->onWaitSatisfied();
            return WAIT_OBJECT_0 + static_cast<DWORD>(nIndex);
        }
        if (dwMilliseconds == INFINITE) {
            condition.wait(lock);
            continue;
        }
        // Reached only after the objects were checked, so one signalled right at the deadline
        // still counts as success, and a zero timeout gets one look.
        if (!bTimed || Clock::now() >= deadline)
            return WAIT_TIMEOUT;
        // The reason for waking does not matter; the next round checks suspension, objects and
        // clock again.
        condition.wait_until(lock, deadline);
    }
}
}

// A function-local static, created on first use, which the language makes thread-safe.
std::mutex& Win32Waitable::waitMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::condition_variable& Win32Waitable::waitCondition()
{
    static std::condition_variable condition;
    return condition;
}

Win32EventObject::Win32EventObject(bool bManualReset, bool bSignalled)
    : m_bManualReset(bManualReset)
    , m_bSignalled(bSignalled)
{
}

void Win32EventObject::set()
{
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        m_bSignalled = true;
    }
    // Must wake all: the condition is shared, and waking a single thread could pick one that waits
    // for another object.
    waitCondition().notify_all();
}

void Win32EventObject::reset()
{
    std::lock_guard<std::mutex> lock(waitMutex());
    m_bSignalled = false;
}

bool Win32EventObject::isSignalled() const
{
    return m_bSignalled;
}

void Win32EventObject::onWaitSatisfied()
{
    // A manual-reset event stays set and releases further waiters until reset() is called.
    if (!m_bManualReset)
        m_bSignalled = false;
}

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    lpCriticalSection->pImpl = new std::recursive_mutex;
}

void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    delete mutexOf(lpCriticalSection);
    lpCriticalSection->pImpl = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    mutexOf(lpCriticalSection)->lock();
}

void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    mutexOf(lpCriticalSection)->unlock();
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName)
{
    if (lpName && *lpName) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return RegisterWin32Object(std::make_shared<Win32EventObject>(bManualReset != FALSE, bInitialState != FALSE));
}

BOOL SetEvent(HANDLE hEvent)
{
    std::shared_ptr<Win32EventObject> pEvent = LookupWin32ObjectAs<Win32EventObject>(hEvent);
    if (!pEvent)
        return FALSE;
    pEvent->set();
    return TRUE;
}

BOOL ResetEvent(HANDLE hEvent)
{
    std::shared_ptr<Win32EventObject> pEvent = LookupWin32ObjectAs<Win32EventObject>(hEvent);
    if (!pEvent)
        return FALSE;
    pEvent->reset();
    return TRUE;
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, std::size_t, LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId)
{
    if (!lpStartAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto pThread = std::make_shared<Win32ThreadObject>(lpStartAddress, lpParameter,
                                                       (dwCreationFlags & CREATE_SUSPENDED) ? 1u : 0u);
    // Registered before it starts, so that the handle exists for the thread
    // and a failed start leaves nothing behind.
    HANDLE hThread = RegisterWin32Object(pThread);
    // start() gets the shared pointer so that the new thread can hold a share in its own object.
    if (!pThread->start(pThread)) {
        UnregisterWin32Object(hThread);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Written after the start, so the thread may already be running before the caller's id
    // variable is filled in. The id is the low 32 bits of the handle value.
    if (lpThreadId)
        *lpThreadId = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(hThread));
    return hThread;
}

DWORD SuspendThread(HANDLE hThread)
{
    std::shared_ptr<Win32ThreadObject> pThread = LookupWin32ObjectAs<Win32ThreadObject>(hThread);
    return pThread ? pThread->suspend() : static_cast<DWORD>(-1);
}

DWORD ResumeThread(HANDLE hThread)
{
    std::shared_ptr<Win32ThreadObject> pThread = LookupWin32ObjectAs<Win32ThreadObject>(hThread);
    return pThread ? pThread->resume() : static_cast<DWORD>(-1);
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode)
{
    std::shared_ptr<Win32ThreadObject> pThread = LookupWin32ObjectAs<Win32ThreadObject>(hThread);
    if (!pThread || !lpExitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(Win32Waitable::waitMutex());
    *lpExitCode = pThread->exitCode();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    // The shared pointer keeps the object alive through the wait, even if another thread closes
    // the handle.
    const std::shared_ptr<Win32Waitable> pObject = LookupWin32ObjectAs<Win32Waitable>(hHandle);
    return pObject ? waitAny(&pObject, 1, dwMilliseconds) : WAIT_FAILED;
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds)
{
    if (bWaitAll || nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::array<std::shared_ptr<Win32Waitable>, MAXIMUM_WAIT_OBJECTS> objects;
    for (DWORD i = 0; i < nCount; ++i) {
        objects[i] = LookupWin32ObjectAs<Win32Waitable>(lpHandles[i]);
        if (!objects[i])
            return WAIT_FAILED;
    }
    return waitAny(objects.data(), nCount, dwMilliseconds);
}

BOOL CloseHandle(HANDLE hObject)
{
    // The handle is unregistered first, and the object is told of it afterwards through the
    // reference still held here.
    std::shared_ptr<Win32Object> pObject = UnregisterWin32Object(hObject);
    if (!pObject) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    pObject->onHandleClosed();
    return TRUE;
}
