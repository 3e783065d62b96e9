#pragma once

#include "QelRobotControllerGlobal.h"

#include <vector>

// One packaged frame with its own copy of the bytes. Lists of records are
// vectors of pointers; whoever holds such a list owns the records in it.
struct QELROBOTCONTROLLER_EXPORT MYSERIALDATA
{
    MYSERIALDATA(const unsigned char* pSrc, int nCount);
    ~MYSERIALDATA();

    // The record owns pData: a copy would free it twice.
    MYSERIALDATA(const MYSERIALDATA&) = delete;
    MYSERIALDATA& operator=(const MYSERIALDATA&) = delete;

    unsigned char* pData;
    int nLen;
};

// Deletes every record of vecList in list order, then empties the list and
// gives back its storage.
QELROBOTCONTROLLER_EXPORT void ReleaseSerialDataList(std::vector<MYSERIALDATA*>& vecList);
