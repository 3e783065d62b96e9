#include "Robot/MyHidClass.h"
#include "RobotLogging.h"
#include "private/ForeignCallError.h"

#include "private/HidReportDescriptor.h"
#include "Robot/PortEvents.h"
#include "private/ReceivedBytesRelay.h"
#include "TavrelCommon.h"
#include "TavrelRobotLog.h"

#include <QDebug>
#include <QFile>
#include <QString>

#include <hidapi.h>

#include <chrono>
#include <cstring>
#include <system_error>
#include <vector>

namespace {

constexpr int kReadBufferBytes = 512;
// The receive thread reads in slices under the device lock and checks its
// flag between them; the slice bounds how long a send waits for the lock and
// how long stopping the thread takes.
constexpr int kReadSliceMs = 10;
// An unplugged device fails every read at once; pausing keeps the thread
// from spinning a core until it is stopped.
constexpr auto kFailedReadPause = std::chrono::milliseconds(50);

QString hexDump(const unsigned char* pBytes, int nCount)
{
    QString strText;
    strText.reserve(nCount * 3);
    for (int i = 0; i < nCount; ++i)
        strText += QString::asprintf("%02X ", pBytes[i]);
    return strText;
}

int outputReportBytesOf(hid_device* pDevice)
{
    const hid_device_info* pInfo = hid_get_device_info(pDevice);
    if (!pInfo || !pInfo->path)
        return 0;
    return CHidReportDescriptor::largestOutputReportBytes(
        CHidReportDescriptor::readForHidrawNode(QFile::decodeName(pInfo->path)));
}

} // namespace

CMyHidClass::CMyHidClass(QObject* pReceiver)
    : IMyPortInterface(pReceiver, 1)
    , m_pHidDevice(nullptr)
    , m_bOpen(false)
    , m_bLineLost(false)
    , m_bReceiving(0)
    , m_pRelay(nullptr)
    , m_nOutputReportBytes(0)
    , m_nDeviceWaiters(0)
{
}

CMyHidClass::~CMyHidClass()
{
    ClosePort();
}

int CMyHidClass::SendData(unsigned char* pData, int nLen)
{
    if (!pData || nLen <= 0)
        return 1;
    const std::unique_lock<std::mutex> lock = lockDevice();
    if (!m_pHidDevice) {
        qCWarning(lcRobotHid, "CMyHidClass: %d bytes not sent, the HID device is not open", nLen);
        return 0;
    }
    TavrelRobotLog::getInstance()->printDebug(QStringLiteral("xxxxxxxxxxxxxxx Before HID write"));
    // Byte 0 stays zero: the report id.
    if (!writeReport(pData, nLen, 1))
        return 0;
    const QString strText = QStringLiteral("HID sended ") + hexDump(pData, nLen);
    qCDebug(lcRobotHid, "%s", qUtf8Printable(strText));
    TavrelRobotLog::getInstance()->printDebug(strText);
    return 1;
}

// Read without the device mutex, which a slow write holds.
int CMyHidClass::IsOpen()
{
    return m_bOpen ? 1 : 0;
}

bool CMyHidClass::isLineLost()
{
    return m_bOpen && m_bLineLost;
}

RobotSystemError CMyHidClass::recordFailedCall()
{
    const RobotSystemError error = LastForeignCallError();
    recordSystemError(error);
    return error;
}

std::unique_lock<std::mutex> CMyHidClass::lockDevice()
{
    ++m_nDeviceWaiters;
    std::unique_lock<std::mutex> lock(m_mutexDevice);
    --m_nDeviceWaiters;
    return lock;
}

int CMyHidClass::OpenPort(unsigned long nVID, unsigned long nPID)
{
    const std::lock_guard<std::mutex> lifecycle(m_mutexLifecycle);
    const std::unique_lock<std::mutex> lock = lockDevice();
    if (m_pHidDevice)
        return 1;
    return opened(
        hid_open(static_cast<unsigned short>(nVID & 0xFFFF), static_cast<unsigned short>(nPID & 0xFFFF), nullptr));
}

int CMyHidClass::openPortByName(const QString& strName)
{
    const std::lock_guard<std::mutex> lifecycle(m_mutexLifecycle);
    const std::unique_lock<std::mutex> lock = lockDevice();
    if (m_pHidDevice)
        return 1;
    return opened(hid_open_path(QFile::encodeName(strName).constData()));
}

// With both locks held: takes the device hidapi just opened, or its failure.
int CMyHidClass::opened(hid_device* pDevice)
{
    m_pHidDevice = pDevice;
    if (!m_pHidDevice) {
        recordFailedCall();
        return 0;
    }
    const hid_device_info* pInfo = hid_get_device_info(m_pHidDevice);
    {
        const std::lock_guard<std::mutex> nameLock(m_mutexName);
        m_strPath = pInfo && pInfo->path ? QFile::decodeName(pInfo->path) : QString();
    }
    m_nOutputReportBytes = outputReportBytesOf(m_pHidDevice);
    m_bLineLost = false;
    recordSystemError(RobotSystemError());
    m_bOpen = true;
    return 1;
}

QString CMyHidClass::portName() const
{
    const std::lock_guard<std::mutex> nameLock(m_mutexName);
    return m_bOpen ? m_strPath : QString();
}

