// tavrelctl driving several robots at once: robot-sim's robots (or
// pseudo-terminal robots of the test's own where the time a frame arrived
// matters), each getting the same frames with its own pacing, all started
// from one moment.
#include "PseudoTerminal.h"
#include "PtyRobotFixture.h"
#include "ToolProcess.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <poll.h>
#include <unistd.h>

namespace {

// Upper limit for one whole tavrelctl run, used for runTavrelctl() and waitForFinished() alike; a
// run that hangs ends the test instead of blocking it.
const int kRunMs = 60000;
// What `cmd 04 5` must put on each port, ten bytes. startsTogetherAtTheTime() reads exactly this
// many from each robot, so a changed frame length changes those reads too.
const QByteArray kCmdFrame = QByteArray::fromHex("faaf00040500000009ed");
// From the time given to the first robot's frame: the ports are open by
// then, so only the wake-up is late.
const qint64 kStartSlackMs = 500;

// Byte i is (31 * i + 5) mod 256: 5, 36, 67 and so on. As 31 is odd, all 256 values come before
// one repeats. Neighbouring 128-byte chunks differ, since byte 128 is 133 where byte 0 is 5, so
// swapped neighbours show up when the saved file is compared.
QByteArray pattern(int nLen)
{
    QByteArray data(nLen, Qt::Uninitialized);
    for (int i = 0; i < nLen; ++i)
        data[i] = static_cast<char>((i * 31 + 5) & 0xFF);
    return data;
}

// A file that cannot be opened yields no bytes instead of an error. Callers compare with non-empty
// data, so a file the simulator has not made yet simply counts as different, and a retrying
// comparison can go on polling.
QByteArray readAll(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Three robots in one tree, played by the test on their masters.
struct ThreeRobots {
    PtyRobotFixture first{
        UsbDeviceSpec::serialRobot(QStringLiteral("1-1"), QStringLiteral("ttyUSB0"), QStringLiteral("ONE00001")),
        PtyRobotFixture::Roots::LeftToTest};
    // Built with an empty device description: setUp() gives this robot and the third their places
    // in the first one's tree.
    PtyRobotFixture second{UsbDeviceSpec(), PtyRobotFixture::Roots::LeftToTest};
    PtyRobotFixture third{UsbDeviceSpec(), PtyRobotFixture::Roots::LeftToTest};

    // Has to succeed before environment() is of use. The validity of all three is checked first,
    // then the other two join the first one's tree; the first step that fails ends the chain.
    bool setUp()
    {
        return first.isValid() && second.isValid() && third.isValid()
            && first.addRobot(second,
                              UsbDeviceSpec::serialRobot(QStringLiteral("1-2"), QStringLiteral("ttyUSB1"),
                                                         QStringLiteral("TWO00002")))
            && first.addRobot(third,
                              UsbDeviceSpec::serialRobot(QStringLiteral("1-3"), QStringLiteral("ttyUSB2"),
                                                         QStringLiteral("THREE003")));
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The tool gets the first robot's roots alone. It finds the second and third there because
        // setUp() added them to that same tree.
        environment.insert(QStringLiteral("TAVREL_SYSFS_ROOT"), first.sysfsRoot());
        environment.insert(QStringLiteral("TAVREL_DEV_ROOT"), first.devRoot());
        return environment;
    }
};

}  // namespace

// Tests about saved files and progress run against RobotSimProcess; tests about arrival time, or
// about nothing arriving, read the ports themselves through ThreeRobots. Each test builds its own
// robots, so no state passes from one to the next.
class TestTavrelctlTogether : public QObject
{
    Q_OBJECT

private slots:
    void sendsToEveryRobot_data();
    void sendsToEveryRobot();
    void progressIsOneLineOnATerminal();
    void robotPulledMidwayIsNamed_data();
    void robotPulledMidwayIsNamed();
    void startsTogetherAtTheTime();
    void refusesBeforeAnythingIsSent_data();
    void refusesBeforeAnythingIsSent();
};

void TestTavrelctlTogether::sendsToEveryRobot_data()
{
    QTest::addColumn<QStringList>("choice");
    // Serial numbers and a port name are mixed on purpose of coverage: the robot chosen as ttyUSB1
    // must still be reported as TAVSIM02.
    QTest::newRow("--device three times")
        << QStringList{QStringLiteral("--device"), QStringLiteral("TAVSIM01"), QStringLiteral("--device"),
                       QStringLiteral("ttyUSB1"),  QStringLiteral("--device"), QStringLiteral("TAVSIM03")};
    QTest::newRow("--all") << QStringList{QStringLiteral("--all")};
}

void TestTavrelctlTogether::sendsToEveryRobot()
{
    QFETCH(QStringList, choice);
    RobotSimProcess sim;
    QVERIFY(sim.start(QString(), 3));
    // 300 bytes do not fill whole chunks: two of 128 and a last one of 44, so the short end of a
    // file is covered as well.
    const QByteArray data = pattern(300);
    const QString strFile = sim.path(QStringLiteral("wave.act"));
    QFile file(strFile);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
    // Closing flushes QFile's buffer. Without it tavrelctl, a separate process, could find the
    // file shorter than what write() accepted.
    file.close();
    const CtlResult result = runTavrelctl(QStringList{QStringLiteral("send-file"), QStringLiteral("--announce")}
                                              + choice + QStringList{strFile},
                                          sim.environment(), kRunMs);
    QVERIFY2(result.nExitCode == 0, qPrintable(result.errLines.join('\n')));
    // One final line per robot, named; each robot has the whole file.
    for (const QString& strSerial :
         {QStringLiteral("TAVSIM01"), QStringLiteral("TAVSIM02"), QStringLiteral("TAVSIM03")}) {
        // The anchor ties the serial number to the start of the line, and the count must be
        // exactly one: a missing robot and a line printed twice both fail.
        QCOMPARE(result.outLines.filter(QRegularExpression(QStringLiteral("^%1: sent wave.act").arg(strSerial))).size(),
                 1);
        const QString strSaved = sim.outDir() + QLatin1Char('/') + strSerial + QStringLiteral("/wave.act");
        // The simulator is a process of its own and may still be saving when tavrelctl has ended,
        // so the comparison is retried for up to 5 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(readAll(strSaved), data, 5000);
        // Not on a terminal: each robot's progress on lines of its own.
        QVERIFY2(
            !result.errLines.filter(QStringLiteral("%1: [##############################] 300/300 bytes").arg(strSerial))
                 .isEmpty(),
            qPrintable(result.errLines.join('\n')));
    }
}

// On a terminal the robots' progress is one line, redrawn in place, naming
// every robot; no robot draws a bar of its own.
void TestTavrelctlTogether::progressIsOneLineOnATerminal()
{
    RobotSimProcess sim;
    QVERIFY(sim.start(QString(), 3));
    const QString strFile = sim.path(QStringLiteral("wave.act"));
    QFile file(strFile);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(pattern(400)) == 400);
    file.close();
    PseudoTerminal terminal;
    QString strError;
    QVERIFY2(terminal.open(strError), qPrintable(strError));
    QProcess ctl;
    ctl.setProcessEnvironment(sim.environment());
    // Standard error alone goes to the terminal; standard output stays a pipe. What the master
    // delivers is therefore the progress display and any error text, not the final result lines.
    ctl.setStandardErrorFile(terminal.slavePath());
    ctl.start(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("send-file"), QStringLiteral("--all"), strFile});
    QByteArray shown;
    // Takes whatever is waiting and returns once nothing new has come for nWaitMs. The wait
    // applies to each round of the loop, not to the whole call.
    const auto readTerminal = [&terminal, &shown](int nWaitMs) {
        pollfd fd = {terminal.masterFd(), POLLIN, 0};
        char buffer[4096];
        while (poll(&fd, 1, nWaitMs) > 0 && (fd.revents & POLLIN)) {
            const ssize_t nRead = ::read(terminal.masterFd(), buffer, sizeof buffer);
            // On Linux, reading the master fails once no process holds the slave open any more;
            // that is the normal end of the output here, not a test failure.
            if (nRead <= 0)
                break;
            shown.append(buffer, static_cast<int>(nRead));
        }
    };
    // The terminal is emptied between waits of 50 ms because its buffer is small: left unread, it
    // could fill up and block tavrelctl in a write. The state check ends the test if the program
    // never started, where waitForFinished() would return false forever.
    while (!ctl.waitForFinished(50)) {
        QVERIFY(ctl.state() == QProcess::Running);
        readTerminal(0);
    }
    // What it wrote last, before it ended.
    readTerminal(200);
    QCOMPARE(ctl.exitCode(), 0);
    // A redraw starts with a carriage return, so splitting at \r as well as \n turns each redraw
    // into an entry: "a\rb\r\n" gives "a" and "b", the empty parts being dropped.
    const QStringList draws =
        QString::fromUtf8(shown).split(QRegularExpression(QStringLiteral("[\\r\\n]")), Qt::SkipEmptyParts);
    // 400 bytes make four chunks for each robot, 3 * 128 + 16, so a display that follows the
    // transfer has at least four states to show.
    QVERIFY2(draws.size() >= 4, shown.constData());
    for (const QString& strDraw : draws) {
        for (const char* pszSerial : {"TAVSIM01", "TAVSIM02", "TAVSIM03"})
            QVERIFY2(strDraw.contains(QLatin1String(pszSerial)), qPrintable(strDraw));
        // A robot's own bar opens with this bracket, as in the lines sendsToEveryRobot() expects.
        // Terminal escape sequences of the ESC [ kind would fail here too, so the redraw has to do
        // without them.
        QVERIFY2(!strDraw.contains(QLatin1Char('[')), qPrintable(strDraw));
    }
    QVERIFY2(draws.last().contains(QRegularExpression(QStringLiteral("TAVSIM01 100%.*TAVSIM02 100%.*TAVSIM03 100%"))),
             qPrintable(draws.last()));
}

