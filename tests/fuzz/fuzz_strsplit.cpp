// Every piece of every split lies inside the text.
#include "CUtil.h"
#include "FuzzInput.h"

namespace {

// Tests containment alone: an empty piece passes, and neither the order nor the number of pieces
// is checked.
void CheckPieces(const std::vector<QString>& pieces, const QString& strText)
{
    for (const QString& strPiece : pieces)
        FUZZ_CHECK(strText.contains(strPiece));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzInput input(pData, nSize);
    // The order of these takes decides which bytes become which argument, so swapping two changes
    // what a stored input tests.
    const char chFirst = input.takeChar();
    const char chSecond = input.takeChar();
    const QString strFirst = input.takeShortText();
    const QString strSecond = input.takeShortText();
    const QString strText = input.takeRest();

    CheckPieces(CUtil::StrSplit(strText, chFirst), strText);
    CheckPieces(CUtil::StrSplit(strText, chFirst, chSecond), strText);
    CheckPieces(CUtil::StrSplit(strText, strFirst), strText);
    CheckPieces(CUtil::StrSplit(strText, strFirst, strSecond), strText);
    return 0;
}
