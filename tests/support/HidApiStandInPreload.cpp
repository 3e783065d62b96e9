// The hidapi stand-in as a library for LD_PRELOAD, for a program that links
// the real hidapi (tavrelctl): its hidapi calls land in the stand-in, which
// at load plays the devices the environment names:
//   TAVREL_HID_STAND_IN_DEVICES   "VID:PID:PATH" (hex ids), several joined by ';'
//   TAVREL_HID_STAND_IN_HOLD_WRITES  "1": every write waits inside hid_write
//                                   (a robot that takes no reports) for good

#include "HidApiStandIn.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace {

void attachNamedDevices(const char* szDevices)
{
    const QStringList entries = QString::fromLocal8Bit(szDevices).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& strEntry : entries) {
        const QStringList parts = strEntry.split(QLatin1Char(':'));
        bool bVidOk = false;
        bool bPidOk = false;
        const unsigned nVid = parts.size() >= 3 ? parts[0].toUInt(&bVidOk, 16) : 0;
        const unsigned nPid = parts.size() >= 3 ? parts[1].toUInt(&bPidOk, 16) : 0;
        if (!bVidOk || !bPidOk || nVid > 0xFFFF || nPid > 0xFFFF) {
            std::fprintf(stderr, "hidapi stand-in: \"%s\" is not VID:PID:PATH; ignored\n", qPrintable(strEntry));
            continue;
        }
        HidStandIn::attachDevice(static_cast<unsigned short>(nVid), static_cast<unsigned short>(nPid),
                                 parts.mid(2).join(QLatin1Char(':')));
    }
}

__attribute__((constructor)) void attachAtLoad()
{
    if (const char* szDevices = std::getenv("TAVREL_HID_STAND_IN_DEVICES"))
        attachNamedDevices(szDevices);
    const char* szHold = std::getenv("TAVREL_HID_STAND_IN_HOLD_WRITES");
    if (szHold && QByteArray(szHold) == "1")
        HidStandIn::holdWrites(true);
}

} // namespace
