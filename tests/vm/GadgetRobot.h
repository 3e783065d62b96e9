#pragma once

#include "GadgetEnd.h"
#include "UsbGadget.h"

#include <QProcess>
#include <QString>
#include <QStringList>

// A robot played by a USB gadget: the serial robot as an ACM function with
// the USB-serial ids 0403:6001 (cdc_acm, ttyACMn), the same robot behind an
// FT232R adapter as the adapter itself plays it (ftdi_sio, ttyUSBn; a
// FunctionFS function served by vm-ftdi-function), or the HID robot (a HID
// function, 0483:5750). The host side of the guest sees it as a real device;
// the test reads what the host sends at the gadget's end and answers from
// there.
class GadgetRobot
{
public:
    enum class Kind { Serial, Ftdi, Hid };

    // Long enough for the longest frame the link sends (a data frame of 247
    // payload bytes is 256 bytes) so that every frame is one report.
    static const int kReportBytes = 256;

    // strGadget: the configfs folder, one per robot plugged in at once.
    GadgetRobot(Kind kind, const QString& strSerial, const QString& strGadget = QStringLiteral("robot"));
    ~GadgetRobot();
    GadgetRobot(const GadgetRobot&) = delete;
    GadgetRobot& operator=(const GadgetRobot&) = delete;

    Kind kind() const { return m_kind; }
    QString name() const;
    // "tty" or "hidraw": the class of the host's node.
    QString hostClass() const;
    QString hostNode() const { return m_strHostNode; }
    QString gadgetNode() const;
    QString serialNumber() const { return m_strSerial; }

    // Plugs the gadget into bus port strUdc, waits for the host's node and
    // for udev to have handled the device, and opens the gadget's end.
    bool plug(QString& strError, const QString& strUdc = QStringLiteral("dummy_udc.0"));
    bool unplug(QString& strError);

    GadgetEnd& end() { return m_end; }

    // What the host sent, as one line per run of identical frames: "5x data
    // cmd=07 param=1200 payload=c35a0102ff". On the HID robot each read must
    // be one whole report holding one frame padded with zeros; a read that
    // is not shows as a line saying so, as do bytes that form no frame.
    QStringList receivedRuns() const;
    // Bytes as the robot sends them: on HID one input report, zero-padded.
    bool sendToHost(const QByteArray& bytes, QString& strError);

    static QString summary(const QByteArray& frameBytes);

    // The FT232R stops taking bytes from the host (a robot whose line holds
    // them back), or takes them again; the transfer it is inside when held
    // still goes on later. False for the other kinds.
    bool holdHostBytes(bool bHold);

    // The control requests the host's driver sent the FT232R, one line each
    // as vm-ftdi-function prints them; empty for the other kinds.
    QStringList ftdiRequests() const { return m_ftdiRequests; }

private:
    QStringList framesOf(const QByteArray& bytes) const;
    bool addFunction(QString& strError);
    bool startFtdiFunction(QString& strError);
    void stopFtdiFunction();

    Kind m_kind;
    QString m_strSerial;
    UsbGadget m_gadget;
    GadgetEnd m_end;
    QString m_strHostNode;
    bool m_bFunctionAdded = false;
    // The FT232R's device side, and where its FunctionFS is mounted.
    QProcess m_ftdiFunction;
    QString m_strFfsDir;
    QString m_strFtdiEnd;
    QByteArray m_ftdiOutput;
    QStringList m_ftdiRequests;
    bool m_bHostBytesHeld = false;
};
