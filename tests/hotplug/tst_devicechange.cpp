// The controller's answer to device-change messages: parsing the device path,
// recognising the robot, and the connect and disconnect timers.
#include "CapturedMessages.h"
#include "DeviceRecord.h"
#include "HidApiStandIn.h"
#include "LinkStateRecorder.h"
#include "Robot/RobotController.h"
#include "TavrelWin32.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimerEvent>
#include <QtTest>

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace {
using DeviceRecord::kHidClass;
using DeviceRecord::kUsbClass;
const QString kSerialRobotPath = QStringLiteral("\\\\?\\USB#VID_0403&PID_6001#A50285BI#") + kUsbClass;
const QString kHidRobotPath = QStringLiteral("\\\\?\\HID#VID_0483&PID_5750#7&1a2b&0&0000#") + kHidClass;
const char* const kHidrawNode = "/dev/hidraw0";

// What lParam refers to in a row: nothing at all, a record whose type is changed to a volume, or a
// device-interface record. It travels through the data table as int, so it needs no metatype
// declaration.
enum class RecordKind { NoRecord, VolumeRecord, InterfaceRecord };

// Lets the expected lines leave out blanks at either end: a captured "szDevId: " with an empty id
// compares equal to "szDevId:".
QStringList trimmed(const QStringList& lines)
{
    QStringList result;
    for (const QString& strLine : lines)
        result << strLine.trimmed();
    return result;
}

// The three lines expected once a path has been taken apart as far as its ids. strIds is the
// complete third line, with both numbers in decimal.
QStringList robotLines(const QString& strDevId, const QString& strTemp, const QString& strIds)
{
    return {QStringLiteral("szDevId: ") + strDevId, QStringLiteral("sTemp: ") + strTemp, strIds};
}
}

// One controller and one observer serve all the tests. The observer's list of states keeps growing
// from test to test, so a test notes its size first and then waits for that size plus the number
// of notifications it expects.
class DeviceChangeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void messageHandling_data();
    void messageHandling();
    void twoArrivalsGiveOneOpeningAfterTheLast();
    void arrivalWhileOpenIsIgnored();
    void removalWhileOpenDisconnects();
    void reinsertBeforeDisconnectReconnectsAfterIt();
    void unknownTimerIsIgnored();

private:
    bool openLink();
    int sendDeviceChange(unsigned int nEvent, const QString& strPath);
    bool waitForNotifications(std::size_t nCount);

    // The temporary directory holds both trees the environment variables point to, sys and dev, so
    // it has to stay alive as long as the controller does.
    std::unique_ptr<QTemporaryDir> m_pRoot;
    // Not owned through this pointer: it comes from CreateRobotController() and is given back by
    // ReleaseRobotController().
    CRobotController* m_pController = nullptr;
    std::unique_ptr<LinkStateRecorder> m_pObserver;
};

void DeviceChangeTest::initTestCase()
{
    m_pRoot = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pRoot->isValid());
    QVERIFY(QDir().mkpath(m_pRoot->filePath(QStringLiteral("sys/bus/usb/devices"))));
    QVERIFY(QDir().mkpath(m_pRoot->filePath(QStringLiteral("dev"))));
    qputenv("TAVREL_SYSFS_ROOT", m_pRoot->filePath(QStringLiteral("sys")).toLocal8Bit());
    qputenv("TAVREL_DEV_ROOT", m_pRoot->filePath(QStringLiteral("dev")).toLocal8Bit());
    HidStandIn::reset();
    m_pController = CreateRobotController(nullptr);
    m_pObserver = std::make_unique<LinkStateRecorder>(m_pController);
    // The start-up attempt, with nothing attached.
    QVERIFY(waitForNotifications(1));
    // State 0 stands for a closed link and 1 for an open one; the tests below pair them with the
    // same values of GetPortOpenState().
    QCOMPARE(m_pObserver->states().back(), 0u);
}

// The observer was built on the controller, so it has to go before the controller is released.
void DeviceChangeTest::cleanupTestCase()
{
    m_pObserver.reset();
    ReleaseRobotController();
}

// Qt Test runs this before each test function and also before each data row, so a link opened by
// one test is not carried into the next.
void DeviceChangeTest::init()
{
    m_pController->Req_ClosePort();
    HidStandIn::reset();
}

