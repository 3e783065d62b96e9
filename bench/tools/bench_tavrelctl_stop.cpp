// How long Ctrl-C takes to end `tavrelctl send-file` while a chunk is being
// sent: on a line that stopped taking bytes after the port opened (the write
// in flight must be cut short), against the same on a line that moves (the
// baseline, measured in the same run). Goal: the stalled line ends within
// 1000 ms.
//
// usage: bench_tavrelctl_stop [RUNS]   (default 5)

#include "BenchFigure.h"
#include "PtyRobotFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

namespace {
const int kGoalMs = 1000;
const int kStartMs = 20000;
const QByteArray kCmdFrame = QByteArray::fromHex("faaf000405000000 09ed");

// One run: a script whose `cmd 04 5` shows the port open, then a transfer
// of 24 chunks; Ctrl-C 800 ms into it. Milliseconds from the signal to the
// exit, or -1 when the run went wrong.
double stopMs(bool bStalled)
{
    PtyRobotFixture robot(UsbDeviceSpec(), PtyRobotFixture::Roots::LeftToTest);
    QTemporaryDir dir;
    QFile script(dir.filePath(QStringLiteral("script.txt")));
    QFile file(dir.filePath(QStringLiteral("f.bin")));
    if (!robot.isValid() || !dir.isValid() || !script.open(QIODevice::WriteOnly) || !file.open(QIODevice::WriteOnly))
        return -1;
    script.write("cmd 04 5\nsleep 300\nsend-file f.bin\n");
    script.close();
    file.write(QByteArray(3000, 'f'));
    file.close();
    QProcess ctl;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVREL_SYSFS_ROOT"), robot.sysfsRoot());
    environment.insert(QStringLiteral("TAVREL_DEV_ROOT"), robot.devRoot());
    ctl.setProcessEnvironment(environment);
    ctl.setWorkingDirectory(dir.path());
    ctl.start(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("run"), script.fileName()});
    if (!ctl.waitForStarted(kStartMs) || robot.readFromPort(kCmdFrame.size(), kStartMs) != kCmdFrame)
        return -1;
    std::atomic<bool> bDone{false};
    std::thread reader;
    if (bStalled)
        tcflow(robot.slaveFd(), TCOOFF);
    else
        reader = std::thread([&]() {
            while (!bDone)
                robot.drainFromPort(20);
        });
    QThread::msleep(800);
    QElapsedTimer timer;
    timer.start();
    ::kill(static_cast<pid_t>(ctl.processId()), SIGINT);
    const bool bEnded = ctl.waitForFinished(30000);
    const double dMs = timer.nsecsElapsed() / 1e6;
    bDone = true;
    if (reader.joinable())
        reader.join();
    return bEnded && ctl.exitCode() == 1 ? dMs : -1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int nRuns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<double> moving;
    std::vector<double> stalled;
    for (int i = 0; i < nRuns; ++i) {
        moving.push_back(stopMs(false));
        stalled.push_back(stopMs(true));
        if (moving.back() < 0 || stalled.back() < 0) {
            std::fprintf(stderr, "a run went wrong (tavrelctl did not start, or did not end with status 1)\n");
            return 1;
        }
    }
    const double dMoving = BenchFigure::median(moving);
    const double dStalled = BenchFigure::median(stalled);
    std::printf("Ctrl-C to exit, line moving   median of %d: %7.1f ms (baseline)\n", nRuns, dMoving);
    std::printf("Ctrl-C to exit, line stalled  median of %d: %7.1f ms (%.2f x baseline; goal: within %d ms)\n", nRuns,
                dStalled, dStalled / dMoving, kGoalMs);
    char szValue[32];
    char szGoal[48];
    std::snprintf(szValue, sizeof szValue, "%.1f ms", dStalled);
    std::snprintf(szGoal, sizeof szGoal, "<= %d ms", kGoalMs);
    BenchFigure::print("tavrelctl Ctrl-C on a stalled line", szValue, szGoal, dStalled / kGoalMs, dStalled <= kGoalMs);
    return 0;
}
