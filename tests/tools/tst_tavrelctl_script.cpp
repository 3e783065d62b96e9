// tavrelctl against robot-sim: a robot that is present but cannot be opened,
// user text in messages, run scripts, the robot's gap across processes, a
// reader that goes away; and against a pty robot, jobs held until a time.
#include "PtyRobotFixture.h"
#include "ToolProcess.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Opening with WriteOnly empties an existing file first. True means that write() took every byte,
// so a short write counts as failure. Empty content gives 0 == 0 and leaves an empty file, which
// the closed stdin row relies on. The destructor closes the file on return, before any process is
// started to read it.
bool writeFile(const QString& strPath, const QByteArray& content)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Runs tavrelctl as the user nobody.
CtlResult runAsNobody(const QStringList& args, const QProcessEnvironment& environment)
{
    QProcess process;
    QProcessEnvironment asNobody = environment;
    // Only the copy loses the variable; the caller's environment keeps it for later runs.
    asNobody.remove(QStringLiteral("XDG_RUNTIME_DIR"));  // the test's own belongs to root
    process.setProcessEnvironment(asNobody);
    // setpriv changes user and group and then becomes tavrelctl, so the exit code read below is
    // tavrelctl's own. Without --clear-groups the child would keep root's supplementary groups,
    // and one of those might still open the device node.
    process.start(QStringLiteral("setpriv"), QStringList {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                          QStringLiteral("--clear-groups"), QStringLiteral(TAVRELCTL_BIN)}
                                                 + args);
    CtlResult result;
    // After 15 seconds without an exit the result goes back as constructed, with no code or output
    // filled in; the QProcess destructor then kills the child.
    if (!process.waitForFinished(15000))
        return result;
    result.nExitCode = process.exitCode();
    // Output ends in a newline, and splitting would add an empty last entry. Skipping empty parts
    // lets callers take size() == 1 to mean one line of text.
    result.outLines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    result.errLines = QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return result;
}

// The bytes the pty robot must receive for `cmd 04 5`. fromHex skips the space, so this is 10
// bytes, and its size() is also how many bytes startsAtTheTimeGiven waits for.
const QByteArray kCmdFrame = QByteArray::fromHex("faaf000405000000 09ed");
// A frame held until a time may be late by the robot's pacing and a loaded
// machine, never early; this bounds "late" generously.
const qint64 kStartSlackMs = 500;

// Builds the environment for a tavrelctl that is to find the pty robot. The two roots are set for
// the child only; the test process's own environment is not changed.
QProcessEnvironment robotEnvironment(const PtyRobotFixture& robot)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVREL_SYSFS_ROOT"), robot.sysfsRoot());
    environment.insert(QStringLiteral("TAVREL_DEV_ROOT"), robot.devRoot());
    return environment;
}

// Writes the offset only when the QDateTime carries one: a local time ends after its milliseconds,
// one made by toOffsetFromUtc(-18000) ends in -05:00. The milliseconds must stay, since cutting
// them could move a target up to 999 ms earlier and make a punctual frame look early.
QString isoLocal(const QDateTime& when)
{
    return when.toString(Qt::ISODateWithMs);
}

} // namespace

// Each test runs the real tavrelctl binary as a child process and checks both sides: its exit
// status and messages, and what reached the robot. A slot ending in _data fills the table for the
// slot of the same name, which Qt Test then runs once per row. The statuses expected here are 0
// for success, 1 for an interrupted wait, 2 for input that is refused and 3 for a robot that is
// absent or cannot be opened. Tests share no robot, so they can run singly and in any order.
class TestTavrelctlScript : public QObject
{
    Q_OBJECT

private slots:
    void presentButNotOpenable_data();
    void presentButNotOpenable();
    void userTextIsPrintedAsItIs();
    void runSendsItsLinesInOrder();
    void runStopsAtABadLineBeforeSending();
    void scriptAsItsAuthorWroteIt_data();
    void scriptAsItsAuthorWroteIt();
    void oneFileOnManyLinesIsHeldOnce();
    void consecutiveProcessesKeepTheGap_data();
    void consecutiveProcessesKeepTheGap();
    void closedOutputDoesNotEndATransfer();
    void verboseShowsTheLibraryLog();
    void startsAtTheTimeGiven_data();
    void startsAtTheTimeGiven();
    void refusesABadStartTime_data();
    void refusesABadStartTime();
    void interruptedWhileWaitingSendsNothing_data();
    void interruptedWhileWaitingSendsNothing();
};

