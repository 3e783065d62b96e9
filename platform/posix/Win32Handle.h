// The table behind HANDLE values: every event, thread and comm port of the
// layer is an object registered here. A HANDLE is a number that is never
// reused, so a stale or foreign handle fails with ERROR_INVALID_HANDLE
// instead of reaching freed memory; lookups share ownership, so an object
// stays alive while a call on another thread still uses it after its handle
// was closed.
#pragma once

#include "Win32Error.h"
#include "Win32Types.h"

#include <memory>

class Win32Object
{
public:
    virtual ~Win32Object() = default;
    // Runs once, when CloseHandle releases the handle.
    virtual void onHandleClosed() { }
};

HANDLE RegisterWin32Object(std::shared_ptr<Win32Object> pObject);
std::shared_ptr<Win32Object> LookupWin32Object(HANDLE hObject);
std::shared_ptr<Win32Object> UnregisterWin32Object(HANDLE hObject);

// The object behind hObject when it is a T; otherwise null, with
// ERROR_INVALID_HANDLE as the last error.
template <typename T>
std::shared_ptr<T> LookupWin32ObjectAs(HANDLE hObject)
{
    std::shared_ptr<T> pObject = std::dynamic_pointer_cast<T>(LookupWin32Object(hObject));
    if (!pObject)
        SetLastError(ERROR_INVALID_HANDLE);
    return pObject;
}
