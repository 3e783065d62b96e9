/*
 * Builds and removes USB device folders in an imitation of sysfs. plug() has writeDevice() fill a
 * staging folder with the attributes, one interface and its nodes, then renames it into the tree;
 * unplug() by default renames it out again before deleting. prepare() comes first, because the
 * rename needs bus/usb/devices to exist. Steps return false on failure and are chained, so the
 * first failure stops the rest. The reason ends up in m_strError, or in the caller's pError for
 * the static functions.
 */
#include "SysfsFixtureTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct FileContent {
    QString strPath;
    QByteArray content;
};

// Reads errno, so nothing that may change it can run between the failed call and this one.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Returns false in every case, so that callers can report and fail in one expression. A null
// pError drops the text.
bool setError(QString* pError, const QString& strError)
{
    if (pError)
        *pError = strError;
    return false;
}

bool writeFile(const FileContent& file, QString* pError)
{
    QFile out(file.strPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(file.content) != file.content.size())
        return setError(pError, QStringLiteral("cannot write %1: %2").arg(file.strPath, out.errorString()));
    return true;
}

bool makePath(const QString& strPath, QString* pError)
{
    return QDir().mkpath(strPath) || setError(pError, QStringLiteral("cannot create %1").arg(strPath));
}

// The uevent's PRODUCT= key: hexadecimal numbers without leading zeros.
QByteArray productKey(const UsbDeviceSpec& device)
{
    // Parsing and printing again drops the zeros: 0483, 5750 and 0200 give "483/5750/200". Text
    // that is not hex becomes 0.
    const auto number = [](const QString& strHex) { return QByteArray::number(strHex.toUInt(nullptr, 16), 16); };
    return number(device.vid) + '/' + number(device.pid) + '/' + number(device.rev);
}

// The kernel numbers a driver's nodes by the number in their name: ttyUSB3
// is 188:3. Two nodes never share a device number.
int minorOf(const QString& strName)
{
    // Counts the digits at the end of the name: ttyUSB12 has two, so the minor is 12. A name
    // without any gets 0.
    int nDigits = 0;
    while (nDigits < strName.size() && strName.at(strName.size() - 1 - nDigits).isDigit())
        ++nDigits;
    return nDigits ? strName.right(nDigits).toInt() : 0;
}

// "188:3\n", as a node's dev file holds it.
QByteArray devNumber(int nMajor, const QString& strName)
{
    return QByteArray::number(nMajor) + ':' + QByteArray::number(minorOf(strName)) + '\n';
}

QByteArray nodeUevent(int nMajor, const QString& strName)
{
    return QByteArray("MAJOR=") + QByteArray::number(nMajor) + "\nMINOR=" + QByteArray::number(minorOf(strName))
        + "\nDEVNAME=" + strName.toUtf8() + '\n';
}

// A hidraw name decides first, whatever cdcAcm says; that flag only tells the two serial drivers
// apart.
QString interfaceDriver(const UsbDeviceSpec& device)
{
    if (!device.hidrawName.isEmpty())
        return QStringLiteral("usbhid");
    return device.cdcAcm ? QStringLiteral("cdc_acm") : QStringLiteral("ftdi_sio");
}

bool writeTty(const QString& strInterface, const UsbDeviceSpec& device, QString* pError)
{
    // A usb-serial port has a folder of its own between the interface and tty/, a cdc_acm one does
    // not.
    const QString strTty = device.cdcAcm ? strInterface + QStringLiteral("/tty/") + device.ttyName
                                         : strInterface + QLatin1Char('/') + device.ttyName + QStringLiteral("/tty/") + device.ttyName;
    const int nMajor = device.cdcAcm ? 166 : 188;
    return makePath(strTty, pError)
        && writeFile({strTty + QStringLiteral("/dev"), devNumber(nMajor, device.ttyName)}, pError)
        && writeFile({strTty + QStringLiteral("/uevent"), nodeUevent(nMajor, device.ttyName)}, pError);
}

