/*
 * Plays a robot on a USB gadget, as an ACM serial, FT232R or HID device, and turns what the host
 * sent into lines a test can compare. plug() adds the function once, connects the gadget, waits
 * for the host's node and then opens the robot's end; unplug() goes back the other way. Between
 * the two, received bytes gather in m_end, and receivedRuns() decodes them on request. The FT232R
 * kind also needs a helper process that serves its function over FunctionFS, and that process
 * names the node to open as the robot's end.
 */
#include "GadgetRobot.h"

#include <csignal>

#include "FrameDecoder.h"

#include <QDir>
#include <QFile>
#include <QtTest/QTest>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace {

// Limits each wait separately: for the host's node to appear, for it to vanish, and for the FTDI
// helper's first line.
const int kNodeTimeoutMs = 30000;
const char kFrameEnd = '\xED';

// Both serial kinds carry the same vendor and product numbers; the release and the product text
// tell them apart.
UsbGadget::Identity identityOf(GadgetRobot::Kind kind, const QString& strSerial)
{
    UsbGadget::Identity identity;
    identity.strSerial = strSerial;
    if (kind == GadgetRobot::Kind::Serial) {
        identity.nVendor = 0x0403;
        identity.nProduct = 0x6001;
        identity.strProduct = QStringLiteral("Tavrel serial robot");
    } else if (kind == GadgetRobot::Kind::Ftdi) {
        identity.nVendor = 0x0403;
        identity.nProduct = 0x6001;
        // ftdi_sio tells the chip by its release: 6.00 is the FT232R.
        identity.nDeviceRelease = 0x0600;
        identity.strProduct = QStringLiteral("FT232R USB UART");
    } else {
        identity.nVendor = 0x0483;
        identity.nProduct = 0x5750;
        identity.strProduct = QStringLiteral("Tavrel HID robot");
    }
    return identity;
}

// Data and chunk frames can look alike, so a frame that could be a chunk is described as one. A
// failed checksum becomes part of the text, which keeps a damaged frame from being counted
// together with good copies.
QString describe(const RobotFrame& decoded)
{
    const RobotFrame frame = decoded.couldBeChunk() ? decoded.asChunk() : decoded;
    const QString strChecksum = frame.bChecksumOk ? QString() : QStringLiteral(" BAD-CHECKSUM");
    switch (frame.kind) {
    case RobotFrame::Kind::Command:
        return QStringLiteral("command %1%2").arg(QString::fromLatin1(frame.bytes.toHex(' ')), strChecksum);
    case RobotFrame::Kind::Chunk:
        return QStringLiteral("chunk cmd=%1 index=%2 payload=%3%4")
            .arg(frame.nCommand, 2, 16, QLatin1Char('0'))
            .arg(frame.nIndex)
            .arg(QString::fromLatin1(frame.payload.toHex()), strChecksum);
    case RobotFrame::Kind::Data:
        break;
    }
    return QStringLiteral("data cmd=%1 param=%2 payload=%3%4")
        .arg(frame.nCommand, 2, 16, QLatin1Char('0'))
        .arg(frame.nParam)
        .arg(QString::fromLatin1(frame.payload.toHex()), strChecksum);
}

QStringList describeAll(const std::vector<FrameDecoder::Item>& items)
{
    QStringList lines;
    for (const FrameDecoder::Item& item : items)
        lines << (item.bIsFrame ? describe(item.frame) : QStringLiteral("garbage %1").arg(QString::fromLatin1(item.garbage.toHex(' '))));
    return lines;
}

// Counts neighbours that are equal, not totals: A A B A gives "2x A", "1x B", "1x A". The order of
// arrival stays visible, and a repeat that came late shows as a run of its own.
QStringList runsOf(const QStringList& lines)
{
    QStringList runs;
    for (int i = 0; i < lines.size();) {
        int n = 1;
        while (i + n < lines.size() && lines.at(i + n) == lines.at(i))
            ++n;
        runs << QStringLiteral("%1x %2").arg(n).arg(lines.at(i));
        i += n;
    }
    return runs;
}

} // namespace

GadgetRobot::GadgetRobot(Kind kind, const QString& strSerial, const QString& strGadget)
    : m_kind(kind)
    , m_strSerial(strSerial)
    , m_gadget(strGadget, identityOf(kind, strSerial))
{
}

GadgetRobot::~GadgetRobot()
{
    // The function's server and file system go before the gadget is taken
    // apart, and after it is unplugged.
    QString strError;
    m_end.close();
    m_gadget.unplug(strError);
    stopFtdiFunction();
}