// A record size of -1 asks for the whole record. expectedLines is the complete log of the call, in
// order, and bConnects tells whether the connect timer is expected to start and later bring a
// notification.
void DeviceChangeTest::messageHandling_data()
{
    QTest::addColumn<unsigned int>("nMessage");
    QTest::addColumn<unsigned int>("nEvent");
    QTest::addColumn<int>("nRecordKind");
    QTest::addColumn<QString>("strPath");
    QTest::addColumn<int>("nRecordSize");
    QTest::addColumn<QStringList>("expectedLines");
    QTest::addColumn<bool>("bConnects");

    const unsigned int nChange = WM_DEVICECHANGE;
    const QString strArrival = QStringLiteral("receive ondevicechange event 537 32768");
    const QString strRemoval = QStringLiteral("receive ondevicechange event 537 32772");
    const QString strSerialId = QStringLiteral("USB\\VID_0403&PID_6001\\A50285BI");
    // The ids are hexadecimal in the path and decimal in the log: 0x0403 is 1027 and 0x6001 is
    // 24577.
    const QStringList serialLines = robotLines(strSerialId, QStringLiteral("VID_0403&PID_6001\\A50285BI"),
                                               QStringLiteral("nTempVID:1027 nTempPID:24577"));

    QTest::newRow("serial robot arrives")
        << nChange << 0x8000u << int(RecordKind::InterfaceRecord) << kSerialRobotPath << -1
        << (QStringList{strArrival} + serialLines + QStringList{"StartConncectTimer"}) << true;
    // 0x0483 is 1155 and 0x5750 is 22352. The instance also shows that the id is upper-cased:
    // 7&1a2b becomes 7&1A2B.
    QTest::newRow("HID robot arrives") << nChange << 0x8000u << int(RecordKind::InterfaceRecord) << kHidRobotPath << -1
                                       << (QStringList{strArrival}
                                           + robotLines(QStringLiteral("HID\\VID_0483&PID_5750\\7&1A2B&0&0000"),
                                                        QStringLiteral("VID_0483&PID_5750\\7&1A2B&0&0000"),
                                                        QStringLiteral("nTempVID:1155 nTempPID:22352"))
                                           + QStringList{"StartConncectTimer"})
                                       << true;
    // Expects the very lines of the upper-case path, so the case of the incoming path must make no
    // difference to the ids or to the timer.
    QTest::newRow("lower-case path") << nChange << 0x8000u << int(RecordKind::InterfaceRecord)
                                     << QStringLiteral("\\\\?\\usb#vid_0403&pid_6001#a50285bi#") + kUsbClass << -1
                                     << (QStringList{strArrival} + serialLines + QStringList{"StartConncectTimer"})
                                     << true;
    // The ids need not have four digits: VID_403 still gives 0x403, which is 1027, and so counts
    // as the robot.
    QTest::newRow("three-digit VID read as far as it goes")
        << nChange << 0x8000u << int(RecordKind::InterfaceRecord)
        << QStringLiteral("\\\\?\\USB#VID_403&PID_6001#X#") + kUsbClass << -1
        << (QStringList{strArrival}
            + robotLines(QStringLiteral("USB\\VID_403&PID_6001\\X"), QStringLiteral("VID_403&PID_6001\\X"),
                         QStringLiteral("nTempVID:1027 nTempPID:24577"))
            + QStringList{"StartConncectTimer"})
        << true;
    // The ids are the robot's, but the bus is not USB or HID, so the log ends after the device id
    // and no timer starts.
    QTest::newRow("ROOT bus") << nChange << 0x8000u << int(RecordKind::InterfaceRecord)
                              << QStringLiteral("\\\\?\\ROOT#VID_0403&PID_6001#0000#") + kUsbClass << -1
                              << QStringList{strArrival, QStringLiteral("szDevId: ROOT\\VID_0403&PID_6001\\0000")}
                              << false;
    // The ids are read and logged, 0x046D as 1133 and 0xC52B as 50475, but they are not the
    // robot's and so no timer line follows.
    QTest::newRow("other ids") << nChange << 0x8000u << int(RecordKind::InterfaceRecord)
                               << QStringLiteral("\\\\?\\USB#VID_046D&PID_C52B#5&1&0&1#") + kUsbClass << -1
                               << (QStringList{strArrival}
                                   + robotLines(QStringLiteral("USB\\VID_046D&PID_C52B\\5&1&0&1"),
                                                QStringLiteral("VID_046D&PID_C52B\\5&1&0&1"),
                                                QStringLiteral("nTempVID:1133 nTempPID:50475")))
                               << false;
    // The path is parsed just as for an arrival. With the link closed there is nothing to
    // disconnect, so no timer line follows the ids.
    QTest::newRow("removal while closed") << nChange << 0x8004u << int(RecordKind::InterfaceRecord) << kSerialRobotPath
                                          << -1 << (QStringList{strRemoval} + serialLines) << false;
    // This event and the next are answered from the event number alone: the path is the robot's,
    // yet no device id is logged.
    QTest::newRow("type specific") << nChange << 0x8005u << int(RecordKind::InterfaceRecord) << kSerialRobotPath << -1
                                   << QStringList{QStringLiteral("receive ondevicechange event 537 32773"),
                                                  "DBT_DEVICETYPESPECIFIC"}
                                   << false;
    QTest::newRow("query remove") << nChange << 0x8001u << int(RecordKind::InterfaceRecord) << kSerialRobotPath << -1
                                  << QStringList{QStringLiteral("receive ondevicechange event 537 32769"), "DBT OTHER"}
                                  << false;
    // The record and event are those of a robot arriving, so only the message number can be the
    // reason for the empty log.
    QTest::newRow("other message") << 0x0001u << 0x8000u << int(RecordKind::InterfaceRecord) << kSerialRobotPath << -1
                                   << QStringList{} << false;
    // The event line is expected even here, so it has to be logged without relying on a record.
    QTest::newRow("no header") << nChange << 0x8000u << int(RecordKind::NoRecord) << QString() << -1
                               << QStringList{strArrival} << false;
    QTest::newRow("volume header") << nChange << 0x8000u << int(RecordKind::VolumeRecord) << QString() << -1
                                   << QStringList{strArrival} << false;
    // Without a # there is nothing to end the device id, and the id stays empty.
    QTest::newRow("no #") << nChange << 0x8000u << int(RecordKind::InterfaceRecord)
                          << QStringLiteral("\\\\?\\USB\\VID_0403&PID_6001") << -1
                          << QStringList{strArrival, QStringLiteral("szDevId:")} << false;
    // The search is for the backslash together with VID_, so \XVID_ does not match. The device id
    // is logged and parsing ends there.
    QTest::newRow("no \\VID_") << nChange << 0x8000u << int(RecordKind::InterfaceRecord)
                               << QStringLiteral("\\\\?\\USB#XVID_0403&PID_6001#X#") + kUsbClass << -1
                               << QStringList{strArrival, QStringLiteral("szDevId: USB\\XVID_0403&PID_6001\\X")}
                               << false;
    QTest::newRow("no &PID_") << nChange << 0x8000u << int(RecordKind::InterfaceRecord)
                              << QStringLiteral("\\\\?\\USB#VID_0403#6001#") + kUsbClass << -1
                              << QStringList{strArrival, QStringLiteral("szDevId: USB\\VID_0403\\6001")} << false;
    // Reading VID_04G3 stops at the G with the value 4, and the PID stays 0 although its own
    // digits are valid.
    QTest::newRow("non-hex digits") << nChange << 0x8000u << int(RecordKind::InterfaceRecord)
                                    << QStringLiteral("\\\\?\\USB#VID_04G3&PID_6001#X#") + kUsbClass << -1
                                    << (QStringList{strArrival}
                                        + robotLines(QStringLiteral("USB\\VID_04G3&PID_6001\\X"),
                                                     QStringLiteral("VID_04G3&PID_6001\\X"),
                                                     QStringLiteral("nTempVID:4 nTempPID:0")))
                                    << false;
    // The 300 letters make an id too long to accept. It is dropped as a whole, not cut short, so
    // the logged id is empty.
    QTest::newRow("overlong path") << nChange << 0x8000u << int(RecordKind::InterfaceRecord)
                                   << QStringLiteral("\\\\?\\USB#VID_0403&PID_6001#") + QString(300, QLatin1Char('A'))
            + QLatin1Char('#') + kUsbClass
                                   << -1 << QStringList{strArrival, QStringLiteral("szDevId:")} << false;
    // The record ends right after "...#{guid}": no terminator within its size.
    const int nUnterminated = int(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)) + 2 * kSerialRobotPath.size();
    // The size passed is the offset of the name plus two bytes for each character, which leaves
    // out the terminating zero. The name must then be refused, not read past the record's stated
    // end.
    QTest::newRow("name not terminated within the record")
        << nChange << 0x8000u << int(RecordKind::InterfaceRecord) << kSerialRobotPath << nUnterminated
        << QStringList{strArrival, QStringLiteral("szDevId:")} << false;
    // The record's size covers just the common header, so the name lies outside it and must not be
    // used, even though the path was supplied.
    QTest::newRow("record without a name")
        << nChange << 0x8000u << int(RecordKind::InterfaceRecord) << kSerialRobotPath << int(sizeof(DEV_BROADCAST_HDR))
        << QStringList{strArrival, QStringLiteral("szDevId:")} << false;
}

