// Builders of the robot's short command frames:
//   types 1 and 3:  FC CF type d0 d1 d2 d3 checksum ED
//   other types:    FA AF 00 type d0 d1 d2 d3 checksum ED
// The checksum is the 8-bit sum of every byte from offset 2 up to d3;
// 16-bit arguments are stored low byte first. All builders are stateless
// and may be called from any thread.
#pragma once

#include "QelRobotControllerGlobal.h"

#include <vector>

typedef std::vector<unsigned char> RobotCmdFrame;

// The frame for nType around the nLen bytes at pData; empty when pData is
// null or nLen is not positive.
QELROBOTCONTROLLER_EXPORT RobotCmdFrame BuildRobotCmd(int nType, const unsigned char* pData, int nLen);
// Sum modulo 256 of frame[2..end]; 0 for two bytes or fewer.
QELROBOTCONTROLLER_EXPORT unsigned char RobotCmdCheckSum(const RobotCmdFrame& frame);

// The shapes several command types share.
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmdByteByte(int nType, unsigned char b0, unsigned char b1);
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmdEmpty(int nType);
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmdWord(int nType, unsigned short w);

QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmd01_ByteByteWord(unsigned char b0, unsigned char b1, unsigned short w);
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmd01_ByteWord(unsigned char b0, unsigned short w);
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmd01_FFByte(unsigned char b);
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmd01_Empty();
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmd02_Empty();
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmd03_Empty();
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmd04_Byte(unsigned char b);
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmd05_Empty();
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmd06_Byte(unsigned char b);
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmd07_WordByteByte(unsigned short w, unsigned char b2, unsigned char b3);
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmd08_Byte(unsigned char b);
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmd09_Empty();
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmd0A_ByteByte(unsigned char b0, unsigned char b1);
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmd0B_Empty();
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmd0C_ByteByte(unsigned char b0, unsigned char b1);
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmd0D_Empty();
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmd0E_ByteByte(unsigned char b0, unsigned char b1);
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmd0F_Empty();
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmd10_ByteByte(unsigned char b0, unsigned char b1);
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmd11_Empty();
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmd21_WordByteByte(unsigned short w, unsigned char b2, unsigned char b3);
// Byte in d1, not d0.
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmdCD_Byte(unsigned char b);
// Word in d2/d3, not d0/d1.
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmdD2_Word(unsigned short w);
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmdD4_Empty();
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmdD5_Word(unsigned short w);
QELROBOTCONTROLLER_EXPORT RobotCmdFrame RobotCmdD6_Word(unsigned short w);
