#include "private/MyHidClass.h"
#include "RobotLogging.h"
#include "private/ForeignCallError.h"

#include "private/HidReportDescriptor.h"
#include "private/HidReportWriter.h"
#include "Robot/PortEvents.h"
#include "private/ReceivedBytesRelay.h"
#include "private/RobotDeviceKind.h"
#include "TavrelCommon.h"
#include "TavrelRobotLog.h"

#include <QDebug>
#include <QFile>
#include <QString>

#include <hidapi.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <vector>

namespace {

constexpr int kReadBufferBytes = 512;
// The receive thread reads in slices in its turn on the device and checks
// its flags between them; the slice bounds how long a send waits for the
// device and how long stopping the thread takes.
constexpr int kReadSliceMs = 10;
// An unplugged device fails every read at once; pausing keeps the thread
// from spinning a core until it is stopped.
constexpr auto kFailedReadPause = std::chrono::milliseconds(50);
// A robot that takes no report for this long takes none: the send fails as
// on a stalled serial line, with the same margin for a busy machine.
constexpr unsigned long kStalledDeviceMs = 2000;
// Stopping must not hang on a stalled robot: its "quit" gets this long.
constexpr unsigned long kQuitBoundMs = 250;

QString hexDump(const unsigned char* pBytes, int nCount)
{
    QString strText;
    strText.reserve(nCount * 3);
    for (int i = 0; i < nCount; ++i)
        strText += QString::asprintf("%02X ", pBytes[i]);
    return strText;
}

// Before the writer thread starts: the only thread on the device.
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
    : IMyPortInterface(pReceiver, RobotPortTypeOf(RobotDevice::Kind::Hid))
    , m_bOpen(false)
    , m_bLineLost(false)
    , m_bReceiving(0)
    , m_nOutputReportBytes(0)
    , m_pRelay(nullptr)
{
}

CMyHidClass::~CMyHidClass()
{
    ClosePort();
}

// ---- sending ----

int CMyHidClass::SendData(unsigned char* pData, int nLen)
{
    if (!pData || nLen <= 0)
        return 1;
    const std::shared_ptr<CHidReportWriter> pWriter = writer();
    if (!pWriter) {
        qCWarning(lcRobotHid, "CMyHidClass: %d bytes not sent, the HID device is not open", nLen);
        return 0;
    }
    TavrelRobotLog::getInstance()->printDebug(QStringLiteral("xxxxxxxxxxxxxxx Before HID write"));
    // Byte 0 stays zero: the report id.
    if (writeReport(*pWriter, pData, nLen, 1, kStalledDeviceMs) != ReportSent::Yes)
        return 0;
    const QString strText = QStringLiteral("HID sended ") + hexDump(pData, nLen);
    qCDebug(lcRobotHid, "%s", qUtf8Printable(strText));
    TavrelRobotLog::getInstance()->printDebug(strText);
    return 1;
}

CMyHidClass::ReportSent CMyHidClass::writeReport(CHidReportWriter& writer, const unsigned char* pBytes, int nLen,
                                                 int nOffset, unsigned long nBoundMs)
{
    // Filled with zeros up to one byte more than the device's output report,
    // as the Windows HID driver does, so the robot sees the same bytes on
    // both systems.
    const int nReportBytes = qMax(nOffset + nLen, m_nOutputReportBytes.load() + 1);
    std::vector<unsigned char> report(static_cast<size_t>(nReportBytes), 0);
    std::memcpy(report.data() + nOffset, pBytes, static_cast<size_t>(nLen));
    const CHidReportWriter::Result result =
        writer.write(std::move(report), sendAbortEvent(), static_cast<DWORD>(nBoundMs));
    switch (result.outcome) {
    case CHidReportWriter::Outcome::Written:
        return ReportSent::Yes;
    case CHidReportWriter::Outcome::Stopped:
        // The owner's doing, not the device's: nothing to record.
        qCDebug(lcRobotHid, "CMyHidClass: a %d-byte report was not sent, the send was aborted", nReportBytes);
        return ReportSent::No;
    case CHidReportWriter::Outcome::Stalled:
        // A robot that takes no reports is stalled, not gone: the line stays.
        recordSystemError(RobotSystemError::fromCode(ERROR_SEM_TIMEOUT));
        qCWarning(lcRobotHid, "CMyHidClass: the HID device took no %d-byte report within %lu ms (it is stalled); the send failed",
                 nReportBytes, nBoundMs);
        return ReportSent::No;
    case CHidReportWriter::Outcome::Closed:
        qCWarning(lcRobotHid, "CMyHidClass: a %d-byte report was not sent, the HID device was closed", nReportBytes);
        return ReportSent::No;
    case CHidReportWriter::Outcome::Failed:
        break;
    }
    // The device is gone though no removal came (or came yet): the owner
    // closes the link.
    recordSystemError(result.error);
    if (!m_bLineLost.exchange(true))
        PostMsgEvent(m_pReceiver, static_cast<int>(WM_MSG_PORT_LINE_LOST), 0, 0, 0);
    qCWarning(lcRobotHid, "CMyHidClass: writing a %d-byte report to the HID device failed (%s)", nReportBytes,
             qUtf8Printable(result.error.strText));
    return ReportSent::No;
}

// ---- opening and closing ----

// Read without any lock a slow write could hold.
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

std::shared_ptr<CHidReportWriter> CMyHidClass::writer() const
{
    const std::lock_guard<std::mutex> lock(m_mutexDevice);
    return m_pWriter;
}

int CMyHidClass::OpenPort(unsigned long nVID, unsigned long nPID)
{
    const std::lock_guard<std::mutex> lifecycle(m_mutexLifecycle);
    if (writer())
        return 1;
    errno = 0;
    return opened(
        hid_open(static_cast<unsigned short>(nVID & 0xFFFF), static_cast<unsigned short>(nPID & 0xFFFF), nullptr));
}

int CMyHidClass::openPortByName(const QString& strName)
{
    const std::lock_guard<std::mutex> lifecycle(m_mutexLifecycle);
    if (writer())
        return 1;
    errno = 0;
    return opened(hid_open_path(QFile::encodeName(strName).constData()));
}

// With m_mutexLifecycle held: takes the device hidapi just opened, or its
// failure.
int CMyHidClass::opened(hid_device* pDevice)
{
    if (!pDevice) {
        recordFailedCall();
        return 0;
    }
    const hid_device_info* pInfo = hid_get_device_info(pDevice);
    const QString strPath = pInfo && pInfo->path ? QFile::decodeName(pInfo->path) : QString();
    m_nOutputReportBytes = outputReportBytesOf(pDevice);
    RobotSystemError error;
    std::shared_ptr<CHidReportWriter> pWriter = CHidReportWriter::start(pDevice, error);
    if (!pWriter) {
        hid_close(pDevice);
        recordSystemError(error);
        qCWarning(lcRobotHid, "CMyHidClass: cannot start the HID writer thread: %s", qUtf8Printable(error.strText));
        return 0;
    }
    {
        const std::lock_guard<std::mutex> nameLock(m_mutexName);
        m_strPath = strPath;
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutexDevice);
        m_pWriter = std::move(pWriter);
    }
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
    m_bOpen = false;
    m_bLineLost = false;
    closeDevice();
    return 1;
}

