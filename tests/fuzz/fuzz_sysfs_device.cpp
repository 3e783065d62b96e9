// A USB device chooses its ids, serial number, product string and HID
// report descriptor, and what sits in a sysfs-shaped tree may be laid out in
// ways the kernel never would (a FIFO where an attribute belongs, a folder
// instead of a file, a link that loops). Each input becomes one device in a
// fixture tree of its own, read with the real reader:
// - every attribute reads back as written (its first 256 bytes, trimmed),
//   and a FIFO or folder reads as nothing, without blocking;
// - the tty and HID nodes laid out are the ones found;
// - the port the serial lookup finds for the device's ids is its tty and no
//   other, whatever its product string holds;
// - the report descriptor read for its hidraw node is the one written;
// - its device path keeps to the path's form.
#include "DeviceInterfacePath.h"
#include "Robot/SerialPort.h"
#include "SysfsFixtureTree.h"
#include "SysfsUsbTree.h"
#include "private/HidReportDescriptor.h"

#include "FuzzInput.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kAttributeBytes = 256;

enum Layout : uint8_t {
    kCdcAcm = 0x01,
    kHid = 0x02,
    kSerialIsFifo = 0x04,
    kProductIsFolder = 0x08,
    kLoopingLink = 0x10,
    kStrayEntries = 0x20,
};

// The tree of the current input, under a folder made once per process.
QString treeRoot()
{
    static QTemporaryDir base;
    static bool bSet = false;
    FUZZ_CHECK(base.isValid());
    const QString strRoot = base.path() + QStringLiteral("/sys");
    if (!bSet) {
        qputenv("TAVREL_SYSFS_ROOT", QFile::encodeName(strRoot));
        bSet = true;
    }
    return strRoot;
}

// A name the tree can hold as one folder, and one the kernel could give:
// never hidden (the reader, as ls, passes over names that start with a dot).
QString plainName(const QString& strName, const QString& strFallback)
{
    QString strPlain = strName;
    strPlain.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QChar(0), QLatin1Char('_'));
    strPlain = QString::fromUtf8(strPlain.toUtf8());
    if (strPlain.isEmpty())
        return strFallback;
    if (strPlain.startsWith(QLatin1Char('.')))
        strPlain[0] = QLatin1Char('_');
    return strPlain;
}

bool writeRaw(const QString& strPath, const QByteArray& bytes)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QString expectedAttribute(const QByteArray& written)
{
    const QByteArray read = written.left(kAttributeBytes);
    return QString::fromUtf8(read.constData(), read.size()).trimmed();
}

struct Device {
    UsbDeviceSpec spec;
    QByteArray serial;
    QByteArray product;
    QByteArray uevent;
    uint8_t layout = 0;
};

Device deviceFrom(FuzzInput& input)
{
    Device device;
    device.layout = input.takeByte();
    UsbDeviceSpec& spec = device.spec;
    spec.sysName = plainName(input.takeShortText(), QStringLiteral("1-1"));
    spec.vid = input.takeShortText();
    spec.pid = input.takeShortText();
    spec.rev = input.takeShortText();
    spec.cdcAcm = device.layout & kCdcAcm;
    spec.ttyName = plainName(input.takeShortText(), QString());
    // usb-serial drivers name their port folder tty*; cdc_acm any name.
    if (!spec.cdcAcm && !spec.ttyName.isEmpty() && !spec.ttyName.startsWith(QLatin1String("tty")))
        spec.ttyName.prepend(QLatin1String("tty"));
    if (device.layout & kHid) {
        // The HID device's folder is named by the ids.
        spec.vid = plainName(spec.vid, QStringLiteral("0000"));
        spec.pid = plainName(spec.pid, QStringLiteral("0000"));
        spec.hidrawName = QStringLiteral("hidraw") + plainName(input.takeShortText(), QStringLiteral("0"));
        spec.reportDescriptor = input.takeShortBytes(64);
    }
    device.serial = input.takeShortBytes(255);
    device.product = input.takeShortBytes(255);
    device.uevent = input.takeRestBytes();
    return device;
}

