// Who may use a serial device node on Linux. A port is one program's, as on
// Windows: serial programs take an advisory lock on the node (flock), and
// the terminal's exclusive mode (TIOCEXCL) makes the kernel refuse other
// opens (but root's). The comm layer takes a node this way; the link's
// busy probe and busy watch look at it the same way, without taking it.
#pragma once

#include <QByteArray>

enum class DeviceNodeHold {
    // Take: the node is locked and exclusive for this descriptor. Look:
    // nobody else holds it. A node that is no terminal has the lock only.
    Free,
    // Another open file holds the lock.
    Locked,
    // The terminal is exclusive to another program, which root may open.
    Exclusive,
    // A call failed for another reason; errno says why.
    Failed,
};

// open(2) of a device node as both uses need it: read and write, never
// the controlling terminal, non-blocking, closed on exec. -1 with errno.
int OpenDeviceNode(const QByteArray& path);
// Takes the node for nFd: its lock, then the terminal's exclusive mode.
// Anything but Free leaves the lock to the closing of nFd.
DeviceNodeHold TakeDeviceNode(int nFd);
// Whether another program holds the node; takes nothing (a lock taken to
// find out is let go again) and changes no setting of the line.
DeviceNodeHold LookAtDeviceNode(int nFd);
