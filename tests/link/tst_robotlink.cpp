/*
 * Drives the controller through opening, closing, sending and hot-plug against a simulated HID
 * library (HidStandIn) and serial robots on pseudo-terminals. init() clears the HID record and
 * builds an empty device tree that two environment variables point to. A test calls
 * startController() itself, after the devices the controller should find by its own search are in
 * place. Results are read from the controller's state and log lines, the recorded HID calls, and
 * the link states a LinkStateRecorder collects. cleanup() releases the controller first and then
 * checks the HID record, so teardown is checked as well.
 */
#include "CapturedMessages.h"
#include "HidApiStandIn.h"
#include "LinkStateRecorder.h"
#include "PtyRobotFixture.h"

#include "private/MyHidClass.h"
#include "Robot/RobotController.h"
#include "RobotDeviceChangeForwarder.h"
#include "Robot/SerialPort.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// An open that goes through the list of devices is recorded as hid_open_path with this path, an
// open by ids as hid_open 0483:5750, so the recorded call tells which way the controller went.
const QString kHidrawPath = QStringLiteral("/dev/hidraw0");

// What one send logged, in milliseconds. nLastBefore and nLastAfter are the controller's
// m_nLastTimeMs at the start and end of the send; pacing holds together when the next send's
// nLastBefore equals this one's nTimeAfter.
struct SendLog {
    qint64 nTimeBefore = -1;
    qint64 nLastBefore = -1;
    qint64 nSleepTime = -1;  // -1: no pause line
    qint64 nTimeAfter = -1;
    qint64 nLastAfter = -1;
};

// The pacing lines of each send, in order.
std::vector<SendLog> sendLogs(const QStringList& messages)
{
    // The patterns are anchored and spell out the log text, down to the leading space and the line
    // break that the first and last lines carry and the pause line lacks. A change of wording in
    // SendDat makes them miss, and the tests then see too few sends.
    static const QRegularExpression before(
        QStringLiteral("^ CRobotController::SendDat nTimeBefore = (-?\\d+) m_nLastTimeMs = (-?\\d+)\n$"));
    static const QRegularExpression sleep(QStringLiteral("^ CRobotController::SendDat nSleepTime = (-?\\d+)$"));
    static const QRegularExpression after(
        QStringLiteral("^ CRobotController::SendDat nTimeAfter = (-?\\d+) m_nLastTimeMs = (-?\\d+)\n$"));
    std::vector<SendLog> logs;
    for (const QString& strMessage : messages) {
        QRegularExpressionMatch match;
        // A "before" line opens a new entry and the other two kinds fill the newest one. For an
        // unpaced send and then a paced one the lines run before, after, before, sleep, after, and
        // give two entries, the first with nSleepTime still -1. Sends overlapping in several
        // threads would mix their values, so callers use this for sends made one after another.
        if ((match = before.match(strMessage)).hasMatch()) {
            logs.push_back({});
            logs.back().nTimeBefore = match.captured(1).toLongLong();
            logs.back().nLastBefore = match.captured(2).toLongLong();
        } else if (!logs.empty() && (match = sleep.match(strMessage)).hasMatch()) {
            // The check for an empty list above keeps back() from being called on an empty vector
            // when the capture began in the middle of a send.
            logs.back().nSleepTime = match.captured(1).toLongLong();
        } else if (!logs.empty() && (match = after.match(strMessage)).hasMatch()) {
            logs.back().nTimeAfter = match.captured(1).toLongLong();
            logs.back().nLastAfter = match.captured(2).toLongLong();
        }
    }
    return logs;
}


// Shows whether the serial transport has set up the line: opening it sets 9600 baud, so any other
// speed means that nobody configured it. B0 is returned when the settings could not be read.
speed_t slaveSpeed(const PtyRobotFixture& robot)
{
    termios settings{};
    return robot.slaveTermios(&settings) ? cfgetospeed(&settings) : B0;
}

