// tavrelctl against robot-sim, end to end: link-state timing, input errors,
// no robot, a robot pulled out mid-transfer, Ctrl-C, monitor and list.
#include "ToolProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/stat.h>

namespace {

// Succeeds only when the whole content was accepted. The QFile is a local, so the file is flushed
// and closed on return, before a tool is started on it.
bool writeFile(const QString& strPath, const QByteArray& content)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Gives repeatable test content: the bytes run 7, 38, 69 and so on, modulo 256. As 31 is odd, the
// run repeats only after 256 bytes; byte 128 is 135 where byte 0 is 7, so lost or swapped
// stretches show up when the received file is compared.
QByteArray patternBytes(int nSize)
{
    QByteArray bytes;
    for (int i = 0; i < nSize; ++i)
        bytes.append(static_cast<char>((i * 31 + 7) & 0xFF));
    return bytes;
}

// Reads a running tavrelctl's stdout line by line.
QString waitForOutput(QProcess& process, QByteArray& buffer, const QString& strNeedle, int nTimeoutMs)
{
    // The buffer belongs to the caller and keeps growing over several calls, so a line that
    // arrives in two reads is still found whole. Lines from an earlier call stay in it and can
    // match again at once; a caller that waits for a repeat of the same text has to clear it
    // first.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < nTimeoutMs) {
        buffer += process.readAllStandardOutput();
        for (const QByteArray& line : buffer.split('\n')) {
            if (line.contains(strNeedle.toUtf8()))
                return QString::fromUtf8(line);
        }
        // Returns as soon as output arrives; the 100 ms only bound how long a silent process can
        // delay the next look at the timeout.
        process.waitForReadyRead(100);
    }
    // An empty result means the time ran out, which callers turn into a failure.
    return QString();
}

} // namespace

// Tests that need a robot start a RobotSimProcess of their own, so nothing carries over from one
// row to the next. They judge tavrelctl by its exit status, its output and the simulator's log.
// The statuses expected here are 0 for done, 1 for a transfer cut short, 2 for bad input and 3 for
// no robot.
class TestTavrelctl : public QObject
{
    Q_OBJECT

private slots:
    void watchFollowsPlugAndUnplug();
    // Qt Test calls a slot ending in _data to fill the table for the slot it is named after, then
    // runs that slot once per row.
    void badInputSendsNothing_data();
    void badInputSendsNothing();
    void usageErrorSaysWhatIsWrong_data();
    void usageErrorSaysWhatIsWrong();
    void noRobot_data();
    void noRobot();
    void unplugDuringSendFile();
    void interruptStopsBeforeNextChunk_data();
    void interruptStopsBeforeNextChunk();
    void monitorShowsReceivedBytes();
    void listShowsTheSimulatedRobot();
    void killedRobotIsLinkLost_data();
    void killedRobotIsLinkLost();
    void robotSimRefusesASharedRootAndRebuildsAStaleOne();
};

