#include "FrameGapWatch.h"

#include "RobotProtocol.h"

namespace {

// One chunk's copies take kMsPerChunk with kPaceMs between frames. A period
// longer by what a robot waits for the end of an unannounced file had a
// pause between two frames that long (or several that add up to it).
constexpr qint64 kSuspiciousPeriodMs =
    RobotProtocol::kMsPerChunk - RobotProtocol::kPaceMs + RobotProtocol::kUnannouncedEndQuietMs;

}  // namespace

FrameGapWatch::FrameGapWatch()
{
    m_sinceLast.start();
}

void FrameGapWatch::chunkSent(int nChunk)
{
    const qint64 nPeriodMs = m_sinceLast.restart();
    // The wait before chunk 1 leaves the robot nothing to end.
    if (m_nLastChunk > 0 && nChunk > m_nLastChunk && nPeriodMs > m_nLongestMs) {
        m_nLongestMs = nPeriodMs;
        m_nChunkBefore = m_nLastChunk;
    }
    m_nLastChunk = nChunk;
}

QString FrameGapWatch::heldApartText() const
{
    if (m_nLongestMs < kSuspiciousPeriodMs)
        return QString();
    return QStringLiteral(
               "its frames were held apart after chunk %1 (the next chunk took %2 s instead of %3 s), longer than "
               "the %4 s a robot takes as the end of a file sent without --announce: the robot may have kept only "
               "%1 chunks; send it again, with --announce to be sure")
        .arg(m_nChunkBefore)
        .arg(m_nLongestMs / 1000.0, 0, 'f', 1)
        .arg(RobotProtocol::kMsPerChunk / 1000.0, 0, 'f', 2)
        .arg(RobotProtocol::kUnannouncedEndQuietMs / 1000.0);
}
