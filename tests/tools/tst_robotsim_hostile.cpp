// robot-sim under hostile use: it plays a real adapter's part where a client
// ends badly.
#include "ToolProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <csignal>

class TestRobotSimHostile : public QObject
{
    Q_OBJECT

private slots:
    void killedClientLeavesThePortFree_data();
    void killedClientLeavesThePortFree();
    void rootWithALinkIsRefused_data();
    void rootWithALinkIsRefused();
    void stdinCommandIsTakenAsTyped_data();
    void stdinCommandIsTakenAsTyped();
    void outThatIsAFileIsRefusedAtStart();
    void eachRobotsNodeHasItsOwnDeviceNumber();
};

void TestRobotSimHostile::killedClientLeavesThePortFree_data()
{
    QTest::addColumn<QList<int>>("endingSignals");
    QTest::addColumn<bool>("bEndedBySignal");  // else status 1, the transfer cut short
    QTest::newRow("kill -9") << QList<int>{SIGKILL} << true;
    QTest::newRow("SIGQUIT") << QList<int>{SIGQUIT} << true;
    QTest::newRow("Ctrl-C twice") << QList<int>{SIGINT, SIGINT} << false;
    QTest::newRow("SIGTERM twice") << QList<int>{SIGTERM, SIGTERM} << false;
}

// A client that ends mid-send without closing the port itself leaves the
// terminal in exclusive mode; a real adapter forgets that on the last close,
// and so must the simulated one, or the robot stays busy until replugged.
void TestRobotSimHostile::killedClientLeavesThePortFree()
{
    QFETCH(QList<int>, endingSignals);
    QFETCH(bool, bEndedBySignal);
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
    QCOMPARE(ctl.exitStatus(), bEndedBySignal ? QProcess::CrashExit : QProcess::NormalExit);
    if (!bEndedBySignal)
        QCOMPARE(ctl.exitCode(), 1);
    // What the simulator does on the last close comes a moment later than
    // the kernel's answer to the client's death.
    const QString strEnded = sim.waitForLine(QRegularExpression(QStringLiteral("exclusive mode: ended")), 3000);
    const int nLinesBefore = sim.lines().size();
    const CtlResult result =
        runTavrelctl({QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("5")}, sim.environment(), 15000);
    const QString strErr = result.errLines.join(QLatin1Char('\n'));
    QVERIFY2(result.nExitCode == 0, qPrintable(QStringLiteral("status %1: %2").arg(result.nExitCode).arg(strErr)));
    QVERIFY2(!strEnded.isEmpty(), qPrintable(sim.lines().join(QLatin1Char('\n'))));
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral(" robot 1: command ")), 5000, nLinesBefore).isEmpty());
}

void TestRobotSimHostile::rootWithALinkIsRefused_data()
{
    QTest::addColumn<QString>("strLinkAt");  // in a root robot-sim made, to the victim's folder
    QTest::addColumn<bool>("bEmptyMarker");
    QTest::addColumn<QString>("strRefusal");
    QTest::newRow("dev") << "dev" << false << "is a symbolic link";
    QTest::newRow("sys") << "sys" << false << "is a symbolic link";
    QTest::newRow("a device of the tree") << "sys/bus/usb/devices/1-1" << false << "is a symbolic link";
    QTest::newRow("the marker, to a file") << ".robot-sim-root" << false << "not made by robot-sim";
    QTest::newRow("dev, beside an empty marker") << "dev" << true << "not made by robot-sim";
}

