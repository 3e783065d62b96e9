#pragma once

#include "ktLibGlobal.h"

#include <mutex>
#include <set>

namespace ktLib {

class ktObserverSubjectBase;

// The receiving side of the observer pair. It remembers its subjects so that
// neither side can call the other after it is gone.
class KTLIB_EXPORT ktObserverBase
{
public:
    ktObserverBase();
    virtual ~ktObserverBase();

    ktObserverBase(const ktObserverBase&) = delete;
    ktObserverBase& operator=(const ktObserverBase&) = delete;

    // Subscribes to nMsgId of the subject, or to every message it sends when
    // nAllMessages is nonzero. A null subject is ignored.
    void AddSubscribe(ktObserverSubjectBase* pSubject, unsigned long nMsgId, int nAllMessages);
    // Ends every subscription to the subject.
    void RemoveSubscribe(ktObserverSubjectBase* pSubject);

    // Called before OnNotify; a zero result skips the delivery.
    virtual int OnPreNotify(const ktObserverSubjectBase* pSubject, int nMsgId, unsigned long nContext,
                            unsigned int wParam, long lParam);
    virtual void OnNotify(const ktObserverSubjectBase* pSubject, int nMsgId, unsigned long nContext,
                          unsigned int wParam, long lParam);

private:
    friend class ktObserverSubjectBase;

    void forgetSubject(ktObserverSubjectBase* pSubject);

    std::mutex m_mutex;
    std::set<ktObserverSubjectBase*> m_subjects;
};

} // namespace ktLib
