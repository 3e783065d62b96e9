// tavrelctl and robot-sim used the hard way: readers that go away, output
// that fails or stalls, signals while the output is stuck, device trees with
// traps in them, hostile environments and standard streams, and robot-sim's
// own folder and transfers.
#include "ToolProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// True only when the file opened and took every byte. Opening with WriteOnly empties an existing
// file, and the QFile closes as it goes out of scope, so a child started afterwards reads the
// whole content.
bool writeFile(const QString& strPath, const QByteArray& content)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A pipe for a child's stdout that this test reads, stops reading or closes.
class OutputPipe
{
public:
    // O_CLOEXEC keeps children from inheriting either end by accident. A child holding a copy of
    // the read end would keep its own pipe alive, and closeRead() would no longer leave it without
    // a reader. If pipe2 fails, both ends stay -1 and isValid() is false.
    OutputPipe()
    {
        int fds[2] = {-1, -1};
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            m_nRead = fds[0];
            m_nWrite = fds[1];
        }
    }
    ~OutputPipe()
    {
        closeRead();
        closeWrite();
    }
    bool isValid() const { return m_nRead >= 0; }
    // QProcess opens this anew in the parent: the child gets the pipe itself.
    QString writePath() const { return QStringLiteral("/proc/self/fd/%1").arg(m_nWrite); }
    // Setting -1 makes a second call, such as the one from the destructor, do nothing. Closing the
    // old number again could hit an unrelated descriptor that has since been given the same
    // number.
    void closeRead()
    {
        if (m_nRead >= 0)
            ::close(m_nRead);
        m_nRead = -1;
    }
    // Needed once the child has its own copy: while the test still holds a write end, the read end
    // never reports end of file, even after the child is gone.
    void closeWrite()
    {
        if (m_nWrite >= 0)
            ::close(m_nWrite);
        m_nWrite = -1;
    }
    // Reads until a whole line came; false after nTimeoutMs.
    bool readLine(int nTimeoutMs, QByteArray& line)
    {
        QElapsedTimer timer;
        timer.start();
        // Waits in steps of at most 100 ms, so the timeout can be overrun by about one step.
        // Reading byte by byte leaves whatever follows the newline in the pipe. At end of file
        // poll reports the descriptor and read returns 0, which ends the wait early with false;
        // line then still holds the part that came.
        while (!line.contains('\n') && timer.elapsed() < nTimeoutMs) {
            pollfd readable {m_nRead, POLLIN, 0};
            if (::poll(&readable, 1, 100) != 1)
                continue;
            char c = 0;
            if (::read(m_nRead, &c, 1) != 1)
                return false;
            line.append(c);
        }
        return line.contains('\n');
    }

private:
    int m_nRead = -1;
    int m_nWrite = -1;
};

// The robot sends bytes until told to stop, so that monitor always has
// something to print.
void sendBurst(RobotSimProcess& sim, int nLines)
{
    // 200 digits in each command, so a burst of 200 commands carries 40,000 digits.
    const QString strHex = QString(200, QLatin1Char('a'));
    for (int i = 0; i < nLines; ++i)
        sim.command(QStringLiteral("send ") + strHex);
}

// Waits in slices of 100 ms so that the robot can be kept sending meanwhile: with pFeeding set,
// each slice that passes without an end adds one more line for the process to print. Null means
// the robot stays quiet. False means the process is still running, and killing it is left to the
// caller.
bool waitForFinished(QProcess& process, int nTimeoutMs, RobotSimProcess* pFeeding)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < nTimeoutMs) {
        if (process.waitForFinished(100))
            return true;
        // QProcess::waitForFinished also returns false for a process that has already ended, so
        // the state decides whether this was a timeout or an end.
        if (process.state() == QProcess::NotRunning)
            return true;
        if (pFeeding)
            sendBurst(*pFeeding, 1);
    }
    return false;
}

} // namespace

// Qt Test runs each slot once per row of the slot with the same name plus _data. The slots share
// no members: each starts the processes and folders it needs, so rows cannot disturb one another.
// A failed QVERIFY or QCOMPARE returns from the slot at once, which is why children that may hang
// are killed before the verdict on them.
class TestTavrelctlHostile : public QObject
{
    Q_OBJECT

private slots:
    void outputEndsWithItsReader_data();
    void outputEndsWithItsReader();
    void failedOutputIsAnError_data();
    void failedOutputIsAnError();
    void stuckOutputOrTreeDoesNotHoldTheProcess_data();
    void stuckOutputOrTreeDoesNotHoldTheProcess();
    void secondSignalEndsAtOnce_data();
    void secondSignalEndsAtOnce();
    void qtWarningsOnlyWithVerbose_data();
    void qtWarningsOnlyWithVerbose();
    void anyQtPlatformRuns_data();
    void anyQtPlatformRuns();
    void closedStandardStreams_data();
    void closedStandardStreams();
    void fileNameThatIsNotUtf8IsSent_data();
    void fileNameThatIsNotUtf8IsSent();
    void scriptThatCannotBeReadSaysWhy_data();
    void scriptThatCannotBeReadSaysWhy();
    void versionIsShown_data();
    void versionIsShown();
    void robotPulledDuringRun_data();
    void robotPulledDuringRun();
    void interruptedFrameSaysWhatWent_data();
    void interruptedFrameSaysWhatWent();
    void nodeThatIsNotATerminalIsNamed_data();
    void nodeThatIsNotATerminalIsNamed();
    void announcedTransferCountsItsTimeDown();
    void killedRobotSimLeavesNoPathToATerminal();
    void robotSimKeepsOffAForeignRoot_data();
    void robotSimKeepsOffAForeignRoot();
    void unannouncedFullChunksAreSavedAfterQuiet_data();
    void unannouncedFullChunksAreSavedAfterQuiet();
};