void TestTavrelctlScript::scriptAsItsAuthorWroteIt_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("strHow");  // "file" (run from /), "stdin" (run from its folder), "closed stdin"
    QTest::addColumn<int>("nStatus");
    QTest::addColumn<QString>("strSays");  // on robot-sim's lines, or on stderr for a failure
    // f100.bin exists only beside the script while the process runs from /, so a completed
    // transfer shows that the name was resolved from the script's folder.
    QTest::newRow("relative file, run from another folder")
        << QByteArray("send-file f100.bin\n") << "file" << 0 << "transfer complete";
    QTest::newRow("relative file of stdin, from the current folder")
        << QByteArray("send-file f100.bin\n") << "stdin" << 0 << "transfer complete";
    QTest::newRow("trailing comment") << QByteArray("cmd 04 5  # wave\n") << "file" << 0 << "robot 1: command ";
    QTest::newRow("trailing comment right after a word")
        << QByteArray("cmd 04 5 #wave\n") << "file" << 0 << "robot 1: command ";
    // The error must come from reading the hex text: the quoted argument is passed on with its #,
    // and is refused there rather than being cut short as a comment.
    QTest::newRow("a # in quotes is no comment")
        << QByteArray("send-data --cmd 7 \"01 # 02\"\n") << "file" << 2 << "line 1: HEX: ";
    QTest::newRow("closed stdin") << QByteArray() << "closed stdin" << 2 << "stdin is closed";
}

// Relative names lead from the script's folder (stdin's from the current
// one), a comment may end a line, and `run -` without a stdin is refused.
void TestTavrelctlScript::scriptAsItsAuthorWroteIt()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, strHow);
    QFETCH(int, nStatus);
    QFETCH(QString, strSays);
    RobotSimProcess sim;
    QVERIFY(sim.start());
    QVERIFY(writeFile(sim.path(QStringLiteral("f100.bin")), QByteArray(100, 'f')));
    const QString strScript = sim.path(QStringLiteral("rel.txt"));
    QVERIFY(writeFile(strScript, script));
    QProcess ctl;
    ctl.setProcessEnvironment(sim.environment());
    if (strHow == QLatin1String("file")) {
        // Any folder without an f100.bin would do; / makes sure the current folder cannot supply
        // the file by chance.
        ctl.setWorkingDirectory(QStringLiteral("/"));
        ctl.start(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("run"), strScript});
    } else if (strHow == QLatin1String("stdin")) {
        // With `run -` there is no script path to lead from, so here the current folder has to be
        // the one holding f100.bin.
        ctl.setWorkingDirectory(sim.path(QString()));
        ctl.setStandardInputFile(strScript);
        ctl.start(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("run"), QStringLiteral("-")});
    } else {
        // QProcess gives its child an open stdin, so a shell is needed to close it with <&-. The
        // argument after the -c text becomes $0, here the tavrelctl path, and exec replaces the
        // shell so that the exit code is tavrelctl's.
        ctl.start(QStringLiteral("sh"),
                  {QStringLiteral("-c"), QStringLiteral("exec \"$0\" run - <&-"), QStringLiteral(TAVRELCTL_BIN)});
    }
    QVERIFY(ctl.waitForFinished(30000));
    const QString strErr = QString::fromUtf8(ctl.readAllStandardError());
    QVERIFY2(ctl.exitCode() == nStatus, qPrintable(QStringLiteral("status %1: %2").arg(ctl.exitCode()).arg(strErr)));
    if (nStatus != 0) {
        // One newline means one message: the expected text must not come with a second complaint
        // or a usage text.
        QVERIFY2(strErr.contains(strSays) && strErr.count(QLatin1Char('\n')) == 1, qPrintable(strErr));
        QCOMPARE(sim.frameLines(), QStringList());
        return;
    }
    // The robot's output may trail tavrelctl's exit, hence a wait instead of a single look.
    // strSays is plain text, so it is escaped before it serves as a pattern.
    QVERIFY2(!sim.waitForLine(QRegularExpression(QRegularExpression::escape(strSays)), 5000).isEmpty(),
             qPrintable(sim.lines().join(QLatin1Char('\n'))));
}