void DeviceChangeTest::messageHandling()
{
    QFETCH(unsigned int, nMessage);
    QFETCH(unsigned int, nEvent);
    QFETCH(int, nRecordKind);
    QFETCH(QString, strPath);
    QFETCH(int, nRecordSize);
    QFETCH(QStringList, expectedLines);
    QFETCH(bool, bConnects);

    std::vector<DWORD> record = DeviceRecord::interfaceRecord(strPath, nRecordSize);
    // The record is an array of DWORDs that begins with dbch_size and dbch_devicetype, so element
    // 1 is the device type.
    if (nRecordKind == int(RecordKind::VolumeRecord))
        record[1] = DBT_DEVTYP_VOLUME;
    MSG msg{};
    msg.message = nMessage;
    msg.wParam = nEvent;
    msg.lParam = nRecordKind == int(RecordKind::NoRecord) ? 0 : reinterpret_cast<LPARAM>(record.data());
    // An arbitrary value that shows whether the call wrote to the result: it must come back
    // unchanged, along with a return value of false.
    long nResult = 4242;
    const std::size_t nBefore = m_pObserver->states().size();

    CapturedMessages captured;
    QVERIFY(!m_pController->OnDeviceChange(&msg, &nResult));
    QCOMPARE(nResult, 4242L);
    // Whole lists are compared, so one extra or missing log line fails the row.
    QCOMPARE(trimmed(captured.all()), expectedLines);

    // No device is attached, so the attempt ends in state 0. Waiting for it proves that the timer
    // fired and also keeps it from firing during the next row.
    if (bConnects) {
        QVERIFY(waitForNotifications(nBefore + 1));
        QCOMPARE(m_pObserver->states().back(), 0u);
    }
    QCOMPARE(m_pController->GetPortOpenState(), 0);
}

