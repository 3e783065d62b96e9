/*
 * Turns a command type and its arguments into a finished frame. The named builders decide only
 * which of four data bytes each argument lands in, and leave the others zero. They all reach
 * BuildRobotCmd through RobotCmdFromData, some by way of the byte, empty or word shapes, and it
 * alone puts header, type, data, checksum and trailer together.
 */
#include "RobotCmd.h"

#include "private/ByteSum.h"

namespace {

const int kRobotCmdDataLen = 4;

unsigned char LowByte(unsigned int nValue)
{
    return static_cast<unsigned char>(nValue & 0xFFu);
}

unsigned char HighByte(unsigned short w)
{
    return static_cast<unsigned char>((w >> 8) & 0xFFu);
}

RobotCmdFrame RobotCmdFromData(int nType, unsigned char d0, unsigned char d1, unsigned char d2, unsigned char d3)
{
    const unsigned char data[kRobotCmdDataLen] = {d0, d1, d2, d3};
    return BuildRobotCmd(nType, data, kRobotCmdDataLen);
}

bool HasShortHeader(int nType)
{
    return nType == 1 || nType == 3;
}

} // namespace

RobotCmdFrame BuildRobotCmd(int nType, const unsigned char* pData, int nLen)
{
    RobotCmdFrame frame;
    // An empty frame is the only sign of failure, so a caller passing its own buffer has to test
    // for it.
    if (!pData || nLen <= 0)
        return frame;
    frame.reserve(static_cast<size_t>(nLen) + 5);
    if (HasShortHeader(nType))
        frame.insert(frame.end(), {0xFC, 0xCF});
    else
        frame.insert(frame.end(), {0xFA, 0xAF, 0x00});
    // Only the low byte of nType is written, while the header was chosen from the whole value, so
    // types are expected to lie within 0 to 255.
    frame.push_back(LowByte(static_cast<unsigned int>(nType)));
    frame.insert(frame.end(), pData, pData + nLen);
    // The sum must be taken here, after the data and before the checksum and trailer are appended,
    // because it covers whatever the frame holds from offset 2. RobotCmd04_Byte(5) gives FA AF 00
    // 04 05 00 00 00, sum 09, then ED.
    frame.push_back(RobotCmdCheckSum(frame));
    frame.push_back(0xED);
    return frame;
}

unsigned char RobotCmdCheckSum(const RobotCmdFrame& frame)
{
    // Also keeps the unsigned size() - 2 below from wrapping round for a frame of 0 or 1 bytes.
    if (frame.size() <= 2)
        return 0;
    // Offset 2 is the type in a short header and the 00 in a long one; that zero adds nothing, so
    // both headers give the same sum for the same type and data.
    return SumBytesMod256(frame.data() + 2, frame.size() - 2);
}

RobotCmdFrame RobotCmdByteByte(int nType, unsigned char b0, unsigned char b1)
{
    return RobotCmdFromData(nType, b0, b1, 0, 0);
}

// A command without arguments still carries four zero data bytes: type 0x02 gives FA AF 00 02 00
// 00 00 00 02 ED.
RobotCmdFrame RobotCmdEmpty(int nType)
{
    return RobotCmdFromData(nType, 0, 0, 0, 0);
}

RobotCmdFrame RobotCmdWord(int nType, unsigned short w)
{
    return RobotCmdFromData(nType, LowByte(w), HighByte(w), 0, 0);
}

RobotCmdFrame RobotCmd01_ByteByteWord(unsigned char b0, unsigned char b1, unsigned short w)
{
    return RobotCmdFromData(0x01, b0, b1, LowByte(w), HighByte(w));
}

// d1 stays zero so that the word keeps the d2/d3 place it has in RobotCmd01_ByteByteWord.
RobotCmdFrame RobotCmd01_ByteWord(unsigned char b0, unsigned short w)
{
    return RobotCmdFromData(0x01, b0, 0, LowByte(w), HighByte(w));
}

RobotCmdFrame RobotCmd01_FFByte(unsigned char b)
{
    return RobotCmdByteByte(0x01, 0xFF, b);
}

RobotCmdFrame RobotCmd01_Empty() { return RobotCmdEmpty(0x01); }
RobotCmdFrame RobotCmd02_Empty() { return RobotCmdEmpty(0x02); }
RobotCmdFrame RobotCmd03_Empty() { return RobotCmdEmpty(0x03); }
RobotCmdFrame RobotCmd04_Byte(unsigned char b) { return RobotCmdByteByte(0x04, b, 0); }
RobotCmdFrame RobotCmd05_Empty() { return RobotCmdEmpty(0x05); }
RobotCmdFrame RobotCmd06_Byte(unsigned char b) { return RobotCmdByteByte(0x06, b, 0); }

// The word comes first here, in d0/d1, unlike the type 0x01 builders, which put it last.
RobotCmdFrame RobotCmd07_WordByteByte(unsigned short w, unsigned char b2, unsigned char b3)
{
    return RobotCmdFromData(0x07, LowByte(w), HighByte(w), b2, b3);
}

RobotCmdFrame RobotCmd08_Byte(unsigned char b) { return RobotCmdByteByte(0x08, b, 0); }
RobotCmdFrame RobotCmd09_Empty() { return RobotCmdEmpty(0x09); }
RobotCmdFrame RobotCmd0A_ByteByte(unsigned char b0, unsigned char b1) { return RobotCmdByteByte(0x0A, b0, b1); }
RobotCmdFrame RobotCmd0B_Empty() { return RobotCmdEmpty(0x0B); }
RobotCmdFrame RobotCmd0C_ByteByte(unsigned char b0, unsigned char b1) { return RobotCmdByteByte(0x0C, b0, b1); }
RobotCmdFrame RobotCmd0D_Empty() { return RobotCmdEmpty(0x0D); }
RobotCmdFrame RobotCmd0E_ByteByte(unsigned char b0, unsigned char b1) { return RobotCmdByteByte(0x0E, b0, b1); }
RobotCmdFrame RobotCmd0F_Empty() { return RobotCmdEmpty(0x0F); }
RobotCmdFrame RobotCmd10_ByteByte(unsigned char b0, unsigned char b1) { return RobotCmdByteByte(0x10, b0, b1); }
RobotCmdFrame RobotCmd11_Empty() { return RobotCmdEmpty(0x11); }

RobotCmdFrame RobotCmd21_WordByteByte(unsigned short w, unsigned char b2, unsigned char b3)
{
    return RobotCmdFromData(0x21, LowByte(w), HighByte(w), b2, b3);
}

RobotCmdFrame RobotCmdCD_Byte(unsigned char b) { return RobotCmdByteByte(0xCD, 0, b); }

// For w = 0x1234 the data is 00 00 34 12, and D2 + 34 + 12 = 0x118 leaves the checksum 18.
RobotCmdFrame RobotCmdD2_Word(unsigned short w)
{
    return RobotCmdFromData(0xD2, 0, 0, LowByte(w), HighByte(w));
}

RobotCmdFrame RobotCmdD4_Empty() { return RobotCmdEmpty(0xD4); }
RobotCmdFrame RobotCmdD5_Word(unsigned short w) { return RobotCmdWord(0xD5, w); }
RobotCmdFrame RobotCmdD6_Word(unsigned short w) { return RobotCmdWord(0xD6, w); }