void TestTavrelctlHostile::outputEndsWithItsReader_data()
{
    QTest::addColumn<QString>("strCommand");
    // True reads one line before the reader leaves; false closes the read end without reading
    // anything.
    QTest::addColumn<bool>("bReadLineFirst");
    QTest::newRow("watch | head -1") << "watch" << true;
    QTest::newRow("watch | reader gone before any line") << "watch" << false;
    QTest::newRow("monitor | head -1") << "monitor" << true;
    QTest::newRow("monitor | reader gone before any line") << "monitor" << false;
}

// As `| head -1` or `| grep -m1`: the command ends when its reader is gone,
// quietly, even when it has nothing more to print.
void TestTavrelctlHostile::outputEndsWithItsReader()
{
    QFETCH(QString, strCommand);
    QFETCH(bool, bReadLineFirst);
    RobotSimProcess sim;
    QVERIFY(sim.start());
    OutputPipe pipe;
    QVERIFY(pipe.isValid());
    QProcess ctl;
    ctl.setProcessEnvironment(sim.environment());
    // QProcess opens this path when the child is started, so the write end has to stay open until
    // then.
    ctl.setStandardOutputFile(pipe.writePath());
    ctl.start(QStringLiteral(TAVRELCTL_BIN), {strCommand});
    QVERIFY(ctl.waitForStarted(5000));
    // From here the child is the only writer, so a child that dies early makes readLine() fail at
    // once instead of using up its 8 s.
    pipe.closeWrite();
    const bool bMonitor = strCommand == QLatin1String("monitor");
    if (bReadLineFirst) {
        // For monitor the robot has to send something before a line can be expected, and the
        // second's wait gives it time to open the port. For watch nothing is sent: its first line
        // has to come by itself.
        if (bMonitor) {
            QTest::qWait(1000);
            sendBurst(sim, 2);
        }
        QByteArray line;
        QVERIFY2(pipe.readLine(8000, line), line.constData());
    } else {
        QTest::qWait(500);
    }
    pipe.closeRead();
    // After the reader left, monitor may have nothing more to print; the
    // robot goes quiet so that only the closed pipe can end it.
    QElapsedTimer gone;
    gone.start();
    const bool bEnded = waitForFinished(ctl, 8000, nullptr);
    if (!bEnded) {
        ctl.kill();
        ctl.waitForFinished(2000);
    }
    QVERIFY2(bEnded, "still running 8 s after its reader went away");
    qInfo("ended %lld ms after the reader went away", gone.elapsed());
    // NormalExit rules out death by SIGPIPE, which QProcess reports as a crash. The command has to
    // notice the closed pipe itself, return 1 and print nothing containing "error".
    QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ctl.exitCode(), 1);
    const QString strErr = QString::fromUtf8(ctl.readAllStandardError());
    QVERIFY2(!strErr.contains(QStringLiteral("error")), qPrintable(strErr));
}

void TestTavrelctlHostile::failedOutputIsAnError_data()
{
    QTest::addColumn<QString>("strCommand");
    QTest::newRow("list") << "list";
    QTest::newRow("watch") << "watch";
    QTest::newRow("monitor") << "monitor";
}

void TestTavrelctlHostile::failedOutputIsAnError()
{
    QFETCH(QString, strCommand);
    RobotSimProcess sim;
    QVERIFY(sim.start());
    QProcess ctl;
    ctl.setProcessEnvironment(sim.environment());
    // /dev/full opens like any writable file, but each write to it fails with ENOSPC. The command
    // therefore starts normally and meets the failure only when it prints.
    ctl.setStandardOutputFile(QStringLiteral("/dev/full"));
    ctl.start(QStringLiteral(TAVRELCTL_BIN), {strCommand});
    QVERIFY(ctl.waitForStarted(5000));
    // Only monitor is fed: without bytes from the robot it might never write, and so never meet
    // the error. The other two commands have to print something without help.
    const bool bEnded = waitForFinished(ctl, 10000, strCommand == QLatin1String("monitor") ? &sim : nullptr);
    if (!bEnded) {
        ctl.kill();
        ctl.waitForFinished(2000);
    }
    QVERIFY2(bEnded, "still running 10 s after its output failed");
    QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
    const QString strErr = QString::fromUtf8(ctl.readAllStandardError());
    QCOMPARE(ctl.exitCode(), 1);
    // The end of the message is the C library's text for ENOSPC, so the real cause has to survive
    // from the failed write to the error line.
    QVERIFY2(strErr.contains(QStringLiteral("tavrelctl: write error: No space left on device")), qPrintable(strErr));
}

