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
        m_garbage.append(m_buffer.at(0));
        m_buffer.remove(0, 1);
        decodeBuffer(items, false);
    }
    emitGarbage(items);
    return items;
}

void FrameDecoder::decodeBuffer(std::vector<Item>& items, bool bEmitTrailingGarbage)
{
    while (!m_buffer.isEmpty()) {
        const int nSync = findSyncStart();
        m_garbage.append(m_buffer.left(nSync));
        m_buffer.remove(0, nSync);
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
            const int nWhole = wholeGoodFrameInside();
            if (nWhole == 0)
                break;
            m_garbage.append(m_buffer.left(nWhole));
            m_buffer.remove(0, nWhole);
            continue;
        }
        if (match == Match::NotAFrame) {
            m_garbage.append(m_buffer.at(0));
            m_buffer.remove(0, 1);
            continue;
        }
        // A false sync whose length happens to end on an end byte looks like
        // a frame with a bad checksum; should a good frame start inside it,
        // the false one is garbage and the good one is not swallowed.
        const int nInner = frame.bChecksumOk ? 0 : goodFrameInside(nFrameLen);
        if (nInner > 0) {
            m_garbage.append(m_buffer.left(nInner));
            m_buffer.remove(0, nInner);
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

// The offset of the first sync inside the first nFrameLen bytes that starts
// a frame with a good checksum, or one still waiting for its rest; 0 if none.
int FrameDecoder::goodFrameInside(int nFrameLen) const
{
    for (int i = 1; i < nFrameLen; ++i) {
        if (!syncStartsAt(m_buffer, i))
            continue;
        RobotFrame inner;
        int nInnerLen = 0;
        const Match match = matchFrame(m_buffer.mid(i), inner, nInnerLen);
        if (match == Match::NeedMore || (match == Match::Complete && inner.bChecksumOk))
            return i;
    }
    return 0;
}

// The offset of the first sync after the start that begins a whole frame
// with a good checksum; 0 if none.
int FrameDecoder::wholeGoodFrameInside() const
{
    for (int i = 1; i < m_buffer.size(); ++i) {
        if (!syncStartsAt(m_buffer, i))
            continue;
        RobotFrame inner;
        int nInnerLen = 0;
        if (matchFrame(m_buffer.mid(i), inner, nInnerLen) == Match::Complete && inner.bChecksumOk)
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

void FrameDecoder::emitGarbage(std::vector<Item>& items)
{
    if (m_garbage.isEmpty())
        return;
    Item item;
    item.garbage = m_garbage;
    items.push_back(item);
    m_garbage.clear();
}
