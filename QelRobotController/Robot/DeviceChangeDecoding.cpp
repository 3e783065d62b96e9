#include "private/DeviceChangeDecoding.h"

#include "RobotModel.h"

#include <QRegularExpression>

#include <cstddef>
#include <cstring>

namespace {
// No device path Windows sends is longer; a longer name is not read further.
constexpr std::size_t kMaxDevicePathLength = 260;

// The record's name, read only up to its terminator and only within the size
// the record gives; empty when it is overlong or not terminated.
QString deviceInterfaceName(const DEV_BROADCAST_DEVICEINTERFACE_W* pDevInf)
{
    const std::size_t nNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    if (pDevInf->dbcc_size <= nNameOffset)
        return QString();
    const std::size_t nRecordChars = (pDevInf->dbcc_size - nNameOffset) / 2;
    const std::size_t nChars = nRecordChars < kMaxDevicePathLength + 1 ? nRecordChars : kMaxDevicePathLength + 1;
    const char* pName = reinterpret_cast<const char*>(pDevInf) + nNameOffset;
    QString strName;
    for (std::size_t i = 0; i < nChars; ++i) {
        quint16 nChar = 0;
        std::memcpy(&nChar, pName + i * 2, sizeof nChar);
        if (nChar == 0)
            return strName;
        strName.append(QChar(nChar));
    }
    return QString();
}

// "\\?\USB#VID_0403&PID_6001#A50285BI#{...}" gives "USB\VID_0403&PID_6001\A50285BI".
QString deviceIdFromPath(const QString& strPath)
{
    QString strId = strPath.mid(4);
    const int nLastHash = strId.lastIndexOf(QLatin1Char('#'));
    if (nLastHash < 0)
        return QString();
    strId.truncate(nLastHash);
    strId.replace(QLatin1Char('#'), QLatin1Char('\\'));
    return strId.toUpper();
}

// A place on the bus where a serial number would stand: Windows' port-based
// instance ("5&2A3C&0&1") or a sysfs device name ("1-1.2").
bool isBusPlace(const QString& strInstance)
{
    static const QRegularExpression sysfsName(QStringLiteral("^\\d+-\\d+(\\.\\d+)*$"));
    return strInstance.contains(QLatin1Char('&')) || sysfsName.match(strInstance).hasMatch();
}

// "USB\\VID_0403&PID_6001\\A50285BI" from the record's device path; empty for
// a record whose name is overlong or not terminated within its size.
QString deviceIdOf(const DEV_BROADCAST_DEVICEINTERFACE_W* pDevInf)
{
    return deviceIdFromPath(deviceInterfaceName(pDevInf));
}

// Whether these USB ids are a robot's (the device table's).
bool isRobotDevice(unsigned int nVid, unsigned int nPid)
{
    for (const DEVIDTYPE& dev : g_devidarr) {
        if (static_cast<unsigned int>(dev.nVID) == nVid && static_cast<unsigned int>(dev.nPID) == nPid)
            return true;
    }
    return false;
}

// Up to four hexadecimal digits at nAt into *pValue; how many there were.
int readHexId(const QString& strText, int nAt, unsigned int* pValue)
{
    int nDigits = 0;
    while (nDigits < 4 && nAt + nDigits < strText.size()) {
        const ushort ch = strText.at(nAt + nDigits).unicode();
        const int nDigit = (ch >= '0' && ch <= '9') ? ch - '0'
            : (ch >= 'A' && ch <= 'F')              ? ch - 'A' + 10
            : (ch >= 'a' && ch <= 'f')              ? ch - 'a' + 10
                                                    : -1;
        if (nDigit < 0)
            break;
        *pValue = *pValue * 16 + static_cast<unsigned int>(nDigit);
        ++nDigits;
    }
    return nDigits;
}

void readIds(DeviceChangeDecoding::DeviceChange& change)
{
    const QString& strDevId = change.strDevId;
    if (!strDevId.contains(QLatin1String("\\VID_")) || !strDevId.contains(QLatin1String("&PID_")))
        return;
    change.strFromVid = strDevId.mid(strDevId.indexOf(QLatin1String("VID_")));
    // Read as "VID_%04X&PID_%04X" reads them, up to the first mismatch, but
    // without the sign or 0x scanf would take: "VID_-1" is no id.
    const int nVidAt = strDevId.indexOf(QLatin1String("VID_")) + 4;
    const int nVidDigits = readHexId(strDevId, nVidAt, &change.nVid);
    if (nVidDigits > 0 && strDevId.mid(nVidAt + nVidDigits, 5) == QLatin1String("&PID_"))
        readHexId(strDevId, nVidAt + nVidDigits + 5, &change.nPid);
}

// Whether the opened device is listed among the present robots, as it was
// when it opened (its node).
bool isStillPresent(const RobotDevice& opened)
{
    for (const RobotDevice& device : RobotDevice::present()) {
        if (device.isSameDevice(opened))
            return true;
    }
    return false;
}
}  // namespace

