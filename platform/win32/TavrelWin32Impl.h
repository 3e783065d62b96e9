// Windows: the system's own headers.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <dbt.h>
#include <initguid.h>
// After initguid.h, so that the interface-class GUIDs are defined, not only
// declared.
#include <hidclass.h>
#include <usbiodef.h>
#include <winioctl.h>
#if __has_include(<ndisguid.h>)
#include <ndisguid.h>
#else
#include <ddk/ndisguid.h>
#endif
#include <setupapi.h>
