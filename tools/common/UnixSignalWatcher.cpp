#include "UnixSignalWatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/signalfd.h>
#include <unistd.h>

UnixSignalWatcher::UnixSignalWatcher(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent)
{
    sigset_t mask;
    sigemptyset(&mask);
    for (int nSignal : signalNumbers)
        sigaddset(&mask, nSignal);
    // Blocked signals stay pending for the signalfd; threads created later
    // inherit the mask, so no thread is interrupted by them.
    if (pthread_sigmask(SIG_BLOCK, &mask, nullptr) != 0) {
        std::fprintf(stderr, "cannot block signals: %s\n", std::strerror(errno));
        return;
    }
    m_nSignalFd = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
    if (m_nSignalFd < 0) {
        std::fprintf(stderr, "cannot watch signals: %s\n", std::strerror(errno));
        pthread_sigmask(SIG_UNBLOCK, &mask, nullptr);
        return;
    }
    m_pNotifier = new QSocketNotifier(m_nSignalFd, QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &UnixSignalWatcher::onReadable);
}

UnixSignalWatcher::~UnixSignalWatcher()
{
    delete m_pNotifier;
    if (m_nSignalFd >= 0)
        ::close(m_nSignalFd);
}

void UnixSignalWatcher::onReadable()
{
    signalfd_siginfo info;
    while (::read(m_nSignalFd, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) {
        const int nSignal = static_cast<int>(info.ssi_signo);
        if (m_bStopAsked && (nSignal == SIGINT || nSignal == SIGTERM))
            endNow(nSignal);
        m_bStopAsked = m_bStopAsked || nSignal == SIGINT || nSignal == SIGTERM;
        emit sigUnixSignal(nSignal);
    }
}

void UnixSignalWatcher::setSecondSignalEnd(int nStatus, const QByteArray& line)
{
    m_nSecondSignalStatus = nStatus;
    m_secondSignalLine = line;
}

// The first INT or TERM asks for an orderly end; a second one is a user who
// will not wait for it.
void UnixSignalWatcher::endNow(int nSignal) const
{
    if (m_nSecondSignalStatus < 0)
        endBySignal(nSignal);
    // A stderr nobody reads (a full pipe) must not hold the end back.
    const int nFlags = ::fcntl(STDERR_FILENO, F_GETFL);
    if (nFlags >= 0)
        ::fcntl(STDERR_FILENO, F_SETFL, nFlags | O_NONBLOCK);
    if (::write(STDERR_FILENO, m_secondSignalLine.constData(), static_cast<size_t>(m_secondSignalLine.size())) < 0) {
        // Nothing more can be said: the status alone tells.
    }
    std::_Exit(m_nSecondSignalStatus);
}

void UnixSignalWatcher::endBySignal(int nSignal)
{
    std::signal(nSignal, SIG_DFL);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, nSignal);
    pthread_sigmask(SIG_UNBLOCK, &mask, nullptr);
    ::raise(nSignal);
    std::_Exit(128 + nSignal);
}
