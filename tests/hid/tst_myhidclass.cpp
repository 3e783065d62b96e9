#include "CapturedMessages.h"
#include "HidApiStandIn.h"
#include "SysfsFixtureTree.h"

#include "private/HidReportDescriptor.h"
#include "private/MyHidClass.h"
#include "Robot/PortEvents.h"
#include "ktEvent.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include <time.h>

namespace {

// The ways a transport's owner lets go of it, as the rows of a table name them.
void addWaysToStop()
{
    // The tests compare strHow with "ClosePort" and "StopMonitoring" and take any other value as
    // the delete row, so a new way needs its own branch in both of them.
    QTest::addColumn<QString>("strHow");
    QTest::newRow("ClosePort") << "ClosePort";
    QTest::newRow("StopMonitoring then ClosePort") << "StopMonitoring";
    QTest::newRow("delete") << "delete";
}

// A vendor-defined descriptor with input and output reports of nBytes
// bytes and no report ids, as the robot has.
QByteArray vendorDescriptor(int nBytes)
{
    // The count is a single byte of the descriptor, so nBytes has to fit one. Input and output get
    // the same count.
    const char count = static_cast<char>(nBytes);
    return QByteArray("\x06\x00\xFF\x09\x01\xA1\x01", 7)
           + QByteArray("\x09\x01\x15\x00\x26\xFF\x00\x75\x08\x95", 10) + count + QByteArray("\x81\x02", 2)
           + QByteArray("\x09\x01\x15\x00\x26\xFF\x00\x75\x08\x95", 10) + count + QByteArray("\x91\x02", 2)
           + QByteArray("\xC0", 1);
}

// The robot's HID device (0483:5750) at bus/usb/devices/1-2 with its
// hidraw node strNode and, unless empty, the report descriptor.
bool addHidRobot(const QString& strSysRoot, const QString& strNode, const QByteArray& reportDescriptor)
{
    UsbDeviceSpec device;
    device.sysName = QStringLiteral("1-2");
    device.vid = QStringLiteral("0483");
    device.pid = QStringLiteral("5750");
    device.rev = device.serial = device.manufacturer = device.product = QString();
    device.ttyName.clear();
    device.hidrawName = strNode;
    device.reportDescriptor = reportDescriptor;
    SysfsFixtureTree tree(strSysRoot, strSysRoot + QStringLiteral("/staging"));
    // The tree has to be prepared before a device can be plugged into it; a failure of either step
    // comes back as false, which the callers check with QVERIFY.
    return tree.prepare() && tree.plug(device);
}

// Collects the transport's byte events as (context, wParam, lParam).
class ByteReceiver : public QObject
{
public:
    // One byte event with its fields as they came, so that a test can check the context and wParam
    // as well as the byte in lParam.
    struct Received {
        quint32 nContext;
        quintptr wParam;
        qintptr lParam;
    };
    std::vector<Received> received;
    // Counted, not just flagged, so that a test can tell one report of a lost line from two.
    int nLineLost = 0;

protected:
    bool event(QEvent* pEvent) override
    {
        // Posted events are handled on the thread the receiver lives in, here the test's, so the
        // members need no lock. It also means that nothing arrives while the test sleeps without
        // running the event loop.
        if (pEvent->type() == static_cast<QEvent::Type>(WM_MSG_PORT_LINE_LOST)) {
            ++nLineLost;
            return true;
        }
        if (pEvent->type() != static_cast<QEvent::Type>(WM_MSG_PORT_BYTE_RECEIVED))
            return QObject::event(pEvent);
        const auto* pMsg = static_cast<ktLib::ktEvent*>(pEvent);
        received.push_back({pMsg->m_nContext, pMsg->m_wParam, pMsg->m_lParam});
        return true;
    }
};

// Stops monitoring while it handles the tenth byte, when asked to.
class StoppingReceiver : public ByteReceiver
{
public:
    CMyHidClass* pStopAfterTen = nullptr;

protected:
    bool event(QEvent* pEvent) override
    {
        const bool bHandled = ByteReceiver::event(pEvent);
        // The base class has recorded the byte by now, so a size of 10 means that the tenth byte
        // counts as delivered and the stop comes from inside its handling.
        if (pStopAfterTen && received.size() == 10)
            pStopAfterTen->StopMonitoring();
        return bHandled;
    }
};

const QString kHidrawPath = QStringLiteral("/dev/hidraw0");

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    // Taking ints lets the callers write values above 0x7F without a cast; the low eight bits are
    // kept, so 0xFA becomes the byte FA.
    for (int nValue : values)
        result.append(static_cast<char>(nValue));
    return result;
}

// The owner's send-abort event: manual-reset, as RobotController makes it.
class AbortEvent
{
public:
    // A manual-reset event stays set after a wait has seen it. One set() therefore ends a send
    // under way, another waiting behind it, and one that starts later.
    AbortEvent()
        : m_hEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
    }
    ~AbortEvent() { CloseHandle(m_hEvent); }
    // A copy would close the same handle a second time.
    AbortEvent(const AbortEvent&) = delete;
    AbortEvent& operator=(const AbortEvent&) = delete;
    HANDLE handle() const { return m_hEvent; }
    void set() { SetEvent(m_hEvent); }

private:
    HANDLE m_hEvent;
};