// Forty lines sending one file of 4 MB hold its bytes once, not forty times
// (every line is read before the robot is looked for: none is here).
void TestTavrelctlScript::oneFileOnManyLinesIsHeldOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile big(dir.filePath(QStringLiteral("big.bin")));
    // 32767 * 128 is 4194176 bytes, just under 4 MiB.
    QVERIFY(big.open(QIODevice::WriteOnly) && big.write(QByteArray(32767 * 128, 'b')) == 32767 * 128);
    big.close();
    QByteArray script;
    for (int i = 0; i < 40; ++i)
        script += "send-file " + QFile::encodeName(big.fileName()) + '\n';
    QVERIFY(writeFile(dir.filePath(QStringLiteral("many.txt")), script));
    // An existing but empty device folder makes the search for a robot succeed in looking and find
    // nothing.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("sys/bus/usb/devices")));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVREL_SYSFS_ROOT"), dir.filePath(QStringLiteral("sys")));
    environment.insert(QStringLiteral("TAVREL_DEV_ROOT"), dir.path());
    const CtlResult result =
        runTavrelctl({QStringLiteral("run"), dir.filePath(QStringLiteral("many.txt"))}, environment, 60000);
    // Status 3, not 2: the script was accepted as a whole and the run got as far as looking for
    // the robot, so the memory measured below includes all forty lines.
    QVERIFY2(result.nExitCode == 3, qPrintable(result.errLines.join(QLatin1Char('\n'))));
    // The largest child this test process has waited for: tavrelctl, or a
    // smaller one before it. Forty copies would be 160 MB.
    rusage usage{};
    QCOMPARE(::getrusage(RUSAGE_CHILDREN, &usage), 0);
    qInfo("largest child: %ld KiB", usage.ru_maxrss);
    // On Linux ru_maxrss is in KiB. The limit is 122880 KiB; forty separate copies would need
    // about 163835 KiB for the file's bytes alone, while one copy takes about 4096.
    QVERIFY(usage.ru_maxrss < 120 * 1024);
}

void TestTavrelctlScript::presentButNotOpenable_data()
{
    QTest::addColumn<QString>("strCase");
    QTest::addColumn<QString>("strReason");
    QTest::newRow("node missing") << "missing" << "its device node is missing \\(No such file";
    QTest::newRow("held by another process") << "held" << "is busy: another program holds it \\(.*flock \\(pid \\d+\\)";
    QTest::newRow("no permission") << "permission" << "Permission denied; install the udev rule";
    // strReason is a regular expression.
}

