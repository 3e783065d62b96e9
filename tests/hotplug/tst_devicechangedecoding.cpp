// The decoding of device-change messages, alone: from each message the
// event, the device id, the USB ids, the serial number and whether it is a
// robot. No controller runs; the device table is the one built in.
#include "DeviceRecord.h"
#include "private/DeviceChangeDecoding.h"

#include <QtTest>

#include <vector>

using DeviceChangeDecoding::DeviceChange;
using DeviceRecord::kHidClass;
using DeviceRecord::kUsbClass;

// Lets the enum be the type of a data column, whose values Qt Test stores and fetches by metatype.
Q_DECLARE_METATYPE(DeviceChange::Event)

namespace {
// Puts a path together as Windows writes it: the ids VID_0403&PID_6001 and the instance 1-1 give
// \\?\USB#VID_0403&PID_6001#1-1# followed by the USB class.
QString usbPath(const QString& strIds, const QString& strInstance)
{
    return QStringLiteral("\\\\?\\USB#%1#%2#%3").arg(strIds, strInstance, kUsbClass);
}

// The same layout with the HID prefix and class. The prefix matters to the results: an instance in
// a HID path is not reported as a serial number.
QString hidPath(const QString& strIds, const QString& strInstance)
{
    return QStringLiteral("\\\\?\\HID#%1#%2#%3").arg(strIds, strInstance, kHidClass);
}

const QString kSerialIds = QStringLiteral("VID_0403&PID_6001");
const QString kHidIds = QStringLiteral("VID_0483&PID_5750");
}  // namespace

// Each row builds its own record and message, and decode() takes nothing else, so the rows do not
// depend on each other or on their order.
class DeviceChangeDecodingTest : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void whatIsNoDeviceInterfaceRecord();
};

