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
// tree has changed, the pseudo-terminal is made or closed) and split into
//    delivery   until the device-change message reaches the program,
//    timer      from there until the controller's timer event (the nominal
//               delay, the message's handling and the event loop's lateness),
//    notify     from the timer event until this benchmark's observer, the
//               last one, hears of it: the opening or closing and every
//               observer before it (the window's links and panels).
// The notify part is split once more afterwards, with the robot present, by
// timing the controller's automatic opening and closing and one notification
// to all observers by themselves.
// The baseline, measured in the same run, is a bare precise single-shot timer
// of each delay in the same event loop. Goal: within 1.01 of each.
// 3. Idle: CPU time the program (main window, controller, device watch) uses
//    over 10 s with no device, and how often its GUI thread woke up and how
//    many timer events it handled meanwhile, while another window is active
//    (the text cursor of an active window blinks). Goal: under 10 ms and no
//    timer event. Baseline: a bare QApplication's event loop over the same
//    time, before the window exists.
//
// Usage: bench_hotplug [rounds] [idle seconds]   (default 5, 10)

#include "BenchFigure.h"
#include "LinkStateRecorder.h"
#include "PtyRobotFixture.h"

#include "Robot/RobotController.h"
#include "RobotDevice.h"
#include "RobotProtocol.h"
#include "TavrelQtCompat.h"
#include "mainwindow.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr double kConnectDelayMs = RobotProtocol::kConnectDelayMs;
constexpr double kDisconnectDelayMs = 200.0;
constexpr double kGoalRatio = 1.01;
constexpr double kIdleCpuGoalMs = 10.0;
// Between a notification and the next plug or unplug: the window words the
// new state (the devices present) right after the notification, and a
// person does not pull the robot within milliseconds of its connecting.
constexpr int kSettleMs = 500;

// Installed after the main window, so it sees each message first; its times
// are on the clock of the link-state recorder.
class MessageClock : public QAbstractNativeEventFilter
{
public:
    explicit MessageClock(const LinkStateRecorder& clock)
        : m_clock(clock)
    {
    }
    bool nativeEventFilter(const QByteArray&, void* message, TavrelQt::NativeEventResult*) override
    {
        if (static_cast<MSG*>(message)->message == WM_DEVICECHANGE)
            m_dLastMs = m_clock.now();
        return false;
    }
    double m_dLastMs = 0;

private:
    const LinkStateRecorder& m_clock;
};

// When the controller's last timer event came, on the recorder's clock.
class TimerClock : public QObject
{
public:
    explicit TimerClock(const LinkStateRecorder& clock)
        : m_clock(clock)
    {
    }
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Timer)
            m_dLastMs = m_clock.now();
        return QObject::eventFilter(pWatched, pEvent);
    }
    double m_dLastMs = 0;

private:
    const LinkStateRecorder& m_clock;
};

// Timer events handled by any object of the application but the one given
// (the benchmark's own timer that ends the idle time).
class TimerEventCounter : public QObject
{
public:
    explicit TimerEventCounter(const QObject* pIgnored)
        : m_pIgnored(pIgnored)
    {
    }
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Timer && pWatched != m_pIgnored) {
            ++m_nTimerEvents;
            ++m_byReceiver[QString::fromLatin1(pWatched->metaObject()->className())];
        }
        return QObject::eventFilter(pWatched, pEvent);
    }
    int m_nTimerEvents = 0;
    // Which kinds of object they went to: "QTimer 40, ...".
    QString receivers() const
    {
        QStringList parts;
        for (auto it = m_byReceiver.cbegin(); it != m_byReceiver.cend(); ++it)
            parts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
        return parts.join(QStringLiteral(", "));
    }

private:
    const QObject* m_pIgnored;
    QMap<QString, int> m_byReceiver;
};

struct Delay {
    double dTotal;
    double dDelivery;
    double dTimer;
    double dNotify;
};

