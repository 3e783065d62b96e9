// The robots on a real USB bus: runs in the test guest (scripts/vm-test),
// where USB gadgets on the kernel's emulated bus play the serial robot and
// the HID robot, one or two at once, and the program and tavrelctl find
// them through the kernel's own sysfs, udev, cdc_acm and hidraw.
#include "GadgetRobot.h"
#include "UsbGadget.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <csignal>
#include <unistd.h>
#include <memory>

Q_DECLARE_METATYPE(GadgetRobot::Kind)

namespace {

const int kConnectTimerMs = 1500;
const int kDisconnectTimerMs = 200;
const int kChunkBytes = 128;
// Everything here runs under software emulation: waits are generous.
const int kLinkTimeoutMs = 20000;
const int kCtlTimeoutMs = 120000;
const int kIdleTimeoutMs = 60000;

QProcessEnvironment robotEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The real devices: no fixture tree.
    environment.remove(QStringLiteral("TAVREL_SYSFS_ROOT"));
    environment.remove(QStringLiteral("TAVREL_DEV_ROOT"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// A program of ours running while the test plays the robot; its output is
// collected by the event loop.
class Running
{
public:
    Running(const QString& strProgram, const QStringList& args, const QProcessEnvironment& environment = robotEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.start(strProgram, args);
    }
    ~Running()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QProcess& process() { return m_process; }
    bool finished() const { return m_process.state() == QProcess::NotRunning; }
    bool waitFinished(int nTimeoutMs) { return QTest::qWaitFor([this] { return finished(); }, nTimeoutMs); }
    void signal(int nSignal) { ::kill(static_cast<pid_t>(m_process.processId()), nSignal); }

    QStringList outLines() { return lines(m_out, m_process.readAllStandardOutput()); }
    QStringList errLines() { return lines(m_err, m_process.readAllStandardError()); }
    QString waitForOutLine(const QRegularExpression& pattern, int nTimeoutMs)
    {
        QString strFound;
        static_cast<void>(QTest::qWaitFor([&] {
            for (const QString& strLine : outLines()) {
                if (pattern.match(strLine).hasMatch()) {
                    strFound = strLine;
                    return true;
                }
            }
            return finished();
        }, nTimeoutMs));
        return strFound;
    }
    QString report()
    {
        return QStringLiteral("exit %1; stdout: %2; stderr: %3")
            .arg(m_process.exitCode())
            .arg(outLines().join(QLatin1String(" / ")), errLines().join(QLatin1String(" / ")));
    }

private:
    static QStringList lines(QByteArray& kept, const QByteArray& more)
    {
        kept += more;
        return QString::fromUtf8(kept).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

QDateTime timeOfWatchLine(const QString& strLine)
{
    return QDateTime::fromString(strLine.section(QLatin1Char(' '), 0, 0), Qt::ISODateWithMs);
}

// Whether the process holds the node open: the program's link is up. A node
// the kernel removed while still open reads "<node> (deleted)".
bool holdsOpen(qint64 nPid, const QString& strNode)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(nPid));
    for (const QString& strFd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString strTarget = QFile::symLinkTarget(fds.filePath(strFd));
        if (strTarget == strNode || strTarget == strNode + QStringLiteral(" (deleted)"))
            return true;
    }
    return false;
}

// CPU time the process has used, in clock ticks.
qint64 cpuTicks(qint64 nPid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(nPid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // Fields after the command name, which ends with the last ')': utime
    // and stime are the 12th and 13th.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1;
}

// Waits until the process uses little CPU, under a tenth of a processor
// over a second (its timers may still wake it): its start-up is over.
bool waitIdle(qint64 nPid, int nTimeoutMs)
{
    const qint64 nIdleTicksPerSecond = sysconf(_SC_CLK_TCK) / 10;
    return QTest::qWaitFor([&] {
        const qint64 nBefore = cpuTicks(nPid);
        QTest::qWait(1000);
        const qint64 nAfter = cpuTicks(nPid);
        return nBefore < 0 || nAfter < 0 || nAfter - nBefore <= nIdleTicksPerSecond;
    }, nTimeoutMs);
}

QMap<QString, QString> udevProperties(const QString& strNode)
{
    QProcess udevadm;
    udevadm.start(QStringLiteral("udevadm"), {QStringLiteral("info"), QStringLiteral("--query=property"), QStringLiteral("--name=") + strNode});
    udevadm.waitForFinished(30000);
    QMap<QString, QString> properties;
    for (const QString& strLine : QString::fromUtf8(udevadm.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        properties.insert(strLine.section(QLatin1Char('='), 0, 0), strLine.section(QLatin1Char('='), 1));
    return properties;
}

QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

QByteArray randomBytes(int nCount)
{
    QByteArray bytes(nCount, '\0');
    for (char& c : bytes)
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// The runs a send-file of `data` named `strName` under command nCmd must
// produce: the announcement when asked for, then chunks 1..n, each frame
// five times.
QStringList fileRuns(int nCmd, const QString& strName, const QByteArray& data, bool bAnnounce)
{
    const int nChunks = static_cast<int>((data.size() + kChunkBytes - 1) / kChunkBytes);
    const QByteArray name = strName.toUtf8();
    QByteArray begin;
    begin.append(static_cast<char>(name.size())).append(name);
    begin.append(static_cast<char>(nChunks & 0xFF)).append(static_cast<char>(nChunks >> 8));
    const QString strCmd = QStringLiteral("%1").arg(nCmd, 2, 16, QLatin1Char('0'));
    QStringList runs;
    if (bAnnounce)
        runs << QStringLiteral("5x data cmd=%1 param=0 payload=%2").arg(strCmd, hex(begin));
    for (int i = 0; i < nChunks; ++i)
        runs << QStringLiteral("5x chunk cmd=%1 index=%2 payload=%3").arg(strCmd).arg(i + 1).arg(hex(data.mid(i * kChunkBytes, kChunkBytes)));
    return runs;
}

} // namespace

class TestVmDevices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listNamesTheRobot_data();
    void listNamesTheRobot();
    void framesArriveIntact_data();
    void framesArriveIntact();
    void monitorPrintsWhatTheRobotSends_data();
    void monitorPrintsWhatTheRobotSends();
    void watchFollowsPlugAndUnplug_data();
    void watchFollowsPlugAndUnplug();
    void programFollowsPlugAndUnplug_data();
    void programFollowsPlugAndUnplug();
    void frameCountsOnceItLeftTheAdapter_data();
    void frameCountsOnceItLeftTheAdapter();
    void unplugDuringSendFile_data();
    void unplugDuringSendFile();
    void udevRuleTagsOnlyTheRobot_data();
    void udevRuleTagsOnlyTheRobot();
    void listNamesBothRobots_data();
    void listNamesBothRobots();
    void deviceReachesEachRobot_data();
    void deviceReachesEachRobot();
    void sendCompletesWhileTheOtherIsPulledOut_data();
    void sendCompletesWhileTheOtherIsPulledOut();

private:
    void addRobotColumn();
    // Plugs the robot of the current data row in.
    void plugRobot();
    void unplugRobot();
    // A second serial robot (ACM) with its own serial number, on the other
    // bus port.
    void plugSecondRobot();

    std::unique_ptr<GadgetRobot> m_pRobot;
    std::unique_ptr<GadgetRobot> m_pSecond;
    QTemporaryDir m_dir;
};

void TestVmDevices::initTestCase()
{
    if (!QFileInfo::exists(QStringLiteral("/sys/kernel/config/usb_gadget")) || !QFileInfo::exists(QStringLiteral("/sys/class/udc/dummy_udc.0")))
        QSKIP("not in the test guest: no USB gadget configfs and emulated bus (run scripts/vm-test)");
    QVERIFY(m_dir.isValid());
}

void TestVmDevices::addRobotColumn()
{
    QTest::addColumn<GadgetRobot::Kind>("kind");
}

void TestVmDevices::init()
{
    QFETCH(GadgetRobot::Kind, kind);
    m_pRobot.reset(new GadgetRobot(kind, QStringLiteral("TVM%1").arg(QDateTime::currentMSecsSinceEpoch() % 1000000)));
}

void TestVmDevices::cleanup()
{
    m_pSecond.reset();
    m_pRobot.reset();
}

void TestVmDevices::plugRobot()
{
    QString strError;
    QVERIFY2(m_pRobot->plug(strError), qPrintable(strError));
    qInfo("%s plugged in: host node %s, gadget end %s", qPrintable(m_pRobot->name()), qPrintable(m_pRobot->hostNode()),
          qPrintable(m_pRobot->gadgetNode()));
}

void TestVmDevices::unplugRobot()
{
    QString strError;
    QVERIFY2(m_pRobot->unplug(strError), qPrintable(strError));
}

void TestVmDevices::plugSecondRobot()
{
    m_pSecond.reset(new GadgetRobot(GadgetRobot::Kind::Serial, QStringLiteral("TVN") + m_pRobot->serialNumber().mid(3), QStringLiteral("robot-2")));
    QString strError;
    QVERIFY2(m_pSecond->plug(strError, QStringLiteral("dummy_udc.1")), qPrintable(strError));
    qInfo("second %s plugged in: host node %s, gadget end %s", qPrintable(m_pSecond->name()), qPrintable(m_pSecond->hostNode()),
          qPrintable(m_pSecond->gadgetNode()));
}

// ---- tavrelctl list ----

void TestVmDevices::listNamesTheRobot_data()
{
    addRobotColumn();
    QTest::addColumn<QString>("expected");
    // The one the link opens is marked; then the node and the serial number.
    QTest::newRow("serial") << GadgetRobot::Kind::Serial << "^\\* serial 0403:6001 (/dev/)?%1 %2( |$)";
    QTest::newRow("FTDI") << GadgetRobot::Kind::Ftdi << "^\\* serial 0403:6001 (/dev/)?%1 %2( |$)";
    QTest::newRow("HID") << GadgetRobot::Kind::Hid << "^\\* hid 0483:5750 (/dev/)?%1 %2( |$)";
}

void TestVmDevices::listNamesTheRobot()
{
    QFETCH(QString, expected);
    plugRobot();
    Running list(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("list")});
    QVERIFY(list.waitFinished(kCtlTimeoutMs));
    QCOMPARE(list.process().exitCode(), 0);
    const QRegularExpression pattern(expected.arg(QFileInfo(m_pRobot->hostNode()).fileName(), m_pRobot->serialNumber()));
    const QStringList lines = list.outLines();
    QVERIFY2(lines.size() == 1 && pattern.match(lines.first()).hasMatch(), qPrintable(list.report()));
}

// ---- cmd, send-data, send-file ----

void TestVmDevices::framesArriveIntact_data()
{
    addRobotColumn();
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("expectedRuns");
    const QStringList cmd {QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("5")};
    const QStringList cmdRuns {QStringLiteral("1x ") + GadgetRobot::summary(QByteArray::fromHex("faaf00040500000009ed"))};
    const QStringList data {QStringLiteral("send-data"), QStringLiteral("--cmd"), QStringLiteral("7"), QStringLiteral("--param"),
                            QStringLiteral("1200"), QStringLiteral("c3 5a 01 02 ff")};
    const QStringList dataRuns {QStringLiteral("5x data cmd=07 param=1200 payload=c35a0102ff")};
    // The file's runs depend on its random content: made in the test.
    const QStringList file {QStringLiteral("send-file"), QStringLiteral("--cmd"), QStringLiteral("3"), QStringLiteral("FILE")};
    const QStringList announcedFile {QStringLiteral("send-file"), QStringLiteral("--announce"), QStringLiteral("--cmd"), QStringLiteral("3"),
                                     QStringLiteral("FILE")};
    for (const auto kind : {GadgetRobot::Kind::Serial, GadgetRobot::Kind::Ftdi, GadgetRobot::Kind::Hid}) {
        const char* szKind = kind == GadgetRobot::Kind::Serial ? "serial" : kind == GadgetRobot::Kind::Ftdi ? "FTDI" : "HID";
        QTest::addRow("%s cmd", szKind) << kind << cmd << cmdRuns;
        QTest::addRow("%s send-data", szKind) << kind << data << dataRuns;
        QTest::addRow("%s send-file", szKind) << kind << file << QStringList();
        QTest::addRow("%s send-file --announce", szKind) << kind << announcedFile << QStringList();
    }
}

void TestVmDevices::framesArriveIntact()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, expectedRuns);
    if (args.last() == QLatin1String("FILE")) {
        // Three chunks, the last one short.
        const QByteArray data = randomBytes(2 * kChunkBytes + 44);
        const QString strPath = m_dir.filePath(QStringLiteral("motion.bin"));
        QFile file(strPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size());
        file.close();
        args.last() = strPath;
        expectedRuns = fileRuns(3, QStringLiteral("motion.bin"), data, args.contains(QStringLiteral("--announce")));
    }
    plugRobot();
    Running ctl(QStringLiteral(TAVRELCTL_BIN), args);
    QVERIFY2(ctl.waitFinished(kCtlTimeoutMs), qPrintable(ctl.report()));
    QVERIFY2(ctl.process().exitCode() == 0, qPrintable(ctl.report()));
    // The last frame may still be on its way through the bus.
    static_cast<void>(QTest::qWaitFor([&] { return m_pRobot->receivedRuns() == expectedRuns; }, 5000));
    QCOMPARE(m_pRobot->receivedRuns(), expectedRuns);
    if (m_pRobot->kind() == GadgetRobot::Kind::Ftdi) {
        // The adapter was set to the robot's line: 9600 baud (the FT232R's
        // divisor 0x4138), 8 data bits, no parity, one stop bit.
        const QStringList requests = m_pRobot->ftdiRequests();
        QVERIFY2(!requests.filter(QStringLiteral("request 40 03 value 4138 ")).isEmpty(), qPrintable(requests.join(QLatin1String(" / "))));
        QVERIFY2(!requests.filter(QStringLiteral("request 40 04 value 0008 ")).isEmpty(), qPrintable(requests.join(QLatin1String(" / "))));
    }
}

// ---- monitor ----

void TestVmDevices::monitorPrintsWhatTheRobotSends_data()
{
    addRobotColumn();
    QTest::newRow("serial") << GadgetRobot::Kind::Serial;
    QTest::newRow("FTDI") << GadgetRobot::Kind::Ftdi;
    QTest::newRow("HID") << GadgetRobot::Kind::Hid;
}

void TestVmDevices::monitorPrintsWhatTheRobotSends()
{
    plugRobot();
    Running monitor(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("monitor")});
    QVERIFY2(QTest::qWaitFor([&] { return monitor.errLines().join(QLatin1Char('\n')).contains(QLatin1String("monitoring")) || monitor.finished(); }, kLinkTimeoutMs),
             qPrintable(monitor.report()));
    QVERIFY2(!monitor.finished(), qPrintable(monitor.report()));
    const QByteArray sent = QByteArray::fromHex("c35a0102ff7e00ed");
    QString strError;
    QVERIFY2(m_pRobot->sendToHost(sent, strError), qPrintable(strError));
    // One line per burst, "hh:mm:ss.zzz  C3 5A ...": a report or a write may
    // come in more than one burst.
    const auto printedBytes = [&] {
        QByteArray bytes;
        for (const QString& strLine : monitor.outLines())
            bytes += QByteArray::fromHex(strLine.section(QLatin1Char(' '), 1).toLatin1());
        return bytes;
    };
    QVERIFY2(QTest::qWaitFor([&] { return printedBytes().contains(sent); }, kLinkTimeoutMs), qPrintable(monitor.report()));
    monitor.signal(SIGINT);
    QVERIFY(monitor.waitFinished(kLinkTimeoutMs));
    QCOMPARE(monitor.process().exitCode(), 0);
}

// ---- hot-plug ----

void TestVmDevices::watchFollowsPlugAndUnplug_data()
{
    monitorPrintsWhatTheRobotSends_data();
}

void TestVmDevices::watchFollowsPlugAndUnplug()
{
    Running watch(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("watch")});
    // The first attempt at start-up finds no robot.
    QVERIFY2(!watch.waitForOutLine(QRegularExpression(QStringLiteral(" disconnected$")), kLinkTimeoutMs).isEmpty(), qPrintable(watch.report()));

