// The port's life and its writes: opening, line settings, port names,
// SendData, closing and reopening, stalled and lost lines. The monitoring
// thread's own checks are in tst_serialportmonitor.cpp.
#include "CapturedMessages.h"
#include "PortEventRecorder.h"
#include "PtyRobotFixture.h"
#include "TestSerialPort.h"

#include "Robot/PortEvents.h"
#include "TavrelRobotLog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>

namespace {
// The write buffer of the stalled-line tests, and the time the line needs
// to carry it (64 bytes at 9600 baud plus the margin): 566 ms, against the
// port's write timeout of 65 s.
const int kStallBufferBytes = 64;
const qint64 kStallLineTimeMs = kStallBufferBytes * 10 * 1000 / 9600 + 2000;

// Sends until the line, which nobody reads, is full and a send fails;
// returns how long the failing send took, or -1 when none failed or one
// took longer than nGiveUpMs.
qint64 sendUntilOneFails(CSerialPort& port, QByteArray& bytes, qint64 nGiveUpMs)
{
    CapturedMessages quiet;
    QElapsedTimer total;
    total.start();
    while (total.elapsed() < 20000) {
        QElapsedTimer one;
        one.start();
        if (!port.SendData(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()))
            return one.elapsed();
        if (one.elapsed() > nGiveUpMs)
            break;
    }
    return -1;
}
}

class TestSerialPortClass : public QObject
{
    Q_OBJECT

private slots:
    void newPortIsClosed();
    void openPortUsesBaudAndFixedSettings_data();
    void openPortUsesBaudAndFixedSettings();
    void lineSettings_data();
    void lineSettings();
    void portNameGivesNumberAndDevice_data();
    void portNameGivesNumberAndDevice();
    void refusedPortNames_data();
    void refusedPortNames();
    void openPortForAbsentDeviceCreatesNothing();
    void sendDataArrivesAndIsLogged();
    void sendDataRefusesWhatCannotBeSent_data();
    void sendDataRefusesWhatCannotBeSent();
    void backToBackSendsArriveIntact();
    void closeRightAfterSendDeliversTheWrite();
    void secondInitPortReopens();
    void secondPortCannotOpenTheSameDevice();
    void closePortTwice();
    void sendsRacingCloseAndReopen();
    void stalledLineFailsTheSendWithinTheLineTime();
    void stalledLineFailsEverySendAfterItsLineTime();
    void sendOnAStoppedLineFails_data();
    void sendOnAStoppedLineFails();
    void abortEventCutsAStalledSendShort();
    void lineSettingTheLineRefusesClosesThePort();
    void logLinesFollowTheRules_data();
    void logLinesFollowTheRules();
    void hangUpMarksTheLineLost_data();
    void hangUpMarksTheLineLost();
};

void TestSerialPortClass::newPortIsClosed()
{
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    QCOMPARE(port.IsOpen(), 0);
    QCOMPARE(port.GetBandrate(), 9600);
    QCOMPARE(port.GetCommEvents(), DWORD(0));
    QCOMPARE(port.GetWriteBufferSize(), DWORD(0));
    QCOMPARE(port.Init(), 1);
    QCOMPARE(port.StartMonitoring(), 0);
    unsigned char bytes[] = {1, 2, 3};
    QCOMPARE(port.SendData(bytes, 3), 0);
    port.WriteToPort("AT");
    QCOMPARE(port.ClosePort(), 1);
    QVERIFY(!port.stopEvent());
}

void TestSerialPortClass::openPortUsesBaudAndFixedSettings_data()
{
    QTest::addColumn<int>("nBaud");
    QTest::addColumn<int>("nSpeed");
    QTest::addColumn<bool>("bCdcAcm");
    QTest::newRow("default 9600") << 0 << int(B9600) << false;
    QTest::newRow("115200") << 115200 << int(B115200) << false;
    QTest::newRow("57600 on cdc_acm") << 57600 << int(B57600) << true;
}

