#pragma once

#include "RobotFrame.h"

#include <QByteArray>
#include <vector>

// Cuts a byte stream into robot frames. Bytes that start no frame are
// reported as garbage, and decoding resumes at the next sync sequence, so one
// corrupted byte costs at most the frame it hit. A good frame is handed out
// as soon as its last byte is in, even behind a head still waiting for more:
// should a long frame's payload hold a whole good frame of its own, that
// frame wins and the long one falls apart into garbage.
class FrameDecoder
{
public:
    struct Item {
        bool bIsFrame = false;
        RobotFrame frame;
        QByteArray garbage;
    };

    std::vector<Item> feed(const QByteArray& bytes);
    // The stream went quiet: a frame head still waiting for its rest will not
    // be completed, so it is given up as garbage and what follows re-read.
    std::vector<Item> flush();
    bool hasPendingBytes() const { return !m_buffer.isEmpty(); }

private:
    enum class Match { Complete, NeedMore, NotAFrame };

    void decodeBuffer(std::vector<Item>& items, bool bEmitTrailingGarbage);
    // Matches a frame at the start of b.
    static Match matchFrame(const QByteArray& b, RobotFrame& frame, int& nFrameLen);
    int goodFrameInside(int nLimit, bool bPendingCounts) const;
    int findSyncStart() const;
    void skipAsGarbage(int nBytes);
    void emitGarbage(std::vector<Item>& items);

    QByteArray m_buffer;
    QByteArray m_garbage;
};
