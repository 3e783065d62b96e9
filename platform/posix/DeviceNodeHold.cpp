#include "DeviceNodeHold.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

DeviceNodeHold lock(int nFd)
{
    if (flock(nFd, LOCK_EX | LOCK_NB) == 0)
        return DeviceNodeHold::Free;
    return errno == EWOULDBLOCK ? DeviceNodeHold::Locked : DeviceNodeHold::Failed;
}

// Exclusive already: another program holds the terminal, and we are root.
// A node that is no terminal has no such mode, whatever it answers (a tty
// driver ENOTTY, hidraw EINVAL).
DeviceNodeHold exclusiveMode(int nFd)
{
    int nExclusive = 0;
    if (ioctl(nFd, TIOCGEXCL, &nExclusive) != 0)
        return DeviceNodeHold::Free;
    return nExclusive ? DeviceNodeHold::Exclusive : DeviceNodeHold::Free;
}

}  // namespace

int OpenDeviceNode(const QByteArray& path)
{
    return open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

DeviceNodeHold TakeDeviceNode(int nFd)
{
    const DeviceNodeHold locked = lock(nFd);
    if (locked != DeviceNodeHold::Free)
        return locked;
    int nExclusive = 0;
    if (ioctl(nFd, TIOCGEXCL, &nExclusive) != 0)
        return errno == ENOTTY ? DeviceNodeHold::Free : DeviceNodeHold::Failed;  // no terminal: the lock is all
    if (nExclusive)
        return DeviceNodeHold::Exclusive;
    return ioctl(nFd, TIOCEXCL) == 0 ? DeviceNodeHold::Free : DeviceNodeHold::Failed;
}

DeviceNodeHold LookAtDeviceNode(int nFd)
{
    const DeviceNodeHold hold = lock(nFd);
    if (hold != DeviceNodeHold::Free)
        return hold;
    if (flock(nFd, LOCK_UN) != 0)
        return DeviceNodeHold::Failed;
    return exclusiveMode(nFd);
}
