// A new suffix or extension always ends the resulting name.
#include "CFileDirHandle.h"
#include "CUtil.h"
#include "FuzzInput.h"

namespace {

// Drops one dot at most: ".txt" gives "txt", "..txt" gives ".txt".
QString WithoutLeadingDot(const QString& strExt)
{
    return strExt.startsWith(QLatin1Char('.')) ? strExt.mid(1) : strExt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzInput input(pData, nSize);
    // Taken before the path: takeRest() leaves at most one odd byte, so the extension would always
    // be empty after it.
    const QString strExt = input.takeShortText();
    const QString strPath = input.takeRest();

    const QString strBySuffix = CFileDirHandle::generateFileNameBySuffix(strPath, strExt);
    if (strPath.isEmpty() || strExt.isEmpty())
        FUZZ_CHECK(strBySuffix == strPath);
    else
        FUZZ_CHECK(strBySuffix.endsWith(WithoutLeadingDot(strExt)));

    const QString strReplaced = CUtil::ReplaceFileExt(strPath, strExt);
    // Unlike the suffix check, an empty path is no exception here, and a leading dot must survive
    // in the result.
    if (strExt.isEmpty())
        FUZZ_CHECK(strReplaced == strPath);
    else
        FUZZ_CHECK(strReplaced.endsWith(strExt));
    return 0;
}
