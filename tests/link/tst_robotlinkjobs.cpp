// The link object every client uses, against the pty robot: the device it
// names, its send jobs and their one outcome, one job per process, Stop
// before the next chunk, the announcement, and the link lost under a job.
#include "CapturedMessages.h"
#include "HidApiStandIn.h"
#include "PtyRobotFixture.h"

#include "Robot/RobotController.h"
#include "RobotDeviceChangeForwarder.h"
#include "RobotLink.h"
#include "RobotProtocol.h"

#include "ktObserverBase.h"

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {


// The A5 5A frames in bytes, in order.
QList<QByteArray> framesIn(const QByteArray& bytes)
{
    QList<QByteArray> frames;
    for (int nAt = 0; nAt + 3 <= bytes.size();) {
        const int nLen = static_cast<unsigned char>(bytes.at(nAt + 2)) + 1;
        frames << bytes.mid(nAt, nLen);
        nAt += nLen;
    }
    return frames;
}

// The three kinds of job, as the rows of a table name them.
enum class JobKind { Frame, Data, File };

bool startJob(RobotLink& link, JobKind kind)
{
    switch (kind) {
    case JobKind::Frame:
        return link.sendFrame(QByteArray::fromHex("faaf000405000000 09ed"));
    case JobKind::Data:
        return link.sendData(3, QByteArray::fromHex("0102"), 0);
    case JobKind::File:
        return link.sendFile(3, QByteArray(300, 'f'), QStringLiteral("f300.bin"), false);
    }
    return false;
}

void addJobKinds()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("frame") << int(JobKind::Frame);
    QTest::newRow("data") << int(JobKind::Data);
    QTest::newRow("file") << int(JobKind::File);
}

RobotLink::Outcome waitForOutcome(QSignalSpy& finished, int nTimeoutMs)
{
    if (finished.isEmpty() && !finished.wait(nTimeoutMs))
        return static_cast<RobotLink::Outcome>(-1);
    return finished.first().first().value<RobotLink::Outcome>();
}

// Every notification of the controller, as (message id, WPARAM).
class EverythingObserver : public ktLib::ktObserverBase
{
public:
    EverythingObserver() { AddSubscribe(g_pRobotController, 0, 1); }
    void OnNotify(const ktLib::ktObserverSubjectBase*, int nMsgId, unsigned long, unsigned int wParam, long) override
    {
        seen.append(qMakePair(static_cast<unsigned int>(nMsgId), wParam));
    }
    QList<QPair<unsigned int, unsigned int>> seen;
};

} // namespace

class TestRobotLinkJobs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void namesTheOpenDevice();
    void frameJobSendsOnceAndEndsDone();
    void oneJobAtATimePerProcess();
    void stopEndsBeforeTheNextChunk();
    void stopAfterTheLastFrameLeftIsDone();
    void handDisconnectCountsWhatTheRobotHas();
    void announcementComesFirstWhenAsked();
    void refusedWhileNotConnected();
    void unplugUnderAJobIsLinkLost();
    void removalClosesOnlyTheOpenedRobotsLink_data();
    void removalClosesOnlyTheOpenedRobotsLink();
    void stalledLineFailsTheJob_data();
    void stalledLineFailsTheJob();
    void lostLineEndsTheJobOnTheSendingPath_data();
    void lostLineEndsTheJobOnTheSendingPath();
    void stopOnAStalledLineAbortsTheWrite();
    void receivedBytesComeInBatchesNotAsNotifications();

private:
    std::unique_ptr<PtyRobotFixture> m_pRobot;
    RobotDeviceChangeForwarder m_filter;
};

void TestRobotLinkJobs::init()
{
    HidStandIn::reset();
    m_pRobot = std::make_unique<PtyRobotFixture>();
    QVERIFY2(m_pRobot->isValid(), qPrintable(m_pRobot->errorString()));
    CreateRobotController(nullptr);
    QCoreApplication::instance()->installNativeEventFilter(&m_filter);
}

void TestRobotLinkJobs::cleanup()
{
    QCoreApplication::instance()->removeNativeEventFilter(&m_filter);
    ReleaseRobotController();
    m_pRobot.reset();
}

void TestRobotLinkJobs::namesTheOpenDevice()
{
    RobotLink link;
    QSignalSpy states(&link, &RobotLink::sigLinkState);
    QVERIFY(link.connectNow());
    QCOMPARE(states.size(), 1);
    QVERIFY(link.isConnected());
    QCOMPARE(link.status().text(), QStringLiteral("USB-serial 0403:6001 ttyUSB0 (serial number A50285BI)"));
    QCOMPARE(link.status().problem, RobotLinkStatus::Problem::None);
}

