/*
 * Builds a temporary sysfs-like tree and a pseudo-terminal and ties them together, so code looking
 * for a USB-serial robot finds one whose line the test drives. plug makes the terminal, then its
 * node, then the USB entry; unplug takes them away in the opposite order. The two descriptors are
 * shared by the calls that use the line, with -1 meaning closed. The first failure sticks in
 * m_strError and keeps isValid false from then on.
 */
#include "PtyRobotFixture.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

namespace {
const char kSysfsVariable[] = "TAVREL_SYSFS_ROOT";
const char kDevVariable[] = "TAVREL_DEV_ROOT";

// Clamped at 0 because poll takes a negative timeout as waiting forever. The cast drops fractions,
// so 0.9 ms left gives 0 and poll only looks, without waiting.
int remainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// bHad, not the value, decides: a variable that was set but empty comes back set, and one that was
// not set is removed again.
void restoreVariable(const char* pszName, bool bHad, const QByteArray& value)
{
    if (bHad)
        qputenv(pszName, value);
    else
        qunsetenv(pszName);
}
}

PtyRobotFixture::PtyRobotFixture(const UsbDeviceSpec& robot, Roots roots)
    : m_tree(m_dir.path() + QStringLiteral("/sys"), m_dir.path() + QStringLiteral("/staging"))
    , m_robot(robot)
    , m_oldSysfsRoot(qgetenv(kSysfsVariable))
    , m_oldDevRoot(qgetenv(kDevVariable))
    , m_bHadSysfsRoot(qEnvironmentVariableIsSet(kSysfsVariable))
    , m_bHadDevRoot(qEnvironmentVariableIsSet(kDevVariable))
    , m_roots(roots)
{
    if (!m_dir.isValid()) {
        fail(QStringLiteral("no temporary directory: %1").arg(m_dir.errorString()));
        return;
    }
    if (!m_tree.prepare() || !QDir().mkpath(devRoot())) {
        fail(QStringLiteral("cannot lay out the fixture tree under %1: %2").arg(root(), m_tree.errorString()));
        return;
    }
    if (m_roots == Roots::InEnvironment) {
        // The platform layer learns its roots from the environment alone, so in-process code under test needs it set.
        qputenv(kSysfsVariable, QFile::encodeName(sysfsRoot()));
        qputenv(kDevVariable, QFile::encodeName(devRoot()));
    }
    plug();
}

PtyRobotFixture::~PtyRobotFixture()
{
    closePseudoTerminal();
    if (m_roots == Roots::InEnvironment) {
        restoreVariable(kSysfsVariable, m_bHadSysfsRoot, m_oldSysfsRoot);
        restoreVariable(kDevVariable, m_bHadDevRoot, m_oldDevRoot);
    }
}

bool PtyRobotFixture::isValid() const
{
    return m_strError.isEmpty();
}

QString PtyRobotFixture::errorString() const
{
    return m_strError;
}

QString PtyRobotFixture::root() const
{
    return m_dir.path();
}

QString PtyRobotFixture::sysfsRoot() const
{
    return root() + QStringLiteral("/sys");
}

QString PtyRobotFixture::devRoot() const
{
    return root() + QStringLiteral("/dev");
}

const UsbDeviceSpec& PtyRobotFixture::robot() const
{
    return m_robot;
}

bool PtyRobotFixture::fail(const QString& strError)
{
    if (m_strError.isEmpty())
        m_strError = strError;
    return false;
}

