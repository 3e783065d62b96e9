// One owner, many clients: the window (offscreen, in this process) or
// `tavrelctl serve` holds a robot's USB-serial adapter (a pseudo-terminal in
// a sysfs-like fixture tree), and tavrelctl processes reach the robot through
// it. The robot's side records when each frame arrived.
#include "AnswerNextQuestion.h"
#include "FrameSplitter.h"
#include "NorvTransferSession.h"
#include "NorvTransferView.h"
#include "PtyRobotFixture.h"
#include "Robot/RobotController.h"
#include "RobotLink.h"
#include "RobotOwnerProtocol.h"
#include "RobotProtocol.h"
#include "mainwindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Only catches hangs: every frame goes out five times, 250 ms apart.
const int kHangGuardMs = 90000;
// The pace's lower bound, less what reading the line in slices of 10 ms
// can take off the gap between two frames.
const int kMinGapMs = RobotProtocol::kPaceMs - 12;
// Serves as both group and user id for the forked child in otherUserGetsNothingThrough().
const int kNobodyUid = 65534;

// Byte i is the low byte of i * 53 + nSeed, so with seed 3 the data starts 3, 56, 109. Two seeds
// such as 5 and 9 give data that differs at every position, which lets a test tell whose file a
// chunk came from.
QByteArray pattern(int nLen, int nSeed)
{
    QByteArray data(nLen, Qt::Uninitialized);
    for (int i = 0; i < nLen; ++i)
        data[i] = static_cast<char>((i * 53 + nSeed) & 0xFF);
    return data;
}

// The word at offset 5 is the frame's parameter; a chunk is recognised by its value there, not by
// its command byte.
bool isChunk(const QByteArray& frame)
{
    return FrameWord(frame, 5) == RobotProtocol::kChunkParam;
}

// Cuts off nine bytes in front (the chunk's index is the last two of them) and the two closing
// bytes, hence 11 in total: a frame of 20 bytes yields 9. It does not check its input, so pass it
// chunk frames.
QByteArray chunkPayload(const QByteArray& frame)
{
    return frame.mid(9, frame.size() - 11);
}

// What reached the robot, and when each frame's first byte arrived: a
// thread of its own reads the robot's end for the recorder's life, so that
// the times do not wait for the test's event loop. One at a time per robot.
class WireRecorder
{
public:
    // The clock starts before the thread does, because read() takes its times from it. The
    // recorder keeps a reference, so the fixture has to outlive it.
    explicit WireRecorder(const PtyRobotFixture& robot)
        : m_robot(robot)
    {
        m_clock.start();
        m_reader = std::thread([this] { read(); });
    }
    // The flag ends the loop in read(), at the latest after the current 20 ms poll. The join has
    // to follow: destroying a joinable std::thread terminates the program, and the thread uses the
    // members until it returns.
    ~WireRecorder()
    {
        m_bDone = true;
        m_reader.join();
    }

    // Same clock as the arrival times, so a moment taken here can be compared with a frame's time,
    // as killedClientStopsItsJob() does.
    qint64 now() const { return m_clock.elapsed(); }
    QByteArray stream() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stream;
    }
    // The frames, each with the time its first byte arrived.
    QList<QPair<QByteArray, qint64>> frames() const
    {
        // Held for the whole split, so the bytes and the arrivals belong together; the reader
        // waits meanwhile, but it has already taken the time of what it read.
        std::lock_guard<std::mutex> lock(m_mutex);
        const SplitFrames split(m_stream);
        // A stream that does not split cleanly is reported as a warning, and the frames that were
        // found are still returned.
        if (!split.error.isEmpty())
            qWarning("the robot could not read the stream: %s", qPrintable(split.error));
        QList<QPair<QByteArray, qint64>> frames;
        int nOffset = 0;
        for (const QByteArray& frame : split.frames) {
            // The last read that began at or before the frame's first byte is the one that brought
            // it. With reads starting at offsets 0 (10 ms) and 20 (260 ms), a frame at offset 20
            // gets 260, one at offset 5 gets 10. This relies on the frames following each other
            // without a gap from the start of the stream.
            qint64 nAt = 0;
            for (const auto& arrival : m_arrivals) {
                if (arrival.first <= nOffset)
                    nAt = arrival.second;
            }
            frames << qMakePair(frame, nAt);
            nOffset += frame.size();
        }
        return frames;
    }
    // The shortest gap between two frames that arrived one after the other.
    qint64 shortestGap() const
    {
        // With fewer than two frames the result stays at the largest qint64 and passes any lower
        // bound, so callers check the number of frames first.
        const auto all = frames();
        qint64 nShortest = std::numeric_limits<qint64>::max();
        for (int i = 1; i < all.size(); ++i)
            nShortest = qMin(nShortest, all[i].second - all[i - 1].second);
        return nShortest;
    }

