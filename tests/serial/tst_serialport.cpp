#include "CapturedMessages.h"
#include "PortEventRecorder.h"
#include "PtyRobotFixture.h"

#include "Robot/PortEvents.h"
#include "Robot/SerialPort.h"
#include "TavrelRobotLog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include <time.h>

namespace {
const unsigned long kRobotVid = 0x0403;
const unsigned long kRobotPid = 0x6001;
const int kWaitMs = 5000;   // only catches hangs
const int kQuietMs = 200;   // how long "nothing arrives" is watched

// Reaches the members the checks look at.
class TestSerialPort : public CSerialPort
{
public:
    using CSerialPort::CSerialPort;
    unsigned int portNumber() const { return m_nPortNumber; }
    HANDLE portHandle() const { return m_hPort; }
    HANDLE stopEvent() const { return m_hStopEvent; }
    bool hasWriteBuffer() const { return m_pWriteBuffer != nullptr; }
    bool workerAlive() const { return m_bWorkerAlive.load() != FALSE; }
    CRITICAL_SECTION* portLock() { return &m_csPortLock; }
};

// InitPort as OpenPort calls it, for a name and a mask of the test's choice.
int initPort(CSerialPort& port, const QString& strName, unsigned long dwEvents = EV_RXCHAR | EV_CTS,
             unsigned int nBufferSize = 512, char cParity = 'N', unsigned int nStopBits = 0, unsigned int nBaud = 9600)
{
    return port.InitPort(strName, nBaud, cParity, 8, nStopBits, dwEvents, nBufferSize, 1000, 1000, 1000, 1000, 1000);
}

DWORD queuedInput(HANDLE hPort)
{
    COMSTAT status{};
    DWORD dwErrors = 0;
    return ClearCommError(hPort, &dwErrors, &status) ? status.cbInQue : 0xFFFFFFFFu;
}

// Lets posted events arrive for a while.
void processEventsFor(int nMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < nMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// Starts the thread and returns once it reads: its start discards whatever
// the line held, so bytes sent before that would be lost. The probes it
// received are forgotten.
bool startMonitoringAndSettle(CSerialPort& port, PortEventRecorder& receiver, const PtyRobotFixture& fixture)
{
    if (!port.StartMonitoring())
        return false;
    for (int nTry = 0; nTry < 50; ++nTry) {
        if (!fixture.writeToPort("?"))
            return false;
        if (QTest::qWaitFor([&]() { return !receiver.events.isEmpty(); }, 100)) {
            processEventsFor(50);
            receiver.events.clear();
            return true;
        }
    }
    return false;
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

QByteArray sequenceOf(int nBytes)
{
    QByteArray bytes(nBytes, '\0');
    for (int i = 0; i < nBytes; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return bytes;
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
    void receivedBytesArePostedInOrder();
    void maskedLineEventsArePostedOnEveryWait_data();
    void maskedLineEventsArePostedOnEveryWait();
    void queuedWriteDiscardsUnreadInput();
    void writeToPortOverloads_data();
    void writeToPortOverloads();
    void writeToPortRefusesWhatDoesNotFit();
    void stopAndRestartMonitoring();
    void stopRequestEndsReceiveStepBeforeNextByte();
    void stopMonitoringDuringABatchDeliversNoByteAfterIt_data();
    void stopMonitoringDuringABatchDeliversNoByteAfterIt();
    void bytesReadBeforeThePortIsDeletedStillArrive_data();
    void bytesReadBeforeThePortIsDeletedStillArrive();
    void unplugWhileMonitoringEndsPromptly();
    void closingWhileSuspendedDoesNotHang();
    void bytesQueuedWhileTheThreadWritesGoOutOnce();
    void reopenedPortWithoutEventsDoesNotSpin();
    void sendsRacingCloseAndReopen();
    void stalledLineFailsTheSendWithinTheLineTime();
    void closeOnAStalledLineAbortsTheWriteAfterItsLineTime();
    void lineSettingTheLineRefusesClosesThePort();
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
    // than the line holds, so it is still in progress at the close.
    const int nBytes = 256 * 1024;
    const QByteArray expected = sequenceOf(nBytes);
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    QCOMPARE(initPort(port, QStringLiteral("ttyUSB0"), EV_RXCHAR, nBytes), 1);
    QByteArray bytes = expected;
    QCOMPARE(port.SendData(reinterpret_cast<unsigned char*>(bytes.data()), nBytes), 1);
    QByteArray received;
    std::thread reader([&]() {
        QThread::msleep(100);
        received = fixture.readFromPort(nBytes, kWaitMs);
    });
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

void TestSerialPortClass::receivedBytesArePostedInOrder()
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

void TestSerialPortClass::maskedLineEventsArePostedOnEveryWait_data()
{
    QTest::addColumn<unsigned int>("nMaskBit");
    QTest::addColumn<unsigned int>("nEventId");
    QTest::newRow("EV_RXFLAG") << unsigned(EV_RXFLAG) << WM_MSG_PORT_EVTCHAR;
    QTest::newRow("EV_BREAK") << unsigned(EV_BREAK) << WM_MSG_PORT_BREAK;
    QTest::newRow("EV_ERR") << unsigned(EV_ERR) << WM_MSG_PORT_LINE_ERROR;
    QTest::newRow("EV_RING") << unsigned(EV_RING) << WM_MSG_PORT_RING;
}

void TestSerialPortClass::maskedLineEventsArePostedOnEveryWait()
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

void TestSerialPortClass::queuedWriteDiscardsUnreadInput()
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

void TestSerialPortClass::writeToPortOverloads_data()
{
    QTest::addColumn<int>("nOverload");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("text AT queues 2 bytes") << 0 << QByteArray("AT");
    QTest::newRow("char bytes") << 1 << QByteArray("\x00\x01\x02", 3);
    QTest::newRow("unsigned char bytes") << 2 << QByteArray("\xFA\xAF", 2);
    QTest::newRow("wide text as UTF-8") << 3 << QString::fromWCharArray(L"Gr\u00FC\u00DFe \u4F60").toUtf8();
}

void TestSerialPortClass::writeToPortOverloads()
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

void TestSerialPortClass::writeToPortRefusesWhatDoesNotFit()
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

void TestSerialPortClass::stopAndRestartMonitoring()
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

void TestSerialPortClass::stopRequestEndsReceiveStepBeforeNextByte()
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

void TestSerialPortClass::stopMonitoringDuringABatchDeliversNoByteAfterIt_data()
{
    QTest::addColumn<int>("nStopAfter");
    QTest::newRow("after the first byte") << 1;
    QTest::newRow("in the middle") << 500;
    QTest::newRow("before the last byte") << 999;
}

void TestSerialPortClass::stopMonitoringDuringABatchDeliversNoByteAfterIt()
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

void TestSerialPortClass::bytesReadBeforeThePortIsDeletedStillArrive_data()
{
    QTest::addColumn<bool>("bReceiverDeletedFirst");
    QTest::newRow("receiver still there") << false;
    // Nothing to check but that nothing is touched after it was freed (the
    // sanitizer runs see to that).
    QTest::newRow("receiver deleted first") << true;
}

void TestSerialPortClass::bytesReadBeforeThePortIsDeletedStillArrive()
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

void TestSerialPortClass::unplugWhileMonitoringEndsPromptly()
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
    const int nWarnings = captured->startingWith(QStringLiteral("WARNING:  ")).size();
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

void TestSerialPortClass::closingWhileSuspendedDoesNotHang()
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

void TestSerialPortClass::bytesQueuedWhileTheThreadWritesGoOutOnce()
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

void TestSerialPortClass::reopenedPortWithoutEventsDoesNotSpin()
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
    QVERIFY(!port.IsLineLost());
    QCOMPARE(port.LastSystemError().kind, RobotSystemError::TimedOut);
    // The monitoring thread's write stalls too; closing stops it at once.
    port.WriteToPort(bytes.constData(), bytes.size());
    QThread::msleep(100);
    QElapsedTimer closing;
    closing.start();
    QCOMPARE(port.ClosePort(), 1);
    QVERIFY2(closing.elapsed() < 4 * nLineTimeMs, qPrintable(QString::number(closing.elapsed())));
    QVERIFY(!port.workerAlive());
}

void TestSerialPortClass::closeOnAStalledLineAbortsTheWriteAfterItsLineTime()
{
    const qint64 nLineTimeMs = kStallLineTimeMs;
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    QByteArray bytes = sequenceOf(kStallBufferBytes);
    QVERIFY(initPort(port, QStringLiteral("ttyUSB0"), EV_RING, kStallBufferBytes) == 1);
    QVERIFY(sendUntilOneFails(port, bytes, 5 * nLineTimeMs) >= 0);
    // The failed send cut its predecessor short; this one starts and cannot
    // end either.
    {
        CapturedMessages quiet;
        QCOMPARE(port.SendData(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()), 1);
    }
    QElapsedTimer closing;
    closing.start();
    QCOMPARE(port.ClosePort(), 1);
    const qint64 nClosingMs = closing.elapsed();
    // The write got the time the line needs to carry it, then was aborted
    // instead of waiting for the port's write timeout (65 s here).
    QVERIFY2(nClosingMs >= nLineTimeMs - 20, qPrintable(QString::number(nClosingMs)));
    QVERIFY2(nClosingMs < 4 * nLineTimeMs, qPrintable(QString::number(nClosingMs)));
    QCOMPARE(port.IsOpen(), 0);
}

void TestSerialPortClass::lineSettingTheLineRefusesClosesThePort()
{
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    PortEventRecorder receiver;
    TestSerialPort port(&receiver);
    // 14400 baud: a Windows rate the terminal layer has no speed for.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^WARNING:  SetCommState\\(\\) Failed with the "
                                                                        "following error: \n[\\s\\S]+\nPort: 0\n$")));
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
    QVERIFY(!port.IsLineLost());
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
    QTRY_VERIFY_WITH_TIMEOUT(port.IsLineLost(), kWaitMs);
    QCOMPARE(port.SendData(bytes, 2), 0);
    // Why, in the link's words: kept after the close, for the owner.
    QCOMPARE(port.LastSystemError().kind, RobotSystemError::DeviceGone);
    QCOMPARE(port.ClosePort(), 1);
    QVERIFY(!port.IsLineLost());
    const RobotSystemError error = port.LastSystemError();
    QCOMPARE(error.kind, RobotSystemError::DeviceGone);
    QVERIFY(!error.strText.isEmpty());
}

QTEST_GUILESS_MAIN(TestSerialPortClass)
#include "tst_serialport.moc"