void TestTavrelctlHostile::stuckOutputOrTreeDoesNotHoldTheProcess_data()
{
    QTest::addColumn<QString>("strCommand");
    // 0 sends no signal. In the next column -1 accepts any status, as long as the process ends by
    // itself and not by a crash.
    QTest::addColumn<int>("nSignal");
    QTest::addColumn<int>("nExitCode");
    // monitor's stdout is a pipe nobody reads, and the robot keeps sending.
    QTest::newRow("monitor with a stopped reader, SIGTERM") << "monitor" << int(SIGTERM) << 0;
    QTest::newRow("monitor with a stopped reader, SIGINT") << "monitor" << int(SIGINT) << 0;
    // An attribute of the robot's device is a FIFO nobody writes.
    QTest::newRow("list with a FIFO attribute") << "list" << 0 << 0;
    // No fixed status here: list may get past the FIFO and finish before the signal is sent, or
    // still be running and be ended by it. Both are fine; hanging is not.
    QTest::newRow("list with a FIFO attribute, SIGTERM") << "list" << int(SIGTERM) << -1;
}

void TestTavrelctlHostile::stuckOutputOrTreeDoesNotHoldTheProcess()
{
    QFETCH(QString, strCommand);
    QFETCH(int, nSignal);
    QFETCH(int, nExitCode);
    RobotSimProcess sim;
    QVERIFY(sim.start());
    OutputPipe pipe;
    QVERIFY(pipe.isValid());
    const bool bMonitor = strCommand == QLatin1String("monitor");
    if (!bMonitor) {
        // Opening a FIFO for reading normally blocks until somebody opens it for writing, which
        // nothing in this test does. A plain blocking read of this attribute would hold list
        // forever. The regular file has to go first, because mkfifo fails on an existing name.
        const QString strAttribute = sim.environment().value(QStringLiteral("TAVREL_SYSFS_ROOT"))
            + QStringLiteral("/bus/usb/devices/1-1/product");
        QVERIFY(QFile::remove(strAttribute));
        QCOMPARE(::mkfifo(QFile::encodeName(strAttribute).constData(), 0600), 0);
    }
    QProcess ctl;
    ctl.setProcessEnvironment(sim.environment());
    // The read end stays open and unread for the whole test. Closing it would turn the full pipe
    // into a broken one, which is the case outputEndsWithItsReader() covers.
    ctl.setStandardOutputFile(pipe.writePath());
    ctl.start(QStringLiteral(TAVRELCTL_BIN), {strCommand});
    QVERIFY(ctl.waitForStarted(5000));
    if (bMonitor) {
        // Far more than a pipe holds: the writes would block.
        QTest::qWait(1000);
        sendBurst(sim, 200);
        QTest::qWait(1500);
        // Still running with its output stuck, so the end seen below is the signal's doing.
        QCOMPARE(ctl.state(), QProcess::Running);
    } else {
        QTest::qWait(1000);
    }
    // The state check also protects the test itself: processId() is 0 once the process has ended,
    // and kill() with 0 signals the caller's whole process group.
    if (nSignal && ctl.state() == QProcess::Running)
        ::kill(static_cast<pid_t>(ctl.processId()), nSignal);
    const bool bEnded = waitForFinished(ctl, 5000, nullptr);
    if (!bEnded) {
        ctl.kill();
        ctl.waitForFinished(2000);
    }
    QVERIFY2(bEnded, "still running 5 s later");
    QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
    if (nExitCode >= 0)
        QCOMPARE(ctl.exitCode(), nExitCode);
}

void TestTavrelctlHostile::secondSignalEndsAtOnce_data()
{
    QTest::addColumn<int>("nFirst");
    QTest::addColumn<int>("nSecond");
    QTest::newRow("Ctrl-C twice") << int(SIGINT) << int(SIGINT);
    QTest::newRow("SIGTERM twice") << int(SIGTERM) << int(SIGTERM);
    QTest::newRow("Ctrl-C, then SIGTERM") << int(SIGINT) << int(SIGTERM);
}

// The first signal lets the chunk on the wire finish (over a second); the
// second one ends the process without waiting for it, with status 1 and one
// line saying what was cut, and the robot stays usable.
void TestTavrelctlHostile::secondSignalEndsAtOnce()
{
    QFETCH(int, nFirst);
    QFETCH(int, nSecond);
    RobotSimProcess sim;
    QVERIFY(sim.start());
    QProcess ctl;
    // The signals only mean something in the middle of a transfer, so the test goes no further
    // unless this reports success.
    QVERIFY(startLongSendFile(sim, ctl));
    ::kill(static_cast<pid_t>(ctl.processId()), nFirst);
    QTest::qWait(100);
    // The first signal alone must not have ended it. Were the process already gone, the second
    // signal would prove nothing.
    QCOMPARE(ctl.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(ctl.processId()), nSecond);
    QVERIFY(ctl.waitForFinished(10000));
    QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ctl.exitCode(), 1);
    // Apart from the progress bar, redrawn in place.
    QStringList lines = QString::fromUtf8(ctl.readAllStandardError())
                            .split(QRegularExpression(QStringLiteral("[\\r\\n]")), Qt::SkipEmptyParts);
    // Keeps the lines whose first character is not an opening bracket, which drops the progress
    // bar. The split above is at carriage returns as well as newlines because each redraw of the
    // bar starts with one.
    lines = lines.filter(QRegularExpression(QStringLiteral("^[^\\[]")));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(QLatin1String("second signal"))
                 && lines.first().contains(QLatin1String("cut short")),
             qPrintable(lines.first()));
    // A new process has to open the same robot and get a command through, which shows that the cut
    // transfer left neither the port held nor the robot stuck.
    const CtlResult next =
        runTavrelctl({QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("6")}, sim.environment(), 15000);
    QVERIFY2(next.nExitCode == 0, qPrintable(next.errLines.join('\n')));
}

