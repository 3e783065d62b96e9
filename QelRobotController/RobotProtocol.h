#pragma once

#include <QtGlobal>

// The robot protocol's numbers, for the link library and every client: what
// a frame may carry, how often it goes out and how fast.
namespace RobotProtocol {

// A5 5A data frame: at most this many payload bytes keep its length byte <= 0xFF.
constexpr int kMaxDataPayloadBytes = 247;
// A5 5A chunk frame: the payload of every chunk but the last.
constexpr int kChunkPayloadBytes = 128;
// The chunk index is a signed 16-bit value numbered from 1.
constexpr int kMaxChunks = 32767;
constexpr qint64 kMaxChunkedBytes = qint64(kMaxChunks) * kChunkPayloadBytes;
// The parameter field of every chunk frame.
constexpr unsigned short kChunkParam = 1000;
// Every data and chunk frame goes out this many times in a row.
constexpr int kSendsPerFrame = 5;
// The robot needs this gap between two sends.
constexpr int kPaceMs = 250;
// What one chunk costs on the link.
constexpr int kMsPerChunk = kSendsPerFrame * kPaceMs;
// A robot takes this long without frames as the end of a file sent without
// the announcement (which otherwise ends at its first short chunk).
constexpr int kUnannouncedEndQuietMs = 2000;
// The controller connects this long after a robot appears: its node (tty,
// hidraw) may come a moment after the device itself.
constexpr int kConnectDelayMs = 1500;

// The begin-file payload: name length (1), name, chunk count (2).
constexpr int kBeginFileOverheadBytes = 3;
// What the payload's one length byte can count; the payload builder takes
// any name up to it, framed or not.
constexpr int kMaxNameLengthField = 0xFF;
// The announcement travels in one data frame, which leaves room for fewer
// name bytes than the length byte could count: this is the limit of every
// client that announces a file.
constexpr int kMaxAnnouncedNameBytes = kMaxDataPayloadBytes - kBeginFileOverheadBytes;
static_assert(kMaxAnnouncedNameBytes <= kMaxNameLengthField, "the frame is the tighter limit");
// Whether a file name of nBytes (UTF-8) fits its announcement.
constexpr bool announcedNameFits(qint64 nBytes)
{
    return nBytes <= kMaxAnnouncedNameBytes;
}

// Commands 1, 4 and 5 count the parameter of their data frames down by this
// much per copy, in 16 bits.
constexpr int kParamCountdownStep = 250;
constexpr bool countsDownParam(int nCmd)
{
    return nCmd == 1 || nCmd == 4 || nCmd == 5;
}
// The smallest parameter of such a command that stays at or above 0 on
// every copy.
constexpr int kSmallestUnwrappedParam = (kSendsPerFrame - 1) * kParamCountdownStep;
// Whether command nCmd's copies would wrap the parameter past 0 from nParam.
constexpr bool paramWraps(int nCmd, int nParam)
{
    return countsDownParam(nCmd) && nParam < kSmallestUnwrappedParam;
}
// The parameter of a data frame nobody chose one for (a file's
// announcement, send-data without one): the smallest that does not wrap.
constexpr int defaultParam(int nCmd)
{
    return countsDownParam(nCmd) ? kSmallestUnwrappedParam : 0;
}

// Chunks needed for nBytes: an empty transfer is still one (empty) chunk.
constexpr qint64 chunkCount(qint64 nBytes)
{
    return nBytes <= 0 ? 1 : (nBytes - 1) / kChunkPayloadBytes + 1;
}

} // namespace RobotProtocol
