// Hot-plug latency and idle cost of the program.
//
// 1. Arrival: the fixture robot (a pseudo-terminal behind a USB-serial device
//    in a tree laid out like sysfs) is moved into place; the delay until the
//    controller's WM_MSG_ROBOT_CONNECT notification is reported as a ratio to
//    the 1500 ms connect delay.
// 2. Removal while open: when the arrival opened the link, the device is
//    taken away; the delay until the notification with flag 0 is reported as
//    a ratio to the 200 ms disconnect delay.
// Each delay is taken from the return of the fixture's plug/unplug call (the
// tree has changed, the pseudo-terminal is made or closed) and split into the
// device-change message's delivery and the rest (the timer plus the opening or
// closing that the controller does before notifying). The baseline, measured
// in the same run, is a bare precise single-shot timer of each delay in the
// same event loop. Goal: within 1.01 of each.
// 3. Idle: CPU time the program (main window, controller, device watch) uses
//    over 10 s with no device. Goal: under 10 ms. Baseline: a bare
//    QApplication's event loop over the same time, before the window exists.
//
// Usage: bench_hotplug [rounds] [idle seconds]   (default 5, 10)

#include "LinkStateRecorder.h"
#include "PtyRobotFixture.h"

#include "Robot/RobotController.h"
#include "mainwindow.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr double kConnectDelayMs = 1500.0;
constexpr double kDisconnectDelayMs = 200.0;

// Installed after the main window, so it sees each message first; its times
// are on the clock of the link-state recorder.
class MessageClock : public QAbstractNativeEventFilter
{
public:
    explicit MessageClock(const LinkStateRecorder& clock)
        : m_clock(clock)
    {
    }
    bool nativeEventFilter(const QByteArray&, void* message, long*) override
    {
        if (static_cast<MSG*>(message)->message == WM_DEVICECHANGE)
            m_dLastMs = m_clock.now();
        return false;
    }
    double m_dLastMs = 0;

private:
    const LinkStateRecorder& m_clock;
};

struct Delay {
    double dTotal;
    double dDelivery;
};

bool runUntil(const std::function<bool()>& done, int nTimeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < nTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

void runFor(int nMs)
{
    QEventLoop loop;
    QTimer::singleShot(nMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The event loop's own latency for a precise single-shot timer.
double bareTimerMs(int nDelayMs)
{
    QElapsedTimer clock;
    QEventLoop loop;
    double dFired = 0;
    QTimer::singleShot(nDelayMs, Qt::PreciseTimer, &loop, [&]() {
        dFired = clock.nsecsElapsed() / 1e6;
        loop.quit();
    });
    clock.start();
    loop.exec();
    return dFired;
}

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void report(const char* pszWhat, const std::vector<Delay>& delays, double dNominal, double dBaseline)
{
    std::vector<double> totals;
    std::vector<double> deliveries;
    for (const Delay& delay : delays) {
        totals.push_back(delay.dTotal);
        deliveries.push_back(delay.dDelivery);
    }
    const double dMedian = median(totals);
    const double dWorst = *std::max_element(totals.begin(), totals.end());
    std::printf("%s: median %.1f ms, worst %.1f ms over %zu rounds\n", pszWhat, dMedian, dWorst, delays.size());
    std::printf("  ratio to %.0f ms: median %.4f, worst %.4f (goal <= 1.01)\n", dNominal, dMedian / dNominal,
                dWorst / dNominal);
    std::printf("  of which message delivery: median %.2f ms, worst %.2f ms; timer and controller: median %.1f ms\n",
                median(deliveries), *std::max_element(deliveries.begin(), deliveries.end()), dMedian - median(deliveries));
    std::printf("  baseline, bare %.0f ms timer: %.1f ms, ratio %.4f\n", dNominal, dBaseline, dBaseline / dNominal);
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int nRounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int nIdleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;

    PtyRobotFixture fixture;  // points TAVREL_SYSFS_ROOT and TAVREL_DEV_ROOT at its tree
    if (!fixture.isValid() || !fixture.unplug()) {
        std::fprintf(stderr, "bench_hotplug: fixture: %s\n", qPrintable(fixture.errorString()));
        return 1;
    }
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& strMessage) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(strMessage));
    });

    double dCpuBefore = cpuMs();
    runFor(nIdleSeconds * 1000);
    const double dBareIdleCpu = cpuMs() - dCpuBefore;

    MainWindow window;
    window.show();
    app.installNativeEventFilter(&window);
    LinkStateRecorder observer(g_pRobotController);
    if (!runUntil([&]() { return !observer.states().empty(); }, 10000)) {
        std::fprintf(stderr, "bench_hotplug: no start-up notification\n");
        return 1;
    }

    const double dBareConnect = bareTimerMs(1500);
    const double dBareDisconnect = bareTimerMs(200);

    dCpuBefore = cpuMs();
    runFor(nIdleSeconds * 1000);
    const double dIdleCpu = cpuMs() - dCpuBefore;

    MessageClock messageClock(observer);
    app.installNativeEventFilter(&messageClock);
    std::vector<Delay> arrivals;
    std::vector<Delay> removals;
    for (int nRound = 0; nRound < nRounds; ++nRound) {
        std::size_t nSeen = observer.states().size();
        if (!fixture.plug()) {
            std::fprintf(stderr, "bench_hotplug: plug: %s\n", qPrintable(fixture.errorString()));
            return 1;
        }
        const double dPlugged = observer.now();
        if (!runUntil([&]() { return observer.states().size() > nSeen; }, 10000)) {
            std::fprintf(stderr, "bench_hotplug: no notification after an arrival\n");
            return 1;
        }
        const unsigned int nConnected = observer.states().back();
        arrivals.push_back({observer.times().back() - dPlugged, messageClock.m_dLastMs - dPlugged});
        nSeen = observer.states().size();
        if (!fixture.unplug()) {
            std::fprintf(stderr, "bench_hotplug: unplug: %s\n", qPrintable(fixture.errorString()));
            return 1;
        }
        const double dUnplugged = observer.now();
        if (nConnected) {
            if (!runUntil([&]() { return observer.states().size() > nSeen; }, 10000)) {
                std::fprintf(stderr, "bench_hotplug: no notification after a removal while open\n");
                return 1;
            }
            removals.push_back({observer.times().back() - dUnplugged, messageClock.m_dLastMs - dUnplugged});
        } else {
            runFor(300);  // the removal of a closed link changes nothing
        }
    }
    app.removeNativeEventFilter(&messageClock);

    report("arrival -> WM_MSG_ROBOT_CONNECT", arrivals, kConnectDelayMs, dBareConnect);
    if (removals.empty())
        std::printf("removal while open -> notification: pending: the fixture robot could not be opened "
                    "(every arrival notified flag 0)\n");
    else
        report("removal while open -> notification", removals, kDisconnectDelayMs, dBareDisconnect);
    std::printf("idle CPU over %d s with no device: %.2f ms (goal < 10 ms: ratio to goal %.3f)\n", nIdleSeconds,
                dIdleCpu, dIdleCpu / 10.0);
    std::printf("  baseline, bare event loop over %d s: %.2f ms\n", nIdleSeconds, dBareIdleCpu);
    return 0;
}
