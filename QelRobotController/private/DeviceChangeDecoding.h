#pragma once

#include "RobotDevice.h"

#include "TavrelWin32.h"

#include <QString>

// What a device-change message tells the controller about a robot: the
// message decoded (a pure function of its bytes and the device table), and
// whether a removal may concern the link that is open. Library-internal.
namespace DeviceChangeDecoding {

struct DeviceChange {
    enum class Event { Other, Arrival, Removal };
    Event event = Event::Other;
    // "USB\VID_0403&PID_6001\A50285BI"; empty for a record that is not a
    // device interface's, or whose name is overlong or not terminated.
    QString strDevId;
    // The id from "VID_" on ("VID_0403&PID_6001\A50285BI"), as the hot-plug
    // log shows it; empty when the id carries no "\VID_" and "&PID_".
    QString strFromVid;
    // Read as far as they are hexadecimal digits; 0 without them.
    unsigned int nVid = 0;
    unsigned int nPid = 0;
    // A USB device's serial number; empty for a HID interface, whose
    // instance never is one, and for a device without a serial number,
    // whose instance is its place on the bus ("5&2A3C&0&1", "1-1.2").
    QString strSerial;
    // Whether the ids are a robot's (the device table's) on a real bus.
    bool bRobot = false;
};

// A WM_DEVICECHANGE message (arrival, removal or any other event); a
// message that is not one, or without a device-interface record, decodes
// to an Other event with nothing else.
DeviceChange decode(const MSG* message);
// The record of an arrival (DBT_DEVICEARRIVAL) or a removal
// (DBT_DEVICEREMOVECOMPLETE); any other event gives Other.
DeviceChange decodeRecord(const DEV_BROADCAST_DEVICEINTERFACE_W* pDevInf, unsigned int nEvent);
// The change a device id ("USB\VID_0403&PID_6001\A50285BI") tells, as a
// record of that event would.
DeviceChange fromDeviceId(const QString& strDevId, DeviceChange::Event event);

// Whether the removal may be of the opened device; looks at the robots
// present where the record cannot tell.
bool mayBeOpenedDevice(const DeviceChange& removal, const RobotDevice& opened);

}  // namespace DeviceChangeDecoding
