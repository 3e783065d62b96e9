// The pacer of the robot's sends, on a clock the test moves by hand. The
// controller's sends keep the gap on the real clock (tst_robotlink).
#include "RobotProtocol.h"
#include "Robot/RobotPacer.h"

#include <QtTest>

namespace {
constexpr qint64 kMs = 1000000;  // nanoseconds
// The test's clock, moved by hand.
qint64 s_nNowNs = 0;
qint64 testClock()
{
    return s_nNowNs;
}
}

class RobotPacerTest : public QObject
{
    Q_OBJECT

private slots:
    void pause_data();
    void pause();
};

void RobotPacerTest::pause_data()
{
    QTest::addColumn<QList<qint64>>("sendsAtNs");
    QTest::addColumn<qint64>("askedAtNs");
    QTest::addColumn<qint64>("expectedMs");
    QTest::newRow("before the first send") << QList<qint64>{} << 5 * kMs << qint64(0);
    QTest::newRow("right after a send") << QList<qint64>{10 * kMs} << 10 * kMs << qint64(250);
    QTest::newRow("100 ms after") << QList<qint64>{10 * kMs} << 110 * kMs << qint64(150);
    // Rounded up: a pause cut short by the part of a millisecond would put
    // two frames closer than the robot takes them.
    QTest::newRow("a nanosecond into the last millisecond") << QList<qint64>{0} << 249 * kMs + 1 << qint64(1);
    QTest::newRow("a nanosecond before the end") << QList<qint64>{0} << 250 * kMs - 1 << qint64(1);
    QTest::newRow("at the end") << QList<qint64>{0} << 250 * kMs << qint64(0);
    QTest::newRow("long after") << QList<qint64>{0} << 10000 * kMs << qint64(0);
    QTest::newRow("from the latest of two sends") << QList<qint64>{0, 300 * kMs} << 400 * kMs << qint64(150);
}

void RobotPacerTest::pause()
{
    QFETCH(QList<qint64>, sendsAtNs);
    QFETCH(qint64, askedAtNs);
    QFETCH(qint64, expectedMs);
    s_nNowNs = 0;
    RobotPacer pacer(testClock);
    for (qint64 nSentAtNs : sendsAtNs) {
        s_nNowNs = nSentAtNs;
        pacer.markSent();
    }
    s_nNowNs = askedAtNs;
    QCOMPARE(pacer.pauseMs(), expectedMs);
}

QTEST_GUILESS_MAIN(RobotPacerTest)
#include "tst_robotpacer.moc"
