// tavrelctl with two robots on the machine: list names both and marks the
// one the link opens, --device (before or after the command) and
// TAVREL_DEVICE choose one by serial number, node or path, a choice that
// matches none ends with status 3 naming the robots present, and two
// processes drive the two robots at once, each robot paced on its own.
// Two USB-serial robots, each a pseudo-terminal, in one fixture tree.
#include "FrameDecoder.h"
#include "PtyRobotFixture.h"
#include "ToolProcess.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest>

#include <map>
#include <memory>

#include <sys/stat.h>

namespace {
const int kHangGuardMs = 30000;  // only catches hangs
const QByteArray kCmdFrame = QByteArray::fromHex("faaf00040500000009ed");
const QString kModel = QStringLiteral("USB-serial robot (FT232R adapter)");

// What one robot received, frame by frame, with when each was read.
struct Reception {
    FrameDecoder decoder;
    QList<RobotFrame> frames;
    QList<qint64> frameMs;

    void take(const QByteArray& bytes, qint64 nNowMs)
    {
        for (const FrameDecoder::Item& item : decoder.feed(bytes)) {
            if (item.bIsFrame) {
                frames << item.frame;
                frameMs << nNowMs;
            }
        }
    }
    // The file the chunk frames carry: each chunk's payload once, by index;
    // empty when a copy differs or a checksum is bad.
    QByteArray file() const
    {
        std::map<int, QByteArray> chunks;
        for (const RobotFrame& frame : frames) {
            if (!frame.couldBeChunk() || !frame.bChecksumOk)
                return QByteArray();
            const RobotFrame chunk = frame.asChunk();
            if (chunks.count(chunk.nIndex) && chunks[chunk.nIndex] != chunk.payload)
                return QByteArray();
            chunks[chunk.nIndex] = chunk.payload;
        }
        QByteArray data;
        for (const auto& chunk : chunks)
            data += chunk.second;
        return data;
    }
};

QByteArray randomBytes(int nBytes)
{
    QByteArray bytes(nBytes, '\0');
    for (char& c : bytes)
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return bytes;
}
} // namespace

class TestTavrelctlChoice : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listNamesEveryRobot_data();
    void listNamesEveryRobot();
    void deviceChoosesTheRobot_data();
    void deviceChoosesTheRobot();
    void absentChoiceIsStatus3_data();
    void absentChoiceIsStatus3();
    void twoProcessesDriveTwoRobotsAtOnce();
    void robotHeldByAnotherProcess_data();
    void robotHeldByAnotherProcess();

private:
    QProcessEnvironment environment(const QString& strDevice = QString()) const;
    QString substituted(QString strArg) const;
    // Nothing but what a robot received within nMs: for both.
    QByteArray received(int nRobot, int nMs) const;

    std::unique_ptr<PtyRobotFixture> m_pFirst;
    std::unique_ptr<PtyRobotFixture> m_pSecond;
    QTemporaryDir m_runtime;
};

void TestTavrelctlChoice::init()
{
    m_pFirst = std::make_unique<PtyRobotFixture>(UsbDeviceSpec::serialRobot(QStringLiteral("1-1"), QStringLiteral("ttyUSB0"), QStringLiteral("FIRST001")),
                                                 PtyRobotFixture::Roots::LeftToTest);
    QVERIFY2(m_pFirst->isValid(), qPrintable(m_pFirst->errorString()));
    m_pSecond = std::make_unique<PtyRobotFixture>(UsbDeviceSpec(), PtyRobotFixture::Roots::LeftToTest);
    QVERIFY2(m_pSecond->isValid(), qPrintable(m_pSecond->errorString()));
    QVERIFY2(m_pFirst->addRobot(*m_pSecond, UsbDeviceSpec::serialRobot(QStringLiteral("1-2"), QStringLiteral("ttyUSB1"), QStringLiteral("SECOND02"))),
             qPrintable(m_pFirst->errorString()));
    QVERIFY(m_runtime.isValid());
    // The pace stamps' private folder, fresh for each test.
    QVERIFY(::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700) == 0);
}

void TestTavrelctlChoice::cleanup()
{
    m_pSecond.reset();
    m_pFirst.reset();
}