void TestTavrelctlHostile::qtWarningsOnlyWithVerbose_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("bShown");
    QTest::newRow("list") << QStringList {"list"} << false;
    QTest::newRow("--verbose list") << QStringList {"--verbose", "list"} << true;
}

// A runtime folder others may read makes Qt warn on every call; the warning
// is for --verbose.
void TestTavrelctlHostile::qtWarningsOnlyWithVerbose()
{
    QFETCH(QStringList, args);
    QFETCH(bool, bShown);
    RobotSimProcess sim;
    QVERIFY(sim.start());
    const QString strRuntime = sim.path(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(strRuntime));
    // Mode 0755, set explicitly because what mkpath() gives depends on the umask. Qt wants 0700
    // for the runtime folder and warns about "wrong permissions" otherwise.
    QVERIFY(QFile::setPermissions(strRuntime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                  | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                  | QFileDevice::ExeOther));
    QProcessEnvironment environment = sim.environment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), strRuntime);
    const CtlResult result = runTavrelctl(args, environment, 15000);
    QCOMPARE(result.nExitCode, 0);
    // Checks both directions: the warning has to appear with --verbose and be absent without it.
    // If Qt stopped warning at all, the --verbose row would fail, so the quiet row cannot pass for
    // that reason unnoticed.
    QCOMPARE(!result.errLines.filter(QStringLiteral("wrong permissions")).isEmpty(), bShown);
    if (!bShown)
        QCOMPARE(result.errLines, QStringList());
}

void TestTavrelctlHostile::anyQtPlatformRuns_data()
{
    QTest::addColumn<QString>("strPlatform");
    QTest::addColumn<QString>("strCommand");
    QTest::newRow("xcb without a display, --help") << "xcb" << "--help";
    QTest::newRow("wayland, --help") << "wayland" << "--help";
    QTest::newRow("no such plugin, list") << "no-such-platform" << "list";
}

void TestTavrelctlHostile::anyQtPlatformRuns()
{
    QFETCH(QString, strPlatform);
    QFETCH(QString, strCommand);
    RobotSimProcess sim;
    QVERIFY(sim.start());
    QProcessEnvironment environment = sim.environment();
    // A Qt GUI application aborts when its platform plugin cannot be loaded or finds no display,
    // so these rows fail if the tool ever needs one. Both display variables are removed so that
    // the desktop session running the tests cannot hide that.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), strPlatform);
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const CtlResult result = runTavrelctl({strCommand}, environment, 15000);
    QVERIFY(!result.bCrashed);
    QVERIFY2(result.nExitCode == 0, qPrintable(result.errLines.join(QLatin1Char('\n'))));
    QVERIFY(!result.outLines.isEmpty());
}

void TestTavrelctlHostile::closedStandardStreams_data()
{
    QTest::addColumn<QString>("strRedirect");
    QTest::addColumn<QString>("strSays");  // on stderr; nothing when it is closed too
    QTest::newRow("stdin closed") << "<&-"
                                  << "tavrelctl: cannot read the script -: stdin is closed";
    // With descriptors 0 to 2 closed, the next descriptors the process opens get those low
    // numbers. Reading descriptor 0 without checking it first would then read something that is
    // not a script.
    QTest::newRow("all three closed") << "<&- >&- 2>&-"
                                      << "";
}

// A closed stdin is no script: refused as bad input, nothing sent. Qt's own
// descriptors must not be taken for the script.
void TestTavrelctlHostile::closedStandardStreams()
{
    QFETCH(QString, strRedirect);
    QFETCH(QString, strSays);
    RobotSimProcess sim;
    QVERIFY(sim.start());
    QProcess shell;
    shell.setProcessEnvironment(sim.environment());
    // bash takes the first argument after the command string as $0, here the program's path, so no
    // quoting of the path is needed. The redirection is appended outside the quotes for the shell
    // to act on, giving for the first row: "$0" run - <&-
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("\"$0\" run - ") + strRedirect,
                                         QStringLiteral(TAVRELCTL_BIN)});
    QVERIFY(shell.waitForFinished(15000));
    const QString strErr = QString::fromUtf8(shell.readAllStandardError());
    QVERIFY2(shell.exitCode() == 2, qPrintable(strErr));
    // An empty strSays demands an empty stderr; it does not mean that anything goes.
    QVERIFY2(strSays.isEmpty() ? strErr.isEmpty() : strErr.startsWith(strSays), qPrintable(strErr));
    // Gives a frame sent by mistake time to reach robot-sim's log before the log is expected to be
    // empty.
    QTest::qWait(300);
    QCOMPARE(sim.frameLines(), QStringList());
}

