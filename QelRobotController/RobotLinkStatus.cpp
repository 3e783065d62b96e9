#include "RobotLinkStatus.h"

QString RobotLinkStatus::text() const
{
    const QString strDevice = device.describe();
    switch (problem) {
    case None:
        return strDevice;
    case NoRobot:
        return QStringLiteral("no robot found (looked for %1)").arg(RobotDevice::lookedForText());
    case NodeMissing:
        return QStringLiteral("%1 is present but its device node is missing (%2); unplug and replug the robot")
            .arg(strDevice, systemError.strText);
    case NoPermission:
        return QStringLiteral("%1 cannot be opened: %2; install the udev rule (see the README, \"Using a real robot "
                              "on Linux\") and replug the robot")
            .arg(strDevice, systemError.strText);
    case Busy:
        return QStringLiteral("%1 is busy: another program holds it%2; close that program and try again")
            .arg(strDevice, strHolder.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(strHolder));
    case PreferredMissing:
        if (presentDevices.isEmpty())
            return QStringLiteral("robot \"%1\" is not present, nor is any other (looked for %2); plug it in")
                .arg(strPreferred, RobotDevice::lookedForText());
        return QStringLiteral("robot \"%1\" is not present; present: %2; plug it in or choose one of those")
            .arg(strPreferred, RobotDevice::listText(presentDevices));
    case ClosedByHand:
        return QStringLiteral("%1 disconnected by you").arg(strDevice);
    case OpenFailed:
        if (!systemError.isError())
            return QStringLiteral("%1 could not be opened a moment ago but opens now; connect again").arg(strDevice);
        break;
    }
    return QStringLiteral("%1 cannot be opened: %2").arg(strDevice, systemError.strText);
}
