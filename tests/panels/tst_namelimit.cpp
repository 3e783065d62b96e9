// The longest file name a client may announce, and one byte more, through
// each client that announces: the link library itself, the play panel in the
// real main window and `tavrelctl send-file --announce`. The robot's
// USB-serial adapter is a pseudo-terminal behind a sysfs-like fixture tree.
// At the limit the robot reads the whole name in the announcement's frame;
// past it the client refuses with the link's words and sends nothing.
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
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {
// Only catches hangs: an announced one-chunk file is ten paced sends.
const int kHangGuardMs = 30000;
const QByteArray kFileBytes = QByteArrayLiteral("\x01\x02\x03");
const int kFileCmd = 0x21;

// A name of nBytes UTF-8 bytes; with bWide its characters take two bytes
// each (an odd count ends with one ASCII letter), so a limit counted in
// characters shows.
QString nameOfBytes(int nBytes, bool bWide)
{
    if (!bWide)
        return QString(nBytes, QLatin1Char('n'));
    QString name(nBytes / 2, QChar(0x00E9));
    if (nBytes % 2)
        name += QLatin1Char('n');
    return name;
}

// The payload of the announcement's data frame: A5 5A len cmd 00 param(2),
// payload, sum, ED.
QByteArray announcedName(const QList<QByteArray>& frames)
{
    if (frames.isEmpty() || frames.first().size() < 10)
        return QByteArray();
    const QByteArray payload = frames.first().mid(7, frames.first().size() - 9);
    return payload.mid(1, static_cast<quint8>(payload.at(0)));
}

QList<QByteArray> split(const QByteArray& stream)
{
    const SplitFrames split(stream);
    if (!split.error.isEmpty())
        qWarning("the robot could not read the stream: %s", qPrintable(split.error));
    return split.error.isEmpty() ? split.frames : QList<QByteArray>();
}

// What one client did with the name: whether it took the file, what it said
// when it did not, and the frames the robot read.
struct Outcome {
    bool bTaken = false;
    QString strRefusal;
    QList<QByteArray> frames;
};
}

class NameLimitTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void announcedNameLimit_data();
    void announcedNameLimit();

private:
    QString writeFile(const QString& strName);
    // Each on a robot of its own.
    static Outcome withRobot(const std::function<Outcome(const PtyRobotFixture&)>& send);
    Outcome sendThroughLibrary(const PtyRobotFixture& robot, const QString& strName);
    Outcome sendThroughWindow(const PtyRobotFixture& robot, const QString& strPath);
    Outcome sendThroughCli(const PtyRobotFixture& robot, const QString& strPath);

    std::unique_ptr<QTemporaryDir> m_pFiles;
};

void NameLimitTest::init()
{
    m_pFiles.reset(new QTemporaryDir);
    QVERIFY(m_pFiles->isValid());
}

void NameLimitTest::cleanup()
{
    m_pFiles.reset();
}

QString NameLimitTest::writeFile(const QString& strName)
{
    const QString strPath = m_pFiles->filePath(strName);
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(kFileBytes) != kFileBytes.size())
        return QString();
    return strPath;
}

Outcome NameLimitTest::withRobot(const std::function<Outcome(const PtyRobotFixture&)>& send)
{
    PtyRobotFixture robot;
    if (!robot.isValid()) {
        qWarning("%s", qPrintable(robot.errorString()));
        return Outcome();
    }
    return send(robot);
}

Outcome NameLimitTest::sendThroughLibrary(const PtyRobotFixture& robot, const QString& strName)
{
    Outcome outcome;
    CRobotController* pController = CreateRobotController(nullptr);
    QByteArray received;
    {
        RobotLink link;
        if (pController->Req_Connect()) {
            robot.drainFromPort(50);
            QSignalSpy finished(&link, &RobotLink::sigSendFinished);
            RobotLink::Refusal refusal = RobotLink::Refusal::None;
            outcome.bTaken = link.sendFile(kFileCmd, kFileBytes, strName, true, &refusal);
            if (!outcome.bTaken)
                outcome.strRefusal = RobotLink::refusalText(refusal);
            received = ClientRun::receiveWhile(
                robot, [&]() { return outcome.bTaken && finished.isEmpty(); }, kHangGuardMs);
        }
    }
    ReleaseRobotController();
    outcome.frames = split(received);
    return outcome;
}

