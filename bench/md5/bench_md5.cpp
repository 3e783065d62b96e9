// Throughput of CMD5::GenerateMD5 against OpenSSL's EVP MD5 on one buffer,
// both measured in this run; prints the ratio (goal: at least 0.90).
#include "BenchFigure.h"
#include "CMD5.h"

#include <QByteArray>

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Must stay below 2 GiB, because OwnDigest casts the size to int.
const int BUFFER_BYTES = 64 * 1024 * 1024;
const int ROUNDS = 7;

// main compares this text byte by byte with what CMD5::ToString gives, so the letter case matters:
// byte 0x0a has to become 0A.
QByteArray HexOf(const unsigned char* pBytes, int nLength)
{
    return QByteArray(reinterpret_cast<const char*>(pBytes), nLength).toHex().toUpper();
}

QByteArray OpenSslDigest(const std::vector<unsigned char>& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int nLength = 0;
    // EVP_Digest returns 0 on failure; the empty result then fails main's comparison.
    if (!EVP_Digest(data.data(), data.size(), digest, &nLength, EVP_md5(), nullptr))
        return QByteArray();
    return HexOf(digest, static_cast<int>(nLength));
}

QByteArray OwnDigest(std::vector<unsigned char>& data)
{
    CMD5 md5;
    md5.GenerateMD5(data.data(), static_cast<int>(data.size()));
    return QByteArray(md5.ToString());
}

struct Timing
{
    // In seconds, and high enough that the first round replaces it.
    double dBest = 1e9;
    QByteArray digest;
};

template <typename Digest>
void TimeOnce(Digest digest, Timing& timing)
{
    // The time covers making the hex text as well, on both sides, which is tiny next to hashing 64
    // MiB.
    const auto start = std::chrono::steady_clock::now();
    timing.digest = digest();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    timing.dBest = std::min(timing.dBest, elapsed.count());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: %s\nHashes a 64 MiB buffer %d times with CMD5 and with OpenSSL EVP MD5 and prints\n"
                    "the best throughput of each and their ratio (CMD5 / OpenSSL).\n",
                    argv[0], ROUNDS);
        return 0;
    }

    std::vector<unsigned char> data(BUFFER_BYTES);
    // A fixed seed gives the same bytes in each run. Filling the buffer also touches its pages
    // before the first timing.
    std::mt19937 random(12345);
    std::generate(data.begin(), data.end(), [&random] { return static_cast<unsigned char>(random()); });

    // Rounds alternate between the two so that load from elsewhere on the
    // machine falls on both alike; the best round of each counts.
    Timing own;
    Timing openSsl;
    for (int i = 0; i < ROUNDS; ++i) {
        TimeOnce([&data] { return OwnDigest(data); }, own);
        TimeOnce([&data] { return OpenSslDigest(data); }, openSsl);
    }
    // These are the digests of the last round. Two empty ones would be equal, hence the second
    // test.
    if (own.digest != openSsl.digest || own.digest.isEmpty()) {
        std::fprintf(stderr, "digests differ: CMD5 %s, OpenSSL %s\n", own.digest.constData(),
                     openSsl.digest.constData());
        return 1;
    }

    const double dMiB = BUFFER_BYTES / (1024.0 * 1024.0);
    std::printf("buffer            %.0f MiB, best of %d\n", dMiB, ROUNDS);
    std::printf("CMD5              %8.1f MiB/s\n", dMiB / own.dBest);
    std::printf("OpenSSL EVP MD5   %8.1f MiB/s\n", dMiB / openSsl.dBest);
    // Both hash the same bytes, so the throughput ratio is the inverse of the time ratio: 0.09 s
    // for OpenSSL and 0.10 s for CMD5 give 0.90.
    const double dRatio = openSsl.dBest / own.dBest;
    std::printf("ratio CMD5/OpenSSL  %.3f (goal >= 0.90)\n", dRatio);
    char szValue[64];
    std::snprintf(szValue, sizeof szValue, "%.1f MiB/s", dMiB / own.dBest);
    char szGoal[64];
    std::snprintf(szGoal, sizeof szGoal, ">= 0.90 x OpenSSL %.1f MiB/s", dMiB / openSsl.dBest);
    // Higher is better here; a missed goal is printed but still exits with 0.
    BenchFigure::print("md5 throughput", szValue, szGoal, dRatio, dRatio >= 0.90);
    return 0;
}