void TestSerialPortClass::openPortUsesBaudAndFixedSettings()
{
    QFETCH(int, nBaud);
    QFETCH(int, nSpeed);
    QFETCH(bool, bCdcAcm);
    UsbDeviceSpec robot;
    robot.cdcAcm = bCdcAcm;
    robot.ttyName = bCdcAcm ? QStringLiteral("ttyACM0") : QStringLiteral("ttyUSB0");
    PtyRobotFixture fixture(robot);
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));

    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    if (nBaud)
        QCOMPARE(port.SetParams(nBaud, 1, 2), 1);
    QCOMPARE(port.OpenPort(kRobotVid, kRobotPid), 1);
    QCOMPARE(port.IsOpen(), 1);

    termios tio{};
    QVERIFY(fixture.slaveTermios(&tio));
    QCOMPARE(int(cfgetospeed(&tio)), nSpeed);
    QCOMPARE(int(tio.c_cflag & CSTOPB), 0);
    QCOMPARE(port.GetCommEvents(), DWORD(9));
    QCOMPARE(port.GetWriteBufferSize(), DWORD(512));
    QCOMPARE(port.GetDCB().EvtChar, 'q');
    QCOMPARE(int(port.GetDCB().ByteSize), 8);
    QCOMPARE(int(port.GetDCB().Parity), NOPARITY);
    QCOMPARE(int(port.GetDCB().StopBits), ONESTOPBIT);
    QCOMPARE(int(port.GetDCB().fRtsControl), RTS_CONTROL_ENABLE);
    QCOMPARE(port.ClosePort(), 1);
}

void TestSerialPortClass::lineSettings_data()
{
    QTest::addColumn<char>("cParity");
    QTest::addColumn<unsigned int>("nStopCode");
    QTest::addColumn<int>("nParity");
    QTest::addColumn<int>("nStopBits");
    QTest::addColumn<bool>("bTwoStopBitsOnLine");
    QTest::addColumn<bool>("bStickParityOnLine");
    QTest::newRow("e gives even") << 'e' << 0u << EVENPARITY << ONESTOPBIT << false << false;
    QTest::newRow("x gives none") << 'x' << 0u << NOPARITY << ONESTOPBIT << false << false;
    QTest::newRow("O gives odd") << 'O' << 0u << ODDPARITY << ONESTOPBIT << false << false;
    QTest::newRow("m gives mark") << 'm' << 0u << MARKPARITY << ONESTOPBIT << false << true;
    QTest::newRow("S gives space") << 'S' << 0u << SPACEPARITY << ONESTOPBIT << false << true;
    QTest::newRow("stop code 2") << 'N' << 2u << NOPARITY << TWOSTOPBITS << true << false;
    QTest::newRow("stop code 3 gives one") << 'N' << 3u << NOPARITY << ONESTOPBIT << false << false;
}

void TestSerialPortClass::lineSettings()
{
    QFETCH(char, cParity);
    QFETCH(unsigned int, nStopCode);
    QFETCH(int, nParity);
    QFETCH(int, nStopBits);
    QFETCH(bool, bTwoStopBitsOnLine);
    QFETCH(bool, bStickParityOnLine);
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    QCOMPARE(initPort(port, QStringLiteral("ttyUSB0"), EV_RXCHAR, 512, cParity, nStopCode), 1);
    QCOMPARE(int(port.GetDCB().Parity), nParity);
    QCOMPARE(int(port.GetDCB().StopBits), nStopBits);
    // A pseudo-terminal keeps the stop-bit and stick-parity flags (it always
    // reports 8 data bits without parity).
    termios tio{};
    QVERIFY(fixture.slaveTermios(&tio));
    QCOMPARE((tio.c_cflag & CSTOPB) != 0, bTwoStopBitsOnLine);
    QCOMPARE((tio.c_cflag & CMSPAR) != 0, bStickParityOnLine);
}

void TestSerialPortClass::portNameGivesNumberAndDevice_data()
{
    QTest::addColumn<QString>("strName");
    QTest::addColumn<unsigned int>("nNumber");
    QTest::newRow("COM12") << QStringLiteral("COM12") << 12u;
    QTest::newRow("COM3") << QStringLiteral("COM3") << 3u;
    QTest::newRow("no number") << QStringLiteral("ttyUSB0") << 0u;
}