private:
    // Runs on m_reader's thread. It touches the stream and the arrivals under the mutex only,
    // since the test's thread reads them at the same time.
    void read()
    {
        while (!m_bDone) {
            // The 20 ms limit is there for the flag: without it a silent line would keep the
            // thread in poll() and the destructor in join(). A timeout and an error both just go
            // round again.
            pollfd fd = {m_robot.masterFd(), POLLIN, 0};
            if (poll(&fd, 1, 20) <= 0)
                continue;
            // Taken before the read and before the lock, so that a test busy in frames() does not
            // make a frame look late.
            const qint64 nAt = m_clock.elapsed();
            char chars[4096];
            const ssize_t nRead = ::read(m_robot.masterFd(), chars, sizeof chars);
            if (nRead <= 0)
                continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            // The size before the append is the offset of the new bytes, so this line has to stay
            // ahead of the next one. If 10 bytes are stored and 30 arrive, the entry says 10.
            m_arrivals << qMakePair(m_stream.size(), nAt);
            m_stream.append(chars, static_cast<int>(nRead));
        }
    }

    const PtyRobotFixture& m_robot;
    QElapsedTimer m_clock;
    // Guards m_stream and m_arrivals; mutable because the const getters lock it too.
    mutable std::mutex m_mutex;
    QByteArray m_stream;
    // One entry per successful read: the offset in m_stream where its bytes begin, and the time in
    // ms on m_clock.
    QList<QPair<int, qint64>> m_arrivals;
    std::atomic<bool> m_bDone{false};
    std::thread m_reader;
};

// A tavrelctl run by this test while it keeps the owner (maybe in this
// process) and the robot going.
class Client
{
public:
    // Returns once the program has started, not when it is done. Its end is noticed by the event
    // loop, so wait for it with runClients().
    explicit Client(const QStringList& args)
    {
        m_process.start(QStringLiteral(TAVRELCTL_BIN), args);
        m_process.waitForStarted(5000);
        // Kept because QProcess reports 0 once the process has ended, and the tests compare the
        // pid with log lines after that.
        m_nPid = m_process.processId();
    }
    // A failed check leaves a test early; this keeps the client from running on into the next
    // test. For a client that has ended it does nothing.
    ~Client()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool isRunning() { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_nPid; }
    // Means something only after the client has ended. A client that died of a signal gives -1, so
    // it cannot pass for a success.
    int exitCode() const { return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1; }
    // Reading empties the process's buffer, so the text is gathered in m_errors and each call
    // returns everything so far. The checks depend on it: they search the text and then print it
    // again on failure.
    QString errors() { return QString::fromUtf8(m_errors += m_process.readAllStandardError()); }

private:
    QProcess m_process;
    QByteArray m_errors;
    qint64 m_nPid = 0;
};

}  // namespace