// Counts the process's open descriptors or threads through /proc. QDir::System is needed because
// descriptors may link to pipes, sockets or devices, which QDir otherwise leaves out. Counts are
// compared with each other and not with a fixed number, so the descriptor used by the listing
// itself cancels out.
int entriesIn(const char* szDir)
{
    return QDir(QString::fromLatin1(szDir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
}

} // namespace

// Qt Test runs init() and cleanup() around every test and around every row of a _data function, so
// each row gets its own controller and device tree.
class TestRobotLink : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void autoOpenPrefersHid();
    void autoOpenFallsBackToSerial();
    void autoOpenWithNothingAttached();
    void closePortTwice();
    void openPortReusesExistingTransport();
    void openPortRejectsUnknownPortType_data();
    void openPortRejectsUnknownPortType();
    void connectWhileOpenReopens();

    void sendReachesTransport();
    void firstSendDoesNotWait();
    void unpacedSendUpdatesLastTime();
    void sendWithoutBytesStillPaces_data();
    void sendWithoutBytesStillPaces();
    void sendsWhileGuiOpensAndCloses_data();
    void sendsWhileGuiOpensAndCloses();
    void hotPlugOpensAndClosesTheLink();
    void deadLineIsLinkLost_data();
    void deadLineIsLinkLost();
    void robotBouncedWithinTheDisconnectWaitReconnects();
    void closeOnAStalledLineReturnsWithinTheLineTime();
    void pacedSendsReachTheRobotAQuarterSecondApart_data();
    void pacedSendsReachTheRobotAQuarterSecondApart();
    void connectWhileOpenWhoseReopeningFails();
    void hidLibraryLivesWithTheController();

private:
    void startController();

    // Holds the sys and dev trees. It is reset last in cleanup(), after the controller that looks
    // into them is gone.
    std::unique_ptr<QTemporaryDir> m_pRoot;
    // Not owned through this pointer: ReleaseRobotController() ends the controller, and the
    // pointer must be cleared right after it.
    CRobotController* m_pController = nullptr;
};

void TestRobotLink::init()
{
    // Several tests compare the whole list of HID calls or writes, so nothing may be left over
    // from the test before.
    HidStandIn::reset();
    m_pRoot = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pRoot->isValid());
    // Both directories exist but are empty, so a test without fixtures runs on a machine with no
    // robot.
    QVERIFY(QDir().mkpath(m_pRoot->path() + QStringLiteral("/sys/bus/usb/devices")));
    QVERIFY(QDir().mkpath(m_pRoot->path() + QStringLiteral("/dev")));
    qputenv("TAVREL_SYSFS_ROOT", (m_pRoot->path() + QStringLiteral("/sys")).toLocal8Bit());
    qputenv("TAVREL_DEV_ROOT", (m_pRoot->path() + QStringLiteral("/dev")).toLocal8Bit());
}

// After the fixtures of a test, so that the controller sees their trees.
void TestRobotLink::startController()
{
    m_pController = CreateRobotController(nullptr);
    QVERIFY(m_pController);
}

void TestRobotLink::cleanup()
{
    // Released before misuses() is read, so that a wrong call made while the controller shuts down
    // also fails the test.
    ReleaseRobotController();
    m_pController = nullptr;
    QVERIFY2(HidStandIn::misuses().isEmpty(), qPrintable(HidStandIn::misuses().join(QLatin1Char('\n'))));
    qunsetenv("TAVREL_SYSFS_ROOT");
    qunsetenv("TAVREL_DEV_ROOT");
    m_pRoot.reset();
}

void TestRobotLink::autoOpenPrefersHid()
{
    PtyRobotFixture serialRobot;
    QVERIFY2(serialRobot.isValid(), qPrintable(serialRobot.errorString()));
    // Taken before the controller exists. It must differ from 9600, or the comparison at the end
    // could not tell an untouched line from a configured one.
    const speed_t untouchedSpeed = slaveSpeed(serialRobot);
    QVERIFY(untouchedSpeed != B9600);
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    startController();

    QCOMPARE(m_pController->Req_AutoOpenPort(), 1);

    QCOMPARE(m_pController->GetPortOpenState(), 1);
    QVERIFY(dynamic_cast<CMyHidClass*>(m_pController->getPortInterface()));
    // The filter matches hid_open as well as hid_open_path, so a list of exactly one entry shows a
    // single attempt, made by path, and none by ids.
    QCOMPARE(HidStandIn::calls().filter(QStringLiteral("hid_open")), QStringList{QStringLiteral("hid_open_path ") + kHidrawPath});
    // Nothing configured the serial line.
    QCOMPARE(slaveSpeed(serialRobot), untouchedSpeed);
}