// The name as the shell gave it, bytes that are not UTF-8 included; shown
// with those bytes escaped.
void TestTavrelctlHostile::fileNameThatIsNotUtf8IsSent_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("strShown");
    QTest::addColumn<QString>("strAnnounced");
    // One name in three forms: the raw bytes on disk, what tavrelctl prints, with FF and FE
    // escaped, and what robot-sim reports, with U+FFFD in place of each of the two bytes.
    QTest::newRow("not UTF-8") << QByteArray("bad\xff\xfeutf.bin") << "bad\\xFF\\xFEutf.bin"
                               << QString::fromUtf8("bad\xEF\xBF\xBD\xEF\xBF\xBDutf.bin");
    // U+1F4A9: the low half of its surrogate pair, DCA9, is where a kept
    // byte A9 would be.
    QTest::newRow("a character beyond U+FFFF")
        << QByteArray("pile-\xF0\x9F\x92\xA9.bin") << QString::fromUtf8("pile-\xF0\x9F\x92\xA9.bin")
        << QString::fromUtf8("pile-\xF0\x9F\x92\xA9.bin");
}

void TestTavrelctlHostile::fileNameThatIsNotUtf8IsSent()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, strShown);
    QFETCH(QString, strAnnounced);
    RobotSimProcess sim;
    QVERIFY(sim.start());
    // Built as bytes and opened with the system call, since a QString is not a dependable carrier
    // for bytes that are not UTF-8. The folder's path already ends in a slash, so the name is
    // simply appended.
    const QByteArray path = QFile::encodeName(sim.path(QString())) + name;
    const int nFd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QVERIFY(nFd >= 0);
    QCOMPARE(::write(nFd, "abc", 3), ssize_t(3));
    ::close(nFd);
    // The name's bytes as they are, as a shell hands them over.
    QString strEscaped;
    // Each byte is escaped, printable or not, so no character needs quoting: b becomes \x62 and
    // the byte FF becomes \xff. The cast matters where char is signed: without it FF would be
    // widened to -1 and printed as ffffffff.
    for (const char ch : name)
        strEscaped += QString::asprintf("\\x%02x", static_cast<unsigned char>(ch));
    QProcess ctl;
    ctl.setProcessEnvironment(sim.environment());
    // QProcess takes its arguments as QStrings, so bash makes the raw bytes: $'...' turns the
    // escapes back into them. It stands directly after "$1", the folder, so both join into a
    // single argument.
    ctl.start(QStringLiteral("bash"),
              {QStringLiteral("-c"), QStringLiteral("\"$0\" send-file --announce \"$1\"$'%1'").arg(strEscaped),
               QStringLiteral(TAVRELCTL_BIN), sim.path(QString())});
    // The result is only remembered here, because a failed check would leave the slot before the
    // file is unlinked.
    const bool bEnded = ctl.waitForFinished(30000);
    // QTemporaryDir cannot remove a name it cannot decode.
    QCOMPARE(::unlink(path.constData()), 0);
    QVERIFY(bEnded);
    const QString strErr = QString::fromUtf8(ctl.readAllStandardError());
    QVERIFY2(ctl.exitCode() == 0, qPrintable(strErr));
    QCOMPARE(QString::fromUtf8(ctl.readAllStandardOutput()),
             QStringLiteral("sent %1: 3 bytes in 1 chunks, command 0x03\n").arg(strShown));
    QVERIFY(
        !sim.waitForLine(QRegularExpression(
                             QStringLiteral("announced: file \"%1\"").arg(QRegularExpression::escape(strAnnounced))),
                         3000)
             .isEmpty());
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral("transfer complete: .* 3 bytes")), 3000).isEmpty());
}

void TestTavrelctlHostile::scriptThatCannotBeReadSaysWhy_data()
{
    QTest::addColumn<QString>("strScript");
    QTest::addColumn<int>("nExitCode");
    QTest::addColumn<QString>("strError");  // empty: none
    QTest::newRow("a folder") << "{dir}" << 2 << "it is a folder, not a file";
    QTest::newRow("a missing file") << "{dir}/missing.txt" << 2 << "no such file";
    // A pipe is not a regular file either, but it can be read as a script, so refusing whatever is
    // not a regular file would be wrong.
    QTest::newRow("/dev/stdin, a pipe") << "/dev/stdin" << 0 << "";
}

