#include "private/HidLingeringWriters.h"

#include <cstdio>

CHidLingeringWriters& CHidLingeringWriters::instance()
{
    static CHidLingeringWriters s_instance;
    return s_instance;
}

void CHidLingeringWriters::adopt(std::thread thread, std::shared_ptr<const std::atomic<bool>> pEnded)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    reapEnded();
    m_writers.push_back({std::move(thread), std::move(pEnded)});
}

int CHidLingeringWriters::count()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    reapEnded();
    return static_cast<int>(m_writers.size());
}

// A thread whose flag is set has nothing left to do but return, so the join
// is short and never waits on the device.
void CHidLingeringWriters::reapEnded()
{
    for (auto it = m_writers.begin(); it != m_writers.end();) {
        if (*it->pEnded) {
            it->thread.join();
            it = m_writers.erase(it);
        } else {
            ++it;
        }
    }
}

CHidLingeringWriters::~CHidLingeringWriters()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    reapEnded();
    if (m_writers.empty())
        return;
    // The process is ending and cannot wait for a robot that takes no
    // reports (Ctrl-C on a stalled robot must not hang); the system ends the
    // write with the process. Plain stdio: the logging categories may be gone
    // by now.
    std::fprintf(stderr, "tavrel.hid: %d write(s) to a HID device still waiting in the system at exit; left to it\n",
                 static_cast<int>(m_writers.size()));
    for (Writer& writer : m_writers)
        writer.thread.detach();
}
