// A robot another program holds is connected once that program lets go,
// whether it exits, is killed or closes the port and keeps running, and
// whether or not it can be named; the status names only the holders still
// there; a link the user closed stays closed. The robot's USB-serial adapter
// is a pseudo-terminal; the holders are shells that open its node and take
// the lock serial programs take, as the transports do.
#include "HidApiStandIn.h"
#include "PtyRobotFixture.h"

#include "Robot/RobotController.h"
#include "RobotLink.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
const int kHangGuardMs = 15000;  // only catches hangs
// What the user is promised: connected within 2 s of the holder letting go.
const int kConnectedWithinMs = 2000;

// "held" once the shell holds the node ($1): opened, and locked with
// flock(1), which locks the shell's own open of it. Each line on its input
// is one step further; after the last one the shell exits.
const char kExitsScript[] = "exec 3<>\"$1\" && flock -xn 3 && echo held && read line";
const char kClosesScript[] =
    "exec 3<>\"$1\" && flock -xn 3 && echo held && read line && exec 3>&- && echo closed && read line";
// The shell hands its open of the node on to a child that outlives it.
const char kHandsOnScript[] =
    "exec 3<>\"$1\" && flock -xn 3 || exit 1; sleep 60 </dev/null >/dev/null 2>&1 & echo \"held $!\"; read line";

// A program holding the robot's node.
class NodeHolder
{
public:
    ~NodeHolder()
    {
        if (m_nFd >= 0)
            ::close(m_nFd);
        if (m_nHeirPid > 0)
            ::kill(static_cast<pid_t>(m_nHeirPid), SIGKILL);
        m_shell.kill();
        m_shell.waitForFinished(3000);
    }

    // Another process: a shell running strScript; false when it could not
    // take the node.
    bool startShell(const QString& strNode, const char* pszScript)
    {
        m_shell.start(QStringLiteral("sh"),
                      {QStringLiteral("-c"), QLatin1String(pszScript), QStringLiteral("sh"), strNode});
        const QByteArray line = readLine();
        if (!line.startsWith("held"))
            return false;
        m_nHeirPid = line.mid(4).trimmed().toLongLong();
        return true;
    }
    // This very process, which the status never names.
    bool startHere(const QString& strNode)
    {
        m_nFd = ::open(QFile::encodeName(strNode).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        return m_nFd >= 0 && ::flock(m_nFd, LOCK_EX | LOCK_NB) == 0;
    }

    QString name() const { return QStringLiteral("sh (pid %1)").arg(m_shell.processId()); }
    QString heirName() const { return QStringLiteral("sleep (pid %1)").arg(m_nHeirPid); }

    // The next step of its script.
    QByteArray step()
    {
        m_shell.write("\n");
        return readLine();
    }
    void closeHere()
    {
        ::close(m_nFd);
        m_nFd = -1;
    }
    void kill() { m_shell.kill(); }
    void killHeir()
    {
        ::kill(static_cast<pid_t>(m_nHeirPid), SIGKILL);
        m_nHeirPid = 0;
    }
    bool isRunning() const { return m_shell.state() == QProcess::Running; }

private:
    QByteArray readLine()
    {
        QElapsedTimer guard;
        guard.start();
        while (!m_shell.canReadLine() && m_shell.state() != QProcess::NotRunning && guard.elapsed() < kHangGuardMs)
            m_shell.waitForReadyRead(100);
        return m_shell.readLine().trimmed();
    }

    QProcess m_shell;
    int m_nFd = -1;
    qint64 m_nHeirPid = 0;
};

}  // namespace

class TestRobotBusyRelease : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void connectsOnceTheHolderLetsGo_data();
    void connectsOnceTheHolderLetsGo();
    void namesOnlyTheHoldersStillThere();
    void linkClosedByHandStaysClosed();

private:
    // A link whose start-up attempt found the robot held; false when it
    // connected all the same.
    bool startBusyLink();

    std::unique_ptr<PtyRobotFixture> m_pRobot;
    std::unique_ptr<NodeHolder> m_pHolder;
    std::unique_ptr<RobotLink> m_pLink;
};

void TestRobotBusyRelease::init()
{
    HidStandIn::reset();
    m_pRobot = std::make_unique<PtyRobotFixture>();
    QVERIFY2(m_pRobot->isValid(), qPrintable(m_pRobot->errorString()));
    m_pHolder = std::make_unique<NodeHolder>();
}

void TestRobotBusyRelease::cleanup()
{
    m_pLink.reset();
    m_pHolder.reset();
    m_pRobot.reset();
}

bool TestRobotBusyRelease::startBusyLink()
{
    m_pLink = std::make_unique<RobotLink>();
    // The controller's own start-up attempt, not one of the test's: the
    // next attempt is the one the holder's letting go brings about.
    QSignalSpy states(m_pLink.get(), &RobotLink::sigLinkState);
    if (!states.wait(kHangGuardMs) || states.last().at(0).toBool())
        return false;
    return m_pLink->status().problem == RobotLinkStatus::Problem::Busy;
}