void TestRobotLink::autoOpenFallsBackToSerial()
{
    PtyRobotFixture serialRobot;
    QVERIFY2(serialRobot.isValid(), qPrintable(serialRobot.errorString()));
    startController();

    QCOMPARE(m_pController->Req_AutoOpenPort(), 1);

    QCOMPARE(m_pController->GetPortOpenState(), 1);
    QVERIFY(dynamic_cast<CSerialPort*>(m_pController->getPortInterface()));
    // No HID device is listed: none is tried.
    QCOMPARE(HidStandIn::calls().filter(QStringLiteral("hid_open")), QStringList());
    // The counterpart of the check in autoOpenPrefersHid: here the speed must have changed, which
    // shows that the line was really opened and configured.
    QCOMPARE(slaveSpeed(serialRobot), speed_t(B9600));
    QCOMPARE(m_pController->Req_ClosePort(), 1);
}

void TestRobotLink::autoOpenWithNothingAttached()
{
    startController();

    QCOMPARE(m_pController->Req_AutoOpenPort(), 0);

    QCOMPARE(m_pController->GetPortOpenState(), 0);
    // Nothing listed, nothing tried: no transport is made.
    QCOMPARE(HidStandIn::calls().filter(QStringLiteral("hid_open")), QStringList());
    QCOMPARE(m_pController->getPortInterface(), static_cast<IMyPortInterface*>(nullptr));
}

void TestRobotLink::closePortTwice()
{
    startController();
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    QCOMPARE(m_pController->Req_OpenPort(1, 0x0483, 0x5750), 1);

    QCOMPARE(m_pController->Req_ClosePort(), 1);
    // The first close also deletes the transport, so the second finds nothing to close and returns
    // 0. The single hid_close below shows that it did not touch the device again.
    QCOMPARE(m_pController->Req_ClosePort(), 0);
    QCOMPARE(m_pController->GetPortOpenState(), 0);
    QVERIFY(!m_pController->getPortInterface());
    QCOMPARE(HidStandIn::countCalls(QStringLiteral("hid_close")), 1);
}

void TestRobotLink::openPortReusesExistingTransport()
{
    startController();
    // The HID attempt fails and leaves its closed transport behind; a serial
    // request then reuses it and so opens the HID device after all.
    QCOMPARE(m_pController->Req_OpenPort(1, 0x0483, 0x5750), 0);
    // Kept for the comparison below: the same pointer after the second request shows that no
    // serial transport took its place. A failed Req_OpenPort leaves a transport behind, whereas a
    // search that lists nothing makes none.
    IMyPortInterface* pHid = m_pController->getPortInterface();
    QVERIFY(dynamic_cast<CMyHidClass*>(pHid));
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);

    QCOMPARE(m_pController->Req_OpenPort(0, 0x0483, 0x5750, 9600), 1);

    QCOMPARE(m_pController->getPortInterface(), pHid);
    QCOMPARE(m_pController->GetPortOpenState(), 1);
}

void TestRobotLink::openPortRejectsUnknownPortType_data()
{
    QTest::addColumn<int>("nPortType");
    QTest::addColumn<bool>("bTransportBefore");

    // Type 0 is serial and 1 is HID, so 2 and -1 lie just outside the valid range on either side.
    // The last row adds an open link, which the refused request must leave as it is.
    QTest::newRow("2, no transport") << 2 << false;
    QTest::newRow("-1, no transport") << -1 << false;
    QTest::newRow("2, HID open") << 2 << true;
}

void TestRobotLink::openPortRejectsUnknownPortType()
{
    startController();
    QFETCH(int, nPortType);
    QFETCH(bool, bTransportBefore);
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    if (bTransportBefore)
        QCOMPARE(m_pController->Req_OpenPort(1, 0x0483, 0x5750), 1);
    IMyPortInterface* pBefore = m_pController->getPortInterface();
    // The full list is compared, not just the opens, so a refused type may not reach the HID
    // library at all, not even to list devices.
    const QStringList callsBefore = HidStandIn::calls();

    QCOMPARE(m_pController->Req_OpenPort(nPortType, 0x0483, 0x5750), 0);

    QCOMPARE(m_pController->getPortInterface(), pBefore);
    QCOMPARE(HidStandIn::calls(), callsBefore);
}