struct Idle {
    double dCpuMs = 0;
    int nWakeUps = 0;
    int nTimerEvents = 0;
    QString strTimerReceivers;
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

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The process's CPU time over nMs of its event loop, the GUI thread's
// wake-ups and the timer events it handled; the one timer that ends the
// time is not counted.
Idle idleFor(int nMs)
{
    QTimer end;
    end.setSingleShot(true);
    end.setTimerType(Qt::PreciseTimer);
    TimerEventCounter counter(&end);
    Idle idle;
    QAbstractEventDispatcher* pDispatcher = QAbstractEventDispatcher::instance();
    const QMetaObject::Connection awake =
        QObject::connect(pDispatcher, &QAbstractEventDispatcher::awake, [&idle]() { ++idle.nWakeUps; });
    qApp->installEventFilter(&counter);
    QEventLoop loop;
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    const double dCpuBefore = cpuMs();
    end.start(nMs);
    loop.exec();
    idle.dCpuMs = cpuMs() - dCpuBefore;
    qApp->removeEventFilter(&counter);
    QObject::disconnect(awake);
    idle.nTimerEvents = counter.m_nTimerEvents;
    idle.strTimerReceivers = counter.receivers();
    // The wake-up for the end timer itself.
    idle.nWakeUps = std::max(0, idle.nWakeUps - 1);
    return idle;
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

double medianOf(const std::vector<Delay>& delays, double Delay::*pPart)
{
    std::vector<double> values;
    for (const Delay& delay : delays)
        values.push_back(delay.*pPart);
    return BenchFigure::median(values);
}

double worstOf(const std::vector<Delay>& delays, double Delay::*pPart)
{
    double dWorst = 0;
    for (const Delay& delay : delays)
        dWorst = std::max(dWorst, delay.*pPart);
    return dWorst;
}

void report(const char* pszWhat, const char* pszFigure, const std::vector<Delay>& delays, double dNominal,
            double dBaseline)
{
    const double dMedian = medianOf(delays, &Delay::dTotal);
    const double dWorst = worstOf(delays, &Delay::dTotal);
    std::printf("%s: median %.1f ms, worst %.1f ms over %zu rounds\n", pszWhat, dMedian, dWorst, delays.size());
    std::printf("  ratio to %.0f ms: median %.4f, worst %.4f (goal <= %.2f)\n", dNominal, dMedian / dNominal,
                dWorst / dNominal, kGoalRatio);
    std::printf("  of which message delivery: median %.2f ms, worst %.2f ms; timer and controller: median %.1f ms\n",
                medianOf(delays, &Delay::dDelivery), worstOf(delays, &Delay::dDelivery),
                dMedian - medianOf(delays, &Delay::dDelivery));
    std::printf("  split: delivery %.2f ms | message to timer event %.2f ms (%.2f over %.0f ms) | timer event to "
                "notification %.2f ms (medians; worst %.2f / %.2f / %.2f)\n",
                medianOf(delays, &Delay::dDelivery), medianOf(delays, &Delay::dTimer),
                medianOf(delays, &Delay::dTimer) - dNominal, dNominal, medianOf(delays, &Delay::dNotify),
                worstOf(delays, &Delay::dDelivery), worstOf(delays, &Delay::dTimer), worstOf(delays, &Delay::dNotify));
    std::printf("  baseline, bare %.0f ms timer: %.1f ms, ratio %.4f\n", dNominal, dBaseline, dBaseline / dNominal);
    char szValue[64];
    std::snprintf(szValue, sizeof szValue, "%.1f ms (worst %.1f)", dMedian, dWorst);
    char szGoal[64];
    std::snprintf(szGoal, sizeof szGoal, "<= %.2f x %.0f ms (bare timer %.4f)", kGoalRatio, dNominal,
                  dBaseline / dNominal);
    BenchFigure::print(pszFigure, szValue, szGoal, dMedian / dNominal, dMedian / dNominal <= kGoalRatio);
}

// The parts of the notify step by themselves, with the robot present: the
// controller's automatic opening and closing, and one notification to all
// observers while the link is up and once it is down.
void splitNotify(LinkStateRecorder& observer, int nRounds)
{
    CRobotController* pController = g_pRobotController;
    std::vector<double> opens;
    std::vector<double> closes;
    std::vector<double> upNotes;
    std::vector<double> downNotes;
    QElapsedTimer clock;
    for (int i = 0; i < nRounds; ++i) {
        clock.start();
        const int nOpened = pController->Req_AutoOpenPort();
        opens.push_back(clock.nsecsElapsed() / 1e6);
        if (!nOpened) {
            std::printf("  notify split: the robot did not open\n");
            return;
        }
        clock.start();
        pController->NotifyObservers(static_cast<int>(WM_MSG_ROBOT_CONNECT), 0, 1, 0);
        upNotes.push_back(clock.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
        clock.start();
        pController->Req_ClosePort();
        closes.push_back(clock.nsecsElapsed() / 1e6);
        clock.start();
        pController->NotifyObservers(static_cast<int>(WM_MSG_ROBOT_CONNECT), 0, 0, 0);
        downNotes.push_back(clock.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
    }
    // What a link's status costs when it is worked out: the devices present,
    // as the status of a closed link looks for them (an open link's status
    // names the device the controller recorded at the open).
    std::vector<double> presents;
    for (int i = 0; i < nRounds; ++i) {
        clock.start();
        const QList<RobotDevice> devices = RobotDevice::present();
        presents.push_back(clock.nsecsElapsed() / 1e6);
    }
    observer.clear();
    std::printf("  notify split (medians of %d): Req_AutoOpenPort %.2f ms, notification of the link up to all "
                "observers %.2f ms; Req_ClosePort %.2f ms, notification of the link down %.2f ms\n",
                nRounds, BenchFigure::median(opens), BenchFigure::median(upNotes), BenchFigure::median(closes), BenchFigure::median(downNotes));
    std::printf("  of which could be the status's device lookup: RobotDevice::present() %.2f ms, "
                "each time the status of a closed link is worked out\n",
                BenchFigure::median(presents));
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

    const Idle bareIdle = idleFor(nIdleSeconds * 1000);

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

    // The user works in another program: a text field of the window that
    // has the focus blinks its cursor only while the window is active.
    QWidget otherProgram;
    otherProgram.show();
    otherProgram.activateWindow();
    QCoreApplication::processEvents();
    const Idle idle = idleFor(nIdleSeconds * 1000);
    otherProgram.hide();
    window.activateWindow();

    MessageClock messageClock(observer);
    app.installNativeEventFilter(&messageClock);
    TimerClock timerClock(observer);
    g_pRobotController->installEventFilter(&timerClock);
    std::vector<Delay> arrivals;
    std::vector<Delay> removals;
    const auto delaySince = [&](double dStart) {
        const double dNotified = observer.times().back();
        return Delay{dNotified - dStart, messageClock.m_dLastMs - dStart, timerClock.m_dLastMs - messageClock.m_dLastMs,
                     dNotified - timerClock.m_dLastMs};
    };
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
        arrivals.push_back(delaySince(dPlugged));
        runFor(kSettleMs);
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
            removals.push_back(delaySince(dUnplugged));
            runFor(kSettleMs);
        } else {
            runFor(300);  // the removal of a closed link changes nothing
        }
    }
    g_pRobotController->removeEventFilter(&timerClock);
    app.removeNativeEventFilter(&messageClock);

    report("arrival -> WM_MSG_ROBOT_CONNECT", "hotplug arrival -> connected", arrivals, kConnectDelayMs, dBareConnect);
    if (removals.empty()) {
        std::printf("removal while open -> notification: pending: the fixture robot could not be opened "
                    "(every arrival notified flag 0)\n");
        BenchFigure::print("hotplug removal -> disconnected", "none (never connected)", "<= 1.01 x 200 ms", 0, false);
    } else {
        report("removal while open -> notification", "hotplug removal -> disconnected", removals, kDisconnectDelayMs,
               dBareDisconnect);
    }

    // With the robot present but the program's link closed: the device is
    // plugged without the program acting on it (its connect timer is let
    // run out first).
    if (fixture.plug()) {
        runFor(static_cast<int>(kConnectDelayMs) + 500);
        g_pRobotController->Req_ClosePort();
        splitNotify(observer, nRounds);
        fixture.unplug();
    }

    std::printf("idle CPU over %d s with no device: %.2f ms (goal < %.0f ms: ratio to goal %.3f)\n", nIdleSeconds,
                idle.dCpuMs, kIdleCpuGoalMs, idle.dCpuMs / kIdleCpuGoalMs);
    std::printf("  GUI thread wake-ups %d, timer events %d (goal 0)%s%s\n", idle.nWakeUps, idle.nTimerEvents,
                idle.nTimerEvents ? ", to: " : "", qPrintable(idle.strTimerReceivers));
    std::printf("  baseline, bare event loop over %d s: %.2f ms, %d wake-ups, %d timer events\n", nIdleSeconds,
                bareIdle.dCpuMs, bareIdle.nWakeUps, bareIdle.nTimerEvents);
    char szValue[64];
    char szGoal[64];
    std::snprintf(szValue, sizeof szValue, "%.2f ms over %d s", idle.dCpuMs, nIdleSeconds);
    std::snprintf(szGoal, sizeof szGoal, "< %.0f ms (bare loop %.2f ms)", kIdleCpuGoalMs, bareIdle.dCpuMs);
    BenchFigure::print("idle CPU, no robot", szValue, szGoal, idle.dCpuMs / kIdleCpuGoalMs, idle.dCpuMs < kIdleCpuGoalMs);
    std::snprintf(szValue, sizeof szValue, "%d (%d wake-ups) over %d s", idle.nTimerEvents, idle.nWakeUps,
                  nIdleSeconds);
    std::snprintf(szGoal, sizeof szGoal, "0 (bare loop %d wake-ups)", bareIdle.nWakeUps);
    BenchFigure::print("idle timer events, no robot", szValue, szGoal, idle.nTimerEvents, idle.nTimerEvents == 0);
    return 0;
}