void TestTavrelctl::watchFollowsPlugAndUnplug()
{
    RobotSimProcess sim;
    QVERIFY(sim.start());
    // The robot must be gone, and logged as gone, before watch starts; otherwise the start-up
    // attempt could find it and the first line would be a connection.
    sim.command(QStringLiteral("unplug"));
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral(" unplugged$")), 3000).isEmpty());

    QProcess watch;
    watch.setProcessEnvironment(sim.environment());
    // Wall-clock time rather than a QElapsedTimer, because it is compared with the time printed in
    // watch's own line.
    const QDateTime started = QDateTime::currentDateTime();
    watch.start(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("watch")});
    QVERIFY(watch.waitForStarted(5000));
    QByteArray out;

    // The start-up attempt finds nothing.
    const QString strFirst = waitForOutput(watch, out, QStringLiteral(" disconnected"), 5000);
    QVERIFY2(!strFirst.isEmpty(), out.constData());
    const qint64 nFirstMs = started.msecsTo(timeOfWatchLine(strFirst));
    qInfo("first notification %lld ms after start", nFirstMs);
    // Counted from before the process started: the upper bound also holds
    // its start-up, which takes over half a second under the sanitizers on
    // a busy machine. The timer itself is measured in-process by the window's
    // tests.
    QVERIFY2(nFirstMs >= 1400 && nFirstMs <= 3000, qPrintable(QString::number(nFirstMs)));

    // The log already holds earlier lines, so the search starts at the count taken before the
    // command is sent. Taken afterwards, the count could already include the answer.
    const int nPlugLine = sim.lines().size();
    sim.command(QStringLiteral("plug"));
    const QString strPlugged = sim.waitForLine(QRegularExpression(QStringLiteral(" plugged in: ")), 3000, nPlugLine);
    QVERIFY(!strPlugged.isEmpty());
    // The leading space matters: the buffer still holds the " disconnected" line, and that does
    // not contain " connected".
    const QString strConnected = waitForOutput(watch, out, QStringLiteral(" connected"), 5000);
    QVERIFY2(!strConnected.isEmpty(), out.constData());
    // Both ends are times the two programs wrote themselves, so the polling delay of this test
    // does not enter the result.
    const qint64 nConnectMs = RobotSimProcess::timeOfLine(strPlugged).msecsTo(timeOfWatchLine(strConnected));
    qInfo("connected %lld ms after plug", nConnectMs);
    // Bounded on both sides: a plug logged at 10.000 s and a connection at 11.500 s give 1500 and
    // pass, while a connection at 10.200 s would be too early and one at 11.800 s too late.
    QVERIFY(nConnectMs >= 1400 && nConnectMs <= 1750);

    // The start-up " disconnected" line is still in the buffer. Left there, it would match at once
    // and give a time before the unplug, so a negative delay.
    out.clear();
    const int nUnplugLine = sim.lines().size();
    sim.command(QStringLiteral("unplug"));
    const QString strUnplugged = sim.waitForLine(QRegularExpression(QStringLiteral(" unplugged$")), 3000, nUnplugLine);
    QVERIFY(!strUnplugged.isEmpty());
    const QString strDisconnected = waitForOutput(watch, out, QStringLiteral(" disconnected"), 3000);
    QVERIFY2(!strDisconnected.isEmpty(), out.constData());
    const qint64 nDisconnectMs = RobotSimProcess::timeOfLine(strUnplugged).msecsTo(timeOfWatchLine(strDisconnected));
    qInfo("disconnected %lld ms after unplug", nDisconnectMs);
    // The lower bound matters as well: a loss reported with no wait at all fails here.
    QVERIFY(nDisconnectMs >= 100 && nDisconnectMs <= 450);

    ::kill(static_cast<pid_t>(watch.processId()), SIGTERM);
    QVERIFY(watch.waitForFinished(5000));
    // For watch SIGTERM is the ordinary way to end, hence status 0; send-file reports 1 for the
    // same signal because its transfer is incomplete.
    QCOMPARE(watch.exitStatus(), QProcess::NormalExit);
    QCOMPARE(watch.exitCode(), 0);
}