// Releases held writes when it goes, and after nMs at the latest, so that
// code that waits for a held write fails its test instead of hanging it.
class WriteHold
{
public:
    explicit WriteHold(int nMs)
    {
        // The hold begins before the thread that ends it exists, so the release cannot come first
        // and leave the writes held for good.
        HidStandIn::holdWrites(true);
        m_releaser = std::thread([this, nMs] {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The predicate covers a release() that came before this wait began, as well as
            // spurious wake-ups. The result is ignored because the writes are let go either way,
            // whether asked for or after nMs.
            m_released.wait_for(lock, std::chrono::milliseconds(nMs), [this] { return m_bReleased; });
            HidStandIn::holdWrites(false);
        });
    }
    ~WriteHold() { release(); }
    WriteHold(const WriteHold&) = delete;
    WriteHold& operator=(const WriteHold&) = delete;
    void release()
    {
        {
            // The lock is given up before the join below: the releaser needs the mutex to come
            // back from its wait, and joining while holding it would deadlock.
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_bReleased = true;
        }
        m_released.notify_all();
        // Once the join returns, the writes are no longer held. The test makes a second call
        // harmless, as when a test releases early and the destructor follows.
        if (m_releaser.joinable())
            m_releaser.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_bReleased = false;
    std::thread m_releaser;
};

qint64 processCpuNs()
{
    timespec now{};
    // This clock adds up the CPU time of all threads of the process, so it also sees a receive
    // thread that the test cannot measure directly.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // The cast makes the product 64 bits wide: 3 s and 500 ns give 3000000500, which 32 bits could
    // not hold.
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Report i of a numbered stream: four bytes, the number's low byte first.
QByteArray numberedReport(int nNumber)
{
    // Number 300 is 0x012C, so its report is 2C 01 00 A5. Three bytes of number keep the reports
    // of the longest stream here, 2000 of them, distinct, so a lost or moved one shows.
    return bytes({nNumber & 0xFF, (nNumber >> 8) & 0xFF, (nNumber >> 16) & 0xFF, 0xA5});
}

} // namespace

class TestMyHidClass : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these two around each test function, and around each row of a test that has a
    // table.
    void init();
    void cleanup();

    // Qt Test finds a table by its name, the test's name with _data added, so the two have to be
    // renamed together.
    void largestOutputReport_data();
    void largestOutputReport();
    void sendDataWritesOnePaddedReport_data();
    void sendDataWritesOnePaddedReport();
    void sendDataWithoutBytesOrDeviceWritesNothing_data();
    void sendDataWithoutBytesOrDeviceWritesNothing();
    void openPortUsesLow16BitsOfIds_data();
    void openPortUsesLow16BitsOfIds();
    void closePortTwice();
    void setParamsChangesNothing();
    void inputReportBecomesOneEventPerByte();
    void stopMonitoringDuringAReportDeliversNoByteAfterIt();
    void stopMonitoringWithoutThreadWritesQuit_data();
    void stopMonitoringWithoutThreadWritesQuit();
    void startMonitoringNeedsAnOpenDevice();
    void stoppingWhileThreadIsReading_data();
    void stoppingWhileThreadIsReading();
    void failingReadsDoNotSpin();
    void sendsRacingCloseAndReopen();
    void isOpenDoesNotWaitForASlowWrite();
    void sendsWhileReceivingNeverOverlapAHidapiCall();
    void failingWriteOrReadMarksTheLineLost_data();
    void failingWriteOrReadMarksTheLineLost();
    void abortedSendReturnsAtOnce_data();
    void abortedSendReturnsAtOnce();
    void sendToADeviceTakingNoReportTimesOut();
    void closingDoesNotWaitForAStuckWrite_data();
    void closingDoesNotWaitForAStuckWrite();
    void waitingForTheDeviceDoesNotSpin();
    void reportsQueuedWhilePausedArriveAfterResume();
    void pauseToggledWhileReportsStreamLosesNothing();
    void dropQueuedInputAfterAPauseDropsWhatWaited();

private:
    // Held by pointer so that each test gets a new, empty folder; resetting it deletes the folder
    // with what the test put there.
    std::unique_ptr<QTemporaryDir> m_pSysDir;
};

void TestMyHidClass::init()
{
    HidStandIn::reset();
    m_pSysDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pSysDir->isValid());
    // Sysfs lookups go to the empty folder instead of the machine's own /sys. A test that adds no
    // device there has no report descriptor to find.
    qputenv("TAVREL_SYSFS_ROOT", m_pSysDir->path().toLocal8Bit());
}

void TestMyHidClass::cleanup()
{
    // By now the test function has returned and its local transports are destroyed, so the calls
    // made by their destructors are checked too.
    QVERIFY2(HidStandIn::misuses().isEmpty(), qPrintable(HidStandIn::misuses().join(QLatin1Char('\n'))));
    qunsetenv("TAVREL_SYSFS_ROOT");
    m_pSysDir.reset();
}

void TestMyHidClass::largestOutputReport_data()
{
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<int>("nBytes");

    QTest::newRow("robot's 64-byte reports") << vendorDescriptor(64) << 64;
    QTest::newRow("input only") << bytes({0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x20, 0x81,
                                          0x02, 0xC0})
                                << 0;
    // Report 1 has 8 bytes, report 2 has 32 in two items.
    QTest::newRow("report ids, largest wins")
        << bytes({0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95, 0x08, 0x91, 0x02, 0x85,
                  0x02, 0x95, 0x10, 0x91, 0x02, 0x91, 0x02, 0xC0})
        << 32;
    // Five fields of 1 bit and one of 3 bits make 8 bits, so 1 byte. Rounding each item by itself
    // would give 2.
    QTest::newRow("bit fields round up") << bytes({0x75, 0x01, 0x95, 0x05, 0x91, 0x02, 0x75, 0x03, 0x95, 0x01, 0x91,
                                                   0x01})
                                         << 1;
    // The pushed size 8 comes back after the 1-bit items.
    QTest::newRow("push and pop") << bytes({0x75, 0x08, 0xA4, 0x75, 0x01, 0x95, 0x08, 0x91, 0x02, 0xB4, 0x95, 0x04,
                                            0x91, 0x02})
                                  << 5;
    QTest::newRow("long item skipped") << bytes({0xFE, 0x02, 0x10, 0x91, 0x02, 0x75, 0x08, 0x95, 0x03, 0x91, 0x02})
                                       << 3;
    // A descriptor that breaks off expects 0, not the size added up before the break.
    QTest::newRow("long item cut short") << bytes({0x75, 0x08, 0x95, 0x04, 0x91, 0x02, 0xFE, 0x05, 0x00, 0x01}) << 0;
    QTest::newRow("four-byte count") << bytes({0x75, 0x08, 0x97, 0x00, 0x01, 0x00, 0x00, 0x91, 0x02}) << 256;
    QTest::newRow("truncated item") << bytes({0x75, 0x08, 0x95, 0x40, 0x91, 0x02, 0x96, 0x01}) << 0;
    QTest::newRow("pop without push") << bytes({0x75, 0x08, 0x95, 0x40, 0x91, 0x02, 0xB4}) << 0;
    // The product of these two must end as 0 and not as some wrapped number that looks like a
    // size.
    QTest::newRow("absurd size") << bytes({0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x91, 0x02})
                                 << 0;
    QTest::newRow("empty") << QByteArray() << 0;
}

