#include "LastCloseWatch.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

QString systemError(const char* szWhat)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(szWhat), QString::fromLocal8Bit(std::strerror(errno)));
}

bool isExclusive(int nFd)
{
    int nExclusive = 0;
    return ioctl(nFd, TIOCGEXCL, &nExclusive) == 0 && nExclusive != 0;
}

// Whether process strPid has strPath open. A process that is gone, or not
// ours to look into, has nothing open that we could speak for.
bool processHasOpen(const QString& strPid, const QString& strPath)
{
    const QString strFdDir = QStringLiteral("/proc/%1/fd").arg(strPid);
    const QStringList fds = QDir(strFdDir).entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files);
    for (const QString& strFd : fds) {
        if (QFile::symLinkTarget(strFdDir + QLatin1Char('/') + strFd) == strPath)
            return true;
    }
    return false;
}

}  // namespace

LastCloseWatch::LastCloseWatch(QObject* parent)
    : QObject(parent)
{
}

LastCloseWatch::~LastCloseWatch()
{
    stop();
}

bool LastCloseWatch::start(int nSlaveFd, const QString& strSlavePath, QString& strError)
{
    stop();
    m_nInotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_nInotifyFd < 0) {
        strError = systemError("inotify_init1");
        return false;
    }
    // Every close counts, a killed process's too: the kernel closes its
    // descriptors for it.
    if (inotify_add_watch(m_nInotifyFd, QFile::encodeName(strSlavePath).constData(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)
        < 0) {
        strError = systemError("watching the pseudo-terminal's closes");
        stop();
        return false;
    }
    m_nSlaveFd = nSlaveFd;
    m_strSlavePath = strSlavePath;
    m_pNotifier = new QSocketNotifier(m_nInotifyFd, QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &LastCloseWatch::onCloseEvents);
    return true;
}

void LastCloseWatch::stop()
{
    delete m_pNotifier;
    m_pNotifier = nullptr;
    if (m_nInotifyFd >= 0)
        ::close(m_nInotifyFd);
    m_nInotifyFd = -1;
    m_nSlaveFd = -1;
    m_strSlavePath.clear();
}

void LastCloseWatch::onCloseEvents()
{
    if (!drainEvents()) {
        m_pNotifier->setEnabled(false);
        return;
    }
    // Only a close that left exclusive mode behind matters; the scan of
    // /proc is for that rare case, not for every close.
    if (!isExclusive(m_nSlaveFd) || openedByAnotherProcess())
        return;
    if (ioctl(m_nSlaveFd, TIOCNXCL) == 0)
        emit exclusiveModeEnded();
}

// Reads what is queued; the events themselves say nothing the terminal's
// state does not. False when the watch broke.
bool LastCloseWatch::drainEvents()
{
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t nRead = ::read(m_nInotifyFd, buffer, sizeof(buffer));
        if (nRead > 0)
            continue;
        if (nRead < 0 && errno == EINTR)
            continue;
        return nRead < 0 && errno == EAGAIN;
    }
}

bool LastCloseWatch::openedByAnotherProcess() const
{
    const QString strSelf = QString::number(getpid());
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& strPid : pids) {
        bool bNumber = false;
        strPid.toInt(&bNumber);
        if (bNumber && strPid != strSelf && processHasOpen(strPid, m_strSlavePath))
            return true;
    }
    return false;
}