// Each row gives an event, a path and a record size, then every field expected from the decoding.
// Empty strings and zero ids mean that nothing was read, so a row also checks what must not be
// filled in.
void DeviceChangeDecodingTest::decode_data()
{
    QTest::addColumn<unsigned int>("nEvent");
    QTest::addColumn<QString>("strPath");
    QTest::addColumn<int>("nRecordSize");  // -1: the whole record
    QTest::addColumn<DeviceChange::Event>("event");
    QTest::addColumn<QString>("strDevId");
    QTest::addColumn<unsigned int>("nVid");
    QTest::addColumn<unsigned int>("nPid");
    QTest::addColumn<QString>("strSerial");
    QTest::addColumn<bool>("bRobot");

    const unsigned int nArrival = DBT_DEVICEARRIVAL;
    const unsigned int nRemoval = DBT_DEVICEREMOVECOMPLETE;
    const DeviceChange::Event arrival = DeviceChange::Event::Arrival;
    const DeviceChange::Event removal = DeviceChange::Event::Removal;
    const DeviceChange::Event other = DeviceChange::Event::Other;

    // The instance part of the path serves twice: it ends the device id and, on its own, is the
    // serial number.
    QTest::newRow("serial robot arrives, serial number")
        << nArrival << usbPath(kSerialIds, QStringLiteral("A50285BI")) << -1 << arrival
        << QStringLiteral("USB\\VID_0403&PID_6001\\A50285BI") << 0x0403u << 0x6001u << QStringLiteral("A50285BI")
        << true;
    // A removal has to yield the same id and serial number as the arrival of the same device, so
    // that the two can be matched.
    QTest::newRow("serial robot leaves, serial number")
        << nRemoval << usbPath(kSerialIds, QStringLiteral("A50285BI")) << -1 << removal
        << QStringLiteral("USB\\VID_0403&PID_6001\\A50285BI") << 0x0403u << 0x6001u << QStringLiteral("A50285BI")
        << true;
    // Everything is expected in upper case, the serial number included: a50285bi becomes A50285BI.
    QTest::newRow("serial robot arrives, lower case")
        << nArrival << QStringLiteral("\\\\?\\usb#vid_0403&pid_6001#a50285bi#") + kUsbClass << -1 << arrival
        << QStringLiteral("USB\\VID_0403&PID_6001\\A50285BI") << 0x0403u << 0x6001u << QStringLiteral("A50285BI")
        << true;
    // Without a serial number the instance is the device's place on the
    // bus: Windows' port-based id, or on Linux the sysfs name.
    QTest::newRow("serial robot arrives, no serial number (Windows)")
        << nArrival << usbPath(kSerialIds, QStringLiteral("5&2A3C&0&1")) << -1 << arrival
        << QStringLiteral("USB\\VID_0403&PID_6001\\5&2A3C&0&1") << 0x0403u << 0x6001u << QString() << true;
    // The instance 1-1.2 stays in the device id but is not reported as a serial number. The device
    // still counts as a robot, which depends on bus and ids alone.
    QTest::newRow("serial robot leaves, no serial number (Linux)")
        << nRemoval << usbPath(kSerialIds, QStringLiteral("1-1.2")) << -1 << removal
        << QStringLiteral("USB\\VID_0403&PID_6001\\1-1.2") << 0x0403u << 0x6001u << QString() << true;
    // A HID interface's instance is never a serial number.
    QTest::newRow("HID robot arrives") << nArrival << hidPath(kHidIds, QStringLiteral("7&1a2b&0&0000")) << -1 << arrival
                                       << QStringLiteral("HID\\VID_0483&PID_5750\\7&1A2B&0&0000") << 0x0483u << 0x5750u
                                       << QString() << true;
    QTest::newRow("HID robot leaves") << nRemoval << hidPath(kHidIds, QStringLiteral("7&1a2b&0&0000")) << -1 << removal
                                      << QStringLiteral("HID\\VID_0483&PID_5750\\7&1A2B&0&0000") << 0x0483u << 0x5750u
                                      << QString() << true;
    // The interface suffix &MI_01 follows the product id. It must not disturb the reading of
    // 0x5750, and it stays in the device id.
    QTest::newRow("HID robot leaves, one of its interfaces")
        << nRemoval << hidPath(kHidIds + QStringLiteral("&MI_01"), QStringLiteral("8&3c&0&0000")) << -1 << removal
        << QStringLiteral("HID\\VID_0483&PID_5750&MI_01\\8&3C&0&0000") << 0x0483u << 0x5750u << QString() << true;
    // A foreign device is decoded in full, serial number included; bRobot is the one field that
    // sets it apart.
    QTest::newRow("foreign USB device arrives, serial number")
        << nArrival << usbPath(QStringLiteral("VID_046D&PID_C52B"), QStringLiteral("0123ABCD")) << -1 << arrival
        << QStringLiteral("USB\\VID_046D&PID_C52B\\0123ABCD") << 0x046Du << 0xC52Bu << QStringLiteral("0123ABCD")
        << false;
    QTest::newRow("foreign HID device leaves")
        << nRemoval << hidPath(QStringLiteral("VID_046D&PID_C52B"), QStringLiteral("7&1&0&0000")) << -1 << removal
        << QStringLiteral("HID\\VID_046D&PID_C52B\\7&1&0&0000") << 0x046Du << 0xC52Bu << QString() << false;
    // Both ids match the robot's and are reported, but the ROOT bus rules it out, and its instance
    // 0000 is not taken as a serial number.
    QTest::newRow("robot's ids on a software bus")
        << nArrival << QStringLiteral("\\\\?\\ROOT#VID_0403&PID_6001#0000#") + kUsbClass << -1 << arrival
        << QStringLiteral("ROOT\\VID_0403&PID_6001\\0000") << 0x0403u << 0x6001u << QString() << false;
    // The vendor 0x0403 alone is not enough: product 0x6010 in place of 0x6001 makes it a foreign
    // device.
    QTest::newRow("robot's vendor, another product")
        << nArrival << usbPath(QStringLiteral("VID_0403&PID_6010"), QStringLiteral("FT1")) << -1 << arrival
        << QStringLiteral("USB\\VID_0403&PID_6010\\FT1") << 0x0403u << 0x6010u << QStringLiteral("FT1") << false;
    // A path without VID_ and PID_ still gives a device id; both numbers stay 0.
    QTest::newRow("no ids") << nArrival << usbPath(QStringLiteral("ROOT_HUB30"), QStringLiteral("4&1&0")) << -1
                            << arrival << QStringLiteral("USB\\ROOT_HUB30\\4&1&0") << 0u << 0u << QString() << false;
    // Hexadecimal digits only: scanf would take "-1D" as 0xFFFFFFE3.
    QTest::newRow("signed vendor id") << nArrival << usbPath(QStringLiteral("VID_-1D&PID_6001"), QStringLiteral("X1"))
                                      << -1 << arrival << QStringLiteral("USB\\VID_-1D&PID_6001\\X1") << 0u << 0u
                                      << QStringLiteral("X1") << false;
    // The name begins at byte 28 of the record, so a size of 40 leaves room for (40 - 28) / 2 = 6
    // characters and no terminator. The event is still an arrival, but nothing may be taken from
    // the cut name.
    QTest::newRow("name without terminator") << nArrival << usbPath(kSerialIds, QStringLiteral("A50285BI")) << 40
                                             << arrival << QString() << 0u << 0u << QString() << false;
    // The record is a complete one of a robot, yet every field stays empty: for other events the
    // path is not decoded.
    QTest::newRow("another event") << static_cast<unsigned int>(DBT_DEVICEQUERYREMOVE)
                                   << usbPath(kSerialIds, QStringLiteral("A50285BI")) << -1 << other << QString() << 0u
                                   << 0u << QString() << false;
}

