// Device notifications on Linux, end to end: a fixture tree laid out like
// sysfs is watched, its changes reach the application's native event filters
// as WM_DEVICECHANGE messages and, through the filter, the controller.
#include "CapturedMessages.h"
#include "LinkStateRecorder.h"
#include "NativeMessageRecorder.h"
#include "Robot/RobotController.h"
#include "TavrelWin32.h"
#include "SysfsFixtureTree.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {
// The paths are compared as exact strings. The class part is expected in lower case, while the ids
// before it are in upper case.
const QString kUsbClass = QStringLiteral("{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
const QString kHidClass = QStringLiteral("{4d1e55b2-f16f-11cf-88cb-001111000030}");

// Fills in what the fixtures have in common. The tty name is cleared so that a device has a serial
// port only when the caller names one.
UsbDeviceSpec usbDevice(const QString& strName, const QString& strVid, const QString& strPid, const QString& strSerial)
{
    UsbDeviceSpec device;
    device.sysName = strName;
    device.vid = strVid;
    device.pid = strPid;
    device.serial = strSerial;
    device.manufacturer = QStringLiteral("Tavrel");
    device.product = QStringLiteral("Tavrel Robot");
    device.ttyName.clear();
    return device;
}

// The serial number A50285BI is what the tests look for in the instance part of the path.
UsbDeviceSpec serialRobot()
{
    UsbDeviceSpec device = usbDevice(QStringLiteral("1-1"), QStringLiteral("0403"), QStringLiteral("6001"), QStringLiteral("A50285BI"));
    device.ttyName = QStringLiteral("ttyUSB0");
    return device;
}

// Its hidraw child makes one plugged device appear twice to the controller, once as a USB device
// and once as a HID interface.
UsbDeviceSpec hidRobot()
{
    UsbDeviceSpec device = usbDevice(QStringLiteral("1-2"), QStringLiteral("0483"), QStringLiteral("5750"), QStringLiteral("ROBOT01"));
    device.hidrawName = QStringLiteral("hidraw0");
    return device;
}

// winId() creates the native window when the widget has none yet, so calling this also makes a
// widget that was not shown a valid target for registration.
quintptr windowOf(QWidget* pWidget)
{
    return static_cast<quintptr>(pWidget->winId());
}

HDEVNOTIFY registerFor(quintptr nWindow, const GUID& classGuid)
{
    DEV_BROADCAST_DEVICEINTERFACE_W filter;
    std::memset(&filter, 0, sizeof filter);
    // The size has to cover the whole structure with its class GUID; a filter with the size of the
    // header alone is refused, as badRegistrationsAreRefused() checks.
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = classGuid;
    return RegisterDeviceNotificationW(reinterpret_cast<HWND>(nWindow), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}
}

// All the tests share one controller, one tree and one recorder. A test that plugs a device also
// unplugs it and waits for the removal, so that no late message is counted in the next test.
class HotplugSourceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void arrivalAndRemovalReachController_data();
    void arrivalAndRemovalReachController();
    void hidrawChildAddsHidClassPath();
    void deviceBeforeStartIsRemovedWithItsPath();
    void entriesThatAreNoDevicesAreIgnored_data();
    void entriesThatAreNoDevicesAreIgnored();
    void closedWindowGetsNothing();
    void badRegistrationsAreRefused_data();
    void badRegistrationsAreRefused();

private:
    QString sysRoot() const { return m_pRoot->filePath(QStringLiteral("sys")); }
    // The recorder sees the messages for every window of the application, and some tests register
    // windows of their own. Only those sent to the controller's window are counted here.
    QVector<NativeMessageRecorder::Record> controllerRecords() const
    {
        return m_recorder.recordsFor(windowOf(m_pController));
    }
    // Counts from the last clear(), not from the call, so a test waits for 1 after plugging and
    // for 2 after unplugging. The wait runs the event loop, which delivers the messages.
    bool waitForRecords(int nCount) const
    {
        return QTest::qWaitFor([&]() { return controllerRecords().size() >= nCount; }, 10000);
    }
    bool waitForNotifications(std::size_t nCount) const
    {
        return QTest::qWaitFor([&]() { return m_pObserver->states().size() >= nCount; }, 10000);
    }

    bool plug(const UsbDeviceSpec& device) { return m_pTree->plug(device); }
    bool unplug(const QString& strName, SysfsFixtureTree::Removal removal = SysfsFixtureTree::Removal::Move)
    {
        return m_pTree->unplug(strName, removal);
    }

    std::unique_ptr<QTemporaryDir> m_pRoot;
    std::unique_ptr<SysfsFixtureTree> m_pTree;
    // The application is given just this object's address, so the filter has to be removed before
    // the test object is destroyed.
    NativeMessageRecorder m_recorder;
    CRobotController* m_pController = nullptr;
    std::unique_ptr<LinkStateRecorder> m_pObserver;
};

