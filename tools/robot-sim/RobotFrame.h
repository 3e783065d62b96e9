#pragma once

#include <QByteArray>

// One frame as the robot receives it.
//   data:    A5 5A len cmd 00 param(2) payload checksum ED
//   chunk:   A5 5A len cmd 00 E8 03 index(2) payload checksum ED
//   command: FA AF 00 type d0..d3 checksum ED, or FC CF type d0..d3 checksum ED
// The decoder cannot tell a chunk from a data frame whose parameter is 1000;
// RobotFrame::asChunk() reinterprets one once the context says so.
struct RobotFrame {
    enum class Kind { Data, Chunk, Command };

    Kind kind = Kind::Data;
    QByteArray bytes;     // the whole frame as received
    int nCommand = 0;     // command id, or command type for command frames
    int nParam = 0;       // data frames: the 16-bit parameter
    int nIndex = 0;       // chunk frames: the chunk index
    QByteArray payload;   // data/chunk payload; command frames: d0..d3
    bool bChecksumOk = false;

    static const int kChunkParam = 1000;

    // A data frame could be a chunk when its parameter is 1000 and it has
    // room for the two index bytes.
    bool couldBeChunk() const { return kind == Kind::Data && nParam == kChunkParam && payload.size() >= 2; }
    RobotFrame asChunk() const;
};