void TestTavrelctlScript::presentButNotOpenable()
{
    QFETCH(QString, strCase);
    QFETCH(QString, strReason);
    RobotSimProcess sim;
    QVERIFY(sim.start());
    const QString strNode = sim.environment().value(QStringLiteral("TAVREL_DEV_ROOT")) + QStringLiteral("/ttyUSB0");
    // Checked first so that in the "missing" case it is the removal below that takes the node
    // away, not a fixture that never made it.
    QVERIFY(QFileInfo(strNode).exists());
    QProcess holder;
    if (strCase == QLatin1String("missing")) {
        // Only the node's name goes; robot-sim keeps running and the device must still be found,
        // as the error line has to name it.
        QVERIFY(QFile::remove(strNode));
    } else if (strCase == QLatin1String("held")) {
        holder.start(QStringLiteral("flock"), {QStringLiteral("-x"), strNode, QStringLiteral("sleep"), QStringLiteral("30")});
        QVERIFY(holder.waitForStarted(5000));
        // waitForStarted tells only that flock is running, not that it has the lock yet; this
        // pause gives it time to take it.
        QTest::qWait(300);
    } else {
        // Only root may switch to another user. The folder is then opened to others for reading
        // and passing through (mode 0705); otherwise the refusal could come from the folder
        // instead of the device node.
        if (geteuid() != 0)
            QSKIP("needs root to run tavrelctl as another user");
        // nobody may read the fixture tree, but not open the pseudo-terminal.
        QVERIFY(QFile::setPermissions(sim.path(QString()), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                               | QFileDevice::ReadOther | QFileDevice::ExeOther));
    }

    // A command that sends and one that listens have to fail in the same way, with the same single
    // line.
    for (const QStringList& args : {QStringList {"cmd", "04", "5"}, QStringList {"monitor"}}) {
        const CtlResult result = strCase == QLatin1String("permission") ? runAsNobody(args, sim.environment())
                                                                        : runTavrelctl(args, sim.environment(), 15000);
        if (strCase == QLatin1String("permission") && result.nExitCode == 127)
            QSKIP("setpriv cannot run tavrelctl here");
        QCOMPARE(result.nExitCode, 3);
        QVERIFY2(result.errLines.size() == 1, qPrintable(result.errLines.join(QLatin1Char('\n'))));
        const QString strLine = result.errLines.first();
        QVERIFY2(strLine.startsWith(QStringLiteral("tavrelctl: USB-serial 0403:6001 ttyUSB0 ")), qPrintable(strLine));
        QVERIFY2(strLine.contains(QRegularExpression(strReason)), qPrintable(strLine));
    }
    // The holder was started only in the "held" case; in the others its state is NotRunning and
    // there is nothing to end.
    if (holder.state() != QProcess::NotRunning) {
        holder.kill();
        holder.waitForFinished(3000);
    }
    QCOMPARE(sim.frameLines(), QStringList());
}

void TestTavrelctlScript::userTextIsPrintedAsItIs()
{
    RobotSimProcess sim;
    QVERIFY(sim.start());
    // %1 and %2 are the place markers of QString::arg. Text carrying them would be altered if it
    // became part of a format string that is filled in later, so the name has to come out
    // unchanged on tavrelctl's side and on the robot's.
    const QString strFile = sim.path(QStringLiteral("a%2b%1.bin"));
    QVERIFY(writeFile(strFile, "xyz"));
    const CtlResult result = runTavrelctl({QStringLiteral("send-file"), QStringLiteral("--announce"), strFile}, sim.environment(), 30000);
    QCOMPARE(result.nExitCode, 0);
    QCOMPARE(result.outLines, QStringList {QStringLiteral("sent a%2b%1.bin: 3 bytes in 1 chunks, command 0x03")});
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral("announced: file \"a%2b%1\\.bin\", 1 chunks")), 3000).isEmpty());

    const CtlResult missing = runTavrelctl({QStringLiteral("send-file"), sim.path(QStringLiteral("%1%2.bin"))}, sim.environment(), 10000);
    QCOMPARE(missing.nExitCode, 2);
    QVERIFY2(missing.errLines.first().contains(QStringLiteral("%1%2.bin: no such file")), qPrintable(missing.errLines.first()));
}