// The order matters: the tree and its first device, then the environment that names them, then the
// filter, and the controller last. The filter is thus in place for the very first message.
void HotplugSourceTest::initTestCase()
{
    m_pRoot = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pRoot->isValid());
    m_pTree = std::make_unique<SysfsFixtureTree>(sysRoot(), sysRoot() + QStringLiteral("/devices/staging"));
    QVERIFY2(m_pTree->prepare(), qPrintable(m_pTree->errorString()));
    QVERIFY(QDir().mkpath(m_pRoot->filePath(QStringLiteral("dev"))));
    // A device that is there before the watch starts, without a serial number.
    QVERIFY(plug(usbDevice(QStringLiteral("3-1"), QStringLiteral("046d"), QStringLiteral("c52b"), QString())));
    qputenv("TAVREL_SYSFS_ROOT", sysRoot().toLocal8Bit());
    qputenv("TAVREL_DEV_ROOT", m_pRoot->filePath(QStringLiteral("dev")).toLocal8Bit());
    qApp->installNativeEventFilter(&m_recorder);
    m_pController = CreateRobotController(nullptr);
    m_pObserver = std::make_unique<LinkStateRecorder>(m_pController);
    // Waits out the controller's first notification, so that the counts taken by the tests begin
    // after it.
    QVERIFY(waitForNotifications(1));
}

// Takes down in reverse: the observer before its controller, and the filter last, so it is still
// there while the controller shuts down.
void HotplugSourceTest::cleanupTestCase()
{
    m_pObserver.reset();
    ReleaseRobotController();
    qApp->removeNativeEventFilter(&m_recorder);
}

// Only the recorder starts empty for each test or row. The observer keeps its states, which is why
// the tests count notifications from a size noted at their start.
void HotplugSourceTest::init()
{
    m_recorder.clear();
}

// Moving makes the entry vanish in one step. Deleting in place removes the files inside first, so
// the id files are gone before the directory is.
void HotplugSourceTest::arrivalAndRemovalReachController_data()
{
    QTest::addColumn<bool>("bUnplugByMove");
    QTest::newRow("moved away") << true;
    QTest::newRow("deleted in place") << false;
}

void HotplugSourceTest::arrivalAndRemovalReachController()
{
    QFETCH(bool, bUnplugByMove);
    const QString strPath = QStringLiteral("\\\\?\\USB#VID_0403&PID_6001#A50285BI#") + kUsbClass;
    const std::size_t nNotifications = m_pObserver->states().size();
    CapturedMessages captured;

    QVERIFY(plug(serialRobot()));
    QVERIFY(waitForRecords(1));
    // A copy, because controllerRecords() returns a temporary list.
    const NativeMessageRecorder::Record arrival = controllerRecords().at(0);
    QCOMPARE(arrival.eventType, QByteArray("windows_generic_MSG"));
    // The filter passes a message to the controller in the same call that records it, so the timer
    // line can be checked without a further wait.
    QCOMPARE(arrival.nEvent, unsigned(DBT_DEVICEARRIVAL));
    QVERIFY(arrival.classGuid == GUID_DEVINTERFACE_USB_DEVICE);
    QCOMPARE(arrival.strPath, strPath);
    QCOMPARE(captured.startingWith(QStringLiteral("StartConncectTimer")).size(), 1);
    // The connect timer runs; nothing can be opened here.
    QVERIFY(waitForNotifications(nNotifications + 1));
    QCOMPARE(m_pObserver->states().back(), 0u);

    QVERIFY(unplug(QStringLiteral("1-1"), bUnplugByMove ? SysfsFixtureTree::Removal::Move : SysfsFixtureTree::Removal::Delete));
    QVERIFY(waitForRecords(2));
    const NativeMessageRecorder::Record removal = controllerRecords().at(1);
    QCOMPARE(removal.nEvent, unsigned(DBT_DEVICEREMOVECOMPLETE));
    QVERIFY(removal.classGuid == GUID_DEVINTERFACE_USB_DEVICE);
    // The id files are gone by now in the deleted row, yet the removal must carry exactly the path
    // of the arrival.
    QCOMPARE(removal.strPath, strPath);
    // The link was closed, so the removal starts nothing.
    QVERIFY(captured.startingWith(QStringLiteral("StartDisconncectTimer")).isEmpty());
    QCOMPARE(controllerRecords().size(), 2);
}