// A root robot-sim made once, with a link put in later: clearing or building
// the tree again would remove or write files in the folder it points at.
void TestRobotSimHostile::rootWithALinkIsRefused()
{
    QFETCH(QString, strLinkAt);
    QFETCH(bool, bEmptyMarker);
    QFETCH(QString, strRefusal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString strRoot = dir.path() + QStringLiteral("/root");
    {
        RobotSimProcess first;
        QVERIFY(first.start(strRoot));
    }
    const QString strVictim = dir.path() + QStringLiteral("/victim");
    QVERIFY(QDir().mkpath(strVictim + QStringLiteral("/sub")));
    for (const QString& strName : {QStringLiteral("notes.txt"), QStringLiteral("sub/notes.txt")}) {
        QFile file(strVictim + QLatin1Char('/') + strName);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("mine\n") == 5);
    }
    const QString strLink = strRoot + QLatin1Char('/') + strLinkAt;
    if (QFileInfo::exists(strLink))
        QVERIFY(QFileInfo(strLink).isDir() ? QDir(strLink).removeRecursively() : QFile::remove(strLink));
    const QString strTarget =
        strLinkAt.endsWith(QLatin1String("-root")) ? strVictim + QStringLiteral("/notes.txt") : strVictim;
    QVERIFY(QFile::link(strTarget, strLink));
    if (bEmptyMarker) {
        QFile marker(strRoot + QStringLiteral("/.robot-sim-root"));
        QVERIFY(marker.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    QProcess sim;
    sim.start(QStringLiteral(ROBOT_SIM_BIN),
              {QStringLiteral("--root"), strRoot, QStringLiteral("--out"), dir.path() + QStringLiteral("/out")});
    QVERIFY(sim.waitForStarted(5000));
    sim.closeWriteChannel();
    QVERIFY(sim.waitForFinished(10000));
    const QString strErr = QString::fromUtf8(sim.readAllStandardError());
    QVERIFY2(sim.exitCode() == 1 && strErr.contains(strRefusal),
             qPrintable(QStringLiteral("status %1: %2").arg(sim.exitCode()).arg(strErr)));
    QCOMPARE(QDir(strVictim).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList({QStringLiteral("notes.txt"), QStringLiteral("sub")}));
    for (const QString& strName : {QStringLiteral("notes.txt"), QStringLiteral("sub/notes.txt")}) {
        QFile file(strVictim + QLatin1Char('/') + strName);
        QVERIFY2(file.open(QIODevice::ReadOnly) && file.readAll() == "mine\n", qPrintable(strName));
    }
}

void TestRobotSimHostile::stdinCommandIsTakenAsTyped_data()
{
    QTest::addColumn<QString>("strTyped");
    QTest::addColumn<QString>("strLogged");
    QTest::newRow("a NUL inside") << QStringLiteral("send 01 02") + QChar(0) + QStringLiteral(" 03")
                                  << "\"send 01 02\\x00 03\": a command holds a NUL byte; nothing was done";
    QTest::newRow("unknown, with blanks and a tab") << "  frob\tnicate  "
                                                    << "unknown command \"  frob\\x09nicate  \"";
    QTest::newRow("unknown, with ESC") << "frob\x1b[2J"
                                       << "unknown command \"frob\\x1B[2J\"";
    // Nobody reads the port: the line takes a few kilobytes, not all.
    QTest::newRow("more than the line takes") << QStringLiteral("send ") + QStringLiteral("00").repeated(20000)
                                              << " of 20000 bytes written: the line's buffer is full";
}

// What a script typed is logged as it was (control characters escaped), a
// NUL refuses the whole line (the bytes before it are no command of their
// own), and a send the line takes in part says why.
void TestRobotSimHostile::stdinCommandIsTakenAsTyped()
{
    QFETCH(QString, strTyped);
    QFETCH(QString, strLogged);
    RobotSimProcess sim;
    QVERIFY(sim.start());
    const int nFrom = sim.lines().size();
    sim.command(strTyped);
    const QString strLine = sim.waitForLine(QRegularExpression(QRegularExpression::escape(strLogged)), 3000, nFrom);
    QVERIFY2(!strLine.isEmpty(), qPrintable(sim.lines().mid(nFrom).join(QLatin1Char('\n'))));
    QVERIFY(sim.lines().mid(nFrom).filter(QStringLiteral(" sent ")).isEmpty());
}

void TestRobotSimHostile::outThatIsAFileIsRefusedAtStart()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString strOut = dir.filePath(QStringLiteral("out.txt"));
    QFile file(strOut);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("mine\n") == 5);
    file.close();
    QProcess sim;
    sim.start(QStringLiteral(ROBOT_SIM_BIN),
              {QStringLiteral("--root"), dir.filePath(QStringLiteral("root")), QStringLiteral("--out"), strOut});
    QVERIFY(sim.waitForStarted(5000));
    sim.closeWriteChannel();
    const bool bEnded = sim.waitForFinished(5000);
    if (!bEnded)
        sim.kill();
    QVERIFY2(bEnded, "robot-sim started with a file as --out");
    const QString strErr = QString::fromUtf8(sim.readAllStandardError());
    QVERIFY2(sim.exitCode() == 2 && strErr.contains(QStringLiteral("is not a folder")), qPrintable(strErr));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("root"))));
}

// As the kernel numbers them: ttyUSB0 is 188:0, ttyUSB2 188:2.
void TestRobotSimHostile::eachRobotsNodeHasItsOwnDeviceNumber()
{
    RobotSimProcess sim;
    QVERIFY(sim.start(QString(), 3));
    QStringList numbers;
    for (int nRobot = 1; nRobot <= 3; ++nRobot) {
        const QString strTty = QStringLiteral("ttyUSB%1").arg(nRobot - 1);
        QFile dev(QStringLiteral("%1/sys/bus/usb/devices/1-%2/1-%2:1.0/%3/tty/%3/dev")
                      .arg(sim.root())
                      .arg(nRobot)
                      .arg(strTty));
        QVERIFY2(dev.open(QIODevice::ReadOnly), qPrintable(dev.fileName()));
        numbers << QString::fromLatin1(dev.readAll()).trimmed();
    }
    QCOMPARE(numbers, QStringList({QStringLiteral("188:0"), QStringLiteral("188:1"), QStringLiteral("188:2")}));
}

QTEST_GUILESS_MAIN(TestRobotSimHostile)
#include "tst_robotsim_hostile.moc"
