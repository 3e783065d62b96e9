/*
 * Builds a USB device out of folders, attribute files and links in configfs, and finds the device
 * nodes it yields on both sides of the bus. The first function added makes the gadget's folder,
 * ids and strings; each function then gets a folder of its own, and plugging links these folders
 * into the one configuration before it names the bus port. The list of functions and the created
 * and plugged flags record how far this has come, and the destructor goes by them to take
 * everything down. The node lookups keep no state of their own: they read sysfs anew at each call,
 * so a caller can poll them until the kernel has caught up.
 */
#include "UsbGadget.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

const char* const kGadgetRoot = "/sys/kernel/config/usb_gadget";
const char* const kUsbDevices = "/sys/bus/usb/devices";

// Unbuffered also means that a value the kernel refuses fails in write() itself, where strError
// can still pick it up, and not later at close.
bool writeFile(const QString& strPath, const QByteArray& content, QString& strError)
{
    QFile file(strPath);
    // configfs attributes take one write() each.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(content) != content.size()) {
        strError = QStringLiteral("%1: %2").arg(strPath, file.errorString());
        return false;
    }
    return true;
}

// A missing file and an empty one both give an empty array, which callers take as "not there".
// Trimming drops the newline sysfs puts after a value, so results can be compared directly.
QByteArray readFile(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// Fails on a folder that already exists too, so a gadget left over under the same name is reported
// and not silently reused.
bool makeDir(const QString& strPath, QString& strError)
{
    if (QDir().mkdir(strPath))
        return true;
    strError = QStringLiteral("cannot create %1").arg(strPath);
    return false;
}

// Pads to four digits: 0x0403 becomes "403", then "0403", and is written as "0x0403".
QByteArray hex4(quint16 n)
{
    return QByteArray("0x") + QByteArray::number(n, 16).rightJustified(4, '0');
}

// /dev node of a character device given as "major:minor".
QString nodeOfDevNumber(const QByteArray& devNumber)
{
    const QByteArray uevent = readFile(QStringLiteral("/sys/dev/char/") + QString::fromLatin1(devNumber) + QStringLiteral("/uevent"));
    for (const QByteArray& line : uevent.split('\n')) {
        // The prefix is 8 characters long, so "DEVNAME=hidg0" yields /dev/hidg0.
        if (line.startsWith("DEVNAME="))
            return QStringLiteral("/dev/") + QString::fromLatin1(line.mid(8));
    }
    return QString();
}

} // namespace

UsbGadget::UsbGadget(const QString& strName, const Identity& identity)
    : m_strDir(QString::fromLatin1(kGadgetRoot) + QLatin1Char('/') + strName)
    , m_identity(identity)
{
}

UsbGadget::~UsbGadget()
{
    QString strError;
    if (m_bPlugged)
        unplug(strError);
    // The flag is set as soon as the top folder exists, so a gadget whose setup failed halfway is
    // removed too; removing parts it never got merely fails.
    if (!m_bCreated)
        return;
    // configfs is taken apart in the reverse order of its making.
    for (const QString& strFunction : m_functions) {
        ::unlink(QFile::encodeName(path(QStringLiteral("configs/c.1/") + strFunction)).constData());
        // The link has to go first: configfs refuses to remove a folder that a link still points
        // to.
        QDir().rmdir(path(QStringLiteral("functions/") + strFunction));
    }
    QDir().rmdir(path(QStringLiteral("configs/c.1/strings/0x409")));
    QDir().rmdir(path(QStringLiteral("configs/c.1")));
    QDir().rmdir(path(QStringLiteral("strings/0x409")));
    QDir().rmdir(m_strDir);
}

QString UsbGadget::path(const QString& strRelative) const
{
    return m_strDir + QLatin1Char('/') + strRelative;
}