void TestTavrelctlHostile::scriptThatCannotBeReadSaysWhy()
{
    QFETCH(QString, strScript);
    QFETCH(int, nExitCode);
    QFETCH(QString, strError);
    RobotSimProcess sim;
    QVERIFY(sim.start());
    // Drops the trailing slash, so that the first row names the folder itself and the second gets
    // a single slash before missing.txt.
    strScript.replace(QStringLiteral("{dir}"), sim.path(QString()).chopped(1));
    QProcess ctl;
    ctl.setProcessEnvironment(sim.environment());
    ctl.start(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("run"), strScript});
    QVERIFY(ctl.waitForStarted(5000));
    // Written in each row, though only /dev/stdin reads it. Closing the channel gives the reader
    // its end of file; without that, run could wait for more of the script until the test times
    // out.
    ctl.write("cmd 04 7\n");
    ctl.closeWriteChannel();
    QVERIFY(ctl.waitForFinished(15000));
    const QString strErr = QString::fromUtf8(ctl.readAllStandardError()).trimmed();
    QVERIFY2(ctl.exitCode() == nExitCode, qPrintable(strErr));
    if (strError.isEmpty()) {
        QVERIFY2(strErr.isEmpty(), qPrintable(strErr));
        QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral("command  cmd 0x04 ")), 3000).isEmpty());
    } else {
        // The start and the end are checked separately because the script's path, different on
        // each run, stands between them.
        QVERIFY2(strErr.startsWith(QStringLiteral("tavrelctl: cannot read the script ")) && strErr.endsWith(strError), qPrintable(strErr));
    }
}

void TestTavrelctlHostile::versionIsShown_data()
{
    QTest::addColumn<QString>("strProgram");
    QTest::addColumn<QString>("strName");
    QTest::newRow("tavrelctl") << TAVRELCTL_BIN << "tavrelctl";
    QTest::newRow("robot-sim") << ROBOT_SIM_BIN << "robot-sim";
}

void TestTavrelctlHostile::versionIsShown()
{
    QFETCH(QString, strProgram);
    QFETCH(QString, strName);
    QProcess process;
    // Runs with no simulated robot and no prepared environment: asking for the version must not
    // depend on either.
    process.start(strProgram, {QStringLiteral("--version")});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
    const QString strOut = QString::fromUtf8(process.readAllStandardOutput());
    // The pattern is anchored at both ends, so output such as "tavrelctl 1.2.3" and a newline
    // passes, while an extra line before or after it does not.
    QVERIFY2(QRegularExpression(QStringLiteral("^%1 \\d+\\.\\d+\\.\\d+\n$").arg(strName)).match(strOut).hasMatch(), qPrintable(strOut));
}

void TestTavrelctlHostile::robotPulledDuringRun_data()
{
    QTest::addColumn<bool>("bReplug");
    QTest::addColumn<int>("nExitCode");
    QTest::addColumn<int>("nFrames");
    // One frame: the second command must not reach the robot. In the replugged row both do.
    QTest::newRow("pulled for good: link lost") << false << 1 << 1;
    QTest::newRow("replugged: the next step waits for it") << true << 0 << 2;
}

void TestTavrelctlHostile::robotPulledDuringRun()
{
    QFETCH(bool, bReplug);
    QFETCH(int, nExitCode);
    QFETCH(int, nFrames);
    RobotSimProcess sim;
    QVERIFY(sim.start());
    const QString strScript = sim.path(QStringLiteral("steps.txt"));
    // The sleep is the window for pulling the robot. The unplug follows as soon as the first
    // command shows in the log and the replug 500 ms later, well before the second command is due
    // after 2000 ms.
    QVERIFY(writeFile(strScript, "cmd 04 1\nsleep 2000\ncmd 04 2\n"));
    QProcess ctl;
    ctl.setProcessEnvironment(sim.environment());
    ctl.start(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("run"), strScript});
    QVERIFY(ctl.waitForStarted(5000));
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral("command  cmd 0x04  data 01 ")), 5000).isEmpty());
    sim.command(QStringLiteral("unplug"));
    if (bReplug) {
        QTest::qWait(500);
        sim.command(QStringLiteral("plug"));
    }
    QVERIFY(ctl.waitForFinished(15000));
    const QString strErr = QString::fromUtf8(ctl.readAllStandardError());
    QVERIFY2(ctl.exitCode() == nExitCode, qPrintable(strErr));
    if (nExitCode != 0)
        QVERIFY2(strErr.startsWith(QStringLiteral("tavrelctl: link lost: ")), qPrintable(strErr));
    else
        QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral("command  cmd 0x04  data 02 ")), 3000).isEmpty());
    // Leaves time for a surplus frame to show up, so that the exact count also catches a command
    // sent twice.
    QTest::qWait(500);
    QCOMPARE(sim.frameLines().size(), nFrames);
}

void TestTavrelctlHostile::interruptedFrameSaysWhatWent_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("strFrame");
    QTest::newRow("send-data") << QStringList {"send-data", "--cmd", "7", "aa"} << "data     cmd 0x07 .* x5$";
    QTest::newRow("send-data, a countdown") << QStringList {"send-data", "--cmd", "5", "aa"} << "data     cmd 0x05 .* x5$";
}

