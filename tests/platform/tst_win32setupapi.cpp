// Device enumeration of the Linux layer over a fixture tree laid out like sysfs.
#include "PtyRobotFixture.h"

#include "TavrelWin32.h"

#include <QDir>
#include <QtTest>

namespace {
// With nChars left at -1, fromUtf16 stops at the first zero unit, so a buffer holding several
// strings in a row yields the one at psz. The tests reach the next string by stepping past that
// zero.
QString wideToString(const WCHAR* psz, int nChars = -1)
{
    return QString::fromUtf16(psz, nChars);
}
} // namespace

class TestWin32SetupApi : public QObject
{
    Q_OBJECT

private slots:
    void setupApiListsFixtureDevices();
    void friendlyNameNamesAPortThatReadsBack_data();
    void friendlyNameNamesAPortThatReadsBack();
    void queryDosDeviceListsTtysThenInterfaces();
};

// The fixture brings its own robot as 1-1 on ttyUSB0. With the hub and the bare interface folder
// added, the tree holds three entries, of which two must be enumerated.
void TestWin32SetupApi::setupApiListsFixtureDevices()
{
    UsbDeviceSpec hub;
    hub.sysName = QStringLiteral("usb1");
    hub.vid = QStringLiteral("1d6b");
    hub.pid = QStringLiteral("0002");
    hub.rev = QStringLiteral("0606");
    // The hub gets no tty, so its friendly name query must fail with ERROR_INVALID_DATA and add
    // nothing to friendlyNames.
    hub.ttyName.clear();
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    QVERIFY(fixture.addUsbDevice(hub));
    // Interfaces are listed beside the devices but have no idVendor.
    QVERIFY(QDir().mkpath(fixture.sysfsRoot() + QStringLiteral("/bus/usb/devices/1-1:1.0")));

    HDEVINFO hSet = SetupDiGetClassDevsW(nullptr, reinterpret_cast<LPCWSTR>(u"USB"), nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    QVERIFY(hSet != INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA data{};
    // SetupAPI takes the structure's size from the caller, so it is set before the first
    // enumeration. The same structure is then refilled for each index.
    data.cbSize = sizeof data;
    QStringList hardwareIds;
    QStringList friendlyNames;
    DWORD nIndex = 0;
    for (; SetupDiEnumDeviceInfo(hSet, nIndex, &data); ++nIndex) {
        WCHAR buffer[260] = {};
        DWORD dwType = 0;
        DWORD nRequired = 0;
        // Four bytes hold two UTF-16 units, too few for a hardware ID, so this call must fail and
        // give the size as the reason. The next call passes the whole buffer.
        QVERIFY(!SetupDiGetDeviceRegistryPropertyW(hSet, &data, SPDRP_HARDWAREID, &dwType, reinterpret_cast<BYTE*>(buffer), 4, &nRequired));
        QCOMPARE(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
        QVERIFY(SetupDiGetDeviceRegistryPropertyW(hSet, &data, SPDRP_HARDWAREID, &dwType, reinterpret_cast<BYTE*>(buffer), sizeof buffer, &nRequired));
        QCOMPARE(dwType, DWORD(REG_MULTI_SZ));
        // REG_MULTI_SZ packs zero-terminated strings one after another. The first ID, such as
        // USB\VID_0403&PID_6001&REV_0600, has 30 units, so the second starts at unit 31, just past
        // the zero.
        hardwareIds << wideToString(buffer) + QLatin1Char('|') + wideToString(buffer + wideToString(buffer).size() + 1);
        if (SetupDiGetDeviceRegistryPropertyW(hSet, &data, SPDRP_FRIENDLYNAME, &dwType, reinterpret_cast<BYTE*>(buffer), sizeof buffer, nullptr))
            friendlyNames << wideToString(buffer);
        else
            QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_DATA));
    }
    // The last call made by the loop is the enumeration that failed, so the error still belongs to
    // it. This code tells a list that has ended from one that broke off.
    QCOMPARE(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
    // Indexes 0 and 1 succeed and 2 fails, so nIndex ends as the number of devices. A listed
    // interface folder would make it 3.
    QCOMPARE(nIndex, DWORD(2));
    // The comparison also fixes the order, 1-1 before usb1, and the upper case of the IDs: the
    // hub's vid was given as 1d6b and comes back as 1D6B.
    QCOMPARE(hardwareIds, (QStringList{QStringLiteral("USB\\VID_0403&PID_6001&REV_0600|USB\\VID_0403&PID_6001"),
                                       QStringLiteral("USB\\VID_1D6B&PID_0002&REV_0606|USB\\VID_1D6B&PID_0002")}));
    QCOMPARE(friendlyNames, QStringList{QStringLiteral("FT232R USB UART (ttyUSB0)")});
    QVERIFY(SetupDiDestroyDeviceInfoList(hSet));
}

void TestWin32SetupApi::friendlyNameNamesAPortThatReadsBack_data()
{
    QTest::addColumn<QString>("strSysName");
    QTest::addColumn<QString>("strTtyName");
    QTest::addColumn<QString>("strFriendlyName");  // empty: none
    QTest::newRow("plain") << "2-1"
                           << "ttyUSB7"
                           << "FT232R USB UART (ttyUSB7)";
    // The port is read back from between the parentheses, trimmed: these
    // would read back as another node's.
    QTest::newRow("parenthesis in the tty name") << "2-1"
                                                 << "ttyUSB7)x"
                                                 << "";
    // Trimming would turn this into ttyUSB7, a different node, so no friendly name may be given.
    QTest::newRow("blank at the tty name's end") << "2-1"
                                                 << "ttyUSB7 "
                                                 << "";
    // The interface folders are found by the device's name.
    QTest::newRow("wildcard in the device's name") << "2-[1"
                                                   << "ttyUSB7"
                                                   << "FT232R USB UART (ttyUSB7)";
}

// The serial lookup reads the port back from the friendly name: a name it
// would read back as another node's is not given.
void TestWin32SetupApi::friendlyNameNamesAPortThatReadsBack()
{
    QFETCH(QString, strSysName);
    QFETCH(QString, strTtyName);
    QFETCH(QString, strFriendlyName);
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    // The device sits beside the fixture's own robot, so two devices are enumerated in each row,
    // whether or not this one gets a friendly name.
    UsbDeviceSpec device = UsbDeviceSpec::serialRobot(strSysName, strTtyName, QStringLiteral("SERIAL7"));
    QVERIFY(fixture.addUsbDevice(device));

    HDEVINFO hSet =
        SetupDiGetClassDevsW(nullptr, reinterpret_cast<LPCWSTR>(u"USB"), nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    QVERIFY(hSet != INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    QStringList friendlyNames;
    for (DWORD nIndex = 0; SetupDiEnumDeviceInfo(hSet, nIndex, &data); ++nIndex) {
        WCHAR buffer[260] = {};
        if (SetupDiGetDeviceRegistryPropertyW(hSet, &data, SPDRP_FRIENDLYNAME, nullptr, reinterpret_cast<BYTE*>(buffer),
                                              sizeof buffer, nullptr))
            friendlyNames << wideToString(buffer);
    }
    // The set is destroyed before the comparison because a failing QCOMPARE returns from the
    // function at once and would leave it open.
    QVERIFY(SetupDiDestroyDeviceInfoList(hSet));
    // The fixture's own robot is 1-1 on ttyUSB0.
    QStringList expected{QStringLiteral("FT232R USB UART (ttyUSB0)")};
    // An empty expectation adds no entry, so a row without a friendly name requires the fixture's
    // own name to be the only one.
    if (!strFriendlyName.isEmpty())
        expected << strFriendlyName;
    QCOMPARE(friendlyNames, expected);
}

void TestWin32SetupApi::queryDosDeviceListsTtysThenInterfaces()
{
    PtyRobotFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    WCHAR buffer[1024];
    const DWORD nChars = QueryDosDeviceW(nullptr, buffer, 1024);
    QVERIFY(nChars > 0);
    QStringList names;
    // The names are zero-terminated and an empty one ends the list. After ttyUSB0, with 7 units,
    // nPos moves from 0 to 8. The step may use names.last() because the body has just appended to
    // the list.
    for (DWORD nPos = 0; buffer[nPos] != 0; nPos += DWORD(names.last().size()) + 1)
        names << wideToString(buffer + nPos);
    QCOMPARE(names, (QStringList{QStringLiteral("ttyUSB0"),
                                 QStringLiteral("USB#VID_0403&PID_6001#A50285BI#{a5dcbf10-6530-11d2-901f-00c04fb951ed}")}));
    // Eight units take ttyUSB0 with its zero but not the interface name after it. The call must
    // then return 0 rather than a shortened list.
    QCOMPARE(QueryDosDeviceW(nullptr, buffer, 8), DWORD(0));
    QCOMPARE(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

QTEST_GUILESS_MAIN(TestWin32SetupApi)
#include "tst_win32setupapi.moc"