int CMyHidClass::ClosePort()
{
    const std::lock_guard<std::mutex> lifecycle(m_mutexLifecycle);
    joinReceiveThread();
    const std::unique_lock<std::mutex> lock = lockDevice();
    m_bOpen = false;
    m_bLineLost = false;
    if (m_pHidDevice) {
        hid_close(m_pHidDevice);
        m_pHidDevice = nullptr;
        m_nOutputReportBytes = 0;
    }
    return 1;
}

int CMyHidClass::StartMonitoring()
{
    const std::lock_guard<std::mutex> lifecycle(m_mutexLifecycle);
    if (!m_bOpen)
        return 0;
    if (m_hReceiveThread.joinable())
        return 1;
    m_bReceiving = 1;
    m_pRelay = CReceivedBytesRelay::create(m_pReceiver, 0);
    try {
        m_hReceiveThread = std::thread(&CMyHidClass::HidReceiveThread, this);
    } catch (const std::system_error& error) {
        qCWarning(lcRobotHid, "CMyHidClass: cannot start the receive thread: %s", error.what());
        joinReceiveThread();
        return 0;
    }
    return 1;
}

int CMyHidClass::StopMonitoring()
{
    const std::lock_guard<std::mutex> lifecycle(m_mutexLifecycle);
    m_bReceiving = 0;
    if (m_pRelay)
        m_pRelay->hold();
    {
        const std::unique_lock<std::mutex> lock = lockDevice();
        if (m_pHidDevice) {
            static const unsigned char szQuit[] = "quit";
            // The text goes where the report id would: the firmware reads it so.
            writeReport(szQuit, static_cast<int>(sizeof(szQuit)), 0);
        }
    }
    joinReceiveThread();
    return 1;
}

int CMyHidClass::setReceivePaused(bool bPaused)
{
    if (!m_hReceiveThread.joinable())
        return 0;
    if (m_pRelay && bPaused)
        m_pRelay->hold();
    else if (m_pRelay)
        m_pRelay->resume();
    return 1;
}

qint64 CMyHidClass::dropQueuedInput()
{
    return m_pRelay ? m_pRelay->dropPending() : 0;
}

int CMyHidClass::Init()
{
    return 1;
}

void CMyHidClass::HidReceiveThread(CMyHidClass* pThis)
{
    pThis->receiveLoop();
}

// Reads one slice under the device lock; -1, with the error kept and in
// error, when the read failed.
int CMyHidClass::readSlice(unsigned char* pBuffer, size_t nBytes, RobotSystemError& error)
{
    // A send or stop waiting for the lock goes first.
    while (m_nDeviceWaiters > 0)
        std::this_thread::yield();
    const std::lock_guard<std::mutex> lock(m_mutexDevice);
    const int nRead = hid_read_timeout(m_pHidDevice, pBuffer, nBytes, kReadSliceMs);
    if (nRead < 0)
        error = recordFailedCall();
    return nRead;
}

void CMyHidClass::receiveLoop()
{
    // The device stays open until this thread is joined (ClosePort).
    bool bFailing = false;
    unsigned char buffer[kReadBufferBytes];
    while (m_bReceiving) {
        std::memset(buffer, 0, sizeof(buffer));
        RobotSystemError error;
        const int nRead = readSlice(buffer, sizeof(buffer), error);
        if (nRead > 0) {
            bFailing = false;
            TavrelRobotLog::getInstance()->printDebug(
                QStringLiteral("Hid received byte numer: %1\n").arg(nRead) + hexDump(buffer, nRead));
            // One report, one hand-over.
            if (m_pRelay)
                m_pRelay->handOver(buffer, nRead);
        } else if (nRead < 0) {
            if (!bFailing)
                qCWarning(lcRobotHid, "CMyHidClass: reading the HID device failed (%s); retrying until monitoring stops",
                         qUtf8Printable(error.strText));
            bFailing = true;
            if (!m_bLineLost.exchange(true))
                PostMsgEvent(m_pReceiver, static_cast<int>(WM_MSG_PORT_LINE_LOST), 0, 0, 0);
            std::this_thread::sleep_for(kFailedReadPause);
        }
    }
}

bool CMyHidClass::writeReport(const unsigned char* pBytes, int nLen, int nOffset)
{
    // Filled with zeros up to one byte more than the device's output report,
    // as the Windows HID driver does, so the robot sees the same bytes on
    // both systems.
    const int nReportBytes = qMax(nOffset + nLen, m_nOutputReportBytes + 1);
    std::vector<unsigned char> report(static_cast<size_t>(nReportBytes), 0);
    std::memcpy(report.data() + nOffset, pBytes, static_cast<size_t>(nLen));
    if (hid_write(m_pHidDevice, report.data(), report.size()) >= 0)
        return true;
    // The device is gone though no removal came (or came yet): the owner
    // closes the link.
    const RobotSystemError error = recordFailedCall();
    if (!m_bLineLost.exchange(true))
        PostMsgEvent(m_pReceiver, static_cast<int>(WM_MSG_PORT_LINE_LOST), 0, 0, 0);
    qCWarning(lcRobotHid, "CMyHidClass: writing a %d-byte report to the HID device failed (%s)", nReportBytes,
             qUtf8Printable(error.strText));
    return false;
}

void CMyHidClass::joinReceiveThread()
{
    m_bReceiving = 0;
    if (m_hReceiveThread.joinable())
        m_hReceiveThread.join();
    if (m_pRelay)
        m_pRelay->release();
    m_pRelay = nullptr;
}
