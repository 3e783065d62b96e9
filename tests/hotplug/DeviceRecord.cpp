/*
 * Builds a device-interface record in DWORD storage: the fixed header, then as much of the UTF-16
 * name as fits.
 */
#include "DeviceRecord.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace DeviceRecord {

std::vector<DWORD> interfaceRecord(const QString& strPath, int nSize)
{
    const std::size_t nNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    const std::size_t nFullSize = nNameOffset + (static_cast<std::size_t>(strPath.size()) + 1) * 2;
    const std::size_t nRecordSize = nSize >= 0 ? static_cast<std::size_t>(nSize) : nFullSize;
    // A claimed size below the 28-byte header still gets room for all of it, so the header copy
    // stays in bounds: 0 gives 7 DWORDs.
    std::vector<DWORD> storage((std::max(nRecordSize, nNameOffset) + 3) / 4);
    DEV_BROADCAST_DEVICEINTERFACE_W header{};
    header.dbcc_size = static_cast<DWORD>(nRecordSize);
    header.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    header.dbcc_classguid = GUID_DEVINTERFACE_USB_DEVICE;
    char* pBytes = reinterpret_cast<char*>(storage.data());
    std::memcpy(pBytes, &header, nNameOffset);
    const std::size_t nNameRoom = storage.size() * 4 - nNameOffset;
    // The upper limit includes the terminator; any storage beyond it stays zero.
    std::memcpy(pBytes + nNameOffset, strPath.utf16(), std::min(nNameRoom, nFullSize - nNameOffset));
    return storage;
}

}  // namespace DeviceRecord