void TestRobotLink::connectWhileOpenReopens()
{
    startController();
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    QCOMPARE(m_pController->Req_OpenPort(1, 0x0483, 0x5750), 1);
    // Created after the first open, so it records what Req_Connect() alone reports.
    LinkStateRecorder observer(m_pController);

    QVERIFY(m_pController->Req_Connect());

    // The first open came from Req_OpenPort and went by ids; the reopening picks a listed device
    // and goes by path. The close must stand between them, since the old handle has to be given up
    // first.
    QCOMPARE(HidStandIn::calls().filter(QRegularExpression(QStringLiteral("^hid_(open|close)"))),
             (QStringList{QStringLiteral("hid_open 0483:5750"), QStringLiteral("hid_close"),
                          QStringLiteral("hid_open_path ") + kHidrawPath}));
    QCOMPARE(m_pController->GetPortOpenState(), 1);
    // One state for the whole reconnect: the close in the middle is not reported as a loss of the
    // link.
    QCOMPARE(observer.states(), std::vector<unsigned int>{1});
}

void TestRobotLink::sendReachesTransport()
{
    startController();
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    QCOMPARE(m_pController->Req_OpenPort(1, 0x0483, 0x5750), 1);
    unsigned char payload[] = {0xFA, 0xAF};

    QCOMPARE(m_pController->SendData(payload, 2, 1), 0);

    // hidapi expects the report number as the first byte, 0 for a device without numbered reports,
    // so two payload bytes become three. The explicit length 3 is needed because the literal
    // begins with a zero byte, which would otherwise end the string.
    QCOMPARE(HidStandIn::writes(), std::vector<QByteArray>{QByteArray("\x00\xFA\xAF", 3)});
}

void TestRobotLink::firstSendDoesNotWait()
{
    startController();
    CapturedMessages messages;
    unsigned char payload[] = {0xFA, 0xAF};

    // No port is open here. SendData still returns 0 and still runs its pacing, so its timing can
    // be tested without a device.
    QCOMPARE(m_pController->SendData(payload, 2, 1), 0);

    const std::vector<SendLog> logs = sendLogs(messages.all());
    QCOMPARE(logs.size(), size_t(1));
    // A last time of 0 means that nothing was sent before. The paced send therefore logs a pause
    // of 0, which differs from logging no pause at all.
    QCOMPARE(logs[0].nLastBefore, 0LL);
    QCOMPARE(logs[0].nSleepTime, 0LL);
    QCOMPARE(logs[0].nLastAfter, logs[0].nTimeAfter);
    QVERIFY(logs[0].nTimeAfter >= logs[0].nTimeBefore);
}

void TestRobotLink::unpacedSendUpdatesLastTime()
{
    startController();
    CapturedMessages messages;
    unsigned char payload[] = {0xFA, 0xAF};

    QCOMPARE(m_pController->SendData(payload, 2, 0), 0);
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    QCOMPARE(m_pController->SendData(payload, 2, 1), 0);
    const qint64 nGapMs = sinceFirst.elapsed();

    const std::vector<SendLog> logs = sendLogs(messages.all());
    QCOMPARE(logs.size(), size_t(2));
    QCOMPARE(logs[0].nSleepTime, -1LL);  // unpaced: no pause
    QVERIFY(logs[0].nTimeAfter > 0);
    // An unpaced send skips the pause but still records its time, so a paced send that follows
    // keeps its distance from it.
    QCOMPARE(logs[1].nLastBefore, logs[0].nTimeAfter);
    // The paced send waited for what was left of the 250 ms, unless this
    // thread was itself held up longer than that in between.
    if (nGapMs < 200)
        QVERIFY2(logs[1].nSleepTime > 0 && logs[1].nSleepTime <= 250, qPrintable(QString::number(logs[1].nSleepTime)));
}

// Three ways to pass no bytes. The null buffer comes with a valid length of 4, so the pointer
// itself has to be checked, not just the length.
void TestRobotLink::sendWithoutBytesStillPaces_data()
{
    QTest::addColumn<bool>("bNullBuffer");
    QTest::addColumn<int>("nLen");
    QTest::newRow("null buffer") << true << 4;
    QTest::newRow("zero length") << false << 0;
    QTest::newRow("negative length") << false << -3;
}

