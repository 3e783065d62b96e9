/*
 * Computes an MD5 digest in one call and keeps its 16 bytes in four words whose memory order is
 * the digest's byte order. GenerateMD5 runs md5_starts, md5_update and md5_finish, in that order,
 * on a context local to the call. md5_update cuts the input into 64-byte blocks for md5_process,
 * and md5_finish sends the padding and the length through md5_update as well. Parsing and printing
 * view the stored words as bytes, so they do not depend on the machine's byte order.
 */
#include "CMD5.h"

#include <QtEndian>

#include <cstdio>
#include <cstring>

namespace {

// The first byte holds the single 1 bit that starts the padding; the initializer leaves the other
// 63 bytes zero. md5_finish takes 1 to 64 of them.
const unsigned char MD5_PADDING[64] = {0x80};

inline quint32 LoadWordLE(const unsigned char* pBytes)
{
    // Works at any alignment, which matters because md5_update hands md5_process pointers straight
    // into the caller's data.
    return qFromLittleEndian<quint32>(pBytes);
}

inline void StoreWordLE(quint32 nValue, unsigned char* pBytes)
{
    qToLittleEndian(nValue, pBytes);
}

inline quint32 RotateLeft(quint32 nValue, int nBits)
{
    // nBits must stay between 1 and 31: with 0 the right shift would be by 32, which is undefined
    // for a 32-bit value. The steps use 4 to 23.
    return (nValue << nBits) | (nValue >> (32 - nBits));
}

// The round functions of RFC 1321, F in a form with one operation less.
inline quint32 F(quint32 x, quint32 y, quint32 z) { return z ^ (x & (y ^ z)); }
inline quint32 H(quint32 x, quint32 y, quint32 z) { return x ^ y ^ z; }
inline quint32 I(quint32 x, quint32 y, quint32 z) { return y ^ (x | ~z); }

template <quint32 (*Round)(quint32, quint32, quint32)>
inline void Step(quint32& a, quint32 b, quint32 c, quint32 d, quint32 x, int s, quint32 t)
{
    // The sums wrap modulo 2^32, as MD5 requires. The word written here is the newest one, and the
    // following step receives it as its b.
    a += Round(b, c, d) + x + t;
    a = RotateLeft(a, s) + b;
}

// G(b, c, d) = (b & d) | (c & ~d); the two halves share no bit, so they can
// be added separately and only (b & d) waits for b, the newest word.
inline void StepG(quint32& a, quint32 b, quint32 c, quint32 d, quint32 x, int s, quint32 t)
{
    a += x + t + (c & ~d);
    a += b & d;
    a = RotateLeft(a, s) + b;
}

// Lower-case hexadecimal digits only: any other character, the terminator
// included, ends a number.
int LowerHexDigit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return -1;
}

} // namespace

CMD5::CMD5()
    : m_dwDigest{0, 0, 0, 0}
{
}

CMD5::CMD5(const CMD5& other) = default;

CMD5::CMD5(NorvULong* pWords)
    : CMD5()
{
    // Copied as the words lie in memory, without byte swapping, so pWords must point to four
    // readable words laid out like m_dwDigest.
    if (pWords)
        std::memcpy(m_dwDigest, pWords, sizeof(m_dwDigest));
}

CMD5::CMD5(const char* pszHex)
    : CMD5()
{
    if (!pszHex)
        return;
    auto* pBytes = reinterpret_cast<unsigned char*>(m_dwDigest);
    const char* pPair = pszHex;
    for (int nByte = 0; nByte < 16; ++nByte) {
        // A "0X" prefix leaves no digit in the pair: its value is 0 as well.
        int nValue = 0;
        for (int i = 0; i < 2; ++i) {
            const int nDigit = LowerHexDigit(pPair[i]);
            // Leaving at once also means that the second character is read only after a digit, so
            // a terminator in first place is never passed.
            if (nDigit < 0)
                break;
            // "a7" gives 10, then 10 * 16 + 7 = 167.
            nValue = nValue * 16 + nDigit;
        }
        pBytes[nByte] = static_cast<unsigned char>(nValue);
        // Never step over the terminator: the remaining bytes stay 0.
        if (pPair[0] == '\0' || pPair[1] == '\0')
            return;
        pPair += 2;
    }
}

void CMD5::GenerateMD5(unsigned char* pData, int nLength)
{
    // Length 0 is valid even with a null pointer and gives the digest of empty input, which is not
    // the all-zero value set here.
    if (nLength < 0 || (!pData && nLength > 0)) {
        *this = CMD5();
        return;
    }
    md5_context context;
    md5_starts(&context);
    md5_update(&context, pData, static_cast<NorvULong>(nLength));
    md5_finish(&context, reinterpret_cast<unsigned char*>(m_dwDigest));
}

char* CMD5::ToString()
{
    // One buffer per thread keeps the documented same-pointer contract
    // without letting threads overwrite each other's text.
    thread_local char szText[33];
    const auto* pBytes = reinterpret_cast<const unsigned char*>(m_dwDigest);
    // Each call writes two digits and a terminator, which the next call overwrites. The last one
    // lands in szText[32], hence 33 characters.
    for (int i = 0; i < 16; ++i)
        std::snprintf(szText + 2 * i, 3, "%02X", pBytes[i]);
    return szText;
}