// In these rows {dir} stands for the simulator's folder, which exists only once the test runs;
// badInputSendsNothing() fills it in and creates the files named here.
void TestTavrelctl::badInputSendsNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("missing file") << QStringList {"send-file", "--cmd", "3", "{dir}/no-such-file"};
    QTest::newRow("file over the transfer limit") << QStringList {"send-file", "{dir}/too-large.bin"};
    QTest::newRow("folder as file") << QStringList {"send-file", "{dir}"};
    // Opening a FIFO that has no writer blocks, and reading /dev/zero to its end never finishes. A
    // tool that tried either would run into the test's time limit instead of giving status 2.
    QTest::newRow("FIFO as file") << QStringList {"send-file", "{dir}/fifo"};
    QTest::newRow("device as file") << QStringList {"send-file", "/dev/zero"};
    QTest::newRow("option given twice") << QStringList {"send-file", "--cmd", "3", "--cmd", "4", "{dir}/small.bin"};
    QTest::newRow("number with a space") << QStringList {"send-data", "--cmd", " 5", "01"};
    QTest::newRow("no hex") << QStringList {"send-data", "--cmd", "5"};
    QTest::newRow("empty hex") << QStringList {"send-data", "--cmd", "5", ""};
    QTest::newRow("odd hex") << QStringList {"send-data", "--cmd", "5", "012"};
    QTest::newRow("not hex") << QStringList {"send-data", "--cmd", "5", "01zz"};
    // 496 hex digits, so 248 bytes of payload.
    QTest::newRow("payload over one data frame") << QStringList {"send-data", "--cmd", "5", QString(248 * 2, QLatin1Char('a'))};
    QTest::newRow("send-data without --cmd") << QStringList {"send-data", "0102"};
    QTest::newRow("command id out of range") << QStringList {"send-data", "--cmd", "256", "01"};
    QTest::newRow("unknown command type") << QStringList {"cmd", "99"};
    QTest::newRow("command type not hex") << QStringList {"cmd", "xyz"};
    QTest::newRow("wrong argument count") << QStringList {"cmd", "04"};
    QTest::newRow("byte out of range") << QStringList {"cmd", "04", "256"};
    QTest::newRow("command type with a second 0x") << QStringList {"cmd", "0x0x4", "1"};
    QTest::newRow("command argument with a second 0x") << QStringList {"cmd", "04", "0x0x5"};
    QTest::newRow("--cmd with a second 0x") << QStringList {"send-data", "--cmd", "0x0x5", "01"};
    QTest::newRow("--param with a second 0x") << QStringList {"send-data", "--cmd", "7", "--param", "0x0x5", "01"};
    // The script rows put a valid command before the bad line. A tool that checked line by line
    // while sending would already have sent that command, and the frame check would fail.
    QTest::newRow("run line with an unclosed quote") << QStringList {"run", "{dir}/unclosed.txt"};
    QTest::newRow("run line with a NUL") << QStringList {"run", "{dir}/nul.txt"};
    QTest::newRow("--param that wraps for command 1") << QStringList {"send-data", "--cmd", "1", "--param", "999", "01"};
    QTest::newRow("--param that wraps for command 4") << QStringList {"send-data", "--cmd", "4", "--param", "0", "01"};
    QTest::newRow("--param that wraps for command 5, in a script") << QStringList {"run", "{dir}/wraps.txt"};
    QTest::newRow("unknown option") << QStringList {"watch", "--bogus"};
    QTest::newRow("unknown command") << QStringList {"frobnicate"};
}

void TestTavrelctl::badInputSendsNothing()
{
    QFETCH(QStringList, args);
    RobotSimProcess sim;
    QVERIFY(sim.start());
    QFile large(sim.path(QStringLiteral("too-large.bin")));
    // One byte over the limit: 32767 * 128 + 1 is 4194177. resize() sets the length without the
    // test having to write four megabytes.
    QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(32767LL * 128 + 1));
    large.close();
    QVERIFY(writeFile(sim.path(QStringLiteral("small.bin")), "abc"));
    QVERIFY(writeFile(sim.path(QStringLiteral("unclosed.txt")), "cmd 04 1\nsend-data --cmd 7 \"01 02\n"));
    // The length is given because a QByteArray built from the literal alone would end at the NUL.
    // It has to follow the text: 9 bytes for the first line, 8 up to the NUL, the NUL itself and
    // 10 after it make 28.
    QVERIFY(writeFile(sim.path(QStringLiteral("nul.txt")), QByteArray("cmd 04 1\ncmd 04 2\0 cmd 04 3\n", 28)));
    QVERIFY(writeFile(sim.path(QStringLiteral("wraps.txt")), "cmd 04 1\nsend-data --cmd 5 --param 750 01\n"));
    QCOMPARE(::mkfifo(QFile::encodeName(sim.path(QStringLiteral("fifo"))).constData(), 0600), 0);
    // The path of an empty name ends in the slash that the rows write themselves, so that last
    // character is taken off.
    args.replaceInStrings(QStringLiteral("{dir}"), sim.path(QString()).chopped(1));

    const CtlResult result = runTavrelctl(args, sim.environment(), 10000);
    QCOMPARE(result.nExitCode, 2);
    QVERIFY(!result.bCrashed);
    // Exactly one line, so neither a usage text nor a second message may follow the error.
    QVERIFY2(result.errLines.size() == 1, qPrintable(result.errLines.join(QLatin1Char('\n'))));
    QVERIFY(result.errLines.first().startsWith(QStringLiteral("tavrelctl: ")));
    QVERIFY(result.outLines.isEmpty());
    // The simulator logs on its own time, after tavrelctl has ended. Without the pause the check
    // for no frames could pass before a stray frame was logged.
    QTest::qWait(300);
    QCOMPARE(sim.frameLines(), QStringList());
}

