/*
 * Destruction goes through clear(), which also nulls pCurrent because it points into the deleted
 * packages.
 */
#include "DataPool.h"

CDataPool::CDataPool()
    : pCurrent(nullptr)
{
}

CDataPool::~CDataPool()
{
    clear();
}

void CDataPool::clear()
{
    for (PKGDATA* pPackage : vecPackages)
        delete pPackage;
    vecPackages.clear();
    vecPackages.shrink_to_fit();
    pCurrent = nullptr;
}
