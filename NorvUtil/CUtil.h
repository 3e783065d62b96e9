#pragma once

#include "NorvUtilGlobal.h"

class NORVUTIL_EXPORT CUtil
{
public:
    CUtil();
};
