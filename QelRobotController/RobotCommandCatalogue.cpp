/*
 * Lets a command builder be picked at run time by its type and number of arguments and called with
 * plain ints. One static table ties each builder's name, type and argument limits to a small
 * function that narrows the ints and calls the builder. The lookups and the list of types are
 * linear scans of that table, so a new builder becomes reachable here by gaining a row.
 */
#include "RobotCommandCatalogue.h"

#include <QStringList>

namespace {

// Keeps the low eight bits without a range check: 300 becomes 44. To refuse such a value, compare
// it with the argument's nMax before building.
unsigned char B(int nValue)
{
    return static_cast<unsigned char>(nValue);
}

// Cuts to 16 bits in the same way: 65537 becomes 1.
unsigned short W(int nValue)
{
    return static_cast<unsigned short>(nValue);
}

const RobotCommandArg kByte0 = {"b0", 0xFF};
const RobotCommandArg kByte1 = {"b1", 0xFF};
const RobotCommandArg kByte = {"b", 0xFF};
const RobotCommandArg kByte2 = {"b2", 0xFF};
const RobotCommandArg kByte3 = {"b3", 0xFF};
const RobotCommandArg kWord = {"w", 0xFFFF};

} // namespace

QString RobotCommandEntry::typeText() const
{
    return RobotCommandCatalogue::typeText(nType);
}

// Pads to two digits but never shortens, so a value above 0xFF keeps its third digit.
QString RobotCommandCatalogue::typeText(int nType)
{
    return QString::number(nType, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

// v: the argument values in declaration order.
const std::vector<RobotCommandEntry>& RobotCommandCatalogue::entries()
{
    using V = RobotCommandEntry::Values;
    // Built at the first call and kept until the program ends, so entry pointers stay valid. Each
    // function reads v in the order of its row's args, so the two must change together: in the
    // 0x07 row v[0] is the word and v[1] and v[2] are the bytes. The functions capture nothing, as
    // pfnBuild is a plain function pointer, and a row can have at most kMaxArgs arguments.
    static const std::vector<RobotCommandEntry> table = {
        {"RobotCmd01_ByteByteWord", 0x01, {kByte0, kByte1, kWord}, [](const V& v) { return RobotCmd01_ByteByteWord(B(v[0]), B(v[1]), W(v[2])); }},
        {"RobotCmd01_ByteWord", 0x01, {kByte0, kWord}, [](const V& v) { return RobotCmd01_ByteWord(B(v[0]), W(v[1])); }},
        {"RobotCmd01_FFByte", 0x01, {kByte}, [](const V& v) { return RobotCmd01_FFByte(B(v[0])); }},
        {"RobotCmd01_Empty", 0x01, {}, [](const V&) { return RobotCmd01_Empty(); }},
        {"RobotCmd02_Empty", 0x02, {}, [](const V&) { return RobotCmd02_Empty(); }},
        {"RobotCmd03_Empty", 0x03, {}, [](const V&) { return RobotCmd03_Empty(); }},
        {"RobotCmd04_Byte", 0x04, {kByte}, [](const V& v) { return RobotCmd04_Byte(B(v[0])); }},
        {"RobotCmd05_Empty", 0x05, {}, [](const V&) { return RobotCmd05_Empty(); }},
        {"RobotCmd06_Byte", 0x06, {kByte}, [](const V& v) { return RobotCmd06_Byte(B(v[0])); }},
        {"RobotCmd07_WordByteByte", 0x07, {kWord, kByte2, kByte3}, [](const V& v) { return RobotCmd07_WordByteByte(W(v[0]), B(v[1]), B(v[2])); }},
        {"RobotCmd08_Byte", 0x08, {kByte}, [](const V& v) { return RobotCmd08_Byte(B(v[0])); }},
        {"RobotCmd09_Empty", 0x09, {}, [](const V&) { return RobotCmd09_Empty(); }},
        {"RobotCmd0A_ByteByte", 0x0A, {kByte0, kByte1}, [](const V& v) { return RobotCmd0A_ByteByte(B(v[0]), B(v[1])); }},
        {"RobotCmd0B_Empty", 0x0B, {}, [](const V&) { return RobotCmd0B_Empty(); }},
        {"RobotCmd0C_ByteByte", 0x0C, {kByte0, kByte1}, [](const V& v) { return RobotCmd0C_ByteByte(B(v[0]), B(v[1])); }},
        {"RobotCmd0D_Empty", 0x0D, {}, [](const V&) { return RobotCmd0D_Empty(); }},
        {"RobotCmd0E_ByteByte", 0x0E, {kByte0, kByte1}, [](const V& v) { return RobotCmd0E_ByteByte(B(v[0]), B(v[1])); }},
        {"RobotCmd0F_Empty", 0x0F, {}, [](const V&) { return RobotCmd0F_Empty(); }},
        {"RobotCmd10_ByteByte", 0x10, {kByte0, kByte1}, [](const V& v) { return RobotCmd10_ByteByte(B(v[0]), B(v[1])); }},
        {"RobotCmd11_Empty", 0x11, {}, [](const V&) { return RobotCmd11_Empty(); }},
        {"RobotCmd21_WordByteByte", 0x21, {kWord, kByte2, kByte3}, [](const V& v) { return RobotCmd21_WordByteByte(W(v[0]), B(v[1]), B(v[2])); }},
        {"RobotCmdCD_Byte", 0xCD, {kByte}, [](const V& v) { return RobotCmdCD_Byte(B(v[0])); }},
        {"RobotCmdD2_Word", 0xD2, {kWord}, [](const V& v) { return RobotCmdD2_Word(W(v[0])); }},
        {"RobotCmdD4_Empty", 0xD4, {}, [](const V&) { return RobotCmdD4_Empty(); }},
        {"RobotCmdD5_Word", 0xD5, {kWord}, [](const V& v) { return RobotCmdD5_Word(W(v[0])); }},
        {"RobotCmdD6_Word", 0xD6, {kWord}, [](const V& v) { return RobotCmdD6_Word(W(v[0])); }},
    };
    return table;
}

// The type alone is not enough: 0x01 has four rows, taking 3, 2, 1 and 0 arguments. The first
// match wins, so a second row with the same type and count would never be found.
const RobotCommandEntry* RobotCommandCatalogue::find(int nType, int nArgs)
{
    for (const RobotCommandEntry& entry : entries()) {
        if (entry.nType == nType && static_cast<int>(entry.args.size()) == nArgs)
            return &entry;
    }
    return nullptr;
}

// Tells the two reasons for a null from find apart: type 0x04 with two arguments finds nothing
// although the type exists, while 0x12 is no type at all.
bool RobotCommandCatalogue::hasType(int nType)
{
    for (const RobotCommandEntry& entry : entries()) {
        if (entry.nType == nType)
            return true;
    }
    return false;
}

QString RobotCommandCatalogue::typesText()
{
    QStringList types;
    for (const RobotCommandEntry& entry : entries()) {
        // The four rows of type 0x01 give a single "01"; the order is that of the rows.
        if (!types.contains(entry.typeText()))
            types << entry.typeText();
    }
    return types.join(QLatin1Char(' '));
}