void TestSerialPortClass::portNameGivesNumberAndDevice()
{
    QFETCH(QString, strName);
    QFETCH(unsigned int, nNumber);
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    QVERIFY(fixture.linkDeviceNode(strName));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    QCOMPARE(initPort(port, strName), 1);
    QCOMPARE(port.portNumber(), nNumber);
    // The device behind the name is the one that gets the bytes.
    unsigned char bytes[] = {0x5A};
    const SerialDebugLines debugLines;
    QTest::ignoreMessage(QtDebugMsg, "VCP sended 5A ");
    QCOMPARE(port.SendData(bytes, 1), 1);
    QCOMPARE(fixture.readFromPort(1, kWaitMs), QByteArray("\x5A"));
}

void TestSerialPortClass::refusedPortNames_data()
{
    QTest::addColumn<QString>("strName");
    QTest::newRow("leaves the device root") << QStringLiteral("../escape");
    QTest::newRow("absolute") << QStringLiteral("/dev/null");
    QTest::newRow("parent") << QStringLiteral("..");
    QTest::newRow("self") << QStringLiteral(".");
    QTest::newRow("empty") << QString();
    QTest::newRow("windows separator") << QStringLiteral("a\\b");
}

void TestSerialPortClass::refusedPortNames()
{
    QFETCH(QString, strName);
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    // A node outside the device root that the name would reach.
    QVERIFY(QFile::link(fixture.slavePath(), fixture.root() + QStringLiteral("/escape")));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    const SerialDebugLines debugLines;
    QTest::ignoreMessage(QtDebugMsg, "CreateFile ERROR:7B\n");
    QCOMPARE(initPort(port, strName), 0);
    QCOMPARE(port.IsOpen(), 0);
}

void TestSerialPortClass::openPortForAbsentDeviceCreatesNothing()
{
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    QCOMPARE(port.OpenPort(0x1234, 0x5678), 0);
    QCOMPARE(port.IsOpen(), 0);
    QCOMPARE(port.GetCommEvents(), DWORD(0));
    QCOMPARE(port.GetWriteBufferSize(), DWORD(0));
    QVERIFY(!port.stopEvent());
    QVERIFY(!port.hasWriteBuffer());
}

void TestSerialPortClass::sendDataArrivesAndIsLogged()
{
    QTemporaryDir logDir;
    QVERIFY(logDir.isValid());
    const QString strLogPath = logDir.filePath(QStringLiteral("robot.log"));
    TavrelRobotLog::getInstance()->setLogFilePath(strLogPath);
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    QCOMPARE(port.OpenPort(kRobotVid, kRobotPid), 1);

    unsigned char bytes[] = {0xFA, 0xAF, 0x00};
    const SerialDebugLines debugLines;
    QTest::ignoreMessage(QtDebugMsg, "VCP sended FA AF 00 ");
    QCOMPARE(port.SendData(bytes, 3), 1);
    QCOMPARE(fixture.readFromPort(3, kWaitMs), QByteArray("\xFA\xAF\x00", 3));
    TavrelRobotLog::getInstance()->setLogFilePath(QString());
    QFile log(strLogPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("VCP sended FA AF 00 "));
}

void TestSerialPortClass::sendDataRefusesWhatCannotBeSent_data()
{
    QTest::addColumn<bool>("bOpen");
    QTest::addColumn<int>("nLen");
    QTest::newRow("closed port") << false << 3;
    QTest::newRow("more than the buffer") << true << 513;
    QTest::newRow("negative length") << true << -1;
}

void TestSerialPortClass::sendDataRefusesWhatCannotBeSent()
{
    QFETCH(bool, bOpen);
    QFETCH(int, nLen);
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    if (bOpen)
        QCOMPARE(port.OpenPort(kRobotVid, kRobotPid), 1);
    QByteArray bytes(1024, 'x');
    QCOMPARE(port.SendData(reinterpret_cast<unsigned char*>(bytes.data()), nLen), 0);
    QCOMPARE(fixture.drainFromPort(kQuietMs), QByteArray());
    // The port still works afterwards.
    if (bOpen) {
        const SerialDebugLines debugLines;
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^VCP sended ")));
        QCOMPARE(port.SendData(reinterpret_cast<unsigned char*>(bytes.data()), 512), 1);
        QCOMPARE(fixture.readFromPort(512, kWaitMs), bytes.left(512));
    }
}