// The record is a local vector of DWORDs, which gives its header fields their alignment and keeps
// the memory behind lParam alive during the call. QTEST compares with the column of the given name
// in the current row.
void DeviceChangeDecodingTest::decode()
{
    QFETCH(unsigned int, nEvent);
    QFETCH(QString, strPath);
    QFETCH(int, nRecordSize);
    std::vector<DWORD> record = DeviceRecord::interfaceRecord(strPath, nRecordSize);
    MSG message{};
    message.message = WM_DEVICECHANGE;
    message.wParam = nEvent;
    message.lParam = reinterpret_cast<LPARAM>(record.data());

    const DeviceChange change = DeviceChangeDecoding::decode(&message);
    QTEST(change.event, "event");
    QTEST(change.strDevId, "strDevId");
    QTEST(change.nVid, "nVid");
    QTEST(change.nPid, "nPid");
    QTEST(change.strSerial, "strSerial");
    QTEST(change.bRobot, "bRobot");
}

// A message of another kind, or a record of another device type, decodes to
// nothing at all.
void DeviceChangeDecodingTest::whatIsNoDeviceInterfaceRecord()
{
    // Begins with a message that decodes and then spoils one thing at a time. Each change is
    // undone before the next, so a result of Other has a single cause.
    std::vector<DWORD> record = DeviceRecord::interfaceRecord(usbPath(kSerialIds, QStringLiteral("A50285BI")));
    MSG message{};
    message.message = WM_DEVICECHANGE;
    message.wParam = DBT_DEVICEARRIVAL;
    message.lParam = reinterpret_cast<LPARAM>(record.data());
    // The check on the intact message: without it the results below could come from a record that
    // was bad from the start.
    QCOMPARE(DeviceChangeDecoding::decode(&message).event, DeviceChange::Event::Arrival);

    // The header is a view of the same memory lParam points to, so changing the type here changes
    // the message without building it again.
    auto* pHeader = reinterpret_cast<DEV_BROADCAST_HDR*>(record.data());
    pHeader->dbch_devicetype = DBT_DEVTYP_VOLUME;
    QCOMPARE(DeviceChangeDecoding::decode(&message).event, DeviceChange::Event::Other);
    // Back to a good record, so that only the message number is wrong in the next check.
    pHeader->dbch_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    message.message = WM_DEVICECHANGE + 1;
    QCOMPARE(DeviceChangeDecoding::decode(&message).event, DeviceChange::Event::Other);
    message.message = WM_DEVICECHANGE;
    // A device-change message may come without a record; it must give Other and not be followed to
    // address 0.
    message.lParam = 0;
    QCOMPARE(DeviceChangeDecoding::decode(&message).event, DeviceChange::Event::Other);
    // A null message is accepted too and gives an empty result.
    QVERIFY(DeviceChangeDecoding::decode(nullptr).strDevId.isEmpty());
}

// Decoding needs no window, so a core application without a display is enough.
QTEST_GUILESS_MAIN(DeviceChangeDecodingTest)
#include "tst_devicechangedecoding.moc"
