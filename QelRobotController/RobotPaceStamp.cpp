#include "RobotPaceStamp.h"

#include "TavrelWin32.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSaveFile>
#include <QStandardPaths>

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

QString stampFolder()
{
    QString strRoot = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (strRoot.isEmpty())
        strRoot = QDir::tempPath();
    return strRoot + QStringLiteral("/tavrel-pace");
}

} // namespace

RobotPaceStamp::RobotPaceStamp(const QString& strKey)
{
    QString strName = strKey;
    for (QChar& c : strName) {
        if (!c.isLetterOrNumber())
            c = QLatin1Char('-');
    }
    m_strPath = stampFolder() + QLatin1Char('/') + strName;
}

void RobotPaceStamp::waitForGap(int nGapMs) const
{
    QFile file(m_strPath);
    if (!file.open(QIODevice::ReadOnly))
        return;  // nobody sent to this port since boot
    bool bOk = false;
    const qint64 nLastMs = file.read(32).trimmed().toLongLong(&bOk);
    if (!bOk)
        return;
    const qint64 nLeftMs = nLastMs + nGapMs + kMarginMs - nowMs();
    // A stamp from the future is from another boot's clock: ignore it.
    if (nLeftMs > 0 && nLeftMs <= nGapMs + kMarginMs)
        Sleep(static_cast<DWORD>(nLeftMs));
}

void RobotPaceStamp::record() const
{
    if (!QDir().mkpath(stampFolder()))
        return;  // pacing within this process still holds
    QSaveFile file(m_strPath);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QByteArray::number(nowMs()));
        file.commit();
    }
}