void TestSerialPortClass::backToBackSendsArriveIntact()
{
    // More than the line holds, so later sends find earlier writes still
    // in progress.
    const int nSends = 200;
    const QByteArray expected = sequenceOf(nSends * 512);
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    QCOMPARE(port.OpenPort(kRobotVid, kRobotPid), 1);
    QByteArray received;
    std::thread reader([&]() { received = fixture.readFromPort(expected.size(), 20000); });
    QByteArray chunk;
    {
        CapturedMessages quiet;  // the per-send log lines
        for (int i = 0; i < nSends; ++i) {
            chunk = expected.mid(i * 512, 512);
            port.SendData(reinterpret_cast<unsigned char*>(chunk.data()), chunk.size());
            chunk.fill('\xEE');  // the caller's buffer is free again at once
        }
    }
    reader.join();
    QCOMPARE(received.size(), expected.size());
    QVERIFY(received == expected);
}

void TestSerialPortClass::closeRightAfterSendDeliversTheWrite()
{
    // The caller was told the bytes were sent: closing the link at once (end
    // of a transfer, a disconnect) must not drop them. The write is larger
    // than the line holds, so the send returns only once the robot read them.
    const int nBytes = 256 * 1024;
    const QByteArray expected = sequenceOf(nBytes);
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    QCOMPARE(initPort(port, QStringLiteral("ttyUSB0"), EV_RXCHAR, nBytes), 1);
    QByteArray bytes = expected;
    QByteArray received;
    std::thread reader([&]() {
        QThread::msleep(100);
        received = fixture.readFromPort(nBytes, kWaitMs);
    });
    {
        CapturedMessages quiet;  // the log line of 256 KiB
        QCOMPARE(port.SendData(reinterpret_cast<unsigned char*>(bytes.data()), nBytes), 1);
    }
    QCOMPARE(port.ClosePort(), 1);
    reader.join();
    QCOMPARE(received.size(), expected.size());
    QVERIFY(received == expected);
}

void TestSerialPortClass::secondInitPortReopens()
{
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    QCOMPARE(initPort(port, QStringLiteral("ttyUSB0")), 1);
    // The port is opened exclusively: this succeeds only if the first handle
    // was closed before the second open.
    QCOMPARE(initPort(port, QStringLiteral("ttyUSB0"), EV_RXCHAR, 64, 'N', 0, 19200), 1);
    QCOMPARE(port.GetWriteBufferSize(), DWORD(64));
    termios tio{};
    QVERIFY(fixture.slaveTermios(&tio));
    QCOMPARE(cfgetospeed(&tio), speed_t(B19200));
}

void TestSerialPortClass::secondPortCannotOpenTheSameDevice()
{
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort first(&receiver);
    TestSerialPort second(&receiver);
    QCOMPARE(first.OpenPort(kRobotVid, kRobotPid), 1);
    const SerialDebugLines debugLines;
    QTest::ignoreMessage(QtDebugMsg, "CreateFile ERROR:5\n");
    QCOMPARE(second.OpenPort(kRobotVid, kRobotPid), 0);
    QCOMPARE(first.ClosePort(), 1);
    QCOMPARE(second.OpenPort(kRobotVid, kRobotPid), 1);
}

void TestSerialPortClass::closePortTwice()
{
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    QCOMPARE(port.OpenPort(kRobotVid, kRobotPid), 1);
    QCOMPARE(port.ClosePort(), 1);
    QCOMPARE(port.IsOpen(), 0);
    QVERIFY(!port.hasWriteBuffer());
    QCOMPARE(port.ClosePort(), 1);
    // Closed again, and the events kept for the next opening.
    QVERIFY(port.stopEvent());
    QCOMPARE(port.OpenPort(kRobotVid, kRobotPid), 1);
}

