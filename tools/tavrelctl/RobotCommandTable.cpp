/*
 * Turns the words of a cmd command into a robot frame through one table that maps a type byte and
 * an argument pattern to a frame builder. build() reads the type, finds the row of that type with
 * as many arguments as were given, parses each value within its kind's range and calls the row's
 * builder. The error texts and the help from describe() come from the same rows, so a new row
 * shows up in both.
 */
#include "RobotCommandTable.h"

#include "CtlText.h"

#include <vector>

namespace {

typedef unsigned char Byte;
typedef unsigned short Word;

// The argument kinds of a builder, in order: 'b' byte, 'w' 16-bit word.
struct CommandBuilder {
    int nType;
    // Its length is the argument count and sets which elements build may index, so the two must
    // agree in each row.
    const char* szArgs;
    RobotCmdFrame (*build)(const std::vector<int>& a);
};

// The casts drop nothing for values from RobotCommandTable::build(), which limits a 'b' to 0xFF
// and a 'w' to 0xFFFF.
Byte b(int n) { return static_cast<Byte>(n); }
Word w(int n) { return static_cast<Word>(n); }

// One type may have several rows if their argument counts differ, as 0x01 has with three, two, one
// and none; of two rows with the same type and count, only the first would be reached.
const CommandBuilder kBuilders[] = {
    {0x01, "bbw", [](const std::vector<int>& a) { return RobotCmd01_ByteByteWord(b(a[0]), b(a[1]), w(a[2])); }},
    {0x01, "bw", [](const std::vector<int>& a) { return RobotCmd01_ByteWord(b(a[0]), w(a[1])); }},
    {0x01, "b", [](const std::vector<int>& a) { return RobotCmd01_FFByte(b(a[0])); }},
    {0x01, "", [](const std::vector<int>&) { return RobotCmd01_Empty(); }},
    {0x02, "", [](const std::vector<int>&) { return RobotCmd02_Empty(); }},
    {0x03, "", [](const std::vector<int>&) { return RobotCmd03_Empty(); }},
    {0x04, "b", [](const std::vector<int>& a) { return RobotCmd04_Byte(b(a[0])); }},
    {0x05, "", [](const std::vector<int>&) { return RobotCmd05_Empty(); }},
    {0x06, "b", [](const std::vector<int>& a) { return RobotCmd06_Byte(b(a[0])); }},
    {0x07, "wbb", [](const std::vector<int>& a) { return RobotCmd07_WordByteByte(w(a[0]), b(a[1]), b(a[2])); }},
    {0x08, "b", [](const std::vector<int>& a) { return RobotCmd08_Byte(b(a[0])); }},
    {0x09, "", [](const std::vector<int>&) { return RobotCmd09_Empty(); }},
    {0x0A, "bb", [](const std::vector<int>& a) { return RobotCmd0A_ByteByte(b(a[0]), b(a[1])); }},
    {0x0B, "", [](const std::vector<int>&) { return RobotCmd0B_Empty(); }},
    {0x0C, "bb", [](const std::vector<int>& a) { return RobotCmd0C_ByteByte(b(a[0]), b(a[1])); }},
    {0x0D, "", [](const std::vector<int>&) { return RobotCmd0D_Empty(); }},
    {0x0E, "bb", [](const std::vector<int>& a) { return RobotCmd0E_ByteByte(b(a[0]), b(a[1])); }},
    {0x0F, "", [](const std::vector<int>&) { return RobotCmd0F_Empty(); }},
    {0x10, "bb", [](const std::vector<int>& a) { return RobotCmd10_ByteByte(b(a[0]), b(a[1])); }},
    {0x11, "", [](const std::vector<int>&) { return RobotCmd11_Empty(); }},
    {0x21, "wbb", [](const std::vector<int>& a) { return RobotCmd21_WordByteByte(w(a[0]), b(a[1]), b(a[2])); }},
    {0xCD, "b", [](const std::vector<int>& a) { return RobotCmdCD_Byte(b(a[0])); }},
    {0xD2, "w", [](const std::vector<int>& a) { return RobotCmdD2_Word(w(a[0])); }},
    {0xD4, "", [](const std::vector<int>&) { return RobotCmdD4_Empty(); }},
    {0xD5, "w", [](const std::vector<int>& a) { return RobotCmdD5_Word(w(a[0])); }},
    {0xD6, "w", [](const std::vector<int>& a) { return RobotCmdD6_Word(w(a[0])); }},
};

QString typeName(int nType)
{
    // Two digits at least: 0x0A gives "a", then "A", then "0A".
    return QString::number(nType, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

QString argNames(const char* szArgs)
{
    QStringList names;
    for (const char* p = szArgs; *p; ++p)
        names << (*p == 'w' ? QStringLiteral("WORD") : QStringLiteral("BYTE"));
    return names.join(QLatin1Char(' '));
}

QString knownTypes()
{
    QStringList types;
    for (const CommandBuilder& builder : kBuilders) {
        if (!types.contains(typeName(builder.nType)))
            types << typeName(builder.nType);
    }
    return types.join(QLatin1Char(' '));
}

QString usageOf(int nType)
{
    QStringList forms;
    for (const CommandBuilder& builder : kBuilders) {
        // An empty pattern leaves a space after the type, which trimmed() removes. Type 01 gives
        // "cmd 01 BYTE BYTE WORD | cmd 01 BYTE WORD | cmd 01 BYTE | cmd 01".
        if (builder.nType == nType)
            forms << QStringLiteral("cmd %1 %2").arg(typeName(nType), argNames(builder.szArgs)).trimmed();
    }
    return forms.join(QStringLiteral(" | "));
}

} // namespace

// frame is written only on success; on false it keeps what the caller had, and strError holds the
// reason.
bool RobotCommandTable::build(const QStringList& args, RobotCmdFrame& frame, QString& strError)
{
    if (args.isEmpty()) {
        strError = QStringLiteral("cmd needs a command type (one of %1)").arg(knownTypes());
        return false;
    }
    int nType = 0;
    if (!CtlText::parseHexNumber(args.first(), 0, 0xFF, nType, strError)) {
        strError = QStringLiteral("unknown command type \"%1\" (one of %2)").arg(args.first(), knownTypes());
        return false;
    }
    const QStringList values = args.mid(1);
    bool bKnownType = false;
    for (const CommandBuilder& builder : kBuilders) {
        if (builder.nType != nType)
            continue;
        bKnownType = true;
        // Another row of the same type may still fit, so a wrong count is not an error yet.
        if (static_cast<int>(qstrlen(builder.szArgs)) != values.size())
            continue;
        std::vector<int> numbers;
        for (int i = 0; i < values.size(); ++i) {
            int nValue = 0;
            const int nMax = builder.szArgs[i] == 'w' ? 0xFFFF : 0xFF;
            // The count has already picked the row, so a bad value ends the search. For "01 5 300"
            // the row "bw" is taken, and 300 is checked against 65535, not 255.
            if (!CtlText::parseNumber(values.at(i), 0, nMax, nValue, strError))
                return false;
            numbers.push_back(nValue);
        }
        frame = builder.build(numbers);
        return true;
    }
    // bKnownType tells a type without a row from one whose rows all want another count.
    if (!bKnownType)
        strError = QStringLiteral("unknown command type %1 (one of %2)").arg(typeName(nType), knownTypes());
    else
        strError = QStringLiteral("wrong number of arguments for command type %1: %2").arg(typeName(nType), usageOf(nType));
    return false;
}

QString RobotCommandTable::describe()
{
    QStringList lines;
    // trimmed() takes the indent along with the trailing space of a form without arguments, so the
    // indent is put back.
    for (const CommandBuilder& builder : kBuilders)
        lines << QStringLiteral("  cmd %1 %2").arg(typeName(builder.nType), argNames(builder.szArgs)).trimmed().prepend(QStringLiteral("  "));
    return lines.join(QLatin1Char('\n'));
}
