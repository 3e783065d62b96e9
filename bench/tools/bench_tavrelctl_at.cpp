// How close to the given wall-clock time `tavrelctl cmd --at TIME` puts its
// frame on the robot's line: the frame's arrival at a pseudo-terminal robot
// against the time asked for, over N runs, against a baseline of a precise
// timer in this process writing to the same line at a time of its own (the
// best a program waiting on the system's clock can do here). Goal: p99 of
// the start error <= 5 ms.
//
// usage: bench_tavrelctl_at [RUNS]   (default 20)

#include "BenchFigure.h"
#include "PtyRobotFixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {
const double kGoalMs = 5.0;
const int kLeadMs = 2000;
const int kStartMs = 20000;

qint64 wallClockUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The wall-clock time the first byte arrives at the robot's end; -1 when none
// came within nTimeoutMs.
qint64 firstByteAtUs(int nFd, int nTimeoutMs)
{
    pollfd fd = {nFd, POLLIN, 0};
    if (poll(&fd, 1, nTimeoutMs) <= 0)
        return -1;
    return wallClockUs();
}

void drain(int nFd)
{
    char buffer[256];
    while (::read(nFd, buffer, sizeof buffer) > 0) {
    }
}

// One run of tavrelctl: milliseconds from the time asked for to the frame's
// arrival (negative: early), or NAN when the run went wrong.
double tavrelctlErrorMs(const PtyRobotFixture& robot)
{
    drain(robot.masterFd());
    const QDateTime at = QDateTime::currentDateTime().addMSecs(kLeadMs);
    const qint64 nAtUs = at.toMSecsSinceEpoch() * 1000;
    QProcess ctl;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVREL_SYSFS_ROOT"), robot.sysfsRoot());
    environment.insert(QStringLiteral("TAVREL_DEV_ROOT"), robot.devRoot());
    ctl.setProcessEnvironment(environment);
    ctl.start(QStringLiteral(TAVRELCTL_BIN),
              {QStringLiteral("cmd"), QStringLiteral("--at"), at.toString(QStringLiteral("HH:mm:ss.zzz")),
               QStringLiteral("04"), QStringLiteral("5")});
    if (!ctl.waitForStarted(kStartMs))
        return NAN;
    const qint64 nArrivedUs = firstByteAtUs(robot.masterFd(), kLeadMs + kStartMs);
    ctl.waitForFinished(kStartMs);
    if (nArrivedUs < 0 || ctl.exitCode() != 0) {
        std::fprintf(stderr, "tavrelctl: %s\n", ctl.readAllStandardError().constData());
        return NAN;
    }
    return (nArrivedUs - nAtUs) / 1000.0;
}

// The baseline: a thread of this process sleeps on the system clock until
// the time and writes the frame itself.
double baselineErrorMs(const PtyRobotFixture& robot)
{
    drain(robot.masterFd());
    const auto at = std::chrono::system_clock::now() + std::chrono::milliseconds(kLeadMs);
    const qint64 nAtUs = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
    QThread* pWriter = QThread::create([&robot, at]() {
        std::this_thread::sleep_until(at);
        const char frame[] = "\xfa\xaf\x00\x04\x05\x00\x00\x00\x09\xed";
        // The robot's end reads what the port's end writes.
        if (::write(robot.slaveFd(), frame, sizeof frame - 1) < 0)
            std::perror("write");
    });
    pWriter->start();
    const qint64 nArrivedUs = firstByteAtUs(robot.masterFd(), kLeadMs + kStartMs);
    pWriter->wait();
    delete pWriter;
    return nArrivedUs < 0 ? NAN : (nArrivedUs - nAtUs) / 1000.0;
}

double percentile(std::vector<double> values, double dFraction)
{
    std::sort(values.begin(), values.end());
    const std::size_t nIndex = static_cast<std::size_t>(std::ceil(dFraction * values.size())) - 1;
    return values.empty() ? 0.0 : values[std::min(nIndex, values.size() - 1)];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int nRuns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    PtyRobotFixture robot(UsbDeviceSpec(), PtyRobotFixture::Roots::LeftToTest);
    if (!robot.isValid()) {
        std::fprintf(stderr, "no robot: %s\n", qPrintable(robot.errorString()));
        return 1;
    }
    std::vector<double> baseline;
    std::vector<double> tavrelctl;
    for (int i = 0; i < nRuns; ++i) {
        baseline.push_back(std::fabs(baselineErrorMs(robot)));
        tavrelctl.push_back(std::fabs(tavrelctlErrorMs(robot)));
        if (std::isnan(baseline.back()) || std::isnan(tavrelctl.back())) {
            std::fprintf(stderr, "a run went wrong (no frame at the robot, or tavrelctl failed)\n");
            return 1;
        }
        std::printf("run %2d: tavrelctl %6.2f ms, baseline %6.2f ms\n", i + 1, tavrelctl.back(), baseline.back());
    }
    const double dBaseline = percentile(baseline, 0.99);
    const double dCtl = percentile(tavrelctl, 0.99);
    std::printf("start error p99 over %d runs: tavrelctl --at %.2f ms, baseline %.2f ms; median %.2f ms\n", nRuns, dCtl,
                dBaseline, BenchFigure::median(tavrelctl));
    char szValue[64];
    char szGoal[64];
    std::snprintf(szValue, sizeof szValue, "%.2f ms (p99 of %d)", dCtl, nRuns);
    std::snprintf(szGoal, sizeof szGoal, "<= %.0f ms (baseline %.2f ms)", kGoalMs, dBaseline);
    BenchFigure::print("tavrelctl --at start error", szValue, szGoal, dCtl / kGoalMs, dCtl <= kGoalMs);
    return 0;
}