// The only check is that nothing goes wrong: sends from one thread while
// another closes and reopens the port must never touch a freed buffer or a
// closed handle. Runs under the sanitizers (label threaded).
void TestSerialPortClass::sendsRacingCloseAndReopen()
{
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    CapturedMessages quiet;
    QCOMPARE(initPort(port, QStringLiteral("ttyUSB0"), EV_RING, 64), 1);
    std::atomic<bool> bDone{false};
    std::thread reader([&]() {
        while (!bDone)
            fixture.drainFromPort(20);
    });
    std::thread sender([&]() {
        QByteArray bytes = sequenceOf(64);
        while (!bDone) {
            port.SendData(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
            port.WriteToPort(bytes.constData(), 32);
        }
    });
    for (int i = 0; i < 200; ++i) {
        if (i % 2)
            port.ClosePort();
        else
            QCOMPARE(initPort(port, QStringLiteral("ttyUSB0"), EV_RING, 16 + i % 64), 1);
        if (i % 3 == 0)
            port.StartMonitoring();
    }
    bDone = true;
    sender.join();
    reader.join();
    QCOMPARE(port.ClosePort(), 1);
}

void TestSerialPortClass::stalledLineFailsTheSendWithinTheLineTime()
{
    // The robot stops reading: once the pseudo-terminal's buffer is full, a
    // write never ends. A send waits for the previous write only as long as
    // the line needs to carry it, not for the port's write timeout.
    const qint64 nLineTimeMs = kStallLineTimeMs;
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    QByteArray bytes = sequenceOf(kStallBufferBytes);
    QCOMPARE(initPort(port, QStringLiteral("ttyUSB0"), EV_RING, kStallBufferBytes), 1);
    QCOMPARE(port.StartMonitoring(), 1);
    const qint64 nFailedSendMs = sendUntilOneFails(port, bytes, 5 * nLineTimeMs);
    QVERIFY2(nFailedSendMs >= 0, "no send failed on the stalled line");
    QVERIFY2(nFailedSendMs >= nLineTimeMs - 20, qPrintable(QString::number(nFailedSendMs)));
    QVERIFY2(nFailedSendMs < 4 * nLineTimeMs, qPrintable(QString::number(nFailedSendMs)));
    // A stalled line is not a lost one.
    QVERIFY(!port.isLineLost());
    QCOMPARE(port.lastSystemError().kind, RobotSystemError::Kind::TimedOut);
    // The monitoring thread's write stalls too; closing stops it at once.
    port.WriteToPort(bytes.constData(), bytes.size());
    QThread::msleep(100);
    QElapsedTimer closing;
    closing.start();
    QCOMPARE(port.ClosePort(), 1);
    QVERIFY2(closing.elapsed() < 4 * nLineTimeMs, qPrintable(QString::number(closing.elapsed())));
    QVERIFY(!port.workerAlive());
}

void TestSerialPortClass::stalledLineFailsEverySendAfterItsLineTime()
{
    const qint64 nLineTimeMs = kStallLineTimeMs;
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    QByteArray bytes = sequenceOf(kStallBufferBytes);
    QVERIFY(initPort(port, QStringLiteral("ttyUSB0"), EV_RING, kStallBufferBytes) == 1);
    QVERIFY(sendUntilOneFails(port, bytes, 5 * nLineTimeMs) >= 0);
    // The failed write was cut short; the next one cannot end either: it
    // gets the time the line needs to carry it, then fails the same way and
    // leaves nothing running for the close.
    QElapsedTimer sending;
    sending.start();
    {
        CapturedMessages quiet;
        QCOMPARE(port.SendData(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()), 0);
    }
    QVERIFY2(sending.elapsed() >= nLineTimeMs - 20, qPrintable(QString::number(sending.elapsed())));
    QCOMPARE(port.lastSystemError().kind, RobotSystemError::Kind::TimedOut);
    QCOMPARE(port.ClosePort(), 1);
    QCOMPARE(port.IsOpen(), 0);
}

void TestSerialPortClass::sendOnAStoppedLineFails_data()
{
    // Which bound ends the write: the time the line needs to carry the frame
    // (the port's write timeouts are far longer), or the port's own write
    // timeout when it is the shorter.
    QTest::addColumn<unsigned long>("nWriteTimeoutMs");
    QTest::newRow("the line time") << 1000UL;
    QTest::newRow("the write timeout") << 200UL;
}

// The robot's line stops taking bytes after the port opened: the frame does
// not leave, so the send fails, says the line is stalled, and leaves nothing
// behind that would reach the robot once the line moves again.
void TestSerialPortClass::sendOnAStoppedLineFails()
{
    QFETCH(unsigned long, nWriteTimeoutMs);
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    // With the write timeout's multiplier 0 the constant alone is the bound.
    const unsigned long nMultiplier = nWriteTimeoutMs == 1000 ? 1000 : 0;
    QCOMPARE(port.InitPort(QStringLiteral("ttyUSB0"), 9600, 'N', 8, 0, EV_RXCHAR, 512, 1000, 1000, 1000, nMultiplier,
                           nWriteTimeoutMs),
             1);
    QByteArray frame = QByteArray::fromHex("faaf000405000000 09ed");
    CapturedMessages quiet;
    QCOMPARE(port.SendData(reinterpret_cast<unsigned char*>(frame.data()), frame.size()), 1);
    QCOMPARE(fixture.readFromPort(frame.size(), kWaitMs), frame);

    QCOMPARE(tcflow(fixture.slaveFd(), TCOOFF), 0);
    QCOMPARE(port.SendData(reinterpret_cast<unsigned char*>(frame.data()), frame.size()), 0);
    QCOMPARE(port.lastSystemError().kind, RobotSystemError::Kind::TimedOut);
    QVERIFY(!port.isLineLost());
    QCOMPARE(tcflow(fixture.slaveFd(), TCOON), 0);
    QCOMPARE(fixture.drainFromPort(kQuietMs), QByteArray());
    // The line moves again, and so do sends.
    QCOMPARE(port.SendData(reinterpret_cast<unsigned char*>(frame.data()), frame.size()), 1);
    QCOMPARE(fixture.readFromPort(frame.size(), kWaitMs), frame);
}

// The owner stops the sender while its write waits for a stopped line: the
// write is cut short after the time a moving line needs for it, the send
// fails without blaming the line, and nothing of it arrives later; a write
// the line carries is never cut short.
void TestSerialPortClass::abortEventCutsAStalledSendShort()
{
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    const HANDLE hAbort = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    QVERIFY(hAbort);
    port.setSendAbortEvent(hAbort);
    QCOMPARE(port.OpenPort(kRobotVid, kRobotPid), 1);
    QByteArray frame = QByteArray::fromHex("faaf000405000000 09ed");
    CapturedMessages quiet;
    QCOMPARE(tcflow(fixture.slaveFd(), TCOOFF), 0);
    std::thread stopper([hAbort]() {
        QThread::msleep(200);
        SetEvent(hAbort);
    });
    QCOMPARE(port.SendData(reinterpret_cast<unsigned char*>(frame.data()), frame.size()), 0);
    stopper.join();
    QCOMPARE(port.SendData(reinterpret_cast<unsigned char*>(frame.data()), frame.size()), 0);
    // Not waited out: the line is neither timed out nor lost.
    QCOMPARE(port.lastSystemError().kind, RobotSystemError::Kind::NoError);
    QVERIFY(!port.isLineLost());
    QCOMPARE(tcflow(fixture.slaveFd(), TCOON), 0);
    QCOMPARE(fixture.drainFromPort(kQuietMs), QByteArray());
    QCOMPARE(port.SendData(reinterpret_cast<unsigned char*>(frame.data()), frame.size()), 1);
    QCOMPARE(fixture.readFromPort(frame.size(), kWaitMs), frame);
    QCOMPARE(port.ClosePort(), 1);
    CloseHandle(hAbort);
}

namespace {
struct LoggedLine {
    QString strCategory;
    QtMsgType type;
    QString strText;
};
std::mutex s_loggedMutex;
QList<LoggedLine> s_logged;

void recordLine(QtMsgType type, const QMessageLogContext& context, const QString& strText)
{
    std::lock_guard<std::mutex> lock(s_loggedMutex);
    s_logged << LoggedLine{QString::fromLatin1(context.category ? context.category : "default"), type, strText};
}
}

void TestSerialPortClass::logLinesFollowTheRules_data()
{
    QTest::addColumn<QString>("strRules");
    QTest::addColumn<bool>("bDumpShown");
    QTest::newRow("by default") << QString() << false;
    QTest::newRow("turned on") << QStringLiteral("tavrel.serial.debug=true") << true;
    QTest::newRow("all on but the port's") << QStringLiteral("tavrel.*.debug=true\ntavrel.serial.debug=false") << false;
}

// Every line of the port goes through its category: debug lines (a dump
// per send) only when the rules ask, warnings (a failed call) always.
void TestSerialPortClass::logLinesFollowTheRules()
{
    QFETCH(QString, strRules);
    QFETCH(bool, bDumpShown);
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    {
        std::lock_guard<std::mutex> lock(s_loggedMutex);
        s_logged.clear();
    }
    const QtMessageHandler previous = qInstallMessageHandler(recordLine);
    QLoggingCategory::setFilterRules(strRules);
    PortEventRecorder receiver;
    {
        TestSerialPort port(&receiver);
        unsigned char bytes[] = {0x5A};
        const int nSent = port.OpenPort(kRobotVid, kRobotPid) ? port.SendData(bytes, 1) : 0;
        port.ClosePort();
        // 14400 baud: a rate the terminal has no speed for, so a call fails.
        TestSerialPort refused(&receiver);
        initPort(refused, QStringLiteral("ttyUSB0"), EV_RXCHAR, 512, 'N', 0, 14400);
        QCOMPARE(nSent, 1);
    }
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);
    std::lock_guard<std::mutex> lock(s_loggedMutex);
    bool bDump = false;
    bool bWarning = false;
    for (const LoggedLine& line : s_logged) {
        QVERIFY2(line.strCategory.startsWith(QLatin1String("tavrel.")),
                 qPrintable(QStringLiteral("\"%1\" is in the category %2").arg(line.strText, line.strCategory)));
        bDump = bDump || (line.type == QtDebugMsg && line.strText.startsWith(QLatin1String("VCP sended 5A")));
        bWarning = bWarning || (line.type == QtWarningMsg && line.strText.contains(QLatin1String("SetCommState")));
    }
    QCOMPARE(bDump, bDumpShown);
    QVERIFY(bWarning);
}

