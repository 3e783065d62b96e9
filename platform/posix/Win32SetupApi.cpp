/*
 * Answers device enumeration, the device-name query and the version query, the first two from the
 * USB devices in sysfs. SetupDiGetClassDevsW takes a snapshot and hands it out as an opaque
 * handle; SetupDiEnumDeviceInfo turns an index into a DevInst, and
 * SetupDiGetDeviceRegistryPropertyW uses that DevInst to find the device again. The handle is good
 * until SetupDiDestroyDeviceInfoList frees the snapshot. QueryDosDeviceW shares no state with it
 * and reads the tree afresh on each call.
 */
#include "Win32SetupApi.h"
#include "DeviceInterfacePath.h"
#include "SysfsUsbTree.h"
#include "Win32Error.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cstring>

namespace {
// The snapshot behind an HDEVINFO.
struct DeviceInfoSet {
    quint32 nMagic = kMagic;
    QVector<SysfsUsbDevice> devices;
    static constexpr quint32 kMagic = 0x54445653;  // guards against foreign pointers
};

QVector<SysfsUsbDevice> presentUsbDevices()
{
    return SysfsUsbTree(SysfsUsbTree::rootFromEnvironment()).presentDevices();
}

// Turns a caller's handle back into its set, or sets ERROR_INVALID_HANDLE and returns null. Null
// and INVALID_HANDLE_VALUE are ruled out before the magic number is compared, because that
// comparison reads through the pointer.
DeviceInfoSet* deviceInfoSetOf(HDEVINFO hSet)
{
    auto* pSet = static_cast<DeviceInfoSet*>(hSet);
    if (!pSet || hSet == INVALID_HANDLE_VALUE || pSet->nMagic != DeviceInfoSet::kMagic) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return pSet;
}

// The zero-terminated strings as one buffer ending with an empty string
// (REG_MULTI_SZ) or the single string with its terminator (REG_SZ).
QVector<WCHAR> wideStrings(const QStringList& strings, bool bMulti)
{
    // With bMulti, the strings AB and C become A B 0 C 0 0, six units; without it, AB alone
    // becomes A B 0.
    QVector<WCHAR> buffer;
    for (const QString& str : strings) {
        for (QChar ch : str)
            buffer.push_back(static_cast<WCHAR>(ch.unicode()));
        buffer.push_back(0);
    }
    if (bMulti) {
        // An empty list has added no terminator of its own, so it ends up with two zeros: one for
        // an empty string and one for the end of the list.
        if (buffer.isEmpty())
            buffer.push_back(0);
        buffer.push_back(0);
    }
    return buffer;
}

QString hardwareIdBase(const SysfsUsbDevice& device)
{
    return QStringLiteral("USB\\VID_%1&PID_%2").arg(device.strVid.toUpper(), device.strPid.toUpper());
}

// The tty named in the friendly name. The port is read back from between
// its parentheses, trimmed: a name with a parenthesis or blanks at its ends
// would read back as another node's, so such a node is not named.
QString portShownOf(const SysfsUsbDevice& device)
{
    for (const QString& strTty : device.ttyNames) {
        if (!strTty.contains(QLatin1Char('(')) && !strTty.contains(QLatin1Char(')')) && strTty.trimmed() == strTty)
            return strTty;
    }
    return QString();
}

// Returns false when the device has no such property, and then leaves *pValue and *pType as they
// were.
bool propertyOf(const SysfsUsbDevice& device, DWORD nProperty, QVector<WCHAR>* pValue, DWORD* pType)
{
    if (nProperty == SPDRP_HARDWAREID) {
        QStringList ids;
        // The more specific id goes first; a device without a revision gets just the short one,
        // such as USB\VID_0403&PID_6001.
        if (!device.strRev.isEmpty())
            ids << hardwareIdBase(device) + QStringLiteral("&REV_") + device.strRev.toUpper();
        ids << hardwareIdBase(device);
        *pValue = wideStrings(ids, true);
        *pType = REG_MULTI_SZ;
        return true;
    }
    const QString strPort = portShownOf(device);
    if (nProperty == SPDRP_FRIENDLYNAME && !strPort.isEmpty()) {
        QString strProduct = device.strProduct.isEmpty() ? QStringLiteral("USB Serial Device") : device.strProduct;
        // The port is read back from the parentheses: the device's own
        // string must not bring any, or it could name another node.
        strProduct.replace(QLatin1Char('('), QLatin1Char('[')).replace(QLatin1Char(')'), QLatin1Char(']'));
        *pValue = wideStrings({strProduct + QStringLiteral(" (") + strPort + QLatin1Char(')')}, false);
        *pType = REG_SZ;
        return true;
    }
    return false;
}
}