void TestRobotLinkJobs::frameJobSendsOnceAndEndsDone()
{
    RobotLink link;
    QVERIFY(link.connectNow());
    QSignalSpy finished(&link, &RobotLink::sigSendFinished);
    const QByteArray frame = QByteArray::fromHex("faaf000405000000 09ed");
    QVERIFY(link.sendFrame(frame));
    QVERIFY(link.isSending());
    QCOMPARE(waitForOutcome(finished, 5000), RobotLink::Outcome::Done);
    QCOMPARE(finished.size(), 1);
    QVERIFY(!link.isSending());
    QCOMPARE(m_pRobot->drainFromPort(300), frame);
}

void TestRobotLinkJobs::oneJobAtATimePerProcess()
{
    RobotLink first;
    RobotLink second;
    QVERIFY(first.connectNow());
    QSignalSpy finished(&first, &RobotLink::sigSendFinished);
    QVERIFY(first.sendFile(3, QByteArray(300, 'a'), QStringLiteral("a.bin"), false));
    RobotLink::Refusal refusal = RobotLink::Refusal::None;
    QVERIFY(!second.sendFrame(QByteArray("\x01", 1), &refusal));
    QCOMPARE(refusal, RobotLink::Refusal::Busy);
    QVERIFY(!first.sendData(5, QByteArray("\x01", 1), 0, &refusal));
    QCOMPARE(refusal, RobotLink::Refusal::Busy);
    first.stop();
    QCOMPARE(waitForOutcome(finished, 10000), RobotLink::Outcome::Stopped);
    QVERIFY(second.sendFrame(QByteArray("\x01", 1), &refusal));
    first.stopAndWait();
    second.stopAndWait();
}

void TestRobotLinkJobs::stopEndsBeforeTheNextChunk()
{
    RobotLink link;
    QVERIFY(link.connectNow());
    QSignalSpy finished(&link, &RobotLink::sigSendFinished);
    QSignalSpy progress(&link, &RobotLink::sigProgress);
    QVERIFY(link.sendFile(3, QByteArray(3 * RobotProtocol::kChunkPayloadBytes, 'z'), QStringLiteral("z.bin"), false));
    QVERIFY(progress.wait(5000));  // chunk 1 went out
    link.stop();
    QCOMPARE(waitForOutcome(finished, 10000), RobotLink::Outcome::Stopped);
    const QList<QByteArray> frames = framesIn(m_pRobot->drainFromPort(500));
    // Chunk 1 in full, perhaps chunk 2 in full (the stop may land while it
    // goes out), never chunk 3; and never a half frame.
    QVERIFY2(frames.size() == 5 || frames.size() == 10, qPrintable(QString::number(frames.size())));
    for (const QByteArray& frame : frames) {
        QCOMPARE(frame.size(), RobotProtocol::kChunkPayloadBytes + 11);
        QVERIFY(static_cast<unsigned char>(frame.at(7)) < 3);
    }
    const QList<QVariant> last = progress.last();
    QCOMPARE(last.at(3).toInt(), 3);                // chunks in all
    QVERIFY(last.at(4).toLongLong() > 0);            // time left when stopped
}

// Stop pressed once the last chunk's frames left but before the job's end
// was handed over: nothing was stopped, the robot has the whole file, and
// the job is Done, not "stopped after 2 of 2 chunks".
void TestRobotLinkJobs::stopAfterTheLastFrameLeftIsDone()
{
    RobotLink link;
    QVERIFY(link.connectNow());
    QSignalSpy finished(&link, &RobotLink::sigSendFinished);
    bool bStoppedAtTheEnd = false;
    connect(&link, &RobotLink::sigProgress, this, [&](qint64, qint64, int nSent, int nTotal, qint64) {
        // The end is queued behind this progress: the job is still running.
        if (nSent == nTotal && link.isSending()) {
            link.stop();
            bStoppedAtTheEnd = link.isStopRequested();
        }
    });
    QVERIFY(link.sendFile(3, QByteArray(2 * RobotProtocol::kChunkPayloadBytes, 'e'), QStringLiteral("e.bin"), false));
    QCOMPARE(waitForOutcome(finished, 10000), RobotLink::Outcome::Done);
    QVERIFY(bStoppedAtTheEnd);
    QVERIFY(!link.lastSendError().isError());
    QCOMPARE(framesIn(m_pRobot->drainFromPort(500)).size(), 10);
}

