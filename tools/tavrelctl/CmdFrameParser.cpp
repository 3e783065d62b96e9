/*
 * Turns the words after "cmd" into a robot frame and writes the usage text, both from the entries
 * of RobotCommandCatalogue. The type is checked first, then the type and the number of values
 * select one entry, whose limits check the values and whose builder makes the frame.
 */
#include "CmdFrameParser.h"

#include "CtlText.h"
#include "RobotCommandCatalogue.h"

namespace {

QString argNames(const RobotCommandEntry& entry)
{
    QStringList names;
    for (const RobotCommandArg& arg : entry.args)
        names << (arg.isWord() ? QStringLiteral("WORD") : QStringLiteral("BYTE"));
    return names.join(QLatin1Char(' '));
}

// One type can have several entries that differ in their number of arguments; their forms are
// joined with " | ".
QString usageOf(int nType)
{
    QStringList forms;
    for (const RobotCommandEntry& entry : RobotCommandCatalogue::entries()) {
        if (entry.nType == nType)
            forms << (QStringLiteral("cmd ") + entry.typeText() + QLatin1Char(' ') + argNames(entry)).trimmed();
    }
    return forms.join(QStringLiteral(" | "));
}

} // namespace

bool CmdFrameParser::build(const QStringList& args, RobotCmdFrame& frame, QString& strError)
{
    const QString strTypes = RobotCommandCatalogue::typesText();
    if (args.isEmpty()) {
        strError = QStringLiteral("cmd needs a command type (one of %1)").arg(strTypes);
        return false;
    }
    int nType = 0;
    // The reason parseHexNumber() gives is replaced below, so a malformed type and an unlisted one
    // read the same.
    if (!CtlText::parseHexNumber(args.first(), 0, 0xFF, nType, strError) || !RobotCommandCatalogue::hasType(nType)) {
        strError = QStringLiteral("unknown command type \"%1\" (one of %2)").arg(args.first(), strTypes);
        return false;
    }
    const QStringList values = args.mid(1);
    const RobotCommandEntry* pEntry = RobotCommandCatalogue::find(nType, values.size());
    if (!pEntry) {
        strError = QStringLiteral("wrong number of arguments for command type %1: %2")
                       .arg(RobotCommandCatalogue::typeText(nType), usageOf(nType));
        return false;
    }
    RobotCommandEntry::Values numbers{};
    // The entry was found by values.size(), so each value has its argument at the same index.
    for (int i = 0; i < values.size(); ++i) {
        const RobotCommandArg& arg = pEntry->args[static_cast<size_t>(i)];
        if (!CtlText::parseNumber(values.at(i), 0, arg.nMax, numbers[static_cast<size_t>(i)], strError))
            return false;
    }
    // The caller's frame is written only here, after every value has passed.
    frame = pEntry->build(numbers);
    return true;
}

QString CmdFrameParser::describe()
{
    QStringList lines;
    // trimmed() drops the space left by an entry without arguments, but the indent too, so
    // prepend() puts the indent back.
    for (const RobotCommandEntry& entry : RobotCommandCatalogue::entries())
        lines << (QStringLiteral("    cmd ") + entry.typeText() + QLatin1Char(' ') + argNames(entry)).trimmed().prepend(QStringLiteral("    "));
    return lines.join(QLatin1Char('\n'));
}
