/*
 * Stores the fields of each ktEvent sent to the object, in arrival order, and answers queries from
 * that list. Other events go on to QObject.
 */
#include "PortEventRecorder.h"

#include "Robot/PortEvents.h"
#include "ktEvent.h"

QByteArray PortEventRecorder::bytes() const
{
    QByteArray received;
    for (const RecordedPortEvent& recorded : events) {
        if (recorded.nType == static_cast<int>(WM_MSG_PORT_BYTE_RECEIVED))
            received.append(static_cast<char>(recorded.lParam));
    }
    return received;
}

int PortEventRecorder::countOf(unsigned int nType) const
{
    int nCount = 0;
    for (const RecordedPortEvent& recorded : events)
        nCount += recorded.nType == static_cast<int>(nType) ? 1 : 0;
    return nCount;
}

bool PortEventRecorder::event(QEvent* pEvent)
{
    auto* pPortEvent = dynamic_cast<ktLib::ktEvent*>(pEvent);
    if (!pPortEvent)
        return QObject::event(pEvent);
    // The fields are copied because the event does not outlive its delivery. The callback gets
    // this copy, so it may clear the list.
    const RecordedPortEvent recorded{static_cast<int>(pEvent->type()), pPortEvent->m_nMsgId, pPortEvent->m_nContext,
                                     pPortEvent->m_wParam, pPortEvent->m_lParam};
    events.append(recorded);
    if (onEvent)
        onEvent(recorded);
    return true;
}