// Each run of a test, and so each data row, gets a new robot and folder from init(). The test then
// picks the owner with startOwner(), starts its clients, lets runClients() drive them to their
// ends and compares what a WireRecorder saw. The window owner lives on this thread's event loop,
// so a test that blocks without running events also stops the owner.
class OwnerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void clientJobsGoThroughTheOwner_data();
    void clientJobsGoThroughTheOwner();
    void twoClientsRunOneAfterTheOther_data();
    void twoClientsRunOneAfterTheOther();
    void killedClientStopsItsJob_data();
    void killedClientStopsItsJob();
    void windowAsksAndStopsForAClientJob();
    void monitorAndWatchThroughTheOwner();
    void clientThatStopsReadingIsDropped();
    void otherUserGetsNothingThrough();
    void secondWindowBringsTheFirstForward();

private:
    bool startOwner(const QString& strOwner);
    // Runs the clients to their ends while the owner and the robot go on.
    bool runClients(const QList<Client*>& clients, WireRecorder& wire, int nKillAfterFrames = -1,
                    int nSignal = SIGKILL);
    QString writeFile(const QString& strName, const QByteArray& data);
    QString socketName() const;
    QString serveOutput();

    std::unique_ptr<PtyRobotFixture> m_pRobot;
    // The owner is either this window or m_pServe below; the other pointer stays null, and the
    // tests use that to tell which one runs.
    std::unique_ptr<MainWindow> m_pWindow;
    std::unique_ptr<QProcess> m_pServe;
    std::unique_ptr<QTemporaryDir> m_pFiles;
    // What the window's transfer session logged; stays empty when the owner is tavrelctl serve.
    QStringList m_log;
    // On the clock of the recorder given to runClients(); -1 until a signal was sent.
    qint64 m_nKilledAt = -1;
    QString m_serveOut;
};

// The files' folder is replaced here rather than in cleanup(): the previous one is deleted when
// the new one takes its place.
void OwnerTest::init()
{
    m_pRobot.reset(new PtyRobotFixture);
    QVERIFY2(m_pRobot->isValid(), qPrintable(m_pRobot->errorString()));
    m_pFiles.reset(new QTemporaryDir);
    m_log.clear();
    m_nKilledAt = -1;
    m_serveOut.clear();
}

// Also runs after a failed test. The owner goes first and the robot last, so the adapter does not
// vanish under a program that still holds it.
void OwnerTest::cleanup()
{
    if (m_pServe) {
        m_pServe->terminate();
        m_pServe->waitForFinished(5000);
        m_pServe.reset();
    }
    m_pWindow.reset();
    m_pRobot.reset();
}

// Any name but "window" starts tavrelctl serve. True means the owner has the robot and takes
// clients.
bool OwnerTest::startOwner(const QString& strOwner)
{
    if (strOwner == QLatin1String("window")) {
        m_pWindow.reset(new MainWindow);
        m_pWindow->show();
        QString strWhy;
        // Connecting comes first, and serving is not tried when it fails; the reason printed below
        // is then empty.
        if (!g_pRobotController->Req_Connect() || !m_pWindow->serveOtherPrograms(&strWhy)) {
            qWarning("the window does not serve: %s", qPrintable(strWhy));
            return false;
        }
        connect(NorvTransferSession::shared().get(), &NorvTransferSession::sigLog, this,
                [this](const QString& strLine) { m_log << strLine; });
        return true;
    }
    m_pServe.reset(new QProcess);
    m_pServe->start(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("serve")});
    QElapsedTimer guard;
    guard.start();
    // The text may come in pieces, so the loop looks through all output so far and waits at most
    // 200 ms for more, 10 s in all.
    while (!serveOutput().contains(QStringLiteral("serving on")) && guard.elapsed() < 10000)
        m_pServe->waitForReadyRead(200);
    // Clears what opening the port may have put on the line, so that a recorder started later does
    // not count it.
    m_pRobot->drainFromPort(50);
    // Serving alone is not enough: the output must also say that the robot is held, or the tests
    // would run against an owner without one.
    return serveOutput().contains(QStringLiteral("holding"));
}

