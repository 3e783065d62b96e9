/*
 * Checks how CSerialPort finds a port by USB vendor and product id. Some tests lay out USB devices
 * in a PtyRobotFixture and run the full lookup over them; others feed strings straight to the
 * parsing helpers that LookupPort exposes. The output variables are preset to a marker value, so a
 * test sees both what a lookup wrote and whether it wrote at all. The last test asks Qt for the
 * ports of the machine it runs on, so its second half depends on that machine.
 */
#include "PtyRobotFixture.h"

#include "Robot/SerialPort.h"

#include <QSerialPortInfo>
#include <QtTest>

Q_DECLARE_METATYPE(UsbDeviceSpec)
Q_DECLARE_METATYPE(QList<UsbDeviceSpec>)

namespace {
const unsigned long kRobotVid = 0x0403;
const unsigned long kRobotPid = 0x6001;
// Preset into the output name before each lookup. It differs from an empty string, which some
// lookups return as a real result.
const QString kUntouched = QStringLiteral("untouched");

// The using declarations make the parsing helpers public, so the tests can call them on plain
// strings without opening a port.
class LookupPort : public CSerialPort
{
public:
    LookupPort()
        : CSerialPort(nullptr)
    {
    }
    using CSerialPort::comNameFromDosDevices;
    using CSerialPort::portNameFromFriendlyName;
    using CSerialPort::scanUsbIds;
};

// By default the device carries the robot's ids, written as the hex text of kRobotVid and
// kRobotPid. The serial is built from the bus name, so "1-1" gets "SN1-1" and devices with
// different bus names differ in it.
UsbDeviceSpec device(const QString& strSysName, const QString& strTty, const QString& strProduct = QStringLiteral("FT232R USB UART"),
                     const QString& strVid = QStringLiteral("0403"), const QString& strPid = QStringLiteral("6001"))
{
    UsbDeviceSpec spec;
    spec.sysName = strSysName;
    spec.ttyName = strTty;
    spec.product = strProduct;
    spec.vid = strVid;
    spec.pid = strPid;
    spec.serial = QStringLiteral("SN") + strSysName;
    return spec;
}

// A fixture whose robot is the first device, with the others beside it.
bool layOut(PtyRobotFixture& fixture, const QList<UsbDeviceSpec>& devices)
{
    // Starts at 1 because the caller has already built the fixture from the first device.
    for (int i = 1; i < devices.size(); ++i) {
        if (!fixture.addUsbDevice(devices.at(i)))
            return false;
    }
    return fixture.isValid();
}
}

class TestSerialLookup : public QObject
{
    Q_OBJECT

private slots:
    void findMyDeviceInFixtureTrees_data();
    void findMyDeviceInFixtureTrees();
    void scanUsbIds_data();
    void scanUsbIds();
    void portNameFromFriendlyName_data();
    void portNameFromFriendlyName();
    void comNameFromDosDevices_data();
    void comNameFromDosDevices();
    void queryComPairsTheFixtureDevice();
    void findMyDeviceNewUsesQtsList();
};

void TestSerialLookup::findMyDeviceInFixtureTrees_data()
{
    QTest::addColumn<QList<UsbDeviceSpec>>("devices");
    QTest::addColumn<bool>("bFound");
    QTest::addColumn<QString>("strPortName");
    QTest::newRow("usb-serial") << QList<UsbDeviceSpec>{device("1-1", "ttyUSB0")} << true << "ttyUSB0";
    UsbDeviceSpec acm = device("1-1", "ttyACM0");
    acm.cdcAcm = true;
    QTest::newRow("cdc_acm") << QList<UsbDeviceSpec>{acm} << true << "ttyACM0";
    // The device at 1-1 is expected although it is listed second, so the order in which devices
    // were added does not decide.
    QTest::newRow("two with the same ids: the first")
        << QList<UsbDeviceSpec>{device("1-2", "ttyUSB1"), device("1-1", "ttyUSB0")} << true << "ttyUSB0";
    // The product string comes from the device: whatever it holds, only the
    // kernel's tty name is read back as the port.
    QTest::newRow("product names another node")
        << QList<UsbDeviceSpec>{device("1-1", "ttyUSB0", "Evil (victim)")} << true << "ttyUSB0";
    QTest::newRow("parentheses inside the product")
        << QList<UsbDeviceSpec>{device("1-1", "ttyUSB0", "Device (R) Port")} << true << "ttyUSB0";
    QTest::newRow("blanks inside parentheses")
        << QList<UsbDeviceSpec>{device("1-1", "ttyUSB0", "Adapter ( COM5 )")} << true << "ttyUSB0";
    QTest::newRow("unbalanced opening parenthesis")
        << QList<UsbDeviceSpec>{device("1-1", "ttyUSB0", "Evil (../victim")} << true << "ttyUSB0";
    QTest::newRow("closing before opening")
        << QList<UsbDeviceSpec>{device("1-1", "ttyUSB0", "x) (victim")} << true << "ttyUSB0";
    // A device with matching ids but no tty counts as not found, and the caller's name stays as it
    // was.
    QTest::newRow("no tty, no friendly name") << QList<UsbDeviceSpec>{device("1-1", QString())} << false << kUntouched;
    // The device at 1-1 has other ids, so the lookup has to pass over it and go on to the robot at
    // 1-3.
    QTest::newRow("other device before the robot")
        << QList<UsbDeviceSpec>{device("1-3", "ttyUSB1"), device("1-1", "ttyUSB0", "Other", "067b", "2303")} << true
        << "ttyUSB1";
}