    const QDateTime plugged = QDateTime::currentDateTime();
    plugRobot();
    const QString strConnected = watch.waitForOutLine(QRegularExpression(QStringLiteral(" connected$")), kLinkTimeoutMs);
    QVERIFY2(!strConnected.isEmpty(), qPrintable(watch.report()));
    const qint64 nConnectMs = plugged.msecsTo(timeOfWatchLine(strConnected));
    qInfo("%s: plugged in, connected %lld ms later", qPrintable(m_pRobot->name()), nConnectMs);
    QVERIFY2(nConnectMs >= kConnectTimerMs, qPrintable(strConnected));

    const int nLinesBefore = watch.outLines().size();
    const QDateTime pulled = QDateTime::currentDateTime();
    unplugRobot();
    QVERIFY2(QTest::qWaitFor([&] { return watch.outLines().size() > nLinesBefore; }, kLinkTimeoutMs), qPrintable(watch.report()));
    const QString strDisconnected = watch.outLines().at(nLinesBefore);
    QVERIFY2(strDisconnected.endsWith(QLatin1String(" disconnected")), qPrintable(watch.report()));
    const qint64 nDisconnectMs = pulled.msecsTo(timeOfWatchLine(strDisconnected));
    qInfo("%s: pulled out, disconnected %lld ms later", qPrintable(m_pRobot->name()), nDisconnectMs);
    QVERIFY2(nDisconnectMs >= kDisconnectTimerMs, qPrintable(strDisconnected));
    watch.signal(SIGTERM);
    QVERIFY(watch.waitFinished(kLinkTimeoutMs));
    QCOMPARE(watch.process().exitCode(), 0);
}

