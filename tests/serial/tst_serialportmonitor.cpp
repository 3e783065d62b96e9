// The monitoring thread: received bytes and line events posted to the
// receiver, writes queued by WriteToPort, stopping and restarting, and the
// thread's end when the port closes, goes away or is reopened.
#include "CapturedMessages.h"
#include "PortEventRecorder.h"
#include "PtyRobotFixture.h"
#include "TestSerialPort.h"

#include "Robot/PortEvents.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include <termios.h>
#include <time.h>

namespace {
DWORD queuedInput(HANDLE hPort)
{
    COMSTAT status{};
    DWORD dwErrors = 0;
    return ClearCommError(hPort, &dwErrors, &status) ? status.cbInQue : 0xFFFFFFFFu;
}

// CPU time of the whole process, in milliseconds.
qint64 processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Starts the thread of a port whose mask reads nothing and returns once a
// queued write went out: the thread's start-up purge is behind us then.
bool startWritingThread(CSerialPort& port, const PtyRobotFixture& fixture)
{
    if (!port.StartMonitoring())
        return false;
    port.WriteToPort("P");
    return fixture.readFromPort(1, kWaitMs) == QByteArray("P");
}
}

class TestSerialPortMonitor : public QObject
{
    Q_OBJECT

private slots:
    void receivedBytesArePostedInOrder();
    void maskedLineEventsArePostedOnEveryWait_data();
    void maskedLineEventsArePostedOnEveryWait();
    void queuedWriteDiscardsUnreadInput();
    void writeToPortOverloads_data();
    void writeToPortOverloads();
    void writeToPortRefusesWhatDoesNotFit();
    void stopAndRestartMonitoring();
    void monitoringStartsAgainAfterAStop();
    void stopAndStartUnderAStreamNeverHang();
    void startingMonitoringLeavesAWriteInFlight();
    void stopRequestEndsReceiveStepBeforeNextByte();
    void stopMonitoringDuringABatchDeliversNoByteAfterIt_data();
    void stopMonitoringDuringABatchDeliversNoByteAfterIt();
    void bytesReadBeforeThePortIsDeletedStillArrive_data();
    void bytesReadBeforeThePortIsDeletedStillArrive();
    void unplugWhileMonitoringEndsPromptly();
    void closingWhileSuspendedDoesNotHang();
    void bytesQueuedWhileTheThreadWritesGoOutOnce();
    void reopenedPortWithoutEventsDoesNotSpin();
};

void TestSerialPortMonitor::receivedBytesArePostedInOrder()
{
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    QVERIFY(fixture.linkDeviceNode(QStringLiteral("COM7")));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    QCOMPARE(initPort(port, QStringLiteral("COM7")), 1);
    QVERIFY(startMonitoringAndSettle(port, receiver, fixture));
    const QByteArray sent = QByteArray("\x01\xFF\x00", 3) + sequenceOf(1000);
    QVERIFY(fixture.writeToPort(sent.left(3)));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.events.size(), 3, kWaitMs);
    QVERIFY(fixture.writeToPort(sent.mid(3)));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.events.size(), sent.size(), kWaitMs);
    QCOMPARE(receiver.bytes(), sent);
    for (const RecordedPortEvent& recorded : receiver.events) {
        QCOMPARE(recorded.nMsgId, quint32(WM_MSG_PORT_BYTE_RECEIVED));
        QCOMPARE(recorded.nContext, quint32(7));
        QCOMPARE(recorded.wParam, quintptr(1));
        QVERIFY(recorded.lParam >= 0 && recorded.lParam <= 255);
    }
    QCOMPARE(port.ClosePort(), 1);
    QVERIFY(!port.workerAlive());
}

void TestSerialPortMonitor::maskedLineEventsArePostedOnEveryWait_data()
{
    QTest::addColumn<unsigned int>("nMaskBit");
    QTest::addColumn<unsigned int>("nEventId");
    QTest::newRow("EV_RXFLAG") << unsigned(EV_RXFLAG) << WM_MSG_PORT_EVTCHAR;
    QTest::newRow("EV_BREAK") << unsigned(EV_BREAK) << WM_MSG_PORT_BREAK;
    QTest::newRow("EV_ERR") << unsigned(EV_ERR) << WM_MSG_PORT_LINE_ERROR;
    QTest::newRow("EV_RING") << unsigned(EV_RING) << WM_MSG_PORT_RING;
}

