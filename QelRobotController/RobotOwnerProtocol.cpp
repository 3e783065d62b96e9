/*
 * Turns the link's types into JSON messages and back, for both ends of the owner's socket.
 * encode() and decode() deal with whole lines, the toJson() and ...FromJson() pairs with the
 * objects inside them. Enum values travel as names from the tables below, so their numbers may
 * differ between the two sides. Nothing here keeps state, and reading is lenient about fields: a
 * missing or unknown one gets a fallback, while a line that is not a JSON object is refused.
 */
#include "RobotOwnerProtocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <utility>

const char* const RobotOwnerProtocol::kName = "tavrel-owner";

namespace {

// The wire's names; they never change within a major version.
const std::pair<RobotLink::Outcome, const char*> kOutcomeNames[] = {
    {RobotLink::Outcome::Done, "done"},
    {RobotLink::Outcome::Stopped, "stopped"},
    {RobotLink::Outcome::LinkLost, "link-lost"},
};

// Each table serves both directions, so a name and its value stay paired in one place.
const std::pair<RobotLink::Refusal, const char*> kRefusalNames[] = {
    {RobotLink::Refusal::Busy, "busy"},
    {RobotLink::Refusal::NotConnected, "not-connected"},
    {RobotLink::Refusal::Empty, "empty"},
    {RobotLink::Refusal::TooLarge, "too-large"},
    {RobotLink::Refusal::NameTooLong, "name-too-long"},
    {RobotLink::Refusal::BadCommand, "bad-command"},
};

// A kind read from the wire that is not listed here becomes Other in errorFromJson().
const std::pair<RobotSystemError::Kind, const char*> kErrorKindNames[] = {
    {RobotSystemError::Kind::NoError, "none"},
    {RobotSystemError::Kind::NotFound, "not-found"},
    {RobotSystemError::Kind::PermissionDenied, "permission-denied"},
    {RobotSystemError::Kind::Busy, "busy"},
    {RobotSystemError::Kind::DeviceGone, "device-gone"},
    {RobotSystemError::Kind::TimedOut, "timed-out"},
    {RobotSystemError::Kind::Other, "other"},
};

const std::pair<RobotLinkStatus::Problem, const char*> kProblemNames[] = {
    {RobotLinkStatus::Problem::None, "none"},
    {RobotLinkStatus::Problem::NoRobot, "no-robot"},
    {RobotLinkStatus::Problem::NodeMissing, "node-missing"},
    {RobotLinkStatus::Problem::NoPermission, "no-permission"},
    {RobotLinkStatus::Problem::Busy, "busy"},
    {RobotLinkStatus::Problem::OpenFailed, "open-failed"},
    {RobotLinkStatus::Problem::ClosedByHand, "closed-by-hand"},
    {RobotLinkStatus::Problem::PreferredMissing, "preferred-missing"},
    {RobotLinkStatus::Problem::LinkLost, "link-lost"},
};

// N is deduced from the table, so an added row needs no count changed. A value without a row gives
// an empty string.
template <typename Enum, size_t N> QString nameOf(const std::pair<Enum, const char*> (&names)[N], Enum value)
{
    for (const auto& entry : names) {
        if (entry.first == value)
            return QString::fromLatin1(entry.second);
    }
    return QString();
}

// Leaves value alone when the name is not found. Callers rely on this: they set a default first,
// or choose one when this returns false.
template <typename Enum, size_t N>
bool valueOf(const std::pair<Enum, const char*> (&names)[N], const QString& strName, Enum& value)
{
    for (const auto& entry : names) {
        if (strName == QLatin1String(entry.second)) {
            value = entry.first;
            return true;
        }
    }
    return false;
}

// Pads to four lower-case digits: 0x403 becomes "0403".
QString hexId(unsigned int nId)
{
    return QStringLiteral("%1").arg(nId, 4, 16, QLatin1Char('0'));
}

// USB ids have 16 bits, so "0483" gives 0x0483 but "10000" gives 0, as does text that is not
// hexadecimal or a value that is not a string.
unsigned int idFromHex(const QJsonValue& value)
{
    bool bOk = false;
    const unsigned int nId = value.toString().toUInt(&bOk, 16);
    return bOk && nId <= 0xFFFF ? nId : 0;
}

}  // namespace