void TestSerialPortClass::lineSettingTheLineRefusesClosesThePort()
{
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    // 14400 baud: a Windows rate the terminal layer has no speed for.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^SetCommState\\(\\) failed on port 0: [^\n]+$")));
    QCOMPARE(initPort(port, QStringLiteral("ttyUSB0"), EV_RXCHAR, 512, 'N', 0, 14400), 0);
    QCOMPARE(port.IsOpen(), 0);
    QCOMPARE(port.StartMonitoring(), 0);
    // The device was let go: another port opens it.
    TestSerialPort other(&receiver);
    QCOMPARE(other.OpenPort(kRobotVid, kRobotPid), 1);
}

void TestSerialPortClass::hangUpMarksTheLineLost_data()
{
    QTest::addColumn<int>("nFoundBy");
    QTest::newRow("a send") << 0;
    QTest::newRow("the monitoring thread") << 1;
    QTest::newRow("a look at the idle line") << 2;
}

void TestSerialPortClass::hangUpMarksTheLineLost()
{
    QFETCH(int, nFoundBy);
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    QCOMPARE(port.OpenPort(kRobotVid, kRobotPid), 1);
    if (nFoundBy == 1)
        QVERIFY(startMonitoringAndSettle(port, receiver, fixture));
    QVERIFY(!port.isLineLost());
    CapturedMessages quiet;
    // The far end closes; the device stays in the tree (no removal).
    QVERIFY(fixture.hangUp());
    unsigned char bytes[] = {0xFA, 0xAF};
    if (nFoundBy == 0) {
        QTRY_COMPARE_WITH_TIMEOUT(port.SendData(bytes, 2), 0, kWaitMs);
    } else if (nFoundBy == 1) {
        processEventsFor(kQuietMs);
        QVERIFY(port.workerAlive());
    }
    QTRY_VERIFY_WITH_TIMEOUT(port.isLineLost(), kWaitMs);
    // The send or the monitoring thread that found it tells the receiver
    // (the controller) at once; a look at the idle line is the owner's own.
    if (nFoundBy != 2)
        QTRY_COMPARE_WITH_TIMEOUT(receiver.countOf(WM_MSG_PORT_LINE_LOST), 1, kWaitMs);
    QCOMPARE(port.SendData(bytes, 2), 0);
    // Told once, however often it is found again.
    processEventsFor(kQuietMs);
    QCOMPARE(receiver.countOf(WM_MSG_PORT_LINE_LOST), 1);
    // Why, in the link's words: kept after the close, for the owner.
    QCOMPARE(port.lastSystemError().kind, RobotSystemError::Kind::DeviceGone);
    QCOMPARE(port.ClosePort(), 1);
    QVERIFY(!port.isLineLost());
    const RobotSystemError error = port.lastSystemError();
    QCOMPARE(error.kind, RobotSystemError::Kind::DeviceGone);
    QVERIFY(!error.strText.isEmpty());
}
QTEST_GUILESS_MAIN(TestSerialPortClass)
#include "tst_serialport.moc"
