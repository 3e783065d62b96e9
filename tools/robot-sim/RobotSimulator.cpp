/*
 * Runs the simulated robots over one shared device tree and drives them from stdin. start()
 * prepares the tree, prints the environment and the help, then hooks stdin into the event loop and
 * plugs the robots in. From there each read is cut into lines, and each line is parsed and passed
 * to the robot it addresses. The quit command, the end of stdin and the destructor all leave
 * through quit(), which a flag lets act once.
 */
#include "RobotSimulator.h"

#include "SimulatedRobot.h"
#include "SimulatorCommand.h"
#include "SimulatorLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>

#include <cerrno>
#include <unistd.h>

namespace {

// Inside single quotes the shell expands nothing, but a quote in the text would end them. It is
// replaced by a closing quote, an escaped quote and an opening one: it's becomes 'it'\''s'.
QString shellQuoted(const QString& strText)
{
    QString strQuoted = strText;
    strQuoted.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + strQuoted + QLatin1Char('\'');
}

} // namespace

RobotSimulator::RobotSimulator(const QString& strRoot, const QString& strOutDir, int nRobots, QObject* parent)
    : QObject(parent)
    , m_fixture(strRoot)
{
    // Robots count from 1 and the vector from 0, so robot n sits at n - 1; handleCommand() relies
    // on this order.
    for (int nRobot = 1; nRobot <= nRobots; ++nRobot) {
        // Apart, so that two robots sent files of one name keep both.
        const QString strRobotOut = nRobots == 1 ? strOutDir : QDir(strOutDir).filePath(UsbSerialFixture::serial(nRobot));
        m_robots.push_back(std::make_unique<SimulatedRobot>(m_fixture, nRobot, strRobotOut));
    }
}

RobotSimulator::~RobotSimulator()
{
    // Done here, while the robots and the fixture are all still alive.
    quit();
}

bool RobotSimulator::start(QString& strError)
{
    if (!m_fixture.prepare(strError))
        return false;
    SimulatorLog::print(QStringLiteral("export TAVREL_SYSFS_ROOT=%1").arg(shellQuoted(m_fixture.sysRoot())));
    SimulatorLog::print(QStringLiteral("export TAVREL_DEV_ROOT=%1").arg(shellQuoted(m_fixture.devRoot())));
    for (const std::unique_ptr<SimulatedRobot>& pRobot : m_robots) {
        const int nRobot = pRobot->number();
        SimulatorLog::print(QStringLiteral("robot-sim: robot %1: USB-serial robot 0403:6001 \"%2\", serial %3, node %4; received files go to %5")
                                .arg(nRobot)
                                .arg(UsbSerialFixture::product(), UsbSerialFixture::serial(nRobot), UsbSerialFixture::ttyName(nRobot), pRobot->outDir()));
    }
    SimulatorLog::print(QStringLiteral("robot-sim: commands on stdin: %1").arg(commandsHelp()));
    m_pStdinNotifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_pStdinNotifier, &QSocketNotifier::activated, this, &RobotSimulator::onStdinReadable);
    for (const std::unique_ptr<SimulatedRobot>& pRobot : m_robots) {
        pRobot->plug();
        // plug() returns nothing and reports its own failure, so success is read from the state.
        // Robots plugged in before the failing one stay so until quit().
        if (!pRobot->isPlugged()) {
            strError = QStringLiteral("robot %1 could not be plugged in").arg(pRobot->number());
            return false;
        }
    }
    return true;
}

QString RobotSimulator::commandsHelp() const
{
    const QString strCommands = QStringLiteral("plug, unplug, send HEX, quit");
    if (m_robots.size() == 1)
        return strCommands;
    const QString strOthers = m_robots.size() == 2 ? QStringLiteral("robot 2") : QStringLiteral("robots 2 to %1").arg(m_robots.size());
    return strCommands + QStringLiteral("; for %1, start the line with the robot's number and a colon (2: unplug)").arg(strOthers);
}

void RobotSimulator::quit()
{
    if (m_bQuitting)
        return;
    m_bQuitting = true;
    for (const std::unique_ptr<SimulatedRobot>& pRobot : m_robots) {
        // A robot unplugged by command earlier is skipped, or it would report that it is already
        // unplugged.
        if (pRobot->isPlugged())
            pRobot->unplug();
    }
    QCoreApplication::quit();
}

void RobotSimulator::onStdinReadable()
{
    char buffer[4096];
    const ssize_t nRead = ::read(STDIN_FILENO, buffer, sizeof(buffer));
    // Nothing was read and nothing is lost: the notifier fires again once input waits.
    if (nRead < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // Zero is the end of input, a negative count a real error; both end the simulator. The
    // notifier goes off first, because a descriptor at its end stays readable and would keep
    // firing.
    if (nRead <= 0) {
        m_pStdinNotifier->setEnabled(false);
        quit();
        return;
    }
    for (const QByteArray& line : m_stdinLines.feed(buffer, static_cast<int>(nRead))) {
        // Lines behind a quit in the same read are dropped; a plug among them would bring a robot
        // back after the unplugging.
        if (m_bQuitting)
            break;
        // A QString would end the command at the NUL: refused whole instead.
        if (line.contains('\0')) {
            SimulatorLog::report(QStringLiteral("\"%1\": a command holds a NUL byte; nothing was done")
                                     .arg(SimulatorLog::shown(QString::fromUtf8(line.constData(), line.size()))));
            continue;
        }
        handleCommand(QString::fromUtf8(line));
    }
}

// Echoed as typed, blanks and all, with control characters shown.
void RobotSimulator::handleCommand(const QString& strTyped)
{
    const QString strLine = SimulatorLog::shown(strTyped);
    const SimulatorCommand command = SimulatorCommand::parse(strTyped.trimmed(), static_cast<int>(m_robots.size()));
    if (!command.isValid()) {
        // Both texts go in with one arg() call, so a %2 in the typed line is not taken for a
        // placeholder.
        SimulatorLog::report(QStringLiteral("\"%1\": %2").arg(strLine, command.error()));
        return;
    }
    if (command.isEmpty())
        return;
    // The parser was given the number of robots to check against; at() still throws should the
    // index be out of range.
    SimulatedRobot& robot = *m_robots.at(static_cast<size_t>(command.robot() - 1));
    const QString strWord = command.word();
    if (strWord == QLatin1String("plug"))
        robot.plug();
    else if (strWord == QLatin1String("unplug"))
        robot.unplug();
    else if (strWord == QLatin1String("send"))
        robot.send(command.argument());
    else if (strWord == QLatin1String("quit") || strWord == QLatin1String("exit"))
        quit();
    else
        SimulatorLog::report(QStringLiteral("unknown command \"%1\" (%2)").arg(strLine, commandsHelp()));
}