// With nKillAfterFrames set, the first client, and no other, gets nSignal once that many frames
// have arrived. False means that a client was still running when the guard ran out.
bool OwnerTest::runClients(const QList<Client*>& clients, WireRecorder& wire, int nKillAfterFrames, int nSignal)
{
    QElapsedTimer guard;
    guard.start();
    const auto anyRunning = [&clients] {
        return std::any_of(clients.begin(), clients.end(), [](Client* p) { return p->isRunning(); });
    };
    // qWait() runs the event loop, which the window needs to serve its clients and QProcess needs
    // to notice that they ended.
    while (anyRunning() && guard.elapsed() < kHangGuardMs) {
        QTest::qWait(5);
        // The time of the signal doubles as the mark that it was sent, so it goes out once. init()
        // is what resets it, so a test can signal one client. The order of the conditions spares
        // the costly frames() when no signal is due.
        if (nKillAfterFrames >= 0 && m_nKilledAt < 0 && wire.frames().size() >= nKillAfterFrames) {
            ::kill(static_cast<pid_t>(clients.first()->pid()), nSignal);
            m_nKilledAt = wire.now();
        }
    }
    // Whatever the owner still sends, for as long as it could.
    QTest::qWait(2000);
    return !anyRunning();
}

// An empty path means the write failed. The file is closed on return, so a client started
// afterwards reads it whole.
QString OwnerTest::writeFile(const QString& strName, const QByteArray& data)
{
    const QString strPath = m_pFiles->filePath(strName);
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return QString();
    return strPath;
}

