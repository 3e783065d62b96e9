#include "CtlOutput.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A reader gone from a pipeline is seen without waiting for the next line
// (`watch | grep -m1 connected` may print nothing more for hours).
const int kReaderCheckMs = 200;

} // namespace

CtlOutput::CtlOutput(QObject* parent)
    : QObject(parent)
    , m_nFd(STDOUT_FILENO)
{
    struct stat info {};
    if (::fstat(STDOUT_FILENO, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))) {
        // A description of our own: O_NONBLOCK on the shared one would reach
        // the other processes writing to the same pipe or terminal.
        const int nFd = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (nFd >= 0) {
            m_nFd = nFd;
            m_bOwnFd = true;
        }
    }
    // Sockets take a per-call flag instead; regular files never hold a writer.
    m_bSocket = !m_bOwnFd && S_ISSOCK(info.st_mode);
    m_pWritable = new QSocketNotifier(m_nFd, QSocketNotifier::Write, this);
    m_pWritable->setEnabled(false);
    connect(m_pWritable, &QSocketNotifier::activated, this, &CtlOutput::writePending);
    m_readerCheck.setInterval(kReaderCheckMs);
    connect(&m_readerCheck, &QTimer::timeout, this, &CtlOutput::checkReader);
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))
        m_readerCheck.start();
}

CtlOutput::~CtlOutput()
{
    delete m_pWritable;
    if (m_bOwnFd)
        ::close(m_nFd);
}

QString CtlOutput::failureText() const
{
    if (m_nError == 0 || m_nError == EPIPE)
        return QString();
    return QStringLiteral("write error: %1").arg(QString::fromLocal8Bit(std::strerror(m_nError)));
}

void CtlOutput::writeLine(const QString& strLine)
{
    if (m_nError)
        return;
    m_pending += strLine.toUtf8();
    m_pending += '\n';
    if (!m_pWritable->isEnabled())
        writePending();
}

qint64 CtlOutput::writeSome(const char* pData, qint64 nSize)
{
    if (m_bSocket)
        return ::send(m_nFd, pData, static_cast<size_t>(nSize), MSG_DONTWAIT | MSG_NOSIGNAL);
    return ::write(m_nFd, pData, static_cast<size_t>(nSize));
}

void CtlOutput::writePending()
{
    qint64 nDone = 0;
    while (nDone < m_pending.size()) {
        const qint64 nWritten = writeSome(m_pending.constData() + nDone, m_pending.size() - nDone);
        if (nWritten > 0) {
            nDone += nWritten;
            continue;
        }
        if (nWritten < 0 && errno == EINTR)
            continue;
        if (nWritten < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        m_pending.remove(0, static_cast<int>(nDone));
        fail(nWritten < 0 ? errno : EIO);
        return;
    }
    m_pending.remove(0, static_cast<int>(nDone));
    m_pWritable->setEnabled(!m_pending.isEmpty());
    if (m_pending.isEmpty() && nDone > 0)
        emit sigDrained();
}

void CtlOutput::checkReader()
{
    pollfd watched {m_nFd, 0, 0};
    if (::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLERR | POLLHUP)))
        fail(EPIPE);
}

void CtlOutput::fail(int nError)
{
    if (m_nError)
        return;
    m_nError = nError;
    m_pending.clear();
    m_pWritable->setEnabled(false);
    m_readerCheck.stop();
    emit sigFailed();
}
