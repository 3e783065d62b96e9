// robot-sim: a simulated USB-serial robot on a pseudo-terminal, for trying
// the link without a robot on the desk.
#include "SimulatedRobot.h"
#include "UnixSignalWatcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <memory>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("robot-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVREL_VERSION));
    UnixSignalWatcher signalWatcher({SIGINT, SIGTERM, SIGHUP});

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Creates a simulated USB-serial robot (0403:6001) whose serial port is a pseudo-terminal, laid out\n"
        "under DIR like sysfs (DIR/sys) and /dev (DIR/dev). Prints the two export lines that point the\n"
        "program and tavrelctl at it, then one line per frame received. Commands on stdin:\n"
        "  plug        the device appears (the link connects about 1.5 s later)\n"
        "  unplug      the device disappears and its port hangs up\n"
        "  send HEX    the robot sends these bytes to the link (e.g. send 01 02 ff)\n"
        "  quit        unplug and exit (also end of input, Ctrl-C)"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("root"), QStringLiteral("Folder for the device tree (default: a new temporary folder, removed on exit)."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("Folder for received files (default: ./robot-sim-out)."), QStringLiteral("DIR")});
    parser.process(app);
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "robot-sim: unexpected argument \"%s\" (see --help)\n", qUtf8Printable(parser.positionalArguments().first()));
        return 2;
    }

    std::unique_ptr<QTemporaryDir> pTempRoot;
    QString strRoot = parser.value(QStringLiteral("root"));
    if (strRoot.isEmpty()) {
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

    SimulatedRobot robot(strRoot, QDir(strOut).absolutePath());
    QObject::connect(&signalWatcher, &UnixSignalWatcher::sigUnixSignal, &robot, &SimulatedRobot::quit);
    QString strError;
    if (!robot.start(strError)) {
        std::fprintf(stderr, "robot-sim: %s\n", qUtf8Printable(strError));
        return 1;
    }
    return app.exec();
}
