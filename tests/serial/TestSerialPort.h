// The serial port as both serial-port tests drive it, and the helpers they
// share to open it, settle its thread and feed it bytes.
#pragma once

#include "Robot/SerialPort.h"

#include <QByteArray>
#include <QString>

class PortEventRecorder;
class PtyRobotFixture;

// The robot the fixture plays.
const unsigned long kRobotVid = 0x0403;
const unsigned long kRobotPid = 0x6001;
const int kWaitMs = 5000;   // only catches hangs
const int kQuietMs = 200;   // how long "nothing arrives" is watched

// Reaches the members the checks look at.
class TestSerialPort : public CSerialPort
{
public:
    using CSerialPort::CSerialPort;
    unsigned int portNumber() const { return m_nPortNumber; }
    HANDLE portHandle() const { return m_hPort; }
    HANDLE stopEvent() const { return m_hStopEvent; }
    bool hasWriteBuffer() const { return m_pWriteBuffer != nullptr; }
    bool workerAlive() const { return m_bWorkerAlive.load() != FALSE; }
    CRITICAL_SECTION* portLock() { return &m_csPortLock; }
};

// InitPort as OpenPort calls it, for a name and a mask of the test's choice.
int initPort(CSerialPort& port, const QString& strName, unsigned long dwEvents = EV_RXCHAR | EV_CTS,
             unsigned int nBufferSize = 512, char cParity = 'N', unsigned int nStopBits = 0, unsigned int nBaud = 9600);

// Lets posted events arrive for a while.
void processEventsFor(int nMs);

// Starts the thread and returns once it reads: its start discards whatever
// the line held, so bytes sent before that would be lost. The probes it
// received are forgotten.
bool startMonitoringAndSettle(CSerialPort& port, PortEventRecorder& receiver, const PtyRobotFixture& fixture);

QByteArray sequenceOf(int nBytes);

// The port's debug lines (each send's dump, a failed open), off by default,
// on while this lives: for checks that expect them.
class SerialDebugLines
{
public:
    SerialDebugLines();
    ~SerialDebugLines();
    SerialDebugLines(const SerialDebugLines&) = delete;
    SerialDebugLines& operator=(const SerialDebugLines&) = delete;
};
