#include "Win32Handle.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace {
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<Win32Object>> objects;
    std::uintptr_t nNextValue = 0x1000;
    // Grows with every handle that goes away, under the mutex.
    std::atomic<std::uint64_t> nRemovals{0};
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

// The last few lookups of a thread. A receive loop looks up the same few
// handles for every byte; the cache spares it the table's lock. Any removal
// from the table makes every cached entry stale, so a closed handle is never
// found here. A stale entry only delays freeing the object's memory: closing
// releases what the object holds (onHandleClosed) at once.
class RecentLookups
{
public:
    std::shared_ptr<Win32Object> find(std::uintptr_t nKey, std::uint64_t nRemovals) const
    {
        for (const Entry& entry : m_entries) {
            if (entry.nKey == nKey && entry.nRemovals == nRemovals)
                return entry.pObject;
        }
        return nullptr;
    }

    void remember(std::uintptr_t nKey, std::uint64_t nRemovals, const std::shared_ptr<Win32Object>& pObject)
    {
        Entry& entry = m_entries[m_nNext];
        m_nNext = (m_nNext + 1) % m_entries.size();
        entry.nKey = nKey;
        entry.nRemovals = nRemovals;
        entry.pObject = pObject;
    }

private:
    struct Entry {
        std::uintptr_t nKey = 0;
        std::uint64_t nRemovals = 0;
        std::shared_ptr<Win32Object> pObject;
    };
    std::array<Entry, 4> m_entries;
    std::size_t m_nNext = 0;
};

thread_local RecentLookups t_recentLookups;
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
    const std::uintptr_t nKey = keyOf(hObject);
    if (std::shared_ptr<Win32Object> pCached =
            t_recentLookups.find(nKey, table.nRemovals.load(std::memory_order_acquire)))
        return pCached;
    std::shared_ptr<Win32Object> pObject;
    std::uint64_t nRemovals = 0;
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        auto it = table.objects.find(nKey);
        if (it == table.objects.end())
            return nullptr;
        pObject = it->second;
        nRemovals = table.nRemovals.load(std::memory_order_relaxed);
    }
    // Outside the lock: the entry it replaces may hold the last reference to
    // a closed object, whose destructor may use the table.
    t_recentLookups.remember(nKey, nRemovals, pObject);
    return pObject;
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
    table.nRemovals.fetch_add(1, std::memory_order_release);
    return pObject;
}