void TestTavrelctlScript::runSendsItsLinesInOrder()
{
    RobotSimProcess sim;
    QVERIFY(sim.start());
    const QString strScript = sim.path(QStringLiteral("steps.txt"));
    // Six lines but three frames: the comment, the blank line and the sleep must put nothing on
    // the wire.
    QVERIFY(writeFile(strScript, "# three steps\n"
                                 "cmd 04 1\n"
                                 "\n"
                                 "send-data --cmd 5 --param 1200 01 02\n"
                                 "sleep 100\n"
                                 "cmd 04 3\n"));
    const CtlResult result = runTavrelctl({QStringLiteral("run"), strScript}, sim.environment(), 30000);
    QVERIFY2(result.nExitCode == 0, qPrintable(result.errLines.join(QLatin1Char('\n'))));
    // Waits for the last frame before counting. Frames are listed in order of arrival, so once
    // data 03 shows, the earlier ones are in the list too.
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral("cmd 0x04  data 03 ")), 3000).isEmpty());
    const QStringList frames = sim.frameLines();
    QCOMPARE(frames.size(), 3);
    QVERIFY2(frames.at(0).contains(QStringLiteral("cmd 0x04  data 01 ")), qPrintable(frames.at(0)));
    QVERIFY2(frames.at(1).contains(QStringLiteral("data     cmd 0x05")) && frames.at(1).contains(QStringLiteral("x5")),
             qPrintable(frames.at(1)));
    QVERIFY2(frames.at(2).contains(QStringLiteral("cmd 0x04  data 03 ")), qPrintable(frames.at(2)));
}

void TestTavrelctlScript::runStopsAtABadLineBeforeSending()
{
    RobotSimProcess sim;
    QVERIFY(sim.start());
    const QString strScript = sim.path(QStringLiteral("steps.txt"));
    QVERIFY(writeFile(strScript, "cmd 04 1\ncmd 04 2\ncmd 04 999\ncmd 04 4\n"));
    const CtlResult result = runTavrelctl({QStringLiteral("run"), strScript}, sim.environment(), 30000);
    QCOMPARE(result.nExitCode, 2);
    QVERIFY2(result.errLines.size() == 1 && result.errLines.first().startsWith(QStringLiteral("tavrelctl: line 3: ")),
             qPrintable(result.errLines.join(QLatin1Char('\n'))));
    // Gives a frame sent by mistake time to show up in robot-sim's output; an immediate look could
    // miss it and pass.
    QTest::qWait(300);
    QCOMPARE(sim.frameLines(), QStringList());
}

void TestTavrelctlScript::consecutiveProcessesKeepTheGap_data()
{
    QTest::addColumn<bool>("bRuntimeFolder");
    QTest::newRow("private runtime folder: the stamp") << true;
    // sudo, cron, a bare root shell: no stamp, the port is held instead.
    QTest::newRow("no runtime folder") << false;
}

// A lower bound the robot needs, not a speed: the pacing must hold when
// a shell loop runs one tavrelctl after another.
void TestTavrelctlScript::consecutiveProcessesKeepTheGap()
{
    QFETCH(bool, bRuntimeFolder);
    RobotSimProcess sim;
    QVERIFY(sim.start());
    QProcessEnvironment environment = sim.environment();
    if (!bRuntimeFolder)
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    // Each run has ended before the next starts, so no process can know from its own memory when
    // the previous frame left.
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(runTavrelctl({QStringLiteral("cmd"), QStringLiteral("04"), QString::number(i)}, environment, 15000).nExitCode, 0);
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral("cmd 0x04  data 03 ")), 3000).isEmpty());
    const QStringList frames = sim.frameLines();
    QCOMPARE(frames.size(), 3);
    for (int i = 1; i < frames.size(); ++i) {
        // Measured between the times on robot-sim's lines, so the start-up time of each process
        // counts towards the gap. Three frames give two gaps.
        const qint64 nGapMs = RobotSimProcess::timeOfLine(frames.at(i - 1)).msecsTo(RobotSimProcess::timeOfLine(frames.at(i)));
        qInfo("gap %d: %lld ms", i, nGapMs);
        // There is no upper limit, so a slow machine cannot fail this check.
        QVERIFY2(nGapMs >= 249, qPrintable(frames.join(QLatin1Char('\n'))));
    }
}

