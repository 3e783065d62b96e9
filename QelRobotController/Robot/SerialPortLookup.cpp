// CSerialPort's COM-port lookup by USB vendor and product id. It uses no
// port state: the functions are static.
#include "Robot/SerialPort.h"
#include "RobotLogging.h"

#include <QDebug>
#include <QSerialPortInfo>
#include <QStringView>

#include <cstring>
#include <vector>

namespace {
// Counted in bytes, as the registry call expects it; FindMyDevice divides by the character size to
// get its 260-character buffer.
const DWORD kHardwareIdBytes = 520;
const DWORD kDosDeviceChars = 65535;

// Reads up to the first terminator, so of a hardware id list, which holds several strings, only
// the first is seen.
QString propertyText(const WCHAR* psz)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(psz));
}
} // namespace

// Stops at the first character that is not 0 to 9: "12abc" gives 12, and text without a leading
// digit gives 0.
unsigned int CSerialPort::leadingNumber(const QString& strText)
{
    unsigned int nNumber = 0;
    for (QChar ch : strText) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            break;
        nNumber = nNumber * 10 + static_cast<unsigned int>(ch.unicode() - '0');
    }
    return nNumber;
}

// The first port with both ids wins; without a match strPortName keeps its former value.
int CSerialPort::FindMyDeviceNew(unsigned long nVID, unsigned long nPID, QString& strPortName)
{
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& port : ports) {
        if (port.vendorIdentifier() == nVID && port.productIdentifier() == nPID) {
            strPortName = port.portName();
            return 1;
        }
    }
    return 0;
}

// Walks the USB devices present through SetupAPI, compares the ids in each hardware id and takes
// the port name from the friendly name of the first match that has one in parentheses.
int CSerialPort::FindMyDevice(unsigned long nVID, unsigned long nPID, QString& strPortName)
{
    HDEVINFO hDevices = SetupDiGetClassDevsW(nullptr, reinterpret_cast<LPCWSTR>(QStringLiteral("USB").utf16()), nullptr,
                                             DIGCF_PRESENT | DIGCF_ALLCLASSES);
    if (hDevices == INVALID_HANDLE_VALUE)
        return 0;
    int nResult = 0;
    SP_DEVINFO_DATA device{};
    // SetupDiEnumDeviceInfo fails unless the structure's size is set beforehand.
    device.cbSize = sizeof(SP_DEVINFO_DATA);
    // One spare character keeps a property that fills the buffer terminated.
    WCHAR szProperty[kHardwareIdBytes / sizeof(WCHAR) + 1];
    for (DWORD i = 0; !nResult && SetupDiEnumDeviceInfo(hDevices, i, &device); ++i) {
        // Clearing also removes the former device's text, so a shorter property is not followed by
        // its remains.
        std::memset(szProperty, 0, sizeof szProperty);
        if (!SetupDiGetDeviceRegistryPropertyW(hDevices, &device, SPDRP_HARDWAREID, nullptr,
                                               reinterpret_cast<BYTE*>(szProperty), kHardwareIdBytes, nullptr))
            continue;
        unsigned long nDeviceVID = 0;
        unsigned long nDevicePID = 0;
        scanUsbIds(propertyText(szProperty), QStringLiteral("USB\\"), nDeviceVID, nDevicePID);
        if (nDeviceVID != nVID || nDevicePID != nPID)
            continue;
        std::memset(szProperty, 0, sizeof szProperty);
        if (!SetupDiGetDeviceRegistryPropertyW(hDevices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                               reinterpret_cast<BYTE*>(szProperty), kHardwareIdBytes, nullptr))
            continue;
        // A matching device whose friendly name has no parentheses does not end the search; the
        // next one is tried.
        if (portNameFromFriendlyName(propertyText(szProperty), strPortName))
            nResult = 1;
    }
    SetupDiDestroyDeviceInfoList(hDevices);
    return nResult;
}

