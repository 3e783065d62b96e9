/*
 * Subscribes to the controller's connect message and stores the flag and arrival time of each one
 * at the same index of two vectors. One mutex guards both, and the getters return copies made
 * under it. states() and times() lock separately, so a notification between the two calls can make
 * their lengths differ.
 */
#include "LinkObserver.h"

#include "Robot/RobotController.h"

LinkObserver::LinkObserver(CRobotController* pController)
{
    // Started before subscribing, so that no notification can be timed on a clock that is not
    // running.
    m_clock.start();
    AddSubscribe(pController, WM_MSG_ROBOT_CONNECT, 0);
}

std::vector<unsigned int> LinkObserver::states() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_states;
}

std::vector<qint64> LinkObserver::times() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_times;
}

qint64 LinkObserver::now() const
{
    return m_clock.elapsed();
}

void LinkObserver::OnNotify(const ktLib::ktObserverSubjectBase*, int nMsgId, unsigned long, unsigned int wParam,
                            long)
{
    if (static_cast<unsigned int>(nMsgId) != WM_MSG_ROBOT_CONNECT)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_states.push_back(wParam);
    m_times.push_back(m_clock.elapsed());
}
