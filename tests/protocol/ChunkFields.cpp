/*
 * Settles bHeadSound first, as the members after it read their offsets only when it holds and are
 * otherwise zero or empty.
 */
#include "ChunkFields.h"

#include "FrameSplitter.h"

ChunkFields::ChunkFields(const QByteArray& frame)
    : bHeadSound(frame.size() >= 11 && quint8(frame.at(4)) == 0 && FrameWord(frame, 5) == 1000)
    , nCmd(bHeadSound ? quint8(frame.at(3)) : 0)
    , nIndex(bHeadSound ? qint16(FrameWord(frame, 7)) : 0)
    , payload(bHeadSound ? frame.mid(9, frame.size() - 11) : QByteArray())
{
}