// Ctrl-C while the copies of one frame go out: they all go, and the outcome
// says so.
void TestTavrelctlHostile::interruptedFrameSaysWhatWent()
{
    QFETCH(QStringList, args);
    QFETCH(QString, strFrame);
    RobotSimProcess sim;
    QVERIFY(sim.start());
    QProcess ctl;
    ctl.setProcessEnvironment(sim.environment());
    ctl.start(QStringLiteral(TAVRELCTL_BIN), args);
    QVERIFY(ctl.waitForStarted(5000));
    // Five copies 250 ms apart take about a second from first to last, so after 400 ms the process
    // should be in the middle of them. The state check below rules out that it has already
    // finished.
    QTest::qWait(400);
    QCOMPARE(ctl.state(), QProcess::Running);
    QVERIFY(ctl.processId() > 0);
    ::kill(static_cast<pid_t>(ctl.processId()), SIGINT);
    QVERIFY(ctl.waitForFinished(15000));
    const QString strErr = QString::fromUtf8(ctl.readAllStandardError());
    const QString strOut = QString::fromUtf8(ctl.readAllStandardOutput());
    QVERIFY(!sim.waitForLine(QRegularExpression(strFrame), 3000).isEmpty());
    // Although interrupted, the command reports success, because the frame went out whole.
    QVERIFY2(ctl.exitCode() == 0 && strOut.startsWith(QStringLiteral("sent ")), qPrintable(strErr + strOut));
}

void TestTavrelctlHostile::nodeThatIsNotATerminalIsNamed_data()
{
    QTest::addColumn<QString>("strNode");  // what dev/ttyUSB0 becomes
    QTest::addColumn<QString>("strWhat");
    // "file" and "fifo" are made on the spot; other values are taken as a path for the node to
    // link to, as with /dev/null.
    QTest::newRow("a regular file") << "file" << "it is a regular file, not a terminal";
    QTest::newRow("/dev/null") << "/dev/null" << "it is a character device, not a terminal";
    QTest::newRow("a FIFO") << "fifo" << "it is a FIFO, not a terminal";
}

void TestTavrelctlHostile::nodeThatIsNotATerminalIsNamed()
{
    QFETCH(QString, strNode);
    QFETCH(QString, strWhat);
    RobotSimProcess sim;
    QVERIFY(sim.start());
    const QString strPath = sim.environment().value(QStringLiteral("TAVREL_DEV_ROOT")) + QStringLiteral("/ttyUSB0");
    // The simulator's own node has to go first, since neither mkfifo nor a link can be created
    // over an existing name. The simulated device tree stays as it was, so the robot is still
    // listed and only opening it can fail.
    QVERIFY(QFile::remove(strPath));
    if (strNode == QLatin1String("file"))
        QVERIFY(writeFile(strPath, "not a robot\n"));
    else if (strNode == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(strPath).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(strNode, strPath));
    const CtlResult result = runTavrelctl({QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("5")}, sim.environment(), 15000);
    QCOMPARE(result.nExitCode, 3);
    // One line that ends with the reason: nothing may follow it, such as a second, more general
    // error.
    QVERIFY2(result.errLines.size() == 1 && result.errLines.first().endsWith(QStringLiteral("ttyUSB0 (serial number TAVSIM01) cannot be opened: ") + strWhat),
             qPrintable(result.errLines.join(QLatin1Char('\n'))));
}

// The plain progress lines (stderr is not a terminal) never count up: the
// announcement is part of the time from the start, not of the pace after.
void TestTavrelctlHostile::announcedTransferCountsItsTimeDown()
{
    RobotSimProcess sim;
    QVERIFY(sim.start());
    const QString strFile = sim.path(QStringLiteral("five.bin"));
    // 640 bytes make exactly five chunks of 128.
    QVERIFY(writeFile(strFile, QByteArray(640, 'x')));
    const CtlResult result = runTavrelctl({QStringLiteral("send-file"), QStringLiteral("--announce"), strFile}, sim.environment(), 30000);
    QCOMPARE(result.nExitCode, 0);
    static const QRegularExpression kLeft(QStringLiteral(" (\\d+) s left"));
    QList<int> seconds;
    for (const QString& strLine : result.errLines) {
        const QRegularExpressionMatch match = kLeft.match(strLine);
        if (match.hasMatch())
            seconds << match.captured(1).toInt();
    }
    // With fewer than two values the loop below would compare nothing and pass.
    QVERIFY2(seconds.size() >= 2, qPrintable(result.errLines.join(QLatin1Char('\n'))));
    // Six frames of 1.25 s each: the announcement and five chunks.
    QCOMPARE(seconds.first(), 8);
    // Equal neighbours are allowed, because whole seconds can repeat between two progress lines.
    for (int i = 1; i < seconds.size(); ++i)
        QVERIFY2(seconds.at(i) <= seconds.at(i - 1), qPrintable(result.errLines.join(QLatin1Char('\n'))));
}