// The caller owns the result and must pass it to SetupDiDestroyDeviceInfoList. An enumerator other
// than USB still yields a valid handle, but to an empty set, so that the first enumeration ends
// with ERROR_NO_MORE_ITEMS.
HDEVINFO SetupDiGetClassDevsW(const GUID*, LPCWSTR Enumerator, HWND, DWORD)
{
    auto* pSet = new DeviceInfoSet;
    if (!Enumerator || QString::fromUtf16(Enumerator).compare(QLatin1String("USB"), Qt::CaseInsensitive) == 0)
        pSet->devices = presentUsbDevices();
    return pSet;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet)
{
    ::DeviceInfoSet* pSet = deviceInfoSetOf(DeviceInfoSet);
    if (!pSet)
        return FALSE;
    pSet->nMagic = 0;
    delete pSet;
    return TRUE;
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData)
{
    ::DeviceInfoSet* pSet = deviceInfoSetOf(DeviceInfoSet);
    if (!pSet)
        return FALSE;
    // The caller must fill in cbSize before the call, as the structure is written only when its
    // size matches.
    if (!DeviceInfoData || DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (MemberIndex >= static_cast<DWORD>(pSet->devices.size())) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    DeviceInfoData->ClassGuid = GUID{};
    // The index is the whole link back to the device, so the structure is meaningful only together
    // with the set it came from.
    DeviceInfoData->DevInst = MemberIndex;
    DeviceInfoData->Reserved = 0;
    return TRUE;
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                       LPDWORD PropertyRegDataType, BYTE* PropertyBuffer, DWORD PropertyBufferSize,
                                       LPDWORD RequiredSize)
{
    ::DeviceInfoSet* pSet = deviceInfoSetOf(DeviceInfoSet);
    if (!pSet)
        return FALSE;
    if (!DeviceInfoData || DeviceInfoData->DevInst >= static_cast<DWORD>(pSet->devices.size())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    QVector<WCHAR> value;
    DWORD nType = 0;
    if (!propertyOf(pSet->devices[static_cast<int>(DeviceInfoData->DevInst)], Property, &value, &nType)) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    // Sizes are in bytes, not characters: a string of 9 units and its terminator needs 20.
    const DWORD nBytes = static_cast<DWORD>(value.size() * sizeof(WCHAR));
    if (RequiredSize)
        *RequiredSize = nBytes;
    if (PropertyRegDataType)
        *PropertyRegDataType = nType;
    // Size and type are already stored here, so a first call with a null buffer fails but tells
    // the caller how much to allocate.
    if (!PropertyBuffer || PropertyBufferSize < nBytes) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(PropertyBuffer, value.constData(), nBytes);
    return TRUE;
}

DWORD QueryDosDeviceW(LPCWSTR lpDeviceName, LPWSTR lpTargetPath, DWORD ucchMax)
{
    if (lpDeviceName || !lpTargetPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const QVector<SysfsUsbDevice> devices = presentUsbDevices();
    QStringList names;
    for (const SysfsUsbDevice& device : devices)
        names += device.ttyNames;
    // A second pass over the same devices, so that the tty names of all of them come before the
    // first interface name.
    for (const SysfsUsbDevice& device : devices) {
        DeviceInterface usbInterface;
        if (DeviceInterfacePath::forUsbDevice(device.strVid, device.strPid, device.strSerial, device.strSysName,
                                              &usbInterface))
            names << usbInterface.path.mid(4);  // without the "\\?\" prefix
    }
    const QVector<WCHAR> buffer = wideStrings(names, true);
    // The count includes the closing zeros. Nothing is copied when the list does not fit.
    if (static_cast<DWORD>(buffer.size()) > ucchMax) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(buffer.begin(), buffer.end(), lpTargetPath);
    return static_cast<DWORD>(buffer.size());
}

BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation)
{
    if (!lpVersionInformation || lpVersionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    lpVersionInformation->dwMajorVersion = 10;
    lpVersionInformation->dwMinorVersion = 0;
    lpVersionInformation->dwBuildNumber = 0;
    lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
    lpVersionInformation->szCSDVersion[0] = 0;
    return TRUE;
}
