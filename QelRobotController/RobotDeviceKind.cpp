/*
 * Converts robot kinds to and from the device table's port type numbers, and puts kinds and USB
 * ids into words.
 */
#include "private/RobotDeviceKind.h"

#include <QCoreApplication>

// On false *pKind is left as it was; pKind must not be null.
bool RobotKindOfPortType(int nPortType, RobotDevice::Kind* pKind)
{
    if (nPortType != static_cast<int>(RobotDevice::Kind::Serial)
        && nPortType != static_cast<int>(RobotDevice::Kind::Hid))
        return false;
    *pKind = static_cast<RobotDevice::Kind>(nPortType);
    return true;
}

int RobotPortTypeOf(RobotDevice::Kind kind)
{
    return static_cast<int>(kind);
}

// The macro only marks the words for translation; the English literal is returned, and callers
// translate it where wanted.
const char* RobotKindWord(RobotDevice::Kind kind)
{
    return kind == RobotDevice::Kind::Hid ? QT_TRANSLATE_NOOP("RobotDevice", "hid")
                                          : QT_TRANSLATE_NOOP("RobotDevice", "serial");
}

QString RobotKindWords(RobotDevice::Kind kind)
{
    return kind == RobotDevice::Kind::Hid ? QStringLiteral("HID")
                                          : QCoreApplication::translate("RobotDevice", "USB-serial");
}

// Zero-padded lower-case hex: 0x403 and 0x6001 give "0403:6001".
QString RobotUsbIdText(unsigned int nVid, unsigned int nPid)
{
    return QStringLiteral("%1:%2").arg(nVid, 4, 16, QLatin1Char('0')).arg(nPid, 4, 16, QLatin1Char('0'));
}
