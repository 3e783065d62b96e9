// Does the GUI thread keep serving events while a panel sends a file?
// A 50 ms timer runs on the GUI thread; its gaps are measured with the window
// idle (baseline), during a file transfer from the play panel (the send runs
// on the panel's worker thread), and during the same transfer run on the GUI
// thread itself, which is what the worker prevents. Goal: no gap over 100 ms
// during the panel's transfer.
#include "BenchFigure.h"
#include "NorvMyPlayWidget.h"
#include "NorvTransferView.h"
#include "PtyRobotFixture.h"
#include "Robot/RobotController.h"
#include "mainwindow.h"
#include "qeldataprocessor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {
const int kTickMs = 50;

struct Gaps {
    std::vector<qint64> vecMs;
    qint64 maxMs() const { return vecMs.empty() ? 0 : *std::max_element(vecMs.begin(), vecMs.end()); }
    // dP runs from 0 to 1; more would index past the end. The index is cut down, not rounded: with
    // 60 gaps p50 is entry 29 (29.5) and p99 is entry 58 (58.41), the one below the maximum.
    // Sorting a copy keeps vecMs in tick order.
    qint64 percentileMs(double dP) const
    {
        if (vecMs.empty())
            return 0;
        std::vector<qint64> sorted(vecMs);
        std::sort(sorted.begin(), sorted.end());
        return sorted[static_cast<size_t>(dP * static_cast<double>(sorted.size() - 1))];
    }
};

// Runs the event loop with a 50 ms timer until bDone() holds; returns the
// gaps between consecutive ticks.
template <typename Done>
Gaps measureTicks(Done bDone, const std::function<void()>& onFirstTick = {})
{
    Gaps gaps;
    QElapsedTimer clock;
    QTimer timer;
    // Qt's default coarse timers may be off by 5 %, here 2.5 ms, which would blur the gaps.
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(kTickMs);
    qint64 nLast = 0;
    bool bStarted = false;
    QEventLoop loop;
    QObject::connect(&timer, &QTimer::timeout, [&]() {
        const qint64 nNow = clock.elapsed();
        if (!bStarted) {
            // Whatever this starts counts against the next tick's gap.
            bStarted = true;
            // Set before onFirstTick runs, so a call that blocks for 5 s appears as a gap of about
            // 5 s at the second tick.
            nLast = nNow;
            if (onFirstTick)
                onFirstTick();
            return;
        }
        gaps.vecMs.push_back(nNow - nLast);
        nLast = nNow;
        // Asked only at ticks and after the gap is stored, so the gap in which the work ended is
        // counted and the result has at least one entry.
        if (bDone())
            loop.quit();
    });
    clock.start();
    timer.start();
    loop.exec();
    return gaps;
}

void report(const char* pszPhase, const Gaps& gaps, const Gaps& baseline)
{
    // Compares the longest gaps, not the typical ones: 5000 ms against a baseline of 50 ms gives
    // 100. A baseline of 0 gives 0 instead of a division by zero.
    const double dRatio =
        baseline.maxMs() > 0 ? static_cast<double>(gaps.maxMs()) / static_cast<double>(baseline.maxMs()) : 0.0;
    std::printf("%-34s ticks %4zu  p50 %4lld ms  p99 %5lld ms  max %5lld ms  max/baseline %6.2f\n", pszPhase,
                gaps.vecMs.size(), static_cast<long long>(gaps.percentileMs(0.5)),
                static_cast<long long>(gaps.percentileMs(0.99)), static_cast<long long>(gaps.maxMs()), dRatio);
}
}

int main(int argc, char* argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: %s\nMeasures the GUI thread's 50 ms timer gaps while the play panel sends a file to a\n"
                    "simulated robot (a pseudo-terminal), against an idle baseline and a send on the GUI thread.\n",
                    argv[0]);
        return 0;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    PtyRobotFixture robot;
    if (!robot.isValid()) {
        std::fprintf(stderr, "no simulated robot: %s\n", qPrintable(robot.errorString()));
        return 1;
    }
    std::atomic<bool> bDraining{true};
    std::atomic<long long> nReceived{0};
    // Reads at the robot's end throughout: without a reader the pseudo-terminal's buffer could
    // fill and hold up the sender.
    std::thread drainer([&]() {
        while (bDraining)
            nReceived += robot.drainFromPort(20).size();
    });

    // A failed connection sets this instead of returning: leaving main while drainer is still
    // joinable would end the process through std::terminate.
    int nResult = 0;
    {
        // Lives in its own block so that it is destroyed while the drainer is still reading the
        // line.
        MainWindow window;
        window.show();
        if (!g_pRobotController->Req_Connect()) {
            std::fprintf(stderr, "the simulated robot could not be opened\n");
            nResult = 1;
        } else {
            QTemporaryDir dir;
            const QString strPath = dir.filePath(QStringLiteral("bench.act"));
            QFile file(strPath);
            const QByteArray data(4 * 128, 'x');  // four chunks: about 5 s of paced sends
            file.open(QIODevice::WriteOnly);
            file.write(data);
            file.close();
            auto* pPlay = window.findChild<NorvMyPlayWidget*>();

            QElapsedTimer idle;
            idle.start();
            const Gaps baseline = measureTicks([&]() { return idle.elapsed() > 3000; });

            pPlay->setFilePath(strPath);
            bool bSent = false;
            // sendSelectedFile() is called inside the first tick, so the time it holds the GUI
            // thread before it returns counts in the first gap.
            const Gaps worker = measureTicks([&]() { return bSent && !pPlay->transferView()->isBusy(); },
                                             [&]() { bSent = pPlay->sendSelectedFile(); });
            if (!bSent)
                std::fprintf(stderr, "the panel refused the transfer: %s\n",
                             qPrintable(pPlay->transferView()->statusText()));

            QelDataProcessor processor;
            // Req_SendFile is handed a writable pointer; calling data() on this copy detaches it,
            // so the original keeps its bytes.
            QByteArray copy(data);
            bool bBlockingDone = false;
            // The send runs inside the first tick's handler, so no tick can come until it returns:
            // the phase has a single gap, and its p50, p99 and max are the same number.
            const Gaps blocking = measureTicks([&]() { return bBlockingDone; }, [&]() {
                processor.Req_SendFile(3, reinterpret_cast<unsigned char*>(copy.data()), copy.size());
                bBlockingDone = true;
            });

            std::printf("GUI timer every %d ms; robot received %lld bytes\n", kTickMs, nReceived.load());
            report("idle window (baseline)", baseline, baseline);
            report("transfer on the panel's worker", worker, baseline);
            report("same transfer on the GUI thread", blocking, baseline);
            std::printf("goal: max gap during the panel's transfer <= 100 ms: %s\n",
                        worker.maxMs() <= 100 ? "met" : "NOT met");
            char szValue[64];
            std::snprintf(szValue, sizeof szValue, "%lld ms max gap", static_cast<long long>(worker.maxMs()));
            char szGoal[64];
            std::snprintf(szGoal, sizeof szGoal, "<= 100 ms (idle %lld ms)", static_cast<long long>(baseline.maxMs()));
            // The ratio is the share of the 100 ms limit used up: 60 ms gives 0.60.
            BenchFigure::print("panel GUI gap while sending", szValue, szGoal, static_cast<double>(worker.maxMs()) / 100.0,
                               bSent && worker.maxMs() <= 100);
        }
        window.close();
    }
    // The flag has to fall before the join, or the drainer's loop would never end.
    bDraining = false;
    drainer.join();
    return nResult;
}
