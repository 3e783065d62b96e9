/*
 * Holds each observer's subscription and delivers messages to it synchronously. Registering merges
 * ids into the observer's entry, and NotifyObservers walks a copy of the observers, asking
 * wantsMessage again before each callback. The map is guarded by m_mutex, which is released while
 * observers are called, so a callback can register or unregister without deadlock.
 */
#include "ktObserverSubjectBase.h"
#include "ktObserverBase.h"

#include <vector>

namespace ktLib {

ktObserverSubjectBase::ktObserverSubjectBase()
    : m_pAlive(std::make_shared<bool>(true))
{
}

ktObserverSubjectBase::~ktObserverSubjectBase()
{
    *m_pAlive = false;
    std::vector<ktObserverBase*> observers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& entry : m_observers)
            observers.push_back(entry.first);
        m_observers.clear();
    }
    // Done outside the lock: forgetSubject takes the observer's own mutex.
    for (ktObserverBase* pObserver : observers)
        pObserver->forgetSubject(this);
}

void ktObserverSubjectBase::RegisterObserver(ktObserverBase* pObserver, const std::set<unsigned long>& msgIds)
{
    if (!pObserver)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Creates the entry on first use, and later calls add to it: registering 5 and then 7 leaves
    // {5, 7}.
    Subscription& subscription = m_observers[pObserver];
    if (msgIds.empty())
        subscription.bAllMessages = true;
    subscription.msgIds.insert(msgIds.begin(), msgIds.end());
}

void ktObserverSubjectBase::RegisterObserver(ktObserverBase* pObserver, unsigned long nMsgId)
{
    RegisterObserver(pObserver, std::set<unsigned long>{nMsgId});
}

void ktObserverSubjectBase::UnregisterObserver(ktObserverBase* pObserver, const std::set<unsigned long>& msgIds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_observers.find(pObserver);
    if (it == m_observers.end())
        return;
    if (msgIds.empty()) {
        m_observers.erase(it);
        return;
    }
    for (unsigned long nMsgId : msgIds)
        it->second.msgIds.erase(nMsgId);
    // An all-messages observer keeps its entry, since removing single ids does not narrow it.
    // Otherwise the entry goes with its last id: {5, 7} less 5 stays, less 7 as well is erased.
    if (!it->second.bAllMessages && it->second.msgIds.empty())
        m_observers.erase(it);
}

void ktObserverSubjectBase::UnregisterObserver(ktObserverBase* pObserver, unsigned long nMsgId)
{
    UnregisterObserver(pObserver, std::set<unsigned long>{nMsgId});
}

void ktObserverSubjectBase::forgetObserver(ktObserverBase* pObserver)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observers.erase(pObserver);
}

bool ktObserverSubjectBase::wantsMessage(ktObserverBase* pObserver, unsigned long nMsgId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_observers.find(pObserver);
    if (it == m_observers.end())
        return false;
    return it->second.bAllMessages || it->second.msgIds.count(nMsgId) != 0;
}

void ktObserverSubjectBase::NotifyObservers(int nMsgId, unsigned long nContext, unsigned int wParam, long lParam)
{
    // Observers may unsubscribe, subscribe others or destroy this subject from
    // inside their callback: work on a copy, check each one is still wanted
    // just before calling it, and stop once the subject is gone.
    const std::shared_ptr<bool> pAlive = m_pAlive;
    std::vector<ktObserverBase*> observers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& entry : m_observers)
            observers.push_back(entry.first);
    }
    // Going through unsigned int keeps the id to 32 bits even where unsigned long has 64: -1
    // becomes 4294967295 on either.
    const unsigned long nId = static_cast<unsigned long>(static_cast<unsigned int>(nMsgId));
    for (ktObserverBase* pObserver : observers) {
        if (!*pAlive)
            return;
        if (!wantsMessage(pObserver, nId))
            continue;
        if (pObserver->OnPreNotify(this, nMsgId, nContext, wParam, lParam) == 0)
            continue;
        // OnPreNotify may itself have unsubscribed the observer or destroyed the subject; pAlive
        // is tested first because wantsMessage reads members.
        if (!*pAlive || !wantsMessage(pObserver, nId))
            continue;
        pObserver->OnNotify(this, nMsgId, nContext, wParam, lParam);
    }
}

} // namespace ktLib