void TestMyHidClass::largestOutputReport()
{
    QFETCH(QByteArray, descriptor);
    QFETCH(int, nBytes);
    QCOMPARE(CHidReportDescriptor::largestOutputReportBytes(descriptor), nBytes);
}

void TestMyHidClass::sendDataWritesOnePaddedReport_data()
{
    QTest::addColumn<QString>("strNodeInSysfs");
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("report");

    const QByteArray fa_af = bytes({0xFA, 0xAF});
    // hidapi wants the report id in front of the data, and 0 where a device has no ids. The write
    // is thus 1 + 2 + 62 = 65 bytes for a 64-byte report, and 1 + 2 + 6 = 9 in the next row.
    QTest::newRow("64-byte output report") << "hidraw0" << vendorDescriptor(64) << fa_af
                                           << bytes({0x00, 0xFA, 0xAF}) + QByteArray(62, '\0');
    QTest::newRow("8-byte output report") << "hidraw0" << vendorDescriptor(8) << fa_af
                                          << bytes({0x00, 0xFA, 0xAF, 0, 0, 0, 0, 0, 0});
    QTest::newRow("payload fills the report") << "hidraw0" << vendorDescriptor(2) << fa_af
                                              << bytes({0x00, 0xFA, 0xAF});
    // The report length only ever adds padding: two bytes for a one-byte report are neither cut
    // nor split.
    QTest::newRow("payload larger than the report goes whole")
        << "hidraw0" << vendorDescriptor(1) << fa_af << bytes({0x00, 0xFA, 0xAF});
    // Without a descriptor the length is unknown, so just the id and the payload go out.
    QTest::newRow("no descriptor readable") << "hidraw0" << QByteArray() << fa_af << bytes({0x00, 0xFA, 0xAF});
    // The opened device is hidraw0, while the tree describes hidraw1. Taking the first descriptor
    // found, whatever its node, would pad this write to 65 bytes.
    QTest::newRow("another node's descriptor") << "hidraw1" << vendorDescriptor(64) << fa_af
                                               << bytes({0x00, 0xFA, 0xAF});
}

void TestMyHidClass::sendDataWritesOnePaddedReport()
{
    QFETCH(QString, strNodeInSysfs);
    QFETCH(QByteArray, descriptor);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, report);
    QVERIFY(addHidRobot(m_pSysDir->path(), strNodeInSysfs, descriptor));
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    CMyHidClass hid(nullptr);
    QCOMPARE(hid.OpenPort(0x0483, 0x5750), 1);

    // Made after the port is open, so that the list compared below holds the messages of the send
    // alone.
    CapturedMessages messages;
    QCOMPARE(hid.SendData(reinterpret_cast<unsigned char*>(payload.data()), payload.size()), 1);

    QCOMPARE(HidStandIn::writes(), std::vector<QByteArray>{report});
    // The log shows the payload only, without the id in front or the padding behind.
    const QStringList expected = {QStringLiteral("DEBUG xxxxxxxxxxxxxxx Before HID write"),
                                  QStringLiteral("HID sended FA AF "), QStringLiteral("DEBUG HID sended FA AF ")};
    QCOMPARE(messages.all(), expected);
}

void TestMyHidClass::sendDataWithoutBytesOrDeviceWritesNothing_data()
{
    QTest::addColumn<bool>("bOpen");
    QTest::addColumn<bool>("bNullBuffer");
    QTest::addColumn<int>("nLen");
    QTest::addColumn<int>("nResult");

    // Nothing to send counts as success, so these rows expect 1 although no write happens. The
    // last row has real bytes but no open port, and that is a failure.
    QTest::newRow("null buffer") << true << true << 2 << 1;
    QTest::newRow("zero length") << true << false << 0 << 1;
    QTest::newRow("negative length") << true << false << -1 << 1;
    QTest::newRow("device not open fails") << false << false << 2 << 0;
}

void TestMyHidClass::sendDataWithoutBytesOrDeviceWritesNothing()
{
    QFETCH(bool, bOpen);
    QFETCH(bool, bNullBuffer);
    QFETCH(int, nLen);
    QFETCH(int, nResult);
    // Attached in the closed row too, so that its failure comes from the port not being open and
    // not from a missing device.
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    CMyHidClass hid(nullptr);
    if (bOpen)
        QCOMPARE(hid.OpenPort(0x0483, 0x5750), 1);
    unsigned char payload[] = {0xFA, 0xAF};

    QCOMPARE(hid.SendData(bNullBuffer ? nullptr : payload, nLen), nResult);
    QCOMPARE(HidStandIn::countCalls(QStringLiteral("hid_write")), 0);
}

void TestMyHidClass::openPortUsesLow16BitsOfIds_data()
{
    QTest::addColumn<qulonglong>("nVid");
    QTest::addColumn<qulonglong>("nPid");
    QTest::addColumn<QString>("strOpenCall");
    QTest::addColumn<int>("nOpened");

    QTest::newRow("exact ids") << 0x0483ULL << 0x5750ULL << "hid_open 0483:5750" << 1;
    // 0x70483 cut to 16 bits is 0x0483, and 0xFFFF5750 is 0x5750, which is the attached device.
    QTest::newRow("ids above 0xFFFF") << 0x70483ULL << 0xFFFF5750ULL << "hid_open 0483:5750" << 1;
    QTest::newRow("no such device") << 0x0483ULL << 0x5751ULL << "hid_open 0483:5751" << 0;
    // 0x10000 becomes 0x0000 and 0x15750 becomes 0x5750. The product id matches but the vendor id
    // does not, so the open has to fail.
    QTest::newRow("high bits do not match by accident") << 0x10000ULL << 0x15750ULL << "hid_open 0000:5750" << 0;
}

