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
    // The controller is a widget, but nothing is shown: no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt would pick this same folder, with a warning that reads like an error.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QByteArray("/tmp/runtime-") + QByteArray::number(getuid()));
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavrelctl"));
    // The link's debug lines would bury the output; QT_LOGGING_RULES brings them back.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // Before any thread exists, so that no thread is interrupted by them.
    UnixSignalWatcher signalWatcher({SIGINT, SIGTERM});
    TavrelCtl ctl(signalWatcher);
    return ctl.run(QCoreApplication::arguments());
}