CMD5 CMD5::operator+(CMD5 other) const
{
    // The parameter is already a copy, so it can hold the result while both operands stay
    // unchanged. Combining a value with itself gives zero.
    for (int i = 0; i < 4; ++i)
        other.m_dwDigest[i] ^= m_dwDigest[i];
    return other;
}

bool CMD5::operator==(CMD5 other) const
{
    return std::memcmp(m_dwDigest, other.m_dwDigest, sizeof(m_dwDigest)) == 0;
}

CMD5& CMD5::operator=(const CMD5& other)
{
    std::memcpy(m_dwDigest, other.m_dwDigest, sizeof(m_dwDigest));
    return *this;
}

void CMD5::md5_starts(md5_context* pContext)
{
    // The bit count also tells md5_update where to write in the buffer, so it must be zero before
    // the first update; the buffer itself needs no clearing.
    pContext->total[0] = 0;
    pContext->total[1] = 0;
    pContext->state[0] = 0x67452301;
    pContext->state[1] = 0xEFCDAB89;
    pContext->state[2] = 0x98BADCFE;
    pContext->state[3] = 0x10325476;
}

void CMD5::md5_update(md5_context* pContext, unsigned char* pInput, NorvULong nLength)
{
    if (nLength == 0)
        return;
    // Bits divided by 8 are bytes, and the mask leaves those not yet hashed, 0 to 63. After 100
    // bytes, 100 & 63 = 36 are waiting. This must be read before the total grows.
    NorvULong nWaiting = (pContext->total[0] >> 3) & 0x3F;
    const NorvULong nBitsLow = static_cast<NorvULong>(nLength << 3);
    pContext->total[0] += nBitsLow;
    // The shift by 29 recovers the three bits that nLength << 3 pushed out of the low word. A sum
    // smaller than its addend means that the low word wrapped, so one is carried.
    pContext->total[1] += (nLength >> 29) + (pContext->total[0] < nBitsLow ? 1 : 0);

    // A waiting partial block has to be completed first to keep the bytes in stream order: with 36
    // waiting, the next 28 fill it. Shorter input just joins the buffer below.
    if (nWaiting > 0 && nLength >= 64 - nWaiting) {
        const NorvULong nFill = 64 - nWaiting;
        std::memcpy(pContext->buffer + nWaiting, pInput, nFill);
        md5_process(pContext, pContext->buffer);
        pInput += nFill;
        nLength -= nFill;
        nWaiting = 0;
    }
    while (nLength >= 64) {
        md5_process(pContext, pInput);
        pInput += 64;
        nLength -= 64;
    }
    // The target offset plus the rest is below 64 here, so the copy stays inside the buffer.
    if (nLength > 0)
        std::memcpy(pContext->buffer + nWaiting, pInput, nLength);
}