// One device with a hidraw child gives two messages each way. They nest: the USB path arrives
// first and leaves last, with the HID path in between.
void HotplugSourceTest::hidrawChildAddsHidClassPath()
{
    QWidget hidOnly;
    // A second window that asks for the HID class alone, to show that messages are sorted by class
    // for each registration.
    QVERIFY(registerFor(windowOf(&hidOnly), GUID_DEVINTERFACE_HID));
    const QString strUsbPath = QStringLiteral("\\\\?\\USB#VID_0483&PID_5750#ROBOT01#") + kUsbClass;
    // The instance here is the HID name 0003:0483:5750.0001, not the serial number ROBOT01 that
    // ends the USB path.
    const QString strHidPath = QStringLiteral("\\\\?\\HID#VID_0483&PID_5750#0003:0483:5750.0001#") + kHidClass;
    const std::size_t nNotifications = m_pObserver->states().size();

    QVERIFY(plug(hidRobot()));
    QVERIFY(waitForRecords(2));
    QVector<NativeMessageRecorder::Record> records = controllerRecords();
    QCOMPARE(records.at(0).strPath, strUsbPath);
    QCOMPARE(records.at(1).strPath, strHidPath);
    QVERIFY(records.at(1).classGuid == GUID_DEVINTERFACE_HID);
    QCOMPARE(records.at(1).nEvent, unsigned(DBT_DEVICEARRIVAL));
    // Only the class the window registered for.
    const QVector<NativeMessageRecorder::Record> hidRecords = m_recorder.recordsFor(windowOf(&hidOnly));
    QCOMPARE(hidRecords.size(), 1);
    QCOMPARE(hidRecords.at(0).strPath, strHidPath);
    // Lets the connect attempt finish here, so that its notification is not counted by a later
    // test.
    QVERIFY(waitForNotifications(nNotifications + 1));

    QVERIFY(unplug(QStringLiteral("1-2")));
    // Four in all: two arrivals at positions 0 and 1, then two removals at 2 and 3. The list is
    // fetched again because the earlier one is a copy.
    QVERIFY(waitForRecords(4));
    records = controllerRecords();
    QCOMPARE(records.at(2).nEvent, unsigned(DBT_DEVICEREMOVECOMPLETE));
    QCOMPARE(records.at(2).strPath, strHidPath);
    QCOMPARE(records.at(3).nEvent, unsigned(DBT_DEVICEREMOVECOMPLETE));
    QCOMPARE(records.at(3).strPath, strUsbPath);
}

// The device was plugged in initTestCase() before the controller existed, and here it is deleted
// in place. Its path can then no longer be read from its files, so it has to be known from the
// start of the watch.
void HotplugSourceTest::deviceBeforeStartIsRemovedWithItsPath()
{
    QVERIFY(unplug(QStringLiteral("3-1"), SysfsFixtureTree::Removal::Delete));
    QVERIFY(waitForRecords(1));
    const NativeMessageRecorder::Record removal = controllerRecords().at(0);
    QCOMPARE(removal.nEvent, unsigned(DBT_DEVICEREMOVECOMPLETE));
    // No serial number: the instance part is the device's sysfs name.
    QCOMPARE(removal.strPath, QStringLiteral("\\\\?\\USB#VID_046D&PID_C52B#3-1#") + kUsbClass);
}

// An empty strVendor means that no id files are written. The other rows fail on the vendor id
// alone: 04x3 has a letter that is not hexadecimal, and 004030 has six digits.
void HotplugSourceTest::entriesThatAreNoDevicesAreIgnored_data()
{
    QTest::addColumn<QString>("strEntry");
    QTest::addColumn<QString>("strVendor");
    QTest::addColumn<bool>("bIsDirectory");
    QTest::newRow("interface without ids") << QStringLiteral("4-1:1.0") << QString() << true;
    QTest::newRow("ids not hexadecimal") << QStringLiteral("4-2") << QStringLiteral("04x3") << true;
    QTest::newRow("ids too long") << QStringLiteral("4-3") << QStringLiteral("004030") << true;
    QTest::newRow("plain file") << QStringLiteral("4-4") << QString() << false;
}

