// Several robots on one machine: the link names the robot it opened, opens
// the robot chosen by serial number, node or path, stays down naming the
// robots present when the chosen one is absent, never opens a device outside
// the robot table, and moves an open link to a robot chosen later. Two
// USB-serial robots of one model, each a pseudo-terminal, in one fixture tree.
#include "HidApiStandIn.h"
#include "PtyRobotFixture.h"

#include "Robot/RobotController.h"
#include "RobotLink.h"
#include "RobotProtocol.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>

namespace {

// Holds a node as a serial program does: its lock, taken on an open of our own.
class NodeHolder
{
public:
    explicit NodeHolder(const QString& strPath)
        : m_nFd(::open(QFile::encodeName(strPath).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
        m_bHeld = m_nFd >= 0 && flock(m_nFd, LOCK_EX | LOCK_NB) == 0;
    }
    ~NodeHolder()
    {
        if (m_nFd >= 0)
            ::close(m_nFd);
    }
    bool isHeld() const { return m_bHeld; }

private:
    int m_nFd;
    bool m_bHeld = false;
};

} // namespace

class TestRobotChoice : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void statusNamesTheOpenedRobot_data();
    void statusNamesTheOpenedRobot();
    void preferenceChoosesTheRobot_data();
    void preferenceChoosesTheRobot();
    void ambiguousChoiceOpensNone_data();
    void ambiguousChoiceOpensNone();
    void choosingMovesAnOpenLink();
    void bytesOfTheRobotLeftNeverCountAsTheNextOnes();
    void linkOpenedFirstOutlivesTheStartUpConnect_data();
    void linkOpenedFirstOutlivesTheStartUpConnect();

private:
    QString devPath(const QString& strNode) const { return m_pFirst->devRoot() + QLatin1Char('/') + strNode; }

    std::unique_ptr<PtyRobotFixture> m_pFirst;
    std::unique_ptr<PtyRobotFixture> m_pSecond;
};

void TestRobotChoice::init()
{
    HidStandIn::reset();
    m_pFirst = std::make_unique<PtyRobotFixture>(UsbDeviceSpec::serialRobot(QStringLiteral("1-1"), QStringLiteral("ttyUSB0"), QStringLiteral("FIRST001")));
    QVERIFY2(m_pFirst->isValid(), qPrintable(m_pFirst->errorString()));
    m_pSecond = std::make_unique<PtyRobotFixture>(UsbDeviceSpec(), PtyRobotFixture::Roots::LeftToTest);
    QVERIFY2(m_pSecond->isValid(), qPrintable(m_pSecond->errorString()));
    QVERIFY2(m_pFirst->addRobot(*m_pSecond, UsbDeviceSpec::serialRobot(QStringLiteral("1-2"), QStringLiteral("ttyUSB1"), QStringLiteral("SECOND02"))),
             qPrintable(m_pFirst->errorString()));
    CreateRobotController(nullptr);
}

void TestRobotChoice::cleanup()
{
    ReleaseRobotController();
    m_pSecond.reset();
    m_pFirst.reset();
}

void TestRobotChoice::statusNamesTheOpenedRobot_data()
{
    QTest::addColumn<bool>("bFirstBusy");
    QTest::addColumn<QString>("strNode");
    QTest::addColumn<QString>("strSerial");
    QTest::newRow("both free: the first") << false << "ttyUSB0" << "FIRST001";
    QTest::newRow("the first busy: the second") << true << "ttyUSB1" << "SECOND02";
}

