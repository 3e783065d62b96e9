#pragma once

#include "QelRobotControllerGlobal.h"

#include <QByteArray>
#include <QString>

// A file read for sending to the robot. Only a regular file of at most one
// transfer's size is read: a FIFO would block the open, a device could be
// endless. Both are refused before the file is opened.
struct QELROBOTCONTROLLER_EXPORT RobotSendFile {
    enum Problem {
        None,
        Missing,     // no such file; strSystemReason says why, for a path
        Folder,      // a folder, not a file
        NotRegular,  // a device, FIFO or socket
        TooLarge,    // over RobotProtocol::kMaxChunkedBytes
        Unreadable,  // the system refused; see strSystemReason
    };

    Problem problem = None;
    QString strSystemReason;
    QString strName;  // the file's name without its folder
    qint64 nSize = 0;
    QByteArray data;

    static RobotSendFile read(const QString& strPath);
};
