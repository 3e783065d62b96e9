// How fast `tavrelctl monitor` prints what the robot sends: N MiB pushed
// through a pseudo-terminal into a running monitor, every printed byte checked
// in order, against a plain read() loop on the same pseudo-terminal in the
// same run, the fastest line of the robot's adapter (an FT232R at 3 Mbaud,
// 300 KB/s) and the goal of 600 KB/s. The monitor's CPU time per received
// megabyte (10^6 bytes) covers its whole run, start-up included.
//
// A second run reads the monitor's output as a reader that keeps stopping
// does (0.6 s away every 0.3 s): the monitor holds receiving back while its
// output waits, and every byte must still be printed, in order. Goal: none
// lost, none wrong.
//
// A third run goes through `tavrelctl serve` holding the robot: the bytes
// travel from the owner to the monitor over the owner's socket. Goal: 600
// KB/s with every byte in order.
//
// usage: bench_monitor_throughput [--mib N]   (default 4)

#include "BenchFigure.h"
#include "PtyRobotFixture.h"
#include "PtyThroughput.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <thread>

using namespace PtyThroughput;

namespace {
const double kFastestLineBytesPerSecond = 300000.0;
const double kGoalBytesPerSecond = 600000.0;
const int kStartMs = 10000;
// The monitoring thread's start discards what the line holds; the stream
// begins after it.
const int kSettleMs = 300;

int hexDigit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// Takes the monitor's lines, "hh:mm:ss.zzz  XX XX ...", as they come.
class PrintedBytes
{
public:
    Result result;
    qint64 nBadLines = 0;

    void feed(const QByteArray& output)
    {
        m_partial += output;
        int nStart = 0;
        for (int nEnd = m_partial.indexOf('\n'); nEnd >= 0; nEnd = m_partial.indexOf('\n', nStart)) {
            line(m_partial.constData() + nStart, nEnd - nStart);
            nStart = nEnd + 1;
        }
        m_partial.remove(0, nStart);
    }

private:
    void line(const char* pLine, int nLength)
    {
        const int nBytesAt = QByteArray::fromRawData(pLine, nLength).indexOf("  ");
        if (nBytesAt < 0) {
            ++nBadLines;
            return;
        }
        for (int i = nBytesAt + 2; i < nLength; i += 3) {
            const int nHigh = hexDigit(pLine[i]);
            const int nLow = i + 1 < nLength ? hexDigit(pLine[i + 1]) : -1;
            if (nHigh < 0 || nLow < 0) {
                ++nBadLines;
                return;
            }
            count(result, static_cast<unsigned char>(nHigh * 16 + nLow));
        }
    }

    QByteArray m_partial;
};

bool waitForMonitoring(QProcess& monitor)
{
    QElapsedTimer timer;
    timer.start();
    QByteArray err;
    while (!err.contains("monitoring") && timer.elapsed() < kStartMs && monitor.state() != QProcess::NotRunning) {
        monitor.waitForReadyRead(100);
        err += monitor.readAllStandardError();
    }
    if (!err.contains("monitoring"))
        std::fprintf(stderr, "tavrelctl monitor did not start monitoring: %s\n", err.constData());
    return err.contains("monitoring");
}

// The reader reads this long, then stops for the pause (when it stops at all).
const int kReadingMs = 300;
const int kStoppedMs = 600;

QProcessEnvironment robotEnvironment(const PtyRobotFixture& fixture, const QString& strRuntime)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVREL_SYSFS_ROOT"), fixture.sysfsRoot());
    environment.insert(QStringLiteral("TAVREL_DEV_ROOT"), fixture.devRoot());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), strRuntime);
    return environment;
}