// The status names the device the controller opened, not the first one
// present: with the first held by another program, that is the second.
void TestRobotChoice::statusNamesTheOpenedRobot()
{
    QFETCH(bool, bFirstBusy);
    QFETCH(QString, strNode);
    QFETCH(QString, strSerial);
    std::unique_ptr<NodeHolder> pHolder;
    if (bFirstBusy) {
        pHolder = std::make_unique<NodeHolder>(devPath(QStringLiteral("ttyUSB0")));
        QVERIFY(pHolder->isHeld());
    }
    RobotLink link;

    QVERIFY(link.connectNow());

    const RobotDevice device = link.status().device;
    QCOMPARE(device.node(), strNode);
    QCOMPARE(device.strSerialNumber, strSerial);
    QCOMPARE(device.strModel, QStringLiteral("USB-serial robot (FT232R adapter)"));
    QVERIFY2(link.status().text().contains(strNode), qPrintable(link.status().text()));
    QVERIFY(g_pRobotController->openedDevice().isSameDevice(device));
    // And it is that robot the bytes reach.
    QVERIFY(link.sendFrame(QByteArray::fromHex("faaf00040500000009ed")));
    QSignalSpy finished(&link, &RobotLink::sigSendFinished);
    QVERIFY(finished.wait(5000));
    const PtyRobotFixture& reached = bFirstBusy ? *m_pSecond : *m_pFirst;
    QCOMPARE(reached.readFromPort(10, 3000), QByteArray::fromHex("faaf00040500000009ed"));
}

void TestRobotChoice::preferenceChoosesTheRobot_data()
{
    QTest::addColumn<QString>("strSpec");
    // Empty: the link stays down.
    QTest::addColumn<QString>("strNode");
    QTest::newRow("none: the first in order") << "" << "ttyUSB0";
    QTest::newRow("serial number") << "SECOND02" << "ttyUSB1";
    QTest::newRow("serial number, other case") << "second02" << "ttyUSB1";
    QTest::newRow("node") << "ttyUSB1" << "ttyUSB1";
    QTest::newRow("node of the first") << "ttyUSB0" << "ttyUSB0";
    QTest::newRow("path") << "$DEV/ttyUSB1" << "ttyUSB1";
    QTest::newRow("absent") << "NOPE99" << "";
    // A USB-serial device of other ids, with a line that would open: not a
    // robot of the table, never opened.
    QTest::newRow("outside the robot table, node") << "ttyUSB7" << "";
    QTest::newRow("outside the robot table, serial") << "OTHER777" << "";
    QTest::newRow("outside the robot table, path") << "$DEV/ttyUSB7" << "";
}

void TestRobotChoice::preferenceChoosesTheRobot()
{
    QFETCH(QString, strSpec);
    QFETCH(QString, strNode);
    UsbDeviceSpec other = UsbDeviceSpec::serialRobot(QStringLiteral("1-3"), QStringLiteral("ttyUSB7"), QStringLiteral("OTHER777"));
    other.vid = QStringLiteral("1a86");
    other.pid = QStringLiteral("7523");
    PtyRobotFixture otherLine(UsbDeviceSpec(), PtyRobotFixture::Roots::LeftToTest);
    QVERIFY2(m_pFirst->addRobot(otherLine, other), qPrintable(m_pFirst->errorString()));
    strSpec.replace(QStringLiteral("$DEV"), m_pFirst->devRoot());
    RobotLink link;
    QSignalSpy states(&link, &RobotLink::sigLinkState);

    link.setPreferredRobot(strSpec);

    QCOMPARE(link.preferredRobot(), strSpec);
    QCOMPARE(g_pRobotController->preferredDevice(), strSpec);
    if (!strNode.isEmpty()) {
        QVERIFY2(link.isConnected(), qPrintable(link.status().text()));
        QCOMPARE(link.status().device.node(), strNode);
        QCOMPARE(g_pRobotController->openedDevice().node(), strNode);
        return;
    }
    QVERIFY(!link.isConnected());
    QCOMPARE(g_pRobotController->GetPortOpenState(), 0);
    QCOMPARE(states.count(), 1);
    const RobotLinkStatus status = link.status();
    QCOMPARE(status.problem, RobotLinkStatus::Problem::PreferredMissing);
    // Names the robot asked for and the robots present, not the other device.
    const QString strText = status.text();
    for (const QString& strPart : {strSpec, QStringLiteral("ttyUSB0 FIRST001"), QStringLiteral("ttyUSB1 SECOND02")})
        QVERIFY2(strText.contains(strPart), qPrintable(strText));
    QVERIFY2(!strText.contains(QStringLiteral("1a86:7523")), qPrintable(strText));
    // The controller's own attempts keep to the choice too.
    QCOMPARE(g_pRobotController->Req_AutoOpenPort(), 0);
}