bool writeHid(const QString& strInterface, const UsbDeviceSpec& device, QString* pError)
{
    // The .0001 is fixed, so two devices with the same IDs get the same folder name and differ
    // only by the interface folder above.
    const QString strHid = strInterface + QStringLiteral("/0003:%1:%2.0001").arg(device.vid.toUpper(), device.pid.toUpper());
    const QString strNode = strHid + QStringLiteral("/hidraw/") + device.hidrawName;
    // Creating the deepest folder first also creates strHid, which the uevent below is written
    // into.
    if (!makePath(strNode, pError))
        return false;
    // The literal zeros pad each ID to eight digits, which relies on four-digit IDs: 0483 and 5750
    // give 0003:00000483:00005750.
    const QByteArray hidId = QStringLiteral("0003:0000%1:0000%2").arg(device.vid.toUpper(), device.pid.toUpper()).toLatin1();
    if (!writeFile({strHid + QStringLiteral("/uevent"), "DRIVER=hid-generic\nHID_ID=" + hidId + '\n'}, pError)
        || !writeFile({strNode + QStringLiteral("/dev"), devNumber(240, device.hidrawName)}, pError)
        || !writeFile({strNode + QStringLiteral("/uevent"), nodeUevent(240, device.hidrawName)}, pError))
        return false;
    // Without a descriptor no file is written, and that counts as success.
    return device.reportDescriptor.isEmpty()
           || writeFile({strHid + QStringLiteral("/report_descriptor"), device.reportDescriptor}, pError);
}

} // namespace

SysfsFixtureTree::SysfsFixtureTree(const QString& strSysRoot, const QString& strStagingDir)
    : m_strSysRoot(strSysRoot)
    , m_strStagingDir(strStagingDir)
{
}

QString SysfsFixtureTree::sysRoot() const
{
    return m_strSysRoot;
}

QString SysfsFixtureTree::devicesDir() const
{
    return m_strSysRoot + QStringLiteral("/bus/usb/devices");
}

QString SysfsFixtureTree::devicePath(const QString& strSysName) const
{
    return devicesDir() + QLatin1Char('/') + strSysName;
}

// Asks the file system each time; no list of plugged devices is kept, so changes made to the tree
// from outside count too.
bool SysfsFixtureTree::isPresent(const QString& strSysName) const
{
    return QFileInfo::exists(devicePath(strSysName));
}

QString SysfsFixtureTree::errorString() const
{
    return m_strError;
}

// Keeps the text for errorString(). A later success does not clear it, so it means something only
// after a call returned false.
bool SysfsFixtureTree::fail(const QString& strError)
{
    m_strError = strError;
    return false;
}

bool SysfsFixtureTree::prepare()
{
    return makePath(devicesDir(), &m_strError) && makePath(m_strStagingDir, &m_strError);
}

bool SysfsFixtureTree::plug(const UsbDeviceSpec& device)
{
    // Checked up front because rename() would silently replace an empty folder of that name.
    if (isPresent(device.sysName))
        return fail(QStringLiteral("%1 is present already").arg(devicePath(device.sysName)));
    const QString strStaging = m_strStagingDir + QLatin1Char('/') + device.sysName;
    // Leftovers of an earlier failed plug() are cleared first, or their files would mix with the
    // new ones. Until the final rename the tree itself is unchanged.
    return removeDirectory(strStaging) && writeDevice(strStaging, device, &m_strError)
           && moveDirectory(strStaging, devicePath(device.sysName));
}