void TestRobotLink::sendWithoutBytesStillPaces()
{
    startController();
    QFETCH(bool, bNullBuffer);
    QFETCH(int, nLen);
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    QCOMPARE(m_pController->Req_OpenPort(1, 0x0483, 0x5750), 1);
    unsigned char payload[] = {1, 2, 3, 4};
    CapturedMessages messages;

    QCOMPARE(m_pController->SendData(bNullBuffer ? nullptr : payload, nLen, 1), 0);
    QElapsedTimer second;
    second.start();
    QCOMPARE(m_pController->SendData(bNullBuffer ? nullptr : payload, nLen, 1), 0);
    const qint64 nSecondMs = second.elapsed();

    // No bytes means no write at all, rather than a report holding nothing but its number.
    QVERIFY(HidStandIn::writes().empty());
    const std::vector<SendLog> logs = sendLogs(messages.all());
    QCOMPARE(logs.size(), size_t(2));
    QCOMPARE(logs[0].nSleepTime, 0LL);
    QCOMPARE(logs[1].nLastBefore, logs[0].nTimeAfter);
    // Right after the first, the second send paused for the gap (a lower
    // bound: the pause is behaviour) and said so.
    QVERIFY2(nSecondMs >= 249, qPrintable(QString::number(nSecondMs)));
    QVERIFY2(logs[1].nSleepTime > 0 && logs[1].nSleepTime <= 250, qPrintable(QString::number(logs[1].nSleepTime)));
}

void TestRobotLink::sendsWhileGuiOpensAndCloses_data()
{
    QTest::addColumn<bool>("bHid");
    QTest::newRow("HID") << true;
    QTest::newRow("serial") << false;
}

