// robot-sim with several robots: each in the device tree with its own
// serial number and node, played apart from stdin, its frames logged under
// its number and its transfers saved apart.
#include "SimulatorCommand.h"
#include "ToolProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <csignal>

namespace {

// Returns a file's text without the newline at its end. A file that cannot be opened gives an
// empty string, so a missing serial number shows up in the compared list and does not stop the
// test here.
QString readTrimmed(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// serial number and node of each USB device in the tree, "TAVSIM01 ttyUSB0".
QStringList devicesInTree(const RobotSimProcess& sim)
{
    const QDir devices(sim.root() + QStringLiteral("/sys/bus/usb/devices"));
    QStringList found;
    // Sorting by name gives the devices a fixed order, which the comparisons with whole lists rely
    // on.
    for (const QString& strName : devices.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        // The node's name is read from the device's first interface, the folder named like the
        // device plus ":1.0". The pattern tty* also keeps "." and ".." out of the later listing,
        // which asks for plain Dirs.
        const QDir ttys(devices.filePath(strName) + QLatin1Char('/') + strName + QStringLiteral(":1.0"), QStringLiteral("tty*"));
        found << readTrimmed(devices.filePath(strName) + QStringLiteral("/serial")) + QLatin1Char(' ') + ttys.entryList(QDir::Dirs).join(QLatin1Char(','));
    }
    return found;
}

// Lists the nodes in the dev folder of the temporary root, sorted by name. QDir::System is needed
// because entryList() otherwise leaves device files out.
QStringList nodesInTree(const RobotSimProcess& sim)
{
    return QDir(sim.root() + QStringLiteral("/dev")).entryList(QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Replaces the file's content and returns false if it cannot be opened or is written short.
// Opening with WriteOnly truncates, so a file of 20 bytes rewritten with 10 does not keep an old
// tail. The file is closed on return, before another program reads it.
bool writeFile(const QString& strPath, const QByteArray& content)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// The parsing test works on strings alone. The others start robot-sim in a temporary root, so they
// share no device tree and can run in any order.
class TestRobotSim : public QObject
{
    Q_OBJECT

private slots:
    void commandNamesItsRobot_data();
    void commandNamesItsRobot();
    void robotsAreListedApart();
    void eachRobotLogsAndSavesItsOwnFrames();
    void sendGoesOnWhileAnotherRobotIsPulledOut();
    void leftoverRobotsOfAKilledSimulatorAreRemoved();
};

// The rows are parsed for a simulator of three robots. nRobot 0 marks a line that must be refused,
// and the word and argument of such a row are not looked at.
void TestRobotSim::commandNamesItsRobot_data()
{
    QTest::addColumn<QString>("strLine");
    QTest::addColumn<int>("nRobot");  // 0: the line is refused
    QTest::addColumn<QString>("strWord");
    QTest::addColumn<QString>("strArgument");
    QTest::newRow("no number: robot 1") << "send 01 02" << 1 << "send" << "01 02";
    QTest::newRow("number and colon") << "2: unplug" << 2 << "unplug" << "";
    QTest::newRow("no space after the colon") << "2:send 01 02" << 2 << "send" << "01 02";
    // Spaces around the number and the word are dropped, and the word is put into lower case.
    QTest::newRow("spaces around") << " 3 :  PLUG " << 3 << "plug" << "";
    QTest::newRow("robot 1 by number") << "1: send ff" << 1 << "send" << "ff";
    QTest::newRow("no robot 0") << "0: unplug" << 0 << "" << "";
    QTest::newRow("no robot 4") << "4: unplug" << 0 << "" << "";
    // What stands before the colon is "send 01", which is no number, so the line goes to robot 1
    // and the colon stays in the argument.
    QTest::newRow("a colon later is part of the argument") << "send 01:02" << 1 << "send" << "01:02";
}

void TestRobotSim::commandNamesItsRobot()
{
    QFETCH(QString, strLine);
    QFETCH(int, nRobot);
    QFETCH(QString, strWord);
    QFETCH(QString, strArgument);
    const SimulatorCommand command = SimulatorCommand::parse(strLine, 3);
    if (nRobot == 0) {
        QVERIFY(!command.isValid());
        // The refusal has to name the valid range, so that whoever typed the line sees which
        // numbers exist.
        QVERIFY2(command.error().contains(QStringLiteral("robots 1 to 3")), qPrintable(command.error()));
        return;
    }
    QVERIFY2(command.isValid(), qPrintable(command.error()));
    QCOMPARE(command.robot(), nRobot);
    QCOMPARE(command.word(), strWord);
    QCOMPARE(command.argument(), strArgument);
}

// Follows two robots through listing, unplugging one and plugging it back in. The device tree, the
// nodes, tavrelctl's list and robot-sim's own log must agree on which robots are present.
void TestRobotSim::robotsAreListedApart()
{
    RobotSimProcess sim;
    QVERIFY(sim.start(QString(), 2));
    // The extra parentheses keep the commas inside the braces from being read as separators of the
    // macro's arguments. Lists of one entry do without them.
    QCOMPARE(devicesInTree(sim), (QStringList {QStringLiteral("TAVSIM01 ttyUSB0"), QStringLiteral("TAVSIM02 ttyUSB1")}));
    QCOMPARE(nodesInTree(sim), (QStringList {QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB1")}));
    const CtlResult listed = runTavrelctl({QStringLiteral("list")}, sim.environment(), 30000);
    QCOMPARE(listed.nExitCode, 0);
    QCOMPARE(listed.outLines.size(), 2);
    // The pattern allows a star or a space in front, so the test does not depend on which robot
    // tavrelctl marks. The end is a space or the end of the line, so a longer serial number does
    // not match.
    QVERIFY2(listed.outLines.at(0).contains(QRegularExpression(QStringLiteral("^[* ] serial 0403:6001 ttyUSB0 TAVSIM01( |$)")))
                 && listed.outLines.at(1).contains(QRegularExpression(QStringLiteral("^[* ] serial 0403:6001 ttyUSB1 TAVSIM02( |$)"))),
             qPrintable(listed.outLines.join(QLatin1String(" / "))));

    // Only the second goes, and it alone says so.
    const int nBefore = sim.lines().size();
    sim.command(QStringLiteral("2: unplug"));
    // nBefore makes the wait skip what was printed before the command, so an older line cannot
    // satisfy it.
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral(" robot 2: unplugged$")), 3000, nBefore).isEmpty());
    QCOMPARE(devicesInTree(sim), QStringList {QStringLiteral("TAVSIM01 ttyUSB0")});
    QCOMPARE(nodesInTree(sim), QStringList {QStringLiteral("ttyUSB0")});
    // Robot 1 must have printed nothing since the command was sent. This is checked after robot
    // 2's line has arrived, when the command has taken effect.
    QCOMPARE(sim.lines().mid(nBefore).filter(QStringLiteral(" robot 1: ")), QStringList());
    const CtlResult listedOne = runTavrelctl({QStringLiteral("list")}, sim.environment(), 30000);
    QCOMPARE(listedOne.outLines.size(), 1);
    QVERIFY2(listedOne.outLines.first().contains(QStringLiteral(" ttyUSB0 TAVSIM01")), qPrintable(listedOne.outLines.first()));

    // A robot there is not is refused, naming the ones there are.
    sim.command(QStringLiteral("3: unplug"));
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral("\"3: unplug\": there is no robot 3: this robot-sim has robots 1 and 2$")), 3000, nBefore).isEmpty());
    sim.command(QStringLiteral("2: plug"));
    // The robot comes back with its own number and the same node, ttyUSB1. Starting at nBefore
    // matters here, since both robots were already plugged in once by start().
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral(" robot 2: plugged in: .*/ttyUSB1 -> ")), 3000, nBefore).isEmpty());
    QCOMPARE(devicesInTree(sim).size(), 2);
}

