// The send operations end to end: a controller opens the robot's USB-serial
// port, here a pseudo-terminal behind a sysfs-like fixture tree, and every
// byte the robot would receive is read from the terminal's other end.
#include "ChunkFields.h"
#include "FrameSplitter.h"
#include "PtyRobotFixture.h"

#include "Robot/RobotController.h"
#include "qeldataprocessor.h"
#include "StopAfterFirstChunk.h"
#include "TestBytes.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace {

// Copies of one frame that a send puts on the port. The expected frame counts below are multiples
// of it.
const int kRepeats = 5;
// Sends are paced at 250 ms; a transfer that has sent nothing for this long
// after its call returned is over.
const int kQuietMs = 400;
// Limits the read loop in receiveWhile. The longest transfer here, 8 chunks of 5 copies at 250 ms,
// takes about 10 s, so the limit is met only by a hang.
const int kHangGuardMs = 60000;

} // namespace

class TestProtocolPty : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void sendDataCountsDownItsParameter_data();
    void sendDataCountsDownItsParameter();
    void sendFileOf129BytesSendsTenFramesInOrder();
    void fileArrivesIntact();
    void sendFileReportsProgressPerChunk_data();
    void sendFileReportsProgressPerChunk();
    void stopFromAnotherThreadEndsBeforeNextChunk();

private:
    // Runs send on a thread of its own and returns every byte the robot
    // received meanwhile; onIdle runs on this thread between reads.
    QByteArray receiveWhile(const std::function<void()>& send, const std::function<void()>& onIdle = {});
    // Appends what the terminal holds at the moment and tells whether there was anything.
    bool readAvailable(QByteArray& received);

    std::unique_ptr<PtyRobotFixture> m_pRobot;
    // One processor serves all the tests of this class, so signal spies and the stopper are
    // created inside the test that needs them.
    QelDataProcessor m_processor;
};

