#include "TavrelCommon.h"

#include "ktEvent.h"

#include <QCoreApplication>

void PostMsgEvent(QObject* pReceiver, int nMsgId, unsigned long nContext, unsigned int wParam, long lParam)
{
    if (!pReceiver)
        return;
    auto* pEvent = new ktLib::ktEvent(static_cast<QEvent::Type>(nMsgId));
    pEvent->m_nFlag = 1;
    pEvent->m_pReceiver = pReceiver;
    pEvent->m_nContext = static_cast<quint32>(nContext);
    pEvent->m_nMsgId = static_cast<quint32>(nMsgId);
    pEvent->m_wParam = wParam;
    pEvent->m_lParam = lParam;
    QCoreApplication::postEvent(pReceiver, pEvent, 0);
}
