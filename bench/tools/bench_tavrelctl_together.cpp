// How close together `tavrelctl --all cmd 04 5` puts its frame on the lines
// of four pseudo-terminal robots: per run, the spread between the first and
// the last robot's arrival, over N runs; against a baseline of this process
// writing to the four lines one after another at once (the spread of four
// writes). Goal: p99 of the spread <= 5 ms.
//
// usage: bench_tavrelctl_together [RUNS]   (default 20)

#include "BenchFigure.h"
#include "PtyRobotFixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {
const double kGoalMs = 5.0;
const int kRobots = 4;
const int kWaitMs = 20000;

qint64 nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The time the first byte arrives at each robot's end (-1 where none came),
// taken by one thread waiting on every line at once: one reader to wake,
// not one per robot competing with the senders for the cores.
std::vector<qint64> firstBytesAtUs(const std::vector<int>& fds, int nTimeoutMs)
{
    std::vector<qint64> arrivals(fds.size(), -1);
    const qint64 nDeadline = nowUs() + qint64(nTimeoutMs) * 1000;
    size_t nArrived = 0;
    while (nArrived < fds.size()) {
        std::vector<pollfd> waiting;
        std::vector<size_t> index;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (arrivals[i] < 0) {
                waiting.push_back({fds[i], POLLIN, 0});
                index.push_back(i);
            }
        }
        const int nLeftMs = static_cast<int>((nDeadline - nowUs()) / 1000);
        if (nLeftMs <= 0 || poll(waiting.data(), waiting.size(), nLeftMs) <= 0)
            break;
        const qint64 nAt = nowUs();
        for (size_t k = 0; k < waiting.size(); ++k) {
            if (waiting[k].revents & POLLIN) {
                arrivals[index[k]] = nAt;
                ++nArrived;
            }
        }
    }
    // What came is read out once the frames are whole.
    QThread::msleep(20);
    char buffer[256];
    for (int nFd : fds)
        while (::read(nFd, buffer, sizeof buffer) > 0) { }
    return arrivals;
}

// The spread of the robots' arrivals while something else writes to them.
template <class Writer> double spreadMs(const std::vector<std::unique_ptr<PtyRobotFixture>>& robots, Writer write)
{
    std::vector<int> fds;
    for (const auto& pRobot : robots)
        fds.push_back(pRobot->masterFd());
    std::vector<qint64> arrivals;
    std::thread reader([&] { arrivals = firstBytesAtUs(fds, kWaitMs); });
    const bool bWritten = write();
    reader.join();
    if (!bWritten || std::find(arrivals.begin(), arrivals.end(), -1) != arrivals.end())
        return NAN;
    const auto range = std::minmax_element(arrivals.begin(), arrivals.end());
    return (*range.second - *range.first) / 1000.0;
}

double p99(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty()
        ? NAN
        : values[std::min(values.size() - 1, static_cast<size_t>(std::ceil(values.size() * 0.99)) - 1)];
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int nRuns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::vector<std::unique_ptr<PtyRobotFixture>> robots;
    robots.emplace_back(new PtyRobotFixture(UsbDeviceSpec(), PtyRobotFixture::Roots::LeftToTest));
    for (int i = 1; i < kRobots; ++i) {
        robots.emplace_back(new PtyRobotFixture(UsbDeviceSpec(), PtyRobotFixture::Roots::LeftToTest));
        const UsbDeviceSpec spec =
            UsbDeviceSpec::serialRobot(QStringLiteral("1-%1").arg(i + 1), QStringLiteral("ttyUSB%1").arg(i),
                                       QStringLiteral("ROBOT%1").arg(i, 3, 10, QLatin1Char('0')));
        if (!robots.back()->isValid() || !robots.front()->addRobot(*robots.back(), spec)) {
            std::fprintf(stderr, "robot %d could not be made\n", i + 1);
            return 1;
        }
    }
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVREL_SYSFS_ROOT"), robots.front()->sysfsRoot());
    environment.insert(QStringLiteral("TAVREL_DEV_ROOT"), robots.front()->devRoot());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());

    const QByteArray frame = QByteArray::fromHex("faaf00040500000009ed");
    std::vector<double> baseline;
    std::vector<double> together;
    for (int nRun = 0; nRun < nRuns; ++nRun) {
        baseline.push_back(spreadMs(robots, [&] {
            QThread::msleep(50);
            bool bAll = true;
            for (const auto& pRobot : robots)
                bAll = ::write(pRobot->slaveFd(), frame.constData(), static_cast<size_t>(frame.size())) == frame.size()
                    && bAll;
            return bAll;
        }));
        together.push_back(spreadMs(robots, [&] {
            QProcess ctl;
            ctl.setProcessEnvironment(environment);
            ctl.start(QStringLiteral(TAVRELCTL_BIN),
                      {QStringLiteral("--all"), QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("5")});
            const bool bDone = ctl.waitForFinished(kWaitMs) && ctl.exitCode() == 0;
            if (!bDone)
                std::fprintf(stderr, "tavrelctl: %s\n", ctl.readAllStandardError().constData());
            return bDone;
        }));
        // The robots' gap after their frame.
        QThread::msleep(300);
    }
    if (std::any_of(together.begin(), together.end(), [](double d) { return std::isnan(d); })) {
        std::fprintf(stderr, "a run did not reach every robot\n");
        return 1;
    }
    const double dBaseline = p99(baseline);
    const double dTogether = p99(together);
    std::printf("four writes in a row, p99 spread over %d runs: %.2f ms (baseline)\n", nRuns, dBaseline);
    std::printf("tavrelctl --all cmd, p99 spread over %d runs:  %.2f ms (median %.2f ms; goal <= %.0f ms)\n", nRuns,
                dTogether, BenchFigure::median(together), kGoalMs);
    char szValue[80];
    std::snprintf(szValue, sizeof szValue, "p99 %.2f ms over %d runs", dTogether, nRuns);
    char szGoal[80];
    std::snprintf(szGoal, sizeof szGoal, "<= 5 ms (four writes in a row %.2f ms)", dBaseline);
    BenchFigure::print("first-frame spread, 4 robots", szValue, szGoal, dTogether / kGoalMs, dTogether <= kGoalMs);
    return dTogether <= kGoalMs ? 0 : 1;
}
