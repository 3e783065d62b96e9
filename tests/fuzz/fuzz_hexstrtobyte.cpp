// The hex text and the output sit in heap blocks of exactly the documented
// sizes (no terminator, length / 2 bytes), so any access past them is reported.
#include "CStringHandle.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > 1 << 16)
        return 0;
    const int nLength = static_cast<int>(nSize);
    std::unique_ptr<char[]> pHex(new char[nSize]);
    std::memcpy(pHex.get(), pData, nSize);
    std::unique_ptr<unsigned char[]> pOut(new unsigned char[nSize / 2]);
    CStringHandle::HexStrToByte(pHex.get(), pOut.get(), nLength);
    return 0;
}