void HotplugSourceTest::entriesThatAreNoDevicesAreIgnored()
{
    QFETCH(QString, strEntry);
    QFETCH(QString, strVendor);
    QFETCH(bool, bIsDirectory);
    // The entry is prepared outside the sys tree and renamed into it complete, so it is judged by
    // its final content and not by a half-written state.
    const QString strStaging = m_pRoot->filePath(QStringLiteral("staging-") + strEntry);
    if (bIsDirectory) {
        QVERIFY(QDir().mkpath(strStaging));
        QFile vendor(strStaging + QStringLiteral("/idVendor"));
        QFile product(strStaging + QStringLiteral("/idProduct"));
        if (!strVendor.isEmpty()) {
            QVERIFY(vendor.open(QIODevice::WriteOnly) && vendor.write(strVendor.toLatin1()) > 0);
            // The product id is a valid one, which leaves the vendor id as the only reason to
            // ignore the entry.
            QVERIFY(product.open(QIODevice::WriteOnly) && product.write("6001") > 0);
        }
    } else {
        QFile file(strStaging);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir().rename(strStaging, m_pTree->devicesDir() + QLatin1Char('/') + strEntry));
    // A real device after it: once its message is in, the entry's would be too.
    UsbDeviceSpec sentinel = serialRobot();
    // Its own name, so that it cannot clash with the entry under test, which stays in the tree.
    // The serial number is the mark the record is recognised by.
    sentinel.sysName = QStringLiteral("5-1");
    QVERIFY(plug(sentinel));
    QVERIFY(waitForRecords(1));
    // Exactly one record: the sentinel's. A second one would mean that the entry had been reported
    // as a device.
    QCOMPARE(controllerRecords().size(), 1);
    QVERIFY(controllerRecords().at(0).strPath.contains(QStringLiteral("#A50285BI#")));
    QVERIFY(unplug(sentinel.sysName));
    // Waits for the sentinel's removal too, so that it does not reach the recorder after the next
    // row has cleared it.
    QVERIFY(waitForRecords(2));
}

// The registration is valid when made, and the window is closed without taking it back. A device
// plugged afterwards must still reach the controller, but nothing may be sent to the old handle.
void HotplugSourceTest::closedWindowGetsNothing()
{
    auto pWidget = std::make_unique<QWidget>();
    // Kept as a number, because the widget can no longer be asked for it once it is destroyed.
    const quintptr nWindow = windowOf(pWidget.get());
    QVERIFY(registerFor(nWindow, GUID_DEVINTERFACE_USB_DEVICE));
    pWidget.reset();

    QVERIFY(plug(serialRobot()));
    QVERIFY(waitForRecords(1));
    // Checked after the controller has its message, so the empty list does not just mean that
    // nothing was sent yet.
    QVERIFY(m_recorder.recordsFor(nWindow).isEmpty());
    QVERIFY(unplug(QStringLiteral("1-1")));
    QVERIFY(waitForRecords(2));
}

// nCase picks the one argument that is spoiled. Faults in the filter or the flags expect an
// invalid parameter, faults in the window an invalid handle.
void HotplugSourceTest::badRegistrationsAreRefused_data()
{
    QTest::addColumn<int>("nCase");
    QTest::addColumn<unsigned int>("nExpectedError");
    QTest::newRow("no filter") << 0 << unsigned(ERROR_INVALID_PARAMETER);
    QTest::newRow("service handle flag") << 1 << unsigned(ERROR_INVALID_PARAMETER);
    QTest::newRow("port filter") << 2 << unsigned(ERROR_INVALID_PARAMETER);
    QTest::newRow("filter too short") << 3 << unsigned(ERROR_INVALID_PARAMETER);
    QTest::newRow("no such window") << 4 << unsigned(ERROR_INVALID_HANDLE);
    QTest::newRow("null window") << 5 << unsigned(ERROR_INVALID_HANDLE);
}

// Starts from arguments that are all valid and changes one of them, so the error code belongs to
// that fault alone.
void HotplugSourceTest::badRegistrationsAreRefused()
{
    QFETCH(int, nCase);
    QFETCH(unsigned int, nExpectedError);
    DEV_BROADCAST_DEVICEINTERFACE_W filter;
    std::memset(&filter, 0, sizeof filter);
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = nCase == 2 ? DBT_DEVTYP_PORT : DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = GUID_DEVINTERFACE_USB_DEVICE;
    // The structure itself stays complete; only its stated size shrinks to the header, which does
    // not reach the class GUID.
    if (nCase == 3)
        filter.dbcc_size = sizeof(DEV_BROADCAST_HDR);
    HWND hWnd = reinterpret_cast<HWND>(windowOf(m_pController));
    // An arbitrary number that belongs to no window of the test, unlike the null handle of case 5.
    if (nCase == 4)
        hWnd = reinterpret_cast<HWND>(static_cast<quintptr>(0x7ffe1234));
    if (nCase == 5)
        hWnd = nullptr;

    // Clears the last error, so that the code read below must have been set by this registration.
    SetLastError(ERROR_SUCCESS);
    const HDEVNOTIFY hNotify = RegisterDeviceNotificationW(hWnd, nCase == 0 ? nullptr : &filter, nCase == 1 ? 1 : 0);
    QVERIFY(!hNotify);
    QCOMPARE(unsigned(GetLastError()), nExpectedError);
}

QTEST_MAIN(HotplugSourceTest)
#include "tst_hotplugsource.moc"
