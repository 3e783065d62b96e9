#pragma once

#include <QElapsedTimer>
#include <QString>

// Shows how far a file transfer is on stderr: a bar redrawn in place on a
// terminal, a plain line every few seconds otherwise (logs, pipes), or every
// step as a line for the tavrelctl that started this one for one of several
// robots ("tavrelctl: progress SENT TOTAL MS_LEFT").
class TransferProgress
{
public:
    enum class Style { Bar, Lines, ForParent };

    TransferProgress(qint64 nTotalBytes, Style style);

    // The parent's reading of a ForParent line; false for any other line.
    static bool parseParentLine(const QString& strLine, qint64* pSent, qint64* pTotal, qint64* pMsLeft);
    // Put before every plain line (one robot's among several).
    void setPrefix(const QString& strPrefix) { m_strPrefix = strPrefix; }

    // nMsLeft: the link's estimate of the time left.
    void update(qint64 nBytesSent, qint64 nMsLeft);
    // Ends the display (the bar's line is finished).
    void finish();
    // "[#######.............]  1024/3000 bytes  34%  16 s left"
    QString text(qint64 nBytesSent, qint64 nMsLeft) const;

private:
    qint64 m_nTotalBytes;
    Style m_style;
    QString m_strPrefix;
    bool m_bShown = false;
    QElapsedTimer m_sinceLastLine;
};