QJsonObject RobotOwnerProtocol::greeting(const QString& strProgram, qint64 nPid)
{
    return QJsonObject{{QStringLiteral("protocol"), QString::fromLatin1(kName)},
                       {QStringLiteral("major"), kMajor},
                       {QStringLiteral("minor"), kMinor},
                       {QStringLiteral("program"), strProgram},
                       {QStringLiteral("pid"), nPid}};
}

// Only the protocol name and the major version decide. The minor version is not compared, so sides
// that differ in it alone still talk.
bool RobotOwnerProtocol::acceptGreeting(const QJsonObject& greeting, QString* pWhy)
{
    QString strWhy;
    if (greeting.value(QStringLiteral("protocol")).toString() != QLatin1String(kName))
        strWhy = QStringLiteral("it does not speak %1").arg(QLatin1String(kName));
    else if (greeting.value(QStringLiteral("major")).toInt(-1) != kMajor)
        strWhy = QStringLiteral("it speaks %1 version %2, this program version %3; use programs of one release")
                     .arg(QLatin1String(kName), QString::number(greeting.value(QStringLiteral("major")).toInt(-1)),
                          QString::number(kMajor));
    if (pWhy)
        *pWhy = strWhy;
    return strWhy.isEmpty();
}

QByteArray RobotOwnerProtocol::encode(const QJsonObject& message)
{
    // Compact output has no line breaks of its own, and JSON escapes those inside strings, so the
    // '\n' added here is the only one and marks the end of the message.
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

// message is changed only on success; pWhy, when given, is written either way and is empty on
// success.
bool RobotOwnerProtocol::decode(const QByteArray& line, QJsonObject& message, QString* pWhy)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    QString strWhy;
    if (error.error != QJsonParseError::NoError)
        strWhy = QStringLiteral("not JSON (%1 at byte %2)").arg(error.errorString(), QString::number(error.offset));
    else if (!document.isObject())
        strWhy = QStringLiteral("not a JSON object");
    if (pWhy)
        *pWhy = strWhy;
    if (!strWhy.isEmpty())
        return false;
    message = document.object();
    return true;
}

