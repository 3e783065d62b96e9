// One file, two clients, one wire: the play panel in the real main window and
// `tavrelctl send-file` each send the same file to the robot's USB-serial
// adapter (a pseudo-terminal behind a sysfs-like fixture tree), and the robot
// must see the same frames from both, with and without the announcement.
#include "ClientRun.h"
#include "FrameSplitter.h"
#include "NorvMyPlayWidget.h"
#include "NorvTransferView.h"
#include "PtyRobotFixture.h"
#include "Robot/RobotController.h"
#include "RobotLink.h"
#include "RobotProtocol.h"
#include "mainwindow.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Only catches hangs: every frame goes out five times, 250 ms apart.
const int kHangGuardMs = 60000;
// A full chunk and a part.
const int kFileBytes = RobotProtocol::kChunkPayloadBytes + 72;

QByteArray pattern(int nLen)
{
    QByteArray data(nLen, Qt::Uninitialized);
    for (int i = 0; i < nLen; ++i)
        data[i] = static_cast<char>((i * 53 + 7) & 0xFF);
    return data;
}

// Frame layout: A5 5A len cmd 00 param(2), then a chunk's index(2), the
// payload, the sum and ED.
int paramOf(const QByteArray& frame)
{
    return FrameWord(frame, 5);
}

bool isChunk(const QByteArray& frame)
{
    return paramOf(frame) == RobotProtocol::kChunkParam;
}

QByteArray dataPayload(const QByteArray& frame)
{
    return frame.mid(7, frame.size() - 9);
}

QByteArray chunkPayload(const QByteArray& frame)
{
    return frame.mid(9, frame.size() - 11);
}

// Name length, name, chunk count (little-endian).
QByteArray beginFilePayload(const QByteArray& name, int nChunks)
{
    QByteArray payload;
    payload.append(static_cast<char>(name.size()));
    payload.append(name);
    payload.append(static_cast<char>(nChunks & 0xFF));
    payload.append(static_cast<char>((nChunks >> 8) & 0xFF));
    return payload;
}

QStringList hexLines(const QList<QByteArray>& frames)
{
    QStringList lines;
    for (const QByteArray& frame : frames)
        lines << QString::fromLatin1(frame.toHex(' ').toUpper());
    return lines;
}
}

class FileWireTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameFramesFromPanelAndCli_data();
    void sameFramesFromPanelAndCli();

private:
    QList<QByteArray> sendThroughPanel(int nCmdId, bool bAnnounce);
    QList<QByteArray> sendThroughCli(int nCmdId, bool bAnnounce);
    static QList<QByteArray> split(const QByteArray& stream);

    QTemporaryDir m_files;
    QString m_strFile;
    QByteArray m_data;
};

void FileWireTest::initTestCase()
{
    QVERIFY(m_files.isValid());
    m_data = pattern(kFileBytes);
    m_strFile = m_files.filePath(QStringLiteral("walk.act"));
    QFile file(m_strFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(m_data), qint64(m_data.size()));
}

QList<QByteArray> FileWireTest::split(const QByteArray& stream)
{
    const SplitFrames split(stream);
    if (!split.error.isEmpty())
        qWarning("the robot could not read the stream: %s", qPrintable(split.error));
    return split.error.isEmpty() ? split.frames : QList<QByteArray>();
}

QList<QByteArray> FileWireTest::sendThroughPanel(int nCmdId, bool bAnnounce)
{
    PtyRobotFixture robot;
    if (!robot.isValid()) {
        qWarning("%s", qPrintable(robot.errorString()));
        return {};
    }
    MainWindow window;
    window.show();
    auto* pPlay = window.findChild<NorvMyPlayWidget*>();
    if (!g_pRobotController->Req_Connect())
        return {};
    robot.drainFromPort(50);
    pPlay->setFilePath(m_strFile);
    pPlay->setFileCmdId(nCmdId);
    pPlay->setAnnounceFile(bAnnounce);
    if (!pPlay->sendSelectedFile())
        return {};
    const QByteArray received = ClientRun::receiveWhile(
        robot, [pPlay]() { return pPlay->transferView()->isBusy(); }, kHangGuardMs);
    pPlay->setAnnounceFile(false);
    window.close();
    return split(received);
}

