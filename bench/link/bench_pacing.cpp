// Paced sending through the robot link: 40 frames sent with pacing on to the
// simulated USB-serial robot (a pseudo-terminal); the gaps between the
// starts of consecutive frames are timed at the robot's end and their
// overshoot over 250 ms is reported. The baseline, measured in the same run,
// writes the same frames straight to the line with a bare 250 ms Sleep
// between them: the platform's own sleep overshoot.
//
// Usage: bench_pacing [frames]   (default 40)

#include "BenchFigure.h"
#include "PtyRobotFixture.h"

#include "Robot/RobotController.h"
#include "TavrelWin32.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {

constexpr int kFrameBytes = 12;
constexpr double kGapMs = 250.0;

void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& strMessage)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(strMessage));
}

// Times, in ms on a monotonic clock, at which the first byte of each frame
// reached the robot's end of the line.
class FrameArrivals
{
public:
    FrameArrivals(int nMasterFd, int nFrames)
        : m_nFd(nMasterFd)
        , m_nFrames(nFrames)
    {
        m_clock.start();
        m_thread = std::thread([this] { run(); });
    }
    ~FrameArrivals() { join(); }

    // Must return before starts() is read: m_starts has no lock, and run() appends to it from the
    // other thread. A second call, such as the destructor's, finds the thread no longer joinable
    // and does nothing.
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    const std::vector<double>& starts() const { return m_starts; }

private:
    void run()
    {
        long nReceived = 0;
        const long nExpected = static_cast<long>(m_nFrames) * kFrameBytes;
        QElapsedTimer idle;
        idle.start();
        // Ends when all bytes are in or when 5 s pass without new ones, so lost frames cannot hang
        // join(). The 100 ms limit on poll() lets the idle time be checked while the line is
        // silent.
        while (nReceived < nExpected && idle.elapsed() < 5000) {
            pollfd pfd{m_nFd, POLLIN, 0};
            if (poll(&pfd, 1, 100) <= 0)
                continue;
            // Taken before read(), so the copying does not add to the arrival time. Frames that
            // start in the same read share this value.
            const double dNow = m_clock.nsecsElapsed() / 1e6;
            char buffer[4096];
            const ssize_t nRead = read(m_nFd, buffer, sizeof buffer);
            if (nRead <= 0)
                continue;
            idle.restart();
            // Frames are found by their position in the stream, not by content, since a read may
            // end inside a frame. With 6 bytes already in and 30 more read, offsets 6 to 35 are
            // walked and the frames at 12 and 24 get their start.
            for (long nByte = nReceived; nByte < nReceived + nRead; ++nByte) {
                if (nByte % kFrameBytes == 0)
                    m_starts.push_back(dNow);
            }
            nReceived += nRead;
        }
    }

    int m_nFd;
    int m_nFrames;
    QElapsedTimer m_clock;
    std::vector<double> m_starts;
    std::thread m_thread;
};

struct Overshoot {
    double dMedian = 0;
    double dP99 = 0;
    double dMax = 0;
    size_t nGaps = 0;
};

Overshoot overshootOf(const std::vector<double>& starts)
{
    std::vector<double> overshoots;
    // n starts give n - 1 gaps, and a frame that came early gives a negative overshoot: starts at
    // 0 and 251.5 ms give 1.5.
    for (size_t i = 1; i < starts.size(); ++i)
        overshoots.push_back(starts[i] - starts[i - 1] - kGapMs);
    Overshoot result;
    if (overshoots.empty())
        return result;
    std::sort(overshoots.begin(), overshoots.end());
    const auto at = [&overshoots](double dQuantile) {
        // Nearest entry by rounding. With 39 gaps the median is index 19 (19.5 cut down) and p99
        // is index 38 (38.12), the same entry as the maximum; with 101 gaps p99 is index 99 and
        // the maximum index 100.
        const size_t nIndex = static_cast<size_t>(dQuantile * static_cast<double>(overshoots.size() - 1) + 0.5);
        return overshoots[nIndex];
    };
    result.dMedian = at(0.5);
    result.dP99 = at(0.99);
    result.dMax = overshoots.back();
    result.nGaps = overshoots.size();
    return result;
}

