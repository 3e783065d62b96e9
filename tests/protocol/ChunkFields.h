#pragma once

#include <QByteArray>

// The fields of one chunk frame (as split by SplitFrames): command, reserved
// 00, parameter 1000, index, payload.
struct ChunkFields
{
    explicit ChunkFields(const QByteArray& frame);

    bool bHeadSound;  // long enough, reserved byte 0 and parameter 1000
    quint8 nCmd;
    int nIndex;       // signed 16-bit on the wire
    QByteArray payload;
};
