// What every transport keeps under pressure, shown on each through the link
// every client uses: a USB-serial robot on a pseudo-terminal and a HID robot
// on the hidapi stand-in. Each test is one table over the two.
#include "HidApiStandIn.h"
#include "PtyRobotFixture.h"

#include "private/MyHidClass.h"
#include "Robot/RobotController.h"
#include "Robot/SerialPort.h"
#include "RobotDeviceChangeForwarder.h"
#include "RobotLink.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include <cerrno>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

enum class Kind { Serial, Hid };

const QString kHidrawPath = QStringLiteral("/dev/hidraw0");
const QByteArray kCmdFrame = QByteArray::fromHex("faaf000405000000 09ed");
// What the stand-in's robot sends in one input report.
const int kReportBytes = 64;
// Longer than any wait below: a test that hangs fails instead.
const int kWaitMs = 20000;

void addKinds()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("serial") << int(Kind::Serial);
    QTest::newRow("hid") << int(Kind::Hid);
}

QByteArray randomBytes(int nCount)
{
    QByteArray bytes(nCount, Qt::Uninitialized);
    QRandomGenerator generator(nCount);
    for (char& c : bytes)
        c = static_cast<char>(generator.bounded(256));
    return bytes;
}

RobotLink::Outcome waitForOutcome(QSignalSpy& finished, int nTimeoutMs)
{
    if (finished.isEmpty() && !finished.wait(nTimeoutMs))
        return static_cast<RobotLink::Outcome>(-1);
    return finished.first().first().value<RobotLink::Outcome>();
}

// Collects what the link delivers; the test's own event loop runs it.
class Collector : public QObject
{
public:
    explicit Collector(RobotLink& link)
    {
        connect(&link, &RobotLink::sigBytesReceived, this, [this](const QByteArray& bytes) { received += bytes; });
    }
    bool waitFor(int nBytes, int nTimeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (received.size() < nBytes && clock.elapsed() < nTimeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return received.size() >= nBytes;
    }
    QByteArray received;
};

} // namespace

class TestTransportContract : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void closeTwice_data() { addKinds(); }
    void closeTwice();
    void closeRacingASend_data() { addKinds(); }
    void closeRacingASend();
    void stalledSendEndsWithinHalfASecond_data();
    void stalledSendEndsWithinHalfASecond();
    void slowReaderLosesNothing_data() { addKinds(); }
    void slowReaderLosesNothing();
    void holdToggledThousandsOfTimesUnderAStream_data() { addKinds(); }
    void holdToggledThousandsOfTimesUnderAStream();
    void receiveSwitchedThousandsOfTimesUnderAStream_data() { addKinds(); }
    void receiveSwitchedThousandsOfTimesUnderAStream();
    void nothingOfALinkArrivesAfterItsEnd_data() { addKinds(); }
    void nothingOfALinkArrivesAfterItsEnd();
    void removalOfAnotherRobotLeavesTheLink_data();
    void removalOfAnotherRobotLeavesTheLink();

private:
    // The robot of the row, connected through a new link.
    std::unique_ptr<RobotLink> connectRobot(Kind kind);
    // Plays the robot sending bytes: on the pseudo-terminal's far end (the
    // write waits while the line is held back) or as HID input reports.
    void robotSends(Kind kind, const QByteArray& bytes);
    void stall(Kind kind, bool bStalled);
    // What the robot has taken so far: HID reports written, or serial bytes
    // read off the line since the test began.
    int arrivedAtRobot(Kind kind);

    std::unique_ptr<PtyRobotFixture> m_pRobot;
    RobotDeviceChangeForwarder m_filter;
    std::thread m_robotWriter;
    std::atomic<bool> m_bStopWriter{false};
    int m_nSerialBytesArrived = 0;
};

void TestTransportContract::init()
{
    HidStandIn::reset();
    m_nSerialBytesArrived = 0;
    // The serial robot is in the tree for both rows; with the HID robot
    // attached too, the link opens that one (the device table's order).
    m_pRobot = std::make_unique<PtyRobotFixture>();
    QVERIFY2(m_pRobot->isValid(), qPrintable(m_pRobot->errorString()));
    CreateRobotController(nullptr);
    QCoreApplication::instance()->installNativeEventFilter(&m_filter);
}

void TestTransportContract::cleanup()
{
    HidStandIn::holdWrites(false);
    if (m_pRobot)
        tcflow(m_pRobot->slaveFd(), TCOON);
    m_bStopWriter = true;
    if (m_robotWriter.joinable())
        m_robotWriter.join();
    QCoreApplication::instance()->removeNativeEventFilter(&m_filter);
    ReleaseRobotController();
    m_pRobot.reset();
    QVERIFY2(HidStandIn::misuses().isEmpty(), qPrintable(HidStandIn::misuses().join(QLatin1Char('\n'))));
}

