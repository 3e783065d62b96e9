// Receive throughput of a started CSerialPort: N MiB pushed through a
// pseudo-terminal, every byte checked in order, against a plain read() loop on
// the same pseudo-terminal in the same run and against a full-speed HID link
// (64 KiB/s, the fastest link of the system). The CPU time the whole process
// spends per received megabyte (10^6 bytes; the writer thread included, the
// same in both phases) shows what receiving costs beside how fast it is.
//
// usage: bench_serial_throughput [--mib N]   (default 4)

#include "BenchFigure.h"
#include "PtyRobotFixture.h"
#include "PtyThroughput.h"

#include "Robot/PortEvents.h"
#include "Robot/SerialPort.h"
#include "ktEvent.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <thread>

using namespace PtyThroughput;

namespace {
const double kHidLinkBytesPerSecond = 64.0 * 1024.0;

// Counts the received-byte events and checks each against the pattern.
class CheckingReceiver : public QObject
{
public:
    Result result;

protected:
    bool event(QEvent* pEvent) override
    {
        if (pEvent->type() != static_cast<QEvent::Type>(WM_MSG_PORT_BYTE_RECEIVED))
            return QObject::event(pEvent);
        count(result, static_cast<unsigned char>(static_cast<ktLib::ktEvent*>(pEvent)->m_lParam));
        return true;
    }
};

Result startedPort(PtyRobotFixture& fixture, const QByteArray& data)
{
    CheckingReceiver receiver;
    CSerialPort port(&receiver);
    if (!port.OpenPort(0x0403, 0x6001) || !port.StartMonitoring())
        return Result();
    // The thread's start discards what the line holds; begin once it runs.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const double dCpuStart = processCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    std::thread writer([&]() { fixture.writeToPort(data, static_cast<int>(kGiveUpMs)); });
    while (receiver.result.nReceived < data.size() && timer.elapsed() < kGiveUpMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
    const double dSeconds = timer.nsecsElapsed() / 1e9;
    writer.join();
    const double dCpuSeconds = processCpuSeconds() - dCpuStart;
    port.ClosePort();
    QCoreApplication::processEvents();
    Result result = receiver.result;
    result.dSeconds = dSeconds;
    result.dCpuSeconds = dCpuSeconds;
    return result;
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The per-byte send log of the port is not what is measured.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    PtyRobotFixture fixture;
    QByteArray data;
    if (const int nStatus = prepareRun(argc, argv, fixture, &data))
        return nStatus;
    const Result baseline = plainReadLoop(fixture, data);
    const Result port = startedPort(fixture, data);
    report("plain read() loop", baseline, data.size());
    report("started CSerialPort", port, data.size());
    const bool bIntact = port.intact(data.size());
    std::printf("port / plain read():   %.3f\n", baseline.bytesPerSecond() > 0 ? port.bytesPerSecond() / baseline.bytesPerSecond() : 0.0);
    std::printf("port / 64 KiB/s link:  %.1fx (goal >= 10x with nothing lost: %s)\n",
                port.bytesPerSecond() / kHidLinkBytesPerSecond,
                bIntact && port.bytesPerSecond() >= 10 * kHidLinkBytesPerSecond ? "met" : "NOT met");
    char szValue[80];
    std::snprintf(szValue, sizeof szValue, "%.0f B/s (%lld lost)", port.bytesPerSecond(),
                  static_cast<long long>(data.size() - port.nReceived));
    char szGoal[80];
    std::snprintf(szGoal, sizeof szGoal, ">= 10 x 64 KiB/s, none lost (plain read %.0f B/s)", baseline.bytesPerSecond());
    const double dRatio = port.bytesPerSecond() / (10 * kHidLinkBytesPerSecond);
    BenchFigure::print("serial receive throughput", szValue, szGoal, dRatio, bIntact && dRatio >= 1.0);
    return bIntact ? 0 : 1;
}