bool CSerialPort::QueryCom(unsigned long nVID, unsigned long nPID, QString& strPortName)
{
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    if (!GetVersionExW(&version) || version.dwPlatformId != VER_PLATFORM_WIN32_NT)
        return false;
    // About 128 KB, so it is kept on the heap and not on the thread's stack.
    std::vector<WCHAR> names(kDosDeviceChars);
    // A null device name asks for all names, returned one after another, each with its terminator,
    // and an empty one at the end.
    const DWORD nChars = QueryDosDeviceW(nullptr, names.data(), kDosDeviceChars);
    if (nChars == 0) {
        qCDebug(lcRobotSerial, "Failed in call to QueryDosDevice, GetLastError:%d\n", static_cast<int>(GetLastError()));
        return false;
    }
    QStringList nameList;
    for (DWORD nPos = 0; nPos < nChars && names[nPos] != 0;) {
        DWORD nEnd = nPos;
        while (nEnd < nChars && names[nEnd] != 0)
            ++nEnd;
        nameList << QString::fromUtf16(reinterpret_cast<const char16_t*>(&names[nPos]), static_cast<int>(nEnd - nPos));
        // Steps over the terminator: "COM3" at 0 ends at 4, so the next name starts at 5.
        nPos = nEnd + 1;
    }
    return comNameFromDosDevices(nameList, nVID, nPID, strPortName);
}

// "USB\VID_12AB&PID_0034" with the prefix "USB\" gives 0x12AB and 0x0034. Where the text stops
// matching, the ids not yet read stay 0.
void CSerialPort::scanUsbIds(const QString& strId, const QString& strPrefix, unsigned long& nVID, unsigned long& nPID)
{
    nVID = 0;
    nPID = 0;
    // Upper case on both sides makes the prefix, the tags and the hexadecimal digits match in
    // either case.
    const QString strText = strId.toUpper();
    int nPos = 0;
    // Up to four hexadecimal digits at nPos, as "%04X" reads them; false
    // when there is none.
    auto readHex = [&strText, &nPos](unsigned long& nValue) {
        const int nStart = nPos;
        while (nPos < strText.size() && nPos - nStart < 4) {
            const ushort ch = strText.at(nPos).unicode();
            const int nDigit = (ch >= '0' && ch <= '9') ? ch - '0' : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10 : -1;
            if (nDigit < 0)
                break;
            nValue = nValue * 16 + static_cast<unsigned long>(nDigit);
            ++nPos;
        }
        return nPos > nStart;
    };
    // Moves nPos on only when the literal stands there, so the next step reads right behind it.
    auto expect = [&strText, &nPos](const QString& strLiteral) {
        if (!QStringView(strText).mid(nPos).startsWith(strLiteral))
            return false;
        nPos += strLiteral.size();
        return true;
    };
    // The order of the chain matters, since each step starts where the one before left nPos.
    if (expect(strPrefix.toUpper() + QStringLiteral("VID_")) && readHex(nVID) && expect(QStringLiteral("&PID_")))
        readHex(nPID);
}

bool CSerialPort::portNameFromFriendlyName(const QString& strFriendlyName, QString& strPortName)
{
    // In "USB Serial Port (COM7)" the parentheses are at 16 and 21, so the four characters from 17
    // are taken.
    const int nOpen = strFriendlyName.indexOf(QLatin1Char('('));
    if (nOpen < 0)
        return false;
    const int nClose = strFriendlyName.indexOf(QLatin1Char(')'), nOpen + 1);
    if (nClose < 0)
        return false;
    strPortName = strFriendlyName.mid(nOpen + 1, nClose - nOpen - 1).trimmed();
    return true;
}

// Depends on the order of names: a USB entry is given the COM name seen last before it. The loop
// runs to the end, so the last matching entry decides.
bool CSerialPort::comNameFromDosDevices(const QStringList& names, unsigned long nVID, unsigned long nPID,
                                        QString& strPortName)
{
    QString strComName;
    bool bFound = false;
    for (const QString& strName : names) {
        qCDebug(lcRobotSerial).noquote() << strName;
        if (strName.size() > 3 && strName.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
            // Rebuilt from the number, so the name is in upper case and anything behind the digits
            // is dropped.
            strComName = QStringLiteral("COM%1").arg(leadingNumber(strName.mid(3)));
        } else if (strName.size() > 8 && strName.startsWith(QLatin1String("USB#VID_"), Qt::CaseInsensitive)) {
            unsigned long nDeviceVID = 0;
            unsigned long nDevicePID = 0;
            scanUsbIds(strName, QStringLiteral("USB#"), nDeviceVID, nDevicePID);
            if (nDeviceVID == nVID && nDevicePID == nPID) {
                strPortName = strComName;
                bFound = true;
            }
        }
    }
    return bFound;
}