// JSON strings hold text, not raw bytes; base64 is plain ASCII, so passing through Latin-1 loses
// nothing.
QString RobotOwnerProtocol::bytesToText(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

bool RobotOwnerProtocol::bytesFromText(const QJsonValue& value, QByteArray& bytes)
{
    if (!value.isString())
        return false;
    // By default Qt skips characters that are not base64 and decodes the rest, which would turn
    // damaged text into wrong bytes. With this option it fails instead, and bytes stays as it was.
    // Characters outside Latin-1 become '?', which is not base64 either.
    const auto result =
        QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    bytes = *result;
    return true;
}

QJsonObject RobotOwnerProtocol::toJson(const RobotDevice& device)
{
    return QJsonObject{{QStringLiteral("kind"), device.kindText()},        {QStringLiteral("vid"), hexId(device.nVid)},
                       {QStringLiteral("pid"), hexId(device.nPid)},        {QStringLiteral("port"), device.strPort},
                       {QStringLiteral("serial"), device.strSerialNumber}, {QStringLiteral("model"), device.strModel}};
}

// Never fails: a missing text field is left empty, a bad id is 0, and any kind other than "hid"
// reads as a serial device.
RobotDevice RobotOwnerProtocol::deviceFromJson(const QJsonObject& object)
{
    RobotDevice device;
    device.kind = (object.value(QStringLiteral("kind")).toString() == QLatin1String("hid") ? RobotDevice::Kind::Hid
                                                                                           : RobotDevice::Kind::Serial);
    device.nVid = idFromHex(object.value(QStringLiteral("vid")));
    device.nPid = idFromHex(object.value(QStringLiteral("pid")));
    device.strPort = object.value(QStringLiteral("port")).toString();
    device.strSerialNumber = object.value(QStringLiteral("serial")).toString();
    device.strModel = object.value(QStringLiteral("model")).toString();
    return device;
}

QJsonObject RobotOwnerProtocol::toJson(const RobotSystemError& error)
{
    return QJsonObject{{QStringLiteral("kind"), nameOf(kErrorKindNames, error.kind)},
                       {QStringLiteral("code"), static_cast<qint64>(error.nCode)},
                       {QStringLiteral("text"), error.strText}};
}

RobotSystemError RobotOwnerProtocol::errorFromJson(const QJsonObject& object)
{
    RobotSystemError error;
    // An empty object is what a message without an error gives, so it means no error. An object
    // that has content but no known kind still reports a failure, as Other.
    if (!valueOf(kErrorKindNames, object.value(QStringLiteral("kind")).toString(), error.kind))
        error.kind = object.isEmpty() ? RobotSystemError::Kind::NoError : RobotSystemError::Kind::Other;
    // Goes through a double, which holds every 32-bit code exactly.
    error.nCode = static_cast<unsigned long>(object.value(QStringLiteral("code")).toDouble());
    error.strText = object.value(QStringLiteral("text")).toString();
    return error;
}

// Nests the other two conversions: the device, each present device and the system error become
// objects of their own.
QJsonObject RobotOwnerProtocol::toJson(const RobotLinkStatus& status)
{
    QJsonArray present;
    for (const RobotDevice& device : status.presentDevices)
        present.append(toJson(device));
    return QJsonObject{{QStringLiteral("connected"), status.bConnected},
                       {QStringLiteral("device"), toJson(status.device)},
                       {QStringLiteral("problem"), nameOf(kProblemNames, status.problem)},
                       {QStringLiteral("error"), toJson(status.systemError)},
                       {QStringLiteral("holder"), status.strHolder},
                       {QStringLiteral("preferred"), status.strPreferred},
                       {QStringLiteral("present"), present}};
}

RobotLinkStatus RobotOwnerProtocol::statusFromJson(const QJsonObject& object)
{
    RobotLinkStatus status;
    // Read before the problem, whose fallback depends on it.
    status.bConnected = object.value(QStringLiteral("connected")).toBool();
    status.device = deviceFromJson(object.value(QStringLiteral("device")).toObject());
    // Without a known problem name the connected flag decides, so that an open link is not shown
    // with a problem and a closed one is not shown without.
    if (!valueOf(kProblemNames, object.value(QStringLiteral("problem")).toString(), status.problem))
        status.problem = status.bConnected ? RobotLinkStatus::Problem::None : RobotLinkStatus::Problem::OpenFailed;
    status.systemError = errorFromJson(object.value(QStringLiteral("error")).toObject());
    status.strHolder = object.value(QStringLiteral("holder")).toString();
    status.strPreferred = object.value(QStringLiteral("preferred")).toString();
    const QJsonArray present = object.value(QStringLiteral("present")).toArray();
    for (const QJsonValue& device : present)
        status.presentDevices << deviceFromJson(device.toObject());
    return status;
}

QString RobotOwnerProtocol::outcomeName(RobotLink::Outcome outcome)
{
    return nameOf(kOutcomeNames, outcome);
}

// False leaves outcome as the caller set it; the client sets Stopped beforehand.
bool RobotOwnerProtocol::outcomeFromName(const QString& strName, RobotLink::Outcome& outcome)
{
    return valueOf(kOutcomeNames, strName, outcome);
}

QString RobotOwnerProtocol::refusalName(RobotLink::Refusal refusal)
{
    return nameOf(kRefusalNames, refusal);
}

// As with outcomes, an unknown name leaves refusal untouched, and the client's preset Busy stands.
bool RobotOwnerProtocol::refusalFromName(const QString& strName, RobotLink::Refusal& refusal)
{
    return valueOf(kRefusalNames, strName, refusal);
}

// Job ends use 0 and 1 and refusals 2 and 3, so a script can tell a job that was cut short from
// one that never started.
int RobotOwnerProtocol::exitStatus(RobotLink::Outcome outcome)
{
    return outcome == RobotLink::Outcome::Done ? 0 : 1;
}

int RobotOwnerProtocol::exitStatus(RobotLink::Refusal refusal)
{
    // Only a missing connection gets its own status; Busy, Empty, TooLarge and the rest share 2.
    return refusal == RobotLink::Refusal::NotConnected ? 3 : 2;
}