// A second arrival starts the wait again. With arrivals at about 0 and 1000 ms and a 1500 ms
// timer, the first timer would end at 1500; nothing may be reported by 2200, and the opening comes
// at about 2500.
void DeviceChangeTest::twoArrivalsGiveOneOpeningAfterTheLast()
{
    const std::size_t nBefore = m_pObserver->states().size();
    sendDeviceChange(DBT_DEVICEARRIVAL, kHidRobotPath);
    QTest::qWait(1000);
    // The device is attached only now, before the second message, so the opening that follows can
    // succeed.
    HidStandIn::attachDevice(0x0483, 0x5750, QString::fromLatin1(kHidrawNode));
    sendDeviceChange(DBT_DEVICEARRIVAL, kHidRobotPath);
    // The first timer would have fired 500 ms after the second arrival.
    QTest::qWait(1200);
    QCOMPARE(m_pObserver->states().size(), nBefore);
    QVERIFY(waitForNotifications(nBefore + 1));
    QCOMPARE(m_pObserver->states().back(), 1u);
    // The older timer, when it fired, matched neither field.
    QTest::qWait(500);
    QCOMPARE(m_pObserver->states().size(), nBefore + 1);
    QCOMPARE(HidStandIn::calls().filter(QStringLiteral("hid_open")).size(), 1);
}

// The path is still parsed and its ids logged while the link is open; what must be missing is the
// timer and any new notification.
void DeviceChangeTest::arrivalWhileOpenIsIgnored()
{
    QVERIFY(openLink());
    const std::size_t nBefore = m_pObserver->states().size();
    CapturedMessages captured;
    sendDeviceChange(DBT_DEVICEARRIVAL, kSerialRobotPath);
    QVERIFY(captured.startingWith(QStringLiteral("nTempVID:")).size() == 1);
    QVERIFY(captured.startingWith(QStringLiteral("StartConncectTimer")).isEmpty());
    // Longer than the 1500 ms connect timer, so a timer started by mistake would have fired before
    // the checks.
    QTest::qWait(1700);
    QCOMPARE(m_pObserver->states().size(), nBefore);
    QCOMPARE(m_pController->GetPortOpenState(), 1);
}