void TestMyHidClass::openPortUsesLow16BitsOfIds()
{
    QFETCH(qulonglong, nVid);
    QFETCH(qulonglong, nPid);
    QFETCH(QString, strOpenCall);
    QFETCH(int, nOpened);
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    CMyHidClass hid(nullptr);

    QCOMPARE(hid.OpenPort(static_cast<unsigned long>(nVid), static_cast<unsigned long>(nPid)), nOpened);
    QCOMPARE(hid.IsOpen(), nOpened);
    // value(0) gives an empty string when no call was made, so the comparison fails instead of
    // reading past the end of the list.
    QCOMPARE(HidStandIn::calls().value(0), strOpenCall);
}

void TestMyHidClass::closePortTwice()
{
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    CMyHidClass hid(nullptr);
    QCOMPARE(hid.OpenPort(0x0483, 0x5750), 1);

    QCOMPARE(hid.ClosePort(), 1);
    QCOMPARE(hid.IsOpen(), 0);
    // The second close reports success but must not reach the device: hid_close frees the handle,
    // so there may be just one such call.
    QCOMPARE(hid.ClosePort(), 1);
    QCOMPARE(hid.IsOpen(), 0);
    QCOMPARE(HidStandIn::countCalls(QStringLiteral("hid_close")), 1);
}

void TestMyHidClass::setParamsChangesNothing()
{
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    CMyHidClass hid(nullptr);
    // The serial settings are accepted with the port closed and with it open, and in neither case
    // do they change that state or send anything.
    QCOMPARE(hid.SetParams(9600, 8, 0), 1);
    QCOMPARE(hid.IsOpen(), 0);
    QCOMPARE(hid.OpenPort(0x0483, 0x5750), 1);
    QCOMPARE(hid.SetParams(115200), 1);
    QCOMPARE(hid.IsOpen(), 1);
    QVERIFY(HidStandIn::writes().empty());
}

void TestMyHidClass::inputReportBecomesOneEventPerByte()
{
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    ByteReceiver receiver;
    CMyHidClass hid(&receiver);
    QCOMPARE(hid.OpenPort(0x0483, 0x5750), 1);
    QByteArray report;
    // The values run from 0xC0 to 0xFB, all above 0x7F, so a byte passed on as a signed char would
    // arrive negative and fail the lParam check.
    for (int i = 0; i < 60; ++i)
        report.append(static_cast<char>(0xC0 + i));
    report.append(QByteArray(4, '\0'));  // trailing zeros are bytes of the report too
    CapturedMessages messages;

    // Queued before monitoring starts: a report already waiting on the device has to be delivered,
    // not skipped.
    HidStandIn::queueInput(report);
    QCOMPARE(hid.StartMonitoring(), 1);

    QTRY_COMPARE(receiver.received.size(), size_t(64));
    for (int i = 0; i < 64; ++i) {
        QCOMPARE(receiver.received[i].nContext, 0u);
        QCOMPARE(receiver.received[i].wParam, quintptr(1));
        QCOMPARE(receiver.received[i].lParam, qintptr(static_cast<unsigned char>(report[i])));
    }
    QString strDump;
    for (char byte : report)
        strDump += QString::asprintf("%02X ", static_cast<unsigned char>(byte));
    // One message covers the whole report, with the count first and then each byte as two hex
    // digits and a space, the trailing zeros included.
    QCOMPARE(messages.startingWith(QStringLiteral("DEBUG Hid received")),
             QStringList{QStringLiteral("DEBUG Hid received byte numer: 64\n") + strDump});
    QCOMPARE(hid.ClosePort(), 1);
}

void TestMyHidClass::stopMonitoringDuringAReportDeliversNoByteAfterIt()
{
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    StoppingReceiver receiver;
    CMyHidClass hid(&receiver);
    QCOMPARE(hid.OpenPort(0x0483, 0x5750), 1);
    receiver.pStopAfterTen = &hid;
    const QByteArray first(64, '\x11');
    HidStandIn::queueInput(first);
    QCOMPARE(hid.StartMonitoring(), 1);
    QTRY_COMPARE(receiver.received.size(), size_t(10));
    // The report's other 54 bytes get time to turn up, since the event loop runs during this wait.
    QTest::qWait(200);
    QCOMPARE(receiver.received.size(), size_t(10));

    // Monitoring ended there: the next run starts with the next report.
    receiver.pStopAfterTen = nullptr;
    const QByteArray second(8, '\x22');
    // The total has to become 10 + 8 = 18. Any of the 54 bytes left from the first report would
    // raise it, or show as 0x11 after the tenth byte.
    HidStandIn::queueInput(second);
    QCOMPARE(hid.StartMonitoring(), 1);
    QTRY_COMPARE(receiver.received.size(), size_t(18));
    QTest::qWait(100);
    QCOMPARE(receiver.received.size(), size_t(18));
    for (size_t i = 0; i < receiver.received.size(); ++i)
        QCOMPARE(receiver.received[i].lParam, qintptr(i < 10 ? 0x11 : 0x22));
    QCOMPARE(hid.ClosePort(), 1);
}

void TestMyHidClass::stopMonitoringWithoutThreadWritesQuit_data()
{
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<QByteArray>("report");

    // The 5 counts the string's closing zero. In the next row 5 + 60 gives 65 bytes, the same
    // total as a padded send to that device.
    QTest::newRow("unknown report length") << QByteArray() << QByteArray("quit", 5);
    QTest::newRow("64-byte output report") << vendorDescriptor(64)
                                           << QByteArray("quit", 5) + QByteArray(60, '\0');
}