void TestSerialLookup::findMyDeviceInFixtureTrees()
{
    QFETCH(QList<UsbDeviceSpec>, devices);
    QFETCH(bool, bFound);
    QFETCH(QString, strPortName);
    // Takes the first device of the row, so a row must never hold an empty list.
    PtyRobotFixture fixture(devices.first());
    QVERIFY2(layOut(fixture, devices), qPrintable(fixture.errorString()));
    LookupPort port;
    QString strName = kUntouched;
    QCOMPARE(port.FindMyDevice(kRobotVid, kRobotPid, strName), bFound ? 1 : 0);
    QCOMPARE(strName, strPortName);
}

void TestSerialLookup::scanUsbIds_data()
{
    QTest::addColumn<QString>("strId");
    QTest::addColumn<QString>("strPrefix");
    QTest::addColumn<unsigned long>("nVid");
    QTest::addColumn<unsigned long>("nPid");
    QTest::newRow("hardware id") << "USB\\VID_0403&PID_6001&REV_0600" << "USB\\" << 0x0403ul << 0x6001ul;
    QTest::newRow("lower case") << "usb\\vid_0403&pid_6001" << "USB\\" << 0x0403ul << 0x6001ul;
    QTest::newRow("hex letters") << "USB\\VID_0a5c&PID_BD1E" << "USB\\" << 0x0A5Cul << 0xBD1Eul;
    QTest::newRow("interface name") << "USB#VID_0483&PID_5750#x#{a}" << "USB#" << 0x0483ul << 0x5750ul;
    // The vendor is kept once it has been read. The mismatch at "PXD" ends the scan and leaves the
    // product at 0.
    QTest::newRow("pattern stops after the vendor") << "USB\\VID_0403&PXD_6001" << "USB\\" << 0x0403ul << 0ul;
    // Fewer than four digits still count: "04" reads as 0x04, and with nothing after it the
    // product is 0.
    QTest::newRow("short vendor") << "USB\\VID_04" << "USB\\" << 0x04ul << 0ul;
    // Reading stops after 0403. The next characters are "12" where "&PID_" has to follow, so the
    // product stays 0.
    QTest::newRow("four digits at most") << "USB\\VID_040312&PID_6001" << "USB\\" << 0x0403ul << 0ul;
    // With the wrong prefix nothing is read, and both ids come back as 0.
    QTest::newRow("other bus") << "HID\\VID_0403&PID_6001" << "USB\\" << 0ul << 0ul;
}

void TestSerialLookup::scanUsbIds()
{
    QFETCH(QString, strId);
    QFETCH(QString, strPrefix);
    QFETCH(unsigned long, nVid);
    QFETCH(unsigned long, nPid);
    // No row expects 99, so a scan that returned without setting its outputs would fail. Callers
    // may rely on 0 for an id that was not read.
    unsigned long nFoundVid = 99;
    unsigned long nFoundPid = 99;
    LookupPort::scanUsbIds(strId, strPrefix, nFoundVid, nFoundPid);
    QCOMPARE(nFoundVid, nVid);
    QCOMPARE(nFoundPid, nPid);
}

void TestSerialLookup::portNameFromFriendlyName_data()
{
    QTest::addColumn<QString>("strFriendlyName");
    QTest::addColumn<bool>("bFound");
    QTest::addColumn<QString>("strPortName");
    QTest::newRow("Serial Device (COM5)") << "Serial Device (COM5)" << true << "COM5";
    // The first pair of parentheses wins, so this name yields "R" and not the COM name at the end.
    QTest::newRow("Device (R) Port (COM5)") << "Device (R) Port (COM5)" << true << "R";
    // Blanks just inside the parentheses are trimmed.
    QTest::newRow("( COM5 )") << "( COM5 )" << true << "COM5";
    QTest::newRow("no parentheses") << "Serial Device COM5" << false << kUntouched;
    QTest::newRow("unclosed") << "Serial Device (COM5" << false << kUntouched;
    // A closing parenthesis counts only after the opening one, so this is the same as an unclosed
    // name.
    QTest::newRow("closing before opening") << "Serial ) Device (COM5" << false << kUntouched;
}