bool SysfsFixtureTree::unplug(const QString& strSysName, Removal removal)
{
    if (!isPresent(strSysName))
        return fail(QStringLiteral("%1 is not present").arg(devicePath(strSysName)));
    // Deleting in place lets a reader of the tree meet a device with some of its files already
    // missing.
    if (removal == Removal::Delete)
        return removeDirectory(devicePath(strSysName));
    // The suffix keeps this folder apart from the one plug() stages under the same name.
    const QString strGone = m_strStagingDir + QLatin1Char('/') + strSysName + QStringLiteral("-gone");
    // An old "-gone" folder has to go first, since rename() refuses a target that is not empty. If
    // only the last removal fails, the result is false although the device has already left the
    // tree.
    return removeDirectory(strGone) && moveDirectory(devicePath(strSysName), strGone) && removeDirectory(strGone);
}

bool SysfsFixtureTree::moveDirectory(const QString& strFrom, const QString& strTo)
{
    // rename() moves the folder in one step and never falls back to copying, so it fails across
    // file systems.
    if (std::rename(QFile::encodeName(strFrom).constData(), QFile::encodeName(strTo).constData()) == 0)
        return true;
    return fail(QStringLiteral("cannot move %1 to %2: %3").arg(strFrom, strTo, systemError()));
}

bool SysfsFixtureTree::removeDirectory(const QString& strPath)
{
    QDir dir(strPath);
    // A folder that does not exist counts as removed, which lets callers clear a path without
    // checking it.
    return !dir.exists() || dir.removeRecursively() || fail(QStringLiteral("cannot remove %1").arg(strPath));
}

bool SysfsFixtureTree::writeDevice(const QString& strDir, const UsbDeviceSpec& device, QString* pError)
{
    const struct {
        const char* pszName;
        QString strValue;
    } attributes[] = {
        {"idVendor", device.vid},   {"idProduct", device.pid}, {"bcdDevice", device.rev},
        {"serial", device.serial},  {"product", device.product}, {"manufacturer", device.manufacturer},
    };
    if (!makePath(strDir, pError))
        return false;
    for (const auto& attribute : attributes) {
        // A null value leaves the attribute file out, as for a device without a serial; an empty
        // but non-null one writes a file holding just a newline.
        if (!attribute.strValue.isNull()
            && !writeFile({strDir + QLatin1Char('/') + QLatin1String(attribute.pszName), attribute.strValue.toUtf8() + '\n'}, pError))
            return false;
    }
    const QByteArray product = productKey(device);
    // Device 1-1 gets the single interface folder 1-1:1.0.
    const QString strInterface = strDir + QLatin1Char('/') + device.sysName + QStringLiteral(":1.0");
    if (!writeFile({strDir + QStringLiteral("/uevent"), "DEVTYPE=usb_device\nDRIVER=usb\nPRODUCT=" + product + '\n'}, pError)
        || !makePath(strInterface, pError)
        || !writeFile({strInterface + QStringLiteral("/uevent"),
                       "DEVTYPE=usb_interface\nDRIVER=" + interfaceDriver(device).toLatin1() + "\nPRODUCT=" + product + '\n'},
                      pError))
        return false;
    // The tty and hidraw names are tested separately: either, both or neither may be set, and with
    // neither the interface has just its uevent.
    if (!device.ttyName.isEmpty() && !writeTty(strInterface, device, pError))
        return false;
    return device.hidrawName.isEmpty() || writeHid(strInterface, device, pError);
}

bool SysfsFixtureTree::linkNode(const QString& strDevRoot, const QString& strName, const QString& strTarget, QString* pError)
{
    const QString strLink = strDevRoot + QLatin1Char('/') + strName;
    const QFileInfo node(strLink);
    // exists() follows the link and is false for a dangling one, hence isSymLink(). Removing
    // deletes the link and not its target; a real folder in its place makes this fail.
    if ((node.exists() || node.isSymLink()) && !QFile::remove(strLink))
        return setError(pError, QStringLiteral("cannot remove %1").arg(strLink));
    // link() does not overwrite, so the old entry must be gone by now. The target need not exist.
    if (!QFile::link(strTarget, strLink))
        return setError(pError, QStringLiteral("cannot link %1 to %2").arg(strLink, strTarget));
    return true;
}