// Once robot-sim is gone, its node must not lead to whatever terminal gets
// its pseudo-terminal's number next.
void TestTavrelctlHostile::killedRobotSimLeavesNoPathToATerminal()
{
    RobotSimProcess sim;
    QVERIFY(sim.start());
    // SIGKILL cannot be caught, so robot-sim gets no chance to remove its node. Waiting for its
    // exit makes sure its pseudo-terminal is released before the next one is opened.
    QVERIFY(::kill(static_cast<pid_t>(sim.processId()), SIGKILL) == 0);
    QVERIFY(sim.waitForExit(5000));
    // The lowest free number: most likely the one robot-sim had.
    int nMaster = -1;
    int nSlave = -1;
    char szName[128] = {};
    // The test holds both ends open, so a stale node leading here could really be opened, and
    // whatever tavrelctl wrote to it would arrive at nMaster.
    QCOMPARE(::openpty(&nMaster, &nSlave, szName, nullptr, nullptr), 0);
    const CtlResult result = runTavrelctl({QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("5")}, sim.environment(), 15000);
    ::fcntl(nMaster, F_SETFL, O_NONBLOCK);
    char buffer[64];
    // The master was made non-blocking just before, so with nothing to read this returns -1
    // instead of hanging. A result above 0 means that the command's bytes landed in a stranger's
    // terminal.
    const ssize_t nLanded = ::read(nMaster, buffer, sizeof(buffer));
    ::close(nMaster);
    ::close(nSlave);
    qInfo("new terminal %s; tavrelctl: %s", szName, qPrintable(result.errLines.join(QLatin1Char('\n'))));
    QCOMPARE(result.nExitCode, 3);
    QVERIFY(nLanded <= 0);
}

void TestTavrelctlHostile::robotSimKeepsOffAForeignRoot_data()
{
    QTest::addColumn<QString>("strForeignFile");
    QTest::newRow("a file at dev/ttyUSB0") << "dev/ttyUSB0";
    // The file lies inside a folder with the same name as the simulated device, so the folder's
    // name alone must not be enough for robot-sim to take the tree as its own.
    QTest::newRow("an unrelated device tree") << "sys/bus/usb/devices/1-1/notes.txt";
    QTest::newRow("any file") << "keep.txt";
}

void TestTavrelctlHostile::robotSimKeepsOffAForeignRoot()
{
    QFETCH(QString, strForeignFile);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString strRoot = dir.path() + QStringLiteral("/root");
    const QString strFile = strRoot + QLatin1Char('/') + strForeignFile;
    QVERIFY(QDir().mkpath(QFileInfo(strFile).path()));
    QVERIFY(writeFile(strFile, "mine\n"));
    QProcess sim;
    sim.start(QStringLiteral(ROBOT_SIM_BIN), {QStringLiteral("--root"), strRoot, QStringLiteral("--out"), dir.path() + QStringLiteral("/out")});
    QVERIFY(sim.waitForStarted(5000));
    // robot-sim normally keeps running, so ending by itself within 5 s is the refusal. Running on
    // would mean that it accepted the folder.
    const bool bEnded = sim.waitForFinished(5000);
    if (!bEnded) {
        sim.kill();
        sim.waitForFinished(2000);
    }
    QVERIFY2(bEnded, "robot-sim took the folder");
    QCOMPARE(sim.exitCode(), 1);
    const QString strErr = QString::fromUtf8(sim.readAllStandardError());
    QVERIFY2(strErr.contains(strRoot) && strErr.contains(QStringLiteral("not made by robot-sim")), qPrintable(strErr));
    // The refusal has to come before anything is changed: the foreign file is read back to show
    // that it was neither replaced nor emptied.
    QFile file(strFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("mine\n"));
}

void TestTavrelctlHostile::unannouncedFullChunksAreSavedAfterQuiet_data()
{
    QTest::addColumn<int>("nSize");
    // Both sizes are exact multiples of 128. Without an announcement the robot is not told the
    // length, and a full last chunk looks like any other, so only the quiet afterwards can mark
    // the end.
    QTest::newRow("one full chunk") << 128;
    QTest::newRow("two full chunks") << 256;
}

void TestTavrelctlHostile::unannouncedFullChunksAreSavedAfterQuiet()
{
    QFETCH(int, nSize);
    RobotSimProcess sim;
    QVERIFY(sim.start());
    // The values step by 7 modulo 256 and, 7 being odd, repeat only after 256 bytes. The first
    // chunk starts with 3, the second with 131 (128 * 7 + 3 = 899, less 768), so a lost, repeated
    // or swapped chunk changes the saved file.
    QByteArray data;
    for (int i = 0; i < nSize; ++i)
        data.append(static_cast<char>(i * 7 + 3));
    const QString strFile = sim.path(QStringLiteral("full.bin"));
    QVERIFY(writeFile(strFile, data));
    const CtlResult result = runTavrelctl({QStringLiteral("send-file"), strFile}, sim.environment(), 30000);
    QCOMPARE(result.nExitCode, 0);
    const QString strLine = sim.waitForLine(QRegularExpression(QStringLiteral("transfer complete: ")), 5000);
    // The name full.bin is never announced, so the robot numbers the file instead. The line also
    // has to give the exact size and say that quiet ended the transfer.
    QVERIFY2(strLine.contains(QStringLiteral("%1 bytes").arg(nSize)) && strLine.contains(QStringLiteral("without frames"))
                 && strLine.endsWith(QStringLiteral("transfer-1.bin")),
             qPrintable(sim.lines().join(QLatin1Char('\n'))));
    QFile saved(sim.outDir() + QStringLiteral("/transfer-1.bin"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), data);
}

// Gives the test a QCoreApplication and not a GUI one, so it runs on a machine without a display.
QTEST_GUILESS_MAIN(TestTavrelctlHostile)
#include "tst_tavrelctl_hostile.moc"