void DeviceChangeTest::removalWhileOpenDisconnects()
{
    QVERIFY(openLink());
    const std::size_t nBefore = m_pObserver->states().size();
    CapturedMessages captured;
    // The device is taken away before the message is sent, so no new connection can follow the
    // disconnect.
    HidStandIn::detachDevice(QString::fromLatin1(kHidrawNode));
    sendDeviceChange(DBT_DEVICEREMOVECOMPLETE, kHidRobotPath);
    QCOMPARE(captured.startingWith(QStringLiteral("StartDisconncectTimer")).size(), 1);
    QVERIFY(waitForNotifications(nBefore + 1));
    QCOMPARE(m_pObserver->states().back(), 0u);
    QCOMPARE(m_pController->GetPortOpenState(), 0);
    // A closed state is not enough: the controller must have let go of the port object as well.
    QVERIFY(!m_pController->getPortInterface());
}

// The arrival comes while the old link still counts as open, so it starts no connect timer of its
// own. Two notifications must follow in order: 0 for the disconnect, then 1 for the new opening.
void DeviceChangeTest::reinsertBeforeDisconnectReconnectsAfterIt()
{
    QVERIFY(openLink());
    const std::size_t nBefore = m_pObserver->states().size();
    CapturedMessages captured;
    HidStandIn::detachDevice(QString::fromLatin1(kHidrawNode));
    sendDeviceChange(DBT_DEVICEREMOVECOMPLETE, kHidRobotPath);
    HidStandIn::attachDevice(0x0483, 0x5750, QString::fromLatin1(kHidrawNode));
    sendDeviceChange(DBT_DEVICEARRIVAL, kHidRobotPath);
    // The link is still open: the arrival waits for the disconnect.
    QVERIFY(captured.startingWith(QStringLiteral("StartConncectTimer")).isEmpty());
    QVERIFY(waitForNotifications(nBefore + 1));
    QCOMPARE(m_pObserver->states().back(), 0u);
    // The robot is there (a loose connector): the link opens anew.
    QVERIFY(waitForNotifications(nBefore + 2));
    QCOMPARE(m_pObserver->states().back(), 1u);
    QCOMPARE(m_pController->GetPortOpenState(), 1);
}

void DeviceChangeTest::unknownTimerIsIgnored()
{
    QVERIFY(openLink());
    const std::size_t nBefore = m_pObserver->states().size();
    // A made-up timer id, chosen to match no timer the controller has running.
    QTimerEvent event(987654);
    // sendEvent() delivers the event before it returns; processEvents() then runs whatever it may
    // have left in the queue.
    QCoreApplication::sendEvent(m_pController, &event);
    QCoreApplication::processEvents();
    QCOMPARE(m_pObserver->states().size(), nBefore);
    QCOMPARE(m_pController->GetPortOpenState(), 1);
}

// Connects directly, without a message or a timer, so the tests that need an open link do not have
// to wait for one.
bool DeviceChangeTest::openLink()
{
    HidStandIn::attachDevice(0x0483, 0x5750, QString::fromLatin1(kHidrawNode));
    return m_pController->Req_Connect() && m_pController->GetPortOpenState() == 1;
}

// The record is a local that ends with this call, so the controller has to take what it needs from
// lParam before OnDeviceChange() returns.
int DeviceChangeTest::sendDeviceChange(unsigned int nEvent, const QString& strPath)
{
    std::vector<DWORD> record = DeviceRecord::interfaceRecord(strPath);
    MSG msg{};
    msg.message = WM_DEVICECHANGE;
    msg.wParam = nEvent;
    msg.lParam = reinterpret_cast<LPARAM>(record.data());
    long nResult = 0;
    return m_pController->OnDeviceChange(&msg, &nResult) ? 1 : 0;
}

// nCount is the total since the observer was made, not the number of new notifications, so callers
// pass nBefore plus what they expect. A count already reached returns at once.
bool DeviceChangeTest::waitForNotifications(std::size_t nCount)
{
    // Generous: only catches a timer that never fires.
    return QTest::qWaitFor([&]() { return m_pObserver->states().size() >= nCount; }, 10000);
}

QTEST_MAIN(DeviceChangeTest)
#include "tst_devicechange.moc"
