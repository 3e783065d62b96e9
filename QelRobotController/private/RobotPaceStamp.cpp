#include "private/RobotPaceStamp.h"

#include "private/PaceStampFile.h"
#include "RobotLogging.h"
#include "TavrelWin32.h"

#include <QElapsedTimer>

#include <atomic>

namespace {

// Monotonic and system-wide, so one process can read another's stamp.
qint64 nowMs()
{
    QElapsedTimer clock;
    clock.start();
    return clock.msecsSinceReference();
}

// The stamp is taken when the last write was handed to the port, before its
// bytes left; the next process's write is handed over the same way, but on a
// busy machine either can lag. A few milliseconds keep the gap whole.
constexpr qint64 kMarginMs = 10;

// Said once per process: every job would find the same.
void explainNoFolder(const QString& strWhy)
{
    static std::atomic<bool> s_bSaid{false};
    if (!s_bSaid.exchange(true))
        qCDebug(lcRobotLink, "pacing between processes is off, only this process keeps the gap: %s",
                qUtf8Printable(strWhy));
}

} // namespace

RobotPaceStamp::RobotPaceStamp(const QString& strKey)
{
    QString strWhy;
    const QString strFolder = PaceStampFile::folder(strWhy);
    if (strFolder.isEmpty()) {
        explainNoFolder(strWhy);
        return;
    }
    QString strName = strKey;
    for (QChar& c : strName) {
        if (!c.isLetterOrNumber())
            c = QLatin1Char('-');
    }
    m_strPath = strFolder + QLatin1Char('/') + strName;
}

void RobotPaceStamp::waitForGap(int nGapMs) const
{
    qint64 nLastMs = 0;
    if (m_strPath.isEmpty() || !PaceStampFile::read(m_strPath, nLastMs))
        return;
    const qint64 nLeftMs = nLastMs + nGapMs + kMarginMs - nowMs();
    // A stamp from the future is from another boot's clock: ignore it.
    if (nLeftMs > 0 && nLeftMs <= nGapMs + kMarginMs)
        Sleep(static_cast<DWORD>(nLeftMs));
}

void RobotPaceStamp::record() const
{
    // Pacing within this process holds either way.
    if (!m_strPath.isEmpty())
        PaceStampFile::write(m_strPath, nowMs());
}

bool RobotPaceStamp::isKeptAcrossProcesses()
{
    QString strWhy;
    if (!PaceStampFile::folder(strWhy).isEmpty())
        return true;
    explainNoFolder(strWhy);
    return false;
}