void TestVmDevices::programFollowsPlugAndUnplug_data()
{
    monitorPrintsWhatTheRobotSends_data();
}

void TestVmDevices::programFollowsPlugAndUnplug()
{
    QProcessEnvironment environment = robotEnvironment();
    // The link library's debug lines name every device change.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=false;default.debug=true;tavrel.*.debug=true"));
    Running program(QStringLiteral(TAVREL_PROGRAM), {}, environment);
    QVERIFY(program.process().waitForStarted(kLinkTimeoutMs));
    const qint64 nPid = program.process().processId();
    // Once it has started, which takes seconds under emulation, and is past
    // its first attempt, which finds no robot: the robot must then come
    // through hot-plug.
    QVERIFY2(waitIdle(nPid, kIdleTimeoutMs), "the program kept busy");
    QTest::qWait(kConnectTimerMs);
    QVERIFY2(waitIdle(nPid, kIdleTimeoutMs), "the program kept busy");
    QVERIFY2(!program.finished(), qPrintable(program.report()));
    QVERIFY2(!holdsOpen(nPid, QStringLiteral("/dev/ttyACM0")) && !holdsOpen(nPid, QStringLiteral("/dev/hidraw0")), "a link is open before the robot is plugged in");

    QElapsedTimer clock;
    clock.start();
    plugRobot();
    const QString strNode = m_pRobot->hostNode();
    QVERIFY2(QTest::qWaitFor([&] { return holdsOpen(nPid, strNode); }, kLinkTimeoutMs), qPrintable(program.report()));
    const qint64 nConnectMs = clock.elapsed();
    qInfo("%s: plugged in, the program opened %s %lld ms later", qPrintable(m_pRobot->name()), qPrintable(strNode), nConnectMs);
    QVERIFY(nConnectMs >= kConnectTimerMs);

    // The device path of the arrival names the real device: its ids and the
    // gadget's serial number.
    const QString strIds = m_pRobot->kind() != GadgetRobot::Kind::Hid ? QStringLiteral("VID_0403&PID_6001") : QStringLiteral("VID_0483&PID_5750");
    const QRegularExpression devicePath(QRegularExpression::escape(strIds) + QStringLiteral(".*") + m_pRobot->serialNumber(),
                                        QRegularExpression::CaseInsensitiveOption);
    const QStringList idLines = program.errLines().filter(QStringLiteral("VID_"), Qt::CaseInsensitive);
    qInfo("the program's device-change lines: %s", qPrintable(idLines.join(QLatin1String(" / "))));
    QVERIFY2(!idLines.filter(devicePath).isEmpty(), qPrintable(program.errLines().join(QLatin1Char('\n'))));

    clock.restart();
    unplugRobot();
    QVERIFY2(QTest::qWaitFor([&] { return !holdsOpen(nPid, strNode); }, kLinkTimeoutMs), qPrintable(program.report()));
    const qint64 nDisconnectMs = clock.elapsed();
    // No lower bound here: a port whose device is gone may be closed on the
    // hang-up, before the disconnect timer (which `watch` shows) fires.
    qInfo("%s: pulled out, the program closed it %lld ms later", qPrintable(m_pRobot->name()), nDisconnectMs);
    QVERIFY2(!program.finished(), qPrintable(program.report()));
}