bool UsbGadget::create(QString& strError)
{
    if (m_bCreated)
        return true;
    if (!makeDir(m_strDir, strError))
        return false;
    m_bCreated = true;
    // The chain stops at the first failure, leaving its message in strError. Each folder comes
    // before the files in it, since the kernel makes those files along with the folder.
    return writeFile(path(QStringLiteral("idVendor")), hex4(m_identity.nVendor), strError)
        && writeFile(path(QStringLiteral("idProduct")), hex4(m_identity.nProduct), strError)
        && (m_identity.nDeviceRelease == 0 || writeFile(path(QStringLiteral("bcdDevice")), hex4(m_identity.nDeviceRelease), strError))
        && makeDir(path(QStringLiteral("strings/0x409")), strError)
        && writeFile(path(QStringLiteral("strings/0x409/serialnumber")), m_identity.strSerial.toUtf8(), strError)
        && writeFile(path(QStringLiteral("strings/0x409/manufacturer")), QByteArrayLiteral("Tavrel test gadget"), strError)
        && writeFile(path(QStringLiteral("strings/0x409/product")), m_identity.strProduct.toUtf8(), strError)
        && makeDir(path(QStringLiteral("configs/c.1")), strError)
        && makeDir(path(QStringLiteral("configs/c.1/strings/0x409")), strError)
        && writeFile(path(QStringLiteral("configs/c.1/strings/0x409/configuration")), QByteArrayLiteral("robot"), strError);
}

bool UsbGadget::addFunction(const QString& strFunction, QString& strError)
{
    if (!create(strError) || !makeDir(path(QStringLiteral("functions/") + strFunction), strError))
        return false;
    // Newest first, so the destructor removes functions in reverse order: acm.usb0 followed by
    // hid.usb1 is kept as hid.usb1, acm.usb0. gadgetNode() relies on this order as well.
    m_functions.prepend(strFunction);
    return true;
}

bool UsbGadget::addAcm(QString& strError)
{
    return addFunction(QStringLiteral("acm.usb%1").arg(m_functions.size()), strError);
}

bool UsbGadget::addFunctionFs(const QString& strInstance, QString& strError)
{
    return addFunction(QStringLiteral("ffs.") + strInstance, strError);
}

bool UsbGadget::addHid(int nReportBytes, QString& strError)
{
    // Named before addFunction() lengthens the list; taken afterwards, the number would be one too
    // high and the path would miss the folder.
    const QString strFunction = QStringLiteral("hid.usb%1").arg(m_functions.size());
    const QString strDir = path(QStringLiteral("functions/") + strFunction);
    return addFunction(strFunction, strError)
        && writeFile(strDir + QStringLiteral("/protocol"), "0", strError)
        && writeFile(strDir + QStringLiteral("/subclass"), "0", strError)
        && writeFile(strDir + QStringLiteral("/report_length"), QByteArray::number(nReportBytes), strError)
        && writeFile(strDir + QStringLiteral("/report_desc"), vendorReportDescriptor(nReportBytes), strError);
}

