// robot-sim: simulated USB-serial robots on pseudo-terminals, for trying
// the link without a robot on the desk.
#include "RobotSimulator.h"
#include "UnixSignalWatcher.h"
#include "UsbSerialFixture.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <memory>

// Checks the whole command line before anything is created, then builds the simulator and runs the
// event loop. Status 2 means the arguments were wrong, status 1 that the temporary folder or the
// simulator could not be set up.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("robot-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVREL_VERSION));
    // Ctrl-C, a plain kill and a closed terminal arrive here as signals and are later tied to the
    // simulator's quit, the slot connected below.
    UnixSignalWatcher signalWatcher({SIGINT, SIGTERM, SIGHUP});

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Creates simulated USB-serial robots (0403:6001) whose serial ports are pseudo-terminals, laid out\n"
        "under DIR like sysfs (DIR/sys) and /dev (DIR/dev): robot 1 has the serial number TAVSIM01 and\n"
        "the node ttyUSB0, robot 2 TAVSIM02 and ttyUSB1, and so on. Prints the two export lines that point\n"
        "the program and tavrelctl at them, then one line per frame received, starting with the robot\n"
        "(\"robot 2: chunk ...\"). Commands on stdin, for robot 1 unless the line starts with another\n"
        "robot's number and a colon (2: unplug, 2: send 01 02):\n"
        "  plug        the device appears (the link connects about 1.5 s later)\n"
        "  unplug      the device disappears and its port hangs up\n"
        "  send HEX    the robot sends these bytes to the link (e.g. send 01 02 ff)\n"
        "  quit        unplug every robot and exit (also end of input, Ctrl-C)"));
    parser.addHelpOption();
    // Long only: -v is --verbose in tavrelctl, and one letter keeps one meaning.
    const QCommandLineOption versionOption(QStringLiteral("version"), QStringLiteral("Displays version information."));
    parser.addOption(versionOption);
    parser.addOption({QStringLiteral("root"), QStringLiteral("Folder for the device tree (default: a new temporary folder, removed on exit)."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("out"),
                      QStringLiteral("Folder for received files (default: ./robot-sim-out); with more than one robot, each robot's go to a "
                                     "folder in it named after its serial number (DIR/TAVSIM02)."),
                      QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("robots"), QStringLiteral("How many robots, from 1 to %1 (default: 1).").arg(UsbSerialFixture::kMaxRobots),
                      QStringLiteral("N"), QStringLiteral("1")});
    // A usage error ends with status 2, as tavrelctl's do.
    if (!parser.parse(QCoreApplication::arguments())) {
        // parse() only records the error, where process() would print it and exit with status 1 by
        // itself.
        std::fprintf(stderr, "robot-sim: %s (see --help)\n", qUtf8Printable(parser.errorText()));
        return 2;
    }
    // parse() also leaves --help and --version to the caller. Both are handled before the checks
    // below, so "--help stray" still shows the help. showHelp() ends the process and does not
    // return.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(versionOption)) {
        std::printf("robot-sim %s\n", TAVREL_VERSION);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "robot-sim: unexpected argument \"%s\" (see --help)\n", qUtf8Printable(parser.positionalArguments().first()));
        return 2;
    }
    bool bRobotsOk = false;
    const int nRobots = parser.value(QStringLiteral("robots")).toInt(&bRobotsOk);
    // The default "1" passes when the option is not given; "0", "100" and "two" are all refused,
    // the last because toInt() clears bRobotsOk.
    if (!bRobotsOk || nRobots < 1 || nRobots > UsbSerialFixture::kMaxRobots) {
        std::fprintf(stderr, "robot-sim: --robots takes a number from 1 to %d, not \"%s\"\n", UsbSerialFixture::kMaxRobots,
                     qUtf8Printable(parser.value(QStringLiteral("robots"))));
        return 2;
    }

    // Declared before the simulator, so it is destroyed after it: the temporary folder is removed
    // only once the simulator that works in it is gone. It stays null when --root names a folder,
    // and that folder is then not removed here.
    std::unique_ptr<QTemporaryDir> pTempRoot;
    QString strRoot = parser.value(QStringLiteral("root"));
    if (strRoot.isEmpty()) {
        // QTemporaryDir replaces the six X's with random letters, so simulators started without
        // --root get separate roots and do not compete for one lock.
        pTempRoot.reset(new QTemporaryDir(QDir::tempPath() + QStringLiteral("/robot-sim-XXXXXX")));
        if (!pTempRoot->isValid()) {
            std::fprintf(stderr, "robot-sim: cannot create a temporary folder: %s\n", qUtf8Printable(pTempRoot->errorString()));
            return 1;
        }
        strRoot = pTempRoot->path();
    }
    QString strOut = parser.value(QStringLiteral("out"));
    if (strOut.isEmpty())
        strOut = QStringLiteral("robot-sim-out");
    // Found out at start, not at the first file received.
    const QFileInfo out(strOut);
    // A path that does not exist yet passes, since TransferAssembler creates its folder when it
    // saves a transfer.
    if (out.exists() && !out.isDir()) {
        std::fprintf(stderr, "robot-sim: --out %s is not a folder; give a folder for the received files\n",
                     qUtf8Printable(strOut));
        return 2;
    }

    // The output path is made absolute here, against the folder robot-sim was started in.
    RobotSimulator simulator(strRoot, QDir(strOut).absolutePath(), nRobots);
    // Connected before start(), so that the signals already have a receiver when the first device
    // appears in the tree.
    QObject::connect(&signalWatcher, &UnixSignalWatcher::sigUnixSignal, &simulator, &RobotSimulator::quit);
    QString strError;
    if (!simulator.start(strError)) {
        std::fprintf(stderr, "robot-sim: %s\n", qUtf8Printable(strError));
        return 1;
    }
    return app.exec();
}
