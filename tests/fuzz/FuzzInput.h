// Turns fuzzer bytes into the inputs of the code under test.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Aborts, so that libFuzzer records the input, when an invariant is broken.
#define FUZZ_CHECK(condition) \
    do { \
        if (!(condition)) \
            std::abort(); \
    } while (false)

// Reads the input front to back; running out yields empty values.
class FuzzInput
{
public:
    FuzzInput(const uint8_t* pData, size_t nSize)
        : m_pData(pData)
        , m_nSize(nSize)
    {
    }

    char takeChar() { return m_nPos < m_nSize ? static_cast<char>(m_pData[m_nPos++]) : '\0'; }

    // A text of up to maxUnits arbitrary UTF-16 units (lone surrogates included).
    QString takeText(size_t nMaxUnits)
    {
        const size_t nUnits = qMin(nMaxUnits, (m_nSize - m_nPos) / 2);
        QString text;
        text.reserve(static_cast<int>(nUnits));
        for (size_t i = 0; i < nUnits; ++i, m_nPos += 2)
            text.append(QChar(static_cast<ushort>(m_pData[m_nPos] | (m_pData[m_nPos + 1] << 8))));
        return text;
    }

    // A short text: its length in units comes from the next byte.
    QString takeShortText() { return takeText(static_cast<uint8_t>(takeChar()) % 8); }

    QString takeRest() { return takeText(m_nSize); }

    bool atEnd() const { return m_nPos >= m_nSize; }
    uint8_t takeByte() { return static_cast<uint8_t>(takeChar()); }

    // Up to nMax bytes as they are (fewer at the end of the input).
    QByteArray takeBytes(size_t nMax)
    {
        const size_t nCount = qMin(nMax, m_nSize - m_nPos);
        const QByteArray bytes(reinterpret_cast<const char*>(m_pData + m_nPos), static_cast<int>(nCount));
        m_nPos += nCount;
        return bytes;
    }

    // Bytes whose count comes from the next byte (0..nMax).
    QByteArray takeShortBytes(size_t nMax) { return takeBytes(takeByte() % (nMax + 1)); }

    QByteArray takeRestBytes() { return takeBytes(m_nSize); }

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
};