std::unique_ptr<RobotLink> TestTransportContract::connectRobot(Kind kind)
{
    if (kind == Kind::Hid)
        HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    auto pLink = std::make_unique<RobotLink>();
    if (!pLink->connectNow())
        return nullptr;
    IMyPortInterface* pPort = g_pRobotController->getPortInterface();
    const bool bRightKind = kind == Kind::Hid ? dynamic_cast<CMyHidClass*>(pPort) != nullptr
                                              : dynamic_cast<CSerialPort*>(pPort) != nullptr;
    return bRightKind ? std::move(pLink) : nullptr;
}

void TestTransportContract::robotSends(Kind kind, const QByteArray& bytes)
{
    if (kind == Kind::Hid) {
        for (int nAt = 0; nAt < bytes.size(); nAt += kReportBytes)
            HidStandIn::queueInput(bytes.mid(nAt, kReportBytes));
        return;
    }
    if (m_robotWriter.joinable())
        m_robotWriter.join();
    const PtyRobotFixture* pRobot = m_pRobot.get();
    m_bStopWriter = false;
    m_robotWriter = std::thread([this, pRobot, bytes]() {
        // The far end is non-blocking: the writer waits for room a little at
        // a time, so that the test can end a stream nobody reads any more.
        const int nFd = pRobot->masterFd();
        for (int nAt = 0; nAt < bytes.size() && !m_bStopWriter;) {
            pollfd room = {nFd, POLLOUT, 0};
            if (poll(&room, 1, 100) <= 0)
                continue;
            const ssize_t nWritten = ::write(nFd, bytes.constData() + nAt, static_cast<size_t>(bytes.size() - nAt));
            if (nWritten > 0)
                nAt += static_cast<int>(nWritten);
            else if (nWritten < 0 && errno != EAGAIN && errno != EINTR)
                return;
        }
    });
}

int TestTransportContract::arrivedAtRobot(Kind kind)
{
    if (kind == Kind::Hid)
        return static_cast<int>(HidStandIn::writes().size());
    m_nSerialBytesArrived += m_pRobot->drainFromPort(20).size();
    return m_nSerialBytesArrived;
}

void TestTransportContract::stall(Kind kind, bool bStalled)
{
    if (kind == Kind::Hid)
        HidStandIn::holdWrites(bStalled);
    else
        QCOMPARE(tcflow(m_pRobot->slaveFd(), bStalled ? TCOOFF : TCOON), 0);
}

void TestTransportContract::closeTwice()
{
    QFETCH(int, kind);
    const std::unique_ptr<RobotLink> pLink = connectRobot(Kind(kind));
    QVERIFY(pLink);
    QVERIFY(pLink->setReceiving(true));
    QCOMPARE(g_pRobotController->Req_ClosePort(), 1);
    QCOMPARE(g_pRobotController->Req_ClosePort(), 0);
    QCOMPARE(g_pRobotController->GetPortOpenState(), 0);
    pLink->disconnectByHand();
    pLink->disconnectByHand();
    QVERIFY(!g_pRobotController->getPortInterface());
    if (Kind(kind) == Kind::Hid)
        QCOMPARE(HidStandIn::countCalls(QStringLiteral("hid_close")), 1);
    // The port is free again: it opens as before.
    QVERIFY(pLink->connectByHand());
}

// A send job under way while the user closes and opens the link over and
// over: every job ends, once, nothing waits for a write, and nothing of the
// job reaches the robot once the close returned (a frame's later copies
// included). The transport shared between the sender and the close is also
// watched by the sanitizer runs.
void TestTransportContract::closeRacingASend()
{
    QFETCH(int, kind);
    const std::unique_ptr<RobotLink> pLink = connectRobot(Kind(kind));
    QVERIFY(pLink);
    QSignalSpy finished(pLink.get(), &RobotLink::sigSendFinished);
    for (int i = 0; i < 20; ++i) {
        finished.clear();
        QVERIFY(pLink->sendFile(3, QByteArray(600, char(i)), QStringLiteral("race.bin"), false));
        QTest::qWait(i * 7 % 60);
        QElapsedTimer closing;
        closing.start();
        pLink->disconnectByHand();
        QVERIFY2(closing.elapsed() < 500, qPrintable(QString::number(closing.elapsed())));
        const int nArrivedBefore = arrivedAtRobot(Kind(kind));
        const RobotLink::Outcome outcome = waitForOutcome(finished, kWaitMs);
        QTest::qWait(300);
        QCOMPARE(arrivedAtRobot(Kind(kind)), nArrivedBefore);
        QVERIFY2(outcome == RobotLink::Outcome::LinkLost || outcome == RobotLink::Outcome::Stopped,
                 qPrintable(QString::number(int(outcome))));
        QCOMPARE(finished.size(), 1);
        QVERIFY(pLink->connectByHand());
    }
}