void TestTavrelctlScript::closedOutputDoesNotEndATransfer()
{
    RobotSimProcess sim;
    QVERIFY(sim.start());
    const QString strFile = sim.path(QStringLiteral("two.bin"));
    QVERIFY(writeFile(strFile, QByteArray(200, 'x')));
    // `| head -c1` on both: the reader is gone after the first byte, and
    // every later write meets a closed pipe.
    QProcess send;
    send.setProcessEnvironment(sim.environment());
    // pipefail makes the pipeline report tavrelctl's failure; otherwise head's status 0 would hide
    // it. A tavrelctl killed by SIGPIPE, for example, would show as 141. Both output streams go
    // into the pipe, so messages on stderr meet the closed end as well.
    send.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("set -o pipefail; \"$0\" send-file --announce \"$1\" 2>&1 | head -c1 >/dev/null"),
                                        QStringLiteral(TAVRELCTL_BIN), strFile});
    QVERIFY(send.waitForStarted(5000));
    QVERIFY(send.waitForFinished(30000));
    QCOMPARE(send.exitStatus(), QProcess::NormalExit);
    QCOMPARE(send.exitCode(), 0);
    // The exit status alone does not show that the data arrived; the robot must have counted all
    // 200 bytes, in 2 chunks.
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral("transfer complete: .* 2 chunks, 200 bytes")), 3000).isEmpty());
}

void TestTavrelctlScript::verboseShowsTheLibraryLog()
{
    RobotSimProcess sim;
    QVERIFY(sim.start());
    // The quiet run sets the baseline: with no option stderr is empty, so the lines found below
    // are due to --verbose.
    const CtlResult quiet = runTavrelctl({QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("1")}, sim.environment(), 15000);
    QCOMPARE(quiet.nExitCode, 0);
    QCOMPARE(quiet.errLines, QStringList());
    const CtlResult verbose = runTavrelctl({QStringLiteral("--verbose"), QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("2")},
                                           sim.environment(), 15000);
    QCOMPARE(verbose.nExitCode, 0);
    // Matches text written by the library's log, so rewording that message there breaks this test.
    QVERIFY2(!verbose.errLines.filter(QStringLiteral("CRobotController::SendDat nTimeBefore")).isEmpty(),
             qPrintable(verbose.errLines.join(QLatin1Char('\n'))));
}

void TestTavrelctlScript::startsAtTheTimeGiven_data()
{
    QTest::addColumn<QString>("strCommand");
    QTest::addColumn<QString>("strForm");
    QTest::newRow("cmd --at HH:MM:SS.mmm") << "cmd" << "time of day";
    QTest::newRow("cmd --at ISO 8601 with offset") << "cmd" << "iso offset";
    QTest::newRow("cmd --at ISO 8601 local") << "cmd" << "iso local";
    QTest::newRow("cmd --in 1.5") << "cmd" << "in";
    QTest::newRow("run --in 1.5") << "run" << "in";
}

