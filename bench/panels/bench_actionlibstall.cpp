// Does the window keep serving events while the action library lists a
// folder of large files? A 5 ms timer runs on the GUI thread; its longest gap
// is measured from the moment a folder of many files is chosen until every
// file's MD5 is shown, and then as long again with the panel idle (baseline).
// Goal: no gap of 50 ms or more while the folder is listed and its digests
// are worked out.
//
// On a machine shared with other work the wall-clock gaps carry the
// scheduler's delays too (see the idle baseline), so the GUI thread's own
// processor time within its longest busy stretch between ticks is shown
// beside them.
//
// The folder is made of sparse files (a few bytes of their own at the start,
// the rest a hole), so that 2 GB cost no disk space; hashing still reads
// every byte.
#include "BenchFigure.h"
#include "NorvActionLibWidget.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <time.h>

namespace {
const int kTickMs = 5;
const qint64 kGoalMs = 50;

struct Gaps {
    qint64 nLongestMs = 0;     // wall clock
    qint64 nLongestCpuUs = 0;  // the GUI thread's processor time between two ticks
};

qint64 threadCpuUs()
{
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0)
        return 0;
    return static_cast<qint64>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Runs the event loop with a 5 ms timer until bDone() holds or nLimitMs pass;
// returns the longest gaps between consecutive ticks. onStart runs inside the
// first tick, so whatever it blocks counts against the next gap.
Gaps longestGap(const std::function<bool()>& bDone, qint64 nLimitMs, const std::function<void()>& onStart = {})
{
    QElapsedTimer clock;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(kTickMs);
    qint64 nLast = -1;
    qint64 nLastCpu = 0;
    Gaps gaps;
    QEventLoop loop;
    QObject::connect(&timer, &QTimer::timeout, [&]() {
        const qint64 nNow = clock.elapsed();
        const qint64 nCpu = threadCpuUs();
        if (nLast < 0) {
            nLast = nNow;
            nLastCpu = nCpu;
            if (onStart)
                onStart();
            return;
        }
        gaps.nLongestMs = std::max(gaps.nLongestMs, nNow - nLast);
        gaps.nLongestCpuUs = std::max(gaps.nLongestCpuUs, nCpu - nLastCpu);
        nLast = nNow;
        nLastCpu = threadCpuUs();
        if (bDone() || nNow > nLimitMs)
            loop.quit();
    });
    clock.start();
    timer.start();
    loop.exec();
    return gaps;
}

bool makeSparseFile(const QString& strPath, int nIndex, qint64 nSize, const QDateTime& modified)
{
    QFile file(strPath);
    const QByteArray head = QByteArray::number(nIndex).leftJustified(16, ' ').left(static_cast<int>(std::min<qint64>(16, nSize)));
    if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size() || !file.resize(nSize))
        return false;
    // Files that changed just now get a second look; a folder chosen by a
    // user has older ones.
    return file.setFileTime(modified, QFileDevice::FileModificationTime);
}

