// tavrelctl against robot-sim: a robot that is present but cannot be opened,
// user text in messages, run scripts, the robot's gap across processes, and
// a reader that goes away.
#include "ToolProcess.h"

#include <QFile>
#include <QFileDevice>
#include <QtTest>

#include <unistd.h>

namespace {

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
    asNobody.remove(QStringLiteral("XDG_RUNTIME_DIR"));  // the test's own belongs to root
    process.setProcessEnvironment(asNobody);
    process.start(QStringLiteral("setpriv"), QStringList {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                          QStringLiteral("--clear-groups"), QStringLiteral(TAVRELCTL_BIN)}
                                                 + args);
    CtlResult result;
    if (!process.waitForFinished(15000))
        return result;
    result.nExitCode = process.exitCode();
    result.outLines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    result.errLines = QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return result;
}

} // namespace

class TestTavrelctlScript : public QObject
{
    Q_OBJECT

private slots:
    void presentButNotOpenable_data();
    void presentButNotOpenable();
    void userTextIsPrintedAsItIs();
    void runSendsItsLinesInOrder();
    void runStopsAtABadLineBeforeSending();
    void consecutiveProcessesKeepTheGap_data();
    void consecutiveProcessesKeepTheGap();
    void closedOutputDoesNotEndATransfer();
    void verboseShowsTheLibraryLog();
};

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
    QVERIFY(QFileInfo(strNode).exists());
    QProcess holder;
    if (strCase == QLatin1String("missing")) {
        QVERIFY(QFile::remove(strNode));
    } else if (strCase == QLatin1String("held")) {
        holder.start(QStringLiteral("flock"), {QStringLiteral("-x"), strNode, QStringLiteral("sleep"), QStringLiteral("30")});
        QVERIFY(holder.waitForStarted(5000));
        QTest::qWait(300);
    } else {
        if (geteuid() != 0)
            QSKIP("needs root to run tavrelctl as another user");
        // nobody may read the fixture tree, but not open the pseudo-terminal.
        QVERIFY(QFile::setPermissions(sim.path(QString()), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                               | QFileDevice::ReadOther | QFileDevice::ExeOther));
    }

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
    QVERIFY(writeFile(strScript, "# three steps\n"
                                 "cmd 04 1\n"
                                 "\n"
                                 "send-data --cmd 5 --param 1200 01 02\n"
                                 "sleep 100\n"
                                 "cmd 04 3\n"));
    const CtlResult result = runTavrelctl({QStringLiteral("run"), strScript}, sim.environment(), 30000);
    QVERIFY2(result.nExitCode == 0, qPrintable(result.errLines.join(QLatin1Char('\n'))));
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
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(runTavrelctl({QStringLiteral("cmd"), QStringLiteral("04"), QString::number(i)}, environment, 15000).nExitCode, 0);
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral("cmd 0x04  data 03 ")), 3000).isEmpty());
    const QStringList frames = sim.frameLines();
    QCOMPARE(frames.size(), 3);
    for (int i = 1; i < frames.size(); ++i) {
        const qint64 nGapMs = RobotSimProcess::timeOfLine(frames.at(i - 1)).msecsTo(RobotSimProcess::timeOfLine(frames.at(i)));
        qInfo("gap %d: %lld ms", i, nGapMs);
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
    send.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("set -o pipefail; \"$0\" send-file --announce \"$1\" 2>&1 | head -c1 >/dev/null"),
                                        QStringLiteral(TAVRELCTL_BIN), strFile});
    QVERIFY(send.waitForStarted(5000));
    QVERIFY(send.waitForFinished(30000));
    QCOMPARE(send.exitStatus(), QProcess::NormalExit);
    QCOMPARE(send.exitCode(), 0);
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral("transfer complete: .* 2 chunks, 200 bytes")), 3000).isEmpty());
}

void TestTavrelctlScript::verboseShowsTheLibraryLog()
{
    RobotSimProcess sim;
    QVERIFY(sim.start());
    const CtlResult quiet = runTavrelctl({QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("1")}, sim.environment(), 15000);
    QCOMPARE(quiet.nExitCode, 0);
    QCOMPARE(quiet.errLines, QStringList());
    const CtlResult verbose = runTavrelctl({QStringLiteral("--verbose"), QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("2")},
                                           sim.environment(), 15000);
    QCOMPARE(verbose.nExitCode, 0);
    QVERIFY2(!verbose.errLines.filter(QStringLiteral("CRobotController::SendDat nTimeBefore")).isEmpty(),
             qPrintable(verbose.errLines.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestTavrelctlScript)
#include "tst_tavrelctl_script.moc"
