#pragma once

#include "FrameDecoder.h"
#include "FrameRun.h"
#include "TransferAssembler.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// What the robot makes of the bytes on its line, apart from the line and
// the clock: frames decoded, a frame's back-to-back repeats taken as one
// run, each run handed to the transfer assembler. Every call returns the
// lines to show, in order.
class FrameReceiver
{
public:
    explicit FrameReceiver(const QString& strOutDir);

    QStringList feed(const QByteArray& bytes);
    // A frame head waited too long for its rest: given up as garbage.
    QStringList giveUpPending();
    // The line went quiet: the open run ends too.
    QStringList endRun();
    // Quiet for longer: a transfer nothing else can end is taken as ended.
    QStringList endQuietTransfer(int nQuietMs);
    // The line is gone: what waits is given up, an open transfer abandoned.
    QStringList lineGone(const QString& strReason);

    bool hasPendingBytes() const { return m_decoder.hasPendingBytes(); }
    bool hasOpenRun() const { return m_pRun != nullptr; }
    QString outDir() const { return m_assembler.outDir(); }

private:
    QStringList take(const std::vector<FrameDecoder::Item>& items);
    QStringList takeFrame(const RobotFrame& frame);
    QStringList finishRun();

    FrameDecoder m_decoder;
    TransferAssembler m_assembler;
    std::unique_ptr<FrameRun> m_pRun;
};