void TestSerialPortMonitor::maskedLineEventsArePostedOnEveryWait()
{
    QFETCH(unsigned int, nMaskBit);
    QFETCH(unsigned int, nEventId);
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    QVERIFY(fixture.linkDeviceNode(QStringLiteral("COM4")));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    QCOMPARE(initPort(port, QStringLiteral("COM4"), EV_RXCHAR | nMaskBit), 1);
    QVERIFY(startMonitoringAndSettle(port, receiver, fixture));
    // No such line event occurred: the mask alone decides.
    for (int nRound = 1; nRound <= 2; ++nRound) {
        QVERIFY(fixture.writeToPort("a"));
        QTRY_COMPARE_WITH_TIMEOUT(receiver.countOf(WM_MSG_PORT_BYTE_RECEIVED), nRound, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(receiver.countOf(nEventId) >= nRound, kWaitMs);
    }
    for (const RecordedPortEvent& recorded : receiver.events) {
        if (recorded.nType != int(nEventId))
            continue;
        QCOMPARE(recorded.nContext, quint32(0));
        QCOMPARE(recorded.wParam, quintptr(1));
        QCOMPARE(recorded.lParam, qintptr(4));
    }
    const int nOthers = receiver.events.size() - receiver.countOf(WM_MSG_PORT_BYTE_RECEIVED) - receiver.countOf(nEventId);
    QCOMPARE(nOthers, 0);
}

void TestSerialPortMonitor::queuedWriteDiscardsUnreadInput()
{
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    // A mask without EV_RXCHAR: the thread reads nothing.
    QCOMPARE(initPort(port, QStringLiteral("ttyUSB0"), EV_RING), 1);
    QVERIFY(startWritingThread(port, fixture));
    QVERIFY(fixture.writeToPort("unread"));
    QTRY_COMPARE_WITH_TIMEOUT(queuedInput(port.portHandle()), DWORD(6), kWaitMs);
    port.WriteToPort("AT");
    QCOMPARE(fixture.readFromPort(2, kWaitMs), QByteArray("AT"));
    QTRY_COMPARE_WITH_TIMEOUT(queuedInput(port.portHandle()), DWORD(0), kWaitMs);
    QCOMPARE(fixture.drainFromPort(kQuietMs), QByteArray());
    QCOMPARE(receiver.events.size(), 0);
}

void TestSerialPortMonitor::writeToPortOverloads_data()
{
    QTest::addColumn<int>("nOverload");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("text AT queues 2 bytes") << 0 << QByteArray("AT");
    QTest::newRow("char bytes") << 1 << QByteArray("\x00\x01\x02", 3);
    QTest::newRow("unsigned char bytes") << 2 << QByteArray("\xFA\xAF", 2);
    QTest::newRow("wide text as UTF-8") << 3 << QString::fromWCharArray(L"Gr\u00FC\u00DFe \u4F60").toUtf8();
}

void TestSerialPortMonitor::writeToPortOverloads()
{
    QFETCH(int, nOverload);
    QFETCH(QByteArray, expected);
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    QCOMPARE(initPort(port, QStringLiteral("ttyUSB0"), EV_RING), 1);
    QCOMPARE(port.StartMonitoring(), 1);
    switch (nOverload) {
    case 0: port.WriteToPort("AT"); break;
    case 1: port.WriteToPort(expected.constData(), expected.size()); break;
    case 2: port.WriteToPort(reinterpret_cast<const unsigned char*>(expected.constData()), expected.size()); break;
    default: port.WriteToPort(L"Gr\u00FC\u00DFe \u4F60"); break;
    }
    QCOMPARE(fixture.readFromPort(expected.size(), kWaitMs), expected);
    QCOMPARE(fixture.drainFromPort(kQuietMs), QByteArray());
}

void TestSerialPortMonitor::writeToPortRefusesWhatDoesNotFit()
{
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    QCOMPARE(initPort(port, QStringLiteral("ttyUSB0"), EV_RING, 4), 1);
    QCOMPARE(port.StartMonitoring(), 1);
    port.WriteToPort("ABCD");  // needs 5 with its terminator
    port.WriteToPort("WXYZ!", 5);
    QCOMPARE(fixture.drainFromPort(kQuietMs), QByteArray());
    port.WriteToPort("ABC");
    QCOMPARE(fixture.readFromPort(3, kWaitMs), QByteArray("ABC"));
    port.WriteToPort("WXYZ", 4);
    QCOMPARE(fixture.readFromPort(4, kWaitMs), QByteArray("WXYZ"));
}

void TestSerialPortMonitor::stopAndRestartMonitoring()
{
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    QCOMPARE(port.OpenPort(kRobotVid, kRobotPid), 1);
    QVERIFY(startMonitoringAndSettle(port, receiver, fixture));
    QCOMPARE(port.StopMonitoring(), 1);
    QVERIFY(fixture.writeToPort("abc"));
    processEventsFor(kQuietMs);
    QCOMPARE(receiver.events.size(), 0);
    QCOMPARE(port.IsOpen(), 1);
    QCOMPARE(port.RestartMonitoring(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.bytes(), QByteArray("abc"), kWaitMs);
}

// Receive off, on, off, on: each "on" delivers what came after it, and what
// came while receiving was off is not shown late.
void TestSerialPortMonitor::monitoringStartsAgainAfterAStop()
{
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    QCOMPARE(port.OpenPort(kRobotVid, kRobotPid), 1);
    QVERIFY(startMonitoringAndSettle(port, receiver, fixture));
    QByteArray expected;
    for (const QByteArray& onPhase : {QByteArray("first"), QByteArray("second")}) {
        QCOMPARE(port.StopMonitoring(), 1);
        QVERIFY(fixture.writeToPort("off"));
        processEventsFor(kQuietMs);
        QCOMPARE(receiver.bytes(), expected);
        QCOMPARE(port.StartMonitoring(), 1);
        QVERIFY(fixture.writeToPort(onPhase));
        expected += onPhase;
        QTRY_COMPARE_WITH_TIMEOUT(receiver.bytes(), expected, kWaitMs);
    }
    QCOMPARE(port.ClosePort(), 1);
    QVERIFY(!port.workerAlive());
}

// Receive off and on, over and over, while the robot streams: the thread is
// suspended wherever it waits (inside the port's lock too), and letting it
// go on must never wait for that lock.
void TestSerialPortMonitor::stopAndStartUnderAStreamNeverHang()
{
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    QCOMPARE(port.OpenPort(kRobotVid, kRobotPid), 1);
    QVERIFY(startMonitoringAndSettle(port, receiver, fixture));
    std::atomic<bool> bDone{false};
    std::thread robot([&]() {
        const QByteArray chunk = sequenceOf(512);
        while (!bDone)
            fixture.writeToPort(chunk, 50);
    });
    QElapsedTimer clock;
    clock.start();
    int nToggles = 0;
    for (; nToggles < 2000 && clock.elapsed() < 30000; ++nToggles) {
        QCOMPARE(port.StopMonitoring(), 1);
        // Long enough for the thread to reach its next wait, wherever that is.
        QThread::msleep(1);
        QCOMPARE(port.StartMonitoring(), 1);
        if (nToggles % 50 == 0)
            QCoreApplication::processEvents();
    }
    bDone = true;
    robot.join();
    QCOMPARE(nToggles, 2000);
    // Still receiving.
    processEventsFor(kQuietMs);
    receiver.events.clear();
    QVERIFY(fixture.writeToPort("end"));
    QTRY_VERIFY_WITH_TIMEOUT(receiver.bytes().endsWith("end"), kWaitMs);
    QCOMPARE(port.ClosePort(), 1);
}

// The line's output is stopped, so a write SendData started stays under
// way; starting the monitoring thread must not cut it or flush it.
void TestSerialPortMonitor::startingMonitoringLeavesAWriteInFlight()
{
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    QCOMPARE(port.OpenPort(kRobotVid, kRobotPid), 1);
    QCOMPARE(tcflow(fixture.slaveFd(), TCOOFF), 0);
    QByteArray sent = sequenceOf(200);
    // SendData returns once its bytes left or the line time ran out: it
    // waits on a thread of its own while receive is switched on.
    std::atomic<int> nSendResult{-1};
    std::thread sender([&] {
        nSendResult = port.SendData(reinterpret_cast<unsigned char*>(sent.data()), sent.size());
    });
    QCOMPARE(fixture.drainFromPort(kQuietMs), QByteArray());
    QVERIFY(port.StartMonitoring());
    processEventsFor(kQuietMs);
    QCOMPARE(tcflow(fixture.slaveFd(), TCOON), 0);
    QCOMPARE(fixture.readFromPort(sent.size(), kWaitMs), sent);
    sender.join();
    QCOMPARE(nSendResult.load(), 1);
    QCOMPARE(port.ClosePort(), 1);
}

void TestSerialPortMonitor::stopRequestEndsReceiveStepBeforeNextByte()
{
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    QCOMPARE(port.OpenPort(kRobotVid, kRobotPid), 1);
    QVERIFY(startMonitoringAndSettle(port, receiver, fixture));
    // Holding the port lock stops the receive step at its next byte; the stop
    // request comes while it waits there.
    EnterCriticalSection(port.portLock());
    QVERIFY(fixture.writeToPort(sequenceOf(100)));
    QThread::msleep(100);
    QVERIFY(SetEvent(port.stopEvent()));
    LeaveCriticalSection(port.portLock());
    QTRY_VERIFY_WITH_TIMEOUT(!port.workerAlive(), kWaitMs);
    processEventsFor(50);
    // At most the byte the step had already begun to read.
    QVERIFY2(receiver.events.size() <= 1, qPrintable(QString::number(receiver.events.size())));
    QCOMPARE(receiver.bytes(), sequenceOf(100).left(receiver.events.size()));
    QCOMPARE(port.ClosePort(), 1);
}

void TestSerialPortMonitor::stopMonitoringDuringABatchDeliversNoByteAfterIt_data()
{
    QTest::addColumn<int>("nStopAfter");
    QTest::newRow("after the first byte") << 1;
    QTest::newRow("in the middle") << 500;
    QTest::newRow("before the last byte") << 999;
}

void TestSerialPortMonitor::stopMonitoringDuringABatchDeliversNoByteAfterIt()
{
    QFETCH(int, nStopAfter);
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    QCOMPARE(port.OpenPort(kRobotVid, kRobotPid), 1);
    QVERIFY(startMonitoringAndSettle(port, receiver, fixture));
    // Written at once, the bytes reach the receiver's thread together; the
    // receiver stops monitoring while it handles one of them.
    const QByteArray sent = sequenceOf(1000);
    receiver.onEvent = [&](const RecordedPortEvent&) {
        if (receiver.events.size() == nStopAfter)
            port.StopMonitoring();
    };
    QVERIFY(fixture.writeToPort(sent));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.events.size(), nStopAfter, kWaitMs);
    processEventsFor(kQuietMs);
    QCOMPARE(receiver.events.size(), nStopAfter);
    QCOMPARE(receiver.bytes(), sent.left(nStopAfter));
    // Nothing was lost: the rest follows the restart, in order.
    receiver.onEvent = nullptr;
    QCOMPARE(port.RestartMonitoring(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.events.size(), sent.size(), kWaitMs);
    QCOMPARE(receiver.bytes(), sent);
    QCOMPARE(port.ClosePort(), 1);
}

void TestSerialPortMonitor::bytesReadBeforeThePortIsDeletedStillArrive_data()
{
    QTest::addColumn<bool>("bReceiverDeletedFirst");
    QTest::newRow("receiver still there") << false;
    // Nothing to check but that nothing is touched after it was freed (the
    // sanitizer runs see to that).
    QTest::newRow("receiver deleted first") << true;
}

void TestSerialPortMonitor::bytesReadBeforeThePortIsDeletedStillArrive()
{
    QFETCH(bool, bReceiverDeletedFirst);
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    auto* pReceiver = new PortEventRecorder;
    QPointer<PortEventRecorder> pAlive(pReceiver);
    auto pPort = std::make_unique<TestSerialPort>(pReceiver);
    QCOMPARE(pPort->OpenPort(kRobotVid, kRobotPid), 1);
    QVERIFY(startMonitoringAndSettle(*pPort, *pReceiver, fixture));
    // The thread reads the bytes; the receiver's thread does not get to them
    // before the port is gone.
    QVERIFY(fixture.writeToPort("abc"));
    QElapsedTimer timer;
    timer.start();
    while (queuedInput(pPort->portHandle()) != 0 && timer.elapsed() < kWaitMs)
        QThread::msleep(5);
    QCOMPARE(queuedInput(pPort->portHandle()), DWORD(0));
    pPort.reset();
    if (bReceiverDeletedFirst)
        delete pReceiver;
    processEventsFor(50);
    if (!bReceiverDeletedFirst) {
        QCOMPARE(pReceiver->bytes(), QByteArray("abc"));
        delete pReceiver;
    }
    QVERIFY(!pAlive);
}

void TestSerialPortMonitor::unplugWhileMonitoringEndsPromptly()
{
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    QCOMPARE(port.OpenPort(kRobotVid, kRobotPid), 1);
    QVERIFY(startMonitoringAndSettle(port, receiver, fixture));
    QVERIFY(fixture.writeToPort("x"));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.bytes(), QByteArray("x"), kWaitMs);

    auto captured = std::make_unique<CapturedMessages>();
    QVERIFY(fixture.unplug());
    processEventsFor(kQuietMs);
    // Queued writes and sends fail without harm; the thread still serves its
    // stop event.
    port.WriteToPort("AT");
    unsigned char bytes[] = {1};
    port.SendData(bytes, 1);
    processEventsFor(50);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(port.ClosePort(), 1);
    QVERIFY(timer.elapsed() < kWaitMs);
    // Each failure is told once, on one line.
    const int nWarnings = captured->all().filter(QStringLiteral(" failed on port ")).size();
    captured.reset();
    QVERIFY(!port.workerAlive());
    QVERIFY(nWarnings > 0);

    // Plugged in again, the port opens anew.
    QVERIFY(fixture.plug());
    QCOMPARE(port.OpenPort(kRobotVid, kRobotPid), 1);
    receiver.events.clear();
    QVERIFY(startMonitoringAndSettle(port, receiver, fixture));
    QVERIFY(fixture.writeToPort("y"));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.bytes(), QByteArray("y"), kWaitMs);
}

