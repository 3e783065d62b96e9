#include "Win32Handle.h"

#include <mutex>
#include <unordered_map>

namespace {
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<Win32Object>> objects;
    std::uintptr_t nNextValue = 0x1000;
};

HandleTable& handleTable()
{
    static HandleTable table;
    return table;
}

std::uintptr_t keyOf(HANDLE hObject)
{
    return reinterpret_cast<std::uintptr_t>(hObject);
}
}

HANDLE RegisterWin32Object(std::shared_ptr<Win32Object> pObject)
{
    HandleTable& table = handleTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    // Steps of 4 keep the low bits clear, as Windows handles are.
    const std::uintptr_t nValue = table.nNextValue;
    table.nNextValue += 4;
    table.objects.emplace(nValue, std::move(pObject));
    return reinterpret_cast<HANDLE>(nValue);
}

std::shared_ptr<Win32Object> LookupWin32Object(HANDLE hObject)
{
    HandleTable& table = handleTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.objects.find(keyOf(hObject));
    return it == table.objects.end() ? nullptr : it->second;
}

std::shared_ptr<Win32Object> UnregisterWin32Object(HANDLE hObject)
{
    HandleTable& table = handleTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.objects.find(keyOf(hObject));
    if (it == table.objects.end())
        return nullptr;
    std::shared_ptr<Win32Object> pObject = std::move(it->second);
    table.objects.erase(it);
    return pObject;
}
