#pragma once

#include "GadgetEnd.h"
#include "UsbGadget.h"

#include <QString>
#include <QStringList>

// A robot played by a USB gadget: the serial robot (an ACM function with the
// USB-serial ids 0403:6001) or the HID robot (a HID function, 0483:5750).
// The host side of the guest sees it as a real device; the test reads what
// the host sends at the gadget's end and answers from there.
class GadgetRobot
{
public:
    enum class Kind { Serial, Hid };

    // Long enough for the longest frame the link sends (a data frame of 247
    // payload bytes is 256 bytes) so that every frame is one report.
    static const int kReportBytes = 256;

    GadgetRobot(Kind kind, const QString& strSerial);

    Kind kind() const { return m_kind; }
    QString name() const;
    // "tty" or "hidraw": the class of the host's node.
    QString hostClass() const;
    QString hostNode() const { return m_strHostNode; }
    QString gadgetNode() const { return m_gadget.gadgetNode(); }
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

private:
    QStringList framesOf(const QByteArray& bytes) const;

    Kind m_kind;
    QString m_strSerial;
    UsbGadget m_gadget;
    GadgetEnd m_end;
    QString m_strHostNode;
    bool m_bFunctionAdded = false;
};