QProcessEnvironment TestTavrelctlChoice::environment(const QString& strDevice) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVREL_SYSFS_ROOT"), m_pFirst->sysfsRoot());
    env.insert(QStringLiteral("TAVREL_DEV_ROOT"), m_pFirst->devRoot());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.remove(QStringLiteral("TAVREL_DEVICE"));
    if (!strDevice.isEmpty())
        env.insert(QStringLiteral("TAVREL_DEVICE"), substituted(strDevice));
    return env;
}

QString TestTavrelctlChoice::substituted(QString strArg) const
{
    return strArg.replace(QStringLiteral("$DEV"), m_pFirst->devRoot());
}

QByteArray TestTavrelctlChoice::received(int nRobot, int nMs) const
{
    return (nRobot == 1 ? m_pFirst : m_pSecond)->drainFromPort(nMs);
}

void TestTavrelctlChoice::listNamesEveryRobot_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("strEnvDevice");
    QTest::addColumn<int>("nMarked");  // 0: none, and status 3
    QTest::newRow("no choice: the first") << QStringList{"list"} << "" << 1;
    QTest::newRow("--device serial number") << QStringList{"list", "--device", "SECOND02"} << "" << 2;
    QTest::newRow("--device before list") << QStringList{"--device", "ttyUSB1", "list"} << "" << 2;
    QTest::newRow("TAVREL_DEVICE") << QStringList{"list"} << "SECOND02" << 2;
    QTest::newRow("a choice matching none") << QStringList{"list", "--device", "NOPE99"} << "" << 0;
}

void TestTavrelctlChoice::listNamesEveryRobot()
{
    QFETCH(QStringList, args);
    QFETCH(QString, strEnvDevice);
    QFETCH(int, nMarked);

    const CtlResult result = runTavrelctl(args, environment(strEnvDevice), kHangGuardMs);

    const QStringList expected{
        QStringLiteral("%1 serial 0403:6001 ttyUSB0 FIRST001 %2").arg(nMarked == 1 ? "*" : " ", kModel),
        QStringLiteral("%1 serial 0403:6001 ttyUSB1 SECOND02 %2").arg(nMarked == 2 ? "*" : " ", kModel),
    };
    QCOMPARE(result.outLines, expected);
    if (nMarked) {
        QCOMPARE(result.nExitCode, 0);
        QCOMPARE(result.errLines, QStringList());
        return;
    }
    QCOMPARE(result.nExitCode, 3);
    QCOMPARE(result.errLines.size(), 1);
    for (const QString& strPart : {QStringLiteral("NOPE99"), QStringLiteral("ttyUSB0 FIRST001"), QStringLiteral("ttyUSB1 SECOND02")})
        QVERIFY2(result.errLines.first().contains(strPart), qPrintable(result.errLines.first()));
}

void TestTavrelctlChoice::deviceChoosesTheRobot_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("strEnvDevice");
    QTest::addColumn<int>("nRobot");
    const QStringList cmd{"cmd", "04", "5"};
    QTest::newRow("serial number, before the command") << (QStringList{"--device", "SECOND02"} + cmd) << "" << 2;
    QTest::newRow("serial number, after the command") << QStringList{"cmd", "--device", "SECOND02", "04", "5"} << "" << 2;
    QTest::newRow("node, before") << (QStringList{"--device", "ttyUSB1"} + cmd) << "" << 2;
    QTest::newRow("node, after") << (cmd + QStringList{"--device", "ttyUSB1"}) << "" << 2;
    QTest::newRow("path, before, with =") << (QStringList{"--device=$DEV/ttyUSB1"} + cmd) << "" << 2;
    QTest::newRow("path, after") << (cmd + QStringList{"--device", "$DEV/ttyUSB1"}) << "" << 2;
    QTest::newRow("the first by serial number") << (QStringList{"--device", "FIRST001"} + cmd) << "" << 1;
    QTest::newRow("after --verbose") << (QStringList{"--verbose", "--device", "SECOND02"} + cmd) << "" << 2;
    QTest::newRow("TAVREL_DEVICE") << cmd << "SECOND02" << 2;
    QTest::newRow("TAVREL_DEVICE path") << cmd << "$DEV/ttyUSB1" << 2;
    QTest::newRow("--device over TAVREL_DEVICE") << (QStringList{"--device", "ttyUSB0"} + cmd) << "SECOND02" << 1;
    QTest::newRow("no choice: the first, with a note") << cmd << "" << 1;
}

