// The 8-bit additive checksum that both robot frame formats end with.
#pragma once

#include <cstddef>

inline unsigned char SumBytesMod256(const unsigned char* pData, std::size_t nCount)
{
    unsigned int nSum = 0;
    for (std::size_t i = 0; i < nCount; ++i)
        nSum += pData[i];
    return static_cast<unsigned char>(nSum & 0xFFu);
}