std::vector<unsigned char> frame(int nIndex)
{
    std::vector<unsigned char> bytes(kFrameBytes, 0);
    bytes[0] = 0xFA;
    bytes[1] = 0xAF;
    bytes[2] = static_cast<unsigned char>(nIndex);
    bytes[kFrameBytes - 1] = 0xED;
    return bytes;
}

std::vector<double> sendThroughController(PtyRobotFixture& robot, int nFrames)
{
    CRobotController* pController = CreateRobotController(nullptr);
    std::vector<double> starts;
    if (!pController->Req_OpenPort(0, 0x0403, 0x6001, 9600)) {
        std::fprintf(stderr, "bench_pacing: the simulated robot's serial port did not open\n");
        ReleaseRobotController();
        // An empty list gives no gaps, which main's frame count check turns into exit code 1.
        return starts;
    }
    FrameArrivals arrivals(robot.masterFd(), nFrames);
    for (int i = 0; i < nFrames; ++i) {
        std::vector<unsigned char> bytes = frame(i);
        pController->SendData(bytes.data(), kFrameBytes, 1);
    }
    arrivals.join();
    ReleaseRobotController();
    return arrivals.starts();
}

std::vector<double> sendWithBareSleep(PtyRobotFixture& robot, int nFrames)
{
    FrameArrivals arrivals(robot.masterFd(), nFrames);
    for (int i = 0; i < nFrames; ++i) {
        // No wait before the first frame, so 40 frames have 39 sleeps, one for each gap. The time
        // the write itself takes falls into the gap too.
        if (i > 0)
            Sleep(static_cast<DWORD>(kGapMs));
        const std::vector<unsigned char> bytes = frame(i);
        if (write(robot.slaveFd(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            std::fprintf(stderr, "bench_pacing: writing to the line failed\n");
    }
    arrivals.join();
    return arrivals.starts();
}

void print(const char* szName, const Overshoot& overshoot)
{
    std::printf("%-28s gaps %3zu  overshoot over 250 ms: median %7.3f ms  p99 %7.3f ms  max %7.3f ms\n", szName,
                overshoot.nGaps, overshoot.dMedian, overshoot.dP99, overshoot.dMax);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Two frames are the least that make a gap; text that is no number reads as 0 and becomes 2 as
    // well.
    const int nFrames = argc > 1 ? std::max(2, std::atoi(argv[1])) : 40;
    QApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);

    PtyRobotFixture robot;
    if (!robot.isValid()) {
        std::fprintf(stderr, "bench_pacing: %s\n", qPrintable(robot.errorString()));
        return 1;
    }
    // One after the other: each call joins its reader before it returns, so two FrameArrivals
    // never split the bytes of the same line between them.
    const Overshoot baseline = overshootOf(sendWithBareSleep(robot, nFrames));
    const Overshoot link = overshootOf(sendThroughController(robot, nFrames));
    if (link.nGaps + 1 != static_cast<size_t>(nFrames)) {
        std::fprintf(stderr, "bench_pacing: %zu of %d frames arrived\n", link.nGaps + 1, nFrames);
        return 1;
    }
    print("baseline (bare Sleep 250)", baseline);
    print("SendData paced", link);
    std::printf("p99 overshoot: %.3f ms = %.2f x baseline; goal < 2 ms: %s (a 15.6 ms timer tick would give up to "
                "15.6 ms)\n",
                link.dP99, baseline.dP99 > 0 ? link.dP99 / baseline.dP99 : 0.0, link.dP99 < 2.0 ? "met" : "MISSED");
    char szValue[64];
    std::snprintf(szValue, sizeof szValue, "%.3f ms p99 overshoot", link.dP99);
    char szGoal[64];
    std::snprintf(szGoal, sizeof szGoal, "< 2 ms (bare Sleep %.3f ms)", baseline.dP99);
    // The ratio is the share of the 2 ms goal used up: 1.5 ms gives 0.75. A missed goal is
    // reported but still exits with 0.
    BenchFigure::print("pacing overshoot", szValue, szGoal, link.dP99 / 2.0, link.dP99 < 2.0);
    return 0;
}
