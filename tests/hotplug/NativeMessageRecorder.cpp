/*
 * Copies the device-change messages that reach the application into m_records and then passes the
 * same message on to the controller, so a test can later ask what was sent to one window. Records
 * stay in order of arrival until clear() empties the list.
 */
#include "NativeMessageRecorder.h"

#include "Robot/RobotController.h"

#include <cstddef>
#include <cstring>

namespace {
QString recordPath(const DEV_BROADCAST_DEVICEINTERFACE_W* pRecord)
{
    const std::size_t nOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    QString strPath;
    // The record's size counts bytes, so the loop steps by two and ends at the record's end even
    // when no terminator was met before it.
    for (std::size_t nPos = nOffset; nPos + 2 <= pRecord->dbcc_size; nPos += 2) {
        quint16 nChar = 0;
        std::memcpy(&nChar, reinterpret_cast<const char*>(pRecord) + nPos, 2);
        if (nChar == 0)
            break;
        strPath.append(QChar(nChar));
    }
    return strPath;
}
}

bool NativeMessageRecorder::nativeEventFilter(const QByteArray& eventType, void* message, TavrelQt::NativeEventResult* result)
{
    MSG* pMsg = static_cast<MSG*>(message);
    if (pMsg->message != WM_DEVICECHANGE)
        return false;
    const auto* pRecord = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(pMsg->lParam);
    m_records.append({eventType, reinterpret_cast<quintptr>(pMsg->hwnd), static_cast<unsigned int>(pMsg->wParam),
                      pRecord->dbcc_classguid, recordPath(pRecord)});
    // The record is stored first, so it is there by the time the controller reacts to the message.
    if (g_pRobotController)
        g_pRobotController->OnDeviceChange(pMsg, TavrelQt::DeviceChangeResult(result));
    // The controller's answer is not returned: false lets the message go on to its normal
    // handling.
    return false;
}

QVector<NativeMessageRecorder::Record> NativeMessageRecorder::recordsFor(quintptr nWindow) const
{
    QVector<Record> records;
    for (const Record& record : m_records) {
        if (record.nWindow == nWindow)
            records.append(record);
    }
    return records;
}

void NativeMessageRecorder::clear()
{
    m_records.clear();
}