void TestRobotChoice::ambiguousChoiceOpensNone_data()
{
    QTest::addColumn<bool>("bFirstBusy");
    QTest::newRow("both clones free") << false;
    QTest::newRow("the first clone held") << true;
}

// Cloned adapters share a serial number: a choice by it names both, and the
// link opens neither (nor the free one while the other is held), saying so.
void TestRobotChoice::ambiguousChoiceOpensNone()
{
    QFETCH(bool, bFirstBusy);
    PtyRobotFixture clone(UsbDeviceSpec(), PtyRobotFixture::Roots::LeftToTest);
    QVERIFY2(m_pFirst->addRobot(clone,
                                UsbDeviceSpec::serialRobot(QStringLiteral("1-3"), QStringLiteral("ttyUSB2"),
                                                           QStringLiteral("FIRST001"))),
             qPrintable(m_pFirst->errorString()));
    std::unique_ptr<NodeHolder> pHolder;
    if (bFirstBusy) {
        pHolder = std::make_unique<NodeHolder>(devPath(QStringLiteral("ttyUSB0")));
        QVERIFY(pHolder->isHeld());
    }
    RobotLink link;

    link.setPreferredRobot(QStringLiteral("FIRST001"));

    QVERIFY2(!link.isConnected(), qPrintable(link.status().text()));
    QCOMPARE(g_pRobotController->Req_AutoOpenPort(), 0);
    const RobotLinkStatus status = link.status();
    QCOMPARE(status.problem, RobotLinkStatus::Problem::PreferredAmbiguous);
    const QString strText = status.text();
    for (const QString& strPart : {QStringLiteral("ttyUSB0 FIRST001"), QStringLiteral("ttyUSB2 FIRST001"),
                                   devPath(QStringLiteral("ttyUSB0")), devPath(QStringLiteral("ttyUSB2"))})
        QVERIFY2(strText.contains(strPart), qPrintable(strText));
    QVERIFY2(!strText.contains(QStringLiteral("SECOND02")), qPrintable(strText));
}

// A robot chosen while the link is open to another: the link moves to it;
// one that is absent takes the link down, saying so.
void TestRobotChoice::choosingMovesAnOpenLink()
{
    RobotLink link;
    QVERIFY(link.connectNow());
    QCOMPARE(link.status().device.node(), QStringLiteral("ttyUSB0"));
    QSignalSpy states(&link, &RobotLink::sigLinkState);

    link.setPreferredRobot(QStringLiteral("SECOND02"));

    QVERIFY(link.isConnected());
    QCOMPARE(link.status().device.node(), QStringLiteral("ttyUSB1"));
    QCOMPARE(states.count(), 2);  // down from the first, up to the second
    QVERIFY(link.sendFrame(QByteArray::fromHex("faaf00040500000009ed")));
    QSignalSpy finished(&link, &RobotLink::sigSendFinished);
    QVERIFY(finished.wait(5000));
    QCOMPARE(m_pSecond->readFromPort(10, 3000), QByteArray::fromHex("faaf00040500000009ed"));
    QCOMPARE(m_pFirst->drainFromPort(300), QByteArray());

    // The same robot again: nothing moves.
    link.setPreferredRobot(QStringLiteral("ttyUSB1"));
    QCOMPARE(states.count(), 2);

    link.setPreferredRobot(QStringLiteral("GONE0000"));
    QVERIFY(!link.isConnected());
    QCOMPARE(link.status().problem, RobotLinkStatus::Problem::PreferredMissing);
    QCOMPARE(states.count(), 3);
}

