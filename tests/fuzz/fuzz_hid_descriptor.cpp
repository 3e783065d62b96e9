// A HID device chooses its report descriptor, and the transport pads every
// output report by what the reader makes of it. The reader stays inside the
// bytes it is given (they are handed over without a terminator, so a read
// past the end is the sanitizer's), answers 0 for a descriptor whose last
// item is cut off, and for a descriptor built of whole items answers the
// largest output report those items add up to.
#include "private/HidReportDescriptor.h"

#include "FuzzInput.h"

#include <QMap>
#include <QVector>

namespace {

constexpr int kMaxReportBytes = 16384;

// Whether the items run exactly to the end: no item, short or long, is cut.
bool itemsAreWhole(const QByteArray& descriptor)
{
    int nPos = 0;
    while (nPos < descriptor.size()) {
        const unsigned char prefix = static_cast<unsigned char>(descriptor[nPos]);
        if (prefix == 0xFE) {
            if (nPos + 1 >= descriptor.size())
                return false;
            nPos += 3 + static_cast<unsigned char>(descriptor[nPos + 1]);
        } else {
            nPos += 1 + ((prefix & 0x03) == 3 ? 4 : (prefix & 0x03));
        }
    }
    return nPos == descriptor.size();
}

// Raw bytes: the reader's limits, whatever the device sends.
void checkRaw(const uint8_t* pData, size_t nSize)
{
    const QByteArray descriptor =
        QByteArray::fromRawData(reinterpret_cast<const char*>(pData), static_cast<int>(nSize));
    const int nBytes = CHidReportDescriptor::largestOutputReportBytes(descriptor);
    FUZZ_CHECK(nBytes >= 0 && nBytes <= kMaxReportBytes);
    if (!itemsAreWhole(descriptor))
        FUZZ_CHECK(nBytes == 0);
}

// A descriptor written item by item, with what its output reports add up to
// worked out alongside: the round trip of writing and reading it.
class DescriptorWriter
{
public:
    void add(unsigned char tag, quint32 nValue, int nSizeCode)
    {
        static const int kSizes[] = {0, 1, 2, 4};
        const int nSize = kSizes[nSizeCode];
        m_bytes.append(static_cast<char>(tag | nSizeCode));
        for (int i = 0; i < nSize; ++i)
            m_bytes.append(static_cast<char>((nValue >> (8 * i)) & 0xFF));
        if (nSize < 4)
            nValue &= (1u << (8 * nSize)) - 1;
        expect(tag, nValue);
    }

    void addLong(const QByteArray& data)
    {
        m_bytes.append(static_cast<char>(0xFE));
        m_bytes.append(static_cast<char>(data.size()));
        m_bytes.append('\x00');
        m_bytes.append(data);
    }

    QByteArray bytes() const { return m_bytes; }

    int expectedBytes() const
    {
        if (m_bBroken)
            return 0;
        quint64 nLargest = 0;
        for (quint64 nBits : m_bitsById)
            nLargest = qMax(nLargest, nBits);
        return static_cast<int>((nLargest + 7) / 8);
    }

private:
    struct State {
        quint32 nSize = 0;
        quint32 nCount = 0;
        quint32 nId = 0;
    };

    void expect(unsigned char tag, quint32 nValue)
    {
        switch (tag) {
        case 0x74:
            m_state.nSize = nValue;
            break;
        case 0x94:
            m_state.nCount = nValue;
            break;
        case 0x84:
            m_state.nId = nValue;
            break;
        case 0xA4:
            m_stack.push_back(m_state);
            break;
        case 0xB4:
            if (m_stack.isEmpty())
                m_bBroken = true;
            else
                m_state = m_stack.takeLast();
            break;
        case 0x90: {
            const quint64 nBits = static_cast<quint64>(m_state.nSize) * m_state.nCount;
            quint64& nReport = m_bitsById[m_state.nId];
            nReport += qMin<quint64>(nBits, kMaxReportBytes * 8 + 1);
            if (nBits > kMaxReportBytes * 8 || nReport > kMaxReportBytes * 8)
                m_bBroken = true;
            break;
        }
        default:
            break;
        }
    }

    QByteArray m_bytes;
    State m_state;
    QVector<State> m_stack;
    QMap<quint32, quint64> m_bitsById;
    bool m_bBroken = false;
};

void checkWritten(FuzzInput& input)
{
    // Report size and count, id, push, pop, output, and items the reader
    // passes over: input, feature, usage, collection.
    static const unsigned char kTags[] = {0x74, 0x94, 0x84, 0xA4, 0xB4, 0x90, 0x80, 0xB0, 0x08, 0xA0, 0x04, 0x14};
    DescriptorWriter writer;
    while (!input.atEnd()) {
        const uint8_t choice = input.takeByte();
        if (choice == 0xFF) {
            writer.addLong(input.takeShortBytes(16));
            continue;
        }
        quint32 nValue = 0;
        for (int i = 0; i < 4; ++i)
            nValue |= static_cast<quint32>(input.takeByte()) << (8 * i);
        writer.add(kTags[choice % sizeof kTags], nValue, (choice >> 4) & 0x03);
    }
    const QByteArray descriptor = writer.bytes();
    // A heap copy of exactly its size: nothing after it to read by mistake.
    QVector<char> exact(descriptor.begin(), descriptor.end());
    const QByteArray unterminated = QByteArray::fromRawData(exact.constData(), exact.size());
    FUZZ_CHECK(CHidReportDescriptor::largestOutputReportBytes(unterminated) == writer.expectedBytes());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize == 0)
        return 0;
    if (pData[0] & 0x01) {
        checkRaw(pData + 1, nSize - 1);
    } else {
        FuzzInput input(pData + 1, nSize - 1);
        checkWritten(input);
    }
    return 0;
}
