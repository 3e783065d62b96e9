// Events, waits and threads of the Linux layer.
#include "TavrelWin32.h"

#include <QThread>
#include <QtTest>

#include <atomic>

namespace {
const DWORD kHangGuardMs = 5000;  // only catches hangs

DWORD counterThread(LPVOID pParam);

// Shared by the test and its worker thread. The events are created before the thread starts, and
// the struct lives on the test's stack, so the thread must have ended before the test returns.
struct CounterState {
    HANDLE hTick = nullptr;
    HANDLE hQuit = nullptr;
    std::atomic<int> nTicks{0};
};

// Quit stands at index 0, so it wins when both events are signalled. Only a tick, WAIT_OBJECT_0 +
// 1, keeps the loop running; a failed wait ends it too. The 42 lets the test recognise a normal
// end.
DWORD counterThread(LPVOID pParam)
{
    auto* pState = static_cast<CounterState*>(pParam);
    HANDLE handles[2] = {pState->hQuit, pState->hTick};
    while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
        ++pState->nTicks;
    return 42;
}
} // namespace

class TestWin32Sync : public QObject
{
    Q_OBJECT

private slots:
    void waitServesLowestIndexFirst();
    void suspendedThreadStopsAtItsWait();
};

void TestWin32Sync::waitServesLowestIndexFirst()
{
    HANDLE hManual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE hAuto = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE handles[2] = {hManual, hAuto};
    QCOMPARE(WaitForMultipleObjects(2, handles, FALSE, 0), DWORD(WAIT_TIMEOUT));
    // The auto-reset event is set first, so an implementation that served events in the order of
    // signalling would return index 1 below.
    QVERIFY(SetEvent(hAuto));
    QVERIFY(SetEvent(hManual));
    // The wait that returns index 0 must leave the auto-reset event at index 1 signalled, which
    // the wait after ResetEvent confirms.
    QCOMPARE(WaitForMultipleObjects(2, handles, FALSE, 0), DWORD(WAIT_OBJECT_0));
    QCOMPARE(WaitForMultipleObjects(2, handles, FALSE, 0), DWORD(WAIT_OBJECT_0));  // manual stays set
    QVERIFY(ResetEvent(hManual));
    QCOMPARE(WaitForMultipleObjects(2, handles, FALSE, 0), DWORD(WAIT_OBJECT_0 + 1));
    QCOMPARE(WaitForMultipleObjects(2, handles, FALSE, 20), DWORD(WAIT_TIMEOUT));  // auto was consumed
    QVERIFY(CloseHandle(hManual));
    QVERIFY(CloseHandle(hAuto));
    // The handle is used after closing on purpose: the wait and a second close must both fail
    // instead of hanging or succeeding.
    QCOMPARE(WaitForSingleObject(hAuto, 0), DWORD(WAIT_FAILED));
    QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    QVERIFY(!CloseHandle(hAuto));
}

void TestWin32Sync::suspendedThreadStopsAtItsWait()
{
    CounterState state;
    state.hTick = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    state.hQuit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE hThread = CreateThread(nullptr, 0, counterThread, &state, CREATE_SUSPENDED, nullptr);
    QVERIFY(hThread);
    DWORD dwExit = 0;
    QVERIFY(GetExitCodeThread(hThread, &dwExit));
    QCOMPARE(dwExit, DWORD(STILL_ACTIVE));
    // An auto-reset event keeps its signal until a wait takes it, so this tick is counted once the
    // thread is resumed.
    QVERIFY(SetEvent(state.hTick));
    QThread::msleep(100);
    QCOMPARE(state.nTicks.load(), 0);  // created suspended
    // ResumeThread and SuspendThread return the suspend count from before the call: 1 for a
    // suspended thread, 0 for a running one.
    QCOMPARE(ResumeThread(hThread), DWORD(1));
    QTRY_COMPARE_WITH_TIMEOUT(state.nTicks.load(), 1, int(kHangGuardMs));

    QCOMPARE(SuspendThread(hThread), DWORD(0));
    QVERIFY(SetEvent(state.hTick));
    QThread::msleep(100);
    QCOMPARE(state.nTicks.load(), 1);  // signalled, but the thread stays in its wait
    QCOMPARE(ResumeThread(hThread), DWORD(1));
    QTRY_COMPARE_WITH_TIMEOUT(state.nTicks.load(), 2, int(kHangGuardMs));

    QVERIFY(SetEvent(state.hQuit));
    QCOMPARE(WaitForSingleObject(hThread, kHangGuardMs), DWORD(WAIT_OBJECT_0));
    QVERIFY(GetExitCodeThread(hThread, &dwExit));
    QCOMPARE(dwExit, DWORD(42));
    QVERIFY(CloseHandle(hThread));
    CloseHandle(state.hTick);
    CloseHandle(state.hQuit);
}

QTEST_GUILESS_MAIN(TestWin32Sync)
#include "tst_win32sync.moc"
