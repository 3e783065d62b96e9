// tavrelctl against a pty robot whose line stops taking bytes after the port
// opened: a frame that does not leave fails its step, named as a stalled
// line, nothing is reported sent, and Ctrl-C cuts the write in flight short
// instead of giving it the time the line would need.
#include "PtyRobotFixture.h"
#include "ToolProcess.h"

#include <QFile>
#include <QtTest>

#include <csignal>

namespace {
const int kHangGuardMs = 60000;  // only catches hangs
const QByteArray kCmdFrame = QByteArray::fromHex("faaf000405000000 09ed");

// `tavrelctl run` of a script whose first line is `cmd 04 5`: once that
// frame reached the robot the port is open and the line moves; then the
// line is stopped, within the script's `sleep 500` before the step under
// test.
class StalledRun
{
public:
    explicit StalledRun(const PtyRobotFixture& robot)
        : m_robot(robot)
    {
    }
    ~StalledRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    // bVerbose: the link's warnings too, a stalled line's among them.
    bool start(const QString& strStep, bool bVerbose = false)
    {
        const QString strScript = m_dir.filePath(QStringLiteral("script.txt"));
        QFile script(strScript);
        const QByteArray text = "cmd 04 5\nsleep 500\n" + strStep.toUtf8() + '\n';
        if (!script.open(QIODevice::WriteOnly) || script.write(text) != text.size())
            return false;
        script.close();
        QFile file(path(QStringLiteral("f300.bin")));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(300, 'f')) != 300)
            return false;
        file.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TAVREL_SYSFS_ROOT"), m_robot.sysfsRoot());
        environment.insert(QStringLiteral("TAVREL_DEV_ROOT"), m_robot.devRoot());
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(m_dir.path());
        QStringList args{QStringLiteral("run"), strScript};
        if (bVerbose)
            args.prepend(QStringLiteral("--verbose"));
        m_process.start(QStringLiteral(TAVRELCTL_BIN), args);
        return m_process.waitForStarted(5000) && m_robot.readFromPort(kCmdFrame.size(), 20000) == kCmdFrame
            && tcflow(m_robot.slaveFd(), TCOOFF) == 0;
    }

    QString path(const QString& strName) const { return m_dir.filePath(strName); }
    QProcess& process() { return m_process; }
    bool finish(CtlResult& result)
    {
        if (!m_process.waitForFinished(kHangGuardMs))
            return false;
        result.bCrashed = m_process.exitStatus() == QProcess::CrashExit;
        result.nExitCode = m_process.exitCode();
        result.outLines = QString::fromUtf8(m_process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        result.errLines = QString::fromUtf8(m_process.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return true;
    }

private:
    const PtyRobotFixture& m_robot;
    QTemporaryDir m_dir;
    QProcess m_process;
};
} // namespace

class TestTavrelctlStalled : public QObject
{
    Q_OBJECT

private slots:
    void sendOnAStalledLineFails_data();
    void sendOnAStalledLineFails();
    void interruptCutsTheStalledWriteShort_data();
    void interruptCutsTheStalledWriteShort();
};

void TestTavrelctlStalled::sendOnAStalledLineFails_data()
{
    QTest::addColumn<QString>("strStep");
    QTest::newRow("send-data") << QStringLiteral("send-data --cmd 3 01 02");
    QTest::newRow("send-file") << QStringLiteral("send-file f300.bin");
}

void TestTavrelctlStalled::sendOnAStalledLineFails()
{
    QFETCH(QString, strStep);
    PtyRobotFixture robot(UsbDeviceSpec(), PtyRobotFixture::Roots::LeftToTest);
    QVERIFY2(robot.isValid(), qPrintable(robot.errorString()));
    StalledRun run(robot);
    QVERIFY(run.start(strStep));
    CtlResult result;
    QVERIFY(run.finish(result));
    const QString strErr = result.errLines.join(QLatin1Char('\n'));
    QCOMPARE(result.nExitCode, 1);
    // Only the command that left is reported sent.
    QCOMPARE(result.outLines, QStringList{QStringLiteral("sent FA AF 00 04 05 00 00 00 09 ED")});
    QVERIFY2(strErr.contains(QStringLiteral("sending failed: the line to the robot is stalled")), qPrintable(strErr));
    QVERIFY2(strErr.contains(QStringLiteral("line 3 failed (exit status 1)")), qPrintable(strErr));
    QCOMPARE(tcflow(robot.slaveFd(), TCOON), 0);
    QCOMPARE(robot.drainFromPort(300), QByteArray());
}

void TestTavrelctlStalled::interruptCutsTheStalledWriteShort_data()
{
    QTest::addColumn<QString>("strStep");
    QTest::addColumn<QString>("strSaid");
    QTest::newRow("send-file") << QStringLiteral("send-file f300.bin")
                               << QStringLiteral("interrupted; the transfer stopped after 0 of 3 chunks");
    QTest::newRow("send-data") << QStringLiteral("send-data --cmd 3 01 02") << QStringLiteral("interrupted");
    QTest::newRow("cmd") << QStringLiteral("cmd 04 6") << QStringLiteral("interrupted");
}

// Ctrl-C while a frame's write waits for the stopped line: the write is cut
// short at once, so the line is never waited out (which would be logged as
// a stalled line) and the step ends as interrupted.
void TestTavrelctlStalled::interruptCutsTheStalledWriteShort()
{
    QFETCH(QString, strStep);
    QFETCH(QString, strSaid);
    PtyRobotFixture robot(UsbDeviceSpec(), PtyRobotFixture::Roots::LeftToTest);
    QVERIFY2(robot.isValid(), qPrintable(robot.errorString()));
    StalledRun run(robot);
    QVERIFY(run.start(strStep, true));
    // Past the script's sleep: the first chunk's write waits for the line.
    QTest::qWait(900);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(::kill(static_cast<pid_t>(run.process().processId()), SIGINT), 0);
    CtlResult result;
    QVERIFY(run.finish(result));
    qInfo("Ctrl-C to exit: %lld ms", static_cast<long long>(timer.elapsed()));
    const QString strErr = result.errLines.join(QLatin1Char('\n'));
    QCOMPARE(result.nExitCode, 1);
    QVERIFY2(strErr.contains(strSaid), qPrintable(strErr));
    QVERIFY2(!strErr.contains(QStringLiteral("stalled")), qPrintable(strErr));
    QCOMPARE(result.outLines.filter(QStringLiteral("sent")),
             QStringList{QStringLiteral("sent FA AF 00 04 05 00 00 00 09 ED")});
    QCOMPARE(tcflow(robot.slaveFd(), TCOON), 0);
    QCOMPARE(robot.drainFromPort(300), QByteArray());
}

QTEST_GUILESS_MAIN(TestTavrelctlStalled)
#include "tst_tavrelctl_stalled.moc"