// The fixture has to exist before the controller, whose first connection attempt looks for the
// port.
void TestProtocolPty::initTestCase()
{
    m_pRobot.reset(new PtyRobotFixture());
    QVERIFY2(m_pRobot->isValid(), qPrintable(m_pRobot->errorString()));

    // The controller's own first connection attempt opens the port.
    QVERIFY(CreateRobotController(nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(g_pRobotController->GetPortOpenState(), 10000);
}

// The controller goes first, while the terminal it has open still exists.
void TestProtocolPty::cleanupTestCase()
{
    ReleaseRobotController();
    m_pRobot.reset();
}

// The loop ends only when read returns 0 or less, so the master descriptor has to be non-blocking;
// otherwise the call would hang once the terminal is drained.
bool TestProtocolPty::readAvailable(QByteArray& received)
{
    char buffer[4096];
    bool bAny = false;
    for (;;) {
        const ssize_t nRead = ::read(m_pRobot->masterFd(), buffer, sizeof buffer);
        if (nRead <= 0)
            return bAny;
        received.append(buffer, static_cast<int>(nRead));
        bAny = true;
    }
}

QByteArray TestProtocolPty::receiveWhile(const std::function<void()>& send, const std::function<void()>& onIdle)
{
    QByteArray received;
    readAvailable(received);  // nothing left from an earlier test
    received.clear();

    std::atomic<bool> bSent(false);
    // The sender works on this function's locals by reference and sets bSent last, after the send
    // has returned.
    std::thread sender([&] {
        send();
        bSent = true;
    });
    QElapsedTimer total, quiet;
    total.start();
    quiet.start();
    // Quiet time counts only once the send has returned, so the 250 ms gaps between paced frames
    // cannot end the loop early. After that, 400 ms without a byte means the transfer is over.
    while (!(bSent && quiet.elapsed() >= kQuietMs) && total.elapsed() < kHangGuardMs) {
        pollfd pfd {m_pRobot->masterFd(), POLLIN, 0};
        // The 50 ms limit on poll brings onIdle round regularly even when nothing arrives, as
        // happens while the stopper holds the sender.
        if (::poll(&pfd, 1, 50) > 0 && readAvailable(received))
            quiet.restart();
        if (onIdle)
            onIdle();
    }
    // After the join the caller may read what send wrote, such as bResult, without further
    // locking.
    sender.join();
    return received;
}

void TestProtocolPty::sendDataCountsDownItsParameter_data()
{
    QTest::addColumn<int>("cmd");
    QTest::addColumn<int>("param");
    QTest::addColumn<QList<int>>("sent");
    QTest::newRow("command 1") << 1 << 1200 << QList<int>{1200, 950, 700, 450, 200};
    // The parameter falls by 250 per copy as an unsigned 16-bit value: 100 - 250 = -150 goes out
    // as 65536 - 150 = 65386, and the next as 65136.
    QTest::newRow("command 4 wraps below 0") << 4 << 600 << QList<int>{600, 350, 100, 65386, 65136};
    QTest::newRow("command 2 repeats") << 2 << 1000 << QList<int>{1000, 1000, 1000, 1000, 1000};
}

void TestProtocolPty::sendDataCountsDownItsParameter()
{
    QFETCH(int, cmd);
    QFETCH(int, param);
    QFETCH(QList<int>, sent);

    QByteArray payload = QByteArray::fromHex("C0FFEE");
    bool bResult = false;
    const SplitFrames split(receiveWhile([&] { bResult = m_processor.Req_SendData(cmd, Raw(payload), 3, param); }));
    QVERIFY(bResult);
    QVERIFY2(split.error.isEmpty(), qPrintable(split.error));
    QCOMPARE(split.frames.size(), kRepeats);
    QList<int> params;
    for (const QByteArray& frame : split.frames) {
        QCOMPARE(quint8(frame.at(3)), quint8(cmd));
        // A data frame has no index field, so its payload starts at offset 7, where a chunk frame
        // carries the index.
        QCOMPARE(frame.mid(7, 3), payload);
        params << FrameWord(frame, 5);
    }
    QCOMPARE(params, sent);
}

void TestProtocolPty::sendFileOf129BytesSendsTenFramesInOrder()
{
    QByteArray data = Pattern(129);
    bool bResult = false;
    const SplitFrames split(receiveWhile([&] { bResult = m_processor.Req_SendFile(3, Raw(data), data.size()); }));
    QVERIFY(bResult);
    QVERIFY2(split.error.isEmpty(), qPrintable(split.error));
    QCOMPARE(split.frames.size(), 2 * kRepeats);
    for (int i = 0; i < split.frames.size(); ++i) {
        const ChunkFields chunk(split.frames.at(i));
        QVERIFY(chunk.bHeadSound);
        // The five copies of a chunk go out together before the next chunk: frames 0 to 4 have
        // index 1 and frames 5 to 9 index 2.
        QCOMPARE(chunk.nIndex, i / kRepeats + 1);
        QCOMPARE(chunk.payload, i < kRepeats ? data.left(128) : data.mid(128));
    }
}

void TestProtocolPty::fileArrivesIntact()
{
    QByteArray file = Pattern(1024);
    // The spy records on the sending thread. It is read only after receiveWhile has joined that
    // thread.
    QSignalSpy progress(&m_processor, &QelDataProcessor::sigUpdateProgress);
    bool bResult = false;
    const SplitFrames split(receiveWhile([&] { bResult = m_processor.Req_SendFile(9, Raw(file), file.size()); }));
    QVERIFY(bResult);
    QVERIFY2(split.error.isEmpty(), qPrintable(split.error));
    QCOMPARE(split.frames.size(), 8 * kRepeats);
    QByteArray reassembled;
    for (int i = 0; i < split.frames.size(); ++i) {
        // i - i % 5 is the first copy of the group, so frame 7 is compared with frame 5. With the
        // copies known to be equal, one of each group is enough to rebuild the file.
        QCOMPARE(split.frames.at(i), split.frames.at(i - i % kRepeats));  // five equal copies
        const ChunkFields chunk(split.frames.at(i));
        QVERIFY(chunk.bHeadSound);
        QCOMPARE(chunk.nCmd, quint8(9));
        QCOMPARE(chunk.nIndex, i / kRepeats + 1);
        if (i % kRepeats == 0)
            reassembled.append(chunk.payload);
    }
    QCOMPARE(reassembled, file);
    // Progress is reported once per chunk and not per copy: 1024 / 128 = 8 reports. The second
    // argument is the running total, so the last one equals the file's size.
    QCOMPARE(progress.count(), 8);
    QCOMPARE(progress.last().at(1).toInt(), 1024);
}

void TestProtocolPty::sendFileReportsProgressPerChunk_data()
{
    QTest::addColumn<int>("dataLen");
    QTest::addColumn<QList<int>>("reports");
    // An empty file still goes out as one chunk without payload, so there is one report, of 0
    // bytes.
    QTest::newRow("empty") << 0 << QList<int>{0};
    QTest::newRow("129 bytes") << 129 << QList<int>{128, 129};
    QTest::newRow("300 bytes") << 300 << QList<int>{128, 256, 300};
}

// After each chunk whose copies left the port, the payload bytes sent so far.
void TestProtocolPty::sendFileReportsProgressPerChunk()
{
    QFETCH(int, dataLen);
    QFETCH(QList<int>, reports);
    QSignalSpy progress(&m_processor, &QelDataProcessor::sigUpdateProgress);
    QByteArray data = Pattern(dataLen);
    bool bResult = false;
    receiveWhile([&] { bResult = m_processor.Req_SendFile(0x42, Raw(data), dataLen); });
    QVERIFY(bResult);
    QCOMPARE(progress.count(), reports.size());
    for (int i = 0; i < reports.size(); ++i) {
        QCOMPARE(progress.at(i).at(0).toInt(), 0x42);
        QCOMPARE(progress.at(i).at(1).toInt(), reports.at(i));
    }
}

void TestProtocolPty::stopFromAnotherThreadEndsBeforeNextChunk()
{
    // Built before the transfer starts, so its connection is in place for the first progress
    // report.
    StopAfterFirstChunk stopper(m_processor);
    QByteArray file = Pattern(1024);
    bool bResult = false;
    bool bStopped = false;
    // The timeout of 0 makes each idle call a mere check, so this thread returns to reading at
    // once. Calls after the stop keep returning true, so bStopped is not lost.
    const QByteArray received = receiveWhile([&] { bResult = m_processor.Req_SendFile(9, Raw(file), file.size()); },
                                             [&] { bStopped = stopper.stopWhenFirstChunkSent(0); });
    QVERIFY(bStopped);
    // A transfer ended by a stop request still counts as a success.
    QVERIFY(bResult);
    QCOMPARE(stopper.reports(), QList<int>{128});
    const SplitFrames split(received);
    QVERIFY2(split.error.isEmpty(), qPrintable(split.error));
    // The five copies of the first chunk have all arrived, as the stop takes effect between chunks
    // and not between copies.
    QCOMPARE(split.frames.size(), kRepeats);
    for (const QByteArray& frame : split.frames)
        QCOMPARE(ChunkFields(frame).nIndex, 1);
}

QTEST_MAIN(TestProtocolPty)
#include "tst_protocolpty.moc"
