// Soak run of the robot link: multi-chunk transfers to the simulated
// USB-serial robot (a pseudo-terminal in a sysfs-shaped fixture tree) without
// pause, while the robot is unplugged and plugged in again every cycle, as
// the program would see it (hot-plug through the device-change messages,
// the controller's own timers). The process's resident memory, open file
// descriptors and threads are read once the first link is up (the baseline)
// and again at the end, at the same point of a cycle; the figures are printed
// with their ratio to the baseline. The goal is no growth.
//
// Run by hand, not by CI:
//   bench_soak [--minutes M] [--cycle-seconds S]   (default 10 and 30)

#include "BenchFigure.h"
#include "LinkStateRecorder.h"
#include "PtyRobotFixture.h"

#include "Robot/RobotController.h"
#include "RobotDeviceChangeForwarder.h"
#include "qeldataprocessor.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

constexpr int kTransferBytes = 3000;  // 24 chunks
constexpr int kUnpluggedMs = 2000;
// Resident memory may settle a little after the first cycle (allocator
// pools); growth beyond this is a leak.
constexpr double kRssGrowthAllowed = 1.05;

void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& strMessage)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(strMessage));
}

struct ProcessFigures {
    long nRssKb = 0;
    int nFds = 0;
    int nThreads = 0;
};

int entriesIn(const QString& strDir)
{
    return QDir(strDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
}

ProcessFigures readFigures()
{
    ProcessFigures figures;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                figures.nRssKb = line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    figures.nFds = entriesIn(QStringLiteral("/proc/self/fd"));
    figures.nThreads = entriesIn(QStringLiteral("/proc/self/task"));
    return figures;
}

void printFigures(const ProcessFigures& start, const ProcessFigures& end)
{
    auto ratio = [](double dEnd, double dStart) { return dStart > 0 ? dEnd / dStart : 0.0; };
    std::printf("%-10s %12s %12s %8s\n", "", "start", "end", "end/start");
    std::printf("%-10s %9ld kB %9ld kB %8.3f\n", "RSS", start.nRssKb, end.nRssKb,
                ratio(double(end.nRssKb), double(start.nRssKb)));
    std::printf("%-10s %12d %12d %8.3f\n", "fds", start.nFds, end.nFds, ratio(end.nFds, start.nFds));
    std::printf("%-10s %12d %12d %8.3f\n", "threads", start.nThreads, end.nThreads,
                ratio(end.nThreads, start.nThreads));

    char szValue[64];
    char szGoal[64];
    const double dRss = ratio(double(end.nRssKb), double(start.nRssKb));
    std::snprintf(szValue, sizeof szValue, "%ld kB", end.nRssKb);
    std::snprintf(szGoal, sizeof szGoal, "<= %.2f x start %ld kB", kRssGrowthAllowed, start.nRssKb);
    BenchFigure::print("soak RSS", szValue, szGoal, dRss, dRss <= kRssGrowthAllowed);
    std::snprintf(szValue, sizeof szValue, "%d", end.nFds);
    std::snprintf(szGoal, sizeof szGoal, "== start %d", start.nFds);
    BenchFigure::print("soak open fds", szValue, szGoal, ratio(end.nFds, start.nFds), end.nFds <= start.nFds);
    std::snprintf(szValue, sizeof szValue, "%d", end.nThreads);
    std::snprintf(szGoal, sizeof szGoal, "== start %d", start.nThreads);
    BenchFigure::print("soak threads", szValue, szGoal, ratio(end.nThreads, start.nThreads),
                       end.nThreads <= start.nThreads);
}

// How often the link went up (nState 1) or down (nState 0).
long countOf(const LinkStateRecorder& recorder, unsigned int nState)
{
    const std::vector<unsigned int> states = recorder.states();
    return static_cast<long>(std::count(states.begin(), states.end(), nState));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Soak run of the robot link with plug and unplug."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("minutes"), QStringLiteral("How long to run (default 10)."), QStringLiteral("M"),
                      QStringLiteral("10")});
    parser.addOption({QStringLiteral("cycle-seconds"), QStringLiteral("Time from one unplug to the next (default 30)."),
                      QStringLiteral("S"), QStringLiteral("30")});
    parser.process(app);
    const double dMinutes = parser.value(QStringLiteral("minutes")).toDouble();
    const int nCycleMs = parser.value(QStringLiteral("cycle-seconds")).toInt() * 1000;
    if (dMinutes <= 0 || nCycleMs <= kUnpluggedMs) {
        std::fprintf(stderr, "bench_soak: --minutes must be positive and --cycle-seconds more than %d\n",
                     kUnpluggedMs / 1000);
        return 2;
    }
    qInstallMessageHandler(quietMessages);

    PtyRobotFixture robot;
    if (!robot.isValid()) {
        std::fprintf(stderr, "bench_soak: %s\n", qPrintable(robot.errorString()));
        return 1;
    }
    RobotDeviceChangeForwarder forwarder;
    app.installNativeEventFilter(&forwarder);
    CRobotController* pController = CreateRobotController(nullptr);
    LinkStateRecorder counter(pController);

    // The sender sends one transfer after the other, whatever the link's
    // state: sends while it is down go nowhere, as in the program.
    QelDataProcessor processor;
    std::atomic<bool> bStop{false};
    std::atomic<int> nTransfers{0};
    std::thread sender([&] {
        QByteArray content(kTransferBytes, '\0');
        for (int i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>(i * 13);
        while (!bStop) {
            processor.Req_SendFile(3, reinterpret_cast<unsigned char*>(content.data()), content.size());
            ++nTransfers;
        }
    });

    // The robot reads everything it is sent, on this thread, where the
    // fixture is plugged and unplugged.
    qint64 nReceived = 0;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        if (robot.isPlugged())
            nReceived += robot.drainFromPort(0).size();
    });
    reader.start(10);

    ProcessFigures start;
    bool bHaveStart = false;
    QElapsedTimer runClock;
    QTimer cycle;
    cycle.setSingleShot(true);
    // Each cycle: linked for the cycle time less the unplugged time, then
    // unplugged; the figures are read just before each unplug.
    std::function<void()> unplugNext;
    unplugNext = [&] {
        if (!bHaveStart) {
            start = readFigures();
            bHaveStart = true;
            runClock.start();
        }
        if (runClock.elapsed() >= qint64(dMinutes * 60000)) {
            const ProcessFigures end = readFigures();
            std::printf("bench_soak: %.1f min, %ld link ups, %ld link downs, %d transfers started, %lld bytes at the robot\n",
                        runClock.elapsed() / 60000.0, countOf(counter, 1), countOf(counter, 0),
                        nTransfers.load(), nReceived);
            printFigures(start, end);
            app.quit();
            return;
        }
        robot.unplug();
        QTimer::singleShot(kUnpluggedMs, [&] {
            robot.plug();
            cycle.start(nCycleMs - kUnpluggedMs);
        });
    };
    QObject::connect(&cycle, &QTimer::timeout, unplugNext);
    // The first link comes up by itself about 1.5 s after start; the first
    // cycle begins once it had time to carry a few frames.
    cycle.start(nCycleMs - kUnpluggedMs);
    std::printf("bench_soak: %.1f min, unplug every %d s for %d s\n", dMinutes, nCycleMs / 1000, kUnpluggedMs / 1000);
    std::fflush(stdout);

    const int nResult = app.exec();
    bStop = true;
    processor.Req_StopSendFile();
    sender.join();
    counter.RemoveSubscribe(pController);
    app.removeNativeEventFilter(&forwarder);
    ReleaseRobotController();
    return nResult;
}
