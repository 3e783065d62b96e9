#include "private/BusyDeviceWatch.h"

#include "RobotLogging.h"

#include "DeviceNodeHold.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

// Two kinds of wait, both descriptors on the event loop:
// - a holder's exit, on a pidfd (Linux 5.3 and later): readable once the
//   process has ended, by which time the kernel has closed its files and
//   dropped its lock;
// - the node let go by a holder that keeps running, on inotify's close
//   events for the node. Any close of the node wakes it (another program's
//   look at the port, our own status probe), so each one is checked against
//   an open of our own made for that: the lock is free and the terminal not
//   exclusive. That open takes no lock and changes no setting of the line.
struct BusyDeviceWatch::Waits {
    struct Node {
        int nWatch = -1;
        int nFd = -1;  // -1: the node did not open (exclusive to its holder); every close counts
    };
    int nInotifyFd = -1;
    std::vector<Node> nodes;
    std::vector<int> pidFds;
    // Children of the watch, deleted later: one may be emitting as it is cleared.
    std::vector<QSocketNotifier*> notifiers;

    // Reads the node events that came; true when a holder let go.
    bool nodeLetGo() const;
};

namespace {

// Whether another program still holds the node open through nFd: its lock,
// or the terminal's exclusive mode.
bool stillHeld(int nFd)
{
    if (nFd < 0)
        return false;
    const DeviceNodeHold hold = LookAtDeviceNode(nFd);
    if (hold == DeviceNodeHold::Failed)
        qCWarning(lcRobotLink, "BusyDeviceWatch: cannot tell whether a node is held: %s", std::strerror(errno));
    return hold == DeviceNodeHold::Locked || hold == DeviceNodeHold::Exclusive;
}

int openPidFd(qint64 nPid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(nPid), 0u));
}

void closeFd(int nFd)
{
    if (nFd >= 0 && close(nFd) != 0)
        qCWarning(lcRobotLink, "BusyDeviceWatch: close failed: %s", std::strerror(errno));
}

}  // namespace

BusyDeviceWatch::BusyDeviceWatch(QObject* parent)
    : QObject(parent)
    , m_pWaits(new Waits)
{
}

BusyDeviceWatch::~BusyDeviceWatch()
{
    clear();
}

bool BusyDeviceWatch::isWatching() const
{
    return !m_pWaits->nodes.empty() || !m_pWaits->pidFds.empty();
}

void BusyDeviceWatch::clear()
{
    ++m_nGeneration;
    Waits& waits = *m_pWaits;
    // Disabled before their descriptors close, so the event loop never
    // watches a closed descriptor.
    for (QSocketNotifier* pNotifier : waits.notifiers) {
        pNotifier->setEnabled(false);
        pNotifier->deleteLater();
    }
    for (const Waits::Node& node : waits.nodes)
        closeFd(node.nFd);
    for (int nPidFd : waits.pidFds)
        closeFd(nPidFd);
    closeFd(waits.nInotifyFd);
    *m_pWaits = Waits();
}

bool BusyDeviceWatch::waitFor(const QString& strNode, const QList<qint64>& holderPids)
{
    Waits& waits = *m_pWaits;
    bool bWaiting = false;
    bool bGoneAlready = false;
    for (qint64 nPid : holderPids) {
        const int nPidFd = openPidFd(nPid);
        if (nPidFd < 0) {
            // ESRCH: it ended since the probe named it.
            bGoneAlready = bGoneAlready || errno == ESRCH;
            if (errno != ESRCH)
                qCDebug(lcRobotLink, "BusyDeviceWatch: cannot wait for pid %lld to end: %s", nPid,
                        std::strerror(errno));
            continue;
        }
        waits.pidFds.push_back(nPidFd);
        auto* pNotifier = new QSocketNotifier(nPidFd, QSocketNotifier::Read, this);
        connect(pNotifier, &QSocketNotifier::activated, this, &BusyDeviceWatch::release);
        waits.notifiers.push_back(pNotifier);
        bWaiting = true;
    }
    if (waits.nInotifyFd < 0) {
        waits.nInotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (waits.nInotifyFd < 0) {
            qCWarning(lcRobotLink, "BusyDeviceWatch: no inotify instance: %s", std::strerror(errno));
        } else {
            auto* pNotifier = new QSocketNotifier(waits.nInotifyFd, QSocketNotifier::Read, this);
            connect(pNotifier, &QSocketNotifier::activated, this, [this]() {
                if (m_pWaits->nodeLetGo())
                    release();
            });
            waits.notifiers.push_back(pNotifier);
        }
    }
    const QByteArray path = QFile::encodeName(strNode);
    Waits::Node node;
    if (waits.nInotifyFd >= 0)
        node.nWatch = inotify_add_watch(waits.nInotifyFd, path.constData(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
    if (node.nWatch < 0) {
        qCDebug(lcRobotLink, "BusyDeviceWatch: cannot watch %s: %s", path.constData(), std::strerror(errno));
    } else {
        node.nFd = OpenDeviceNode(path);
        waits.nodes.push_back(node);
        bWaiting = true;
        // Let go between the probe and the watch: no close is left to see.
        bGoneAlready = bGoneAlready || (node.nFd >= 0 && !stillHeld(node.nFd));
    }
    if (bGoneAlready) {
        const quint64 nGeneration = m_nGeneration;
        QMetaObject::invokeMethod(
            this,
            [this, nGeneration]() {
                if (nGeneration == m_nGeneration)
                    release();
            },
            Qt::QueuedConnection);
    }
    return bWaiting || bGoneAlready;
}

// Each close of a watched node; the holder let go when our own open of it
// finds it free. A node that went (IN_IGNORED) is let go as well: the next
// attempt says what became of it.
bool BusyDeviceWatch::Waits::nodeLetGo() const
{
    alignas(inotify_event) char buffer[4096];
    bool bLetGo = false;
    for (;;) {
        const ssize_t nRead = read(nInotifyFd, buffer, sizeof buffer);
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0 && errno == EAGAIN)
            return bLetGo;
        if (nRead <= 0) {
            qCWarning(lcRobotLink, "BusyDeviceWatch: reading node events failed: %s", std::strerror(errno));
            return true;  // nothing more to hear: try now rather than never
        }
        for (ssize_t nAt = 0; nAt < nRead;) {
            inotify_event event;
            std::memcpy(&event, buffer + nAt, sizeof event);
            nAt += static_cast<ssize_t>(sizeof event + event.len);
            for (const Node& node : nodes) {
                if (node.nWatch == event.wd && ((event.mask & IN_IGNORED) || !stillHeld(node.nFd)))
                    bLetGo = true;
            }
        }
    }
}