// Both robots are present, each chosen in turn; both get a file of the same
// name, and each keeps its own.
void TestRobotSim::eachRobotLogsAndSavesItsOwnFrames()
{
    RobotSimProcess sim;
    QVERIFY(sim.start(QString(), 2));
    const QString strFile = sim.path(QStringLiteral("same.bin"));
    // Counts a robot's data and chunk lines since the start of the simulator, not since the last
    // send. The expected counts below are therefore totals.
    const auto framesOf = [&](int nRobot) {
        return sim.frameLines().filter(QRegularExpression(QStringLiteral("^\\S+ robot %1: (data|chunk) ").arg(nRobot))).size();
    };
    // Robot 2 goes first, so the first round shows that a robot other than the default one can be
    // chosen while robot 1 is present.
    for (const int nRobot : {2, 1}) {
        const int nBefore = sim.lines().size();
        // Size and content both depend on the robot: 20 bytes of 'c' for robot 2 and 10 bytes of
        // 'b' for robot 1. A file saved for the wrong robot cannot pass as the right one.
        QVERIFY(writeFile(strFile, QByteArray(nRobot * 10, static_cast<char>('a' + nRobot))));
        const CtlResult sent = runTavrelctl({QStringLiteral("--device"), QStringLiteral("TAVSIM0%1").arg(nRobot), QStringLiteral("send-file"),
                                             QStringLiteral("--announce"), QStringLiteral("--cmd"), QStringLiteral("3"), strFile},
                                            sim.environment(), 60000);
        QVERIFY2(sent.nExitCode == 0, qPrintable(sent.errLines.join(QLatin1Char('\n'))));
        QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral(" robot %1: transfer complete: cmd 0x03, 1 chunks, %2 bytes").arg(nRobot).arg(nRobot * 10)),
                                 5000, nBefore)
                     .isEmpty());
        // The announcement and the chunk, under the number of the robot sent
        // them; the other's are those of its own send, if any.
        QCOMPARE(framesOf(nRobot), 2);
        // 3 - nRobot is the other robot. In the first round that is robot 1 with no frames yet; in
        // the second it is robot 2, which still has the 2 from its own send.
        QCOMPARE(framesOf(3 - nRobot), nRobot == 2 ? 0 : 2);
    }
    // The files are read after both sends, so a second transfer that overwrote the first would be
    // noticed.
    for (const int nRobot : {1, 2}) {
        QFile saved(QStringLiteral("%1/TAVSIM0%2/same.bin").arg(sim.outDir()).arg(nRobot));
        QVERIFY2(saved.open(QIODevice::ReadOnly), qPrintable(saved.fileName()));
        QCOMPARE(saved.readAll(), QByteArray(nRobot * 10, static_cast<char>('a' + nRobot)));
    }
    // With two robots nothing may be saved directly in the output folder, where files of the same
    // name would collide.
    QVERIFY(!QFileInfo::exists(sim.outDir() + QStringLiteral("/same.bin")));
}