// As the window closes the link by hand during a send: stopped and joined at
// once, between two copies of a chunk, then closed. The last progress told
// counts the chunks the robot has, the one whose copies were cut short too.
void TestRobotLinkJobs::handDisconnectCountsWhatTheRobotHas()
{
    RobotLink link;
    QVERIFY(link.connectNow());
    QSignalSpy progress(&link, &RobotLink::sigProgress);
    QVERIFY(link.sendFile(3, QByteArray(3000, 'h'), QStringLiteral("h.bin"), false));
    QByteArray received;
    QElapsedTimer guard;
    guard.start();
    // Chunk 0 five times, chunk 1 twice.
    while (framesIn(received).size() < RobotProtocol::kSendsPerFrame + 2 && guard.elapsed() < 20000) {
        received += m_pRobot->drainFromPort(10);
        QCoreApplication::processEvents();
    }
    link.stopAndWait();
    link.disconnectByHand();
    received += m_pRobot->drainFromPort(300);
    QMap<int, int> chunkBytes;
    for (const QByteArray& frame : framesIn(received)) {
        if (frame.size() > 11)
            chunkBytes[static_cast<unsigned char>(frame.at(7))] = frame.size() - 11;
    }
    int nRobotBytes = 0;
    for (int nBytes : chunkBytes)
        nRobotBytes += nBytes;
    QVERIFY(chunkBytes.size() >= 2);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(2).toInt(), chunkBytes.size());
    QCOMPARE(progress.last().at(0).toLongLong(), qint64(nRobotBytes));
}

void TestRobotLinkJobs::announcementComesFirstWhenAsked()
{
    RobotLink link;
    QVERIFY(link.connectNow());
    QSignalSpy finished(&link, &RobotLink::sigSendFinished);
    QVERIFY(link.sendFile(7, QByteArray(10, 'q'), QStringLiteral("walk.bin"), true));
    QCOMPARE(waitForOutcome(finished, 20000), RobotLink::Outcome::Done);
    const QList<QByteArray> frames = framesIn(m_pRobot->drainFromPort(500));
    QCOMPARE(frames.size(), 10);
    // name length, name, chunk count (16 bits, little-endian)
    const QByteArray begin = QByteArray("\x08", 1) + "walk.bin" + QByteArray("\x01\x00", 2);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(static_cast<unsigned char>(frames.at(i).at(3)), 7);
        QCOMPARE(frames.at(i).mid(7, begin.size()), begin);
    }
    for (int i = 5; i < 10; ++i)
        QCOMPARE(frames.at(i).mid(9, 10), QByteArray(10, 'q'));
}

void TestRobotLinkJobs::refusedWhileNotConnected()
{
    QVERIFY(m_pRobot->unplug());
    RobotLink link;
    QVERIFY(!link.connectNow());
    QCOMPARE(link.status().problem, RobotLinkStatus::Problem::NoRobot);
    QCOMPARE(link.status().text(), QStringLiteral("no robot found (looked for HID 0483:5750 and USB-serial 0403:6001); plug the robot in"));
    RobotLink::Refusal refusal = RobotLink::Refusal::None;
    QVERIFY(!link.sendFrame(QByteArray("\x01", 1), &refusal));
    QCOMPARE(refusal, RobotLink::Refusal::NotConnected);
    QVERIFY(!link.isSending());
}

void TestRobotLinkJobs::unplugUnderAJobIsLinkLost()
{
    RobotLink link;
    QVERIFY(link.connectNow());
    QSignalSpy finished(&link, &RobotLink::sigSendFinished);
    QSignalSpy progress(&link, &RobotLink::sigProgress);
    QVERIFY(link.sendFile(3, QByteArray(4 * RobotProtocol::kChunkPayloadBytes, 'u'), QStringLiteral("u.bin"), false));
    QVERIFY(progress.wait(5000));
    QVERIFY(m_pRobot->unplug());
    QCOMPARE(waitForOutcome(finished, 5000), RobotLink::Outcome::LinkLost);
    // The job's send found the line gone; the controller's closing follows.
    QTRY_VERIFY_WITH_TIMEOUT(!link.isConnected(), 5000);
    QCOMPARE(link.status().problem, RobotLinkStatus::Problem::NoRobot);
}