void TestRobotLink::sendsWhileGuiOpensAndCloses()
{
    QFETCH(bool, bHid);
    PtyRobotFixture serialRobot;
    QVERIFY2(serialRobot.isValid(), qPrintable(serialRobot.errorString()));
    // With both robots present the HID one is preferred, as autoOpenPrefersHid shows, so attaching
    // it is enough to switch the whole test over to HID.
    if (bHid)
        HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    startController();
    CapturedMessages messages;  // keeps the send lines off the output
    std::atomic<bool> bStop{false};
    std::atomic<int> nSends{0};
    // Filled by the robot thread and read here after that thread is joined, so it needs no lock.
    QByteArray received;
    // Keeps emptying the serial line, so that the sender's writes do not stall on a full one.
    std::thread robot([&] {
        while (!bStop)
            received += serialRobot.drainFromPort(20);
    });
    std::thread sender([&] {
        unsigned char payload[] = {0xFA, 0xAF};
        while (!bStop) {
            // Unpaced, because a pause of 250 ms between sends would leave few of them overlapping
            // the opens and closes below.
            m_pController->SendData(payload, 2, 0);
            ++nSends;
        }
    });
    // Forty steps make ten rounds of auto-open, close, connect and disconnect. The last step, 39,
    // is a disconnect, so the link ends closed. The 2 ms between steps give sends a chance to meet
    // both an open and a closed port.
    for (int i = 0; i < 40; ++i) {
        switch (i % 4) {
        case 0:
            m_pController->Req_AutoOpenPort();
            break;
        case 1:
            m_pController->Req_ClosePort();
            break;
        case 2:
            m_pController->Req_Connect();
            break;
        default:
            m_pController->Req_Disconnect();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Both threads must be joined before any check, since a failed check returns at once and
    // destroying a running std::thread ends the process.
    bStop = true;
    sender.join();
    robot.join();

    QVERIFY(nSends > 0);
    if (bHid)
        QVERIFY(!HidStandIn::writes().empty());
    else
        QVERIFY(received.contains("\xFA\xAF"));
    // cleanup() checks that no send reached a closed or deleted device.
}

void TestRobotLink::hotPlugOpensAndClosesTheLink()
{
    PtyRobotFixture serialRobot;
    QVERIFY2(serialRobot.isValid(), qPrintable(serialRobot.errorString()));
    // The robot starts out absent, so the start-up attempt fails and the later connection can come
    // from the plug alone.
    QVERIFY(serialRobot.unplug());
    // Passes plug and unplug events on to the controller. Tests that do not install it, such as
    // connectWhileOpenWhoseReopeningFails, rely on no removal being noticed.
    RobotDeviceChangeForwarder filter;
    qApp->installNativeEventFilter(&filter);
    startController();
    LinkStateRecorder observer(m_pController);
    // The first attempt comes by itself after start-up and finds nothing.
    QTRY_COMPARE_WITH_TIMEOUT(observer.states(), std::vector<unsigned int>{0}, 10000);

    const double dPluggedAt = observer.now();
    QVERIFY(serialRobot.plug());
    QTRY_COMPARE_WITH_TIMEOUT(observer.states().size(), size_t(2), 10000);
    // Uses the recorder's own time stamp: the waiting macro above polls at intervals and would add
    // its own delay to the measurement.
    const double dConnectedAfter = observer.times()[1] - dPluggedAt;
    QCOMPARE(observer.states()[1], 1u);
    QCOMPARE(m_pController->GetPortOpenState(), 1);

    const double dUnpluggedAt = observer.now();
    QVERIFY(serialRobot.unplug());
    QTRY_COMPARE_WITH_TIMEOUT(observer.states().size(), size_t(3), 10000);
    const double dDisconnectedAfter = observer.times()[2] - dUnpluggedAt;
    QCOMPARE(observer.states()[2], 0u);
    QCOMPARE(m_pController->GetPortOpenState(), 0);
    qApp->removeNativeEventFilter(&filter);

    qInfo("connected %.1f ms after the plug, disconnected %.1f ms after the unplug", dConnectedAfter,
          dDisconnectedAfter);
    // The timers' delays, and no more than what it takes to notice the change.
    // The timers' delays, give or take a millisecond of clock rounding; the
    // bounds above them only tell the two timers apart and catch hangs.
    QVERIFY2(dConnectedAfter >= 1490 && dConnectedAfter < 4500, qPrintable(QString::number(dConnectedAfter)));
    // The two ranges do not overlap. A disconnect after 1500 ms, the connect delay, fails here,
    // and a connect after 200 ms fails the check above.
    QVERIFY2(dDisconnectedAfter >= 190 && dDisconnectedAfter < 1400, qPrintable(QString::number(dDisconnectedAfter)));
}

// The rows differ in what first meets the dead line: a send, the receiving side, or nothing at
// all. The outcome must be the same for each.
void TestRobotLink::deadLineIsLinkLost_data()
{
    QTest::addColumn<bool>("bHid");
    QTest::addColumn<int>("nHow");  // 0 a send fails, 1 while receiving, 2 idle
    QTest::newRow("serial hang-up found by a send") << false << 0;
    QTest::newRow("serial hang-up while receiving") << false << 1;
    QTest::newRow("serial hang-up on an idle link") << false << 2;
    QTest::newRow("HID write fails") << true << 0;
    QTest::newRow("HID read fails") << true << 1;
}

void TestRobotLink::deadLineIsLinkLost()
{
    QFETCH(bool, bHid);
    QFETCH(int, nHow);
    PtyRobotFixture serialRobot;
    QVERIFY2(serialRobot.isValid(), qPrintable(serialRobot.errorString()));
    if (bHid)
        HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    startController();
    LinkStateRecorder observer(m_pController);
    // Waits for the start-up connect to open the link, so the line dies under a link that is known
    // to be up.
    QTRY_COMPARE_WITH_TIMEOUT(observer.states(), std::vector<unsigned int>{1}, 10000);
    if (nHow == 1)
        QCOMPARE(m_pController->getPortInterface()->StartMonitoring(), 1);
    CapturedMessages messages;

    // The robot's end goes away, but no removal comes.
    if (bHid) {
        // Reads and writes fail together, as with a real removal, so both sides may notice the
        // loss; it must still be reported once.
        HidStandIn::setWriteFailing(true);
        HidStandIn::setReadFailing(true);
    } else {
        QVERIFY(serialRobot.hangUp());
    }
    if (nHow == 0) {
        unsigned char payload[] = {0xFA, 0xAF};
        // The loss is found outside the main thread. The join blocks the main event loop, so a
        // send that waited for that loop to deal with the loss would hang here.
        std::thread sender([this, &payload] { m_pController->SendData(payload, 2, 0); });
        sender.join();
    }
    QTRY_COMPARE_WITH_TIMEOUT(observer.states(), (std::vector<unsigned int>{1, 0}), 5000);
    QCOMPARE(m_pController->GetPortOpenState(), 0);
    QVERIFY(!m_pController->getPortInterface());
    QCOMPARE(messages.startingWith(QStringLiteral("CRobotController: the line to the robot is gone")).size(), 1);
    // The closed transport's reason outlives it.
    const RobotSystemError error = m_pController->lastSystemError();
    // A reason must be recorded for either transport, but the exact kind is required just for the
    // serial hang-up.
    QVERIFY(error.isError());
    if (!bHid)
        QCOMPARE(error.kind, RobotSystemError::Kind::DeviceGone);
}

void TestRobotLink::robotBouncedWithinTheDisconnectWaitReconnects()
{
    PtyRobotFixture serialRobot;
    QVERIFY2(serialRobot.isValid(), qPrintable(serialRobot.errorString()));
    RobotDeviceChangeForwarder filter;
    qApp->installNativeEventFilter(&filter);
    startController();
    LinkStateRecorder observer(m_pController);
    QTRY_COMPARE_WITH_TIMEOUT(observer.states(), std::vector<unsigned int>{1}, 10000);

    // Out and back in well within the 200 ms disconnect wait.
    QVERIFY(serialRobot.unplug());
    QVERIFY(serialRobot.plug());
    // The 0 in the middle is the point: the robot's return does not cancel the closing of the old
    // line. The link goes down and then comes up again on the new one.
    QTRY_COMPARE_WITH_TIMEOUT(observer.states(), (std::vector<unsigned int>{1, 0, 1}), 10000);
    QCOMPARE(m_pController->GetPortOpenState(), 1);
    qApp->removeNativeEventFilter(&filter);
}

void TestRobotLink::closeOnAStalledLineReturnsWithinTheLineTime()
{
    PtyRobotFixture serialRobot;
    QVERIFY2(serialRobot.isValid(), qPrintable(serialRobot.errorString()));
    startController();
    LinkStateRecorder observer(m_pController);
    QTRY_COMPARE_WITH_TIMEOUT(observer.states(), std::vector<unsigned int>{1}, 10000);
    CapturedMessages messages;
    // One send first: what is set up once per process (the log file) is
    // not a leak.
    unsigned char warmUp[] = {0xFA, 0xAF};
    m_pController->SendData(warmUp, 2, 0);
    // Closed before counting, so the baseline is a controller without a link, the same state as
    // after the measured close.
    QCOMPARE(m_pController->Req_ClosePort(), 1);
    const int nFdsBefore = entriesIn("/proc/self/fd");
    const int nThreadsBefore = entriesIn("/proc/self/task");

    QCOMPARE(m_pController->Req_OpenPort(0, 0x0403, 0x6001, 9600), 1);
    QCOMPARE(m_pController->getPortInterface()->StartMonitoring(), 1);
    // The robot reads nothing: the sender fills the line until a write can
    // no longer end, then keeps trying, paced as every client sends.
    std::atomic<bool> bStop{false};
    std::atomic<bool> bPaced{false};
    std::thread sender([&] {
        // At 9600 baud and ten bits a byte, 512 bytes take 533 ms; with a margin of 2000 ms that
        // gives the 2533 ms used below. The limit for the close is then 2 * 2533 + 1000 = 6066 ms,
        // well before the watchdog steps in at 10 s.
        QByteArray frame(512, '\x5A');
        while (!bStop)
            m_pController->SendData(reinterpret_cast<unsigned char*>(frame.data()), frame.size(), bPaced ? 1 : 0);
    });
    // Gives the unpaced sender time to fill the line, so that the close meets a write that cannot
    // finish.
    QTest::qWait(1500);
    bPaced = true;
    // Should the close wait for the port's own write timeout (minutes), the
    // robot reads again after 10 s so that the test ends.
    std::atomic<bool> bClosed{false};
    std::thread watchdog([&] {
        QElapsedTimer waited;
        waited.start();
        while (!bClosed && waited.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        while (!bClosed)
            serialRobot.drainFromPort(20);
    });
    QElapsedTimer closing;
    closing.start();
    QCOMPARE(m_pController->Req_ClosePort(), 1);
    const qint64 nClosingMs = closing.elapsed();
    bClosed = true;
    bStop = true;
    // Both helper threads must have ended before the counts below, or they would be taken for
    // leaked ones.
    watchdog.join();
    sender.join();

    // A send waits at most the line time of a 512-byte frame at 9600 baud
    // plus the margin (2533 ms), and the close as long again; the rest is
    // slack for a loaded or instrumented run.
    QVERIFY2(nClosingMs < 2 * 2533 + 1000, qPrintable(QString::number(nClosingMs)));
    // Equal counts show that the closed port left no thread running and no descriptor open, even
    // though a write was stuck when it closed.
    QCOMPARE(entriesIn("/proc/self/task"), nThreadsBefore);
    QCOMPARE(entriesIn("/proc/self/fd"), nFdsBefore);
}

void TestRobotLink::pacedSendsReachTheRobotAQuarterSecondApart_data()
{
    QTest::addColumn<int>("nFirstTakenLateMs");
    QTest::newRow("reports taken at once") << 0;
    // The writer's thread late (a loaded machine), or the device: the first
    // report reaches the robot only then, and the gap must run from there.
    QTest::newRow("first report taken 120 ms late") << 120;
}

// Measured where the bytes reach the device: a pseudo-terminal's delivery
// jitter under load would blur the gap.
void TestRobotLink::pacedSendsReachTheRobotAQuarterSecondApart()
{
    QFETCH(int, nFirstTakenLateMs);
    startController();
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    QCOMPARE(m_pController->Req_OpenPort(1, 0x0483, 0x5750), 1);
    CapturedMessages messages;
    unsigned char first[] = {0x11};
    unsigned char second[] = {0x22};
    // Set before the first send, so the report is sure to be held back. In the row with 0 nothing
    // is held, and the release thread merely clears a flag that is already off.
    HidStandIn::holdWrites(nFirstTakenLateMs > 0);
    std::thread release([nFirstTakenLateMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(nFirstTakenLateMs));
        HidStandIn::holdWrites(false);
    });
    QCOMPARE(m_pController->SendData(first, 1, 1), 0);
    release.join();
    QCOMPARE(m_pController->SendData(second, 1, 1), 0);
    const std::vector<qint64> times = HidStandIn::writeTimesNs();
    QCOMPARE(times.size(), size_t(2));
    // Counted from when the device took the first report. Taken at 120 ms, the second may not
    // arrive before about 370 ms; a gap counted from the call would let it through at 250 ms, only
    // 130 ms later. The division drops fractions, hence the bound of 249.
    const qint64 nGapMs = (times[1] - times[0]) / 1000000;
    QVERIFY2(nGapMs >= 249, qPrintable(QString::number(nGapMs)));
}

void TestRobotLink::connectWhileOpenWhoseReopeningFails()
{
    PtyRobotFixture serialRobot;
    QVERIFY2(serialRobot.isValid(), qPrintable(serialRobot.errorString()));
    startController();
    LinkStateRecorder observer(m_pController);
    QTRY_COMPARE_WITH_TIMEOUT(observer.states(), std::vector<unsigned int>{1}, 10000);
    CapturedMessages messages;
    // The robot is gone, but no removal was handed to the controller.
    QVERIFY(serialRobot.unplug());

    // The old link is closed before the new search, which finds nothing, so the controller ends up
    // closed instead of keeping the dead line.
    QCOMPARE(m_pController->Req_Connect(), false);

    QCOMPARE(m_pController->GetPortOpenState(), 0);
    // Lets the event loop run, so a late state report would still be caught. None may come: the
    // caller learns of the failure from the return value.
    QTest::qWait(500);
    QCOMPARE(observer.states(), std::vector<unsigned int>{1});
}

void TestRobotLink::hidLibraryLivesWithTheController()
{
    // Creating the controller is what loads the library, so nothing may have called hid_init
    // before it.
    QCOMPARE(HidStandIn::countCalls(QStringLiteral("hid_init")), 0);
    startController();
    QCOMPARE(HidStandIn::countCalls(QStringLiteral("hid_init")), 1);
    QCOMPARE(HidStandIn::countCalls(QStringLiteral("hid_exit")), 0);
    // Released here and not left to cleanup(), so that hid_exit can be observed. cleanup() then
    // calls the release once more with no controller left.
    ReleaseRobotController();
    m_pController = nullptr;
    QCOMPARE(HidStandIn::calls().filter(QRegularExpression(QStringLiteral("^hid_(init|exit)$"))),
             (QStringList{QStringLiteral("hid_init"), QStringLiteral("hid_exit")}));
}

QTEST_MAIN(TestRobotLink)
#include "tst_robotlink.moc"