// ---- pulled out during a transfer ----

void TestVmDevices::frameCountsOnceItLeftTheAdapter_data()
{
    addRobotColumn();
    QTest::newRow("FTDI") << GadgetRobot::Kind::Ftdi;
}

// The robot's line stops taking bytes: a frame the host's adapter driver
// accepted but could not pass on has not reached the robot, and the command
// says the line is stalled instead of "sent".
void TestVmDevices::frameCountsOnceItLeftTheAdapter()
{
    plugRobot();
    QVERIFY(m_pRobot->holdHostBytes(true));
    // The adapter takes this one in and holds it.
    Running first(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("1")});
    QVERIFY2(first.waitFinished(kCtlTimeoutMs), qPrintable(first.report()));
    QVERIFY2(first.process().exitCode() == 0, qPrintable(first.report()));
    // This one only reaches the host's driver.
    Running second(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("2")});
    const bool bEnded = second.waitFinished(kCtlTimeoutMs);
    m_pRobot->holdHostBytes(false);
    QVERIFY2(bEnded, qPrintable(second.report()));
    QVERIFY2(second.process().exitCode() == 1, qPrintable(second.report()));
    QVERIFY2(second.report().contains(QLatin1String("stalled")), qPrintable(second.report()));
}

void TestVmDevices::unplugDuringSendFile_data()
{
    monitorPrintsWhatTheRobotSends_data();
}