bool PtyRobotFixture::openPseudoTerminal()
{
    char szName[128] = {};
    if (openpty(&m_nMaster, &m_nSlave, szName, nullptr, nullptr) != 0)
        return fail(QStringLiteral("openpty: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    // Programs the test starts must not inherit either end: a copy of the master in a child would
    // keep the line up after closePseudoTerminal.
    fcntl(m_nMaster, F_SETFD, FD_CLOEXEC);
    // Reads and writes wait in poll, with a deadline, never in the call.
    fcntl(m_nMaster, F_SETFL, fcntl(m_nMaster, F_GETFL) | O_NONBLOCK);
    fcntl(m_nSlave, F_SETFD, FD_CLOEXEC);
    // Raw from the start: no echo back to the robot, no line editing.
    termios tio{};
    if (tcgetattr(m_nSlave, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(m_nSlave, TCSANOW, &tio);
    }
    m_strSlavePath = QString::fromLocal8Bit(szName);
    return true;
}

void PtyRobotFixture::closePseudoTerminal()
{
    if (m_nMaster >= 0)
        close(m_nMaster);
    if (m_nSlave >= 0)
        close(m_nSlave);
    // Reset so that a second close, say unplug after hangUp, does not hit a descriptor number that
    // has since been reused.
    m_nMaster = -1;
    m_nSlave = -1;
}

bool PtyRobotFixture::addUsbDevice(const UsbDeviceSpec& device)
{
    return m_tree.plug(device) || fail(m_tree.errorString());
}

bool PtyRobotFixture::removeUsbDevice(const QString& strSysName)
{
    return !m_tree.isPresent(strSysName) || m_tree.unplug(strSysName, SysfsFixtureTree::Removal::Delete);
}

bool PtyRobotFixture::linkDeviceNode(const QString& strName)
{
    return SysfsFixtureTree::linkNode(devRoot(), strName, m_strSlavePath, nullptr);
}

bool PtyRobotFixture::addRobot(const PtyRobotFixture& other, const UsbDeviceSpec& device)
{
    // other must be plugged, as slavePath keeps the last terminal's name after closing. The node
    // holds the path of this moment; if other is plugged anew, this link is not updated.
    QString strError;
    if (!other.isPlugged() || !SysfsFixtureTree::linkNode(devRoot(), device.ttyName, other.slavePath(), &strError))
        return fail(QStringLiteral("cannot link the second robot's node: %1").arg(strError));
    return addUsbDevice(device);
}

bool PtyRobotFixture::plug()
{
    if (m_bPlugged)
        return true;
    // The terminal comes first because the node needs its slave path, and the USB entry last, so
    // that code reacting to the arrival finds the node in place.
    if (!openPseudoTerminal())
        return false;
    if (!m_robot.ttyName.isEmpty() && !linkDeviceNode(m_robot.ttyName))
        return fail(QStringLiteral("cannot link %1 to %2").arg(devicePath(), m_strSlavePath));
    if (!addUsbDevice(m_robot))
        return false;
    m_bPlugged = true;
    return true;
}

bool PtyRobotFixture::unplug()
{
    if (!m_bPlugged)
        return true;
    m_bPlugged = false;
    const bool bRemoved = removeUsbDevice(m_robot.sysName);
    QFile::remove(devicePath());
    closePseudoTerminal();
    return bRemoved;
}

// Leaves m_bPlugged set, so plug alone does nothing afterwards; it takes unplug and then plug to
// get a new terminal.
bool PtyRobotFixture::hangUp()
{
    if (m_nMaster < 0)
        return false;
    closePseudoTerminal();
    return true;
}

bool PtyRobotFixture::isPlugged() const
{
    return m_bPlugged;
}

int PtyRobotFixture::masterFd() const
{
    return m_nMaster;
}

int PtyRobotFixture::slaveFd() const
{
    return m_nSlave;
}

QString PtyRobotFixture::slavePath() const
{
    return m_strSlavePath;
}

QString PtyRobotFixture::devicePath() const
{
    return devRoot() + QLatin1Char('/') + m_robot.ttyName;
}

bool PtyRobotFixture::slaveTermios(termios* pTermios) const
{
    return m_nSlave >= 0 && tcgetattr(m_nSlave, pTermios) == 0;
}

// The deadline bounds the waiting, not the reading: with a timeout of 0, poll still reports bytes
// already there and they are collected. For 5000 bytes the first read asks for 4096; if it gets
// them, the next asks for 904.
QByteArray PtyRobotFixture::readFromPort(int nBytes, int nTimeoutMs) const
{
    QByteArray bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (m_nMaster >= 0 && bytes.size() < nBytes) {
        pollfd fd = {m_nMaster, POLLIN, 0};
        if (poll(&fd, 1, remainingMs(deadline)) <= 0)
            break;
        char chunk[4096];
        const ssize_t nRead = read(m_nMaster, chunk, std::min<std::size_t>(sizeof chunk, static_cast<std::size_t>(nBytes - bytes.size())));
        if (nRead < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (nRead <= 0)
            break;
        bytes.append(chunk, static_cast<int>(nRead));
    }
    return bytes;
}

// The limit of 1 << 30, about a billion bytes, is out of practical reach, so normally the deadline
// ends the read.
QByteArray PtyRobotFixture::drainFromPort(int nTimeoutMs) const
{
    return readFromPort(1 << 30, nTimeoutMs);
}

// False can still mean that a part was sent. If 4096 of 10000 bytes are taken, the next write
// offers the remaining 5904 from that offset.
bool PtyRobotFixture::writeToPort(const QByteArray& bytes, int nTimeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    int nDone = 0;
    while (m_nMaster >= 0 && nDone < bytes.size()) {
        pollfd fd = {m_nMaster, POLLOUT, 0};
        if (poll(&fd, 1, remainingMs(deadline)) <= 0)
            return false;
        const ssize_t nWritten = write(m_nMaster, bytes.constData() + nDone, static_cast<std::size_t>(bytes.size() - nDone));
        if (nWritten < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (nWritten <= 0)
            return false;
        nDone += static_cast<int>(nWritten);
    }
    return nDone == bytes.size();
}
