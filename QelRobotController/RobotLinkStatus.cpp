/*
 * Turns the state of one robot's link into a sentence for the user and fills in fields that the
 * sentence draws on. takeChoiceProblem() records a problem with the chosen robot together with its
 * details, and probe() builds a status around a device. text() reads those fields back at each
 * call, so a problem and its details must be set together.
 */
#include "RobotLinkStatus.h"

#include "private/DeviceAccessProbe.h"

// Every client shows these words (the window, its panels, tavrelctl); the
// window's Chinese is in MainWidget/translations/TavrelControl_zh.ts.
QString RobotLinkStatus::text() const
{
    const QString strDevice = device.text();
    switch (problem) {
    case Problem::None:
        return strDevice;
    case Problem::NoRobot:
        return tr("no robot found (looked for %1); plug the robot in").arg(RobotDevice::lookedForText());
    case Problem::NodeMissing:
        return tr("%1 is present but its device node is missing (%2); unplug and replug the robot")
            .arg(strDevice, systemError.strText);
    case Problem::NoPermission:
        return tr("%1 cannot be opened: %2; install the udev rule (see the README, \"Using a real robot on Linux\") "
                  "and replug the robot")
            .arg(strDevice, systemError.strText);
    case Problem::Busy:
        // Without a known holder the longer sentence would show empty parentheses.
        if (strHolder.isEmpty())
            return tr("%1 is busy: another program holds it; close that program and try again").arg(strDevice);
        return tr("%1 is busy: another program holds it (%2); close that program and try again").arg(strDevice, strHolder);
    case Problem::PreferredMissing:
        if (presentDevices.isEmpty())
            return tr("robot \"%1\" is not present, nor is any other (looked for %2); plug it in")
                .arg(strPreferred, RobotDevice::lookedForText());
        return tr("robot \"%1\" is not present; present: %2; plug it in or choose one of those")
            .arg(strPreferred, RobotDevice::listText(presentDevices));
    // presentDevices holds just the matching robots here, not all present ones, so both lists name
    // only the candidates.
    case Problem::PreferredAmbiguous:
        return tr("robot \"%1\" is ambiguous: it names %2; choose one of them by its node's path (%3)")
            .arg(strPreferred, RobotDevice::listText(presentDevices), nodePathsText());
    case Problem::ClosedByHand:
        return tr("%1 disconnected by you").arg(strDevice);
    case Problem::LinkLost:
        return tr("%1 is present and opens; connect again").arg(strDevice);
    case Problem::OpenFailed:
        // With an error recorded, control leaves the switch for the general sentence below, which
        // quotes it.
        if (!systemError.isError())
            return tr("%1 could not be opened a moment ago but opens now; connect again").arg(strDevice);
        break;
    }
    return tr("%1 cannot be opened: %2").arg(strDevice, systemError.strText);
}

bool RobotLinkStatus::takeChoiceProblem(const QList<RobotDevice>& devices, const QString& strChoice)
{
    const QList<RobotDevice> matches = RobotDevice::matching(devices, strChoice);
    const bool bAmbiguous = RobotDevice::isAmbiguous(devices, strChoice);
    // Ambiguity is tested first because an ambiguous choice also has matches. A blank choice such
    // as "  " expresses no preference, so it is no problem even with no robot present. On false
    // the fields stay untouched.
    if (!bAmbiguous && (!matches.isEmpty() || strChoice.trimmed().isEmpty()))
        return false;
    problem = bAmbiguous ? Problem::PreferredAmbiguous : Problem::PreferredMissing;
    strPreferred = strChoice;
    presentDevices = bAmbiguous ? matches : devices;
    return true;
}

QString RobotLinkStatus::nodePathsText() const
{
    QStringList paths;
    // Paths "/dev/hidraw0" and "/dev/hidraw1" become "/dev/hidraw0 or /dev/hidraw1".
    for (const RobotDevice& present : presentDevices)
        paths << present.nodePath();
    return paths.join(QStringLiteral(" or "));
}

RobotLinkStatus RobotLinkStatus::probe(const RobotDevice& device)
{
    RobotLinkStatus status;
    // Set before the probe, which is given nothing but the status.
    status.device = device;
    ProbeDeviceAccess(status);
    return status;
}

QString RobotLinkStatus::otherReadersOf(const RobotDevice& device)
{
    return OtherOpenersOf(device);
}