void TestVmDevices::unplugDuringSendFile()
{
    const QString strPath = m_dir.filePath(QStringLiteral("long.bin"));
    QFile file(strPath);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(randomBytes(20 * kChunkBytes)) == 20 * kChunkBytes);
    file.close();
    plugRobot();
    Running send(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("send-file"), strPath});
    // A few chunks into the file.
    QVERIFY2(QTest::qWaitFor([&] { return m_pRobot->receivedRuns().size() >= 3 || send.finished(); }, kCtlTimeoutMs), qPrintable(send.report()));
    QVERIFY2(!send.finished(), qPrintable(send.report()));

    QElapsedTimer clock;
    clock.start();
    unplugRobot();
    const bool bEnded = send.waitFinished(10000);
    qInfo("%s: pulled out during send-file; tavrelctl %s after %lld ms: %s", qPrintable(m_pRobot->name()),
          bEnded ? "ended" : "still running", clock.elapsed(), qPrintable(send.report()));
    // Being mended in the link library: now and then a transfer to an
    // FT232R pulled out goes on writing to the dead port.
    if (!bEnded)
        QEXPECT_FAIL("FTDI", "send-file does not always notice an FT232R pulled out while it writes", Abort);
    QVERIFY2(bEnded, "send-file went on after the robot was pulled out");
    QCOMPARE(send.process().exitCode(), 1);

    // Plugged back, the robot takes the next command.
    plugRobot();
    Running again(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("5")});
    QVERIFY2(again.waitFinished(kCtlTimeoutMs), qPrintable(again.report()));
    QVERIFY2(again.process().exitCode() == 0, qPrintable(again.report()));
    const QStringList expected {QStringLiteral("1x ") + GadgetRobot::summary(QByteArray::fromHex("faaf00040500000009ed"))};
    static_cast<void>(QTest::qWaitFor([&] { return m_pRobot->receivedRuns() == expected; }, 5000));
    QCOMPARE(m_pRobot->receivedRuns(), expected);
}

