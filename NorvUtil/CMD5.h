#pragma once

#include "NorvUtilGlobal.h"
#include "NorvUtilTypes.h"

// One 16-byte MD5 value (RFC 1321): computed over a buffer, taken from four
// words or from hexadecimal text, printed, compared and combined.
class NORVUTIL_EXPORT CMD5
{
public:
    // All 16 bytes zero.
    CMD5();
    // Copies 16 bytes from pWords (zero when it is null).
    CMD5(NorvULong* pWords);
    // Each pair of characters gives one byte: lower-case hex digits are read
    // until the first other character ("4D" gives 4, "D4" gives 0). Reading
    // stops at the terminator; missing pairs give 0.
    CMD5(const char* pszHex);
    CMD5(const CMD5& other);

    // The digest of the first nLength bytes of pData. A negative length, or
    // a null pointer with a positive length, leaves all 16 bytes zero.
    void GenerateMD5(unsigned char* pData, int nLength);
    // 32 upper-case hex digits in a buffer of the calling thread: the same
    // pointer on every call within a thread, valid until its next call.
    char* ToString();
    // Word-wise exclusive or.
    CMD5 operator+(CMD5 other) const;
    bool operator==(CMD5 other) const;
    CMD5& operator=(const CMD5& other);

private:
    struct md5_context
    {
        NorvULong total[2];     // message length in bits, low word first
        NorvULong state[4];     // chaining values A, B, C, D
        unsigned char buffer[64];
    };

    static void md5_starts(md5_context* pContext);
    static void md5_update(md5_context* pContext, unsigned char* pInput, NorvULong nLength);
    static void md5_process(md5_context* pContext, unsigned char data[64]);
    static void md5_finish(md5_context* pContext, unsigned char digest[16]);

    // The digest bytes in the order MD5 outputs them.
    NorvULong m_dwDigest[4];
};
