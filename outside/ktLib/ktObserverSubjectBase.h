#pragma once

#include "ktLibGlobal.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace ktLib {

class ktObserverBase;

// The notifying side of the observer pair. Delivery is synchronous, on the
// thread that calls NotifyObservers. An observer subscribed with an empty set
// of message ids receives every message.
class KTLIB_EXPORT ktObserverSubjectBase
{
public:
    ktObserverSubjectBase();
    ~ktObserverSubjectBase();

    ktObserverSubjectBase(const ktObserverSubjectBase&) = delete;
    ktObserverSubjectBase& operator=(const ktObserverSubjectBase&) = delete;

    virtual void RegisterObserver(ktObserverBase* pObserver, const std::set<unsigned long>& msgIds);
    virtual void RegisterObserver(ktObserverBase* pObserver, unsigned long nMsgId);
    virtual void UnregisterObserver(ktObserverBase* pObserver, const std::set<unsigned long>& msgIds);
    virtual void UnregisterObserver(ktObserverBase* pObserver, unsigned long nMsgId);
    virtual void NotifyObservers(int nMsgId, unsigned long nContext, unsigned int wParam, long lParam);

private:
    friend class ktObserverBase;

    struct Subscription {
        bool bAllMessages = false;
        std::set<unsigned long> msgIds;
    };

    // Drops the observer whatever it subscribed to; used when it goes away.
    void forgetObserver(ktObserverBase* pObserver);
    bool wantsMessage(ktObserverBase* pObserver, unsigned long nMsgId) const;

    mutable std::mutex m_mutex;
    std::map<ktObserverBase*, Subscription> m_observers;
    // Shared with running notifications so that they notice when the subject
    // is destroyed by one of the observers it is calling.
    std::shared_ptr<bool> m_pAlive;
};

} // namespace ktLib
