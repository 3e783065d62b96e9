// Throughput of the protocol's hot paths:
//   chunking 4 MiB with Req_PackageData (MB/s, against copying the same bytes),
//   Crc32 against zlib's crc32 over the same buffer.
// Usage: bench_protocol [rounds]   (default 20)
#include "BenchFigure.h"
#include "Crc32.h"
#include "qeldataprocessor.h"

#include <zlib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// This is 4,194,304 bytes, 128 more than the 32767 * 128 = 4,194,176 that the chunking and memcpy
// rounds read, so both stay inside the buffer.
const int kBufferBytes = 4 * 1024 * 1024;
const double kMegabyte = 1024.0 * 1024.0;

// Best of several rounds, in seconds: the least disturbed by the other work
// on the machine.
double BestSeconds(int nRounds, const std::function<void()>& work)
{
    // Starts above any real time so that the first round replaces it; main passes at least one
    // round, as with none this value would be returned.
    double dBest = 1e30;
    for (int i = 0; i < nRounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        dBest = std::min(dBest, static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    return dBest;
}

double MegabytesPerSecond(double dSeconds, double dBytes)
{
    return dBytes / kMegabyte / dSeconds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is no number, which max turns into one round.
    const int nRounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;

    // The largest transfer one chunked call may carry.
    const int nChunkBytes = 32767 * 128;
    std::vector<unsigned char> data(kBufferBytes);
    // The fixed seed gives the same bytes on every run, so figures can be compared between runs.
    QRandomGenerator rng(1);
    for (unsigned char& c : data)
        c = static_cast<unsigned char>(rng.bounded(256));

    QelDataProcessor processor;
    // Writes to a volatile must take place, which keeps the compiler from dropping work whose
    // result nobody else uses.
    volatile size_t nSink = 0;
    const double dChunk = BestSeconds(nRounds, [&] {
        std::vector<MYSERIALDATA*> vecFrames;
        processor.Req_PackageData(3, data.data(), nChunkBytes, vecFrames);
        nSink = nSink + vecFrames.size();
        // The frames are released inside the timed round, so the chunking figure includes freeing
        // them as well as building them.
        ReleaseSerialDataList(vecFrames);
    });
    std::vector<unsigned char> copy(kBufferBytes);
    const double dCopy = BestSeconds(nRounds, [&] {
        std::memcpy(copy.data(), data.data(), static_cast<size_t>(nChunkBytes));
        // Reading one copied byte into the sink makes the copy count as used.
        nSink = nSink + copy[static_cast<size_t>(nSink) % copy.size()];
    });

    volatile unsigned int nCrcSink = 0;
    const double dOurs = BestSeconds(nRounds, [&] { nCrcSink = Crc32(data.data(), kBufferBytes); });
    const double dZlib = BestSeconds(nRounds, [&] {
        nCrcSink = static_cast<unsigned int>(crc32(crc32(0L, Z_NULL, 0), data.data(), kBufferBytes));
    });
    // Compared outside the timed rounds; a fast but different checksum fails both the figure and
    // the exit status.
    const bool bSame = Crc32(data.data(), kBufferBytes)
        == static_cast<unsigned int>(crc32(crc32(0L, Z_NULL, 0), data.data(), kBufferBytes));

    std::printf("chunking %d bytes (Req_PackageData): %.1f MB/s; memcpy baseline %.1f MB/s; ratio %.3f\n",
                nChunkBytes, MegabytesPerSecond(dChunk, nChunkBytes), MegabytesPerSecond(dCopy, nChunkBytes),
                dCopy / dChunk);
    std::printf("Crc32 over %d bytes: %.1f MB/s; zlib crc32 %.1f MB/s; ratio to zlib %.3f (goal >= 0.5); "
                "results %s\n",
                kBufferBytes, MegabytesPerSecond(dOurs, kBufferBytes), MegabytesPerSecond(dZlib, kBufferBytes),
                dZlib / dOurs, bSame ? "equal" : "DIFFER");
    char szValue[64];
    std::snprintf(szValue, sizeof szValue, "%.1f MB/s", MegabytesPerSecond(dOurs, kBufferBytes));
    char szGoal[64];
    std::snprintf(szGoal, sizeof szGoal, ">= 0.5 x zlib %.1f MB/s", MegabytesPerSecond(dZlib, kBufferBytes));
    // Both times cover the same bytes, so zlib's time over ours is our speed relative to zlib: 2
    // ms against 4 ms gives 0.5, which just passes. Being slow alone prints a miss but still exits
    // with 0.
    BenchFigure::print("crc32 throughput", szValue, szGoal, dZlib / dOurs, bSame && dZlib / dOurs >= 0.5);
    return bSame ? 0 : 1;
}
