/*
 * Makes a byte stream whose value at each index can be computed, and measures how fast and how
 * intact it arrives through a pseudo-terminal. prepareRun builds the stream, a receiver passes
 * each byte to count, and report prints the totals held in Result. plainReadLoop is the baseline
 * receiver, with a second thread writing while it reads.
 */
#include "PtyThroughput.h"

#include "PtyRobotFixture.h"

#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace PtyThroughput {

namespace {

double cpuSecondsOf(int nWho)
{
    rusage usage{};
    // A failed query counts as no CPU time instead of ending the run.
    if (getrusage(nWho, &usage) != 0)
        return 0;
    const auto seconds = [](const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

unsigned char patternByte(qint64 nIndex)
{
    // The quotient breaks the 256-byte period of the product: index 0 gives 0, while index 256
    // gives 7936 + 1, whose low byte is 1.
    return static_cast<unsigned char>((nIndex * 31 + nIndex / 251) & 0xFF);
}

QByteArray pattern(qint64 nBytes)
{
    QByteArray bytes(static_cast<int>(nBytes), '\0');
    for (qint64 i = 0; i < nBytes; ++i)
        bytes[static_cast<int>(i)] = static_cast<char>(patternByte(i));
    return bytes;
}

double processCpuSeconds()
{
    return cpuSecondsOf(RUSAGE_SELF);
}

double childrenCpuSeconds()
{
    return cpuSecondsOf(RUSAGE_CHILDREN);
}

void count(Result& result, unsigned char byte)
{
    // The number received so far is the expected index. After one lost byte, each later byte is
    // therefore compared one place early and counted as wrong, since neighbours differ by 31 or
    // 32.
    if (byte != patternByte(result.nReceived))
        ++result.nWrong;
    ++result.nReceived;
}

Result plainReadLoop(PtyRobotFixture& fixture, const QByteArray& data)
{
    Result result;
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    const int nFd = open(QFile::encodeName(fixture.devicePath()).constData(), O_RDONLY | O_NOCTTY);
    if (nFd < 0)
        return result;
    const double dCpuStart = processCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    // Writing needs its own thread because a pseudo-terminal buffers only a little: a writer with
    // no reader beside it would stall.
    std::thread writer([&]() { fixture.writeToPort(data, static_cast<int>(kGiveUpMs)); });
    char chunk[4096];
    while (result.nReceived < data.size() && timer.elapsed() < kGiveUpMs) {
        pollfd fd = {nFd, POLLIN, 0};
        // A timeout goes back to the loop condition, so a silent line cannot hold the loop past
        // kGiveUpMs.
        if (poll(&fd, 1, 1000) <= 0)
            continue;
        const ssize_t nRead = read(nFd, chunk, sizeof chunk);
        if (nRead <= 0)
            break;
        for (ssize_t i = 0; i < nRead; ++i)
            count(result, static_cast<unsigned char>(chunk[i]));
    }
    // Taken before the join so that the writer's wind-down is not timed; the CPU time is taken
    // after it and includes the writer's whole share.
    result.dSeconds = timer.nsecsElapsed() / 1e9;
    writer.join();
    result.dCpuSeconds = processCpuSeconds() - dCpuStart;
    close(nFd);
    return result;
}

void report(const char* pszName, const Result& result, qint64 nSent)
{
    std::printf("%-22s %10lld of %lld bytes, %lld wrong, %lld lost, %7.3f s, %12.0f B/s, %8.1f ms CPU per MB\n",
                pszName, static_cast<long long>(result.nReceived), static_cast<long long>(nSent),
                static_cast<long long>(result.nWrong), static_cast<long long>(nSent - result.nReceived), result.dSeconds,
                result.bytesPerSecond(), result.cpuMsPerMegabyte());
}

int prepareRun(int argc, char** argv, const PtyRobotFixture& fixture, QByteArray* pData)
{
    qint64 nMebibytes = 4;
    for (int i = 1; i < argc; ++i) {
        // A missing, zero, negative or non-numeric N falls through to the usage message and status
        // 2.
        if (std::strcmp(argv[i], "--mib") == 0 && i + 1 < argc && std::atoll(argv[i + 1]) > 0) {
            nMebibytes = std::atoll(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--mib N]\n", argv[0]);
            return 2;
        }
    }
    if (!fixture.isValid()) {
        std::fprintf(stderr, "fixture: %s\n", qPrintable(fixture.errorString()));
        return 1;
    }
    *pData = pattern(nMebibytes * 1024 * 1024);
    return 0;
}

} // namespace PtyThroughput
