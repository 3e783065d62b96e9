/*
 * Walks a HID report descriptor item by item to find the size of its largest output report. Items
 * for size, count and report id change a running state, which Push and Pop save and restore, and
 * each Output item adds size times count to the total of the report id in force. A descriptor that
 * is cut short, pops an empty stack or goes past the size limit gives 0, the same answer as one
 * with no output report.
 */
#include "private/HidReportDescriptor.h"

#include <QMap>
#include <QVector>

namespace {

// Item prefixes of the HID report descriptor, size bits masked off.
constexpr unsigned char kItemOutput = 0x90;
constexpr unsigned char kItemReportSize = 0x74;
constexpr unsigned char kItemReportId = 0x84;
constexpr unsigned char kItemReportCount = 0x94;
constexpr unsigned char kItemPush = 0xA4;
constexpr unsigned char kItemPop = 0xB4;
constexpr unsigned char kLongItem = 0xFE;

// Above the largest report the kernel's hid core accepts: such a descriptor
// is broken, and padding by it would only send garbage.
constexpr quint64 kMaxReportBits = 16384 * 8;

// The values stay in force from one Output item to the next until another item changes them, so an
// Output item never resets them.
struct GlobalState {
    quint32 nReportSize = 0;
    quint32 nReportCount = 0;
    quint32 nReportId = 0;
};

quint32 itemValue(const QByteArray& descriptor, int nPos, int nSize)
{
    quint32 nValue = 0;
    for (int i = 0; i < nSize; ++i)
        nValue |= static_cast<quint32>(static_cast<unsigned char>(descriptor[nPos + i])) << (8 * i);
    return nValue;
}

} // namespace

int CHidReportDescriptor::largestOutputReportBytes(const QByteArray& descriptor)
{
    GlobalState state;
    QVector<GlobalState> stack;
    QMap<quint32, quint64> outputBitsById;
    int nPos = 0;
    while (nPos < descriptor.size()) {
        const unsigned char prefix = static_cast<unsigned char>(descriptor[nPos]);
        // Must come before the short-item decoding, which would read the low bits of 0xFE as a
        // size of 2.
        if (prefix == kLongItem) {
            if (nPos + 1 >= descriptor.size())
                return 0;
            // Its data size, its tag, then the data: cut short, the
            // descriptor is broken.
            nPos += 3 + static_cast<unsigned char>(descriptor[nPos + 1]);
            if (nPos > descriptor.size())
                return 0;
            continue;
        }
        // The two low bits give the data size, where 3 stands for four bytes.
        const int nSize = (prefix & 0x03) == 3 ? 4 : (prefix & 0x03);
        if (nPos + 1 + nSize > descriptor.size())
            return 0;
        const quint32 nValue = itemValue(descriptor, nPos + 1, nSize);
        switch (prefix & 0xFC) {
        case kItemReportSize:
            state.nReportSize = nValue;
            break;
        case kItemReportCount:
            state.nReportCount = nValue;
            break;
        case kItemReportId:
            state.nReportId = nValue;
            break;
        case kItemPush:
            stack.push_back(state);
            break;
        case kItemPop:
            if (stack.isEmpty())
                return 0;
            state = stack.takeLast();
            break;
        case kItemOutput: {
            // Widened before multiplying: 65536 times 65536 would wrap to 0 in 32 bits and slip
            // under the limit.
            const quint64 nBits = static_cast<quint64>(state.nReportSize) * state.nReportCount;
            if (nBits > kMaxReportBits)
                return 0;
            // Several Output items with one id share a report, so their bits add up.
            quint64& nReportBits = outputBitsById[state.nReportId];
            nReportBits += nBits;
            if (nReportBits > kMaxReportBits)
                return 0;
            break;
        }
        default:
            break;
        }
        nPos += 1 + nSize;
    }
    quint64 nLargestBits = 0;
    for (quint64 nBits : outputBitsById)
        nLargestBits = qMax(nLargestBits, nBits);
    // Rounds up to whole bytes: 12 bits give 19 / 8 = 2.
    return static_cast<int>((nLargestBits + 7) / 8);
}
