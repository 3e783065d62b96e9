#include "CUtil.h"

CUtil::CUtil() = default;
