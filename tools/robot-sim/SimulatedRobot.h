#pragma once

#include "FrameDecoder.h"
#include "FrameRun.h"
#include "LineSplitter.h"
#include "PseudoTerminal.h"
#include "TransferAssembler.h"
#include "UsbSerialFixture.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <vector>

class QSocketNotifier;

// The simulated robot: its USB-serial device comes and goes on command, and
// everything the link sends it is decoded and shown, one line per frame.
class SimulatedRobot : public QObject
{
    Q_OBJECT

public:
    SimulatedRobot(const QString& strRoot, const QString& strOutDir, QObject* parent = nullptr);
    ~SimulatedRobot() override;

    // Creates the tree, plugs the device in and starts reading commands.
    bool start(QString& strError);
    void quit();

private:
    void onStdinReadable();
    void onMasterReadable();
    void handleCommand(const QString& strLine);
    void plug();
    void unplug();
    void send(const QString& strHex);
    void handleDecoded(const std::vector<FrameDecoder::Item>& items);
    void handleFrame(const RobotFrame& frame);
    void finishRun();
    void flushIdle();
    void finishQuietTransfer();
    void report(const QString& strLine);
    void reportAll(const QStringList& lines);

    UsbSerialFixture m_fixture;
    PseudoTerminal m_pty;
    FrameDecoder m_decoder;
    TransferAssembler m_assembler;
    std::unique_ptr<FrameRun> m_pRun;
    QSocketNotifier* m_pStdinNotifier = nullptr;
    QSocketNotifier* m_pMasterNotifier = nullptr;
    LineSplitter m_stdinLines;
    // A frame head left waiting this long will not be completed.
    QTimer m_decoderIdleTimer;
    // Repeats come every 250 ms; this much quiet ends a run.
    QTimer m_runIdleTimer;
    // This much quiet ends a transfer that nothing else can end.
    QTimer m_transferQuietTimer;
    bool m_bQuitting = false;
};
