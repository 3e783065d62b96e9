// `tavrelctl monitor` under a flood: a robot stand-in writes to the
// pseudo-terminal as fast as it takes, first while nobody reads the
// monitor's stdout (a stopped `| less`), then while a reader drains it.
// The monitor's resident memory is sampled throughout; at the end of each
// phase it gets SIGINT, and the time until it has exited is measured.
//
// Goals: peak RSS under 64 MB in each phase; SIGINT ends it within 1 s.
//
// usage: bench_monitor_flood [--seconds N]   (per phase; default 60)

#include "BenchFigure.h"
#include "PtyRobotFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

const double kRssGoalMb = 64.0;
const double kExitGoalMs = 1000.0;
const int kStartMs = 10000;
const int kSampleMs = 100;

// Turns a line such as "VmRSS: 51200 kB" into 50.0. A process that has gone, or has no such line,
// gives 0.0, which cannot raise the peak.
double rssMb(qint64 nPid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(nPid));
    if (!status.open(QIODevice::ReadOnly))
        return 0.0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0.0;
}

// The defaults mark what was not measured: a peak of 0 or an exit time of -1 is reported as a
// miss.
struct Phase {
    double dPeakRssMb = 0.0;
    double dExitMs = -1.0;
    qint64 nDrainedBytes = 0;
};

Phase runPhase(PtyRobotFixture& fixture, int nSeconds, bool bDrain)
{
    Phase phase;
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return phase;
    QProcess monitor;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVREL_SYSFS_ROOT"), fixture.sysfsRoot());
    environment.insert(QStringLiteral("TAVREL_DEV_ROOT"), fixture.devRoot());
    monitor.setProcessEnvironment(environment);
    // The output goes to a pipe of our own because QProcess would read its own pipe into memory
    // while waiting, and the reader would never really be stopped. This process closes its write
    // end after the start, so that the monitor's exit brings end of file to the reader.
    monitor.setStandardOutputFile(QStringLiteral("/proc/self/fd/%1").arg(fds[1]));
    monitor.setStandardErrorFile(QStringLiteral("/dev/null"));
    monitor.start(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("monitor")});
    ::close(fds[1]);
    if (!monitor.waitForStarted(kStartMs)) {
        ::close(fds[0]);
        return phase;
    }
    QThread::msleep(1000);
    std::atomic<bool> bStop{false};
    std::thread writer([&]() {
        const QByteArray chunk(64 * 1024, '\x5A');
        while (!bStop)
            fixture.writeToPort(chunk, 200);
    });
    // Without draining this thread ends at once, but the read end stays open: the pipe fills and
    // the monitor's writes wait rather than fail.
    std::thread reader([&]() {
        char buffer[65536];
        while (bDrain && !bStop) {
            pollfd readable {fds[0], POLLIN, 0};
            // The 100 ms limit lets the loop notice bStop even when the monitor prints nothing.
            if (::poll(&readable, 1, 100) == 1) {
                const ssize_t nRead = ::read(fds[0], buffer, sizeof(buffer));
                if (nRead <= 0)
                    break;
                // Only this thread touches the byte count until the join; the main thread writes
                // the other members of phase meanwhile.
                phase.nDrainedBytes += nRead;
            }
        }
    });
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < nSeconds * 1000LL && monitor.state() == QProcess::Running) {
        phase.dPeakRssMb = qMax(phase.dPeakRssMb, rssMb(monitor.processId()));
        // This paces the sampling and also lets QProcess notice an exit, since no event loop runs
        // here to update state().
        monitor.waitForFinished(kSampleMs);
    }
    // A monitor that died during the flood skips this block and keeps -1, so an early exit is not
    // taken for a quick one.
    if (monitor.state() == QProcess::Running) {
        QElapsedTimer exitTimer;
        exitTimer.start();
        ::kill(static_cast<pid_t>(monitor.processId()), SIGINT);
        // The wait is ten times the goal, so a slow exit still yields a figure; after that the
        // monitor is killed and the time stays -1.
        if (monitor.waitForFinished(10000))
            phase.dExitMs = exitTimer.nsecsElapsed() / 1e6;
        else
            monitor.kill();
    }
    monitor.waitForFinished(2000);
    // The flag must be set before the joins, as the writer ends on nothing else, and the read end
    // may be closed only once the reader has finished with it.
    bStop = true;
    writer.join();
    reader.join();
    ::close(fds[0]);
    return phase;
}

void report(const char* pszPhase, const Phase& phase)
{
    char szName[128];
    char szValue[64];
    std::snprintf(szName, sizeof(szName), "monitor flood, %s: peak RSS", pszPhase);
    std::snprintf(szValue, sizeof(szValue), "%.1f MB", phase.dPeakRssMb);
    // A peak of 48 MB gives a ratio of 0.75 and passes; exactly 64 MB misses.
    BenchFigure::print(szName, szValue, "< 64 MB", phase.dPeakRssMb / kRssGoalMb, phase.dPeakRssMb > 0 && phase.dPeakRssMb < kRssGoalMb);
    std::snprintf(szName, sizeof(szName), "monitor flood, %s: SIGINT to exit", pszPhase);
    std::snprintf(szValue, sizeof(szValue), "%.0f ms", phase.dExitMs);
    BenchFigure::print(szName, szValue, "< 1000 ms", phase.dExitMs / kExitGoalMs, phase.dExitMs >= 0 && phase.dExitMs < kExitGoalMs);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int nSeconds = 60;
    const QStringList args = QCoreApplication::arguments();
    const int nAt = args.indexOf(QStringLiteral("--seconds"));
    // indexOf gives -1 when the option is absent, and index 0 is the program name. A value that is
    // no number becomes 0 and then 1 second.
    if (nAt > 0 && nAt + 1 < args.size())
        nSeconds = qMax(1, args.at(nAt + 1).toInt());
    PtyRobotFixture fixture(UsbDeviceSpec(), PtyRobotFixture::Roots::LeftToTest);
    if (!fixture.isValid()) {
        std::fprintf(stderr, "bench_monitor_flood: %s\n", qPrintable(fixture.errorString()));
        return 1;
    }
    std::printf("flood of %d s per phase\n", nSeconds);
    // Each phase starts a fresh monitor on the same fixture, so memory gathered in the first
    // cannot show in the second.
    const Phase stalled = runPhase(fixture, nSeconds, false);
    report("stopped reader", stalled);
    const Phase drained = runPhase(fixture, nSeconds, true);
    std::printf("drained reader took %.1f MB of output\n", drained.nDrainedBytes / 1e6);
    report("draining reader", drained);
    // Missed goals show only in the printed figures; the exit status stays 0.
    return 0;
}
