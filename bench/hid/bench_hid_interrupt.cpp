// How long Ctrl-C takes to end `tavrelctl send-file` on a HID robot whose
// writes wait in the device for good (a robot that takes no reports: the
// write in flight cannot be cut short, only left behind), against the same
// on a HID robot that takes them (the baseline, measured in the same run).
// Goal: the stalled robot ends within 500 ms.
//
// The robot is the hidapi stand-in, preloaded into tavrelctl, beside a
// sysfs-shaped fixture tree that lists it.
//
// usage: bench_hid_interrupt [RUNS]   (default 5)

#include "BenchFigure.h"
#include "SysfsFixtureTree.h"
#include "UsbDeviceSpec.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
const int kGoalMs = 500;
const int kStartMs = 20000;
// Into the transfer: the first chunk is on its way (held, or taken and
// the next ones paced).
const int kInterruptAfterMs = 800;

bool addHidRobot(const QString& strRoot)
{
    UsbDeviceSpec device;
    device.sysName = QStringLiteral("1-2");
    device.vid = QStringLiteral("0483");
    device.pid = QStringLiteral("5750");
    device.serial = QStringLiteral("HIDBENCH1");
    device.manufacturer = QStringLiteral("Tavrel");
    device.product = QStringLiteral("Robot");
    device.ttyName.clear();
    device.hidrawName = QStringLiteral("hidraw0");
    SysfsFixtureTree tree(strRoot + QStringLiteral("/sys"), strRoot + QStringLiteral("/staging"));
    return tree.prepare() && tree.plug(device) && QDir(strRoot).mkpath(QStringLiteral("dev"));
}

// One run: milliseconds from the signal to the exit, or -1 when the run
// went wrong.
double stopMs(bool bStalled)
{
    QTemporaryDir dir;
    if (!dir.isValid() || !addHidRobot(dir.path()))
        return -1;
    QFile file(dir.filePath(QStringLiteral("f.bin")));
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    file.write(QByteArray(3000, 'f'));
    file.close();

    QProcess ctl;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVREL_SYSFS_ROOT"), dir.filePath(QStringLiteral("sys")));
    environment.insert(QStringLiteral("TAVREL_DEV_ROOT"), dir.filePath(QStringLiteral("dev")));
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(HID_STAND_IN_PRELOAD));
    environment.insert(QStringLiteral("TAVREL_HID_STAND_IN_DEVICES"), QStringLiteral("0483:5750:/dev/hidraw0"));
    environment.insert(QStringLiteral("TAVREL_HID_STAND_IN_HOLD_WRITES"), bStalled ? QStringLiteral("1") : QStringLiteral("0"));
    ctl.setProcessEnvironment(environment);
    ctl.setWorkingDirectory(dir.path());
    ctl.start(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("send-file"), file.fileName()});
    if (!ctl.waitForStarted(kStartMs))
        return -1;
    // The progress line comes just before the first chunk goes out.
    QByteArray progress;
    QElapsedTimer started;
    started.start();
    while (!progress.contains("bytes") && started.elapsed() < kStartMs) {
        if (!ctl.waitForReadyRead(100) && ctl.state() != QProcess::Running)
            return -1;
        progress += ctl.readAllStandardError();
    }
    if (!progress.contains("bytes"))
        return -1;
    QThread::msleep(kInterruptAfterMs);
    QElapsedTimer timer;
    timer.start();
    ::kill(static_cast<pid_t>(ctl.processId()), SIGINT);
    const bool bEnded = ctl.waitForFinished(30000);
    const double dMs = timer.nsecsElapsed() / 1e6;
    if (!bEnded) {
        ctl.kill();
        ctl.waitForFinished(5000);
    }
    return bEnded && ctl.exitStatus() == QProcess::NormalExit && ctl.exitCode() == 1 ? dMs : -1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int nRuns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<double> taking;
    std::vector<double> stalled;
    for (int i = 0; i < nRuns; ++i) {
        taking.push_back(stopMs(false));
        stalled.push_back(stopMs(true));
        if (taking.back() < 0 || stalled.back() < 0) {
            std::fprintf(stderr, "a run went wrong (tavrelctl did not start or send, or did not end with status 1)\n");
            return 1;
        }
    }
    const double dTaking = BenchFigure::median(taking);
    const double dStalled = BenchFigure::median(stalled);
    std::printf("Ctrl-C to exit, HID robot taking reports  median of %d: %7.1f ms (baseline)\n", nRuns, dTaking);
    std::printf("Ctrl-C to exit, HID robot taking none     median of %d: %7.1f ms (%.2f x baseline; goal: within %d ms)\n",
                nRuns, dStalled, dStalled / dTaking, kGoalMs);
    char szValue[32];
    char szGoal[48];
    std::snprintf(szValue, sizeof szValue, "%.1f ms", dStalled);
    std::snprintf(szGoal, sizeof szGoal, "<= %d ms", kGoalMs);
    BenchFigure::print("tavrelctl Ctrl-C on a HID robot taking no reports", szValue, szGoal, dStalled / kGoalMs,
                       dStalled <= kGoalMs);
    return 0;
}
