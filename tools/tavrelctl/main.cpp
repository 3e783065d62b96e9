// tavrelctl: the robot from the command line, through the same link library
// as the program.
#include "CtlText.h"
#include "TavrelCtl.h"
#include "CtlExit.h"
#include "UnixSignalWatcher.h"

#include <QApplication>
#include <QLoggingCategory>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A closed 0, 1 or 2 would be taken by the next descriptor opened (Qt's
// own), and the script, the output or the errors would go there.
bool openClosedStandardStreams(bool& bStdinClosed)
{
    for (int nFd = STDIN_FILENO; nFd <= STDERR_FILENO; ++nFd) {
        if (fcntl(nFd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        bStdinClosed = bStdinClosed || nFd == STDIN_FILENO;
        // The lowest free descriptor: this one.
        if (::open("/dev/null", nFd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != nFd)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    // Before anything else: a reader of stdout or stderr that goes away
    // (`| head -1`) must not end a transfer half-way.
    std::signal(SIGPIPE, SIG_IGN);
    bool bStdinClosed = false;
    if (!openClosedStandardStreams(bStdinClosed))
        return 1;
    // The controller is a widget, but nothing is shown: no display is
    // needed, whatever platform the environment asks the program for.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The link's debug lines would bury the output; --verbose brings them back.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // Warnings (the library's, Qt's) only with --verbose: one line per
    // failure, tavrelctl's own, is what a script reads.
    qInstallMessageHandler(CtlText::handleLogMessage);
    // Before Qt starts: its own start-up warnings are details too.
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--verbose") == 0 || qstrcmp(argv[i], "-v") == 0)
            CtlText::setVerbose(true);
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavrelctl"));
    // Before any thread of ours exists, so that no thread is interrupted by them.
    UnixSignalWatcher signalWatcher({SIGINT, SIGTERM, SIGHUP});
    // A status a script can read, and the one thing the user must know: the
    // port closes with the process, so the robot stays usable.
    signalWatcher.setSecondSignalEnd(
        kExitLinkFailed,
        QByteArrayLiteral("tavrelctl: ended at once by a second signal: a transfer under way "
                          "was cut short, and the robot may keep part of it\n"));
    TavrelCtl ctl(signalWatcher);
    if (bStdinClosed)
        ctl.setStdinClosed();
    // By their bytes: Qt's own list would lose those of a name that is not
    // valid UTF-8, and the file could not be opened.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << CtlText::fromBytes(QByteArray(argv[i]));
    return ctl.run(arguments);
}