bool UsbGadget::plug(const QString& strUdc, QString& strError)
{
    if (m_functions.isEmpty()) {
        strError = QStringLiteral("the gadget has no function");
        return false;
    }
    for (const QString& strFunction : m_functions) {
        const QString strLink = path(QStringLiteral("configs/c.1/") + strFunction);
        // unplug() leaves the links in place, so a second plug finds them already made.
        if (QFileInfo(strLink).isSymLink())
            continue;
        if (::symlink(QFile::encodeName(path(QStringLiteral("functions/") + strFunction)).constData(),
                      QFile::encodeName(strLink).constData()) != 0) {
            strError = QStringLiteral("cannot link %1 into the configuration: %2").arg(strFunction, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    // Comes last because naming the port is what binds the gadget, and the configuration must be
    // complete by then.
    if (!writeFile(path(QStringLiteral("UDC")), strUdc.toLatin1(), strError))
        return false;
    m_bPlugged = true;
    return true;
}

bool UsbGadget::unplug(QString& strError)
{
    // An empty port name unbinds the gadget. The newline gives write() a byte to deliver; the
    // kernel strips it.
    if (!writeFile(path(QStringLiteral("UDC")), "\n", strError))
        return false;
    m_bPlugged = false;
    return true;
}

QString UsbGadget::gadgetNode() const
{
    if (m_functions.isEmpty())
        return QString();
    // The first function added is the last in the list.
    const QString strFunction = path(QStringLiteral("functions/") + m_functions.last());
    // An ACM function names its port; a HID function its device number.
    const QByteArray portNumber = readFile(strFunction + QStringLiteral("/port_num"));
    if (!portNumber.isEmpty())
        return QStringLiteral("/dev/ttyGS") + QString::fromLatin1(portNumber);
    // A FunctionFS function has neither attribute, so the result is empty for it.
    return nodeOfDevNumber(readFile(strFunction + QStringLiteral("/dev")));
}

QString UsbGadget::hostDevicePath() const
{
    if (!m_bPlugged)
        return QString();
    const QDir devices(QString::fromLatin1(kUsbDevices));
    for (const QString& strEntry : devices.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString strDevice = devices.filePath(strEntry);
        // Entries for interfaces have no serial file and drop out here. sysfs prints the vendor id
        // without "0x", as "0403", which is why hex4() does not fit.
        if (readFile(strDevice + QStringLiteral("/serial")) == m_identity.strSerial.toUtf8()
            && readFile(strDevice + QStringLiteral("/idVendor")) == QByteArray::number(m_identity.nVendor, 16).rightJustified(4, '0'))
            return QFileInfo(strDevice).canonicalFilePath();
    }
    return QString();
}

QString UsbGadget::hostNode(const QString& strClass) const
{
    const QString strDevice = hostDevicePath();
    if (strDevice.isEmpty())
        return QString();
    // <device>/<interface>/tty/ttyACMn or <interface>/<hid device>/hidraw/hidrawN
    QDirIterator it(strDevice, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        // The parent folder must bear the class name: in ttyUSB0/tty/ttyUSB0 only the inner folder
        // matches.
        if (entry.dir().dirName() == strClass && !entry.isSymLink()) {
            const QByteArray devNumber = readFile(entry.filePath() + QStringLiteral("/dev"));
            const QString strNode = QStringLiteral("/dev/") + entry.fileName();
            // The kernel's sysfs entry alone is not enough: the node must also exist under /dev
            // before a caller can open it.
            if (!devNumber.isEmpty() && QFileInfo::exists(strNode))
                return strNode;
        }
    }
    return QString();
}

QByteArray UsbGadget::vendorReportDescriptor(int nReportBytes)
{
    // The report count is stored low byte first: 256 gives 0x00 0x01, 64 gives 0x40 0x00.
    const char lo = static_cast<char>(nReportBytes & 0xFF);
    const char hi = static_cast<char>((nReportBytes >> 8) & 0xFF);
    // nReportBytes bytes of 0..255 under a vendor usage, as input or output.
    const auto report = [&](char usage, char mainItem) {
        const char items[] = {
            '\x09', usage,          // usage
            '\x15', '\x00',         // logical minimum 0
            '\x26', '\xFF', '\x00', // logical maximum 255
            '\x75', '\x08',         // report size: 8 bits
            '\x96', lo, hi,         // report count
            mainItem, '\x02',       // input or output (data, variable, absolute)
        };
        // The length is passed explicitly because the items contain zero bytes. Each report takes
        // 14 bytes, so the whole descriptor is 7 + 14 + 14 + 1 = 36 bytes.
        return QByteArray(items, sizeof items);
    };
    // No report ids: the byte in front of every write from the host is the
    // report id 0.
    return QByteArray("\x06\x00\xFF"  // usage page: vendor defined 0xFF00
                      "\x09\x01"      // usage 1
                      "\xA1\x01", 7)  // collection: application
        + report('\x02', '\x81') + report('\x03', '\x91') + QByteArray(1, '\xC0');
}
