#pragma once

#include <QElapsedTimer>
#include <QString>

// Shows how far a file transfer is on stderr: a bar redrawn in place on a
// terminal, a plain line every few seconds otherwise (logs, pipes).
class TransferProgress
{
public:
    // nSendsPerChunk x nPaceMs is what one chunk costs on the link; the time
    // left follows from it, the pacing being what limits the transfer.
    TransferProgress(qint64 nTotalBytes, int nChunkBytes, int nSendsPerChunk, int nPaceMs, bool bTerminal);

    void update(qint64 nBytesSent);
    // Ends the display (the bar's line is finished).
    void finish();

    // "[#######.............]  1024/3000 bytes  34%  16 s left"
    QString text(qint64 nBytesSent) const;

private:
    qint64 secondsLeft(qint64 nBytesSent) const;

    qint64 m_nTotalBytes;
    int m_nChunkBytes;
    qint64 m_nMsPerChunk;
    bool m_bTerminal;
    bool m_bShown = false;
    QElapsedTimer m_sinceLastLine;
};
