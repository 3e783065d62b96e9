#include "CtlStartTime.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <cmath>

namespace {

using std::chrono::microseconds;
using std::chrono::system_clock;

// The wall clock now, to the microsecond: QDateTime's milliseconds would add
// up to one more millisecond of error to a wait meant to end within a few.
qint64 wallClockNowUs()
{
    return std::chrono::duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Both clocks at one moment: the wall clock read between two readings of
// the monotonic one that are close together. A thread preempted between
// two plain readings would shift a wall-clock time on the monotonic clock
// by as long as it waited (an early start).
struct ClockPair {
    std::chrono::steady_clock::time_point monotonic;
    qint64 nWallUs = 0;
};

ClockPair nowOnBothClocks()
{
    using std::chrono::steady_clock;
    const auto kCloseEnough = microseconds(50);
    ClockPair best;
    steady_clock::duration bestSpread = steady_clock::duration::max();
    for (int nTry = 0; nTry < 20 && bestSpread > kCloseEnough; ++nTry) {
        const steady_clock::time_point before = steady_clock::now();
        const qint64 nWallUs = wallClockNowUs();
        const steady_clock::time_point after = steady_clock::now();
        if (after - before < bestSpread) {
            bestSpread = after - before;
            best.monotonic = before + (after - before) / 2;
            best.nWallUs = nWallUs;
        }
    }
    return best;
}

QString shownTime(const QDateTime& when)
{
    const QDateTime local = when.toLocalTime();
    return local.toString(local.date() == QDate::currentDate() ? QStringLiteral("HH:mm:ss.zzz")
                                                               : QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

const char* const kTimeForms = "HH:MM:SS[.mmm] (local time today) or an ISO 8601 date-time such as 2025-06-01T14:30:00 "
                               "or 2025-06-01T14:30:00.250+02:00";

} // namespace

bool CtlStartTime::setAt(const QString& strTime, QString& strError)
{
    static const QRegularExpression timeOfDay(QStringLiteral("^(\\d\\d):(\\d\\d):(\\d\\d)(?:\\.(\\d{1,3}))?$"));
    const QRegularExpressionMatch match = timeOfDay.match(strTime);
    QDateTime when;
    if (match.hasMatch()) {
        // A fraction is read as one: .5 is half a second.
        const QString strFraction = match.captured(4).leftJustified(3, QLatin1Char('0'));
        const QTime time(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(), strFraction.toInt());
        if (time.isValid())
            when = QDateTime(QDate::currentDate(), time);
    } else if (strTime.size() > 10 && (strTime.at(10) == QLatin1Char('T') || strTime.at(10) == QLatin1Char(' '))) {
        // A date alone would be read as its midnight: that is a date, not a
        // time, so a date-time must have both.
        when = QDateTime::fromString(strTime, Qt::ISODateWithMs);
    }
    if (!when.isValid()) {
        strError = QStringLiteral("\"%1\" is not a time; give %2").arg(strTime, QLatin1String(kTimeForms));
        return false;
    }
    return setWallClock(when, strError);
}

bool CtlStartTime::setIn(const QString& strSeconds, QString& strError)
{
    // Digits only: toDouble() would also take "inf", "1e9" and a sign.
    static const QRegularExpression decimal(QStringLiteral("^(\\d+(\\.\\d*)?|\\.\\d+)$"));
    const double dSeconds = decimal.match(strSeconds).hasMatch() ? strSeconds.toDouble() : -1.0;
    if (dSeconds < 0) {
        strError = QStringLiteral("\"%1\" is not a number of seconds; give a decimal number such as 2.5").arg(strSeconds);
        return false;
    }
    if (dSeconds * 1000 > kMaxAheadMs) {
        strError = QStringLiteral("%1 s is more than 24 hours (%2 s) ahead").arg(strSeconds, QString::number(kMaxAheadMs / 1000));
        return false;
    }
    const qint64 nAheadUs = std::llround(dSeconds * 1e6);
    const ClockPair now = nowOnBothClocks();
    m_deadline = now.monotonic + microseconds(nAheadUs);
    m_when = QDateTime::fromMSecsSinceEpoch((now.nWallUs + nAheadUs) / 1000);
    m_bSet = true;
    return true;
}

bool CtlStartTime::setWallClock(const QDateTime& when, QString& strError)
{
    const ClockPair now = nowOnBothClocks();
    const qint64 nAheadUs = when.toMSecsSinceEpoch() * 1000 - now.nWallUs;
    if (nAheadUs <= 0) {
        strError = QStringLiteral("%1 is in the past (it is %2 now)").arg(shownTime(when), shownTime(QDateTime::currentDateTime()));
        return false;
    }
    if (nAheadUs > kMaxAheadMs * 1000) {
        strError = QStringLiteral("%1 is more than 24 hours ahead (it is %2 now)")
                       .arg(when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
        return false;
    }
    m_deadline = now.monotonic + microseconds(nAheadUs);
    m_when = when;
    m_bSet = true;
    return true;
}

QString CtlStartTime::text() const
{
    return shownTime(m_when);
}

void CtlStartTime::setMonotonic(qint64 nNanoseconds)
{
    m_deadline = Clock::time_point(std::chrono::nanoseconds(nNanoseconds));
    const ClockPair now = nowOnBothClocks();
    const qint64 nAheadUs = std::chrono::duration_cast<microseconds>(m_deadline - now.monotonic).count();
    m_when = QDateTime::fromMSecsSinceEpoch((now.nWallUs + nAheadUs) / 1000);
    m_bSet = true;
}

qint64 CtlStartTime::monotonicNanoseconds() const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(m_deadline.time_since_epoch()).count();
}

void CtlStartTime::notBefore(int nMsFromNow)
{
    const Clock::time_point earliest = Clock::now() + std::chrono::milliseconds(nMsFromNow);
    if (!m_bSet || m_deadline < earliest)
        setMonotonic(std::chrono::duration_cast<std::chrono::nanoseconds>(earliest.time_since_epoch()).count());
}
