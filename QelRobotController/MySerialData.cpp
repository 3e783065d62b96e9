/*
 * Each record frees its own heap buffer, so releasing a list only has to delete the records.
 */
#include "MySerialData.h"

#include <cstring>

MYSERIALDATA::MYSERIALDATA(const unsigned char* pSrc, int nCount)
    : pData(nullptr)
    , nLen(0)
{
    if (nCount <= 0)
        return;
    // Zero-filled: a null pSrc with nCount 4 gives four zero bytes and nLen 4.
    pData = new unsigned char[static_cast<size_t>(nCount)]();
    if (pSrc)
        std::memcpy(pData, pSrc, static_cast<size_t>(nCount));
    nLen = nCount;
}

MYSERIALDATA::~MYSERIALDATA()
{
    delete[] pData;
    pData = nullptr;
    nLen = 0;
}

void ReleaseSerialDataList(std::vector<MYSERIALDATA*>& vecList)
{
    for (MYSERIALDATA* pRecord : vecList)
        delete pRecord;
    vecList.clear();
    vecList.shrink_to_fit();
}
