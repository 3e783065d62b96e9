// robot-sim under hostile use: it plays a real adapter's part where a client
// ends badly.
#include "ToolProcess.h"

#include <QFile>
#include <QtTest>

#include <csignal>

class TestRobotSimHostile : public QObject
{
    Q_OBJECT

private slots:
    void killedClientLeavesThePortFree_data();
    void killedClientLeavesThePortFree();
};

void TestRobotSimHostile::killedClientLeavesThePortFree_data()
{
    QTest::addColumn<QList<int>>("endingSignals");
    QTest::newRow("kill -9") << QList<int>{SIGKILL};
    QTest::newRow("SIGQUIT") << QList<int>{SIGQUIT};
    QTest::newRow("Ctrl-C twice") << QList<int>{SIGINT, SIGINT};
    QTest::newRow("SIGTERM twice") << QList<int>{SIGTERM, SIGTERM};
}

// A client that ends mid-send without closing the port itself leaves the
// terminal in exclusive mode; a real adapter forgets that on the last close,
// and so must the simulated one, or the robot stays busy until replugged.
void TestRobotSimHostile::killedClientLeavesThePortFree()
{
    QFETCH(QList<int>, endingSignals);
    RobotSimProcess sim;
    QVERIFY(sim.start());
    QProcess ctl;
    QVERIFY(startLongSendFile(sim, ctl));
    for (int nSignal : endingSignals) {
        QCOMPARE(ctl.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(ctl.processId()), nSignal);
        QTest::qWait(100);
    }
    QVERIFY(ctl.state() == QProcess::NotRunning || ctl.waitForFinished(10000));
    QCOMPARE(ctl.exitStatus(), QProcess::CrashExit);
    // What the simulator does on the last close comes a moment later than
    // the kernel's answer to the client's death.
    const QString strEnded = sim.waitForLine(QRegularExpression(QStringLiteral("exclusive mode: ended")), 3000);
    const int nLinesBefore = sim.lines().size();
    const CtlResult result = runTavrelctl({QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("5")}, sim.environment(), 15000);
    const QString strErr = result.errLines.join(QLatin1Char('\n'));
    QVERIFY2(result.nExitCode == 0, qPrintable(QStringLiteral("status %1: %2").arg(result.nExitCode).arg(strErr)));
    QVERIFY2(!strEnded.isEmpty(), qPrintable(sim.lines().join(QLatin1Char('\n'))));
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral(" robot 1: command ")), 5000, nLinesBefore).isEmpty());
}

QTEST_GUILESS_MAIN(TestRobotSimHostile)
#include "tst_robotsim_hostile.moc"
