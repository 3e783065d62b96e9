#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>

// When a job's first frame is to leave: at once, or at a wall-clock time
// given with --at or --in. The time is turned into a point on the monotonic
// clock as soon as it is read, so that the clock being set while we wait
// (NTP, a user) neither shortens nor stretches the wait.
class CtlStartTime
{
public:
    using Clock = std::chrono::steady_clock;

    // The furthest ahead a job may be held: a day, so that a typing slip
    // (a wrong date) is refused instead of holding the robot for weeks.
    static constexpr qint64 kMaxAheadMs = 24 * 3600 * 1000;

    // --at TIME: HH:MM:SS[.mmm], local time today, or an ISO 8601 date-time
    // with or without an offset (without one, local time). False with the
    // reason for a malformed time, one in the past or one too far ahead.
    bool setAt(const QString& strTime, QString& strError);
    // --in SECONDS: a decimal number (2.5), at most a day.
    bool setIn(const QString& strSeconds, QString& strError);

    // A point on the monotonic clock, in nanoseconds, which every process of
    // the machine shares: how one tavrelctl tells others when to start.
    void setMonotonic(qint64 nNanoseconds);
    qint64 monotonicNanoseconds() const;
    // The later of this time and nMsFromNow from now.
    void notBefore(int nMsFromNow);

    bool isSet() const { return m_bSet; }
    // The point on the monotonic clock the first frame leaves at.
    Clock::time_point deadline() const { return m_deadline; }
    // The time as people read it, in local time with milliseconds.
    QString text() const;

private:
    bool setWallClock(const QDateTime& when, QString& strError);

    bool m_bSet = false;
    QDateTime m_when;
    Clock::time_point m_deadline;
};