void TestRobotBusyRelease::connectsOnceTheHolderLetsGo_data()
{
    QTest::addColumn<QString>("strHow");
    // Named in the status: another process, not this one.
    QTest::addColumn<bool>("bNamed");
    QTest::newRow("holder exits") << "exits" << true;
    QTest::newRow("holder is killed") << "killed" << true;
    QTest::newRow("holder closes the port and keeps running") << "closes" << true;
    QTest::newRow("holder not named (closes the port)") << "closes" << false;
}

void TestRobotBusyRelease::connectsOnceTheHolderLetsGo()
{
    QFETCH(QString, strHow);
    QFETCH(bool, bNamed);
    const QString strNode = m_pRobot->devicePath();
    if (bNamed)
        QVERIFY(m_pHolder->startShell(strNode, strHow == QLatin1String("closes") ? kClosesScript : kExitsScript));
    else
        QVERIFY(m_pHolder->startHere(strNode));
    QVERIFY(startBusyLink());
    if (bNamed)
        QVERIFY2(m_pLink->status().text().contains(m_pHolder->name()), qPrintable(m_pLink->status().text()));
    QSignalSpy states(m_pLink.get(), &RobotLink::sigLinkState);

    if (!bNamed)
        m_pHolder->closeHere();
    else if (strHow == QLatin1String("exits"))
        QCOMPARE(m_pHolder->step(), QByteArray());
    else if (strHow == QLatin1String("killed"))
        m_pHolder->kill();
    else
        QCOMPARE(m_pHolder->step(), QByteArray("closed"));

    QTRY_VERIFY_WITH_TIMEOUT(m_pLink->isConnected(), kConnectedWithinMs);
    // Through the controller's own connect, announced as any other.
    QVERIFY(g_pRobotController->GetPortOpenState());
    QVERIFY(!states.isEmpty() && states.last().at(0).toBool());
    QCOMPARE(m_pLink->status().problem, RobotLinkStatus::Problem::None);
    if (bNamed && strHow == QLatin1String("closes"))
        QVERIFY(m_pHolder->isRunning());
    // And the robot is reached.
    QVERIFY(m_pLink->sendFrame(QByteArray::fromHex("faaf00040500000009ed")));
    QSignalSpy finished(m_pLink.get(), &RobotLink::sigSendFinished);
    QVERIFY(finished.wait(kHangGuardMs));
    QCOMPARE(m_pRobot->readFromPort(10, 3000), QByteArray::fromHex("faaf00040500000009ed"));
}

// A holder that handed its open of the node on to a child before exiting
// leaves the robot held: the link stays down, and its status names the child
// alone, not the shell that is gone.
void TestRobotBusyRelease::namesOnlyTheHoldersStillThere()
{
    QVERIFY(m_pHolder->startShell(m_pRobot->devicePath(), kHandsOnScript));
    QVERIFY(startBusyLink());
    const QString strShell = m_pHolder->name();
    QVERIFY2(m_pLink->status().text().contains(strShell), qPrintable(m_pLink->status().text()));

    QCOMPARE(m_pHolder->step(), QByteArray());
    QTRY_VERIFY2_WITH_TIMEOUT(!m_pLink->status().text().contains(strShell), qPrintable(m_pLink->status().text()),
                              kConnectedWithinMs);
    QVERIFY(!m_pLink->isConnected());
    QCOMPARE(m_pLink->status().problem, RobotLinkStatus::Problem::Busy);
    QVERIFY2(m_pLink->status().strHolder == m_pHolder->heirName(), qPrintable(m_pLink->status().text()));
    // The status's own look at the node closed it again: that is nobody
    // letting go, and no attempt follows.
    QSignalSpy states(m_pLink.get(), &RobotLink::sigLinkState);
    QTest::qWait(500);
    QCOMPARE(states.count(), 0);

    m_pHolder->killHeir();
    QTRY_VERIFY_WITH_TIMEOUT(m_pLink->isConnected(), kConnectedWithinMs);
}

// Disconnected by hand while the robot was held: its holder letting go
// reconnects nothing.
void TestRobotBusyRelease::linkClosedByHandStaysClosed()
{
    QVERIFY(m_pHolder->startShell(m_pRobot->devicePath(), kExitsScript));
    QVERIFY(startBusyLink());
    m_pLink->disconnectByHand();
    QCOMPARE(m_pLink->status().problem, RobotLinkStatus::Problem::ClosedByHand);

    QCOMPARE(m_pHolder->step(), QByteArray());
    // Longer than a connect the holder's exit would bring about takes.
    QTest::qWait(kConnectedWithinMs + 500);
    QVERIFY(!g_pRobotController->GetPortOpenState());
    QCOMPARE(m_pLink->status().problem, RobotLinkStatus::Problem::ClosedByHand);
    // The user's own connect works.
    QVERIFY(m_pLink->connectByHand());
}

QTEST_MAIN(TestRobotBusyRelease)
#include "tst_robotbusyrelease.moc"
