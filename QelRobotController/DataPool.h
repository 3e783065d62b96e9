#pragma once

#include "QelRobotControllerGlobal.h"

#include <vector>

// One package received from the robot.
struct PKGDATA
{
    std::vector<unsigned char> vecBytes;  // in arrival order
    bool bReceiving = false;              // a frame is being collected
    bool bComplete = false;               // the frame is complete
};

// The received packages, oldest first.
class QELROBOTCONTROLLER_EXPORT CDataPool
{
public:
    CDataPool();
    ~CDataPool();

    CDataPool(const CDataPool&) = delete;
    CDataPool& operator=(const CDataPool&) = delete;

    // Deletes every package in list order, gives back the list's storage and
    // forgets the package under assembly.
    void clear();

    std::vector<PKGDATA*> vecPackages;  // owned
    PKGDATA* pCurrent;                  // one of vecPackages, or null
};