void TestSerialLookup::portNameFromFriendlyName()
{
    QFETCH(QString, strFriendlyName);
    QFETCH(bool, bFound);
    QFETCH(QString, strPortName);
    QString strName = kUntouched;
    QCOMPARE(LookupPort::portNameFromFriendlyName(strFriendlyName, strName), bFound);
    QCOMPARE(strName, strPortName);
}

void TestSerialLookup::comNameFromDosDevices_data()
{
    const QString robot = QStringLiteral("USB#VID_0403&PID_6001#A50285BI#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("bFound");
    QTest::addColumn<QString>("strPortName");
    // The list is read in order: each COM name is remembered, and a matching USB entry takes the
    // last one seen, here COM3 and not COM1.
    QTest::newRow("paired with the COM before") << QStringList{"COM1", "COM3", robot, "Volume{1}"} << true << "COM3";
    // The device is found, yet no COM name came before it. The result is true with an empty name,
    // so callers must check both.
    QTest::newRow("match before any COM name") << QStringList{robot, "COM3"} << true << QString();
    // The number is parsed and written anew, which drops the leading zero.
    QTest::newRow("COM03 reads as COM3") << QStringList{"COM03", robot} << true << "COM3";
    // The scan does not stop at the first match: COM3 is taken first, then replaced by COM4.
    QTest::newRow("last match wins") << QStringList{"COM3", robot, "COM4", robot} << true << "COM4";
    QTest::newRow("any letter case") << QStringList{"com5", robot.toLower()} << true << "COM5";
    // Text without digits reads as the number 0, and the entry still counts as a COM name.
    QTest::newRow("COM without number") << QStringList{"COMx", robot} << true << "COM0";
    QTest::newRow("other ids") << QStringList{"COM3", "USB#VID_0483&PID_5750#1#{a}"} << false << kUntouched;
    // Both entries hold just the bare prefix with nothing behind it, so neither is considered.
    QTest::newRow("too short to count") << QStringList{"COM", "USB#VID_"} << false << kUntouched;
    QTest::newRow("empty list") << QStringList{} << false << kUntouched;
}

void TestSerialLookup::comNameFromDosDevices()
{
    QFETCH(QStringList, names);
    QFETCH(bool, bFound);
    QFETCH(QString, strPortName);
    QString strName = kUntouched;
    QCOMPARE(LookupPort::comNameFromDosDevices(names, kRobotVid, kRobotPid, strName), bFound);
    QCOMPARE(strName, strPortName);
}

void TestSerialLookup::queryComPairsTheFixtureDevice()
{
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    LookupPort port;
    // Linux tty names are not COM names, so the match pairs with none.
    QString strName = kUntouched;
    // Same outcome as a match before any COM name: true, with the name set to empty. For ids that
    // no fixture device has, the call below returns false and leaves the name alone.
    QVERIFY(port.QueryCom(kRobotVid, kRobotPid, strName));
    QCOMPARE(strName, QString());
    strName = kUntouched;
    QVERIFY(!port.QueryCom(0x0483, 0x5750, strName));
    QCOMPARE(strName, kUntouched);
}

void TestSerialLookup::findMyDeviceNewUsesQtsList()
{
    LookupPort port;
    QString strName = kUntouched;
    // Relies on no attached device having these ids.
    QCOMPARE(port.FindMyDeviceNew(0xFFFF, 0xFFFE, strName), 0);
    QCOMPARE(strName, kUntouched);
    // A port without USB ids is found for the ids 0 and 0 only.
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        // Ports that report either id are passed over, since Qt gives 0 only for an id that is
        // missing.
        if (info.hasVendorIdentifier() || info.hasProductIdentifier())
            continue;
        // The name found may belong to another port without ids, so the test asks only that some
        // name was written.
        QCOMPARE(port.FindMyDeviceNew(0, 0, strName), 1);
        QVERIFY(!strName.isEmpty() && strName != kUntouched);
        return;
    }
    // Reached only when the loop found no suitable port. The test then counts as skipped, though
    // the checks above have run.
    QSKIP("this machine reports no serial port without USB ids");
}

// Creates a QCoreApplication without any GUI, so the test runs without a display.
QTEST_GUILESS_MAIN(TestSerialLookup)
#include "tst_seriallookup.moc"
