// tavrelctl: the robot from the command line, through the same link library
// as the program.
#include "TavrelCtl.h"
#include "UnixSignalWatcher.h"

#include <QApplication>
#include <QLoggingCategory>

#include <csignal>
#include <unistd.h>

int main(int argc, char* argv[])
{
    // Before anything else: a reader of stdout or stderr that goes away
    // (`| head -1`) must not end a transfer half-way.
    std::signal(SIGPIPE, SIG_IGN);
    // The controller is a widget, but nothing is shown: no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The link's debug lines would bury the output; --verbose brings them back.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavrelctl"));
    // Before any thread of ours exists, so that no thread is interrupted by them.
    UnixSignalWatcher signalWatcher({SIGINT, SIGTERM, SIGHUP});
    TavrelCtl ctl(signalWatcher);
    return ctl.run(QCoreApplication::arguments());
}