void TestMyHidClass::stopMonitoringWithoutThreadWritesQuit()
{
    QFETCH(QByteArray, descriptor);
    QFETCH(QByteArray, report);
    QVERIFY(addHidRobot(m_pSysDir->path(), QStringLiteral("hidraw0"), descriptor));
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    CMyHidClass hid(nullptr);
    // With no port open the stop succeeds and writes nothing; after the open the same call writes,
    // and it leaves the port open.
    QCOMPARE(hid.StopMonitoring(), 1);
    QVERIFY(HidStandIn::writes().empty());
    QCOMPARE(hid.OpenPort(0x0483, 0x5750), 1);

    QCOMPARE(hid.StopMonitoring(), 1);
    QCOMPARE(HidStandIn::writes(), std::vector<QByteArray>{report});
    QCOMPARE(hid.IsOpen(), 1);
}

void TestMyHidClass::startMonitoringNeedsAnOpenDevice()
{
    CMyHidClass hid(nullptr);
    QCOMPARE(hid.StartMonitoring(), 0);
    // A refused start must not leave a thread behind that tries to read.
    QCOMPARE(HidStandIn::countCalls(QStringLiteral("hid_read_timeout")), 0);
}

void TestMyHidClass::stoppingWhileThreadIsReading_data()
{
    addWaysToStop();
}

void TestMyHidClass::stoppingWhileThreadIsReading()
{
    QFETCH(QString, strHow);
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    // On the heap so that the "delete" row can destroy the transport in the middle of the test.
    auto pHid = std::make_unique<CMyHidClass>(nullptr);
    QCOMPARE(pHid->OpenPort(0x0483, 0x5750), 1);
    QCOMPARE(pHid->StartMonitoring(), 1);
    // Without this the stop could come before the thread's first read, and the test would not show
    // that a read under way is ended.
    QVERIFY(HidStandIn::waitUntilReading(5000));

    QElapsedTimer timer;
    timer.start();
    if (strHow == QLatin1String("ClosePort")) {
        QCOMPARE(pHid->ClosePort(), 1);
    } else if (strHow == QLatin1String("StopMonitoring")) {
        QCOMPARE(pHid->StopMonitoring(), 1);
        QCOMPARE(pHid->ClosePort(), 1);
    } else {
        pHid.reset();
    }
    // The time covers the end of the receive thread as well as the close, so the thread cannot be
    // sitting out a long read.
    QVERIFY2(timer.elapsed() < 200, qPrintable(QString::number(timer.elapsed())));

    // The thread has ended before the close: it reads nothing afterwards.
    const QStringList calls = HidStandIn::calls();
    QCOMPARE(calls.last(), QStringLiteral("hid_close"));
    QVERIFY(!HidStandIn::waitUntilReading(120));
}

void TestMyHidClass::failingReadsDoNotSpin()
{
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    HidStandIn::setReadFailing(true);
    ByteReceiver receiver;
    CMyHidClass hid(&receiver);
    QCOMPARE(hid.OpenPort(0x0483, 0x5750), 1);
    CapturedMessages messages;
    QCOMPARE(hid.StartMonitoring(), 1);
    QTest::qWait(500);
    QCOMPARE(hid.ClosePort(), 1);

    // A thread that retried at once would have read many thousand times.
    const int nReads = HidStandIn::countCalls(QStringLiteral("hid_read_timeout"));
    // At least one read proves that the thread ran; fewer than 100 in half a second means that it
    // pauses for about 5 ms or more between failures.
    QVERIFY2(nReads >= 1 && nReads < 100, qPrintable(QString::number(nReads)));
    QVERIFY(receiver.received.empty());
    // The failure is logged once for the whole run, not once for each failing read.
    QCOMPARE(messages.startingWith(QStringLiteral("CMyHidClass: reading")).size(), 1);
}