void CMD5::md5_process(md5_context* pContext, unsigned char data[64])
{
    quint32 X[16];
    for (int i = 0; i < 16; ++i)
        X[i] = LoadWordLE(data + 4 * i);

    quint32 a = pContext->state[0];
    quint32 b = pContext->state[1];
    quint32 c = pContext->state[2];
    quint32 d = pContext->state[3];

    // The variables change roles from step to step instead of having their values moved. This
    // round takes the message words in order.
    Step<F>(a, b, c, d, X[0], 7, 0xD76AA478);
    Step<F>(d, a, b, c, X[1], 12, 0xE8C7B756);
    Step<F>(c, d, a, b, X[2], 17, 0x242070DB);
    Step<F>(b, c, d, a, X[3], 22, 0xC1BDCEEE);
    Step<F>(a, b, c, d, X[4], 7, 0xF57C0FAF);
    Step<F>(d, a, b, c, X[5], 12, 0x4787C62A);
    Step<F>(c, d, a, b, X[6], 17, 0xA8304613);
    Step<F>(b, c, d, a, X[7], 22, 0xFD469501);
    Step<F>(a, b, c, d, X[8], 7, 0x698098D8);
    Step<F>(d, a, b, c, X[9], 12, 0x8B44F7AF);
    Step<F>(c, d, a, b, X[10], 17, 0xFFFF5BB1);
    Step<F>(b, c, d, a, X[11], 22, 0x895CD7BE);
    Step<F>(a, b, c, d, X[12], 7, 0x6B901122);
    Step<F>(d, a, b, c, X[13], 12, 0xFD987193);
    Step<F>(c, d, a, b, X[14], 17, 0xA679438E);
    Step<F>(b, c, d, a, X[15], 22, 0x49B40821);

    // Word indices start at 1 and advance by 5 modulo 16: 1, 6, 11, 0.
    StepG(a, b, c, d, X[1], 5, 0xF61E2562);
    StepG(d, a, b, c, X[6], 9, 0xC040B340);
    StepG(c, d, a, b, X[11], 14, 0x265E5A51);
    StepG(b, c, d, a, X[0], 20, 0xE9B6C7AA);
    StepG(a, b, c, d, X[5], 5, 0xD62F105D);
    StepG(d, a, b, c, X[10], 9, 0x02441453);
    StepG(c, d, a, b, X[15], 14, 0xD8A1E681);
    StepG(b, c, d, a, X[4], 20, 0xE7D3FBC8);
    StepG(a, b, c, d, X[9], 5, 0x21E1CDE6);
    StepG(d, a, b, c, X[14], 9, 0xC33707D6);
    StepG(c, d, a, b, X[3], 14, 0xF4D50D87);
    StepG(b, c, d, a, X[8], 20, 0x455A14ED);
    StepG(a, b, c, d, X[13], 5, 0xA9E3E905);
    StepG(d, a, b, c, X[2], 9, 0xFCEFA3F8);
    StepG(c, d, a, b, X[7], 14, 0x676F02D9);
    StepG(b, c, d, a, X[12], 20, 0x8D2A4C8A);

    // Word indices start at 5 and advance by 3 modulo 16: 5, 8, 11, 14, 1.
    Step<H>(a, b, c, d, X[5], 4, 0xFFFA3942);
    Step<H>(d, a, b, c, X[8], 11, 0x8771F681);
    Step<H>(c, d, a, b, X[11], 16, 0x6D9D6122);
    Step<H>(b, c, d, a, X[14], 23, 0xFDE5380C);
    Step<H>(a, b, c, d, X[1], 4, 0xA4BEEA44);
    Step<H>(d, a, b, c, X[4], 11, 0x4BDECFA9);
    Step<H>(c, d, a, b, X[7], 16, 0xF6BB4B60);
    Step<H>(b, c, d, a, X[10], 23, 0xBEBFBC70);
    Step<H>(a, b, c, d, X[13], 4, 0x289B7EC6);
    Step<H>(d, a, b, c, X[0], 11, 0xEAA127FA);
    Step<H>(c, d, a, b, X[3], 16, 0xD4EF3085);
    Step<H>(b, c, d, a, X[6], 23, 0x04881D05);
    Step<H>(a, b, c, d, X[9], 4, 0xD9D4D039);
    Step<H>(d, a, b, c, X[12], 11, 0xE6DB99E5);
    Step<H>(c, d, a, b, X[15], 16, 0x1FA27CF8);
    Step<H>(b, c, d, a, X[2], 23, 0xC4AC5665);

    // Word indices start at 0 and advance by 7 modulo 16: 0, 7, 14, 5.
    Step<I>(a, b, c, d, X[0], 6, 0xF4292244);
    Step<I>(d, a, b, c, X[7], 10, 0x432AFF97);
    Step<I>(c, d, a, b, X[14], 15, 0xAB9423A7);
    Step<I>(b, c, d, a, X[5], 21, 0xFC93A039);
    Step<I>(a, b, c, d, X[12], 6, 0x655B59C3);
    Step<I>(d, a, b, c, X[3], 10, 0x8F0CCC92);
    Step<I>(c, d, a, b, X[10], 15, 0xFFEFF47D);
    Step<I>(b, c, d, a, X[1], 21, 0x85845DD1);
    Step<I>(a, b, c, d, X[8], 6, 0x6FA87E4F);
    Step<I>(d, a, b, c, X[15], 10, 0xFE2CE6E0);
    Step<I>(c, d, a, b, X[6], 15, 0xA3014314);
    Step<I>(b, c, d, a, X[13], 21, 0x4E0811A1);
    Step<I>(a, b, c, d, X[4], 6, 0xF7537E82);
    Step<I>(d, a, b, c, X[11], 10, 0xBD3AF235);
    Step<I>(c, d, a, b, X[2], 15, 0x2AD7D2BB);
    Step<I>(b, c, d, a, X[9], 21, 0xEB86D391);

    // Adding to the old state, rather than replacing it, chains this block to the ones before it.
    pContext->state[0] += a;
    pContext->state[1] += b;
    pContext->state[2] += c;
    pContext->state[3] += d;
}

void CMD5::md5_finish(md5_context* pContext, unsigned char digest[16])
{
    unsigned char bitCount[8];
    // Saved before padding, because the md5_update calls below keep adding to the total and the
    // digest must cover the message length alone.
    StoreWordLE(pContext->total[0], bitCount);
    StoreWordLE(pContext->total[1], bitCount + 4);

    const NorvULong nWaiting = (pContext->total[0] >> 3) & 0x3F;
    // Padding stops 8 bytes short of a block end to leave room for the length. With 20 bytes
    // waiting it adds 36; with 60 it adds 60, reaching 120 = 64 + 56 in a further block. At 56 a
    // full 64 are added, since at least one byte is required.
    const NorvULong nPad = nWaiting < 56 ? 56 - nWaiting : 120 - nWaiting;
    // md5_update only reads its input.
    md5_update(pContext, const_cast<unsigned char*>(MD5_PADDING), nPad);
    // These 8 bytes complete the last block, so the state is final only after this call.
    md5_update(pContext, bitCount, 8);

    for (int i = 0; i < 4; ++i)
        StoreWordLE(pContext->state[i], digest + 4 * i);
}
