#pragma once

#include "ktObserverBase.h"

#include <QElapsedTimer>

#include <mutex>
#include <vector>

class CRobotController;

// Records the link-state notifications of the controller: the connected
// flag of each WM_MSG_ROBOT_CONNECT and when it came.
class LinkObserver : public ktLib::ktObserverBase
{
public:
    explicit LinkObserver(CRobotController* pController);

    std::vector<unsigned int> states() const;
    // Milliseconds from construction to each notification.
    std::vector<qint64> times() const;
    // Milliseconds since construction, on the clock of times().
    qint64 now() const;

    void OnNotify(const ktLib::ktObserverSubjectBase* pSubject, int nMsgId, unsigned long nContext,
                  unsigned int wParam, long lParam) override;

private:
    mutable std::mutex m_mutex;
    QElapsedTimer m_clock;
    std::vector<unsigned int> m_states;
    std::vector<qint64> m_times;
};