// Sockets are not regular files, so QDir::System is needed to list them. Takes the first match by
// name; empty when there is none.
QString OwnerTest::socketName() const
{
    const QDir folder(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/tavrel"));
    const QStringList sockets = folder.entryList({QStringLiteral("owner-*")}, QDir::System | QDir::AllEntries);
    return sockets.isEmpty() ? QString() : folder.filePath(sockets.first());
}

void OwnerTest::clientJobsGoThroughTheOwner_data()
{
    QTest::addColumn<QString>("owner");
    QTest::newRow("window") << QStringLiteral("window");
    QTest::newRow("tavrelctl serve") << QStringLiteral("serve");
}

void OwnerTest::clientJobsGoThroughTheOwner()
{
    QFETCH(QString, owner);
    QVERIFY(startOwner(owner));
    // Two full chunks and 40 bytes make three chunks, and with five copies each the 15 frames
    // checked below.
    const QByteArray data = pattern(RobotProtocol::kChunkPayloadBytes * 2 + 40, 3);
    const QString strFile = writeFile(QStringLiteral("walk.act"), data);
    // The command's frame once, as tavrelctl sends it alone; --verbose
    // names the owner.
    {
        WireRecorder commandWire(*m_pRobot);
        Client cmd({QStringLiteral("--verbose"), QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("5")});
        QVERIFY(runClients({&cmd}, commandWire));
        QVERIFY2(cmd.exitCode() == 0, qPrintable(cmd.errors()));
        // The window runs inside this test, so its pid is the test's own.
        const QString strOwnerPid =
            QString::number(m_pServe ? m_pServe->processId() : QCoreApplication::applicationPid());
        QVERIFY2(
            cmd.errors().contains(
                QStringLiteral("through %1 (pid %2)")
                    .arg(m_pServe ? QStringLiteral("tavrelctl serve") : QStringLiteral("TavrelControl"), strOwnerPid)),
            qPrintable(cmd.errors()));
        // Compares the whole stream, not just its first frame: a second copy or a stray byte would
        // fail here.
        QCOMPARE(commandWire.stream().toHex(' ').toUpper(), QByteArray("FA AF 00 04 05 00 00 00 09 ED"));
        // --direct does not go through: the robot is busy.
        Client direct({QStringLiteral("--direct"), QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("5")});
        QVERIFY(runClients({&direct}, commandWire));
        QCOMPARE(direct.exitCode(), 3);
        QVERIFY2(direct.errors().contains(QStringLiteral("is busy")), qPrintable(direct.errors()));
    }
    // The block above has ended its own recorder by now. Two at once would each take part of the
    // bytes.
    WireRecorder wire(*m_pRobot);
    Client send({QStringLiteral("send-file"), QStringLiteral("--cmd"), QStringLiteral("33"), strFile});
    QVERIFY(runClients({&send}, wire));
    QVERIFY2(send.exitCode() == 0, qPrintable(send.errors()));

    // Every chunk five times, carrying the file.
    const auto frames = wire.frames();
    QCOMPARE(frames.size(), 3 * RobotProtocol::kSendsPerFrame);
    QVERIFY(isChunk(frames.first().first));
    QByteArray carried;
    // Steps over the copies: frames 0, 5 and 10 are the first copies of the three chunks.
    for (int i = 0; i < frames.size(); i += RobotProtocol::kSendsPerFrame)
        carried += chunkPayload(frames[i].first);
    QCOMPARE(carried, data);
    QVERIFY2(wire.shortestGap() >= kMinGapMs, qPrintable(QString::number(wire.shortestGap())));
    if (owner == QLatin1String("window")) {
        const QString strClient = QStringLiteral("tavrelctl (pid %1)").arg(send.pid());
        QVERIFY2(m_log.filter(strClient).filter(QStringLiteral("walk.act")).size() >= 2, qPrintable(m_log.join('\n')));
    }
}

void OwnerTest::twoClientsRunOneAfterTheOther_data()
{
    clientJobsGoThroughTheOwner_data();
}

void OwnerTest::twoClientsRunOneAfterTheOther()
{
    QFETCH(QString, owner);
    QVERIFY(startOwner(owner));
    // Equal lengths but different seeds, so the order of the bytes alone shows which file went
    // first.
    const QByteArray first = pattern(RobotProtocol::kChunkPayloadBytes * 2, 5);
    const QByteArray second = pattern(RobotProtocol::kChunkPayloadBytes * 2, 9);
    WireRecorder wire(*m_pRobot);
    Client one({QStringLiteral("send-file"), writeFile(QStringLiteral("one.act"), first)});
    Client two({QStringLiteral("send-file"), writeFile(QStringLiteral("two.act"), second)});
    QVERIFY(runClients({&one, &two}, wire));
    QVERIFY2(one.exitCode() == 0, qPrintable(one.errors()));
    QVERIFY2(two.exitCode() == 0, qPrintable(two.errors()));
    // One whole file, then the other: never interleaved.
    const auto frames = wire.frames();
    // Two files of two chunks: four chunks, 20 frames.
    QCOMPARE(frames.size(), 4 * RobotProtocol::kSendsPerFrame);
    QByteArray carried;
    for (int i = 0; i < frames.size(); i += RobotProtocol::kSendsPerFrame)
        carried += chunkPayload(frames[i].first);
    // Both clients start almost together, so either may win. Chunks taken in turn from the two
    // files would match neither order.
    QVERIFY(carried == first + second || carried == second + first);
    // This covers the change from one file to the other as well, so the second job may not start
    // ahead of the pace.
    QVERIFY2(wire.shortestGap() >= kMinGapMs, qPrintable(QString::number(wire.shortestGap())));
}

void OwnerTest::killedClientStopsItsJob_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<int>("signal");
    QTest::newRow("window, SIGKILL") << QStringLiteral("window") << int(SIGKILL);
    QTest::newRow("tavrelctl serve, SIGKILL") << QStringLiteral("serve") << int(SIGKILL);
    QTest::newRow("tavrelctl serve, Ctrl-C") << QStringLiteral("serve") << int(SIGINT);
}