// With m_mutexLifecycle held and no receive thread.
void CMyHidClass::closeDevice()
{
    std::shared_ptr<CHidReportWriter> pWriter;
    {
        const std::lock_guard<std::mutex> lock(m_mutexDevice);
        pWriter.swap(m_pWriter);
    }
    // Sends still waiting on it end with "closed"; a write stuck in the
    // device keeps it open until it returns.
    if (pWriter)
        pWriter->close();
    m_nOutputReportBytes = 0;
}

// ---- receiving ----

int CMyHidClass::StartMonitoring()
{
    const std::lock_guard<std::mutex> lifecycle(m_mutexLifecycle);
    if (!m_bOpen)
        return 0;
    if (m_hReceiveThread.joinable())
        return 1;
    m_bReceiving = 1;
    {
        const std::lock_guard<std::mutex> lock(m_mutexReceive);
        m_pRelay = CReceivedBytesRelay::create(m_pReceiver, 0);
        m_bReceivePaused = false;
        m_bDiscardQueued = false;
        m_bThreadRunning = true;
    }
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
    {
        const std::lock_guard<std::mutex> lock(m_mutexReceive);
        if (m_pRelay)
            m_pRelay->hold();
    }
    joinReceiveThread();
    if (const std::shared_ptr<CHidReportWriter> pWriter = writer()) {
        static const unsigned char szQuit[] = "quit";
        // The text goes where the report id would: the firmware reads it so.
        writeReport(*pWriter, szQuit, static_cast<int>(sizeof(szQuit)), 0, kQuitBoundMs);
    }
    return 1;
}

