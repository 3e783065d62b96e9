/*
 * Checks a device-notification request and passes its window and interface class GUID to
 * DeviceNotificationHub, whose result goes back to the caller unchanged.
 */
#include "Win32Device.h"
#include "DeviceNotificationHub.h"
#include "Win32Error.h"

#include <cstddef>
#include <cstring>

HDEVNOTIFY WINAPI RegisterDeviceNotificationW(HANDLE hRecipient, LPVOID NotificationFilter, DWORD Flags)
{
    if (!NotificationFilter || Flags != DEVICE_NOTIFY_WINDOW_HANDLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DEV_BROADCAST_HDR header;
    std::memcpy(&header, NotificationFilter, sizeof header);
    // Only the common header is read until the stated size covers the class GUID: the name starts
    // at byte 28, so 28 passes and 27 fails.
    if (header.dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE
        || header.dbch_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DEV_BROADCAST_DEVICEINTERFACE_W filter;
    std::memcpy(&filter, NotificationFilter, offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name));
    return DeviceNotificationHub::registerWindow(static_cast<HWND>(hRecipient), filter.dbcc_classguid);
}
