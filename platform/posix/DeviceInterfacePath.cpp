/*
 * Builds Windows-style device interface paths from the ids that Linux reports for USB and HID
 * devices. Both public builders check their input first, then clean the instance text and pass the
 * parts to makePath, which adds the class GUID as text. On a false return the output structure has
 * not been touched.
 */
#include "DeviceInterfacePath.h"
#include "Win32Device.h"

#include <QRegularExpression>

bool DeviceInterfacePath::forUsbDevice(const QString& strVid, const QString& strPid, const QString& strSerial,
                                       const QString& strSysName, DeviceInterface* pOut)
{
    const QString strVidId = strVid.trimmed();
    const QString strPidId = strPid.trimmed();
    if (!isHexId(strVidId) || !isHexId(strPidId))
        return false;
    // Trimming has to precede the replacement: safeInstance turns blanks into underscores, so a
    // serial of spaces would otherwise look present and block the fallback to the sysfs name.
    const QString strSerialId = safeInstance(strSerial.trimmed());
    const QString strInstance = strSerialId.isEmpty() ? safeInstance(strSysName) : strSerialId;
    if (strInstance.isEmpty())
        return false;
    pOut->classGuid = GUID_DEVINTERFACE_USB_DEVICE;
    pOut->path = makePath(QStringLiteral("USB"), strVidId, strPidId, strInstance, GUID_DEVINTERFACE_USB_DEVICE);
    return true;
}

bool DeviceInterfacePath::forHidDevice(const QString& strHidDeviceName, DeviceInterface* pOut)
{
    // Anchored to the whole text: "$" would let a newline at its end through.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-Fa-f]{4}:([0-9A-Fa-f]{4}):([0-9A-Fa-f]{4})\\.[0-9A-Fa-f]+")));
    const QRegularExpressionMatch match = re.match(strHidDeviceName);
    if (!match.hasMatch())
        return false;
    pOut->classGuid = GUID_DEVINTERFACE_HID;
    // For 0003:0483:5750.0004 the captures are 0483 and 5750, and the whole name becomes the
    // instance. Its suffix keeps two nodes of the same model apart.
    pOut->path = makePath(QStringLiteral("HID"), match.captured(1), match.captured(2), safeInstance(strHidDeviceName),
                          GUID_DEVINTERFACE_HID);
    return true;
}

QString DeviceInterfacePath::guidText(const GUID& guid)
{
    QString strText = QString::asprintf("{%08x-%04x-%04x-%02x%02x-", static_cast<unsigned int>(guid.Data1),
                                        static_cast<unsigned int>(guid.Data2), static_cast<unsigned int>(guid.Data3),
                                        guid.Data4[0], guid.Data4[1]);
    // The first two bytes of Data4 stand before the last hyphen; these six follow it.
    for (int i = 2; i < 8; ++i)
        strText += QString::asprintf("%02x", guid.Data4[i]);
    return strText + QLatin1Char('}');
}

QString DeviceInterfacePath::makePath(const QString& strBus, const QString& strVid, const QString& strPid,
                                      const QString& strInstance, const GUID& classGuid)
{
    // The multi-argument arg() replaces all marks in one pass, so a "%1" inside an instance text
    // stays as it is. Chained calls would substitute it.
    return QStringLiteral("\\\\?\\%1#VID_%2&PID_%3#%4#%5")
        .arg(strBus, strVid.toUpper(), strPid.toUpper(), strInstance, guidText(classGuid));
}

QString DeviceInterfacePath::safeInstance(const QString& strText)
{
    QString strSafe = strText;
    for (QChar& ch : strSafe) {
        const ushort code = ch.unicode();
        // Each unwanted character is replaced one for one, never dropped: "A#1 2" becomes "A_1_2".
        if (code <= 0x20 || code >= 0x7F || ch == QLatin1Char('#') || ch == QLatin1Char('\\') || ch == QLatin1Char(','))
            ch = QLatin1Char('_');
    }
    return strSafe;
}

bool DeviceInterfacePath::isHexId(const QString& strText)
{
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f]{4}")));
    return re.match(strText).hasMatch();
}