void TestTavrelctlTogether::robotPulledMidwayIsNamed_data()
{
    QTest::addColumn<bool>("togetherOrNone");
    QTest::newRow("the others go on") << false;
    QTest::newRow("--together-or-none") << true;
}

// Both rows expect exit status 1 and TAVSIM02 named as the robot that lost its link. They differ
// in the other two robots: their files must be complete in one row and must not be in the other.
void TestTavrelctlTogether::robotPulledMidwayIsNamed()
{
    QFETCH(bool, togetherOrNone);
    RobotSimProcess sim;
    QVERIFY(sim.start(QString(), 3));
    // Six full chunks, so that several are still to come when the robot is pulled at the second.
    const QByteArray data = pattern(128 * 6);
    const QString strFile = sim.path(QStringLiteral("long.act"));
    QFile file(strFile);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
    file.close();
    QStringList args{QStringLiteral("send-file"), QStringLiteral("--announce"), QStringLiteral("--all"), strFile};
    if (togetherOrNone)
        args.insert(1, QStringLiteral("--together-or-none"));
    QProcess ctl;
    ctl.setProcessEnvironment(sim.environment());
    ctl.start(QStringLiteral(TAVRELCTL_BIN), args);
    // Waiting for the simulator's own report places the unplugging inside the transfer: robot 2
    // has had chunk 2, and chunks 3 to 6 are outstanding. A fixed delay could fall before the
    // first frame or after the last.
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral("robot 2: chunk .* index 2 ")), 20000).isEmpty());
    sim.command(QStringLiteral("2: unplug"));
    QVERIFY(ctl.waitForFinished(kRunMs));
    const QString strErrors = QString::fromUtf8(ctl.readAllStandardError());
    QCOMPARE(ctl.exitCode(), 1);
    QVERIFY2(strErrors.contains(QRegularExpression(QStringLiteral("did not get everything: TAVSIM02 \\(link lost"))),
             qPrintable(strErrors));
    for (const QString& strSerial : {QStringLiteral("TAVSIM01"), QStringLiteral("TAVSIM03")}) {
        const QString strSaved = sim.outDir() + QLatin1Char('/') + strSerial + QStringLiteral("/long.act");
        if (togetherOrNone) {
            // Stopped between frames: neither has the whole file.
            QVERIFY2(strErrors.contains(strSerial), qPrintable(strErrors));
            // "Not equal" already holds while nothing is saved, so retrying would prove nothing.
            // The pause gives a wrongly completed file time to appear; a file that was never made
            // passes as well.
            QTest::qWait(500);
            QVERIFY(readAll(strSaved) != data);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(readAll(strSaved), data, 5000);
        }
    }
}

