#include "PseudoTerminal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

QString systemError(const char* szWhat)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(szWhat), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

PseudoTerminal::~PseudoTerminal()
{
    close();
}

bool PseudoTerminal::open(QString& strError)
{
    close();
    char szName[128] = {};
    if (::openpty(&m_nMaster, &m_nSlave, szName, nullptr, nullptr) != 0) {
        strError = systemError("openpty");
        m_nMaster = m_nSlave = -1;
        return false;
    }
    // Raw from the start: a cooked line discipline would echo what the robot
    // sends and turn 0A into 0D 0A on the way out. The kernel's other
    // settings stay (a line speed, which a port's settings are read back with).
    termios settings {};
    if (tcgetattr(m_nSlave, &settings) != 0) {
        strError = systemError("tcgetattr on the pseudo-terminal");
        close();
        return false;
    }
    cfmakeraw(&settings);
    if (tcsetattr(m_nSlave, TCSANOW, &settings) != 0) {
        strError = systemError("tcsetattr on the pseudo-terminal");
        close();
        return false;
    }
    const int nFlags = fcntl(m_nMaster, F_GETFL);
    if (nFlags < 0 || fcntl(m_nMaster, F_SETFL, nFlags | O_NONBLOCK) != 0
        || fcntl(m_nMaster, F_SETFD, FD_CLOEXEC) != 0 || fcntl(m_nSlave, F_SETFD, FD_CLOEXEC) != 0) {
        strError = systemError("fcntl on the pseudo-terminal");
        close();
        return false;
    }
    m_strSlavePath = QString::fromLocal8Bit(szName);
    return true;
}

void PseudoTerminal::close()
{
    if (m_nMaster >= 0)
        ::close(m_nMaster);
    if (m_nSlave >= 0)
        ::close(m_nSlave);
    m_nMaster = m_nSlave = -1;
    m_strSlavePath.clear();
}