void TestTavrelctlChoice::deviceChoosesTheRobot()
{
    QFETCH(QStringList, args);
    QFETCH(QString, strEnvDevice);
    QFETCH(int, nRobot);
    for (QString& strArg : args)
        strArg = substituted(strArg);

    const CtlResult result = runTavrelctl(args, environment(strEnvDevice), kHangGuardMs);

    QVERIFY2(result.nExitCode == 0, qPrintable(result.errLines.join(QLatin1Char('\n'))));
    QCOMPARE(received(nRobot, 500), kCmdFrame);
    QCOMPARE(received(3 - nRobot, 100), QByteArray());
    const QStringList errors = result.errLines.filter(QStringLiteral("tavrelctl:"));
    if (args.contains(QStringLiteral("--device")) || args.first().startsWith(QLatin1String("--device=")) || !strEnvDevice.isEmpty()) {
        QCOMPARE(errors, QStringList());
        return;
    }
    // Several robots and no choice: which one, and how to choose.
    QCOMPARE(errors.size(), 1);
    for (const QString& strPart : {QStringLiteral("2 robots"), QStringLiteral("serial 0403:6001 ttyUSB0"), QStringLiteral("--device"),
                                   QStringLiteral("TAVREL_DEVICE")})
        QVERIFY2(errors.first().contains(strPart), qPrintable(errors.first()));
}

void TestTavrelctlChoice::absentChoiceIsStatus3_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("strEnvDevice");
    QTest::newRow("cmd --device") << QStringList{"cmd", "--device", "NOPE99", "04", "5"} << "";
    QTest::newRow("send-file, --device before") << QStringList{"--device", "NOPE99", "send-file", "FILE"} << "";
    QTest::newRow("TAVREL_DEVICE") << QStringList{"cmd", "04", "5"} << "NOPE99";
}

void TestTavrelctlChoice::absentChoiceIsStatus3()
{
    QFETCH(QStringList, args);
    QFETCH(QString, strEnvDevice);
    const QString strFile = m_runtime.filePath(QStringLiteral("small.bin"));
    QFile file(strFile);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("abc") == 3);
    file.close();
    args.replaceInStrings(QStringLiteral("FILE"), strFile);

    const CtlResult result = runTavrelctl(args, environment(strEnvDevice), kHangGuardMs);

    QCOMPARE(result.nExitCode, 3);
    QCOMPARE(result.errLines.size(), 1);
    for (const QString& strPart : {QStringLiteral("\"NOPE99\" is not present"), QStringLiteral("ttyUSB0 FIRST001"),
                                   QStringLiteral("ttyUSB1 SECOND02")})
        QVERIFY2(result.errLines.first().contains(strPart), qPrintable(result.errLines.first()));
    QCOMPARE(received(1, 200), QByteArray());
    QCOMPARE(received(2, 100), QByteArray());
}

