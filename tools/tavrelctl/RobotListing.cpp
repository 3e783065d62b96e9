/*
 * Probes the robots given and renders the result as text, TSV or JSON lines. The constructor does
 * all the probing and settles each robot's state and which one carries the mark; lines() only
 * formats those entries, so every format reports the same moment. Text and TSV pass the device's
 * own texts through CtlText::shown, while JSON takes them raw and leaves the escaping to Qt.
 */
#include "RobotListing.h"

#include "CtlText.h"
#include "RobotLinkStatus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

QString stateOf(const RobotLinkStatus& status)
{
    // A device that opens is free; only otherwise does the problem name the state, with one shared
    // word for the problems not listed.
    if (status.opensNow())
        return QStringLiteral("free");
    switch (status.problem) {
    case RobotLinkStatus::Problem::Busy:
        return QStringLiteral("busy");
    case RobotLinkStatus::Problem::NodeMissing:
        return QStringLiteral("no-node");
    case RobotLinkStatus::Problem::NoPermission:
        return QStringLiteral("no-permission");
    default:
        return QStringLiteral("unopenable");
    }
}

// A TSV field: a tab or a newline in it would shift the columns, so every
// control character is escaped, and a backslash too (it starts escapes).
QString tsvField(const QString& strText)
{
    QString strEscaped = strText;
    // Backslashes are doubled before shown() adds its escapes, or those would be doubled too: a\b
    // becomes a\\b. An empty field becomes "-", so that no column is blank.
    strEscaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return strEscaped.isEmpty() ? QStringLiteral("-") : CtlText::shown(strEscaped);
}

}  // namespace

bool RobotListing::parseFormat(const QString& strText, Format& format, QString& strError)
{
    if (strText == QLatin1String("text"))
        format = Format::Text;
    else if (strText == QLatin1String("tsv"))
        format = Format::Tsv;
    else if (strText == QLatin1String("json"))
        format = Format::Json;
    else {
        strError = QStringLiteral("--format: \"%1\" is not a format; give text, tsv or json").arg(strText);
        return false;
    }
    return true;
}

RobotListing::RobotListing(const QList<RobotDevice>& devices, const QString& strChoice)
{
    // The candidates only decide the mark; devices outside the choice are still probed and listed.
    const QList<RobotDevice> candidates = RobotDevice::chosen(devices, strChoice);
    bool bMarked = false;
    for (const RobotDevice& device : devices) {
        Entry entry;
        entry.device = device;
        entry.strState = stateOf(RobotLinkStatus::probe(device));
        // The link tries the candidates in order and takes the first that
        // opens: that one, and never a busy one, is used now.
        const bool bCandidate = std::any_of(candidates.begin(), candidates.end(),
                                            [&](const RobotDevice& one) { return one.isSameDevice(device); });
        // With a busy candidate followed by two free ones, the second gets the mark: the first is
        // not free, and bMarked rules out the third.
        entry.bUsedNow = !bMarked && bCandidate && entry.strState == QLatin1String("free");
        bMarked = bMarked || entry.bUsedNow;
        m_entries << entry;
    }
}

QStringList RobotListing::lines(Format format) const
{
    switch (format) {
    case Format::Tsv:
        return tsvLines();
    case Format::Json:
        return jsonLines();
    case Format::Text:
        break;
    }
    // Text leaves the switch instead of returning inside it, so a return is reached for every
    // value.
    return textLines();
}

QStringList RobotListing::textLines() const
{
    QStringList lines;
    for (const Entry& entry : m_entries) {
        const RobotDevice& device = entry.device;
        // One arg() call with all five texts replaces them in a single pass, so a "%1" inside a
        // serial number is not taken for a placeholder.
        QString strLine =
            QStringLiteral("%1 %2 %3 %4 %5")
                .arg(entry.bUsedNow ? QStringLiteral("*") : QStringLiteral(" "), device.kindText(), device.usbId(),
                     CtlText::shown(device.node()),
                     device.strSerialNumber.isEmpty() ? QStringLiteral("-") : CtlText::shown(device.strSerialNumber));
        if (!device.strModel.isEmpty())
            strLine += QLatin1Char(' ') + CtlText::shown(device.strModel);
        if (entry.strState != QLatin1String("free"))
            strLine += QStringLiteral(" (%1)").arg(entry.strState);
        lines << strLine;
    }
    return lines;
}

QStringList RobotListing::tsvLines() const
{
    QStringList lines;
    for (const Entry& entry : m_entries) {
        const RobotDevice& device = entry.device;
        // Each row has the same seven columns, so a script can go by position; reordering them
        // would break it.
        lines << QStringList{entry.bUsedNow ? QStringLiteral("*") : QStringLiteral("-"),
                             device.kindText(),
                             device.usbId(),
                             tsvField(device.node()),
                             tsvField(device.strSerialNumber),
                             tsvField(device.strModel),
                             entry.strState}
                     .join(QLatin1Char('\t'));
    }
    return lines;
}

// One line: JSON escapes every control character itself.
QStringList RobotListing::jsonLines() const
{
    QJsonArray robots;
    for (const Entry& entry : m_entries) {
        const RobotDevice& device = entry.device;
        QJsonObject robot;
        robot.insert(QStringLiteral("used"), entry.bUsedNow);
        robot.insert(QStringLiteral("kind"), device.kindText());
        robot.insert(QStringLiteral("ids"), device.usbId());
        robot.insert(QStringLiteral("node"), device.node());
        robot.insert(QStringLiteral("path"), device.nodePath());
        // A missing serial number or model becomes null, not an empty string, and the key is
        // present in each object.
        robot.insert(QStringLiteral("serial"),
                     device.strSerialNumber.isEmpty() ? QJsonValue() : QJsonValue(device.strSerialNumber));
        robot.insert(QStringLiteral("model"), device.strModel.isEmpty() ? QJsonValue() : QJsonValue(device.strModel));
        robot.insert(QStringLiteral("state"), entry.strState);
        robots.append(robot);
    }
    // The whole array is a single list element; with no entries it is "[]".
    return {QString::fromUtf8(QJsonDocument(robots).toJson(QJsonDocument::Compact))};
}
