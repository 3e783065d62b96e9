#pragma once

#include <QStringList>

// `tavrelctl list`: the robot devices present, found the way the link finds
// them when it opens: "hid 0483:5750 /dev/hidraw0", "serial 0403:6001 ttyUSB0".
class DeviceList
{
public:
    static QStringList present();
};