void TestTavrelctl::usageErrorSaysWhatIsWrong_data()
{
    // The program is a column because tavrelctl and robot-sim are held to the same form of error.
    QTest::addColumn<QString>("strProgram");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("strSays");
    // An argument that begins with a dash can be mistaken for an option; these two rows want it
    // judged as a number instead.
    QTest::newRow("negative command argument")
        << TAVRELCTL_BIN << QStringList{"cmd", "04", "-1"} << "tavrelctl: -1 is out of range";
    QTest::newRow("negative command argument, hex")
        << TAVRELCTL_BIN << QStringList{"cmd", "04", "-0x10"} << "tavrelctl: -0x10 is out of range";
    // -v is --verbose in tavrelctl; robot-sim has no other meaning for it.
    QTest::newRow("robot-sim -v") << ROBOT_SIM_BIN << QStringList{"-v"} << "robot-sim: Unknown option 'v'";
    QTest::newRow("robot-sim, unknown option")
        << ROBOT_SIM_BIN << QStringList{"--bogus"} << "robot-sim: Unknown option 'bogus'";
}

// A usage error ends with status 2 and one line that names what is wrong.
void TestTavrelctl::usageErrorSaysWhatIsWrong()
{
    QFETCH(QString, strProgram);
    QFETCH(QStringList, args);
    QFETCH(QString, strSays);
    QProcess process;
    process.start(strProgram, args);
    QVERIFY(process.waitForStarted(5000));
    // Ends the program's input, so that one reading commands from it does not sit waiting for
    // more.
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(10000));
    // The text ends in a newline, and splitting there leaves an empty last piece; skipping it
    // makes one message count as one line.
    const QStringList errLines =
        QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(process.exitCode() == 2 && errLines.size() == 1 && errLines.first().startsWith(strSays),
             qPrintable(QStringLiteral("status %1: %2").arg(process.exitCode()).arg(errLines.join(QLatin1Char('\n')))));
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
}

void TestTavrelctl::noRobot_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("cmd") << QStringList {"cmd", "04", "5"};
    QTest::newRow("send-data") << QStringList {"send-data", "--cmd", "5", "0102"};
    QTest::newRow("send-file") << QStringList {"send-file", "{dir}/small.bin"};
    QTest::newRow("monitor") << QStringList {"monitor"};
    QTest::newRow("list") << QStringList {"list"};
}

void TestTavrelctl::noRobot()
{
    QFETCH(QStringList, args);
    RobotSimProcess sim;
    QVERIFY(sim.start());
    // The file has to exist, or the send-file row would fail for a missing file with status 2 and
    // say nothing about the robot.
    QVERIFY(writeFile(sim.path(QStringLiteral("small.bin")), "abc"));
    args.replaceInStrings(QStringLiteral("{dir}"), sim.path(QString()).chopped(1));
    sim.command(QStringLiteral("unplug"));
    // Waiting for the log line makes sure the device is gone before tavrelctl looks for it.
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral(" unplugged$")), 3000).isEmpty());

    const CtlResult result = runTavrelctl(args, sim.environment(), 10000);
    QCOMPARE(result.nExitCode, 3);
    QCOMPARE(result.errLines.size(), 1);
    QVERIFY(result.errLines.first().startsWith(QStringLiteral("tavrelctl: no robot")));
}

