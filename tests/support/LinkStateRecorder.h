#pragma once

#include "ktObserverBase.h"

#include <QElapsedTimer>

#include <mutex>
#include <vector>

class CRobotController;

// Records the controller's link-state notifications: the connected flag of
// each WM_MSG_ROBOT_CONNECT and when it came. Notifications arrive on the
// controller's threads, so every reading is a copy taken under the lock.
class LinkStateRecorder : public ktLib::ktObserverBase
{
public:
    // Subscribes to the controller's link-state message; with none, the
    // user subscribes (AddSubscribe) once there is a controller.
    explicit LinkStateRecorder(CRobotController* pController = nullptr);

    // The connected flags, in the order they came.
    std::vector<unsigned int> states() const;
    // Milliseconds from construction to each notification.
    std::vector<double> times() const;
    // Milliseconds since construction, on the clock of times().
    double now() const;
    // Forgets what was recorded; the clock runs on.
    void clear();

    void OnNotify(const ktLib::ktObserverSubjectBase* pSubject, int nMsgId, unsigned long nContext,
                  unsigned int wParam, long lParam) override;

private:
    mutable std::mutex m_mutex;
    QElapsedTimer m_clock;
    std::vector<unsigned int> m_states;
    std::vector<double> m_times;
};