// ---- the udev rule ----

void TestVmDevices::udevRuleTagsOnlyTheRobot_data()
{
    monitorPrintsWhatTheRobotSends_data();
}

void TestVmDevices::udevRuleTagsOnlyTheRobot()
{
    plugRobot();
    // Another vendor's device with the same two kinds of function, at once.
    UsbGadget::Identity other;
    other.nVendor = 0x1209;
    other.nProduct = 0x0001;
    other.strSerial = QStringLiteral("OTHER1");
    other.strProduct = QStringLiteral("Someone else's device");
    UsbGadget otherGadget(QStringLiteral("other-vendor"), other);
    QString strError;
    QVERIFY2(otherGadget.addAcm(strError) && otherGadget.addHid(64, strError) && otherGadget.plug(QStringLiteral("dummy_udc.1"), strError),
             qPrintable(strError));
    QVERIFY(QTest::qWaitFor([&] { return !otherGadget.hostNode(m_pRobot->hostClass()).isEmpty(); }, kLinkTimeoutMs));
    QCOMPARE(QProcess::execute(QStringLiteral("udevadm"), {QStringLiteral("settle"), QStringLiteral("--timeout=30")}), 0);

    const QMap<QString, QString> robot = udevProperties(m_pRobot->hostNode());
    qInfo("udev on %s: TAGS=%s ID_MM_DEVICE_IGNORE=%s", qPrintable(m_pRobot->hostNode()), qPrintable(robot.value(QStringLiteral("TAGS"))),
          qPrintable(robot.value(QStringLiteral("ID_MM_DEVICE_IGNORE"))));
    QVERIFY2(robot.value(QStringLiteral("TAGS")).contains(QLatin1String(":uaccess:")), qPrintable(robot.value(QStringLiteral("TAGS"))));
    // ModemManager probes ttys, not hidraw nodes.
    if (m_pRobot->kind() != GadgetRobot::Kind::Hid)
        QCOMPARE(robot.value(QStringLiteral("ID_MM_DEVICE_IGNORE")), QStringLiteral("1"));

    const QString strOtherNode = otherGadget.hostNode(m_pRobot->hostClass());
    const QMap<QString, QString> others = udevProperties(strOtherNode);
    qInfo("udev on %s (1209:0001): TAGS=%s", qPrintable(strOtherNode), qPrintable(others.value(QStringLiteral("TAGS"))));
    QVERIFY2(!others.isEmpty(), qPrintable(strOtherNode));
    QVERIFY2(!others.value(QStringLiteral("TAGS")).contains(QLatin1String(":uaccess:")), qPrintable(others.value(QStringLiteral("TAGS"))));
    QVERIFY(!others.contains(QStringLiteral("ID_MM_DEVICE_IGNORE")));
}

