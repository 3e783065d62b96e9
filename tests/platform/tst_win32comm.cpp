/*
 * Runs the Win32 serial calls against a pseudo-terminal whose far end plays the robot, and checks
 * results, error codes and timing. Each test builds its own PtyRobotFixture, opens the port
 * through openRobotPort, moves bytes or breaks the line from the fixture's side, and closes the
 * handle before the fixture goes. Overlapped calls follow one path: the call returns FALSE with
 * ERROR_IO_PENDING, the event in OverlappedWithEvent is signalled, and GetOverlappedResult gives
 * the outcome. The buffers and OVERLAPPED of a pending call must stay alive until it has ended.
 */
#include "PtyRobotFixture.h"

#include "TavrelWin32.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {
const DWORD kHangGuardMs = 5000;  // only catches hangs

// Opens the port with share mode 0 and for overlapped use, so the later reads, writes and event
// waits need an OVERLAPPED. On failure it returns INVALID_HANDLE_VALUE and leaves the reason in
// GetLastError for the caller.
HANDLE openRobotPort(const QString& strName = QStringLiteral("ttyUSB0"))
{
    const QString strPath = QStringLiteral("\\\\.\\") + strName;
    return CreateFileW(reinterpret_cast<LPCWSTR>(strPath.utf16()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

// How a plain open() of the node, then a write, fares for another user
// (nobody): 0 when both went through, else the open's errno. Only calls
// that are safe in a forked child of a threaded process are made there.
int openAndWriteAsNobody(const QByteArray& node)
{
    const pid_t child = fork();
    if (child == 0) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups or group id.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(250);
        // O_NOCTTY keeps the terminal from becoming the child's controlling terminal, and
        // O_NONBLOCK keeps the open from waiting for a carrier.
        const int nFd = open(node.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (nFd < 0)
            _exit(errno);
        // _exit skips the exit handlers and stdio buffers copied from the parent. An exit status
        // has only 8 bits: the helper's own codes 250 to 252 lie above the Linux errno values, so
        // EBUSY (16) cannot be mistaken for one of them.
        _exit(write(nFd, "intruder", 8) == 8 ? 0 : 251);
    }
    int nStatus = 0;
    if (child < 0 || waitpid(child, &nStatus, 0) != child || !WIFEXITED(nStatus))
        return 252;
    return WEXITSTATUS(nStatus);
}

// Pairs an OVERLAPPED with a manual-reset event that starts unsignalled. Because a wait does not
// reset it, a test can wait on the event and then still ask GetOverlappedResult, or check it again
// after another thread has waited.
struct OverlappedWithEvent {
    OVERLAPPED overlapped{};
    OverlappedWithEvent() { overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~OverlappedWithEvent() { CloseHandle(overlapped.hEvent); }
};
}

class TestWin32Comm : public QObject
{
    Q_OBJECT

private slots:
    void createFileErrors_data();
    void createFileErrors();
    void openPortRefusesPlainOpens();
    void portHeldExclusivelyElsewhereIsRefused();
    void closeHandleWakesPendingRead();
    void unplugFailsPendingWait();
    void waitSeesBytesAfterAFullQueueWasDrained();
    void readTimeouts_data();
    void readTimeouts();
    void setCommStateRefusesBadSettings_data();
    void setCommStateRefusesBadSettings();
    void oneEventWaitAtATime();
    void writeTimeoutEndsAStalledWrite();
};

void TestWin32Comm::createFileErrors_data()
{
    QTest::addColumn<QString>("strPath");
    QTest::addColumn<DWORD>("dwError");
    QTest::newRow("parent directory") << QStringLiteral("\\\\.\\..") << DWORD(ERROR_INVALID_NAME);
    // Passes the prefix but holds slashes that would climb to another directory. The expected
    // error shows that the name itself is refused, unlike COM99, which is a proper name with no
    // node behind it.
    QTest::newRow("slash") << QStringLiteral("\\\\.\\x/../../ttyUSB0") << DWORD(ERROR_INVALID_NAME);
    QTest::newRow("not a device path") << QStringLiteral("ttyUSB0") << DWORD(ERROR_INVALID_NAME);
    QTest::newRow("absent node") << QStringLiteral("\\\\.\\COM99") << DWORD(ERROR_FILE_NOT_FOUND);
    QTest::newRow("already open") << QStringLiteral("\\\\.\\ttyUSB0") << DWORD(ERROR_ACCESS_DENIED);
}

void TestWin32Comm::createFileErrors()
{
    QFETCH(QString, strPath);
    QFETCH(DWORD, dwError);
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    // Holding the port open in each row is what makes the "already open" row fail.
    HANDLE hFirst = openRobotPort();
    QVERIFY(hFirst != INVALID_HANDLE_VALUE);
    HANDLE hSecond = CreateFileW(reinterpret_cast<LPCWSTR>(strPath.utf16()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    QCOMPARE(hSecond, INVALID_HANDLE_VALUE);
    QCOMPARE(GetLastError(), dwError);
    QVERIFY(CloseHandle(hFirst));
    // Opening again after the close shows that the handle gave the port up and that the failed
    // second open left nothing blocking it.
    hFirst = openRobotPort();
    QVERIFY(hFirst != INVALID_HANDLE_VALUE);
    QVERIFY(CloseHandle(hFirst));
}

// While the port is open, another program's plain open() of the node
// fails with EBUSY, so nothing of its can reach the line; once the port is
// closed, the node opens for others again (the far end keeps the terminal
// open, so its exclusive mode is ended on close, not by the last close).
void TestWin32Comm::openPortRefusesPlainOpens()
{
    // Without root the helper could not become nobody and would return 250, which says nothing
    // about the port.
    if (geteuid() != 0)
        QSKIP("needs root to open the node as another user");
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    const QByteArray node = QFile::encodeName(fixture.slavePath());
    // Opens the node's permissions to everyone, so that a later refusal comes from exclusive mode
    // and not from file rights. The successful write that follows is the baseline.
    QCOMPARE(chmod(node.constData(), 0666), 0);
    QCOMPARE(openAndWriteAsNobody(node), 0);
    // Takes the 8 bytes off the line; otherwise the drain below would find them and blame the
    // refused open.
    QCOMPARE(fixture.readFromPort(8, kHangGuardMs), QByteArray("intruder"));

    HANDLE hPort = openRobotPort();
    QVERIFY(hPort != INVALID_HANDLE_VALUE);
    QCOMPARE(openAndWriteAsNobody(node), EBUSY);
    QCOMPARE(fixture.drainFromPort(200), QByteArray());
    QVERIFY(CloseHandle(hPort));
    QCOMPARE(openAndWriteAsNobody(node), 0);
    QCOMPARE(fixture.readFromPort(8, kHangGuardMs), QByteArray("intruder"));
}

// A program that holds the terminal exclusively without the lock: the kernel
// would let root in, the port does not.
void TestWin32Comm::portHeldExclusivelyElsewhereIsRefused()
{
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    const int nHolder = open(QFile::encodeName(fixture.slavePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(nHolder >= 0);
    // From here on the kernel answers other opens with EBUSY, except those of a privileged
    // process. The port therefore has to notice the mode by itself when the test runs as root.
    QCOMPARE(ioctl(nHolder, TIOCEXCL), 0);
    HANDLE hPort = openRobotPort();
    // The error is saved before CloseHandle and the ioctl can change it, and is judged only after
    // the terminal has been released.
    const DWORD dwError = GetLastError();
    if (hPort != INVALID_HANDLE_VALUE)
        CloseHandle(hPort);
    // Exclusive mode belongs to the terminal, not to nHolder, so closing the descriptor need not
    // end it while the far end keeps the terminal open.
    QCOMPARE(ioctl(nHolder, TIOCNXCL), 0);
    QCOMPARE(close(nHolder), 0);
    QCOMPARE(hPort, INVALID_HANDLE_VALUE);
    QCOMPARE(dwError, DWORD(ERROR_ACCESS_DENIED));
    hPort = openRobotPort();
    QVERIFY(hPort != INVALID_HANDLE_VALUE);
    QVERIFY(CloseHandle(hPort));
}

void TestWin32Comm::closeHandleWakesPendingRead()
{
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    HANDLE hPort = openRobotPort();
    QVERIFY(hPort != INVALID_HANDLE_VALUE);
    // All zero means no read timeout, so with nothing sent the one-byte read can end only through
    // the close.
    COMMTIMEOUTS noTimeouts{};
    QVERIFY(SetCommTimeouts(hPort, &noTimeouts));
    OverlappedWithEvent read;
    unsigned char byte = 0;
    DWORD nRead = 0;
    QVERIFY(!ReadFile(hPort, &byte, 1, &nRead, &read.overlapped));
    QCOMPARE(GetLastError(), DWORD(ERROR_IO_PENDING));
    BOOL bResult = TRUE;
    DWORD dwError = 0;
    // The last error is kept per thread, so the waiter must fetch it itself. Its results are read
    // only after join.
    std::thread waiter([&]() {
        DWORD nDone = 0;
        bResult = GetOverlappedResult(hPort, &read.overlapped, &nDone, TRUE);
        dwError = GetLastError();
    });
    // Gives the waiter time to block in GetOverlappedResult, so that the close meets a wait in
    // progress.
    QThread::msleep(50);
    QVERIFY(CloseHandle(hPort));
    waiter.join();
    QVERIFY(!bResult);
    QCOMPARE(dwError, DWORD(ERROR_OPERATION_ABORTED));
    // An aborted read must signal its event too. The timeout of 0 only polls, as the waiter has
    // already returned.
    QCOMPARE(WaitForSingleObject(read.overlapped.hEvent, 0), DWORD(WAIT_OBJECT_0));
}

void TestWin32Comm::unplugFailsPendingWait()
{
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    HANDLE hPort = openRobotPort();
    QVERIFY(hPort != INVALID_HANDLE_VALUE);
    QVERIFY(SetCommMask(hPort, EV_RXCHAR));
    OverlappedWithEvent wait;
    DWORD dwEvents = 0xFF;
    QVERIFY(!WaitCommEvent(hPort, &dwEvents, &wait.overlapped));
    QCOMPARE(GetLastError(), DWORD(ERROR_IO_PENDING));
    // No byte has been sent, so the loss of the line is the only thing that can end the wait.
    QVERIFY(fixture.unplug());
    QCOMPARE(WaitForSingleObject(wait.overlapped.hEvent, kHangGuardMs), DWORD(WAIT_OBJECT_0));
    DWORD nDone = 0;
    QVERIFY(!GetOverlappedResult(hPort, &wait.overlapped, &nDone, FALSE));
    QCOMPARE(GetLastError(), DWORD(ERROR_DEVICE_NOT_CONNECTED));
    COMSTAT status{};
    QVERIFY(!ClearCommError(hPort, nullptr, &status));
    // The first wait has ended, so its OVERLAPPED may be used again. On a lost line a new wait
    // fails at once and does not become pending.
    QVERIFY(!WaitCommEvent(hPort, &dwEvents, &wait.overlapped));
    QCOMPARE(GetLastError(), DWORD(ERROR_DEVICE_NOT_CONNECTED));
    QVERIFY(CloseHandle(hPort));
}

void TestWin32Comm::waitSeesBytesAfterAFullQueueWasDrained()
{
    // A reader that falls behind lets the port's input queue fill up; once it
    // has caught up, bytes that arrive later must still end its event wait.
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    HANDLE hPort = openRobotPort();
    QVERIFY(hPort != INVALID_HANDLE_VALUE);
    QVERIFY(SetCommMask(hPort, EV_RXCHAR));
    // 256 KiB is four times the 64 KiB that the queue must reach below, so the writer still has
    // bytes to deliver while the reader catches up.
    const QByteArray burst(256 * 1024, 'x');
    // Writing needs its own thread, because a full line can hold the writer up until this thread
    // reads.
    std::thread writer([&]() { fixture.writeToPort(burst, static_cast<int>(kHangGuardMs)); });
    COMSTAT status{};
    // ClearCommError runs again on each try, so status is fresh. Nothing reads meanwhile, which
    // lets the queue build up.
    QTRY_VERIFY_WITH_TIMEOUT(ClearCommError(hPort, nullptr, &status) && status.cbInQue >= 64 * 1024, kHangGuardMs);

    // Catch up with everything the line holds, taking what is queued in
    // reads of up to 8 KiB as the port's receive step does.
    qint64 nTaken = 0;
    std::vector<unsigned char> buffer(8 * 1024);
    while (nTaken < burst.size()) {
        QVERIFY(ClearCommError(hPort, nullptr, &status));
        // An empty queue does not mean the end: the writer may still be feeding the line, so only
        // nTaken ends the loop.
        if (status.cbInQue == 0) {
            QThread::msleep(1);
            continue;
        }
        // Asks for no more than is queued, so each read must be filled completely. With 10000
        // bytes queued and none arriving, the reads are 8192 and then 1808.
        const DWORD nWanted = std::min<DWORD>(status.cbInQue, static_cast<DWORD>(buffer.size()));
        OverlappedWithEvent read;
        DWORD nRead = 0;
        if (!ReadFile(hPort, buffer.data(), nWanted, &nRead, &read.overlapped)) {
            QCOMPARE(GetLastError(), DWORD(ERROR_IO_PENDING));
            QVERIFY(GetOverlappedResult(hPort, &read.overlapped, &nRead, TRUE));
        }
        QCOMPARE(nRead, nWanted);
        nTaken += nRead;
    }
    writer.join();
    QCOMPARE(nTaken, qint64(burst.size()));

    OverlappedWithEvent wait;
    DWORD dwEvents = 0;
    // Pending, not done at once: the burst has been taken in full and must not leave an old event
    // behind that would satisfy this wait.
    QVERIFY(!WaitCommEvent(hPort, &dwEvents, &wait.overlapped));
    QCOMPARE(GetLastError(), DWORD(ERROR_IO_PENDING));
    QVERIFY(fixture.writeToPort("y"));
    QCOMPARE(WaitForSingleObject(wait.overlapped.hEvent, kHangGuardMs), DWORD(WAIT_OBJECT_0));
    QCOMPARE(dwEvents, DWORD(EV_RXCHAR));
    QVERIFY(CloseHandle(hPort));
}

void TestWin32Comm::readTimeouts_data()
{
    QTest::addColumn<DWORD>("dwInterval");
    QTest::addColumn<DWORD>("dwMultiplier");
    QTest::addColumn<DWORD>("dwConstant");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("expected");
    // An interval of MAXDWORD with both totals 0 makes a read return immediately with what is
    // queued, even if that is nothing.
    QTest::newRow("return at once, nothing there") << MAXDWORD << DWORD(0) << DWORD(0) << QByteArray() << QByteArray();
    QTest::newRow("return at once with what is there") << MAXDWORD << DWORD(0) << DWORD(0) << QByteArray("ab") << QByteArray("ab");
    QTest::newRow("total timeout, nothing comes") << DWORD(0) << DWORD(0) << DWORD(100) << QByteArray() << QByteArray();
    // The total time is multiplier times bytes asked for plus constant: 10 * 8 + 100 = 180 ms. The
    // read then ends with the 3 bytes that came.
    QTest::newRow("total timeout, part comes") << DWORD(0) << DWORD(10) << DWORD(100) << QByteArray("abc") << QByteArray("abc");
    // With the multiplier also MAXDWORD, the read waits up to 2000 ms for a first byte. The row
    // expects just "x", though three bytes were sent and the buffer has room for eight.
    QTest::newRow("first byte or constant") << MAXDWORD << MAXDWORD << DWORD(2000) << QByteArray("xyz") << QByteArray("x");
}

void TestWin32Comm::readTimeouts()
{
    QFETCH(DWORD, dwInterval);
    QFETCH(DWORD, dwMultiplier);
    QFETCH(DWORD, dwConstant);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, expected);
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    HANDLE hPort = openRobotPort();
    QVERIFY(hPort != INVALID_HANDLE_VALUE);
    COMMTIMEOUTS timeouts = {dwInterval, dwMultiplier, dwConstant, 0, 0};
    QVERIFY(SetCommTimeouts(hPort, &timeouts));
    QVERIFY(fixture.writeToPort(sent));
    QThread::msleep(50);  // let the bytes reach the handle
    char buffer[8] = {};
    OverlappedWithEvent read;
    DWORD nRead = 0;
    // A read may finish inside the call or become pending, and both are accepted. A read that
    // times out still counts as a success with fewer bytes, even 0, so GetOverlappedResult must
    // return TRUE.
    if (!ReadFile(hPort, buffer, 8, &nRead, &read.overlapped)) {
        QCOMPARE(GetLastError(), DWORD(ERROR_IO_PENDING));
        QCOMPARE(WaitForSingleObject(read.overlapped.hEvent, kHangGuardMs), DWORD(WAIT_OBJECT_0));
        QVERIFY(GetOverlappedResult(hPort, &read.overlapped, &nRead, FALSE));
    }
    QCOMPARE(QByteArray(buffer, int(nRead)), expected);
    QVERIFY(CloseHandle(hPort));
}

void TestWin32Comm::setCommStateRefusesBadSettings_data()
{
    QTest::addColumn<DWORD>("dwBaud");
    QTest::addColumn<int>("nByteSize");
    QTest::addColumn<int>("nParity");
    QTest::addColumn<int>("nStopBits");
    QTest::newRow("odd baud") << DWORD(12345) << 8 << NOPARITY << ONESTOPBIT;
    QTest::newRow("nine data bits") << DWORD(9600) << 9 << NOPARITY << ONESTOPBIT;
    QTest::newRow("unknown parity") << DWORD(9600) << 8 << 5 << ONESTOPBIT;
    QTest::newRow("unknown stop bits") << DWORD(9600) << 8 << NOPARITY << 3;
}

void TestWin32Comm::setCommStateRefusesBadSettings()
{
    QFETCH(DWORD, dwBaud);
    QFETCH(int, nByteSize);
    QFETCH(int, nParity);
    QFETCH(int, nStopBits);
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    HANDLE hPort = openRobotPort();
    QVERIFY(hPort != INVALID_HANDLE_VALUE);
    DCB dcb{};
    QVERIFY(GetCommState(hPort, &dcb));
    // A valid rate that no row uses. If a refused call had applied part of its settings, the rate
    // read back would be 12345 or 9600, not 38400.
    dcb.BaudRate = 38400;
    QVERIFY(SetCommState(hPort, &dcb));
    dcb.BaudRate = dwBaud;
    dcb.ByteSize = BYTE(nByteSize);
    dcb.Parity = BYTE(nParity);
    dcb.StopBits = BYTE(nStopBits);
    QVERIFY(!SetCommState(hPort, &dcb));
    QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // Overwrites the refused values in dcb with what the port really holds.
    QVERIFY(GetCommState(hPort, &dcb));
    QCOMPARE(dcb.BaudRate, DWORD(38400));
    QVERIFY(CloseHandle(hPort));
}

void TestWin32Comm::oneEventWaitAtATime()
{
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    HANDLE hPort = openRobotPort();
    QVERIFY(hPort != INVALID_HANDLE_VALUE);
    OverlappedWithEvent first;
    OverlappedWithEvent second;
    DWORD dwFirst = 0;
    DWORD dwSecond = 0;
    QVERIFY(!WaitCommEvent(hPort, &dwFirst, &first.overlapped));  // no mask yet
    QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    QVERIFY(SetCommMask(hPort, EV_RXCHAR | EV_RXFLAG));
    QVERIFY(!WaitCommEvent(hPort, &dwFirst, &first.overlapped));
    QCOMPARE(GetLastError(), DWORD(ERROR_IO_PENDING));
    // The first wait is still pending, so a second is refused at once; it neither queues up nor
    // replaces the first.
    QVERIFY(!WaitCommEvent(hPort, &dwSecond, &second.overlapped));
    QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    DCB dcb{};
    QVERIFY(GetCommState(hPort, &dcb));
    // Changes the event character while the first wait is pending; the wait must survive this and
    // still end when bytes arrive.
    dcb.EvtChar = 'q';
    QVERIFY(SetCommState(hPort, &dcb));
    QVERIFY(fixture.writeToPort("aq"));
    QCOMPARE(WaitForSingleObject(first.overlapped.hEvent, kHangGuardMs), DWORD(WAIT_OBJECT_0));
    DWORD nDone = 0;
    QVERIFY(GetOverlappedResult(hPort, &first.overlapped, &nDone, FALSE));
    // Only the EV_RXCHAR bit is tested, because 'a' may end the wait before 'q' arrives and
    // EV_RXFLAG can then be absent.
    QVERIFY(dwFirst & EV_RXCHAR);
    QVERIFY(CloseHandle(hPort));
}

// The robot reads nothing: once the line is full, the write's total timeout
// ends it with what was written, as timed out.
void TestWin32Comm::writeTimeoutEndsAStalledWrite()
{
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    HANDLE hPort = openRobotPort();
    QVERIFY(hPort != INVALID_HANDLE_VALUE);
    COMMTIMEOUTS timeouts{};
    // The write multiplier stays 0, so the limit is 300 ms whatever the size of the write.
    timeouts.WriteTotalTimeoutConstant = 300;
    QVERIFY(SetCommTimeouts(hPort, &timeouts));
    // 4 MiB is meant to be far more than the line can hold, so the write stalls partway.
    const QByteArray bytes(4 * 1024 * 1024, '\x5A');
    OverlappedWithEvent write;
    QElapsedTimer timer;
    timer.start();
    DWORD nWritten = 0;
    QVERIFY(!WriteFile(hPort, bytes.constData(), DWORD(bytes.size()), &nWritten, &write.overlapped));
    QCOMPARE(GetLastError(), DWORD(ERROR_IO_PENDING));
    QCOMPARE(WaitForSingleObject(write.overlapped.hEvent, kHangGuardMs), DWORD(WAIT_OBJECT_0));
    const qint64 nEndedMs = timer.elapsed();
    // Unlike a read, a write that times out is a failure, yet nWritten still tells how much went
    // out.
    QVERIFY(!GetOverlappedResult(hPort, &write.overlapped, &nWritten, FALSE));
    QCOMPARE(GetLastError(), DWORD(ERROR_SEM_TIMEOUT));
    QVERIFY2(nWritten > 0 && nWritten < DWORD(bytes.size()), qPrintable(QString::number(nWritten)));
    // Allows one millisecond for rounding, since elapsed gives whole milliseconds.
    QVERIFY2(nEndedMs >= 299, qPrintable(QString::number(nEndedMs)));
    QVERIFY(CloseHandle(hPort));
}

QTEST_GUILESS_MAIN(TestWin32Comm)
#include "tst_win32comm.moc"
