#pragma once

#include "FrameReceiver.h"
#include "LastCloseWatch.h"
#include "PseudoTerminal.h"

#include <QObject>
#include <QTimer>

class QSocketNotifier;
class UsbSerialFixture;

// One simulated robot: its USB-serial device in the fixture comes and goes
// on command, and everything the link sends it is decoded and shown, one
// line per frame, each line naming the robot by its number.
class SimulatedRobot : public QObject
{
    Q_OBJECT

public:
    // The fixture outlives the robot. nNumber counts from 1.
    SimulatedRobot(UsbSerialFixture& fixture, int nNumber, const QString& strOutDir, QObject* parent = nullptr);
    // Unplugs the robot when it is plugged in.
    ~SimulatedRobot() override;

    int number() const { return m_nNumber; }
    bool isPlugged() const { return m_pty.isOpen(); }
    QString outDir() const { return m_receiver.outDir(); }

    void plug();
    void unplug();
    void send(const QString& strHex);

private:
    void onMasterReadable();
    void report(const QString& strLine);
    void reportAll(const QStringList& lines);

    UsbSerialFixture& m_fixture;
    const int m_nNumber;
    PseudoTerminal m_pty;
    LastCloseWatch m_lastCloseWatch;
    FrameReceiver m_receiver;
    QSocketNotifier* m_pMasterNotifier = nullptr;
    // A frame head left waiting this long will not be completed.
    QTimer m_decoderIdleTimer;
    // Repeats come every 250 ms; this much quiet ends a run.
    QTimer m_runIdleTimer;
    // This much quiet ends a transfer that nothing else can end.
    QTimer m_transferQuietTimer;
};
