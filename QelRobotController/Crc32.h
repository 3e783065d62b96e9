// Standard CRC-32 (the one of zlib, PNG and Ethernet): initial value
// 0xFFFFFFFF, reflected polynomial 0xEDB88320, final complement.
#pragma once

#include "QelRobotControllerGlobal.h"

// The CRC-32 of nLen bytes; a null pData counts as no bytes.
QELROBOTCONTROLLER_EXPORT unsigned int Crc32(const unsigned char* pData, unsigned int nLen);

// Continues a running CRC register over more bytes, with neither the initial
// value nor the final complement: Crc32(p, n) == ~Crc32Update(0xFFFFFFFF, p, n).
QELROBOTCONTROLLER_EXPORT unsigned int Crc32Update(unsigned int nCrc, const unsigned char* pData, unsigned int nLen);

// The 256-entry lookup table compiled into the library (entry i is the CRC
// register after shifting byte i through the polynomial).
QELROBOTCONTROLLER_EXPORT const unsigned int* Crc32Table();

// Computes the same 256 entries from the polynomial into pTable.
QELROBOTCONTROLLER_EXPORT void Crc32FillTable(unsigned int* pTable);
