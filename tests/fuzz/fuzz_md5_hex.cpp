// Hex text of any length reads without running past its terminator; the
// digest of the same bytes matches Qt's MD5 and reads back from lower-case text.
#include "CMD5.h"
#include "FuzzInput.h"

#include <QCryptographicHash>

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    std::unique_ptr<char[]> pText(new char[nSize + 1]);
    std::memcpy(pText.get(), pData, nSize);
    pText[nSize] = '\0';
    CMD5 fromText(pText.get());
    FUZZ_CHECK(std::strlen(fromText.ToString()) == 32);

    std::unique_ptr<unsigned char[]> pBytes(new unsigned char[nSize]);
    std::memcpy(pBytes.get(), pData, nSize);
    CMD5 digest;
    digest.GenerateMD5(pBytes.get(), static_cast<int>(nSize));
    const QByteArray expected =
        QCryptographicHash::hash(QByteArray::fromRawData(reinterpret_cast<const char*>(pData), static_cast<int>(nSize)),
                                 QCryptographicHash::Md5)
            .toHex();
    FUZZ_CHECK(QByteArray(digest.ToString()).toLower() == expected);
    FUZZ_CHECK(CMD5(expected.constData()) == digest);
    return 0;
}