void TestTransportContract::stalledSendEndsWithinHalfASecond_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("bDisconnect");
    QTest::newRow("serial, stop") << int(Kind::Serial) << false;
    QTest::newRow("serial, disconnect") << int(Kind::Serial) << true;
    QTest::newRow("hid, stop") << int(Kind::Hid) << false;
    QTest::newRow("hid, disconnect") << int(Kind::Hid) << true;
}

// The robot stops taking bytes while a frame is being written: Stop, or the
// user's disconnect, ends the job within half a second, not when the write
// would have given up.
void TestTransportContract::stalledSendEndsWithinHalfASecond()
{
    QFETCH(int, kind);
    QFETCH(bool, bDisconnect);
    const std::unique_ptr<RobotLink> pLink = connectRobot(Kind(kind));
    QVERIFY(pLink);
    QSignalSpy finished(pLink.get(), &RobotLink::sigSendFinished);
    stall(Kind(kind), true);
    QVERIFY(pLink->sendFrame(kCmdFrame));
    QTest::qWait(300);
    QVERIFY(finished.isEmpty());
    QElapsedTimer stopping;
    stopping.start();
    if (bDisconnect)
        pLink->disconnectByHand();
    else
        pLink->stop();
    const qint64 nCallMs = stopping.elapsed();
    const RobotLink::Outcome outcome = waitForOutcome(finished, kWaitMs);
    const qint64 nEndMs = stopping.elapsed();
    QVERIFY2(nCallMs < 500, qPrintable(QString::number(nCallMs)));
    QVERIFY2(nEndMs < 500, qPrintable(QString::number(nEndMs)));
    QCOMPARE(outcome, bDisconnect ? RobotLink::Outcome::LinkLost : RobotLink::Outcome::Stopped);
    stall(Kind(kind), false);
}

// A reader that keeps stopping (0.6 s held, 0.3 s free) while the robot
// streams: every byte arrives, in order, once.
void TestTransportContract::slowReaderLosesNothing()
{
    QFETCH(int, kind);
    const std::unique_ptr<RobotLink> pLink = connectRobot(Kind(kind));
    QVERIFY(pLink);
    Collector collector(*pLink);
    QVERIFY(pLink->setReceiving(true));
    const QByteArray stream = randomBytes(Kind(kind) == Kind::Hid ? 64 * 1024 : 1024 * 1024);
    robotSends(Kind(kind), stream);
    QElapsedTimer clock;
    clock.start();
    while (collector.received.size() < stream.size() && clock.elapsed() < kWaitMs) {
        pLink->holdReceiving(true);
        QTest::qWait(600);
        pLink->holdReceiving(false);
        QTest::qWait(300);
    }
    QVERIFY(collector.waitFor(stream.size(), 2000));
    QCOMPARE(collector.received.size(), stream.size());
    QVERIFY(collector.received == stream);
}

// Back-pressure switched on and off thousands of times under a stream:
// nothing hangs, nothing is lost or reordered.
void TestTransportContract::holdToggledThousandsOfTimesUnderAStream()
{
    QFETCH(int, kind);
    const std::unique_ptr<RobotLink> pLink = connectRobot(Kind(kind));
    QVERIFY(pLink);
    Collector collector(*pLink);
    QVERIFY(pLink->setReceiving(true));
    const QByteArray stream = randomBytes(Kind(kind) == Kind::Hid ? 128 * 1024 : 2 * 1024 * 1024);
    robotSends(Kind(kind), stream);
    for (int i = 0; i < 3000; ++i) {
        pLink->holdReceiving(i % 2 == 0);
        QCoreApplication::processEvents();
    }
    pLink->holdReceiving(false);
    QVERIFY(collector.waitFor(stream.size(), kWaitMs));
    QVERIFY(collector.received == stream);
}

