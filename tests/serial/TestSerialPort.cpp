/*
 * Opens a port with fixed timeouts, runs the event loop for a while, waits until the port's thread
 * reads, and makes test data.
 */
#include "TestSerialPort.h"

#include "PortEventRecorder.h"
#include "PtyRobotFixture.h"

#include <QLoggingCategory>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

int initPort(CSerialPort& port, const QString& strName, unsigned long dwEvents, unsigned int nBufferSize, char cParity,
             unsigned int nStopBits, unsigned int nBaud)
{
    return port.InitPort(strName, nBaud, cParity, 8, nStopBits, dwEvents, nBufferSize, 1000, 1000, 1000, 1000, 1000);
}

void processEventsFor(int nMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < nMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

bool startMonitoringAndSettle(CSerialPort& port, PortEventRecorder& receiver, const PtyRobotFixture& fixture)
{
    if (!port.StartMonitoring())
        return false;
    // Up to 50 probes, 100 ms apart, add up to about five seconds. Any recorded event counts as an
    // answer.
    for (int nTry = 0; nTry < 50; ++nTry) {
        if (!fixture.writeToPort("?"))
            return false;
        if (QTest::qWaitFor([&]() { return !receiver.events.isEmpty(); }, 100)) {
            // Events of earlier probes may still be under way; they must arrive before the list is
            // cleared.
            processEventsFor(50);
            receiver.events.clear();
            return true;
        }
    }
    return false;
}

QByteArray sequenceOf(int nBytes)
{
    QByteArray bytes(nBytes, '\0');
    // Adding i / 256 shifts each block, so the pattern does not repeat after 256 bytes: byte 0 is
    // 0, byte 256 is 1.
    for (int i = 0; i < nBytes; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return bytes;
}

SerialDebugLines::SerialDebugLines()
{
    QLoggingCategory::setFilterRules(QStringLiteral("tavrel.serial.debug=true"));
}

SerialDebugLines::~SerialDebugLines()
{
    QLoggingCategory::setFilterRules(QString());
}
