#include "LinkStateRecorder.h"

#include "Robot/RobotController.h"

LinkStateRecorder::LinkStateRecorder(CRobotController* pController)
{
    m_clock.start();
    if (pController)
        AddSubscribe(pController, WM_MSG_ROBOT_CONNECT, 0);
}

std::vector<unsigned int> LinkStateRecorder::states() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_states;
}

std::vector<double> LinkStateRecorder::times() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_times;
}

double LinkStateRecorder::now() const
{
    // Nanoseconds: the benchmarks compare delays to a fraction of a millisecond.
    return m_clock.nsecsElapsed() / 1e6;
}

void LinkStateRecorder::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_states.clear();
    m_times.clear();
}

void LinkStateRecorder::OnNotify(const ktLib::ktObserverSubjectBase*, int nMsgId, unsigned long, unsigned int wParam,
                                 long)
{
    // Users that subscribe to every message get the others here too.
    if (static_cast<unsigned int>(nMsgId) != WM_MSG_ROBOT_CONNECT)
        return;
    const double dAt = now();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_states.push_back(wParam);
    m_times.push_back(dAt);
}