QList<QByteArray> FileWireTest::sendThroughCli(int nCmdId, bool bAnnounce)
{
    PtyRobotFixture robot;
    if (!robot.isValid()) {
        qWarning("%s", qPrintable(robot.errorString()));
        return {};
    }
    QStringList args = {QStringLiteral("send-file"), QStringLiteral("--cmd"), QString::number(nCmdId)};
    if (bAnnounce)
        args << QStringLiteral("--announce");
    args << m_strFile;
    const ClientRun::CtlOutcome ctl = ClientRun::runCtl(QStringLiteral(TAVRELCTL_BIN), robot, args, kHangGuardMs);
    if (!ctl.bFinished || ctl.nExitCode != 0) {
        qWarning("tavrelctl ended with status %d: %s", ctl.nExitCode, qPrintable(ctl.strStderr));
        return {};
    }
    return split(ctl.received);
}

void FileWireTest::sameFramesFromPanelAndCli_data()
{
    QTest::addColumn<int>("nCmdId");
    QTest::addColumn<bool>("announce");
    QTest::addColumn<QList<int>>("announceParams");  // of the announcement's five copies
    QTest::newRow("chunks only") << 0x21 << false << QList<int>();
    QTest::newRow("announced") << 0x21 << true << QList<int>{0, 0, 0, 0, 0};
    // Command 5 counts the parameter down by 250 per copy: from 0 it would
    // wrap to 65286.
    QTest::newRow("announced, a command that counts down") << 5 << true << QList<int>{1000, 750, 500, 250, 0};
}

void FileWireTest::sameFramesFromPanelAndCli()
{
    QFETCH(int, nCmdId);
    QFETCH(bool, announce);
    QFETCH(QList<int>, announceParams);
    const QList<QByteArray> fromPanel = sendThroughPanel(nCmdId, announce);
    QVERIFY(!RobotLink::isAnySendRunning());
    const QList<QByteArray> fromCli = sendThroughCli(nCmdId, announce);

    const int nChunks = static_cast<int>(RobotProtocol::chunkCount(m_data.size()));
    const int nAnnounceFrames = announce ? RobotProtocol::kSendsPerFrame : 0;
    QCOMPARE(fromPanel.size(), nAnnounceFrames + nChunks * RobotProtocol::kSendsPerFrame);

    // The announcement: five data frames of the file's command, one payload.
    const QByteArray begin = beginFilePayload(QByteArrayLiteral("walk.act"), nChunks);
    for (int i = 0; i < nAnnounceFrames; ++i) {
        const QByteArray& frame = fromPanel[i];
        QCOMPARE(paramOf(frame), announceParams.at(i));
        QCOMPARE(static_cast<quint8>(frame[3]), static_cast<quint8>(nCmdId));
        QCOMPARE(dataPayload(frame), begin);
    }
    // Then the chunks, in order, each five times, carrying the file.
    QByteArray carried;
    for (int i = nAnnounceFrames; i < fromPanel.size(); ++i) {
        const QByteArray& frame = fromPanel[i];
        QVERIFY(isChunk(frame));
        QCOMPARE(static_cast<quint8>(frame[3]), static_cast<quint8>(nCmdId));
        const int nCopy = (i - nAnnounceFrames) % RobotProtocol::kSendsPerFrame;
        QCOMPARE(FrameWord(frame, 7), (i - nAnnounceFrames) / RobotProtocol::kSendsPerFrame + 1);
        if (nCopy == 0)
            carried += chunkPayload(frame);
    }
    QCOMPARE(carried, m_data);
    QCOMPARE(hexLines(fromCli), hexLines(fromPanel));
}

QTEST_MAIN(FileWireTest)
#include "tst_filewire.moc"
