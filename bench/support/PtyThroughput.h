#pragma once

#include <QByteArray>
#include <QtGlobal>

class PtyRobotFixture;

namespace PtyThroughput {

// Long enough for the slowest receiver measured; a run that takes longer has
// failed anyway.
const qint64 kGiveUpMs = 300000;

// The byte at nIndex of the stream: not periodic within 256 bytes, so a lost
// or repeated stretch shows.
unsigned char patternByte(qint64 nIndex);
QByteArray pattern(qint64 nBytes);

// User and system time of all threads of this process.
double processCpuSeconds();
// The same for the children of this process that have ended and were waited for.
double childrenCpuSeconds();

struct Result {
    qint64 nReceived = 0;
    qint64 nWrong = 0;
    double dSeconds = 0;
    double dCpuSeconds = 0;
    double bytesPerSecond() const { return dSeconds > 0 ? nReceived / dSeconds : 0; }
    // Per megabyte of 10^6 bytes.
    double cpuMsPerMegabyte() const { return nReceived > 0 ? dCpuSeconds * 1e3 / (nReceived / 1e6) : 0; }
    bool intact(qint64 nSent) const { return nReceived == nSent && nWrong == 0; }
};

// Counts the next received byte against the pattern.
void count(Result& result, unsigned char byte);

// The baseline: a plain read() loop on the robot's device node while data
// is written at the other end.
Result plainReadLoop(PtyRobotFixture& fixture, const QByteArray& data);

// One line: bytes received, wrong, lost, time, rate, CPU time per megabyte.
void report(const char* pszName, const Result& result, qint64 nSent);

// Reads "--mib N" (default 4) and makes a stream of that size; checks the
// fixture. 0 when the run can go ahead, else the exit status (after saying
// why on stderr).
int prepareRun(int argc, char** argv, const PtyRobotFixture& fixture, QByteArray* pData);

} // namespace PtyThroughput
