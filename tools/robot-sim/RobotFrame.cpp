/*
 * Turns a data frame's two leading payload bytes, low byte first, into a chunk index; payload must
 * hold both.
 */
#include "RobotFrame.h"

RobotFrame RobotFrame::asChunk() const
{
    RobotFrame chunk = *this;
    chunk.kind = Kind::Chunk;
    const auto lo = static_cast<unsigned char>(payload.at(0));
    const auto hi = static_cast<unsigned char>(payload.at(1));
    chunk.nIndex = static_cast<short>(lo | (hi << 8));
    chunk.payload = payload.mid(2);
    return chunk;
}