void OwnerTest::killedClientStopsItsJob()
{
    QFETCH(QString, owner);
    QFETCH(int, signal);
    QVERIFY(startOwner(owner));
    // Eight chunks are 40 frames, about 10 s at 250 ms apart. The signal comes after ten, at about
    // 2.3 s, which leaves plenty that must not arrive.
    const QByteArray data = pattern(RobotProtocol::kChunkPayloadBytes * 8, 11);
    WireRecorder wire(*m_pRobot);
    Client send({QStringLiteral("send-file"), writeFile(QStringLiteral("long.act"), data)});
    QVERIFY(runClients({&send}, wire, 2 * RobotProtocol::kSendsPerFrame, signal));
    // Without this a client that ended early by itself would look like one that was stopped.
    QVERIFY(m_nKilledAt >= 0);
    if (signal == SIGINT) {
        // The client asked its job to stop and says how far it went.
        QCOMPARE(send.exitCode(), 1);
        QVERIFY2(send.errors().contains(QStringLiteral("interrupted; the transfer stopped after")),
                 qPrintable(send.errors()));
    }
    // runClients() went on recording for two more seconds, time for about eight further copies, so
    // frames sent after the signal would show up here.
    const auto frames = wire.frames();
    QVERIFY2(frames.size() < 8 * RobotProtocol::kSendsPerFrame, "the whole file went out");
    // A client gone leaves no more copies; one that asked to stop lets the
    // copies of its chunk finish, as tavrelctl does alone.
    if (signal == SIGKILL)
        QVERIFY2(frames.last().second - m_nKilledAt <= 1000,
                 qPrintable(QStringLiteral("a frame %1 ms after the kill").arg(frames.last().second - m_nKilledAt)));
    // The owner serves the next client.
    Client cmd({QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("5")});
    // No signal this time: the default of -1 for nKillAfterFrames turns it off.
    QVERIFY(runClients({&cmd}, wire));
    QVERIFY2(cmd.exitCode() == 0, qPrintable(cmd.errors()));
}

void OwnerTest::windowAsksAndStopsForAClientJob()
{
    QVERIFY(startOwner(QStringLiteral("window")));
    const QByteArray data = pattern(RobotProtocol::kChunkPayloadBytes * 8, 13);
    WireRecorder wire(*m_pRobot);
    Client send({QStringLiteral("send-file"), writeFile(QStringLiteral("long.act"), data)});
    QElapsedTimer guard;
    guard.start();
    // The job has to be on the wire before the window is closed; otherwise there would be nothing
    // to ask about.
    while (wire.frames().isEmpty() && guard.elapsed() < 20000)
        QTest::qWait(5);
    QVERIFY(!wire.frames().isEmpty());
    // Closing asks, as it does for the window's own send; "no" keeps both.
    QString strQuestion;
    // Set up before close(), which does not return until its question is answered.
    AnswerNextQuestion(QMessageBox::No, &strQuestion);
    m_pWindow->close();
    QVERIFY(!strQuestion.isEmpty());
    // Still visible means that the "no" was heeded and the close called off.
    QVERIFY(m_pWindow->isVisible());
    QVERIFY(send.isRunning());
    // The panel's Stop stops the client's job; the client says where.
    m_pWindow->findChild<NorvTransferView*>()->stop();
    QVERIFY(runClients({&send}, wire));
    QCOMPARE(send.exitCode(), 1);
    QVERIFY2(send.errors().contains(
                 QStringLiteral("stopped in TavrelControl (pid %1)").arg(QCoreApplication::applicationPid())),
             qPrintable(send.errors()));
    // Fewer than the 40 frames of the whole file, so the stop cut the transfer short.
    QVERIFY(wire.frames().size() < 8 * RobotProtocol::kSendsPerFrame);
    QVERIFY2(m_log.filter(QStringLiteral("long.act")).filter(QStringLiteral("tavrelctl (pid")).size() >= 2,
             qPrintable(m_log.join('\n')));
}