namespace DeviceChangeDecoding {

DeviceChange decodeRecord(const DEV_BROADCAST_DEVICEINTERFACE_W* pDevInf, unsigned int nEvent)
{
    DeviceChange change;
    if (nEvent == DBT_DEVICEARRIVAL)
        change.event = DeviceChange::Event::Arrival;
    else if (nEvent == DBT_DEVICEREMOVECOMPLETE)
        change.event = DeviceChange::Event::Removal;
    else
        return change;
    return fromDeviceId(deviceIdOf(pDevInf), change.event);
}

DeviceChange fromDeviceId(const QString& strDevId, DeviceChange::Event event)
{
    DeviceChange change;
    change.event = event;
    change.strDevId = strDevId;
    const QString strBus = change.strDevId.section(QLatin1Char('\\'), 0, 0);
    readIds(change);
    const QString strInstance = change.strDevId.section(QLatin1Char('\\'), 2);
    if (strBus == QLatin1String("USB") && !isBusPlace(strInstance))
        change.strSerial = strInstance;
    change.bRobot = strBus != QLatin1String("ROOT") && isRobotDevice(change.nVid, change.nPid);
    return change;
}

DeviceChange decode(const MSG* message)
{
    if (!message || message->message != WM_DEVICECHANGE)
        return DeviceChange();
    const auto* pHeader = reinterpret_cast<const DEV_BROADCAST_HDR*>(message->lParam);
    if (!pHeader || pHeader->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
        return DeviceChange();
    return decodeRecord(reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(pHeader),
                        static_cast<unsigned int>(message->wParam));
}

// Whether a removed robot may be the one the link has open. A removal names
// its bus, ids and instance: "USB\VID_0403&PID_6001\A50285BI" for a USB
// device (the instance is its serial number, or without one its place on
// the bus) and "HID\VID_0483&PID_5750\<instance>" for a HID interface,
// whose USB device goes with it. With several robots on the desk, pulling
// one out must not close the link to another: a removal of other ids, of a
// kind the open device is not (a HID interface is never a serial robot), or
// naming another serial number leaves the link. What cannot tell two robots
// apart (no serial number, a HID interface's instance) is decided by the
// opened device itself: a removal while it is still listed was another's.
bool mayBeOpenedDevice(const DeviceChange& removal, const RobotDevice& opened)
{
    if (opened.nVid == 0 && opened.nPid == 0)
        return true;
    if (removal.nVid != opened.nVid || removal.nPid != opened.nPid)
        return false;
    const QString strBus = removal.strDevId.section(QLatin1Char('\\'), 0, 0);
    if (strBus == QLatin1String("HID"))
        return opened.kind == RobotDevice::Kind::Hid && !isStillPresent(opened);
    if (strBus != QLatin1String("USB") || opened.strSerialNumber.isEmpty() || removal.strSerial.isEmpty())
        return !isStillPresent(opened);
    return removal.strSerial.compare(opened.strSerialNumber, Qt::CaseInsensitive) == 0;
}

}  // namespace DeviceChangeDecoding
