/*
 * Plays one robot on a pseudo-terminal. Plugging in opens the terminal, watches its closes and
 * enters it in the fixture; bytes read from the master then pass through the receiver and come out
 * as report lines, while send() writes the other way. Three timers restarted by the read handler
 * measure silence and end a half-received frame, a run or a transfer. The terminal being open is
 * what counts as plugged in, so a failed plug() has to close it again.
 */
#include "SimulatedRobot.h"

#include "HexBytes.h"
#include "SimulatorLog.h"
#include "UsbSerialFixture.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// The run limit must exceed the 250 ms between repeats, or each copy would become a run of its
// own. The decoder limit is the shortest, so a stale frame head is given up before the run it
// followed is closed.
const int kDecoderIdleMs = 100;
const int kRunIdleMs = 400;
const int kTransferQuietMs = 2000;

} // namespace

SimulatedRobot::SimulatedRobot(UsbSerialFixture& fixture, int nNumber, const QString& strOutDir, QObject* parent)
    : QObject(parent)
    , m_fixture(fixture)
    , m_nNumber(nNumber)
    , m_receiver(strOutDir)
{
    // Single-shot, like the other two: it fires once per quiet spell, then rests until a read
    // starts it again.
    m_decoderIdleTimer.setSingleShot(true);
    m_decoderIdleTimer.setInterval(kDecoderIdleMs);
    connect(&m_decoderIdleTimer, &QTimer::timeout, this, [this] { reportAll(m_receiver.giveUpPending()); });
    m_runIdleTimer.setSingleShot(true);
    m_runIdleTimer.setInterval(kRunIdleMs);
    connect(&m_runIdleTimer, &QTimer::timeout, this, [this] { reportAll(m_receiver.endRun()); });
    m_transferQuietTimer.setSingleShot(true);
    m_transferQuietTimer.setInterval(kTransferQuietMs);
    connect(&m_transferQuietTimer, &QTimer::timeout, this,
            [this] { reportAll(m_receiver.endQuietTransfer(kTransferQuietMs)); });
    connect(&m_lastCloseWatch, &LastCloseWatch::exclusiveModeEnded, this, [this] {
        report(QStringLiteral(
            "the last program closed the port without ending its exclusive mode: ended, as an adapter does"));
    });
}

SimulatedRobot::~SimulatedRobot()
{
    // Checked first, since unplug() on a closed terminal would report a needless line.
    if (m_pty.isOpen())
        unplug();
}

void SimulatedRobot::plug()
{
    if (m_pty.isOpen()) {
        report(QStringLiteral("already plugged in"));
        return;
    }
    QString strError;
    // The node names our own descriptor of the terminal, not the terminal:
    // it dies with this process, while a /dev/pts number is soon another
    // program's terminal.
    const QString strNodeTarget = QStringLiteral("/proc/%1/fd/%2").arg(QCoreApplication::applicationPid());
    // The order matters: the watch and the node both need the slave descriptor that open()
    // creates. That is why strNodeTarget still carries its second placeholder until here; with
    // process 4321 and descriptor 7 it becomes /proc/4321/fd/7. The first step to fail skips the
    // rest and leaves its reason in strError.
    if (!m_pty.open(strError) || !m_lastCloseWatch.start(m_pty.slaveFd(), m_pty.slavePath(), strError)
        || !m_fixture.plug(m_nNumber, strNodeTarget.arg(m_pty.slaveFd()), strError)) {
        m_lastCloseWatch.stop();
        m_pty.close();
        report(QStringLiteral("cannot plug in: %1").arg(strError));
        return;
    }
    // Created last, so a failed attempt leaves no notifier behind.
    m_pMasterNotifier = new QSocketNotifier(m_pty.masterFd(), QSocketNotifier::Read, this);
    connect(m_pMasterNotifier, &QSocketNotifier::activated, this, &SimulatedRobot::onMasterReadable);
    report(QStringLiteral("plugged in: %1/%2 -> %3").arg(m_fixture.devRoot(), UsbSerialFixture::ttyName(m_nNumber), m_pty.slavePath()));
}

void SimulatedRobot::unplug()
{
    if (!m_pty.isOpen()) {
        report(QStringLiteral("already unplugged"));
        return;
    }
    QString strError;
    // The node goes first, while the descriptor it names is still open. A failure here is reported
    // but does not stop the unplugging.
    if (!m_fixture.unplug(m_nNumber, strError))
        report(QStringLiteral("unplugging left something behind: %1").arg(strError));
    // The notifier and the watch both use the terminal's descriptors, so they go before the close;
    // otherwise they could act on a number that is closed or already reused.
    delete m_pMasterNotifier;
    m_pMasterNotifier = nullptr;
    m_lastCloseWatch.stop();
    m_pty.close();
    reportAll(m_receiver.lineGone(QStringLiteral("the robot was unplugged")));
    report(QStringLiteral("unplugged"));
}

void SimulatedRobot::send(const QString& strHex)
{
    QByteArray bytes;
    QString strError;
    // Parsed before the plugged check, so bad hex is reported even for an unplugged robot.
    if (!HexBytes::parse(strHex, bytes, strError)) {
        report(QStringLiteral("send: %1").arg(strError));
        return;
    }
    if (!m_pty.isOpen()) {
        report(QStringLiteral("send: the robot is unplugged"));
        return;
    }
    const ssize_t nWritten = ::write(m_pty.masterFd(), bytes.constData(), static_cast<size_t>(bytes.size()));
    if (nWritten < 0) {
        report(QStringLiteral("send: nothing written: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    // A short write sets no error: errno would tell of an older call.
    if (nWritten != bytes.size()) {
        report(QStringLiteral("send: only %1 of %2 bytes written: the line's buffer is full (nobody reads the port)")
                   .arg(nWritten)
                   .arg(bytes.size()));
        return;
    }
    report(QStringLiteral("sent %1 bytes: %2").arg(bytes.size()).arg(HexBytes::format(bytes, 32)));
}

void SimulatedRobot::onMasterReadable()
{
    char buffer[4096];
    // Reads until nothing waits. This needs a non-blocking master, as the last read would
    // otherwise hang the event loop.
    for (;;) {
        const ssize_t nRead = ::read(m_pty.masterFd(), buffer, sizeof(buffer));
        if (nRead > 0) {
            reportAll(m_receiver.feed(QByteArray(buffer, static_cast<int>(nRead))));
            continue;
        }
        if (nRead < 0 && errno == EINTR)
            continue;
        // A lasting error would wake the notifier over and over, so it is switched off; the robot
        // stays plugged in until it is told otherwise.
        if (nRead < 0 && errno != EAGAIN) {
            report(QStringLiteral("reading the pseudo-terminal failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            m_pMasterNotifier->setEnabled(false);
        }
        break;
    }
    // Starting a running timer restarts it, so silence counts from the latest read. The first two
    // run only if something waits for them; the receiver does not tell whether a transfer is open,
    // so the third starts regardless.
    if (m_receiver.hasPendingBytes())
        m_decoderIdleTimer.start();
    if (m_receiver.hasOpenRun())
        m_runIdleTimer.start();
    m_transferQuietTimer.start();
}

void SimulatedRobot::report(const QString& strLine)
{
    // The line goes in last, so a %1 inside it stays as it is.
    SimulatorLog::report(QStringLiteral("robot %1: %2").arg(m_nNumber).arg(strLine));
}

void SimulatedRobot::reportAll(const QStringList& lines)
{
    for (const QString& strLine : lines)
        report(strLine);
}
