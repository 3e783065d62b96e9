#pragma once

#include <QElapsedTimer>
#include <QString>

// Shows how far a file transfer is on stderr: a bar redrawn in place on a
// terminal, a plain line every few seconds otherwise (logs, pipes).
class TransferProgress
{
public:
    TransferProgress(qint64 nTotalBytes, bool bTerminal);

    // nMsLeft: the link's estimate of the time left.
    void update(qint64 nBytesSent, qint64 nMsLeft);
    // Ends the display (the bar's line is finished).
    void finish();
    // "[#######.............]  1024/3000 bytes  34%  16 s left"
    QString text(qint64 nBytesSent, qint64 nMsLeft) const;

private:
    qint64 m_nTotalBytes;
    bool m_bTerminal;
    bool m_bShown = false;
    QElapsedTimer m_sinceLastLine;
};