void TestRobotLinkJobs::removalClosesOnlyTheOpenedRobotsLink_data()
{
    // What is pulled out while the link is open to the serial robot A50285BI:
    // another device that comes and goes in the tree, or the robot itself.
    QTest::addColumn<QString>("strRemoved");
    // The hot-plug log's id of the removal that decides it.
    QTest::addColumn<QString>("strRemovalId");
    QTest::addColumn<bool>("bLinkGoes");
    QTest::newRow("serial robot of another serial number") << "serial" << "USB\\VID_0403&PID_6001\\OTHER002" << false;
    // Its USB device and its HID interface go; the interface's instance is
    // no serial number.
    QTest::newRow("HID robot") << "hid" << "HID\\VID_0483&PID_5750\\" << false;
    QTest::newRow("HID robot without a serial number") << "hid-no-serial" << "HID\\VID_0483&PID_5750\\" << false;
    // Out and straight back in (a loose connector): the link goes, and
    // while it is down the robot is there and opens.
    QTest::newRow("the opened robot itself") << "opened" << "USB\\VID_0403&PID_6001\\A50285BI" << true;
}

void TestRobotLinkJobs::removalClosesOnlyTheOpenedRobotsLink()
{
    QFETCH(QString, strRemoved);
    QFETCH(QString, strRemovalId);
    QFETCH(bool, bLinkGoes);
    RobotLink link;
    QVERIFY(link.connectNow());
    QCOMPARE(link.status().device.strSerialNumber, QStringLiteral("A50285BI"));
    QSignalSpy states(&link, &RobotLink::sigLinkState);
    CapturedMessages captured;
    const auto seen = [&captured](const QString& strId) {
        return !captured.startingWith(QStringLiteral("szDevId: ") + strId).isEmpty();
    };
    if (strRemoved == QLatin1String("opened")) {
        QVERIFY(m_pRobot->unplug());
        QVERIFY(m_pRobot->plug());
    } else {
        UsbDeviceSpec other = UsbDeviceSpec::serialRobot(QStringLiteral("1-2"), QStringLiteral("ttyUSB1"), QStringLiteral("OTHER002"));
        if (strRemoved != QLatin1String("serial")) {
            other.vid = QStringLiteral("0483");
            other.pid = QStringLiteral("5750");
            other.ttyName.clear();
            other.hidrawName = QStringLiteral("hidraw0");
            if (strRemoved == QLatin1String("hid-no-serial"))
                other.serial = QString();
        }
        QVERIFY2(m_pRobot->addUsbDevice(other), qPrintable(m_pRobot->errorString()));
        // Its arrival finds the link open and changes nothing.
        QTRY_VERIFY_WITH_TIMEOUT(seen(QStringLiteral("USB\\VID_%1&PID_%2").arg(other.vid, other.pid)), 5000);
        captured.clear();
        QVERIFY(m_pRobot->removeUsbDevice(QStringLiteral("1-2")));
    }
    QTRY_VERIFY_WITH_TIMEOUT(seen(strRemovalId), 5000);
    if (!bLinkGoes) {
        // Past the disconnect wait: the link is as it was.
        QTest::qWait(600);
        QVERIFY(link.isConnected());
        QCOMPARE(states.count(), 0);
        QCOMPARE(g_pRobotController->GetPortOpenState(), 1);
        QVERIFY(link.sendFrame(QByteArray::fromHex("faaf000405000000 09ed")));
        QSignalSpy finished(&link, &RobotLink::sigSendFinished);
        QCOMPARE(waitForOutcome(finished, 5000), RobotLink::Outcome::Done);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!link.isConnected(), 5000);
    // Nothing tried to open it since: not "could not be opened a moment ago".
    const RobotLinkStatus status = link.status();
    QCOMPARE(status.text(), QStringLiteral("USB-serial 0403:6001 ttyUSB0 (serial number A50285BI) is present and opens; connect again"));
    QCOMPARE(status.problem, RobotLinkStatus::Problem::LinkLost);
}

void TestRobotLinkJobs::stalledLineFailsTheJob_data()
{
    addJobKinds();
}