// strRuntime: the runtime folder, where an owner of the robot may serve.
Result monitorRun(PtyRobotFixture& fixture, const QByteArray& data, qint64* pBadLines, bool bStoppingReader,
                  const QString& strRuntime)
{
    const double dCpuStart = childrenCpuSeconds();
    QProcess monitor;
    monitor.setProcessEnvironment(robotEnvironment(fixture, strRuntime));
    monitor.start(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("monitor")});
    if (!monitor.waitForStarted(kStartMs) || !waitForMonitoring(monitor))
        return Result();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < kSettleMs)
        monitor.waitForReadyRead(kSettleMs);
    monitor.readAllStandardOutput();

    PrintedBytes printed;
    QElapsedTimer timer;
    timer.start();
    std::thread writer([&]() { fixture.writeToPort(data, static_cast<int>(kGiveUpMs)); });
    QElapsedTimer reading;
    reading.start();
    while (printed.result.nReceived < data.size() && timer.elapsed() < kGiveUpMs
           && monitor.state() == QProcess::Running) {
        monitor.waitForReadyRead(100);
        printed.feed(monitor.readAllStandardOutput());
        if (bStoppingReader && reading.elapsed() >= kReadingMs) {
            // QProcess takes nothing off the pipe meanwhile: the monitor's
            // output backs up.
            QThread::msleep(kStoppedMs);
            reading.restart();
        }
    }
    const double dSeconds = timer.nsecsElapsed() / 1e9;
    writer.join();
    ::kill(static_cast<pid_t>(monitor.processId()), SIGINT);
    monitor.waitForFinished(kStartMs);
    printed.feed(monitor.readAllStandardOutput());
    Result result = printed.result;
    result.dSeconds = dSeconds;
    result.dCpuSeconds = childrenCpuSeconds() - dCpuStart;
    *pBadLines = printed.nBadLines;
    return result;
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The robot is seen by tavrelctl alone, which gets the roots in its own environment.
    PtyRobotFixture fixture(UsbDeviceSpec(), PtyRobotFixture::Roots::LeftToTest);
    QByteArray data;
    if (const int nStatus = prepareRun(argc, argv, fixture, &data))
        return nStatus;
    const Result baseline = plainReadLoop(fixture, data);
    // Made with mode 0700, as a session's runtime folder is.
    QTemporaryDir runtime;
    qint64 nBadLines = 0;
    const Result monitor = monitorRun(fixture, data, &nBadLines, false, runtime.path());
    qint64 nStoppingBadLines = 0;
    const Result stopping = monitorRun(fixture, data, &nStoppingBadLines, true, runtime.path());
    QProcess owner;
    owner.setProcessEnvironment(robotEnvironment(fixture, runtime.path()));
    owner.start(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("serve")});
    QByteArray ownerOut;
    for (QElapsedTimer timer; !timer.isValid() || (!ownerOut.contains("holding") && timer.elapsed() < kStartMs);) {
        if (!timer.isValid())
            timer.start();
        owner.waitForReadyRead(100);
        ownerOut += owner.readAllStandardOutput();
    }
    qint64 nOwnerBadLines = 0;
    const Result throughOwner = monitorRun(fixture, data, &nOwnerBadLines, false, runtime.path());
    owner.terminate();
    owner.waitForFinished(kStartMs);
    report("plain read() loop", baseline, data.size());
    report("tavrelctl monitor", monitor, data.size());
    report("monitor, reader stopping", stopping, data.size());
    report("monitor through the owner", throughOwner, data.size());
    const bool bIntact = monitor.intact(data.size()) && nBadLines == 0;
    std::printf("lines not understood:        %lld\n", static_cast<long long>(nBadLines));
    std::printf("monitor / plain read():      %.3f\n",
                baseline.bytesPerSecond() > 0 ? monitor.bytesPerSecond() / baseline.bytesPerSecond() : 0.0);
    std::printf("monitor / 3 Mbaud line:      %.2fx\n", monitor.bytesPerSecond() / kFastestLineBytesPerSecond);
    std::printf("monitor / 600 KB/s:          %.2fx (goal >= 1 with every byte in order: %s)\n",
                monitor.bytesPerSecond() / kGoalBytesPerSecond,
                bIntact && monitor.bytesPerSecond() >= kGoalBytesPerSecond ? "met" : "NOT met");
    char szValue[80];
    std::snprintf(szValue, sizeof szValue, "%.0f B/s (%lld lost, %lld bad lines)", monitor.bytesPerSecond(),
                  static_cast<long long>(data.size() - monitor.nReceived), static_cast<long long>(nBadLines));
    char szGoal[80];
    std::snprintf(szGoal, sizeof szGoal, ">= 600 KB/s, all in order (plain read %.0f B/s)", baseline.bytesPerSecond());
    const double dRatio = monitor.bytesPerSecond() / kGoalBytesPerSecond;
    BenchFigure::print("tavrelctl monitor throughput", szValue, szGoal, dRatio, bIntact && dRatio >= 1.0);

    const qint64 nLost = data.size() - stopping.nReceived;
    const bool bStoppingIntact = stopping.intact(data.size()) && nStoppingBadLines == 0;
    std::snprintf(szValue, sizeof szValue, "%lld lost, %lld wrong of %lld", static_cast<long long>(nLost),
                  static_cast<long long>(stopping.nWrong), static_cast<long long>(data.size()));
    std::snprintf(szGoal, sizeof szGoal, "0 lost, 0 wrong (reader away %d ms every %d ms)", kStoppedMs, kReadingMs);
    BenchFigure::print("tavrelctl monitor, stopping reader", szValue, szGoal,
                       data.size() > 0 ? static_cast<double>(stopping.nReceived - stopping.nWrong) / data.size() : 0.0,
                       bStoppingIntact);

    const bool bOwnerIntact = throughOwner.intact(data.size()) && nOwnerBadLines == 0;
    const double dOwnerRatio = throughOwner.bytesPerSecond() / kGoalBytesPerSecond;
    std::snprintf(szValue, sizeof szValue, "%.0f B/s (%lld lost, %lld bad lines)", throughOwner.bytesPerSecond(),
                  static_cast<long long>(data.size() - throughOwner.nReceived), static_cast<long long>(nOwnerBadLines));
    std::snprintf(szGoal, sizeof szGoal, ">= 600 KB/s, all in order (direct %.0f B/s)", monitor.bytesPerSecond());
    BenchFigure::print("tavrelctl monitor through the owner", szValue, szGoal, dOwnerRatio,
                       bOwnerIntact && dOwnerRatio >= 1.0);
    return bIntact && bStoppingIntact && bOwnerIntact ? 0 : 1;
}