// ---- two serial robots at once ----

void TestVmDevices::listNamesBothRobots_data()
{
    addRobotColumn();
    QTest::newRow("two ACM robots") << GadgetRobot::Kind::Serial;
}

void TestVmDevices::listNamesBothRobots()
{
    plugRobot();
    plugSecondRobot();
    Running list(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("list")});
    QVERIFY(list.waitFinished(kCtlTimeoutMs));
    QVERIFY2(list.process().exitCode() == 0, qPrintable(list.report()));
    const QStringList lines = list.outLines();
    QVERIFY2(lines.size() == 2, qPrintable(list.report()));
    // A line per robot with its node and its own serial number, and one
    // marked as the robot the link opens.
    for (const GadgetRobot* pRobot : {m_pRobot.get(), m_pSecond.get()}) {
        const QRegularExpression line(QStringLiteral("^[* ] serial 0403:6001 (/dev/)?%1 %2( |$)")
                                          .arg(QRegularExpression::escape(QFileInfo(pRobot->hostNode()).fileName()), pRobot->serialNumber()));
        QVERIFY2(lines.filter(line).size() == 1, qPrintable(list.report()));
    }
    QVERIFY2(lines.filter(QRegularExpression(QStringLiteral("^\\* "))).size() == 1, qPrintable(list.report()));

    // A choice that matches neither: nothing is sent, and both are named.
    Running absent(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("--device"), QStringLiteral("NOSUCHROBOT"), QStringLiteral("cmd"), QStringLiteral("04"),
                                                   QStringLiteral("5")});
    QVERIFY(absent.waitFinished(kCtlTimeoutMs));
    QVERIFY2(absent.process().exitCode() == 3, qPrintable(absent.report()));
    const QString strErrors = absent.errLines().join(QLatin1Char('\n'));
    QVERIFY2(strErrors.contains(m_pRobot->serialNumber()) && strErrors.contains(m_pSecond->serialNumber()), qPrintable(absent.report()));
    QCOMPARE(m_pRobot->receivedRuns(), QStringList());
    QCOMPARE(m_pSecond->receivedRuns(), QStringList());
}