bool allDigestsShown(QTreeWidget* pTree, int nFiles)
{
    if (pTree->topLevelItemCount() != nFiles)
        return false;
    for (int i = 0; i < nFiles; ++i)
        if (pTree->topLevelItem(i)->text(NorvActionLibWidget::ColMd5).size() != 32)
            return false;
    return true;
}
}

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);  // the chosen folder is remembered: not in the user's settings

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Measures the GUI thread's longest stall while the action library lists a folder of sparse files and\n"
        "works out their MD5, against an idle baseline."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("files"), QStringLiteral("number of files (default 1000)"), QStringLiteral("n"),
                      QStringLiteral("1000")});
    parser.addOption({QStringLiteral("bytes"), QStringLiteral("size of the folder in bytes (default 2000000000)"),
                      QStringLiteral("n"), QStringLiteral("2000000000")});
    parser.addOption({QStringLiteral("dir"), QStringLiteral("where to make the folder (default: the temporary folder)"),
                      QStringLiteral("path")});
    parser.process(app);
    const int nFiles = parser.value(QStringLiteral("files")).toInt();
    const qint64 nBytes = parser.value(QStringLiteral("bytes")).toLongLong();
    if (nFiles <= 0 || nBytes < 0) {
        std::fprintf(stderr, "--files must be positive and --bytes not negative\n");
        return 2;
    }

    QTemporaryDir dir(parser.isSet(QStringLiteral("dir")) ? parser.value(QStringLiteral("dir")) + QStringLiteral("/actionlib-XXXXXX")
                                                          : QString());
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make the folder: %s\n", qPrintable(dir.errorString()));
        return 1;
    }
    const QDateTime modified = QDateTime::currentDateTime().addSecs(-3600);
    for (int i = 0; i < nFiles; ++i) {
        const qint64 nSize = nBytes / nFiles + (i < nBytes % nFiles ? 1 : 0);
        const QString strPath = dir.filePath(QStringLiteral("action%1.act").arg(i, 4, 10, QLatin1Char('0')));
        if (!makeSparseFile(strPath, i, nSize, modified)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(strPath));
            return 1;
        }
    }

    NorvActionLibWidget panel;
    panel.show();
    auto* pTree = panel.findChild<QTreeWidget*>(QStringLiteral("treeActions"));
    QElapsedTimer listing;
    qint64 nFirstListMs = -1;
    qint64 nAllDigestsMs = -1;
    const qint64 nLimitMs = 600000;
    const Gaps chooseGaps = longestGap(
        [&]() {
            if (nFirstListMs < 0 && pTree->topLevelItemCount() == nFiles)
                nFirstListMs = listing.elapsed();
            if (!allDigestsShown(pTree, nFiles))
                return false;
            nAllDigestsMs = listing.elapsed();
            return true;
        },
        nLimitMs,
        [&]() {
            listing.start();
            panel.setLibraryFolder(dir.path());
        });
    if (nAllDigestsMs < 0) {
        std::fprintf(stderr, "the digests were not all shown within %lld s\n", static_cast<long long>(nLimitMs / 1000));
        return 1;
    }
    // The same stretch of time with nothing to do: what the machine's other
    // work costs the event loop by itself.
    QElapsedTimer idle;
    idle.start();
    const qint64 nIdleForMs = std::max<qint64>(2000, std::min<qint64>(nAllDigestsMs, 30000));
    const Gaps idleGaps = longestGap([&]() { return idle.elapsed() > nIdleForMs; }, nIdleForMs + 500);

    std::printf("folder of %d files, %lld bytes (sparse); GUI timer every %d ms\n", nFiles,
                static_cast<long long>(nBytes), kTickMs);
    const qint64 nIdleMs = idleGaps.nLongestMs;
    const qint64 nChooseMs = chooseGaps.nLongestMs;
    std::printf("%-40s longest gap %6lld ms  (GUI thread busy at most %.1f ms)\n", "idle panel (baseline)",
                static_cast<long long>(nIdleMs), static_cast<double>(idleGaps.nLongestCpuUs) / 1000.0);
    std::printf("%-40s longest gap %6lld ms  (GUI thread busy at most %.1f ms; listed after %lld ms, all digests "
                "after %lld ms)\n",
                "choosing the folder until all digests", static_cast<long long>(nChooseMs),
                static_cast<double>(chooseGaps.nLongestCpuUs) / 1000.0, static_cast<long long>(nFirstListMs),
                static_cast<long long>(nAllDigestsMs));
    const QByteArray value = QByteArray::number(nChooseMs) + " ms";
    const QByteArray goal = "< " + QByteArray::number(kGoalMs) + " ms (idle " + QByteArray::number(nIdleMs) + " ms)";
    BenchFigure::print("actionlib.choose_folder.longest_stall", value.constData(), goal.constData(),
                       static_cast<double>(nChooseMs) / static_cast<double>(kGoalMs), nChooseMs < kGoalMs);
    return 0;
}