void TestTavrelctl::unplugDuringSendFile()
{
    RobotSimProcess sim;
    QVERIFY(sim.start());
    const QString strLong = sim.path(QStringLiteral("long.bin"));
    const QString strShort = sim.path(QStringLiteral("short.bin"));
    QVERIFY(writeFile(strLong, patternBytes(2000)));
    QVERIFY(writeFile(strShort, patternBytes(200)));

    QProcess send;
    send.setProcessEnvironment(sim.environment());
    send.start(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("send-file"), strLong});
    QVERIFY(send.waitForStarted(5000));
    // Waits until the transfer is under way, so the unplug falls in the middle of it. The spaces
    // around the number keep index 10 or 21 from matching.
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral(" chunk .* index 1 ")), 15000).isEmpty());
    QElapsedTimer sinceUnplug;
    // Started before the command is sent, so the measured time also holds the simulator's own
    // handling of it and can only err on the long side.
    sinceUnplug.start();
    sim.command(QStringLiteral("unplug"));
    QVERIFY(send.waitForFinished(10000));
    qInfo("send-file ended %lld ms after unplug", sinceUnplug.elapsed());
    QVERIFY(sinceUnplug.elapsed() < 2500);
    QCOMPARE(send.exitStatus(), QProcess::NormalExit);
    QCOMPARE(send.exitCode(), 1);
    QVERIFY(send.readAllStandardError().contains("link lost"));
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral("transfer abandoned")), 3000).isEmpty());

    sim.command(QStringLiteral("plug"));
    // The simulator logged a " plugged in: " line at its start too. Searching from the last line
    // known here passes over that one, since the unplug and the abandoned transfer were logged
    // after it.
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral(" plugged in: ")), 3000, sim.lines().size() - 1).isEmpty());
    // Announced, so that the robot names what it saves.
    const CtlResult again = runTavrelctl({QStringLiteral("send-file"), QStringLiteral("--announce"), strShort}, sim.environment(), 30000);
    // The same simulator process serves this second transfer, so success also shows that the
    // abandoned one left nothing behind that blocks the next.
    QCOMPARE(again.nExitCode, 0);
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral("transfer complete: .* 200 bytes")), 3000).isEmpty());
    QFile received(sim.outDir() + QStringLiteral("/short.bin"));
    QVERIFY(received.open(QIODevice::ReadOnly));
    // Compared with a freshly made pattern: the log line vouches only for the size, this for the
    // content.
    QCOMPARE(received.readAll(), patternBytes(200));
}

void TestTavrelctl::interruptStopsBeforeNextChunk_data()
{
    // The three signals share one expected outcome, so the signal number is the only column.
    QTest::addColumn<int>("nSignal");
    QTest::newRow("Ctrl-C") << int(SIGINT);
    QTest::newRow("hang-up") << int(SIGHUP);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TestTavrelctl::interruptStopsBeforeNextChunk()
{
    QFETCH(int, nSignal);
    RobotSimProcess sim;
    QVERIFY(sim.start());
    const QString strFile = sim.path(QStringLiteral("long.bin"));
    QVERIFY(writeFile(strFile, patternBytes(2000)));

    QProcess send;
    send.setProcessEnvironment(sim.environment());
    send.start(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("send-file"), strFile});
    QVERIFY(send.waitForStarted(5000));
    // Shown once chunk 2 has begun to arrive.
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral(" chunk .* index 1 ")), 15000).isEmpty());
    ::kill(static_cast<pid_t>(send.processId()), nSignal);
    QVERIFY(send.waitForFinished(10000));
    QCOMPARE(send.exitStatus(), QProcess::NormalExit);
    // Status 1 with a normal exit: the signal is handled and reported, and does not kill the
    // process.
    QCOMPARE(send.exitCode(), 1);
    QVERIFY(send.readAllStandardError().contains("interrupted"));
    // Chunk 2 goes out whole; chunk 3 never starts.
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral(" chunk .* index 2 .* checksum ok  x5")), 3000).isEmpty());
    // Gives a third chunk time to show up; checked at once, its absence would prove nothing.
    QTest::qWait(1000);
    QCOMPARE(sim.lines().filter(QRegularExpression(QStringLiteral(" index 3 "))), QStringList());
    QCOMPARE(sim.lines().filter(QStringLiteral("transfer complete")), QStringList());
}