// A bound on behaviour, not a speed: the held frame must not reach the
// robot before its time, and must not be left waiting long after it.
void TestTavrelctlScript::startsAtTheTimeGiven()
{
    QFETCH(QString, strCommand);
    QFETCH(QString, strForm);
    PtyRobotFixture robot(UsbDeviceSpec(), PtyRobotFixture::Roots::LeftToTest);
    QVERIFY2(robot.isValid(), qPrintable(robot.errorString()));
    QTemporaryDir dir;
    const QString strScript = dir.filePath(QStringLiteral("steps.txt"));
    // Written for every row, though only the `run` row passes it on.
    QVERIFY(writeFile(strScript, "cmd 04 5\n"));

    const QDateTime started = QDateTime::currentDateTime();
    // The target is counted from before tavrelctl starts. Start-up and opening the port have to
    // fit into the 1500 or 2000 ms, or the frame will be late through no fault of the waiting.
    QDateTime target = started.addMSecs(strForm == QLatin1String("in") ? 1500 : 2000);
    QStringList when;
    if (strForm == QLatin1String("time of day")) {
        // A bare time of day has no date. Started at 23:59:59, the target 00:00:01 belongs to the
        // next day, which this row is not about.
        if (target.date() != started.date())
            QSKIP("the time of day would be tomorrow's");
        when = QStringList {QStringLiteral("--at"), target.time().toString(QStringLiteral("HH:mm:ss.zzz"))};
    } else if (strForm == QLatin1String("iso offset")) {
        // The same instant written with another zone's clock. Where local time is not five hours
        // behind UTC, ignoring the offset would put the start hours away from the target.
        when = QStringList {QStringLiteral("--at"), isoLocal(target.toOffsetFromUtc(-5 * 3600))};
    } else if (strForm == QLatin1String("iso local")) {
        when = QStringList {QStringLiteral("--at"), isoLocal(target)};
    } else {
        when = QStringList {QStringLiteral("--in"), QStringLiteral("1.5")};
    }
    const QStringList args = strCommand == QLatin1String("run") ? QStringList {QStringLiteral("run")} + when + QStringList {strScript}
                                                                : QStringList {QStringLiteral("cmd")} + when
                                                                      + QStringList {QStringLiteral("04"), QStringLiteral("5")};
    QProcess ctl;
    ctl.setProcessEnvironment(robotEnvironment(robot));
    ctl.start(QStringLiteral(TAVRELCTL_BIN), args);
    QVERIFY(ctl.waitForStarted(5000));
    const QByteArray frame = robot.readFromPort(kCmdFrame.size(), 15000);
    // Taken as soon as the frame is read and before waiting for the exit, so the time tavrelctl
    // needs to finish does not count as lateness.
    const QDateTime arrived = QDateTime::currentDateTime();
    QVERIFY(ctl.waitForFinished(15000));
    QVERIFY2(ctl.exitCode() == 0, ctl.readAllStandardError().constData());
    QCOMPARE(frame.toHex(' '), kCmdFrame.toHex(' '));
    const qint64 nLateMs = target.msecsTo(arrived);
    qInfo("%s %s: the frame arrived %lld ms after the time", qPrintable(args.first()), qPrintable(when.join(QLatin1Char(' '))), nLateMs);
    // Negative means early: a target of 12:00:02.000 and an arrival at 12:00:01.990 give -10,
    // which fails. Late arrivals have a margin of 500 ms, or 1000 ms for --in; early ones have
    // none.
    QVERIFY2(nLateMs >= 0, qPrintable(QStringLiteral("arrived %1 ms early").arg(-nLateMs)));
    // --in counts from when tavrelctl read its command line, a moment after
    // it was started here.
    QVERIFY2(nLateMs <= kStartSlackMs + (strForm == QLatin1String("in") ? 500 : 0),
             qPrintable(QStringLiteral("arrived %1 ms late").arg(nLateMs)));
}

void TestTavrelctlScript::refusesABadStartTime_data()
{
    // All rows are built from this one reading before the first of them runs, so the times age
    // while earlier rows execute. The 60 second margins keep each row on its intended side of the
    // limit meanwhile.
    const QDateTime now = QDateTime::currentDateTime();
    QTest::addColumn<QStringList>("when");
    QTest::addColumn<QString>("strError");
    QTest::newRow("--at a minute ago") << QStringList {"--at", isoLocal(now.addSecs(-60))} << "is in the past";
    // In the first minute after midnight a minute ago reads 23:59, which as a time of day lies
    // ahead today and not in the past, so the row is left out then.
    if (now.time() > QTime(0, 1))
        QTest::newRow("--at a time of day gone") << QStringList {"--at", now.addSecs(-60).time().toString("HH:mm:ss")} << "is in the past";
    QTest::newRow("--at more than 24 h ahead") << QStringList {"--at", isoLocal(now.addSecs(24 * 3600 + 60))} << "more than 24 hours ahead";
    // Tomorrow's date, so that being in the past cannot be the reason for refusal; only the
    // missing time can.
    QTest::newRow("--at a date alone") << QStringList {"--at", now.date().addDays(1).toString(Qt::ISODate)} << "is not a time";
    QTest::newRow("--at hour 25") << QStringList {"--at", "25:00:00"} << "is not a time";
    QTest::newRow("--at words") << QStringList {"--at", "tomorrow"} << "is not a time";
    QTest::newRow("--in negative") << QStringList {"--in", "-1"} << "is not a number of seconds";
    QTest::newRow("--in exponent") << QStringList {"--in", "1e2"} << "is not a number of seconds";
    // 24 hours are 86400 seconds, so this is one second over the limit.
    QTest::newRow("--in more than 24 h") << QStringList {"--in", "86401"} << "more than 24 hours";
    // Each option would be accepted alone; only giving both can cause the error.
    QTest::newRow("--at and --in") << QStringList {"--at", isoLocal(now.addSecs(60)), "--in", "2"} << "give one of them";
}

