#pragma once

#include <QElapsedTimer>
#include <QString>

// Whether the chunks of a file sent without the announcement were held
// apart long enough for a robot to take the file as ended (the process
// suspended with Ctrl-Z, a line that stalled a while): such a robot keeps a
// shorter file, so the transfer may not be called sent.
class FrameGapWatch
{
public:
    FrameGapWatch();

    // Chunk nChunk has gone out (all its copies).
    void chunkSent(int nChunk);
    // Why the robot may have ended the file early; empty when it went on
    // without such a pause.
    QString heldApartText() const;

private:
    QElapsedTimer m_sinceLast;
    int m_nLastChunk = 0;
    qint64 m_nLongestMs = 0;
    int m_nChunkBefore = 0;  // the chunk after which the longest pause came
};
