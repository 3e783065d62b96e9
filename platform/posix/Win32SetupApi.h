// Device-installation enumeration, the MS-DOS device names and the system
// version, as the serial-port lookup uses them.
#pragma once

#include "Win32Types.h"

typedef void* HDEVINFO;

#define DIGCF_DEFAULT 0x00000001u
#define DIGCF_PRESENT 0x00000002u
#define DIGCF_ALLCLASSES 0x00000004u
#define DIGCF_PROFILE 0x00000008u
#define DIGCF_DEVICEINTERFACE 0x00000010u

#define SPDRP_DEVICEDESC 0x00000000u
#define SPDRP_HARDWAREID 0x00000001u
#define SPDRP_FRIENDLYNAME 0x0000000Cu

#define REG_SZ 1u
#define REG_MULTI_SZ 7u

#define ERROR_INVALID_DATA 13L

#define VER_PLATFORM_WIN32_NT 2u

struct SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    UINT_PTR Reserved;
};
typedef SP_DEVINFO_DATA* PSP_DEVINFO_DATA;

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
typedef OSVERSIONINFOW* LPOSVERSIONINFOW;

// Linux: a snapshot of the USB devices in $TAVREL_SYSFS_ROOT/bus/usb/devices
// (default /sys): the entries with an idVendor, in name order. Only the
// enumerator "USB" (or none) is known; the class filter is not applied.
HDEVINFO SetupDiGetClassDevsW(const GUID* ClassGuid, LPCWSTR Enumerator, HWND hwndParent, DWORD Flags);
// Linux: frees the snapshot.
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);
// Linux: the device at MemberIndex of the snapshot; ERROR_NO_MORE_ITEMS past
// the end.
BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData);
// Linux: SPDRP_HARDWAREID is "USB\VID_xxxx&PID_xxxx&REV_xxxx" then
// "USB\VID_xxxx&PID_xxxx" (REG_MULTI_SZ) from idVendor, idProduct and
// bcdDevice; SPDRP_FRIENDLYNAME is "<product> (<tty name>)" (REG_SZ) for a
// device with a tty (usb-serial <intf>/ttyXXX or cdc_acm <intf>/tty/ttyXXX),
// else ERROR_INVALID_DATA. Parentheses in the product become brackets, so
// the tty name is the only text in parentheses; a tty whose name holds a
// parenthesis or starts or ends with a blank is not named.
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                       LPDWORD PropertyRegDataType, BYTE* PropertyBuffer, DWORD PropertyBufferSize,
                                       LPDWORD RequiredSize);

// Linux: with no device name, the tty names of the USB devices in sysfs,
// then the device-interface names of the USB devices
// ("USB#VID_0403&PID_6001#<serial>#{a5dcbf10-...}"), each zero-terminated,
// ending with an empty name. Names of single devices are not supported.
DWORD QueryDosDeviceW(LPCWSTR lpDeviceName, LPWSTR lpTargetPath, DWORD ucchMax);

// Linux: reports an NT-family system, version 10.0.
BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);
