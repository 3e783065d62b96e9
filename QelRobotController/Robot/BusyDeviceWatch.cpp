#include "private/BusyDeviceWatch.h"

#include "RobotLogging.h"
#include "private/DeviceAccessProbe.h"

bool BusyDeviceWatch::watchBusy(const QList<RobotDevice>& devices)
{
    clear();
    bool bWatching = false;
    for (const RobotDevice& device : devices) {
        RobotLinkStatus status;
        status.device = device;
        QList<qint64> holderPids;
        ProbeDeviceAccess(status, &holderPids);
        if (status.problem != RobotLinkStatus::Problem::Busy)
            continue;
        // The probe's own open of the node is over before the wait starts:
        // it cannot count as a holder letting go.
        if (waitFor(device.nodePath(), holderPids)) {
            bWatching = true;
            qCInfo(lcRobotLink).noquote()
                << "CRobotController: waiting for" << device.describe() << "to be let go by"
                << (status.strHolder.isEmpty() ? QStringLiteral("its holder") : status.strHolder);
        }
    }
    return bWatching;
}

void BusyDeviceWatch::release()
{
    clear();
    qCInfo(lcRobotLink) << "CRobotController: a busy robot was let go; connecting";
    emit sigReleased();
}
