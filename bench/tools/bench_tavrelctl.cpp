// How long a one-frame `tavrelctl cmd` takes end to end with the robot
// present, next to `tavrelctl list` (start-up and device lookup only), both
// against robot-sim. Runs are 300 ms apart so that the robot's gap between
// sends (kept across processes) is never what is measured. tavrelctl gets a
// private runtime folder, as in a desktop session: without one it keeps the
// port until the gap after its frame has passed, and that would be measured.
#include "BenchFigure.h"
#include "ToolProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double runMs(const QStringList& args, const QProcessEnvironment& environment)
{
    QElapsedTimer timer;
    timer.start();
    const CtlResult result = runTavrelctl(args, environment, 30000);
    const double nMs = timer.nsecsElapsed() / 1e6;
    if (result.nExitCode != 0) {
        std::fprintf(stderr, "tavrelctl %s failed (%d)\n", qPrintable(args.join(QLatin1Char(' '))), result.nExitCode);
        std::exit(1);
    }
    return nMs;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int nRuns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    RobotSimProcess sim;
    if (!sim.start()) {
        std::fprintf(stderr, "robot-sim did not start\n");
        return 1;
    }
    // Made with mode 0700, as a session's runtime folder is.
    QTemporaryDir runtime;
    if (!runtime.isValid()) {
        std::fprintf(stderr, "no runtime folder: %s\n", qPrintable(runtime.errorString()));
        return 1;
    }
    QProcessEnvironment environment = sim.environment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    std::vector<double> list;
    std::vector<double> cmd;
    for (int i = 0; i < nRuns; ++i) {
        list.push_back(runMs({QStringLiteral("list")}, environment));
        QThread::msleep(300);
        cmd.push_back(runMs({QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("5")}, environment));
        QThread::msleep(300);
    }
    const double nList = BenchFigure::median(list);
    const double nCmd = BenchFigure::median(cmd);
    std::printf("tavrelctl list      median of %d: %7.1f ms (baseline)\n", nRuns, nList);
    std::printf("tavrelctl cmd 04 5  median of %d: %7.1f ms  (+%.1f ms, %.2f x list; goal: within 200 ms)\n", nRuns, nCmd,
                nCmd - nList, nCmd / nList);
    char szValue[64];
    std::snprintf(szValue, sizeof szValue, "+%.1f ms (%.1f ms)", nCmd - nList, nCmd);
    char szGoal[64];
    std::snprintf(szGoal, sizeof szGoal, "<= list %.1f ms + 200 ms", nList);
    BenchFigure::print("tavrelctl cmd latency", szValue, szGoal, (nCmd - nList) / 200.0, nCmd - nList <= 200.0);
    return 0;
}
