// How long a one-frame `tavrelctl cmd` takes end to end with the robot
// present, next to `tavrelctl list` (start-up and device lookup only), both
// against robot-sim; then the same command through `tavrelctl serve` holding
// the robot, next to the direct one. Runs are 300 ms apart so that the robot's gap between
// sends (kept across processes) is never what is measured. tavrelctl gets a
// private runtime folder, as in a desktop session: without one it keeps the
// port until the gap after its frame has passed, and that would be measured.
#include "BenchFigure.h"
#include "ToolProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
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

// `tavrelctl serve` holding the robot, once it says so.
bool startOwner(QProcess& owner, const QProcessEnvironment& environment)
{
    owner.setProcessEnvironment(environment);
    owner.start(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("serve")});
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (!out.contains("serving on") && timer.elapsed() < 10000 && owner.state() != QProcess::NotRunning) {
        owner.waitForReadyRead(100);
        out += owner.readAllStandardOutput();
    }
    return out.contains("holding");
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
    QProcess owner;
    if (!startOwner(owner, environment)) {
        std::fprintf(stderr, "tavrelctl serve did not take the robot\n");
        return 1;
    }
    std::vector<double> throughOwner;
    for (int i = 0; i < nRuns; ++i) {
        QThread::msleep(300);
        throughOwner.push_back(runMs({QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("5")}, environment));
    }
    owner.terminate();
    owner.waitForFinished(10000);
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

    const double nOwner = BenchFigure::median(throughOwner);
    std::printf("tavrelctl cmd 04 5 through tavrelctl serve, median of %d: %7.1f ms (%+.1f ms against direct; goal: "
                "within 30 ms)\n",
                nRuns, nOwner, nOwner - nCmd);
    std::snprintf(szValue, sizeof szValue, "%+.1f ms (%.1f ms)", nOwner - nCmd, nOwner);
    std::snprintf(szGoal, sizeof szGoal, "<= direct %.1f ms + 30 ms", nCmd);
    BenchFigure::print("tavrelctl cmd through the owner", szValue, szGoal, qMax(0.0, nOwner - nCmd) / 30.0,
                       nOwner - nCmd <= 30.0);
    return 0;
}
