#pragma once

#include "QelRobotControllerGlobal.h"

#include <QtGlobal>

// The robot's gap between two sends (RobotProtocol::kPaceMs). It runs from
// the hand-over of a send's bytes, as it did when a send returned once the
// write was under way: frames start the gap apart on the wire however long
// the line takes to carry one. It is measured on a monotonic clock, so that
// a step of the wall clock cannot stretch it; a test hands in a clock of its
// own. Not thread-safe: its owner serialises the sends. The controller holds
// one in place of the timer it had, at that timer's size.
class QELROBOTCONTROLLER_EXPORT RobotPacer
{
public:
    // Nanoseconds on a monotonic clock.
    using Clock = qint64 (*)();

    explicit RobotPacer(Clock clock = monotonicNs);

    // What is left of the gap since the last send, rounded up to whole
    // milliseconds so that the gap is never short; 0 before the first send.
    qint64 pauseMs() const;
    // A send's bytes were handed over now.
    void markSent();

    static qint64 monotonicNs();

private:
    Clock m_clock;
    qint64 m_nSentAtNs;  // kNotSent before the first send
};
