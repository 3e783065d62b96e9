#pragma once

#include "ktLibGlobal.h"

#include <QEvent>
#include <QObject>
#include <QString>

#include <cstddef>

namespace ktLib {

// An event that carries a Windows-style message: id, context and the two
// message parameters.
class KTLIB_EXPORT ktEvent : public QEvent
{
public:
    explicit ktEvent(QEvent::Type type);
    ~ktEvent() override;

    // A posted event is made on the posting thread and freed on the
    // receiving one: a small cache of freed blocks keeps a stream of such
    // hand-overs out of the general allocator.
    static void* operator new(std::size_t nBytes);
    static void operator delete(void* pBlock, std::size_t nBytes) noexcept;

    qint32 m_nFlag = 1;
    QObject* m_pReceiver = nullptr;
    quint32 m_nContext = 0;
    quint32 m_nMsgId = 0;
    quintptr m_wParam = 0;
    qintptr m_lParam = 0;
    QString m_strText;
};

} // namespace ktLib