void TestVmDevices::deviceReachesEachRobot_data()
{
    addRobotColumn();
    QTest::addColumn<bool>("bSecond");      // which robot is chosen
    QTest::addColumn<QString>("strForm");   // serial, node or path
    QTest::addColumn<bool>("bAfter");       // --device after the command's name
    const auto serial = GadgetRobot::Kind::Serial;
    QTest::newRow("first by serial number") << serial << false << "serial" << false;
    QTest::newRow("second by serial number, after the command") << serial << true << "serial" << true;
    QTest::newRow("second by node") << serial << true << "node" << false;
    QTest::newRow("first by path, after the command") << serial << false << "path" << true;
}

void TestVmDevices::deviceReachesEachRobot()
{
    QFETCH(bool, bSecond);
    QFETCH(QString, strForm);
    QFETCH(bool, bAfter);
    plugRobot();
    plugSecondRobot();
    GadgetRobot& chosen = bSecond ? *m_pSecond : *m_pRobot;
    GadgetRobot& other = bSecond ? *m_pRobot : *m_pSecond;
    const QString strSpec = strForm == QLatin1String("serial") ? chosen.serialNumber()
        : strForm == QLatin1String("node")                     ? QFileInfo(chosen.hostNode()).fileName()
                                                               : chosen.hostNode();
    const QStringList choice {QStringLiteral("--device"), strSpec};
    const QStringList command {QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("5")};
    Running ctl(QStringLiteral(TAVRELCTL_BIN), bAfter ? command + choice : choice + command);
    QVERIFY2(ctl.waitFinished(kCtlTimeoutMs), qPrintable(ctl.report()));
    QVERIFY2(ctl.process().exitCode() == 0, qPrintable(ctl.report()));
    const QStringList expected {QStringLiteral("1x ") + GadgetRobot::summary(QByteArray::fromHex("faaf00040500000009ed"))};
    static_cast<void>(QTest::qWaitFor([&] { return chosen.receivedRuns() == expected; }, 5000));
    QCOMPARE(chosen.receivedRuns(), expected);
    QCOMPARE(other.receivedRuns(), QStringList());
}

// The other robot pulled out while a file goes to the chosen one: its
// removal must not touch the link that is sending.
void TestVmDevices::sendCompletesWhileTheOtherIsPulledOut_data()
{
    listNamesBothRobots_data();
}

void TestVmDevices::sendCompletesWhileTheOtherIsPulledOut()
{
    const QByteArray data = randomBytes(4 * kChunkBytes + 20);
    const QString strPath = m_dir.filePath(QStringLiteral("second.bin"));
    QFile file(strPath);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size());
    file.close();
    plugRobot();
    plugSecondRobot();
    Running send(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("--device"), m_pSecond->serialNumber(), QStringLiteral("send-file"),
                                                 QStringLiteral("--announce"), QStringLiteral("--cmd"), QStringLiteral("3"), strPath});
    QVERIFY2(QTest::qWaitFor([&] { return m_pSecond->receivedRuns().size() >= 2 || send.finished(); }, kCtlTimeoutMs), qPrintable(send.report()));
    QVERIFY2(!send.finished(), qPrintable(send.report()));
    unplugRobot();
    QVERIFY2(send.waitFinished(kCtlTimeoutMs), qPrintable(send.report()));
    QVERIFY2(send.process().exitCode() == 0, qPrintable(send.report()));
    const QStringList expected = fileRuns(3, QStringLiteral("second.bin"), data, true);
    static_cast<void>(QTest::qWaitFor([&] { return m_pSecond->receivedRuns() == expected; }, 5000));
    QCOMPARE(m_pSecond->receivedRuns(), expected);
    QCOMPARE(m_pRobot->receivedRuns(), QStringList());
}

QTEST_MAIN(TestVmDevices)
#include "tst_vmdevices.moc"