// The robot's line stops taking bytes after the port opened: no frame
// leaves, so the job fails with the reason, no chunk is counted as sent and
// nothing reaches the robot when the line moves again.
void TestRobotLinkJobs::stalledLineFailsTheJob()
{
    QFETCH(int, kind);
    RobotLink link;
    QVERIFY(link.connectNow());
    QSignalSpy finished(&link, &RobotLink::sigSendFinished);
    QSignalSpy progress(&link, &RobotLink::sigProgress);
    QCOMPARE(tcflow(m_pRobot->slaveFd(), TCOOFF), 0);
    QVERIFY(startJob(link, static_cast<JobKind>(kind)));
    QCOMPARE(waitForOutcome(finished, 30000), RobotLink::Outcome::Stopped);
    QVERIFY(!link.isStopRequested());
    QCOMPARE(link.lastSendError().kind, RobotSystemError::Kind::TimedOut);
    QCoreApplication::processEvents();
    QCOMPARE(progress.size(), 0);
    QCOMPARE(tcflow(m_pRobot->slaveFd(), TCOON), 0);
    QCOMPARE(m_pRobot->drainFromPort(300), QByteArray());
    // A stalled line is not a lost one: the link stays.
    QVERIFY(link.isConnected());
}

void TestRobotLinkJobs::lostLineEndsTheJobOnTheSendingPath_data()
{
    addJobKinds();
}

// The robot's end goes away just before the job sends: the send fails on a
// line that is gone, and the job says so itself instead of ending before the
// controller's own look at the line closes the link.
void TestRobotLinkJobs::lostLineEndsTheJobOnTheSendingPath()
{
    QFETCH(int, kind);
    RobotLink link;
    QVERIFY(link.connectNow());
    QSignalSpy finished(&link, &RobotLink::sigSendFinished);
    QSignalSpy progress(&link, &RobotLink::sigProgress);
    QVERIFY(m_pRobot->hangUp());
    QVERIFY(startJob(link, static_cast<JobKind>(kind)));
    QCOMPARE(waitForOutcome(finished, 10000), RobotLink::Outcome::LinkLost);
    QCOMPARE(link.lastSendError().kind, RobotSystemError::Kind::DeviceGone);
    QCOMPARE(progress.size(), 0);
}

// Stop while a write waits for a stalled line: the write is cut short at
// once instead of being given the time the line would need, so the port
// never reports the line as timed out.
void TestRobotLinkJobs::stopOnAStalledLineAbortsTheWrite()
{
    RobotLink link;
    QVERIFY(link.connectNow());
    QSignalSpy finished(&link, &RobotLink::sigSendFinished);
    QCOMPARE(tcflow(m_pRobot->slaveFd(), TCOOFF), 0);
    QVERIFY(startJob(link, JobKind::File));
    QTest::qWait(400);
    link.stop();
    QCOMPARE(waitForOutcome(finished, 30000), RobotLink::Outcome::Stopped);
    QVERIFY(!link.lastSendError().isError());
    QCOMPARE(RobotLink::linkError().kind, RobotSystemError::Kind::NoError);
    QCOMPARE(tcflow(m_pRobot->slaveFd(), TCOON), 0);
    QCOMPARE(m_pRobot->drainFromPort(300), QByteArray());
    QVERIFY(link.isConnected());
}

// An observer subscribed to every message hears the link state only: a
// received byte must never look like a connect flag to it.
void TestRobotLinkJobs::receivedBytesComeInBatchesNotAsNotifications()
{
    EverythingObserver everything;
    RobotLink link;
    QSignalSpy batches(&link, &RobotLink::sigBytesReceived);
    QVERIFY(link.connectNow());
    QVERIFY(link.setReceiving(true));
    // The receive thread empties the line when it starts; bytes from before
    // that are not the robot's answer to anything.
    QTest::qWait(300);
    QByteArray sent;
    for (int i = 0; i < 600; ++i)
        sent.append(static_cast<char>(i * 7));
    QVERIFY(m_pRobot->writeToPort(sent));
    QByteArray received;
    QElapsedTimer timer;
    timer.start();
    while (received.size() < sent.size() && timer.elapsed() < 5000) {
        if (!batches.wait(200))
            continue;
        while (!batches.isEmpty())
            received += batches.takeFirst().first().toByteArray();
    }
    QCOMPARE(received, sent);
    const QList<QPair<unsigned int, unsigned int>> connectedOnly = {qMakePair(WM_MSG_ROBOT_CONNECT, 1u)};
    QCOMPARE(everything.seen, connectedOnly);
    QVERIFY(link.setReceiving(false));
}

QTEST_MAIN(TestRobotLinkJobs)
#include "tst_robotlinkjobs.moc"
