/*
 * Keeps the observer's set of subjects in step with the subscriptions those subjects hold.
 * AddSubscribe records the subject and then registers with it; RemoveSubscribe and the destructor
 * erase it here and then call forgetObserver. A dying subject comes back through forgetSubject,
 * which changes only this side.
 */
#include "ktObserverBase.h"
#include "ktObserverSubjectBase.h"

#include <vector>

namespace ktLib {

ktObserverBase::ktObserverBase() = default;

ktObserverBase::~ktObserverBase()
{
    std::vector<ktObserverSubjectBase*> subjects;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        subjects.assign(m_subjects.begin(), m_subjects.end());
        m_subjects.clear();
    }
    // Called with m_mutex released, because forgetObserver takes the subject's own mutex and the
    // two are not to be held together.
    for (ktObserverSubjectBase* pSubject : subjects)
        pSubject->forgetObserver(this);
}

void ktObserverBase::AddSubscribe(ktObserverSubjectBase* pSubject, unsigned long nMsgId, int nAllMessages)
{
    if (!pSubject)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_subjects.insert(pSubject);
    }
    if (nAllMessages)
        pSubject->RegisterObserver(this, std::set<unsigned long>{});
    else
        pSubject->RegisterObserver(this, nMsgId);
}

void ktObserverBase::RemoveSubscribe(ktObserverSubjectBase* pSubject)
{
    if (!pSubject)
        return;
    bool bKnown = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        bKnown = m_subjects.erase(pSubject) != 0;
    }
    if (bKnown)
        pSubject->forgetObserver(this);
}

int ktObserverBase::OnPreNotify(const ktObserverSubjectBase*, int, unsigned long, unsigned int, long)
{
    return 1;
}

void ktObserverBase::OnNotify(const ktObserverSubjectBase*, int, unsigned long, unsigned int, long)
{
}

void ktObserverBase::forgetSubject(ktObserverSubjectBase* pSubject)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_subjects.erase(pSubject);
}

} // namespace ktLib