// The user's switch toggled thousands of times under a stream: nothing
// hangs, and once it stays on the robot's bytes arrive whole.
void TestTransportContract::receiveSwitchedThousandsOfTimesUnderAStream()
{
    QFETCH(int, kind);
    const std::unique_ptr<RobotLink> pLink = connectRobot(Kind(kind));
    QVERIFY(pLink);
    Collector collector(*pLink);
    QVERIFY(pLink->setReceiving(true));
    robotSends(Kind(kind), randomBytes(Kind(kind) == Kind::Hid ? 128 * 1024 : 2 * 1024 * 1024));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 3000; ++i) {
        QVERIFY(pLink->setReceiving(i % 2 != 0));
        // Off long enough for the receive thread to reach its next wait,
        // wherever that is.
        if (i % 2 == 0)
            QThread::msleep(1);
        QCoreApplication::processEvents();
    }
    QVERIFY(pLink->isReceiving());
    QVERIFY2(clock.elapsed() < kWaitMs, qPrintable(QString::number(clock.elapsed())));
    // The stream before is dropped in parts; what comes now is whole.
    if (m_robotWriter.joinable())
        m_robotWriter.join();
    QTest::qWait(200);
    QCoreApplication::processEvents();
    const int nBefore = collector.received.size();
    const QByteArray marker = randomBytes(4096);
    robotSends(Kind(kind), marker);
    QVERIFY(collector.waitFor(nBefore + marker.size(), kWaitMs));
    QCOMPARE(collector.received.mid(nBefore), marker);
}

// The robot streams while the user closes the link: its clients get every
// byte it delivers before they hear of the end, and none after it.
void TestTransportContract::nothingOfALinkArrivesAfterItsEnd()
{
    QFETCH(int, kind);
    const std::unique_ptr<RobotLink> pLink = connectRobot(Kind(kind));
    QVERIFY(pLink);
    QStringList seen;
    connect(pLink.get(), &RobotLink::sigBytesReceived, this, [&seen](const QByteArray&) {
        if (seen.isEmpty() || seen.last() != QLatin1String("bytes"))
            seen << QStringLiteral("bytes");
    });
    connect(pLink.get(), &RobotLink::sigLinkState, this,
            [&seen](bool bUp) { seen << (bUp ? QStringLiteral("up") : QStringLiteral("down")); });
    QVERIFY(pLink->setReceiving(true));
    robotSends(Kind(kind), randomBytes(Kind(kind) == Kind::Hid ? 64 * 1024 : 512 * 1024));
    QTRY_VERIFY_WITH_TIMEOUT(seen.contains(QStringLiteral("bytes")), kWaitMs);
    pLink->disconnectByHand();
    QTest::qWait(300);
    QCOMPARE(seen.last(), QStringLiteral("down"));
    QCOMPARE(seen.count(QStringLiteral("down")), 1);
}

void TestTransportContract::removalOfAnotherRobotLeavesTheLink_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("bOtherIsHid");
    QTest::newRow("serial link, serial robot pulled out") << int(Kind::Serial) << false;
    QTest::newRow("serial link, HID robot pulled out") << int(Kind::Serial) << true;
    QTest::newRow("hid link, serial robot pulled out") << int(Kind::Hid) << false;
    QTest::newRow("hid link, HID robot pulled out") << int(Kind::Hid) << true;
}

void TestTransportContract::removalOfAnotherRobotLeavesTheLink()
{
    QFETCH(int, kind);
    QFETCH(bool, bOtherIsHid);
    UsbDeviceSpec other = UsbDeviceSpec::serialRobot(QStringLiteral("1-3"), QStringLiteral("ttyUSB7"), QStringLiteral("OTHER777"));
    if (bOtherIsHid) {
        other.vid = QStringLiteral("0483");
        other.pid = QStringLiteral("5750");
        other.serial = QString();
        other.ttyName = QString();
        other.hidrawName = QStringLiteral("hidraw7");
    }
    QVERIFY2(m_pRobot->addUsbDevice(other), qPrintable(m_pRobot->errorString()));
    const std::unique_ptr<RobotLink> pLink = connectRobot(Kind(kind));
    QVERIFY(pLink);
    QSignalSpy states(pLink.get(), &RobotLink::sigLinkState);
    QTest::qWait(300);
    QVERIFY(m_pRobot->removeUsbDevice(other.sysName));
    // The removal arrives, and the disconnect wait would have passed.
    QTest::qWait(1000);
    QVERIFY2(states.isEmpty(), "the link went down");
    QVERIFY(pLink->isConnected());
    QCOMPARE(g_pRobotController->GetPortOpenState(), 1);
    // And it still carries frames.
    QSignalSpy finished(pLink.get(), &RobotLink::sigSendFinished);
    QVERIFY(pLink->sendFrame(kCmdFrame));
    QCOMPARE(waitForOutcome(finished, kWaitMs), RobotLink::Outcome::Done);
}

QTEST_MAIN(TestTransportContract)
#include "tst_transportcontract.moc"