void TestTavrelctlTogether::startsTogetherAtTheTime()
{
    ThreeRobots robots;
    QVERIFY(robots.setUp());
    // Two seconds ahead leaves the program time to start, find the robots and open their ports
    // before the moment comes.
    const QDateTime target = QDateTime::currentDateTime().addMSecs(2000);
    // The argument carries a time of day without a date. Started at 23:59:59, the target would be
    // 00:00:01 of the next day, which the argument cannot express.
    if (target.date() != QDate::currentDate())
        QSKIP("the time of day would be tomorrow's");
    QProcess ctl;
    ctl.setProcessEnvironment(robots.environment());
    ctl.start(QStringLiteral(TAVRELCTL_BIN),
              {QStringLiteral("cmd"), QStringLiteral("--all"), QStringLiteral("--at"),
               target.time().toString(QStringLiteral("HH:mm:ss.zzz")), QStringLiteral("04"), QStringLiteral("5")});
    const QByteArray first = robots.first.readFromPort(kCmdFrame.size(), 15000);
    // Taken directly after the first robot's frame: the comparisons and the reads from the other
    // two ports would otherwise count as lateness. For those two robots the test shows that the
    // right frame came, not when.
    const QDateTime arrived = QDateTime::currentDateTime();
    QCOMPARE(first.toHex(' '), kCmdFrame.toHex(' '));
    QCOMPARE(robots.second.readFromPort(kCmdFrame.size(), 2000).toHex(' '), kCmdFrame.toHex(' '));
    QCOMPARE(robots.third.readFromPort(kCmdFrame.size(), 2000).toHex(' '), kCmdFrame.toHex(' '));
    QVERIFY(ctl.waitForFinished(kRunMs));
    QVERIFY2(ctl.exitCode() == 0, ctl.readAllStandardError().constData());
    // Positive when the frame came after the target: target 12:00:02.000 and arrival 12:00:02.120
    // give 120, arrival at 12:00:01.970 gives -30. Early is refused outright, late is allowed up
    // to kStartSlackMs.
    const qint64 nLateMs = target.msecsTo(arrived);
    QVERIFY2(nLateMs >= 0, qPrintable(QStringLiteral("arrived %1 ms early").arg(-nLateMs)));
    QVERIFY2(nLateMs <= kStartSlackMs, qPrintable(QStringLiteral("arrived %1 ms late").arg(nLateMs)));
}

