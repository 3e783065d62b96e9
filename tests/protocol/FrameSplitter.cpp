/*
 * Walks the stream frame by frame and stops at the first fault, leaving its offset in error and
 * the frames before it in the list. The length is checked before the sum and end byte, which are
 * found through it.
 */
#include "FrameSplitter.h"

SplitFrames::SplitFrames(const QByteArray& stream)
{
    int nPos = 0;
    while (nPos < stream.size() && error.isEmpty()) {
        auto at = [&](int i) { return quint8(stream.at(nPos + i)); };
        if (stream.size() - nPos < 4 || at(0) != 0xA5 || at(1) != 0x5A) {
            error = QString("no frame at %1").arg(nPos);
        } else if (at(2) < 8 || nPos + at(2) + 1 > stream.size()) {
            error = QString("bad or truncated length %1 at %2").arg(at(2)).arg(nPos);
        } else {
            const int nLen = at(2);
            quint8 nSum = 0;
            // For L = 10 the sum runs over bytes 2 to 8, byte 9 holds it and byte 10 is ED.
            for (int i = 2; i < nLen - 1; ++i)
                nSum = quint8(nSum + at(i));
            if (at(nLen - 1) != nSum)
                error = QString("bad checksum at %1").arg(nPos);
            else if (at(nLen) != 0xED)
                error = QString("no end byte at %1").arg(nPos);
            else
                frames << stream.mid(nPos, nLen + 1);
            nPos += nLen + 1;
        }
    }
}

int FrameWord(const QByteArray& frame, int nOffset)
{
    return quint8(frame.at(nOffset)) | quint8(frame.at(nOffset + 1)) << 8;
}