void OwnerTest::monitorAndWatchThroughTheOwner()
{
    QVERIFY(startOwner(QStringLiteral("serve")));
    QProcess monitor;
    QProcess watch;
    monitor.start(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("monitor")});
    watch.start(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("watch")});
    QByteArray monitorErr;
    // The macro evaluates its expression again and again, so each try adds the new output to what
    // came before. Waiting for this line also makes sure the monitor is listening before the robot
    // talks; bytes sent earlier could be missed.
    QTRY_VERIFY_WITH_TIMEOUT((monitorErr += monitor.readAllStandardError()).contains("monitoring"), 10000);
    QByteArray watchOut;
    // The leading space matters: "disconnected" contains "connected", but not " connected".
    QTRY_VERIFY_WITH_TIMEOUT((watchOut += watch.readAllStandardOutput()).contains(" connected"), 10000);
    QVERIFY(m_pRobot->writeToPort(QByteArray::fromHex("0102037F80FF")));
    QByteArray monitorOut;
    QTRY_VERIFY_WITH_TIMEOUT((monitorOut += monitor.readAllStandardOutput()).contains("01 02 03 7F 80 FF"), 10000);
    // The robot goes: the monitor ends as it does alone, the watch says so.
    QVERIFY(m_pRobot->unplug());
    QTRY_VERIFY_WITH_TIMEOUT(monitor.state() == QProcess::NotRunning, 10000);
    QCOMPARE(monitor.exitCode(), 1);
    // Reads what came after the first wait took its share; that earlier part is what a failure
    // prints.
    QVERIFY2(monitor.readAllStandardError().contains("link lost"), monitorErr.constData());
    QTRY_VERIFY_WITH_TIMEOUT((watchOut += watch.readAllStandardOutput()).contains(" disconnected"), 10000);
    ::kill(static_cast<pid_t>(watch.processId()), SIGINT);
    // The watch outlives the robot, so it takes a Ctrl-C to end it, and that counts as success.
    QTRY_VERIFY_WITH_TIMEOUT(watch.state() == QProcess::NotRunning, 10000);
    QCOMPARE(watch.exitCode(), 0);
}

void OwnerTest::clientThatStopsReadingIsDropped()
{
    QVERIFY(startOwner(QStringLiteral("serve")));
    QLocalSocket sleeper;
    // Once 4096 bytes are waiting, Qt stops reading from the socket. The system's buffers fill
    // behind it and the owner can no longer get rid of its data.
    sleeper.setReadBufferSize(4096);
    sleeper.connectToServer(socketName());
    QVERIFY(sleeper.waitForConnected(2000));
    // Speaks the owner's protocol directly, because a real tavrelctl monitor would keep reading.
    sleeper.write(RobotOwnerProtocol::encode(QJsonObject{{QStringLiteral("request"), QStringLiteral("monitor")}}));
    QVERIFY(sleeper.waitForBytesWritten(2000));
    // The robot talks far more than the owner keeps for one client that
    // never reads (its buffer is full). Once it is dropped nobody receives,
    // and the robot's bytes wait on the line.
    const QByteArray chatter(64 * 1024, '\x55');
    // Up to 4 MiB in all. The loop ends early when a write fails, as it does once nobody takes the
    // bytes off the line.
    for (int i = 0; i < 64 && m_pRobot->writeToPort(chatter, 1000); ++i)
        QCoreApplication::processEvents();
    QTRY_VERIFY_WITH_TIMEOUT(serveOutput().contains(QStringLiteral("dropped: it stopped reading")), 20000);
    // The other clients are served.
    WireRecorder wire(*m_pRobot);
    Client cmd({QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("5")});
    QVERIFY(runClients({&cmd}, wire));
    QVERIFY2(cmd.exitCode() == 0, qPrintable(cmd.errors()));
    // The dropped one finds its connection closed behind what it was sent.
    sleeper.setReadBufferSize(0);
    QElapsedTimer guard;
    guard.start();
    while (sleeper.state() == QLocalSocket::ConnectedState && guard.elapsed() < 20000) {
        sleeper.readAll();
        sleeper.waitForReadyRead(100);
    }
    QCOMPARE(sleeper.state(), QLocalSocket::UnconnectedState);
}

// Takes the new output off the process and adds it to the rest, so a search also finds lines that
// came earlier. Empty when the window is the owner.
QString OwnerTest::serveOutput()
{
    if (m_pServe)
        m_serveOut += QString::fromUtf8(m_pServe->readAllStandardOutput());
    return m_serveOut;
}