void TestTavrelctl::monitorShowsReceivedBytes()
{
    RobotSimProcess sim;
    QVERIFY(sim.start());
    QProcess monitor;
    monitor.setProcessEnvironment(sim.environment());
    monitor.start(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("monitor")});
    QVERIFY(monitor.waitForStarted(5000));
    QElapsedTimer timer;
    timer.start();
    QByteArray err;
    // Bytes sent before the port is open could be missed, so the test waits for monitor to say it
    // is listening. waitForReadyRead() watches standard output, not standard error, so a pass may
    // last its full 100 ms before the message is picked up.
    while (!err.contains("monitoring") && timer.elapsed() < 5000) {
        monitor.waitForReadyRead(100);
        err += monitor.readAllStandardError();
    }
    QVERIFY2(err.contains("monitoring"), err.constData());
    sim.command(QStringLiteral("send 01 02 ff a5"));
    QByteArray out;
    // The bytes were typed in lower case and are expected in upper case, so this text comes from
    // monitor's own formatting.
    QVERIFY(!waitForOutput(monitor, out, QStringLiteral("01 02 FF A5"), 3000).isEmpty());
    ::kill(static_cast<pid_t>(monitor.processId()), SIGINT);
    QVERIFY(monitor.waitForFinished(5000));
    // An interrupt is the normal end of monitor and gives 0, unlike an interrupted send-file.
    QCOMPARE(monitor.exitCode(), 0);
}

void TestTavrelctl::listShowsTheSimulatedRobot()
{
    RobotSimProcess sim;
    QVERIFY(sim.start());
    const CtlResult result = runTavrelctl({QStringLiteral("list")}, sim.environment(), 10000);
    QCOMPARE(result.nExitCode, 0);
    // Marked as the one the link opens; its serial number and model follow.
    QCOMPARE(result.outLines.size(), 1);
    // The space at the end of the expected text makes sure the serial number stops there and is
    // not just the start of a longer one.
    QVERIFY2(result.outLines.first().startsWith(QStringLiteral("* serial 0403:6001 ttyUSB0 TAVSIM01 ")), qPrintable(result.outLines.first()));
}

void TestTavrelctl::killedRobotIsLinkLost_data()
{
    // Covers a client that is busy writing and one that only holds the port open.
    QTest::addColumn<bool>("bSendFile");
    QTest::newRow("send-file") << true;
    QTest::newRow("watch") << false;
}