void TestSerialPortMonitor::closingWhileSuspendedDoesNotHang()
{
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    {
        TestSerialPort port(&receiver);
        QCOMPARE(port.OpenPort(kRobotVid, kRobotPid), 1);
        QCOMPARE(port.StartMonitoring(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(port.workerAlive(), kWaitMs);
        QCOMPARE(port.StopMonitoring(), 1);
        QCOMPARE(port.StopMonitoring(), 1);
        QCOMPARE(port.ClosePort(), 1);
        QVERIFY(!port.workerAlive());
        QCOMPARE(port.OpenPort(kRobotVid, kRobotPid), 1);
        QCOMPARE(port.StartMonitoring(), 1);
        QCOMPARE(port.StopMonitoring(), 1);
    }  // the destructor ends the suspended thread too
}

void TestSerialPortMonitor::bytesQueuedWhileTheThreadWritesGoOutOnce()
{
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    QCOMPARE(initPort(port, QStringLiteral("ttyUSB0"), EV_RING), 1);
    QVERIFY(startWritingThread(port, fixture));
    // The thread wakes for "A" and waits at the port lock; "B" replaces the
    // bytes it has not taken yet and asks again.
    EnterCriticalSection(port.portLock());
    port.WriteToPort("A");
    QThread::msleep(100);
    port.WriteToPort("B");
    LeaveCriticalSection(port.portLock());
    QCOMPARE(fixture.readFromPort(1, kWaitMs), QByteArray("B"));
    QCOMPARE(fixture.drainFromPort(kQuietMs), QByteArray());
}

void TestSerialPortMonitor::reopenedPortWithoutEventsDoesNotSpin()
{
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    QCOMPARE(initPort(port, QStringLiteral("ttyUSB0")), 1);
    QVERIFY(startMonitoringAndSettle(port, receiver, fixture));
    // The first thread leaves an event wait pending; closing its handle ends
    // that wait. The new port has an empty mask, so its thread issues none.
    QCOMPARE(initPort(port, QStringLiteral("ttyUSB0"), 0), 1);
    QCOMPARE(port.StartMonitoring(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(port.workerAlive(), kWaitMs);
    const qint64 nCpuBefore = processCpuMs();
    QThread::msleep(500);
    const qint64 nCpuUsed = processCpuMs() - nCpuBefore;
    // An idle thread uses next to nothing; one that spins uses a core.
    QVERIFY2(nCpuUsed < 150, qPrintable(QStringLiteral("%1 ms of CPU in 500 ms").arg(nCpuUsed)));
    // It still serves write requests.
    port.WriteToPort("ok");
    QCOMPARE(fixture.readFromPort(2, kWaitMs), QByteArray("ok"));
    QCOMPARE(port.ClosePort(), 1);
    QVERIFY(!port.workerAlive());
}
QTEST_GUILESS_MAIN(TestSerialPortMonitor)
#include "tst_serialportmonitor.moc"
