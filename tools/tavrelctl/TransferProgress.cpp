/*
 * Formats transfer progress for stderr in one of three styles, and reads back the style meant for
 * a parent process. Each update() either writes a parent line, redraws the bar or prints a
 * throttled plain line. finish() matters only to a bar that has been drawn.
 */
#include "TransferProgress.h"

#include "CtlText.h"

namespace {

const int kBarWidth = 30;
const int kPlainLineEveryMs = 2000;
const QString kParentLineStart = QStringLiteral("tavrelctl: progress ");

} // namespace

TransferProgress::TransferProgress(qint64 nTotalBytes, Style style)
    : m_nTotalBytes(nTotalBytes)
    , m_style(style)
{
}

// The three results may be overwritten even when this returns false, so use them only after true.
bool TransferProgress::parseParentLine(const QString& strLine, qint64* pSent, qint64* pTotal, qint64* pMsLeft)
{
    if (!strLine.startsWith(kParentLineStart))
        return false;
    const QStringList words = strLine.mid(kParentLineStart.size()).split(QLatin1Char(' '));
    bool bSent = false;
    bool bTotal = false;
    bool bLeft = false;
    if (words.size() != 3)
        return false;
    *pSent = words[0].toLongLong(&bSent);
    *pTotal = words[1].toLongLong(&bTotal);
    *pMsLeft = words[2].toLongLong(&bLeft);
    return bSent && bTotal && bLeft;
}

void TransferProgress::update(qint64 nBytesSent, qint64 nMsLeft)
{
    if (m_style == Style::ForParent) {
        CtlText::printStatus(kParentLineStart
                             + QStringLiteral("%1 %2 %3\n").arg(nBytesSent).arg(m_nTotalBytes).arg(nMsLeft));
        return;
    }
    if (m_style == Style::Bar) {
        CtlText::printStatus(QLatin1Char('\r') + text(nBytesSent, nMsLeft));
        m_bShown = true;
        return;
    }
    // The timer is invalid until the first line, so that one prints at once. Reaching the total
    // always prints, however recent the last line.
    const bool bDue = !m_sinceLastLine.isValid() || m_sinceLastLine.elapsed() >= kPlainLineEveryMs;
    if (bDue || nBytesSent >= m_nTotalBytes) {
        CtlText::printStatus(m_strPrefix + text(nBytesSent, nMsLeft) + QLatin1Char('\n'));
        m_sinceLastLine.start();
    }
}

void TransferProgress::finish()
{
    if (m_style == Style::Bar && m_bShown)
        CtlText::printStatus(QStringLiteral("\n"));
    m_bShown = false;
}

QString TransferProgress::text(qint64 nBytesSent, qint64 nMsLeft) const
{
    // An empty transfer counts as 100%, which avoids dividing by zero. For 1024 of 3000: 34%, then
    // 34 * 30 / 100 = 10 filled cells.
    const qint64 nPercent = m_nTotalBytes > 0 ? nBytesSent * 100 / m_nTotalBytes : 100;
    const int nFilled = static_cast<int>(nPercent * kBarWidth / 100);
    const QString strBar = QString(nFilled, QLatin1Char('#')) + QString(kBarWidth - nFilled, QLatin1Char('.'));
    const int nWidth = QString::number(m_nTotalBytes).size();
    // Seconds round up, so 1 ms shows as 1. The trailing space covers the character left over when
    // the seconds lose a digit, as '\r' erases nothing.
    return QStringLiteral("[%1] %2/%3 bytes %4%  %5 s left ")
        .arg(strBar)
        .arg(nBytesSent, nWidth)
        .arg(m_nTotalBytes)
        .arg(nPercent, 3)
        .arg((nMsLeft + 999) / 1000);
}