Outcome NameLimitTest::sendThroughWindow(const PtyRobotFixture& robot, const QString& strPath)
{
    Outcome outcome;
    MainWindow window;
    window.show();
    auto* pPlay = window.findChild<NorvMyPlayWidget*>();
    if (!pPlay || !g_pRobotController->Req_Connect())
        return outcome;
    robot.drainFromPort(50);
    pPlay->setFilePath(strPath);
    pPlay->setFileCmdId(kFileCmd);
    pPlay->setAnnounceFile(true);
    outcome.bTaken = pPlay->sendSelectedFile();
    if (!outcome.bTaken)
        outcome.strRefusal = pPlay->transferView()->statusText();
    const QByteArray received = ClientRun::receiveWhile(
        robot, [pPlay]() { return pPlay->transferView()->isBusy(); }, kHangGuardMs);
    pPlay->setAnnounceFile(false);
    window.close();
    outcome.frames = split(received);
    return outcome;
}

Outcome NameLimitTest::sendThroughCli(const PtyRobotFixture& robot, const QString& strPath)
{
    Outcome outcome;
    const ClientRun::CtlOutcome ctl =
        ClientRun::runCtl(QStringLiteral(TAVRELCTL_BIN), robot,
                          {QStringLiteral("send-file"), QStringLiteral("--cmd"), QString::number(kFileCmd),
                           QStringLiteral("--announce"), strPath},
                          kHangGuardMs);
    outcome.bTaken = ctl.bFinished && ctl.nExitCode == 0;
    if (!outcome.bTaken)
        outcome.strRefusal = ctl.strStderr;
    outcome.frames = split(ctl.received);
    return outcome;
}

void NameLimitTest::announcedNameLimit_data()
{
    QTest::addColumn<int>("nNameBytes");
    QTest::addColumn<bool>("bWide");
    QTest::addColumn<bool>("bFits");
    const int nLimit = RobotProtocol::kMaxAnnouncedNameBytes;
    QTest::newRow("at the limit") << nLimit << false << true;
    QTest::newRow("one byte past it") << nLimit + 1 << false << false;
    QTest::newRow("at the limit, two-byte characters") << nLimit << true << true;
    QTest::newRow("one byte past it, two-byte characters") << nLimit + 1 << true << false;
}

void NameLimitTest::announcedNameLimit()
{
    QFETCH(int, nNameBytes);
    QFETCH(bool, bWide);
    QFETCH(bool, bFits);
    // The frame decides: its payload of at most 247 bytes holds the name's
    // length byte, the name and the chunk count.
    QCOMPARE(RobotProtocol::kMaxAnnouncedNameBytes, 244);
    const QString strName = nameOfBytes(nNameBytes, bWide);
    QCOMPARE(strName.toUtf8().size(), nNameBytes);
    const QString strPath = writeFile(strName);
    QVERIFY2(!strPath.isEmpty(), "could not write the file to send");
    const QString strRefusal = RobotLink::refusalText(RobotLink::Refusal::NameTooLong);
    // One announcement (five copies) and one chunk (five copies).
    const int nFrames = 2 * RobotProtocol::kSendsPerFrame;

    const Outcome library = withRobot([&](const PtyRobotFixture& robot) { return sendThroughLibrary(robot, strName); });
    const Outcome window = withRobot([&](const PtyRobotFixture& robot) { return sendThroughWindow(robot, strPath); });
    QVERIFY(!RobotLink::isAnySendRunning());
    const Outcome cli = withRobot([&](const PtyRobotFixture& robot) { return sendThroughCli(robot, strPath); });
    const QList<QPair<const char*, Outcome>> clients = {{"library", library}, {"window", window}, {"tavrelctl", cli}};
    // Every client is looked at, so a failure names each that went wrong.
    QStringList wrong;
    for (const auto& client : clients) {
        const Outcome& outcome = client.second;
        const QString strWho = QString::fromLatin1(client.first);
        if (outcome.bTaken != bFits)
            wrong << QStringLiteral("%1 %2 the name (%3)")
                         .arg(strWho, outcome.bTaken ? QStringLiteral("took") : QStringLiteral("refused"),
                              outcome.strRefusal);
        else if (bFits && (outcome.frames.size() != nFrames || announcedName(outcome.frames) != strName.toUtf8()))
            wrong << QStringLiteral("%1: the robot read %2 frames, not the whole name in the first")
                         .arg(strWho)
                         .arg(outcome.frames.size());
        else if (!bFits && (!outcome.frames.isEmpty() || !outcome.strRefusal.endsWith(strRefusal, Qt::CaseInsensitive)))
            wrong << QStringLiteral("%1: sent %2 frames, said \"%3\"")
                         .arg(strWho)
                         .arg(outcome.frames.size())
                         .arg(outcome.strRefusal);
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
}

QTEST_MAIN(NameLimitTest)
#include "tst_namelimit.moc"