void TestMyHidClass::sendsRacingCloseAndReopen()
{
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    CMyHidClass hid(nullptr);
    QCOMPARE(hid.OpenPort(0x0483, 0x5750), 1);
    CapturedMessages messages;
    std::atomic<bool> bStop{false};
    std::thread sender([&] {
        unsigned char payload[] = {0xFA, 0xAF};
        while (!bStop) {
            // The result is ignored: a send that falls between a close and the next open is
            // expected to fail.
            hid.SendData(payload, 2);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // Each round closes the port once and opens it again. With the last close after the loop that
    // makes 40 + 1 = 41 calls of hid_close, none missing and none doubled by the racing sends.
    for (int i = 0; i < 40; ++i) {
        hid.StartMonitoring();
        hid.ClosePort();
        hid.OpenPort(0x0483, 0x5750);
    }
    bStop = true;
    sender.join();
    QCOMPARE(hid.ClosePort(), 1);
    // cleanup() checks that no call reached a closed device.
    QCOMPARE(HidStandIn::countCalls(QStringLiteral("hid_close")), 41);
}

void TestMyHidClass::isOpenDoesNotWaitForASlowWrite()
{
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    CMyHidClass hid(nullptr);
    QCOMPARE(hid.OpenPort(0x0483, 0x5750), 1);
    CapturedMessages messages;
    HidStandIn::holdWrites(true);
    std::thread sender([&hid] {
        unsigned char payload[] = {0xFA, 0xAF};
        hid.SendData(payload, 2);
    });
    QTRY_COMPARE(HidStandIn::countCalls(QStringLiteral("hid_write")), 1);
    // Should IsOpen wait for the write, the release ends the wait after 2 s.
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        HidStandIn::holdWrites(false);
    });
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(hid.IsOpen(), 1);
    const qint64 nWaitedMs = timer.elapsed();
    // Both threads are joined before the time is checked: a failed check returns at once, and
    // destroying a std::thread that is still joinable ends the program.
    releaser.join();
    sender.join();
    QVERIFY2(nWaitedMs < 1000, qPrintable(QString::number(nWaitedMs)));
}

// hidapi is not thread-safe per device: the stand-in counts a call that
// comes in while another thread is inside one on the same device as a
// misuse, such as a send's write beside the receive loop's read.
void TestMyHidClass::sendsWhileReceivingNeverOverlapAHidapiCall()
{
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    ByteReceiver receiver;
    CMyHidClass hid(&receiver);
    QCOMPARE(hid.OpenPort(0x0483, 0x5750), 1);
    QCOMPARE(hid.StartMonitoring(), 1);
    QVERIFY(HidStandIn::waitUntilReading(5000));
    constexpr int nSends = 20;
    // The short pause between sends gives the receive loop a chance to start its next read, so
    // that writes and reads keep competing for the device.
    std::thread sender([&hid] {
        for (int i = 0; i < nSends; ++i) {
            unsigned char payload[] = {0xFA, 0xAF, static_cast<unsigned char>(i)};
            hid.SendData(payload, 3);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    HidStandIn::queueInput(QByteArray("\x01\x02", 2));
    sender.join();
    QTRY_COMPARE(receiver.received.size(), size_t(2));
    QCOMPARE(hid.StopMonitoring(), 1);
    QCOMPARE(hid.ClosePort(), 1);
    QCOMPARE(int(HidStandIn::writes().size()), nSends + 1);  // and the stop's "quit"
    QVERIFY2(HidStandIn::misuses().isEmpty(), qPrintable(HidStandIn::misuses().join(QLatin1Char('\n'))));
}

void TestMyHidClass::failingWriteOrReadMarksTheLineLost_data()
{
    QTest::addColumn<bool>("bWriteFails");
    QTest::newRow("write") << true;
    QTest::newRow("read") << false;
}

void TestMyHidClass::failingWriteOrReadMarksTheLineLost()
{
    QFETCH(bool, bWriteFails);
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    ByteReceiver receiver;
    CMyHidClass hid(&receiver);
    QCOMPARE(hid.OpenPort(0x0483, 0x5750), 1);
    CapturedMessages messages;
    unsigned char payload[] = {0xFA, 0xAF};
    // One good send first shows that the flag and the error start clear and that an ordinary write
    // does not set them.
    QCOMPARE(hid.SendData(payload, 2), 1);
    QVERIFY(!hid.isLineLost());
    QVERIFY(!hid.lastSystemError().isError());
    if (bWriteFails) {
        HidStandIn::setWriteFailing(true);
        QCOMPARE(hid.SendData(payload, 2), 0);
    } else {
        HidStandIn::setReadFailing(true);
        QCOMPARE(hid.StartMonitoring(), 1);
    }
    // Where reads fail, the receive thread sets the flag, some time after StartMonitoring has
    // returned, so it has to be awaited.
    QTRY_VERIFY(hid.isLineLost());
    // The receiver (the controller) hears of it at once, and once.
    QTRY_COMPARE(receiver.nLineLost, 1);
    hid.SendData(payload, 2);  // fails again where writes fail
    // Time for a second event to arrive, if one was posted.
    QTest::qWait(100);
    QCOMPARE(receiver.nLineLost, 1);
    QCOMPARE(hid.ClosePort(), 1);
    // Closing clears the flag, so a reopened port does not start out as lost.
    QVERIFY(!hid.isLineLost());
    // The failed call's error stays for the owner, with the system's words.
    QVERIFY(hid.lastSystemError().isError());
    QVERIFY(!hid.lastSystemError().strText.isEmpty());
}

void TestMyHidClass::abortedSendReturnsAtOnce_data()
{
    QTest::addColumn<bool>("bSetBeforeSend");
    QTest::newRow("abort set during the send") << false;
    QTest::newRow("abort set before the send") << true;
}

// A robot that takes no reports while the user stops: the send gives up at
// once, and the robot is not blamed for it.
void TestMyHidClass::abortedSendReturnsAtOnce()
{
    QFETCH(bool, bSetBeforeSend);
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    ByteReceiver receiver;
    CMyHidClass hid(&receiver);
    AbortEvent abort;
    hid.setSendAbortEvent(abort.handle());
    QCOMPARE(hid.OpenPort(0x0483, 0x5750), 1);
    // Longer than the 500 ms allowed below, so a send that waited for its write to return would
    // fail the check.
    WriteHold hold(3000);
    if (bSetBeforeSend)
        abort.set();
    std::atomic<int> nResult{-1};
    // Holds milliseconds since the epoch, as nAbortMs does, and 0 until the send has returned. It
    // is stored after nResult, so a value other than 0 means that the result is there too.
    std::atomic<qint64> nReturnedNs{0};
    std::thread sender([&] {
        unsigned char payload[] = {0xFA, 0xAF};
        nResult = hid.SendData(payload, 2);
        nReturnedNs = QDateTime::currentMSecsSinceEpoch();
    });
    // This holds in both rows: even with the abort already set, the report is handed to hid_write,
    // and what is cut short is the wait for it.
    QTRY_COMPARE(HidStandIn::countCalls(QStringLiteral("hid_write")), 1);
    const qint64 nAbortMs = QDateTime::currentMSecsSinceEpoch();
    abort.set();
    QTRY_VERIFY_WITH_TIMEOUT(nReturnedNs != 0, 5000);
    sender.join();
    // In the row that aborts before the send, the send may be back before nAbortMs is taken. The
    // difference is then zero or negative and passes.
    const qint64 nTookMs = nReturnedNs - nAbortMs;
    QVERIFY2(nTookMs < 500, qPrintable(QString::number(nTookMs)));
    QCOMPARE(nResult.load(), 0);
    QVERIFY(!hid.lastSystemError().isError());
    QVERIFY(!hid.isLineLost());
    hold.release();
    QCOMPARE(hid.ClosePort(), 1);
    // Events still on their way get delivered here, so that the count of 0 means none was posted.
    QTest::qWait(50);
    QCOMPARE(receiver.nLineLost, 0);
}

// As a serial line that takes no bytes: the send fails after the bound, as
// timed out, and the line is not taken for lost.
void TestMyHidClass::sendToADeviceTakingNoReportTimesOut()
{
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    ByteReceiver receiver;
    CMyHidClass hid(&receiver);
    QCOMPARE(hid.OpenPort(0x0483, 0x5750), 1);
    // Longer than the 5 s limit below: a send that returned only because the hold ended would take
    // 6 s and fail. No abort event is set, so the transport's own time limit has to end the wait.
    WriteHold hold(6000);
    unsigned char payload[] = {0xFA, 0xAF};
    QElapsedTimer timer;
    timer.start();

    QCOMPARE(hid.SendData(payload, 2), 0);

    QVERIFY2(timer.elapsed() >= 1500 && timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(hid.lastSystemError().kind, RobotSystemError::Kind::TimedOut);
    QVERIFY(!hid.isLineLost());
    hold.release();
    QCOMPARE(hid.ClosePort(), 1);
    QTest::qWait(50);
    QCOMPARE(receiver.nLineLost, 0);
}

void TestMyHidClass::closingDoesNotWaitForAStuckWrite_data()
{
    addWaysToStop();
}

// Ctrl-C on a robot that takes no reports: the send is aborted and the link
// closed at once, while the write still waits in the device. The device is
// closed, once, only when that write has returned.
void TestMyHidClass::closingDoesNotWaitForAStuckWrite()
{
    QFETCH(QString, strHow);
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    ByteReceiver receiver;
    AbortEvent abort;
    auto pHid = std::make_unique<CMyHidClass>(&receiver);
    pHid->setSendAbortEvent(abort.handle());
    QCOMPARE(pHid->OpenPort(0x0483, 0x5750), 1);
    QCOMPARE(pHid->StartMonitoring(), 1);
    QVERIFY(HidStandIn::waitUntilReading(5000));
    WriteHold hold(3000);
    // The thread uses the transport through a reference to the pointer, so it is joined before any
    // row closes or deletes the transport.
    std::thread sender([&pHid] {
        unsigned char payload[] = {0xFA, 0xAF};
        pHid->SendData(payload, 2);
    });
    QTRY_COMPARE(HidStandIn::countCalls(QStringLiteral("hid_write")), 1);
    abort.set();
    // The join returns although the write is still held, because the abort ends SendData and not
    // the write.
    sender.join();

    QElapsedTimer timer;
    timer.start();
    if (strHow == QLatin1String("ClosePort")) {
        QCOMPARE(pHid->ClosePort(), 1);
    } else if (strHow == QLatin1String("StopMonitoring")) {
        QCOMPARE(pHid->StopMonitoring(), 1);
        QCOMPARE(pHid->ClosePort(), 1);
    } else {
        pHid.reset();
    }
    const qint64 nTookMs = timer.elapsed();
    // Counted before the hold is released, while the write is still inside the device; a hid_close
    // now would pull the handle out from under it.
    QCOMPARE(HidStandIn::countCalls(QStringLiteral("hid_close")), 0);
    hold.release();
    QVERIFY2(nTookMs < 500, qPrintable(QString::number(nTookMs)));

    // The writer closes the device as soon as the write is back.
    QTRY_COMPARE(HidStandIn::countCalls(QStringLiteral("hid_close")), 1);
    QTest::qWait(100);
    QCOMPARE(HidStandIn::countCalls(QStringLiteral("hid_close")), 1);
    QVERIFY2(HidStandIn::misuses().isEmpty(), qPrintable(HidStandIn::misuses().join(QLatin1Char('\n'))));
    // In the rows that called ClosePort, the destructor runs here and must not close the device
    // again. In the "delete" row the pointer is already empty.
    pHid.reset();
    QCOMPARE(HidStandIn::countCalls(QStringLiteral("hid_close")), 1);
}

// A receive thread kept from the device by a write that does not end waits
// for it; one that spun would take a whole core.
void TestMyHidClass::waitingForTheDeviceDoesNotSpin()
{
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    ByteReceiver receiver;
    AbortEvent abort;
    CMyHidClass hid(&receiver);
    hid.setSendAbortEvent(abort.handle());
    QCOMPARE(hid.OpenPort(0x0483, 0x5750), 1);
    QCOMPARE(hid.StartMonitoring(), 1);
    QVERIFY(HidStandIn::waitUntilReading(5000));
    WriteHold hold(4000);
    // One send inside the held write, one waiting behind it; both come
    // while the thread is reading, so that it finds them waiting.
    auto send = [&hid] {
        unsigned char payload[] = {0xFA, 0xAF};
        hid.SendData(payload, 2);
    };
    QVERIFY(HidStandIn::waitUntilReading(5000));
    std::thread first(send);
    std::thread second(send);
    // One write and not two: the second send has to wait until the first is out of the device.
    QTRY_COMPARE(HidStandIn::countCalls(QStringLiteral("hid_write")), 1);
    QTest::qWait(50);

    const qint64 nCpuStartNs = processCpuNs();
    QElapsedTimer timer;
    timer.start();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // CPU time over elapsed time gives the number of cores in use. A spinning thread would use
    // about 1 s of CPU in this second, so about 1.0, against the limit of 0.25. The test's own
    // thread sleeps and adds next to nothing.
    const double dCores = double(processCpuNs() - nCpuStartNs) / double(timer.nsecsElapsed());

    // One set ends both sends, since the event is not reset by the first wait that sees it.
    abort.set();
    first.join();
    second.join();
    hold.release();
    QCOMPARE(hid.ClosePort(), 1);
    QVERIFY2(dCores < 0.25, qPrintable(QString::number(dCores)));
}

// Paused, the thread takes nothing off the device; resumed, every report
// comes, in order.
void TestMyHidClass::reportsQueuedWhilePausedArriveAfterResume()
{
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    ByteReceiver receiver;
    CMyHidClass hid(&receiver);
    // With no port open the call returns 0 and leaves no pause behind, as the reading that starts
    // below shows.
    QCOMPARE(hid.setReceivePaused(true), 0);
    QCOMPARE(hid.OpenPort(0x0483, 0x5750), 1);
    QCOMPARE(hid.StartMonitoring(), 1);
    QVERIFY(HidStandIn::waitUntilReading(5000));

    QCOMPARE(hid.setReceivePaused(true), 1);
    // A read that was under way when the pause came may still finish; after this wait the number
    // of reads has to stand still.
    QTest::qWait(50);
    const int nReadsPaused = HidStandIn::countCalls(QStringLiteral("hid_read_timeout"));
    for (int i = 0; i < 5; ++i)
        HidStandIn::queueInput(numberedReport(i));
    QTest::qWait(200);
    QCOMPARE(HidStandIn::countCalls(QStringLiteral("hid_read_timeout")), nReadsPaused);
    QVERIFY(receiver.received.empty());

    QCOMPARE(hid.setReceivePaused(false), 1);
    QTRY_COMPARE(receiver.received.size(), size_t(20));
    // Five reports of four bytes make 20 events. Event 6, for example, is byte 2 of report 1, from
    // 6 / 4 and 6 % 4.
    for (int i = 0; i < 20; ++i)
        QCOMPARE(receiver.received[i].lParam, qintptr(static_cast<unsigned char>(numberedReport(i / 4)[i % 4])));
    QCOMPARE(hid.ClosePort(), 1);
}

// A receiver that keeps stopping: nothing hangs, nothing is lost or moved.
void TestMyHidClass::pauseToggledWhileReportsStreamLosesNothing()
{
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    ByteReceiver receiver;
    CMyHidClass hid(&receiver);
    QCOMPARE(hid.OpenPort(0x0483, 0x5750), 1);
    QCOMPARE(hid.StartMonitoring(), 1);
    constexpr int nReports = 2000;
    std::atomic<bool> bFed{false};
    std::thread feeder([&bFed] {
        for (int i = 0; i < nReports; ++i) {
            HidStandIn::queueInput(numberedReport(i));
            std::this_thread::sleep_for(std::chrono::microseconds(150));
        }
        bFed = true;
    });
    for (int i = 0; i < 2000; ++i) {
        // Even rounds pause and odd rounds resume, each for about 100 microseconds, while the
        // feeder keeps adding reports.
        QCOMPARE(hid.setReceivePaused(i % 2 == 0), 1);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        // Running the event loop only in every fiftieth round lets bytes pile up across many
        // pauses, so that bytes taken off the device but not yet delivered are put to the test as
        // well.
        if (i % 50 == 0)
            QCoreApplication::processEvents();
    }
    // Leaves the receiving on whatever the loop's last round did, so that the rest of the stream
    // can arrive.
    QCOMPARE(hid.setReceivePaused(false), 1);
    feeder.join();
    QVERIFY(bFed);

    QTRY_COMPARE_WITH_TIMEOUT(receiver.received.size(), size_t(nReports * 4), 20000);
    for (int i = 0; i < nReports * 4; ++i) {
        // Byte 1029 is byte 1 of report 257, which is 0x0101, so 1 is expected there; the same
        // byte of report 1 is 0, which tells the two reports apart.
        const qintptr nExpected = static_cast<unsigned char>(numberedReport(i / 4)[i % 4]);
        QVERIFY2(receiver.received[i].lParam == nExpected, qPrintable(QStringLiteral("byte %1").arg(i)));
    }
    QCOMPARE(hid.ClosePort(), 1);
}

// A receiver that starts afresh: what waited, on the device or taken off it,
// is gone; what comes after is delivered.
void TestMyHidClass::dropQueuedInputAfterAPauseDropsWhatWaited()
{
    HidStandIn::attachDevice(0x0483, 0x5750, kHidrawPath);
    ByteReceiver receiver;
    CMyHidClass hid(&receiver);
    // With no port open there is nothing to drop, and the call says so with 0.
    QCOMPARE(hid.dropQueuedInput(), qint64(0));
    QCOMPARE(hid.OpenPort(0x0483, 0x5750), 1);
    QCOMPARE(hid.StartMonitoring(), 1);
    QVERIFY(HidStandIn::waitUntilReading(5000));
    // Taken off the device, not yet delivered: this thread runs no events.
    HidStandIn::queueInput(numberedReport(1));
    // A plain sleep and not qWait, which would run the event loop and deliver the report.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The pause also holds back bytes already taken off the device. The qWait that follows runs
    // the event loop, and report 1 must still be undelivered after it for the drop to count it.
    QCOMPARE(hid.setReceivePaused(true), 1);
    // The slice being read when the pause came ends empty.
    QTest::qWait(50);
    HidStandIn::queueInput(numberedReport(2));
    HidStandIn::queueInput(numberedReport(3));

    // The 4 are the bytes of report 1, already taken off the device. Reports 2 and 3, still
    // waiting on the device, are discarded too but are not part of the number.
    QCOMPARE(hid.dropQueuedInput(), qint64(4));
    QCOMPARE(hid.setReceivePaused(false), 1);
    // Anything that survived the drop would come in now, ahead of report 9, and show up in the
    // checks below.
    QTest::qWait(100);
    HidStandIn::queueInput(numberedReport(9));

    QTRY_COMPARE(receiver.received.size(), size_t(4));
    QTest::qWait(100);
    QCOMPARE(receiver.received.size(), size_t(4));
    // The low byte of the number comes first, so the first byte received names the report: 9, and
    // not 1, 2 or 3.
    QCOMPARE(receiver.received[0].lParam, qintptr(9));
    QCOMPARE(hid.ClosePort(), 1);
}

// Makes a QCoreApplication, which is enough for the event loop that the receivers and the QTRY
// macros need, and works without a display.
QTEST_GUILESS_MAIN(TestMyHidClass)
#include "tst_myhidclass.moc"