void TestTavrelctlTogether::refusesBeforeAnythingIsSent_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("problem");
    // Date and time together, so the moment is past at any hour. As a bare time of day, one minute
    // before 00:00:30 would read 23:59:30, still to come that day.
    const QString strPast = QDateTime::currentDateTime().addSecs(-60).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    QTest::newRow("--at in the past") << QStringList{QStringLiteral("cmd"),  QStringLiteral("--all"),
                                                     QStringLiteral("--at"), strPast,
                                                     QStringLiteral("04"),   QStringLiteral("5")}
                                      << 2 << QStringLiteral("in the past");
    // The robot that is present is named first: a program that sent to each robot as it found it
    // would already have reached ONE00001 before missing the other.
    QTest::newRow("one robot absent") << QStringList{QStringLiteral("--device"), QStringLiteral("ONE00001"),
                                                     QStringLiteral("--device"), QStringLiteral("GONE0009"),
                                                     QStringLiteral("cmd"),      QStringLiteral("04"),
                                                     QStringLiteral("5")}
                                      << 3 << QStringLiteral("not present: \"GONE0009\"");
}

void TestTavrelctlTogether::refusesBeforeAnythingIsSent()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, problem);
    ThreeRobots robots;
    QVERIFY(robots.setUp());
    const CtlResult result = runTavrelctl(args, robots.environment(), kRunMs);
    QCOMPARE(result.nExitCode, status);
    QVERIFY2(result.errLines.join('\n').contains(problem), qPrintable(result.errLines.join('\n')));
    // The program has ended by now, so one wait of 300 ms on the first port serves for all three,
    // and the other two need just a brief look.
    QVERIFY(robots.first.drainFromPort(300).isEmpty());
    QVERIFY(robots.second.drainFromPort(10).isEmpty());
    QVERIFY(robots.third.drainFromPort(10).isEmpty());
}

QTEST_MAIN(TestTavrelctlTogether)
#include "tst_tavrelctl_together.moc"