// Each process holds its own robot; neither waits for the other, each
// robot's frames come the full gap apart, and each robot keeps a pace stamp
// of its own (by serial number), so a third process is paced per robot too.
void TestTavrelctlChoice::twoProcessesDriveTwoRobotsAtOnce()
{
    const QByteArray files[2] = {randomBytes(300), randomBytes(260)};
    QProcess processes[2];
    for (int i = 0; i < 2; ++i) {
        const QString strPath = m_runtime.filePath(QStringLiteral("file%1.bin").arg(i + 1));
        QFile file(strPath);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(files[i]) == files[i].size());
        file.close();
        processes[i].setProcessEnvironment(environment());
        processes[i].start(QStringLiteral(TAVRELCTL_BIN),
                           {QStringLiteral("--device"), i == 0 ? QStringLiteral("FIRST001") : QStringLiteral("ttyUSB1"),
                            QStringLiteral("send-file"), strPath});
    }
    Reception receptions[2];
    QElapsedTimer clock;
    clock.start();
    while ((processes[0].state() != QProcess::NotRunning || processes[1].state() != QProcess::NotRunning)
           && clock.elapsed() < kHangGuardMs) {
        for (int i = 0; i < 2; ++i)
            receptions[i].take(received(i + 1, 5), clock.elapsed());
        processes[0].waitForFinished(1);
        processes[1].waitForFinished(1);
    }
    for (int i = 0; i < 2; ++i) {
        receptions[i].take(received(i + 1, 300), clock.elapsed());
        QVERIFY2(processes[i].exitStatus() == QProcess::NormalExit && processes[i].exitCode() == 0,
                 qPrintable(QString::fromUtf8(processes[i].readAllStandardError())));
    }

    for (int i = 0; i < 2; ++i) {
        const Reception& reception = receptions[i];
        // Every chunk five times, nothing else, and the file whole.
        QCOMPARE(reception.frames.size(), 5 * ((files[i].size() + 127) / 128));
        QCOMPARE(reception.file(), files[i]);
        // Paced: 250 ms apart where they are sent. Measured where they were
        // read, between processes busy on a shared machine, a late read of
        // one frame shortens the gap after it, but not the span of them all:
        // lower bounds well above unpaced frames (a millisecond apart).
        const int nFrames = reception.frameMs.size();
        for (int n = 1; n < nFrames; ++n)
            QVERIFY2(reception.frameMs[n] - reception.frameMs[n - 1] >= 150,
                     qPrintable(QStringLiteral("robot %1, frames %2 and %3: %4 ms apart")
                                    .arg(i + 1)
                                    .arg(n)
                                    .arg(n + 1)
                                    .arg(reception.frameMs[n] - reception.frameMs[n - 1])));
        const qint64 nSpanMs = reception.frameMs.last() - reception.frameMs.first();
        QVERIFY2(nSpanMs >= 250 * (nFrames - 1) - 100, qPrintable(QStringLiteral("robot %1: %2 frames in %3 ms").arg(i + 1).arg(nFrames).arg(nSpanMs)));
    }
    // At once: each robot's transfer began before the other's ended.
    QVERIFY(receptions[0].frameMs.first() < receptions[1].frameMs.last());
    QVERIFY(receptions[1].frameMs.first() < receptions[0].frameMs.last());
    // A stamp per robot, by serial number.
    const QStringList stamps = QDir(m_runtime.filePath(QStringLiteral("tavrel-pace"))).entryList(QDir::Files);
    QCOMPARE(stamps, (QStringList{QStringLiteral("serial-0403-6001-sn-FIRST001"), QStringLiteral("serial-0403-6001-sn-SECOND02")}));
}

void TestTavrelctlChoice::robotHeldByAnotherProcess_data()
{
    QTest::addColumn<QString>("strHeld");
    QTest::addColumn<QString>("strChoice");
    QTest::newRow("chosen: busy, naming the holder") << "ttyUSB1" << "SECOND02";
    QTest::newRow("no choice, the first held: the second") << "ttyUSB0" << "";
}

// Another tavrelctl holds one robot: asking for it is status 3 naming that
// process; without a choice the link opens the robot that is free.
void TestTavrelctlChoice::robotHeldByAnotherProcess()
{
    QFETCH(QString, strHeld);
    QFETCH(QString, strChoice);
    QProcess holder;
    holder.setProcessEnvironment(environment());
    holder.start(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("--device"), strHeld, QStringLiteral("monitor")});
    QVERIFY(holder.waitForStarted(5000));
    QStringList args{QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("5")};
    if (!strChoice.isEmpty())
        args << QStringLiteral("--device") << strChoice;
    // The holder takes a moment to open the port; until then a send goes
    // through to the robot it is about to hold.
    CtlResult result;
    QByteArray toSecond;
    for (int nTry = 0; nTry < 20; ++nTry) {
        QTest::qWait(250);
        result = runTavrelctl(args, environment(), kHangGuardMs);
        toSecond = received(2, 100);
        if (result.nExitCode == 3 || toSecond == kCmdFrame)
            break;
    }
    const qint64 nHolderPid = holder.processId();
    holder.kill();
    holder.waitForFinished(3000);
    if (strChoice.isEmpty()) {
        QVERIFY2(result.nExitCode == 0, qPrintable(result.errLines.join(QLatin1Char('\n'))));
        QCOMPARE(toSecond, kCmdFrame);
        return;
    }
    QCOMPARE(result.nExitCode, 3);
    QCOMPARE(result.errLines.size(), 1);
    const QString strExpected = QStringLiteral("ttyUSB1 (serial number SECOND02) is busy: another program holds it (tavrelctl (pid %1))").arg(nHolderPid);
    QVERIFY2(result.errLines.first().contains(strExpected), qPrintable(result.errLines.first()));
}

QTEST_GUILESS_MAIN(TestTavrelctlChoice)
#include "tst_tavrelctl_choice.moc"
