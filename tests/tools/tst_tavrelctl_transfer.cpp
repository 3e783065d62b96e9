// A file, a data frame and a command frame from tavrelctl arrive at
// robot-sim intact, each frame as often as it was sent.
#include "ToolProcess.h"

#include <QFile>
#include <QtTest>

#include <csignal>

// Each test starts its own simulator and checks both sides: what tavrelctl reports through its
// status and output, and what the simulator logged or saved.
class TestTavrelctlTransfer : public QObject
{
    Q_OBJECT

private slots:
    void framesArriveDecoded();
    void fileHeldApartIsNotCalledSent_data();
    void fileHeldApartIsNotCalledSent();
};

void TestTavrelctlTransfer::framesArriveDecoded()
{
    RobotSimProcess sim;
    QVERIFY(sim.start());
    // The i / 256 term shifts the pattern by one every 256 bytes. Without it every second chunk
    // would be the same; with it the chunks start with 0, 128, 1, 129 and so on, all 24 different,
    // so a chunk in the wrong place alters the file.
    QByteArray content;
    for (int i = 0; i < 3000; ++i)
        content.append(static_cast<char>((i * 131 + i / 256) & 0xFF));
    const QString strFile = sim.path(QStringLiteral("payload.bin"));
    QFile file(strFile);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    file.close();

    // Announced, so that the robot names what it saves.
    const CtlResult sent = runTavrelctl({QStringLiteral("send-file"), QStringLiteral("--announce"), QStringLiteral("--cmd"), QStringLiteral("3"), strFile},
                                        sim.environment(), 90000);
    QVERIFY2(sent.nExitCode == 0, qPrintable(sent.errLines.join(QLatin1Char('\n'))));
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral("transfer complete: cmd 0x03, 24 chunks, 3000 bytes")), 5000).isEmpty());
    QFile received(sim.outDir() + QStringLiteral("/payload.bin"));
    QVERIFY(received.open(QIODevice::ReadOnly));
    QCOMPARE(received.readAll(), content);

    const QStringList chunks = sim.frameLines().filter(QRegularExpression(QStringLiteral(" chunk ")));
    QCOMPARE(chunks.size(), 24);
    for (int i = 0; i < chunks.size(); ++i) {
        // 23 full chunks hold 2944 bytes, which leaves 56 for the last one. The log counts chunks
        // from 1, hence i + 1 in the pattern below.
        const int nLen = i < 23 ? 128 : 3000 - 23 * 128;
        // The x5 at the end is the number of times the frame came. Anchoring it with $ makes a
        // lost or an extra repeat fail, and going by position checks the order of the chunks.
        const QRegularExpression expected(QStringLiteral("chunk    cmd 0x03  index %1 +len %2 +checksum ok  x5$").arg(i + 1).arg(nLen));
        QVERIFY2(expected.match(chunks.at(i)).hasMatch(), qPrintable(chunks.at(i)));
    }

    const CtlResult data = runTavrelctl({QStringLiteral("send-data"), QStringLiteral("--cmd"), QStringLiteral("5"),
                                         QStringLiteral("--param"), QStringLiteral("1200"), QStringLiteral("01 02 ff")},
                                        sim.environment(), 30000);
    QCOMPARE(data.nExitCode, 0);
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral("data     cmd 0x05  param 1200..200 +len 3 +checksum ok  x5$")), 3000).isEmpty());

    const CtlResult command = runTavrelctl({QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("5")}, sim.environment(), 30000);
    QCOMPARE(command.nExitCode, 0);
    // The whole output is compared, so any additional line fails. Unlike the chunks and the data
    // frame, a command is expected once: x1 in the simulator's line below.
    QCOMPARE(command.outLines, QStringList {QStringLiteral("sent FA AF 00 04 05 00 00 00 09 ED")});
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral("command  cmd 0x04  data 05 00 00 00 +len 4 +checksum ok  x1$")), 3000).isEmpty());
}

void TestTavrelctlTransfer::fileHeldApartIsNotCalledSent_data()
{
    QTest::addColumn<bool>("bAnnounce");
    QTest::addColumn<int>("nExitCode");
    QTest::newRow("not announced: the robot may have ended it") << false << 1;
    QTest::newRow("announced: the robot knows its end") << true << 0;
}

// Ctrl-Z for longer than a robot waits for more of an unannounced file: it
// may save a shorter one, so the transfer is not reported sent.
void TestTavrelctlTransfer::fileHeldApartIsNotCalledSent()
{
    QFETCH(bool, bAnnounce);
    QFETCH(int, nExitCode);
    RobotSimProcess sim;
    QVERIFY(sim.start());
    const QString strFile = sim.path(QStringLiteral("f640.bin"));
    QFile file(strFile);
    // 640 bytes are five chunks of 128; stopped after the second, the program still has three to
    // send.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(640, 'f')) == 640);
    file.close();
    QProcess ctl;
    ctl.setProcessEnvironment(sim.environment());
    QStringList args{QStringLiteral("send-file"), strFile};
    if (bAnnounce)
        args.insert(1, QStringLiteral("--announce"));
    ctl.start(QStringLiteral(TAVRELCTL_BIN), args);
    QVERIFY(ctl.waitForStarted(5000));
    // The pause must fall inside the file, so it waits until the simulator has logged chunk 2.
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral(" chunk .* index 2 ")), 15000).isEmpty());
    // SIGSTOP cannot be caught or ignored, so the program is frozen wherever it happens to be and
    // has to notice the gap by itself once SIGCONT lets it run on.
    QCOMPARE(::kill(static_cast<pid_t>(ctl.processId()), SIGSTOP), 0);
    QTest::qWait(2600);
    QCOMPARE(::kill(static_cast<pid_t>(ctl.processId()), SIGCONT), 0);
    QVERIFY(ctl.waitForFinished(30000));
    const QString strErr = QString::fromUtf8(ctl.readAllStandardError());
    const QString strOut = QString::fromUtf8(ctl.readAllStandardOutput());
    QVERIFY2(ctl.exitCode() == nExitCode,
             qPrintable(QStringLiteral("status %1: %2%3").arg(ctl.exitCode()).arg(strOut, strErr)));
    // The messages must agree with the status: with 1, standard error says "held apart" and
    // standard output does not begin with "sent"; with 0 it is the other way round.
    QCOMPARE(strErr.contains(QStringLiteral("held apart")), nExitCode != 0);
    QCOMPARE(strOut.startsWith(QStringLiteral("sent f640.bin")), nExitCode == 0);
}

QTEST_GUILESS_MAIN(TestTavrelctlTransfer)
#include "tst_tavrelctl_transfer.moc"