// The device's folder, then what the layout asks for on top of it.
bool writeTree(const QString& strRoot, const Device& device)
{
    SysfsFixtureTree tree(strRoot, strRoot + QStringLiteral("/staging"));
    if (!tree.prepare())
        return false;
    const QString strDir = tree.devicePath(device.spec.sysName);
    QString strError;
    if (!SysfsFixtureTree::writeDevice(strDir, device.spec, &strError))
        return false;
    if (!writeRaw(strDir + QStringLiteral("/uevent"), device.uevent))
        return false;
    const QString strSerial = strDir + QStringLiteral("/serial");
    if (device.layout & kSerialIsFifo) {
        if (!QFile::remove(strSerial) || ::mkfifo(QFile::encodeName(strSerial).constData(), 0600) != 0)
            return false;
    } else if (!writeRaw(strSerial, device.serial)) {
        return false;
    }
    const QString strProduct = strDir + QStringLiteral("/product");
    if (device.layout & kProductIsFolder) {
        if (!QFile::remove(strProduct) || !QDir().mkdir(strProduct))
            return false;
    } else if (!writeRaw(strProduct, device.product)) {
        return false;
    }
    const QString strInterface = strDir + QLatin1Char('/') + device.spec.sysName + QStringLiteral(":1.0");
    if ((device.layout & kLoopingLink) && !QFile::link(strInterface, strInterface + QStringLiteral("/loop")))
        return false;
    if (device.layout & kStrayEntries) {
        const QString strStray = strDir + QStringLiteral("-stray");
        if (!writeRaw(strStray + QStringLiteral("-file"), device.uevent)
            || !QDir().mkpath(strStray + QStringLiteral("/usb9:1.0/ttyUSB9")))
            return false;
    }
    return true;
}

void checkRead(const QString& strRoot, const Device& device)
{
    const UsbDeviceSpec& spec = device.spec;
    const SysfsUsbTree tree(strRoot);
    SysfsUsbDevice read;
    const QString strVid = expectedAttribute(spec.vid.toUtf8() + '\n');
    if (!tree.readDevice(spec.sysName, &read)) {
        FUZZ_CHECK(strVid.isEmpty());
        return;
    }
    FUZZ_CHECK(read.strVid == strVid);
    FUZZ_CHECK(read.strPid == expectedAttribute(spec.pid.toUtf8() + '\n'));
    FUZZ_CHECK(read.strRev == expectedAttribute(spec.rev.toUtf8() + '\n'));
    FUZZ_CHECK(read.strSerial == ((device.layout & kSerialIsFifo) ? QString() : expectedAttribute(device.serial)));
    FUZZ_CHECK(read.strProduct == ((device.layout & kProductIsFolder) ? QString() : expectedAttribute(device.product)));
    FUZZ_CHECK(read.ttyNames == (spec.ttyName.isEmpty() ? QStringList() : QStringList{spec.ttyName}));
    const QStringList hidDevices = read.hidDevices;
    FUZZ_CHECK(hidDevices.size() == (spec.hidrawName.isEmpty() ? 0 : 1));

    if (!spec.hidrawName.isEmpty()) {
        FUZZ_CHECK(CHidReportDescriptor::readForHidrawNode(QStringLiteral("/dev/") + spec.hidrawName)
                   == spec.reportDescriptor);
    }

    DeviceInterface interface;
    if (DeviceInterfacePath::forUsbDevice(read.strVid, read.strPid, read.strSerial, read.strSysName, &interface)) {
        FUZZ_CHECK(interface.path.count(QLatin1Char('#')) == 3);
        for (const QChar ch : interface.path)
            FUZZ_CHECK(ch.unicode() > 0x20 && ch.unicode() < 0x7F);
    }

    // The serial lookup: the port it finds for the ids is this device's tty.
    bool bVidOk = false;
    bool bPidOk = false;
    const unsigned long nVid = read.strVid.toULong(&bVidOk, 16);
    const unsigned long nPid = read.strPid.toULong(&bPidOk, 16);
    if (!bVidOk || !bPidOk)
        return;
    QString strPort;
    if (CSerialPort::FindMyDevice(nVid, nPid, strPort))
        FUZZ_CHECK(strPort == spec.ttyName);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzInput input(pData, nSize);
    const Device device = deviceFrom(input);
    const QString strRoot = treeRoot();
    FUZZ_CHECK(QDir(strRoot).removeRecursively());
    FUZZ_CHECK(writeTree(strRoot, device));
    checkRead(strRoot, device);
    return 0;
}