void OwnerTest::otherUserGetsNothingThrough()
{
    if (geteuid() != 0)
        QSKIP("needs root, to run a client as another user");
    QVERIFY(startOwner(QStringLiteral("serve")));
    const QString strSocket = socketName();
    QVERIFY(!strSocket.isEmpty());
    // Open the way through the folders, so that only the owner's own check
    // stands between the other user and the robot.
    const QByteArray folder = QFile::encodeName(QFileInfo(strSocket).path());
    const QByteArray runtime = QFile::encodeName(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    // 0711 lets others pass through a folder without listing it; the socket itself needs write
    // permission before another user can connect.
    QCOMPARE(chmod(runtime.constData(), 0711), 0);
    QCOMPARE(chmod(folder.constData(), 0711), 0);
    QCOMPARE(chmod(QFile::encodeName(strSocket).constData(), 0777), 0);
    const QByteArray path = QFile::encodeName(strSocket);
    // Built before the fork, like the path, so that the child has little left to do but plain
    // system calls.
    const QByteArray request = RobotOwnerProtocol::encode(QJsonObject{
        {QStringLiteral("request"), QStringLiteral("cmd")},
        {QStringLiteral("frame"), RobotOwnerProtocol::bytesToText(QByteArray::fromHex("A55A0904000000000DED"))}});
    // No recorder exists yet: a fork copies the calling thread alone, and a lock held by another
    // one would stay locked in the child.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The child: nobody, connecting and asking; exit 0 only when the
        // owner said nothing at all.
        if (setgid(kNobodyUid) != 0 || setuid(kNobodyUid) != 0)
            _exit(10);
        // The group was changed before the user, since a process that has given up root may no
        // longer change its group. Each exit code names the step that failed: 10 the change of
        // user, 11 the connection, 12 an answer from the owner.
        const int nFd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
        if (nFd < 0 || ::connect(nFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            _exit(11);
        (void)!write(nFd, request.constData(), static_cast<size_t>(request.size()));
        char buffer[256];
        // Blocks until the owner answers or hangs up; a closed connection gives 0 or an error.
        const ssize_t nRead = read(nFd, buffer, sizeof buffer);
        // _exit() skips the cleanup of the Qt objects and the test, which the child has as copies
        // and the parent still uses.
        _exit(nRead <= 0 ? 0 : 12);
    }
    WireRecorder wire(*m_pRobot);
    // If the child hangs past the guard, this value remains, and WIFEXITED does not take it for a
    // normal exit.
    int nStatus = -1;
    QElapsedTimer guard;
    guard.start();
    while (waitpid(child, &nStatus, WNOHANG) == 0 && guard.elapsed() < 10000)
        QTest::qWait(10);
    QTest::qWait(500);
    // Put back before the checks, because a failing one leaves the function at once.
    chmod(runtime.constData(), 0700);
    chmod(folder.constData(), 0700);
    QVERIFY(WIFEXITED(nStatus));
    QCOMPARE(WEXITSTATUS(nStatus), 0);
    QVERIFY2(wire.frames().isEmpty(), "a frame reached the robot");
}

void OwnerTest::secondWindowBringsTheFirstForward()
{
    QVERIFY(startOwner(QStringLiteral("window")));
    // In place before the second program starts, so its request cannot be missed.
    QSignalSpy raised(NorvTransferSession::shared().get(), &NorvTransferSession::sigRaiseRequested);
    QProcess second;
    second.start(QStringLiteral(TAVRELCONTROL_BIN), {QStringLiteral("--device"), QStringLiteral("ttyUSB0")});
    // Waiting here runs the event loop, in which the first window answers the second program. That
    // one has to end by itself.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(QString::fromUtf8(second.readAllStandardError()).contains(QStringLiteral("already running")));
    QCOMPARE(raised.size(), 1);
    // The device given to the second program travels with the request to the first window.
    QCOMPARE(raised.first().first().toString(), QStringLiteral("ttyUSB0"));
}

QTEST_MAIN(OwnerTest)
#include "tst_owner.moc"
