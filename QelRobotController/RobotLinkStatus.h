#pragma once

#include "QelRobotControllerGlobal.h"
#include "RobotDevice.h"
#include "RobotSystemError.h"

#include <QCoreApplication>
#include <QString>

// The link as a client shows it: open to which device, or why not.
struct QELROBOTCONTROLLER_EXPORT RobotLinkStatus {
    Q_DECLARE_TR_FUNCTIONS(RobotLinkStatus)

public:
    enum class Problem {
        None,  // the link is open
        NoRobot,  // no robot device is present
        NodeMissing,  // the device is present but its node is not
        NoPermission,  // the node exists but this user may not open it
        Busy,  // another program holds the port
        OpenFailed,  // any other reason the system gave
        ClosedByHand,  // the user disconnected it; device is the one that was open
        PreferredMissing,  // the robot chosen (strPreferred) is not among those present
        LinkLost,  // the open link went, yet device is present and opens now
        // Last, so that the values before it stay what clients were built with.
        PreferredAmbiguous,  // the choice (strPreferred) names several robots (presentDevices)
    };

    bool bConnected = false;
    // The open device, or the present device that could not be opened.
    RobotDevice device;
    Problem problem = Problem::NoRobot;
    // What the system said when the device was tried; no error where it
    // said nothing (OpenFailed then means it opens now but did not a moment
    // ago).
    RobotSystemError systemError;
    // The program holding a busy port ("minicom (pid 4242)"), where known.
    QString strHolder;
    // PreferredMissing: the robot asked for, and the robots present;
    // PreferredAmbiguous: the choice, and the robots it names.
    QString strPreferred;
    QList<RobotDevice> presentDevices;

    // The problem of a choice (strPreferred) among the robots present, when
    // it names none of them or several: the one rule every client keeps.
    // False, and this left as it is, for a choice a link can follow.
    bool takeChoiceProblem(const QList<RobotDevice>& devices, const QString& strChoice);

    // What opening device would meet now, tried as the transports open it
    // (and let go at once): OpenFailed without a system error when it opens.
    static RobotLinkStatus probe(const RobotDevice& device);
    // The other programs that have device's node open though they do not
    // hold it ("cat (pid 4242)"): the bytes the robot sends go to whichever
    // reads first. Empty for none (and on Windows, where none can).
    static QString otherReadersOf(const RobotDevice& device);
    // Whether a probe found the device free to open.
    bool opensNow() const { return problem == Problem::OpenFailed && !systemError.isError(); }

    // One line: "USB-serial 0403:6001 ttyUSB0", or the reason with its fix;
    // translated.
    QString text() const;

private:
    QString nodePathsText() const;
};
