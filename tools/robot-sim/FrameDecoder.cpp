#include "FrameDecoder.h"

namespace {

const unsigned char kEnd = 0xED;
const int kDataHeadLen = 7;      // A5 5A len cmd 00 param(2)
const int kCommandFrameLen = 10; // FA AF 00 type d0..d3 checksum ED
const int kShortCommandFrameLen = 9; // FC CF type d0..d3 checksum ED

unsigned char at(const QByteArray& bytes, int i)
{
    return static_cast<unsigned char>(bytes.at(i));
}

unsigned char sum8(const QByteArray& bytes, int nFrom, int nTo)
{
    unsigned int nSum = 0;
    for (int i = nFrom; i < nTo; ++i)
        nSum += at(bytes, i);
    return static_cast<unsigned char>(nSum & 0xFFu);
}

// True when bytes[i..] is a sync sequence, or the start of one cut off by the
// end of the buffer.
bool syncStartsAt(const QByteArray& bytes, int i)
{
    static const QByteArray kSyncs[] = {QByteArray("\xA5\x5A", 2), QByteArray("\xFA\xAF\x00", 3),
                                        QByteArray("\xFC\xCF", 2)};
    for (const QByteArray& sync : kSyncs) {
        const int nAvail = qMin(sync.size(), bytes.size() - i);
        if (bytes.mid(i, nAvail) == sync.left(nAvail))
            return true;
    }
    return false;
}

} // namespace

std::vector<FrameDecoder::Item> FrameDecoder::feed(const QByteArray& bytes)
{
    m_buffer.append(bytes);
    std::vector<Item> items;
    decodeBuffer(items, true);
    return items;
}

std::vector<FrameDecoder::Item> FrameDecoder::flush()
{
    std::vector<Item> items;
    while (!m_buffer.isEmpty()) {
        skipAsGarbage(1);
        decodeBuffer(items, false);
    }
    emitGarbage(items);
    return items;
}

void FrameDecoder::decodeBuffer(std::vector<Item>& items, bool bEmitTrailingGarbage)
{
    while (!m_buffer.isEmpty()) {
        skipAsGarbage(findSyncStart());
        if (m_buffer.isEmpty())
            break;
        RobotFrame frame;
        int nFrameLen = 0;
        const Match match = matchFrame(m_buffer, frame, nFrameLen);
        if (match == Match::NeedMore) {
            // A head still waiting for its rest does not hold back a good
            // frame already whole behind it: that head was a false start,
            // and the frame is handed out on its last byte, not when more
            // bytes or the quiet come.
            const int nWhole = goodFrameInside(m_buffer.size(), false);
            if (nWhole == 0)
                break;
            skipAsGarbage(nWhole);
            continue;
        }
        if (match == Match::NotAFrame) {
            skipAsGarbage(1);
            continue;
        }
        // A false sync whose length happens to end on an end byte looks like
        // a frame with a bad checksum; should a good frame start inside it,
        // the false one is garbage and the good one is not swallowed.
        const int nInner = frame.bChecksumOk ? 0 : goodFrameInside(nFrameLen, true);
        if (nInner > 0) {
            skipAsGarbage(nInner);
            continue;
        }
        emitGarbage(items);
        Item item;
        item.bIsFrame = true;
        item.frame = frame;
        items.push_back(item);
        m_buffer.remove(0, nFrameLen);
    }
    if (bEmitTrailingGarbage)
        emitGarbage(items);
}

// The offset of the first sync inside the first nLimit bytes that starts a
// whole frame with a good checksum, or (bPendingCounts) one still waiting for
// its rest; 0 if none.
int FrameDecoder::goodFrameInside(int nLimit, bool bPendingCounts) const
{
    for (int i = 1; i < nLimit; ++i) {
        if (!syncStartsAt(m_buffer, i))
            continue;
        RobotFrame inner;
        int nInnerLen = 0;
        const Match match = matchFrame(m_buffer.mid(i), inner, nInnerLen);
        if ((bPendingCounts && match == Match::NeedMore) || (match == Match::Complete && inner.bChecksumOk))
            return i;
    }
    return 0;
}

int FrameDecoder::findSyncStart() const
{
    for (int i = 0; i < m_buffer.size(); ++i) {
        if (syncStartsAt(m_buffer, i))
            return i;
    }
    return m_buffer.size();
}

FrameDecoder::Match FrameDecoder::matchFrame(const QByteArray& b, RobotFrame& frame, int& nFrameLen)
{
    if (b.size() < 3)
        return Match::NeedMore;
    int nChecksumAt = 0;
    if (at(b, 0) == 0xA5) {
        const int nLenByte = at(b, 2);  // frame length without the end byte
        if (nLenByte < kDataHeadLen + 1)
            return Match::NotAFrame;
        nFrameLen = nLenByte + 1;
        if (b.size() < nFrameLen)
            return Match::NeedMore;
        nChecksumAt = nFrameLen - 2;
        frame.kind = RobotFrame::Kind::Data;
        frame.nCommand = at(b, 3);
        frame.nParam = at(b, 5) | (at(b, 6) << 8);
        frame.payload = b.mid(kDataHeadLen, nChecksumAt - kDataHeadLen);
    } else {
        const bool bLong = at(b, 0) == 0xFA;
        nFrameLen = bLong ? kCommandFrameLen : kShortCommandFrameLen;
        if (b.size() < nFrameLen)
            return Match::NeedMore;
        nChecksumAt = nFrameLen - 2;
        frame.kind = RobotFrame::Kind::Command;
        frame.nCommand = at(b, nChecksumAt - 5);
        frame.payload = b.mid(nChecksumAt - 4, 4);
    }
    if (at(b, nFrameLen - 1) != kEnd)
        return Match::NotAFrame;
    frame.bytes = b.left(nFrameLen);
    frame.bChecksumOk = sum8(b, 2, nChecksumAt) == at(b, nChecksumAt);
    return Match::Complete;
}

void FrameDecoder::skipAsGarbage(int nBytes)
{
    m_garbage.append(m_buffer.left(nBytes));
    m_buffer.remove(0, nBytes);
}

void FrameDecoder::emitGarbage(std::vector<Item>& items)
{
    if (m_garbage.isEmpty())
        return;
    Item item;
    item.garbage = m_garbage;
    items.push_back(item);
    m_garbage.clear();
}
