// Receive throughput of a started CSerialPort: N MiB pushed through a
// pseudo-terminal, every byte checked in order, against a plain read() loop on
// the same pseudo-terminal in the same run and against a full-speed HID link
// (64 KiB/s, the fastest link of the system). The CPU time the whole process
// spends per received megabyte (10^6 bytes; the writer thread included, the
// same in both phases) shows what receiving costs beside how fast it is.
//
// usage: bench_serial_throughput [--mib N]   (default 4)

#include "PtyRobotFixture.h"

#include "Robot/PortEvents.h"
#include "Robot/SerialPort.h"
#include "ktEvent.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
const double kHidLinkBytesPerSecond = 64.0 * 1024.0;
const qint64 kGiveUpMs = 300000;

unsigned char patternByte(qint64 nIndex)
{
    return static_cast<unsigned char>((nIndex * 31 + nIndex / 251) & 0xFF);
}

QByteArray pattern(qint64 nBytes)
{
    QByteArray bytes(static_cast<int>(nBytes), '\0');
    for (qint64 i = 0; i < nBytes; ++i)
        bytes[static_cast<int>(i)] = static_cast<char>(patternByte(i));
    return bytes;
}

// Counts the received-byte events and checks each against the pattern.
class CheckingReceiver : public QObject
{
public:
    qint64 nReceived = 0;
    qint64 nWrong = 0;

protected:
    bool event(QEvent* pEvent) override
    {
        if (pEvent->type() != static_cast<QEvent::Type>(WM_MSG_PORT_BYTE_RECEIVED))
            return QObject::event(pEvent);
        auto* pPortEvent = static_cast<ktLib::ktEvent*>(pEvent);
        if (pPortEvent->m_lParam != patternByte(nReceived))
            ++nWrong;
        ++nReceived;
        return true;
    }
};

// User and system time of all threads of this process.
double processCpuSeconds()
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    const auto seconds = [](const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Result {
    qint64 nReceived = 0;
    qint64 nWrong = 0;
    double dSeconds = 0;
    double dCpuSeconds = 0;
    double bytesPerSecond() const { return dSeconds > 0 ? nReceived / dSeconds : 0; }
    double cpuMsPerMegabyte() const { return nReceived > 0 ? dCpuSeconds * 1e3 / (nReceived / 1e6) : 0; }
};

Result plainReadLoop(PtyRobotFixture& fixture, const QByteArray& data)
{
    Result result;
    const int nFd = open(QFile::encodeName(fixture.devicePath()).constData(), O_RDONLY | O_NOCTTY);
    if (nFd < 0)
        return result;
    const double dCpuStart = processCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    std::thread writer([&]() { fixture.writeToPort(data, static_cast<int>(kGiveUpMs)); });
    char chunk[4096];
    while (result.nReceived < data.size() && timer.elapsed() < kGiveUpMs) {
        pollfd fd = {nFd, POLLIN, 0};
        if (poll(&fd, 1, 1000) <= 0)
            continue;
        const ssize_t nRead = read(nFd, chunk, sizeof chunk);
        if (nRead <= 0)
            break;
        for (ssize_t i = 0; i < nRead; ++i) {
            if (static_cast<unsigned char>(chunk[i]) != patternByte(result.nReceived))
                ++result.nWrong;
            ++result.nReceived;
        }
    }
    result.dSeconds = timer.nsecsElapsed() / 1e9;
    writer.join();
    result.dCpuSeconds = processCpuSeconds() - dCpuStart;
    close(nFd);
    return result;
}

Result startedPort(PtyRobotFixture& fixture, const QByteArray& data)
{
    Result result;
    CheckingReceiver receiver;
    CSerialPort port(&receiver);
    if (!port.OpenPort(0x0403, 0x6001) || !port.StartMonitoring())
        return result;
    // The thread's start discards what the line holds; begin once it runs.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const double dCpuStart = processCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    std::thread writer([&]() { fixture.writeToPort(data, static_cast<int>(kGiveUpMs)); });
    while (receiver.nReceived < data.size() && timer.elapsed() < kGiveUpMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
    result.dSeconds = timer.nsecsElapsed() / 1e9;
    writer.join();
    result.dCpuSeconds = processCpuSeconds() - dCpuStart;
    port.ClosePort();
    QCoreApplication::sendPostedEvents(&receiver);
    result.nReceived = receiver.nReceived;
    result.nWrong = receiver.nWrong;
    return result;
}

void report(const char* pszName, const Result& result, qint64 nSent)
{
    std::printf("%-22s %10lld of %lld bytes, %lld wrong, %lld lost, %7.3f s, %12.0f B/s, %8.1f ms CPU per MB\n",
                pszName, static_cast<long long>(result.nReceived), static_cast<long long>(nSent),
                static_cast<long long>(result.nWrong), static_cast<long long>(nSent - result.nReceived), result.dSeconds,
                result.bytesPerSecond(), result.cpuMsPerMegabyte());
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qint64 nMiB = 4;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--mib") && i + 1 < args.size())
            nMiB = args.at(++i).toLongLong();
        else {
            std::fprintf(stderr, "usage: %s [--mib N]\n", argv[0]);
            return 2;
        }
    }
    // The per-byte send log of the port is not what is measured.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    PtyRobotFixture fixture;
    if (!fixture.isValid()) {
        std::fprintf(stderr, "fixture: %s\n", qPrintable(fixture.errorString()));
        return 1;
    }
    const QByteArray data = pattern(nMiB * 1024 * 1024);
    const Result baseline = plainReadLoop(fixture, data);
    const Result port = startedPort(fixture, data);
    report("plain read() loop", baseline, data.size());
    report("started CSerialPort", port, data.size());
    const bool bIntact = port.nReceived == data.size() && port.nWrong == 0;
    std::printf("port / plain read():   %.3f\n", baseline.bytesPerSecond() > 0 ? port.bytesPerSecond() / baseline.bytesPerSecond() : 0.0);
    std::printf("port / 64 KiB/s link:  %.1fx (goal >= 10x with nothing lost: %s)\n",
                port.bytesPerSecond() / kHidLinkBytesPerSecond,
                bIntact && port.bytesPerSecond() >= 10 * kHidLinkBytesPerSecond ? "met" : "NOT met");
    return bIntact ? 0 : 1;
}