QString GadgetRobot::name() const
{
    switch (m_kind) {
    case Kind::Serial:
        return QStringLiteral("serial robot 0403:6001 (ACM)");
    case Kind::Ftdi:
        return QStringLiteral("serial robot 0403:6001 (FT232R)");
    case Kind::Hid:
        break;
    }
    return QStringLiteral("HID robot 0483:5750");
}

QString GadgetRobot::hostClass() const
{
    return m_kind == Kind::Hid ? QStringLiteral("hidraw") : QStringLiteral("tty");
}

// For the FTDI kind this is known only after startFtdiFunction() has read it from the helper, thus
// after addFunction().
QString GadgetRobot::gadgetNode() const
{
    return m_kind == Kind::Ftdi ? m_strFtdiEnd : m_gadget.gadgetNode();
}

bool GadgetRobot::addFunction(QString& strError)
{
    switch (m_kind) {
    case Kind::Serial:
        return m_gadget.addAcm(strError);
    case Kind::Ftdi:
        // The order matters: the function instance has to exist before its file system can be
        // mounted, and startFtdiFunction() mounts it under this same name, "ftdi".
        return m_gadget.addFunctionFs(QStringLiteral("ftdi"), strError) && startFtdiFunction(strError);
    case Kind::Hid:
        break;
    }
    return m_gadget.addHid(kReportBytes, strError);
}

