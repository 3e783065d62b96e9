/*
 * Opens a device node without blocking and collects what the other side sends while the event loop
 * runs. open() starts a notifier, each activation makes onReadable() read until nothing is left,
 * and the pieces pile up in m_reads. They outlast close() and a new open(); clear() alone drops
 * them.
 */
#include "GadgetEnd.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Takes the reason from errno, so it belongs directly after the call that failed.
QString systemError(const QString& strWhat)
{
    return QStringLiteral("%1: %2").arg(strWhat, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

GadgetEnd::GadgetEnd(QObject* parent)
    : QObject(parent)
{
}

GadgetEnd::~GadgetEnd()
{
    close();
}

bool GadgetEnd::open(const QString& strNode, QString& strError)
{
    close();
    // O_NONBLOCK lets the read loop in onReadable() end with EAGAIN instead of hanging; O_NOCTTY
    // keeps a tty from becoming the test's controlling terminal.
    m_fd = ::open(QFile::encodeName(strNode).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        strError = systemError(strNode);
        return false;
    }
    if (isatty(m_fd)) {
        // A gadget tty echoes by default: the host would get its own frames back.
        termios settings {};
        if (tcgetattr(m_fd, &settings) != 0) {
            strError = systemError(strNode + QStringLiteral(": tcgetattr"));
            return false;
        }
        cfmakeraw(&settings);
        if (tcsetattr(m_fd, TCSANOW, &settings) != 0) {
            strError = systemError(strNode + QStringLiteral(": tcsetattr"));
            return false;
        }
    }
    m_pNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &GadgetEnd::onReadable);
    return true;
}

void GadgetEnd::close()
{
    // The notifier goes before the descriptor: it must not watch a number that is closed and may
    // be given out again.
    delete m_pNotifier;
    m_pNotifier = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool GadgetEnd::write(const QByteArray& bytes, QString& strError)
{
    if (m_fd < 0) {
        strError = QStringLiteral("the gadget end is not open");
        return false;
    }
    const ssize_t nWritten = ::write(m_fd, bytes.constData(), static_cast<size_t>(bytes.size()));
    // One write() call has to take everything. The rest of a short write is not sent later but
    // reported as a failure.
    if (nWritten != bytes.size()) {
        strError = nWritten < 0 ? systemError(QStringLiteral("write")) : QStringLiteral("short write: %1 of %2 bytes").arg(nWritten).arg(bytes.size());
        return false;
    }
    return true;
}

QByteArray GadgetEnd::bytes() const
{
    QByteArray all;
    for (const QByteArray& chunk : m_reads)
        all += chunk;
    return all;
}

void GadgetEnd::onReadable()
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            m_reads.append(QByteArray(buffer, static_cast<int>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN: all read. 0 or another error: the host side went away
        // (a tty hangs up on unplug); stop watching until reopened.
        if (n == 0 || errno != EAGAIN)
            m_pNotifier->setEnabled(false);
        return;
    }
}
