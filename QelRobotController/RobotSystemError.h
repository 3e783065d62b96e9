#pragma once

#include "QelRobotControllerGlobal.h"

#include <QString>

// What the operating system said when a call on the link failed, in one
// vocabulary on every platform: a kind a program can act on, the system's
// error number and its own words.
struct QELROBOTCONTROLLER_EXPORT RobotSystemError {
    enum class Kind {
        NoError,
        NotFound,  // no such device or node
        PermissionDenied,  // this user may not use it
        Busy,  // another program holds it
        DeviceGone,  // it went away or stopped working while in use
        TimedOut,  // the line took no bytes within the time they need
        Other,
    };

    Kind kind = Kind::NoError;
    // The Windows error number; on Linux the platform layer's mapping of errno.
    unsigned long nCode = 0;
    // The system's words, without a closing full stop ("Permission denied").
    QString strText;

    bool isError() const { return kind != Kind::NoError; }

    // The kind for an error number and the system's text for it.
    static RobotSystemError fromCode(unsigned long nCode);
    // The calling thread's last error (GetLastError()).
    static RobotSystemError fromLastError();
};
