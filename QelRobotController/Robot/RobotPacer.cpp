/*
 * Works out what is left of the gap between two sends, from the clock reading markSent stored and
 * a new one.
 */
#include "Robot/RobotPacer.h"

#include "RobotProtocol.h"

#include <QElapsedTimer>

#include <chrono>
#include <limits>

// The controller holds its pacer where a timer of this size was: its layout
// is its clients'.
static_assert(sizeof(RobotPacer) == sizeof(QElapsedTimer) && alignof(RobotPacer) == alignof(QElapsedTimer),
              "the pacer takes the place of the controller's former timer");

namespace {
constexpr qint64 kNotSent = std::numeric_limits<qint64>::min();
constexpr qint64 kGapNs = qint64(RobotProtocol::kPaceMs) * 1000000;
}

RobotPacer::RobotPacer(Clock clock)
    : m_clock(clock)
    , m_nSentAtNs(kNotSent)
{
}

qint64 RobotPacer::pauseMs() const
{
    // Tested first, because subtracting the sentinel from a clock reading would overflow.
    if (m_nSentAtNs == kNotSent)
        return 0;
    const qint64 nLeftNs = kGapNs - (m_clock() - m_nSentAtNs);
    // Rounds up: 1 ns left gives 1 ms, 1000001 ns give 2; a gap already over gives 0.
    return nLeftNs > 0 ? (nLeftNs + 999999) / 1000000 : 0;
}

void RobotPacer::markSent()
{
    m_nSentAtNs = m_clock();
}

qint64 RobotPacer::monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
