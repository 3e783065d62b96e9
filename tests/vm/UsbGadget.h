#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A USB device made by the kernel's gadget stack through configfs and
// plugged into the emulated bus (dummy_hcd): the host side of the same
// kernel sees a real USB device, with its driver, sysfs entries, udev events
// and device node. The gadget's own end of each function (ttyGSn, hidgN) is
// where the test plays the device.
class UsbGadget
{
public:
    struct Identity {
        quint16 nVendor = 0;
        quint16 nProduct = 0;
        quint16 nDeviceRelease = 0;  // bcdDevice; 0 keeps the kernel's
        QString strSerial;
        QString strProduct;
    };

    // strName: the configfs folder, unique among the gadgets alive at once.
    UsbGadget(const QString& strName, const Identity& identity);
    // Unplugs and removes the gadget.
    ~UsbGadget();
    UsbGadget(const UsbGadget&) = delete;
    UsbGadget& operator=(const UsbGadget&) = delete;

    // Functions are added before the first plug. An ACM serial port; a HID
    // device whose input and output reports are nReportBytes long.
    bool addAcm(QString& strError);
    bool addHid(int nReportBytes, QString& strError);
    // A FunctionFS function, served from user space once its file system
    // (instance name strInstance) is mounted and its descriptors written.
    bool addFunctionFs(const QString& strInstance, QString& strError);

    // Binds the gadget to the bus port strUdc (dummy_udc.N): the host sees
    // a device arrive. unplug() is the device pulled out.
    bool plug(const QString& strUdc, QString& strError);
    bool unplug(QString& strError);

    // The gadget's end of its first function: /dev/ttyGSn or /dev/hidgN.
    QString gadgetNode() const;
    // The host's node of the plugged device (/dev/ttyACMn, /dev/hidrawN) for
    // the class ("tty" or "hidraw"), once the kernel made it; empty before.
    QString hostNode(const QString& strClass) const;
    // The host's USB device folder in sysfs; empty while unplugged.
    QString hostDevicePath() const;

    static QByteArray vendorReportDescriptor(int nReportBytes);

private:
    bool create(QString& strError);
    bool addFunction(const QString& strFunction, QString& strError);
    QString path(const QString& strRelative) const;

    QString m_strDir;
    Identity m_identity;
    QStringList m_functions;
    bool m_bCreated = false;
    bool m_bPlugged = false;
};
