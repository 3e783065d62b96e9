/*
 * Folds decoder items into log lines. Garbage is reported on the spot, while an intact frame opens
 * or extends the one open run and is shown when that run ends. Ending a run also passes its first
 * frame to the transfer assembler, so back-to-back repeats reach it as a single frame.
 */
#include "FrameReceiver.h"

#include "HexBytes.h"

FrameReceiver::FrameReceiver(const QString& strOutDir)
    : m_assembler(strOutDir)
{
}

QStringList FrameReceiver::feed(const QByteArray& bytes)
{
    return take(m_decoder.feed(bytes));
}

QStringList FrameReceiver::giveUpPending()
{
    return take(m_decoder.flush());
}

QStringList FrameReceiver::endRun()
{
    return giveUpPending() + finishRun();
}

QStringList FrameReceiver::endQuietTransfer(int nQuietMs)
{
    return endRun() + m_assembler.finishQuiet(nQuietMs);
}

QStringList FrameReceiver::lineGone(const QString& strReason)
{
    return endRun() + m_assembler.abandon(strReason);
}

QStringList FrameReceiver::take(const std::vector<FrameDecoder::Item>& items)
{
    QStringList lines;
    for (const FrameDecoder::Item& item : items) {
        if (item.bIsFrame) {
            lines += takeFrame(item.frame);
            continue;
        }
        // Shown at once and without ending the current run: a damaged copy
        // should not hide that the other copies of a frame arrived.
        lines << QStringLiteral("garbage  %1 bytes skipped: %2")
                     .arg(item.garbage.size())
                     .arg(HexBytes::format(item.garbage, 16));
    }
    return lines;
}

QStringList FrameReceiver::takeFrame(const RobotFrame& frame)
{
    // A damaged frame gets a throwaway run: shown at once, kept from the assembler, and the open
    // run goes on.
    if (!frame.bChecksumOk)
        return {FrameRun(frame).describe()};
    if (m_pRun && m_pRun->continuesWith(frame)) {
        m_pRun->add(frame);
        return {};
    }
    // The old run ends first, so the assembler has consumed its frame before it judges the new
    // one. asChunk() leaves bytes alone, which keeps raw repeats comparable.
    const QStringList lines = finishRun();
    m_pRun.reset(new FrameRun(m_assembler.takesAsChunk(frame) ? frame.asChunk() : frame));
    return lines;
}

QStringList FrameReceiver::finishRun()
{
    if (!m_pRun)
        return {};
    const std::unique_ptr<FrameRun> pRun = std::move(m_pRun);
    return QStringList{pRun->describe()} + m_assembler.consume(pRun->frame());
}
