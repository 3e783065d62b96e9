#pragma once

#include "QelRobotControllerGlobal.h"
#include "RobotSystemError.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

// A file read for sending to the robot. Only a regular file of at most one
// transfer's size is read: a FIFO would block the open, a device could be
// endless. Both are refused before the file is opened.
struct QELROBOTCONTROLLER_EXPORT RobotSendFile {
    Q_DECLARE_TR_FUNCTIONS(RobotSendFile)

public:
    enum class Problem {
        None,
        Missing,  // no such file; systemError says why, for a path
        Folder,  // a folder, not a file
        NotRegular,  // a device, FIFO or socket
        TooLarge,  // over RobotProtocol::kMaxChunkedBytes
        Unreadable,  // the system refused; see systemError
    };

    Problem problem = Problem::None;
    // What the system said, where it was asked and refused.
    RobotSystemError systemError;
    QString strName;  // the file's name without its folder
    qint64 nSize = 0;
    QByteArray data;

    static RobotSendFile read(const QString& strPath);

    // The problem in the user's words, naming the file as strShownPath
    // (the path as the user gave it); translated. Empty for None.
    QString problemText(const QString& strShownPath) const;
};