// The robot's end of the line closes (the simulator dies) while its device
// stays in the tree: no removal comes, only a hang-up.
void TestTavrelctl::killedRobotIsLinkLost()
{
    QFETCH(bool, bSendFile);
    RobotSimProcess sim;
    QVERIFY(sim.start());
    const QString strFile = sim.path(QStringLiteral("long.bin"));
    QVERIFY(writeFile(strFile, patternBytes(3000)));

    QProcess ctl;
    ctl.setProcessEnvironment(sim.environment());
    ctl.start(QStringLiteral(TAVRELCTL_BIN), bSendFile ? QStringList{QStringLiteral("send-file"), strFile} : QStringList{QStringLiteral("watch")});
    QVERIFY(ctl.waitForStarted(5000));
    QByteArray out;
    // Either way the link must be in use before the simulator is killed; otherwise the outcome
    // could be "no robot" instead of a lost link.
    if (bSendFile)
        QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral(" chunk .* index 2 ")), 15000).isEmpty());
    else
        QVERIFY(!waitForOutput(ctl, out, QStringLiteral(" connected"), 5000).isEmpty());
    // Drops what watch has printed so far, so that an older line cannot satisfy the search for "
    // disconnected" below.
    out.clear();
    QElapsedTimer sinceKill;
    sinceKill.start();
    ::kill(static_cast<pid_t>(sim.processId()), SIGKILL);

    // send-file has to end by itself with an error, while watch reports the loss and goes on
    // running until it is told to stop.
    if (bSendFile) {
        QVERIFY(ctl.waitForFinished(10000));
        qInfo("send-file ended %lld ms after the robot died", sinceKill.elapsed());
        QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
        QCOMPARE(ctl.exitCode(), 1);
        // What the system said comes with it (the port's hang-up: the device is gone).
        const QByteArray error = ctl.readAllStandardError();
        // The expected text is taken from strerror() so that it follows the C library's wording
        // instead of a copy kept here.
        QVERIFY2(error.contains("link lost") && error.contains(std::strerror(ENODEV)), error.constData());
        // One line in tavrelctl's voice; the library's own warnings only with --verbose.
        for (const QByteArray& line : error.split('\n'))
            QVERIFY2(line.isEmpty() || line.startsWith("tavrelctl: ") || line.startsWith('['), error.constData());
    } else {
        QVERIFY2(!waitForOutput(ctl, out, QStringLiteral(" disconnected"), 5000).isEmpty(), out.constData());
        qInfo("watch said disconnected %lld ms after the robot died", sinceKill.elapsed());
        ::kill(static_cast<pid_t>(ctl.processId()), SIGTERM);
        // The time watch takes to shut down also counts towards the limit checked below.
        QVERIFY(ctl.waitForFinished(5000));
    }
    // Within about a second: the next look at the line, then the
    // disconnect wait; the rest is slack for a loaded machine.
    QVERIFY2(sinceKill.elapsed() < 2500, qPrintable(QString::number(sinceKill.elapsed())));
}

void TestTavrelctl::robotSimRefusesASharedRootAndRebuildsAStaleOne()
{
    RobotSimProcess first;
    QVERIFY(first.start());
    QProcess second;
    second.start(QStringLiteral(ROBOT_SIM_BIN), {QStringLiteral("--root"), first.root()});
    // Its standard input is left open on purpose to the end: the process must stop because the
    // root is taken, not because its commands ran out.
    QVERIFY(second.waitForFinished(5000));
    QCOMPARE(second.exitCode(), 1);
    const QByteArray error = second.readAllStandardError();
    // The message must name the process that holds the root, here the first simulator.
    QVERIFY2(error.contains(QStringLiteral("in use by another robot-sim (pid %1)").arg(first.processId()).toUtf8()), error.constData());
    QVERIFY(second.readAllStandardOutput().isEmpty());

    // Killed, the first leaves its tree and its lock behind; the next one
    // takes the root over and links the node to its own pseudo-terminal.
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    // The first process has to be gone before the third one looks at the lock it left.
    QVERIFY(first.waitForExit(5000));
    RobotSimProcess third;
    QVERIFY(third.start(first.root()));
    // Captures the device node and the pseudo-terminal it is said to lead to.
    const QRegularExpressionMatch plugged =
        QRegularExpression(QStringLiteral(" plugged in: (.*) -> (.*)$")).match(third.waitForLine(QRegularExpression(QStringLiteral(" plugged in: ")), 3000));
    QVERIFY(plugged.hasMatch());
    // Resolves the link on disk and compares it with the logged target. A link left from the first
    // simulator would lead to that one's terminal, or to nothing, which gives an empty path.
    QCOMPARE(QFileInfo(plugged.captured(1)).canonicalFilePath(), plugged.captured(2));
    // Shows that the rebuilt tree also works: a real command must get through to the third
    // simulator.
    const CtlResult sent = runTavrelctl({QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("5")}, third.environment(), 30000);
    QCOMPARE(sent.nExitCode, 0);
    QVERIFY(!third.waitForLine(QRegularExpression(QStringLiteral("command  cmd 0x04 ")), 3000).isEmpty());
}

QTEST_GUILESS_MAIN(TestTavrelctl)
#include "tst_tavrelctl.moc"