// The other robot's removal is not the chosen robot's: the link that sends
// to the chosen one stays open and the file arrives whole.
void TestRobotSim::sendGoesOnWhileAnotherRobotIsPulledOut()
{
    RobotSimProcess sim;
    QVERIFY(sim.start(QString(), 2));
    const QString strFile = sim.path(QStringLiteral("long.bin"));
    // 4 * 128 + 20 = 532 bytes make five chunks. The last has 20 bytes, and being short it ends
    // the transfer, which is sent without an announcement.
    QVERIFY(writeFile(strFile, QByteArray(4 * 128 + 20, 'x')));
    QProcess send;
    send.setProcessEnvironment(sim.environment());
    // The program is started without waiting for it, because robot 1 has to be unplugged while the
    // send is running. The environment must be set before start() to have an effect.
    send.start(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("--device"), QStringLiteral("TAVSIM02"), QStringLiteral("send-file"), QStringLiteral("--cmd"),
                                               QStringLiteral("3"), strFile});
    // Waiting for the first chunk makes sure that the link to robot 2 is open and in use when
    // robot 1 is pulled out.
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral(" robot 2: chunk .* index 1 ")), 15000).isEmpty());
    sim.command(QStringLiteral("1: unplug"));
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral(" robot 1: unplugged$")), 3000).isEmpty());
    QVERIFY(send.waitForFinished(30000));
    // The exit code shows that the sender saw no error; the line checked next shows that the robot
    // received all 532 bytes.
    QVERIFY2(send.exitCode() == 0, send.readAllStandardError().constData());
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral(" robot 2: transfer complete: cmd 0x03, 5 chunks, 532 bytes")), 5000).isEmpty());
}

// A tree left with two robots, taken over by a robot-sim of one: the second
// robot's device and node, which nothing plays any more, are gone.
void TestRobotSim::leftoverRobotsOfAKilledSimulatorAreRemoved()
{
    RobotSimProcess first;
    QVERIFY(first.start(QString(), 2));
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    // SIGKILL cannot be caught, so the simulator has no chance to remove its tree. The wait makes
    // sure that the process is gone before another one takes over the root.
    QVERIFY(first.waitForExit(5000));
    // Both devices must still be there, or the test would prove nothing about their removal.
    QCOMPARE(devicesInTree(first).size(), 2);
    RobotSimProcess second;
    // The second simulator works in the root of the first, so first has to outlive it. Locals are
    // destroyed in reverse order, which ends second before first and its temporary folder go.
    QVERIFY(second.start(first.root()));
    QCOMPARE(devicesInTree(second), QStringList {QStringLiteral("TAVSIM01 ttyUSB0")});
    QCOMPARE(nodesInTree(second), QStringList {QStringLiteral("ttyUSB0")});
}

// As no window is needed, the guiless main with a QCoreApplication is enough, and QProcess works
// with it.
QTEST_GUILESS_MAIN(TestRobotSim)
#include "tst_robotsim.moc"