int CMyHidClass::setReceivePaused(bool bPaused)
{
    const std::lock_guard<std::mutex> lock(m_mutexReceive);
    if (!m_bThreadRunning)
        return 0;
    m_bReceivePaused = bPaused;
    if (m_pRelay && bPaused)
        m_pRelay->hold();
    else if (m_pRelay)
        m_pRelay->resume();
    m_receiveChanged.notify_all();
    return 1;
}

// The reports the device queued are not counted: only the receive thread
// may call on the device, and it drops them when it next reads.
qint64 CMyHidClass::dropQueuedInput()
{
    const std::lock_guard<std::mutex> lock(m_mutexReceive);
    if (!m_bThreadRunning)
        return 0;
    m_bDiscardQueued = true;
    ++m_nDropGeneration;
    m_receiveChanged.notify_all();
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

bool CMyHidClass::waitWhilePaused(bool& bDiscard, quint64& nDropGeneration)
{
    std::unique_lock<std::mutex> lock(m_mutexReceive);
    m_receiveChanged.wait(lock, [this] { return !m_bReceiving || !m_bReceivePaused; });
    bDiscard = m_bDiscardQueued;
    m_bDiscardQueued = false;
    nDropGeneration = m_nDropGeneration;
    return m_bReceiving != 0;
}

bool CMyHidClass::droppedSince(quint64 nDropGeneration)
{
    const std::lock_guard<std::mutex> lock(m_mutexReceive);
    return m_nDropGeneration != nDropGeneration;
}

int CMyHidClass::readSlice(CHidReportWriter& writer, unsigned char* pBuffer, size_t nBytes, int nTimeoutMs,
                           RobotSystemError& error)
{
    // Waits (without spinning) while a write is queued or inside the device.
    if (!writer.takeTurn([this] { return !m_bReceiving; }))
        return 0;
    errno = 0;
    const int nRead = hid_read_timeout(writer.device(), pBuffer, nBytes, nTimeoutMs);
    if (nRead < 0)
        error = recordFailedCall();
    writer.endTurn();
    return nRead;
}

void CMyHidClass::discardQueuedReports(CHidReportWriter& writer)
{
    unsigned char buffer[kReadBufferBytes];
    RobotSystemError error;
    while (m_bReceiving && readSlice(writer, buffer, sizeof(buffer), 0, error) > 0) {
    }
}

void CMyHidClass::receiveLoop()
{
    // Started with the device open; it stays open until this thread is
    // joined (ClosePort).
    const std::shared_ptr<CHidReportWriter> pWriter = writer();
    if (!pWriter)
        return;
    bool bFailing = false;
    unsigned char buffer[kReadBufferBytes];
    bool bDiscard = false;
    quint64 nDropGeneration = 0;
    while (waitWhilePaused(bDiscard, nDropGeneration)) {
        if (bDiscard)
            discardQueuedReports(*pWriter);
        std::memset(buffer, 0, sizeof(buffer));
        RobotSystemError error;
        const int nRead = readSlice(*pWriter, buffer, sizeof(buffer), kReadSliceMs, error);
        if (nRead > 0) {
            bFailing = false;
            // The owner dropped the input while this report was being taken
            // off the device: it goes with the rest.
            if (droppedSince(nDropGeneration))
                continue;
            TavrelRobotLog::getInstance()->printDebug(
                QStringLiteral("Hid received byte numer: %1\n").arg(nRead) + hexDump(buffer, nRead));
            // One report, one hand-over.
            if (m_pRelay) {
                m_pRelay->handOver(buffer, nRead);
                // A drop that came between the check and the hand-over found
                // the relay without it; only this thread adds to the relay,
                // so what it holds now is this report.
                if (droppedSince(nDropGeneration))
                    m_pRelay->dropPending();
            }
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

void CMyHidClass::joinReceiveThread()
{
    {
        // Under the lock, so that the thread's pause wait cannot miss it.
        const std::lock_guard<std::mutex> lock(m_mutexReceive);
        m_bReceiving = 0;
        m_receiveChanged.notify_all();
    }
    if (const std::shared_ptr<CHidReportWriter> pWriter = writer())
        pWriter->wakeWaiters();
    if (m_hReceiveThread.joinable())
        m_hReceiveThread.join();
    CReceivedBytesRelay* pRelay = nullptr;
    {
        const std::lock_guard<std::mutex> lock(m_mutexReceive);
        pRelay = m_pRelay;
        m_pRelay = nullptr;
        m_bThreadRunning = false;
        m_bReceivePaused = false;
    }
    if (pRelay)
        pRelay->release();
}
