#include "TransferProgress.h"

#include "CtlText.h"

namespace {

const int kBarWidth = 30;
const int kPlainLineEveryMs = 2000;

} // namespace

TransferProgress::TransferProgress(qint64 nTotalBytes, bool bTerminal)
    : m_nTotalBytes(nTotalBytes)
    , m_bTerminal(bTerminal)
{
}

void TransferProgress::update(qint64 nBytesSent, qint64 nMsLeft)
{
    if (m_bTerminal) {
        CtlText::printStatus(QLatin1Char('\r') + text(nBytesSent, nMsLeft));
        m_bShown = true;
        return;
    }
    const bool bDue = !m_sinceLastLine.isValid() || m_sinceLastLine.elapsed() >= kPlainLineEveryMs;
    if (bDue || nBytesSent >= m_nTotalBytes) {
        CtlText::printStatus(text(nBytesSent, nMsLeft) + QLatin1Char('\n'));
        m_sinceLastLine.start();
    }
}

void TransferProgress::finish()
{
    if (m_bTerminal && m_bShown)
        CtlText::printStatus(QStringLiteral("\n"));
    m_bShown = false;
}

QString TransferProgress::text(qint64 nBytesSent, qint64 nMsLeft) const
{
    const qint64 nPercent = m_nTotalBytes > 0 ? nBytesSent * 100 / m_nTotalBytes : 100;
    const int nFilled = static_cast<int>(nPercent * kBarWidth / 100);
    const QString strBar = QString(nFilled, QLatin1Char('#')) + QString(kBarWidth - nFilled, QLatin1Char('.'));
    const int nWidth = QString::number(m_nTotalBytes).size();
    return QStringLiteral("[%1] %2/%3 bytes %4%  %5 s left ")
        .arg(strBar)
        .arg(nBytesSent, nWidth)
        .arg(m_nTotalBytes)
        .arg(nPercent, 3)
        .arg((nMsLeft + 999) / 1000);
}
