// Device paths come in device-change records whose size and name the sender
// sets. A record is read only within its size, and the id made of it keeps
// to the id's form. A path written for a USB or HID device from the strings
// the device chose reads back as the same device: its bus, its ids and its
// instance, and a removal naming it concerns the robot with that serial
// number and no other.
#include "DeviceInterfacePath.h"
#include "Win32Device.h"
#include "private/DeviceChangeDecoding.h"

#include "FuzzInput.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

constexpr int kMaxDevicePathLength = 260;
const std::size_t kNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);

// The record on the heap, exactly as long as it says (the sanitizer sees any
// read past it); nDeclaredSize, when smaller, cuts the name short.
QString deviceIdOfRecord(const QString& strName, std::size_t nDeclaredSize = 0, bool bTerminated = true)
{
    const std::size_t nChars = static_cast<std::size_t>(strName.size()) + (bTerminated ? 1 : 0);
    const std::size_t nSize = qMax(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W), kNameOffset + 2 * nChars);
    std::vector<char> record(nSize, 0);
    DEV_BROADCAST_DEVICEINTERFACE_W header{};
    header.dbcc_size = static_cast<DWORD>(nDeclaredSize && nDeclaredSize < nSize ? nDeclaredSize : nSize);
    header.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    std::memcpy(record.data(), &header, kNameOffset);
    std::memcpy(record.data() + kNameOffset, strName.utf16(), 2 * static_cast<std::size_t>(strName.size()));
    return DeviceChangeDecoding::decodeRecord(reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(record.data()),
                                              DBT_DEVICEARRIVAL)
        .strDevId;
}

DeviceChangeDecoding::DeviceChange removalOf(const QString& strId)
{
    return DeviceChangeDecoding::fromDeviceId(strId, DeviceChangeDecoding::DeviceChange::Event::Removal);
}

// Whatever the record holds: an id of the id's form, and ids of 16 bits.
void checkHostileRecord(FuzzInput& input)
{
    const std::size_t nDeclared = input.takeByte() | (input.takeByte() << 8);
    const bool bTerminated = input.takeByte() & 1;
    const QString strName = input.takeRest();
    const QString strId = deviceIdOfRecord(strName, nDeclared, bTerminated);
    FUZZ_CHECK(strId.size() <= kMaxDevicePathLength);
    FUZZ_CHECK(!strId.contains(QLatin1Char('#')));
    const DeviceChangeDecoding::DeviceChange change = removalOf(strId);
    FUZZ_CHECK(change.nVid <= 0xFFFF && change.nPid <= 0xFFFF);
}

unsigned int hexValue(const QString& strId)
{
    return strId.trimmed().toUInt(nullptr, 16);
}

RobotDevice openedRobot(unsigned int nVid, unsigned int nPid, const QString& strSerial)
{
    RobotDevice robot;
    robot.nVid = nVid;
    robot.nPid = nPid;
    robot.strSerialNumber = strSerial;
    return robot;
}

void checkUsbRoundTrip(FuzzInput& input)
{
    const QString strVid = input.takeShortText();
    const QString strPid = input.takeShortText();
    const QString strSysName = input.takeShortText();
    const QString strSerial = input.takeRest();
    DeviceInterface interface;
    if (!DeviceInterfacePath::forUsbDevice(strVid, strPid, strSerial, strSysName, &interface))
        return;
    FUZZ_CHECK(interface.path.startsWith(QLatin1String("\\\\?\\USB#VID_")));
    FUZZ_CHECK(interface.path.count(QLatin1Char('#')) == 3);
    const QString strId = deviceIdOfRecord(interface.path);
    if (interface.path.size() > kMaxDevicePathLength) {
        FUZZ_CHECK(strId.isEmpty());
        return;
    }
    const QString strInstance = strId.section(QLatin1Char('\\'), 2);
    FUZZ_CHECK(strId.section(QLatin1Char('\\'), 0, 1)
               == QStringLiteral("USB\\VID_%1&PID_%2").arg(strVid.trimmed(), strPid.trimmed()).toUpper());
    FUZZ_CHECK(!strInstance.isEmpty() && !strInstance.contains(QLatin1Char('\\')));

    const DeviceChangeDecoding::DeviceChange removal = removalOf(strId);
    const unsigned int nVid = removal.nVid;
    const unsigned int nPid = removal.nPid;
    FUZZ_CHECK(nVid == hexValue(strVid) && nPid == hexValue(strPid));

    // A removal naming a serial number concerns the robot with that one.
    // (A robot opened with ids 0000:0000 is one whose ids are unknown: any
    // removal may be its; an instance that is a place on the bus names no
    // serial number.)
    const QString strShownSerial = strSerial.trimmed();
    if ((nVid || nPid) && !removal.strSerial.isEmpty() && !strShownSerial.isEmpty()
        && strInstance.compare(strShownSerial, Qt::CaseInsensitive) == 0) {
        FUZZ_CHECK(removal.strSerial.compare(strShownSerial, Qt::CaseInsensitive) == 0);
        FUZZ_CHECK(DeviceChangeDecoding::mayBeOpenedDevice(removal, openedRobot(nVid, nPid, strShownSerial)));
        FUZZ_CHECK(!DeviceChangeDecoding::mayBeOpenedDevice(
            removal, openedRobot(nVid, nPid, strShownSerial + QLatin1Char('0'))));
        // Another model (its ids known: none would be anyone's).
        FUZZ_CHECK(!DeviceChangeDecoding::mayBeOpenedDevice(removal, openedRobot(nVid ^ 1, nPid | 1, strShownSerial)));
    }
}

void checkHidRoundTrip(FuzzInput& input)
{
    const QString strName = input.takeRest();
    DeviceInterface interface;
    if (!DeviceInterfacePath::forHidDevice(strName, &interface))
        return;
    const QString strId = deviceIdOfRecord(interface.path);
    FUZZ_CHECK(
        strId
        == QStringLiteral("HID\\VID_%1&PID_%2\\%3").arg(strName.mid(5, 4), strName.mid(10, 4), strName).toUpper());
    const DeviceChangeDecoding::DeviceChange removal = removalOf(strId);
    FUZZ_CHECK(removal.nVid == hexValue(strName.mid(5, 4)) && removal.nPid == hexValue(strName.mid(10, 4)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzInput input(pData, nSize);
    switch (input.takeByte() % 3) {
    case 0:
        checkHostileRecord(input);
        break;
    case 1:
        checkUsbRoundTrip(input);
        break;
    default:
        checkHidRoundTrip(input);
        break;
    }
    return 0;
}