void TestRobotChoice::linkOpenedFirstOutlivesTheStartUpConnect_data()
{
    QTest::addColumn<QString>("strChoice");
    QTest::addColumn<QString>("strNode");
    QTest::newRow("chosen robot") << "SECOND02" << "ttyUSB1";
    QTest::newRow("connected by hand") << "" << "ttyUSB0";
}

// The controller was made a moment ago (init), so its start-up connect is
// still pending when the link opens another way. A file sent at once runs
// past that moment (two chunks, ten frames, 2.5 s): the link stays up all
// along, never closed and reopened under the send, and the file arrives
// whole.
void TestRobotChoice::linkOpenedFirstOutlivesTheStartUpConnect()
{
    QFETCH(QString, strChoice);
    QFETCH(QString, strNode);
    RobotLink link;
    QSignalSpy states(&link, &RobotLink::sigLinkState);
    if (strChoice.isEmpty())
        QVERIFY(link.connectByHand());
    else
        link.setPreferredRobot(strChoice);
    QVERIFY2(link.isConnected(), qPrintable(link.status().text()));
    QCOMPARE(link.status().device.node(), strNode);
    QSignalSpy finished(&link, &RobotLink::sigSendFinished);
    QVERIFY(link.sendFile(3, QByteArray(2 * RobotProtocol::kChunkPayloadBytes, 'c'), QStringLiteral("c.bin"), false));

    QVERIFY(finished.wait(10000));

    QCOMPARE(finished.first().first().value<RobotLink::Outcome>(), RobotLink::Outcome::Done);
    QVERIFY(link.isConnected());
    QCOMPARE(states.count(), 1);
    QCOMPARE(states.first().first().toBool(), true);
    const PtyRobotFixture& reached = strNode == QLatin1String("ttyUSB1") ? *m_pSecond : *m_pFirst;
    const QByteArray received = reached.drainFromPort(500);
    QCOMPARE(received.size(), 10 * (RobotProtocol::kChunkPayloadBytes + 11));
}

// The first robot streams while the link moves to the second: every byte of
// the first reaches the client before the link goes down, none after it, so
// none is taken for the second robot's.
void TestRobotChoice::bytesOfTheRobotLeftNeverCountAsTheNextOnes()
{
    RobotLink link;
    QVERIFY(link.connectNow());
    QCOMPARE(link.status().device.strSerialNumber, QStringLiteral("FIRST001"));
    QVERIFY(link.setReceiving(true));
    QTest::qWait(200);
    QByteArray afterSwitch;
    bool bSwitched = false;
    connect(&link, &RobotLink::sigLinkState, this, [&bSwitched](bool bUp) { bSwitched = bSwitched || bUp; });
    connect(&link, &RobotLink::sigBytesReceived, this, [&](const QByteArray& bytes) {
        if (bSwitched)
            afterSwitch += bytes;
    });
    std::atomic<bool> bDone{false};
    const PtyRobotFixture* pFirst = m_pFirst.get();
    std::thread firstRobot([&bDone, pFirst]() {
        while (!bDone)
            pFirst->writeToPort(QByteArray(256, 'A'), 20);
    });
    QTest::qWait(300);
    link.setPreferredRobot(QStringLiteral("SECOND02"));
    QVERIFY(bSwitched);
    QCOMPARE(link.status().device.strSerialNumber, QStringLiteral("SECOND02"));
    // The second robot's receive thread drops what its line held before it.
    QTest::qWait(200);
    QVERIFY(m_pSecond->writeToPort("BB"));
    QTRY_VERIFY_WITH_TIMEOUT(afterSwitch.contains("BB"), 5000);
    bDone = true;
    firstRobot.join();
    QCOMPARE(afterSwitch, QByteArray("BB"));
}

QTEST_MAIN(TestRobotChoice)
#include "tst_robotchoice.moc"