bool GadgetRobot::startFtdiFunction(QString& strError)
{
    m_strFfsDir = QStringLiteral("/run/ffs-ftdi");
    if (!QDir().mkpath(m_strFfsDir) || ::mount("ftdi", QFile::encodeName(m_strFfsDir).constData(), "functionfs", 0, nullptr) != 0) {
        strError = QStringLiteral("cannot mount FunctionFS at %1: %2").arg(m_strFfsDir, QString::fromLocal8Bit(std::strerror(errno)));
        // An empty directory name tells stopFtdiFunction() that there is nothing to unmount.
        m_strFfsDir.clear();
        return false;
    }
    m_ftdiFunction.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_ftdiFunction.start(QStringLiteral(VM_FTDI_FUNCTION), {m_strFfsDir});
    QByteArray output;
    const QByteArray prefix("robot-end ");
    // Ends at the first complete line or when the helper exits, whichever comes first, so a helper
    // that fails at once does not cost the full timeout. The prefix then tells the two cases
    // apart.
    if (!QTest::qWaitFor([&] {
            output += m_ftdiFunction.readAllStandardOutput();
            return output.contains('\n') || m_ftdiFunction.state() == QProcess::NotRunning;
        }, kNodeTimeoutMs)
        || !output.startsWith(prefix)) {
        strError = QStringLiteral("vm-ftdi-function did not start: %1").arg(QString::fromLocal8Bit(output));
        return false;
    }
    const int nEnd = output.indexOf('\n');
    m_strFtdiEnd = QString::fromLocal8Bit(output.mid(prefix.size(), nEnd - prefix.size()));
    // One read can bring more than the first line; what follows it is kept as the start of the
    // request log.
    m_ftdiOutput = output.mid(nEnd + 1);
    // Connected only after the first line has been taken, so that line cannot end up among the
    // requests.
    QObject::connect(&m_ftdiFunction, &QProcess::readyReadStandardOutput, &m_ftdiFunction, [this] {
        m_ftdiOutput += m_ftdiFunction.readAllStandardOutput();
        // Just whole lines are taken: "a\nb" gives 2, so "a" is logged and "b" waits for its end.
        // Without a newline it is -1 + 1 = 0 and nothing is taken.
        const int nComplete = m_ftdiOutput.lastIndexOf('\n') + 1;
        m_ftdiRequests += QString::fromLatin1(m_ftdiOutput.left(nComplete)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        m_ftdiOutput.remove(0, nComplete);
    });
    return true;
}

// The helper has to be gone before the unmount, as a file system with open files is busy. It gets
// 10 seconds to end by itself before it is killed. For the other kinds neither condition holds and
// nothing happens.
void GadgetRobot::stopFtdiFunction()
{
    if (m_ftdiFunction.state() != QProcess::NotRunning) {
        m_ftdiFunction.terminate();
        if (!m_ftdiFunction.waitForFinished(10000)) {
            m_ftdiFunction.kill();
            m_ftdiFunction.waitForFinished(5000);
        }
    }
    if (!m_strFfsDir.isEmpty())
        ::umount(QFile::encodeName(m_strFfsDir).constData());
    m_strFfsDir.clear();
}

bool GadgetRobot::plug(QString& strError, const QString& strUdc)
{
    // The function stays with the gadget across unplug(), so plugging in again skips this step.
    if (!m_bFunctionAdded) {
        if (!addFunction(strError))
            return false;
        m_bFunctionAdded = true;
    }
    if (!m_gadget.plug(strUdc, strError))
        return false;
    if (!QTest::qWaitFor([this] { return !m_gadget.hostNode(hostClass()).isEmpty(); }, kNodeTimeoutMs)) {
        strError = QStringLiteral("the host made no %1 node for the %2 within %3 ms").arg(hostClass(), name()).arg(kNodeTimeoutMs);
        return false;
    }
    m_strHostNode = m_gadget.hostNode(hostClass());
    // udev has set up the node (permissions, tags) once its queue is empty.
    if (QProcess::execute(QStringLiteral("udevadm"), {QStringLiteral("settle"), QStringLiteral("--timeout=30")}) != 0) {
        strError = QStringLiteral("udevadm settle failed");
        return false;
    }
    // Drops what an earlier connection left behind, so receivedRuns() speaks of this one alone.
    // Until then, the frames can still be read after unplug().
    m_end.clear();
    return m_end.open(gadgetNode(), strError);
}

bool GadgetRobot::unplug(QString& strError)
{
    m_end.close();
    if (!m_gadget.unplug(strError))
        return false;
    // Copied because the member is cleared before the wait, so that it no longer names a node even
    // if the wait fails.
    const QString strNode = m_strHostNode;
    m_strHostNode.clear();
    if (!QTest::qWaitFor([&] { return !QFile::exists(strNode); }, kNodeTimeoutMs)) {
        strError = QStringLiteral("%1 is still there after unplugging").arg(strNode);
        return false;
    }
    return true;
}

// A serial line is one stream, so its reads are joined before decoding and a frame split between
// two reads comes out whole. On HID the boundaries count: each report must hold one frame.
QStringList GadgetRobot::receivedRuns() const
{
    if (m_kind != Kind::Hid)
        return runsOf(framesOf(m_end.bytes()));
    QStringList lines;
    int nReport = 0;
    for (const QByteArray& report : m_end.reads()) {
        ++nReport;
        if (report.size() != kReportBytes) {
            lines << QStringLiteral("report %1 is %2 bytes, not %3: %4").arg(nReport).arg(report.size()).arg(kReportBytes).arg(QString::fromLatin1(report.toHex(' ')));
            continue;
        }
        // Every frame ends with ED: what follows the last ED is the padding.
        const int nFrameBytes = report.lastIndexOf(kFrameEnd) + 1;
        // For a ten-byte frame ED is at index 9, so the padding starts at 10. A report without ED
        // gives 0: all of it is padding, no frame is found, and the check below reports it.
        const QByteArray padding = report.mid(nFrameBytes);
        const QStringList frames = framesOf(report.left(nFrameBytes));
        if (frames.size() != 1 || padding.count('\0') != padding.size())
            lines << QStringLiteral("report %1 is not one frame padded with zeros: %2").arg(nReport).arg(QString::fromLatin1(report.toHex(' ')));
        else
            lines << frames.first();
    }
    return runsOf(lines);
}

// flush() hands out what the decoder still holds, so bytes of an unfinished frame at the end
// appear in the result instead of being lost. Each call starts with a new decoder and carries
// nothing over.
QStringList GadgetRobot::framesOf(const QByteArray& bytes) const
{
    FrameDecoder decoder;
    QStringList lines = describeAll(decoder.feed(bytes));
    lines += describeAll(decoder.flush());
    return lines;
}

QString GadgetRobot::summary(const QByteArray& frameBytes)
{
    FrameDecoder decoder;
    std::vector<FrameDecoder::Item> items = decoder.feed(frameBytes);
    const std::vector<FrameDecoder::Item> rest = decoder.flush();
    items.insert(items.end(), rest.begin(), rest.end());
    return describeAll(items).join(QLatin1String(" | "));
}

bool GadgetRobot::sendToHost(const QByteArray& bytes, QString& strError)
{
    if (m_kind != Kind::Hid)
        return m_end.write(bytes, strError);
    QByteArray report = bytes;
    // A ten-byte frame gets kReportBytes - 10 zeros. For bytes longer than a report qMax() makes
    // the count 0, and they are passed on uncut.
    report.append(QByteArray(qMax(0, kReportBytes - bytes.size()), '\0'));
    return m_end.write(report, strError);
}

// The helper can only be told to switch, so m_bHostBytesHeld remembers its present state. Asking
// for the state it is already in sends no signal, since a second one would undo the first; a
// failed signal leaves the record as it was.
bool GadgetRobot::holdHostBytes(bool bHold)
{
    if (m_kind != Kind::Ftdi || m_ftdiFunction.state() != QProcess::Running)
        return false;
    // The function toggles its hold on each SIGUSR2.
    if (bHold != m_bHostBytesHeld && ::kill(static_cast<pid_t>(m_ftdiFunction.processId()), SIGUSR2) != 0)
        return false;
    m_bHostBytesHeld = bHold;
    return true;
}