void TestTavrelctlScript::refusesABadStartTime()
{
    QFETCH(QStringList, when);
    QFETCH(QString, strError);
    PtyRobotFixture robot(UsbDeviceSpec(), PtyRobotFixture::Roots::LeftToTest);
    QVERIFY2(robot.isValid(), qPrintable(robot.errorString()));
    const CtlResult result =
        runTavrelctl(QStringList {QStringLiteral("cmd")} + when + QStringList {QStringLiteral("04"), QStringLiteral("5")},
                     robotEnvironment(robot), 15000);
    QCOMPARE(result.nExitCode, 2);
    QVERIFY2(result.errLines.size() == 1 && result.errLines.first().contains(strError),
             qPrintable(result.errLines.join(QLatin1Char('\n'))));
    // Listens for half a second after the exit, so a frame sent despite the refusal would be seen.
    QCOMPARE(robot.drainFromPort(500).toHex(' '), QByteArray());
}

void TestTavrelctlScript::interruptedWhileWaitingSendsNothing_data()
{
    QTest::addColumn<int>("nSignal");
    QTest::newRow("Ctrl-C") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TestTavrelctlScript::interruptedWhileWaitingSendsNothing()
{
    QFETCH(int, nSignal);
    PtyRobotFixture robot(UsbDeviceSpec(), PtyRobotFixture::Roots::LeftToTest);
    QVERIFY2(robot.isValid(), qPrintable(robot.errorString()));
    QProcess ctl;
    ctl.setProcessEnvironment(robotEnvironment(robot));
    // The 3 seconds must outlast the 1500 ms of listening before the signal, and be over by the
    // end of the 2500 ms after it: 1.5 + 2.5 is 4 seconds, so a frame still sent at its time would
    // be caught.
    ctl.start(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("cmd"), QStringLiteral("--in"), QStringLiteral("3"),
                                              QStringLiteral("04"), QStringLiteral("5")});
    QVERIFY(ctl.waitForStarted(5000));
    // Long enough for the link to be open and the wait to have begun.
    QCOMPARE(robot.drainFromPort(1500).toHex(' '), QByteArray());
    // tavrelctl was started directly, without a shell, so this process id is its own and the
    // signal reaches it.
    QCOMPARE(::kill(static_cast<pid_t>(ctl.processId()), nSignal), 0);
    QVERIFY(ctl.waitForFinished(10000));
    // A signal left to its default action would end the process and be reported as CrashExit.
    // NormalExit with status 1 shows that tavrelctl handled it and left by itself.
    QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ctl.exitCode(), 1);
    const QString strErr = QString::fromUtf8(ctl.readAllStandardError());
    // The pattern is anchored at both ends, so this line must be all that stderr holds.
    QVERIFY2(strErr.contains(QRegularExpression(QStringLiteral("^tavrelctl: interrupted while waiting for \\d\\d:\\d\\d:\\d\\d\\.\\d{3}; nothing was sent\n$"))),
             qPrintable(strErr));
    QCOMPARE(ctl.readAllStandardOutput(), QByteArray());
    // Past the time the frame was held for.
    QCOMPARE(robot.drainFromPort(2500).toHex(' '), QByteArray());
}

// Runs with a QCoreApplication, which QProcess and the timed waits can use without a display. The
// .moc include after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestTavrelctlScript)
#include "tst_tavrelctl_script.moc"
