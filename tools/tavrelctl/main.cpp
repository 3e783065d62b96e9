// tavrelctl: the robot from the command line, through the same link library
// as the program.
#include "TavrelCtl.h"
#include "UnixSignalWatcher.h"

#include <QApplication>
#include <QLoggingCategory>

#include <csignal>

namespace {
QtMessageHandler g_previousMessageHandler = nullptr;

// Without a usable runtime folder (su, cron) Qt's start-up warns, in words
// that read like an error, and makes one of its own; tavrelctl needs none:
// pacing between processes says why it is off with --verbose.
void quietAboutTheRuntimeFolder(QtMsgType type, const QMessageLogContext& context, const QString& strMessage)
{
    if (!strMessage.startsWith(QLatin1String("QStandardPaths: ")))
        g_previousMessageHandler(type, context, strMessage);
}
} // namespace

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
    g_previousMessageHandler = qInstallMessageHandler(quietAboutTheRuntimeFolder);
    QApplication app(argc, argv);
    qInstallMessageHandler(g_previousMessageHandler);
    QCoreApplication::setApplicationName(QStringLiteral("tavrelctl"));
    // Before any thread of ours exists, so that no thread is interrupted by them.
    UnixSignalWatcher signalWatcher({SIGINT, SIGTERM, SIGHUP});
    TavrelCtl ctl(signalWatcher);
    return ctl.run(QCoreApplication::arguments());
}
