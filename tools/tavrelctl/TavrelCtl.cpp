/*
 * Turns a command line into one action on the robot, and its outcome into an exit status. run()
 * takes the options before the command name, then hands the rest to a handler, which lets parse()
 * add the shared options and deal with errors and help. Routes and devices given on either side of
 * the command name end up in the same members. Commands that send are parsed into CtlJob values
 * before a session opens the link, so bad arguments send nothing. A script goes through the same
 * parsers line by line, with m_nScriptLine telling them so.
 */
#include "TavrelCtl.h"

#include "CmdFrameParser.h"
#include "CtlExit.h"
#include "CtlOutput.h"
#include "CtlScript.h"
#include "CtlSession.h"
#include "CtlText.h"
#include "CtlTogether.h"
#include "HexBytes.h"
#include "MonitorCommand.h"
#include "RobotListing.h"
#include "ServeCommand.h"
#include "UnixSignalWatcher.h"
#include "WatchCommand.h"

#include "RobotCommandCatalogue.h"
#include "RobotDevice.h"
#include "RobotLink.h"
#include "RobotLinkStatus.h"
#include "RobotProtocol.h"
#include "RobotSendFile.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Used by send-file when --cmd is not given. The help text of that option states the same number
// in words, so the two have to change together.
const int kDefaultFileCmd = 3;
// One hour, 3600000 ms: the most that one sleep line of a script may ask for.
const int kMaxSleepMs = 3600 * 1000;
// usageText() adds a further line straight after this text, so it has to end with a newline.
// Command names, options and exit statuses are written out by hand here and do not follow the code
// when it changes.
const char* const kUsage =
    "usage: tavrelctl [--verbose] [--direct] [--device SPEC] COMMAND [OPTIONS] [ARGS]\n"
    "       tavrelctl --help | --version\n"
    "\n"
    "Drives the robot through the link library, as the program does. The link opens at once when a\n"
    "robot is present, then follows the robot being plugged in and out.\n"
    "\n"
    "commands:\n"
    "  list                                robot devices present; * marks the one the link opens\n"
    "  watch                               one line per link state change, until Ctrl-C\n"
    "  send-file [--cmd N] [--announce] FILE\n"
    "                                      send FILE as numbered chunk frames, each five times, paced\n"
    "  send-data --cmd N [--param P] HEX   one data frame, five times\n"
    "  cmd TYPE [ARGS...]                  one robot command frame, e.g. cmd 04 5\n"
    "  monitor                             print the bytes the robot sends, as hex\n"
    "  run FILE|-                          one command per line (cmd, send-data, send-file, sleep MS)\n"
    "  serve                               hold the robot and serve the other programs of this user\n"
    "\n"
    "options:\n"
    "  --verbose                           the link library's log lines on stderr\n"
    "  --direct                            open the robot here, never through the program holding it\n"
    "  --device SPEC                       the robot to use among several: its serial number, its\n"
    "                                      node (ttyUSB1, hidraw0) or its node's path; also after\n"
    "                                      the command name, or in TAVREL_DEVICE\n"
    "\n"
    "When another program of this user holds the robot (the window, tavrelctl serve), commands go\n"
    "through it, with the same output and exit statuses.\n"
    "'tavrelctl COMMAND --help' tells more about each. send-file, send-data, cmd and run take\n"
    "--at TIME or --in SECONDS to hold the job until a time, with the link already open.\n"
    "Exit status: 0 success, 1 link lost or transfer failed, 2 bad usage or input,\n"
    "3 no robot, or a robot present that cannot be opened (with the reason).\n"
    "Environment: TAVREL_SYSFS_ROOT and TAVREL_DEV_ROOT point the link at a simulated robot (robot-sim);\n"
    "TAVREL_DEVICE chooses a robot as --device does.\n";

// The usage with the robots looked for, which come from the robot models.
QString usageText()
{
    return QString::fromLatin1(kUsage) + QStringLiteral("Robots looked for: %1.\n").arg(RobotDevice::lookedForText());
}

QString commandIdText(int nCmd)
{
    return QStringLiteral("0x") + RobotCommandCatalogue::typeText(nCmd);
}

// Sets both the flag in CtlText, which runTogether() reads later to pass --verbose on, and Qt's
// logging rules. run() and parse() both call it, so the option works before and after the command
// name; calling it twice changes nothing.
void showLibraryLog()
{
    CtlText::setVerbose(true);
    // Qt goes through the rules in order and the last one that matches wins, so the qt.* rule has
    // to come second: the first turns debug lines on for all categories, the second turns Qt's own
    // off again.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true\nqt.*.debug=false"));
}

bool isVerboseOption(const QString& strArg)
{
    return strArg == QLatin1String("--verbose") || strArg == QLatin1String("-v");
}

bool isDirectOption(const QString& strArg)
{
    return strArg == QLatin1String("--direct");
}

// The commands that send a job to the robot, which can be held until a time.
bool sendsAJob(const QString& strCommand)
{
    // parse() offers --at, --in, --all and --together-or-none to these four only, so a new command
    // that sends jobs has to be named here as well as in the table in run().
    return strCommand == QLatin1String("cmd") || strCommand == QLatin1String("send-data")
        || strCommand == QLatin1String("send-file") || strCommand == QLatin1String("run");
}

} // namespace

TavrelCtl::TavrelCtl(UnixSignalWatcher& signalWatcher)
    : m_signalWatcher(signalWatcher)
{
}

// Returns the exit status. Each turn of the loop takes one option off the front, and the first
// word that is no such option ends it and is the command. For "--verbose --device ttyUSB1 cmd 04
// 5" the first turn drops one word, the second two and the third none, which leaves "cmd 04 5".
int TavrelCtl::run(const QStringList& arguments)
{
    QStringList args = arguments.mid(1);
    int nStatus = kExitSuccess;
    for (bool bTaken = true; bTaken && !args.isEmpty();) {
        // The number of words this turn used up. It stays 0 on the turn that meets the command
        // name, where takeDeviceOption() also clears bTaken and so ends the loop.
        int nAt = 0;
        if (isVerboseOption(args.first())) {
            showLibraryLog();
            nAt = 1;
        } else if (isDirectOption(args.first())) {
            m_route = CtlSession::Route::Direct;
            nAt = 1;
        } else if (args.first() == QLatin1String("--all")) {
            m_bAll = true;
            nAt = 1;
        } else if (args.first() == QLatin1String("--together-or-none")) {
            m_bTogetherOrNone = true;
            nAt = 1;
        } else if (args.first() == QLatin1String("--go-on-stdin")) {
            // Makes openAndWait() wait for the session's go instead of a start time. It is taken
            // only here, before the command name; parse() does not know it.
            m_bGoOnStdin = true;
            nAt = 1;
        } else if (!takeDeviceOption(args, nAt, bTaken, nStatus)) {
            // Reached only for a --device with a missing or empty value, whose message is printed
            // and whose status is set by then.
            return nStatus;
        }
        args = args.mid(nAt);
    }
    if (args.isEmpty()) {
        CtlText::printStatus(usageText());
        return kExitBadInput;
    }
    const QString strCommand = args.first();
    if (strCommand == QLatin1String("--help") || strCommand == QLatin1String("-h") || strCommand == QLatin1String("help")) {
        CtlText::printLine(usageText().trimmed());
        return kExitSuccess;
    }
    // The handlers get args with the command name still in front: parseStep() chooses by it, and
    // Qt's parser skips the first word as a program name. The three commands that send a single
    // job share runStep().
    const struct {
        const char* szName;
        int (TavrelCtl::*run)(const QStringList&);
    } commands[] = {
        {"list", &TavrelCtl::runList},      {"watch", &TavrelCtl::runWatch}, {"send-file", &TavrelCtl::runStep},
        {"send-data", &TavrelCtl::runStep}, {"cmd", &TavrelCtl::runStep},    {"monitor", &TavrelCtl::runMonitor},
        {"run", &TavrelCtl::runScript},     {"serve", &TavrelCtl::runServe},
    };
    if (strCommand == QLatin1String("--version")) {
        CtlText::printLine(QStringLiteral("tavrelctl " TAVREL_VERSION));
        return kExitSuccess;
    }
    for (const auto& command : commands) {
        if (strCommand == QLatin1String(command.szName))
            return (this->*command.run)(args);
    }
    CtlText::printError(
        QStringLiteral(
            "unknown command \"%1\" (list, watch, send-file, send-data, cmd, monitor, run, serve; see --help)")
            .arg(strCommand));
    return kExitBadInput;
}

// Takes --device at position nAt in either spelling and moves nAt past it: by one word for
// "--device=ttyUSB1", by two for "--device ttyUSB1". Any other word is no error: the result is
// true, with bTaken false and nAt unchanged. False means a bad value, with the message printed and
// nStatus set.
bool TavrelCtl::takeDeviceOption(const QStringList& args, int& nAt, bool& bTaken, int& nStatus)
{
    const QString strArg = args.value(nAt);
    bTaken = false;
    if (strArg.startsWith(QLatin1String("--device="))) {
        ++nAt;
        bTaken = true;
        // "--device=" is nine characters long, so mid(9) is the value. Nothing after the sign
        // gives an empty value, which setDevice() refuses.
        return setDevice(strArg.mid(9), nStatus);
    }
    if (strArg != QLatin1String("--device"))
        return true;
    if (nAt + 1 >= args.size()) {
        CtlText::printError(QStringLiteral("--device needs a robot: its serial number, node or path (see tavrelctl list)"));
        nStatus = kExitBadInput;
        return false;
    }
    bTaken = true;
    nAt += 2;
    return setDevice(args.at(nAt - 1), nStatus);
}

// Both places that read --device end here, so the names from before and after the command name
// form one list in the order given. Spaces around a name are dropped before it is compared, and
// the same name twice is kept once. Two different names of one robot stay two entries;
// runTogether() merges those.
bool TavrelCtl::setDevice(const QString& strSpec, int& nStatus)
{
    m_bDeviceGiven = true;
    const QString strDevice = strSpec.trimmed();
    // An unset variable in a script ("--device $ROBOT") must not mean "any".
    if (strDevice.isEmpty()) {
        CtlText::printError(QStringLiteral("--device is empty: give a robot's serial number, node or path "
                                           "(tavrelctl list shows them), or leave --device out for any robot"));
        nStatus = kExitBadInput;
        return false;
    }
    if (!m_devices.contains(strDevice))
        m_devices << strDevice;
    return true;
}

// The one name for commands that use a single robot. TAVREL_DEVICE is looked at only when no
// --device was given, so the option overrides the variable. The result is empty when neither names
// a robot.
QString TavrelCtl::chosenDevice() const
{
    return m_bDeviceGiven ? m_devices.value(0) : qEnvironmentVariable("TAVREL_DEVICE").trimmed();
}

QString TavrelCtl::where() const
{
    return m_nScriptLine ? QStringLiteral("line %1: ").arg(m_nScriptLine) : QString();
}

// Adds the shared options to the caller's own, parses, and applies the shared ones to this object.
// On false the caller has to return nStatus at once: kExitSuccess after printed help,
// kExitBadInput after a printed error. On true nStatus is left alone. The caller's options and
// positional arguments must be in the parser before this call, since both the parsing and the help
// text happen inside it.
bool TavrelCtl::parse(QCommandLineParser& parser, const QStringList& args, const QString& strSynopsis,
                      const QString& strDescription, int& nStatus)
{
    parser.setApplicationDescription(strDescription);
    // By default Qt would read "-param" as the short options p, a, r and so on; in this mode it
    // means the same as "--param".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption verboseOption({QStringLiteral("v"), QStringLiteral("verbose")},
                                           QStringLiteral("Show the link library's log lines on stderr."));
    const QCommandLineOption deviceOption(QStringLiteral("device"),
                                          QStringLiteral("The robot to use among several: its serial number, its node "
                                                         "(ttyUSB1, hidraw0) or its node's path (see tavrelctl list)."),
                                          QStringLiteral("SPEC"));
    const QCommandLineOption directOption(QStringLiteral("direct"),
                                          QStringLiteral("Open the robot here, never through the program that holds it "
                                                         "(the window, tavrelctl serve)."));
    const QCommandLineOption allOption(QStringLiteral("all"),
                                       QStringLiteral("Every robot present, together (instead of --device)."));
    const QCommandLineOption togetherOption(QStringLiteral("together-or-none"),
                                            QStringLiteral("With several robots: a robot that fails stops the others "
                                                           "between frames."));
    const QCommandLineOption atOption(QStringLiteral("at"),
                                      QStringLiteral("Hold the job until TIME, then send its first frame: HH:MM:SS[.mmm] "
                                                     "(local time today) or an ISO 8601 date-time "
                                                     "(2025-06-01T14:30:00, 2025-06-01T14:30:00.250+02:00), at most 24 hours "
                                                     "ahead. The link is opened first; Ctrl-C while waiting sends nothing."),
                                      QStringLiteral("TIME"));
    const QCommandLineOption inOption(QStringLiteral("in"),
                                      QStringLiteral("Hold the job for SECONDS (a decimal number, 2.5; at most 86400) "
                                                     "after the command starts, as --at does."),
                                      QStringLiteral("SECONDS"));
    // Only for a whole command: a script's lines run one after another.
    const bool bStartOptions = !m_nScriptLine && sendsAJob(args.first());
    parser.addOption(helpOption);
    // In a script's line these three stay unknown, so giving one there is a parse error: route,
    // robot and log output are settled once for the whole run.
    if (!m_nScriptLine) {
        parser.addOption(verboseOption);
        parser.addOption(deviceOption);
        parser.addOption(directOption);
    }
    if (bStartOptions) {
        parser.addOption(atOption);
        parser.addOption(inOption);
        parser.addOption(allOption);
        parser.addOption(togetherOption);
    }
    const QString strWhere = where();
    const QString strSeeHelp = QStringLiteral(" (see tavrelctl ") + args.first() + QStringLiteral(" --help)");
    // Qt takes the first word for the program's name, so the command name does not show up among
    // the positional arguments. parse() only reports a failure, where Qt's process() would print
    // its own message and end the program.
    if (!parser.parse(args)) {
        // Qt takes a word such as "-5" for an option, and a message about an unknown option would
        // puzzle someone who meant a number. When negativeNumberError() has a text for the case,
        // it replaces Qt's.
        const QString strNegative = CtlText::negativeNumberError(parser.unknownOptionNames(), args);
        CtlText::printError(strWhere + (strNegative.isEmpty() ? parser.errorText() : strNegative) + strSeeHelp);
        nStatus = kExitBadInput;
        return false;
    }
    const QStringList found = parser.optionNames();
    // optionNames() lists a name once for each time it was given. Without this check Qt's value()
    // would quietly use the last one, so "--cmd 3 --cmd 4" would send command 4.
    for (const QString& strName : found) {
        // Several robots take one --device each.
        if (found.count(strName) > 1 && !(bStartOptions && strName == QLatin1String("device"))) {
            CtlText::printError(strWhere + QStringLiteral("option --%1 is given more than once").arg(strName) + strSeeHelp);
            nStatus = kExitBadInput;
            return false;
        }
    }
    // Comes before any value is looked at, so the help is also shown next to a bad --at, or when
    // the arguments the command needs are absent.
    if (parser.isSet(helpOption) && !m_nScriptLine) {
        // helpText() starts with Qt's own usage line; ours names the command.
        QString strHelp = parser.helpText();
        // Keeps what follows the first newline. If there were none, indexOf() would give -1 and
        // the whole text would stay.
        strHelp = strHelp.mid(strHelp.indexOf(QLatin1Char('\n')) + 1);
        CtlText::printLine(QStringLiteral("usage: tavrelctl ") + strSynopsis + QLatin1Char('\n') + strHelp.trimmed());
        nStatus = kExitSuccess;
        return false;
    }
    if (!m_nScriptLine && parser.isSet(verboseOption))
        showLibraryLog();
    if (!m_nScriptLine && parser.isSet(directOption))
        m_route = CtlSession::Route::Direct;
    if (!m_nScriptLine) {
        // Adds to the names given before the command name, so "--device ttyUSB1 cmd --device
        // ttyUSB2 04 5" names two robots.
        for (const QString& strSpec : parser.values(deviceOption)) {
            if (!setDevice(strSpec, nStatus))
                return false;
        }
    }
    if (bStartOptions) {
        // Joined with the old value, so that a flag given before the command name is not lost when
        // it is absent after it.
        m_bAll = m_bAll || parser.isSet(allOption);
        m_bTogetherOrNone = m_bTogetherOrNone || parser.isSet(togetherOption);
    }
    // Counts the names from both sides of the command name. "--device ttyUSB1 list --device
    // ttyUSB2" gets past the check for repeated options, which sees only the second one, and is
    // refused here. The same name on both sides is one entry and is accepted.
    if (!m_nScriptLine && !bStartOptions && m_devices.size() > 1) {
        CtlText::printError(QStringLiteral("option --device is given more than once; only cmd, send-data, send-file "
                                           "and run take several robots"));
        nStatus = kExitBadInput;
        return false;
    }
    // runTogether() builds on this: with --all, the list of named devices is empty. A robot named
    // by TAVREL_DEVICE does not count as --device here, so --all can be used while the variable is
    // set.
    if (bStartOptions && m_bAll && m_bDeviceGiven) {
        CtlText::printError(QStringLiteral("--all and --device both choose robots; give one of them"));
        nStatus = kExitBadInput;
        return false;
    }
    // A script's own lines never get here, as bStartOptions is false for them, so checking the
    // lines leaves the start time given to the run command untouched.
    if (bStartOptions && !takeStartTime(parser, atOption, inOption)) {
        nStatus = kExitBadInput;
        return false;
    }
    return true;
}

// Hands the text of --at or --in to m_start, which is left as it was when neither is given. Giving
// both is refused before either value is read. The messages are printed here; the caller only sets
// the status.
bool TavrelCtl::takeStartTime(const QCommandLineParser& parser, const QCommandLineOption& atOption,
                              const QCommandLineOption& inOption)
{
    const bool bAt = parser.isSet(atOption);
    const bool bIn = parser.isSet(inOption);
    if (bAt && bIn) {
        CtlText::printError(QStringLiteral("--at and --in both say when to start; give one of them"));
        return false;
    }
    QString strError;
    if (bAt && !m_start.setAt(parser.value(atOption), strError)) {
        CtlText::printError(QStringLiteral("--at: ") + strError + QStringLiteral("; nothing was sent"));
        return false;
    }
    if (bIn && !m_start.setIn(parser.value(inOption), strError)) {
        CtlText::printError(QStringLiteral("--in: ") + strError + QStringLiteral("; nothing was sent"));
        return false;
    }
    return true;
}

namespace {
// Makes a stray word an error instead of dropping it: "list ttyUSB1" is refused and does not pass
// for a listing of that one robot. It must follow parse(), as there are no positional arguments
// before that.
bool hasNoArguments(const QCommandLineParser& parser, const QString& strCommand)
{
    if (parser.positionalArguments().isEmpty())
        return true;
    CtlText::printError(strCommand + QStringLiteral(" takes no arguments"));
    return false;
}
}

// Prints the listing first and judges the choice of robot afterwards, so the lines come out even
// when --device matches none or several. Both steps work from the same list of devices, so a robot
// plugged in between them cannot make the marks and the exit status disagree. No session is made.
int TavrelCtl::runList(const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption formatOption(
        QStringLiteral("format"),
        QStringLiteral("text (default), or tsv or json for scripts: the columns mark (* or -), "
                       "kind, VID:PID, node, serial, model, state (free, busy, no-node, "
                       "no-permission, unopenable)."),
        QStringLiteral("FORMAT"));
    parser.addOption(formatOption);
    int nStatus = 0;
    if (!parse(parser, args, QStringLiteral("list [--format text|tsv|json]"),
               QStringLiteral("Lists the robot devices present, one per line: a mark (* for the one a command would\n"
                              "use now, with --device the one chosen; never a busy one), kind (hid or serial),\n"
                              "VID:PID, node, serial number (- when the device has none), model and, when it is not\n"
                              "free, its state. Control characters in a device's texts are shown as \\xHH.\n"
                              "Exit status 3 when there is none, or none matches --device; 2 when --device names\n"
                              "several (choose one by its node's path)."),
               nStatus))
        return nStatus;
    if (!hasNoArguments(parser, QStringLiteral("list")))
        return kExitBadInput;
    RobotListing::Format format = RobotListing::Format::Text;
    QString strError;
    if (parser.isSet(formatOption) && !RobotListing::parseFormat(parser.value(formatOption), format, strError)) {
        CtlText::printError(strError);
        return kExitBadInput;
    }
    const QList<RobotDevice> devices = RobotDevice::present();
    if (devices.isEmpty()) {
        CtlText::printError(RobotLinkStatus().text());
        return kExitNoRobot;
    }
    const QString strChosen = chosenDevice();
    CtlOutput output;
    for (const QString& strLine : RobotListing(devices, strChosen).lines(format))
        output.writeLine(strLine);
    // The lines are written out before any message about the choice, and a failure to write them
    // decides the exit status ahead of it.
    nStatus = finishOutput(output);
    RobotLinkStatus choice;
    if (nStatus != kExitSuccess || !choice.takeChoiceProblem(devices, strChosen))
        return nStatus;
    CtlText::printError(choice.text());
    // A name that fits several robots is bad input, since a more exact name would settle it; the
    // other choice problems count as no robot.
    return choice.problem == RobotLinkStatus::Problem::PreferredAmbiguous ? kExitBadInput : kExitNoRobot;
}

// Waits until the pending output is written or has failed, and turns the result into an exit
// status. With nothing pending it runs no event loop and only checks for an earlier failure. Lines
// queued just before the end of a command would otherwise depend on how fast the reader is.
int TavrelCtl::finishOutput(CtlOutput& output)
{
    if (output.pendingBytes() > 0 && !output.hasFailed()) {
        // Waits for a slow reader in the event loop, where a signal still ends it.
        QEventLoop loop;
        // quit() ends the loop with 0, which is kExitSuccess, both for drained and for failed
        // output; hasFailed() tells them apart afterwards. A signal ends it with another status,
        // and that path returns without a message.
        QObject::connect(&output, &CtlOutput::sigDrained, &loop, &QEventLoop::quit);
        QObject::connect(&output, &CtlOutput::sigFailed, &loop, &QEventLoop::quit);
        QObject::connect(&m_signalWatcher, &UnixSignalWatcher::sigUnixSignal, &loop, [&loop] { loop.exit(kExitLinkFailed); });
        if (loop.exec() != kExitSuccess)
            return kExitLinkFailed;
    }
    if (!output.hasFailed())
        return kExitSuccess;
    // A failure may come without a text; then nothing is printed and the exit status alone tells
    // of it.
    if (!output.failureText().isEmpty())
        CtlText::printError(output.failureText());
    return kExitLinkFailed;
}

// Does not call open() here, unlike runMonitor(), so the absence of a robot at the start is not
// refused at this point.
int TavrelCtl::runWatch(const QStringList& args)
{
    QCommandLineParser parser;
    int nStatus = 0;
    if (!parse(parser, args, QStringLiteral("watch"),
               QStringLiteral("Runs the link and prints one line per link-state notification,\n"
                              "\"<time> connected\" or \"<time> disconnected\", until Ctrl-C, SIGTERM or SIGHUP."),
               nStatus))
        return nStatus;
    if (!hasNoArguments(parser, QStringLiteral("watch")))
        return kExitBadInput;
    CtlSession session(m_signalWatcher, chosenDevice(), m_route);
    CtlOutput output;
    WatchCommand command(session, output);
    return command.run();
}

int TavrelCtl::runMonitor(const QStringList& args)
{
    QCommandLineParser parser;
    int nStatus = 0;
    if (!parse(parser, args, QStringLiteral("monitor"),
               QStringLiteral("Opens the link, starts receiving and prints the bytes the robot sends as hex,\n"
                              "one line per burst, until Ctrl-C (exit 0) or the robot goes away (exit 1)."),
               nStatus))
        return nStatus;
    if (!hasNoArguments(parser, QStringLiteral("monitor")))
        return kExitBadInput;
    CtlSession session(m_signalWatcher, chosenDevice(), m_route);
    // A link that does not open ends the command here with the status open() gives, before the
    // output and the monitor exist.
    const int nOpen = session.open();
    if (nOpen != kExitSuccess)
        return nOpen;
    CtlOutput output;
    MonitorCommand command(session, output);
    return command.run();
}

int TavrelCtl::runServe(const QStringList& args)
{
    QCommandLineParser parser;
    int nStatus = 0;
    if (!parse(parser, args, QStringLiteral("serve"),
               QStringLiteral("Holds the robot, following it being plugged in and out, and serves the other\n"
                              "programs of this user (tavrelctl, or any program speaking the owner's protocol;\n"
                              "see the README) until Ctrl-C, SIGTERM or SIGHUP. One line per client job."),
               nStatus))
        return nStatus;
    if (!hasNoArguments(parser, QStringLiteral("serve")))
        return kExitBadInput;
    // Direct whatever m_route says: this command is the one that holds the robot for others, so it
    // must not go through another program that holds it.
    CtlSession session(m_signalWatcher, chosenDevice(), CtlSession::Route::Direct);
    CtlOutput output;
    // Declared after the session and the output because it keeps references to both: locals are
    // destroyed in reverse order, so the command goes first.
    ServeCommand command(session, output);
    const int nServed = command.run();
    const int nWritten = finishOutput(output);
    // The output is drained even after a failed run, so that its last lines still come out. The
    // status of serving wins, and that of the output counts only when serving went well.
    return nServed != kExitSuccess ? nServed : nWritten;
}

// Handles one send-file, send-data or cmd. Parsing is finished before the link is opened, so wrong
// arguments or an unreadable file are told at once, without a robot and without waiting for the
// start time.
int TavrelCtl::runStep(const QStringList& args)
{
    CtlJob job;
    const int nStatus = parseStep(args, false, job);
    // A good status alone does not mean there is a job: after printing the help, parse() also
    // leaves kExitSuccess, and the step's parser returns before it fills job.bytes. The array is
    // then still null, as it was made.
    const bool bHelpShown = job.bytes.isNull();
    if (nStatus != kExitSuccess || bHelpShown)
        return nStatus;
    // With several robots the job parsed above has served only as a check: runTogether() passes
    // the words on, not the job.
    if (forSeveralRobots())
        return runTogether(args);
    CtlSession session(m_signalWatcher, chosenDevice(), m_route);
    const int nResult = openAndWait(session);
    return nResult != kExitSuccess ? nResult : session.run(job);
}

// The link is opened before the wait, so the time it takes to open does not delay the first frame,
// and a robot that cannot be opened is reported at once and not only at the start time. With
// --go-on-stdin m_start is not consulted.
int TavrelCtl::openAndWait(CtlSession& session)
{
    const int nOpen = session.open();
    if (nOpen != kExitSuccess)
        return nOpen;
    return m_bGoOnStdin ? session.waitForGo() : session.waitForStart(m_start);
}

// Chooses the robots and hands the command to CtlTogether for all of them. The choice is all or
// nothing: one --device that matches no robot refuses the whole command, and the message names all
// such devices together. The caller has already checked args by parsing them, so here they are
// only filtered.
int TavrelCtl::runTogether(const QStringList& args)
{
    const QList<RobotDevice> present = RobotDevice::present();
    QList<RobotDevice> robots;
    QStringList missing;
    if (m_bAll)
        robots = present;
    // Has nothing to do with --all, as parse() lets no --device stand beside it. A robot given
    // under two names, say its serial number and ttyUSB1, is matched twice but added once, so it
    // does not get the command twice.
    for (const QString& strSpec : qAsConst(m_devices)) {
        const QList<RobotDevice> matched = RobotDevice::matching(present, strSpec);
        if (matched.isEmpty())
            missing << QStringLiteral("\"%1\"").arg(CtlText::shown(strSpec));
        else if (!std::any_of(robots.begin(), robots.end(),
                              [&](const RobotDevice& d) { return d.isSameDevice(matched.first()); }))
            robots << matched.first();
    }
    // No name missing and yet no robot is what --all finds when nothing is plugged in; the message
    // then says so instead of listing names.
    if (!missing.isEmpty() || robots.isEmpty()) {
        CtlText::printError(QStringLiteral("%1; present: %2; nothing was sent")
                                .arg(missing.isEmpty()
                                         ? QStringLiteral("no robot is present")
                                         : QStringLiteral("not present: ") + missing.join(QStringLiteral(", ")),
                                     present.isEmpty() ? QStringLiteral("none") : RobotDevice::listText(present)));
        return kExitNoRobot;
    }
    // Each robot's tavrelctl gets the command as for one robot; the choice
    // of robots and the start time are this one's.
    QStringList commandArgs;
    // Options left in would be applied again by each robot's own command. Of "cmd --in 5 04 7" the
    // words "cmd 04 7" remain.
    for (int i = 0; i < args.size(); ++i) {
        const QString& strArg = args.at(i);
        const bool bWithValue =
            strArg == QLatin1String("--device") || strArg == QLatin1String("--at") || strArg == QLatin1String("--in");
        if (bWithValue) {
            // Steps over the option's value; the loop's own ++i then steps to the word after it.
            ++i;
            continue;
        }
        // Written with an equals sign, an option carries its value in the same word, so only that
        // word is dropped. The last two options take no value.
        if (strArg.startsWith(QLatin1String("--device=")) || strArg.startsWith(QLatin1String("--at="))
            || strArg.startsWith(QLatin1String("--in=")) || strArg == QLatin1String("--all")
            || strArg == QLatin1String("--together-or-none"))
            continue;
        commandArgs << strArg;
    }
    QStringList globalArgs;
    // Read from the current state and not from args, because --verbose and --direct may have stood
    // before the command name, and args begins at that name.
    if (CtlText::isVerbose())
        globalArgs << QStringLiteral("--verbose");
    if (m_route == CtlSession::Route::Direct)
        globalArgs << QStringLiteral("--direct");
    CtlTogether together(m_signalWatcher, globalArgs, commandArgs);
    together.setTogetherOrNone(m_bTogetherOrNone);
    together.setStart(m_start);
    return together.run(robots);
}

// Serves both a command given directly and the lines of a script; args must hold at least the
// command word. Only a script knows sleep. The closing message can count on a line number, because
// run() sends nothing but send-file, send-data and cmd here from the command line.
int TavrelCtl::parseStep(const QStringList& args, bool bInScript, CtlJob& job)
{
    const QString strCommand = args.first();
    if (strCommand == QLatin1String("send-file"))
        return parseSendFile(args, job);
    if (strCommand == QLatin1String("send-data"))
        return parseSendData(args, job);
    if (strCommand == QLatin1String("cmd"))
        return parseCmd(args, job);
    if (bInScript && strCommand == QLatin1String("sleep"))
        return parseSleep(args, job);
    CtlText::printError(QStringLiteral("line %1: unknown command \"%2\" (cmd, send-data, send-file, sleep)")
                            .arg(QString::number(m_nScriptLine), strCommand));
    return kExitBadInput;
}

namespace {

// strerror() answers in the encoding of the locale, so the text is not read as UTF-8 or Latin-1.
QString systemReason(int nErrno)
{
    return QString::fromLocal8Bit(std::strerror(nErrno));
}

// The script by the bytes of its name; a folder or an unreadable file is
// refused with the system's reason.
bool openScript(const QString& strPath, QFile& file, QString& strError)
{
    // The comma expression stores the reason and then yields false. Opened this way, QFile leaves
    // stdin open when it is closed itself.
    if (strPath == QLatin1String("-"))
        return file.open(stdin, QIODevice::ReadOnly) || (strError = file.errorString(), false);
    // O_CLOEXEC keeps the descriptor from being inherited by programs started later, and O_NOCTTY
    // keeps a terminal named as the script from becoming the controlling terminal.
    const int nFd = ::open(CtlText::toBytes(strPath).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (nFd < 0) {
        // Saved at once, as a later library call may change errno before the text is made.
        const int nErrno = errno;
        strError = nErrno == ENOENT ? QStringLiteral("no such file") : systemReason(nErrno);
        return false;
    }
    // Set to zero so that after a failed fstat() the S_ISDIR() test below is false and the
    // system's reason is given, not the one for a folder.
    struct stat info {};
    if (::fstat(nFd, &info) != 0 || S_ISDIR(info.st_mode)) {
        strError = S_ISDIR(info.st_mode) ? QStringLiteral("it is a folder, not a file") : systemReason(errno);
        ::close(nFd);
        return false;
    }
    // With AutoCloseHandle the descriptor belongs to the QFile once this succeeds; after a failure
    // it still has to be closed by hand.
    if (!file.open(nFd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        strError = file.errorString();
        ::close(nFd);
        return false;
    }
    return true;
}

} // namespace

// Reads the whole file while parsing, so an unreadable one is found before the link is opened, and
// in a script before the first line is sent. A relative name is looked up by m_files, which
// runScript() first points at the script's folder.
int TavrelCtl::parseSendFile(const QStringList& args, CtlJob& job)
{
    QCommandLineParser parser;
    const QCommandLineOption cmdOption(QStringLiteral("cmd"), QStringLiteral("Command id of the chunk frames, 0-255 (default 3)."), QStringLiteral("N"));
    const QCommandLineOption announceOption(QStringLiteral("announce"),
                                            QStringLiteral("First send a data frame of the same command announcing the file "
                                                           "(name length, UTF-8 name, number of chunks)."));
    parser.addOption(cmdOption);
    parser.addOption(announceOption);
    // The limit stated here is 32767 chunks of 128 bytes: 32767 * 128 = 4194176.
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The file to send (a regular file of at most 4194176 bytes)."));
    int nStatus = 0;
    if (!parse(parser, args, QStringLiteral("send-file [--cmd N] [--announce] FILE"),
               QStringLiteral("Sends FILE to the robot as numbered chunk frames of 128 bytes, each frame five times,\n"
                              "250 ms apart, exactly as the window's play panel does. Progress goes to stderr.\n"
                              "Ctrl-C stops before the next chunk (exit status 1)."),
               nStatus))
        return nStatus;
    const QString strWhere = where();
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1) {
        CtlText::printError(strWhere + QStringLiteral("send-file needs exactly one FILE (see tavrelctl send-file --help)"));
        return kExitBadInput;
    }
    job.kind = CtlJob::Kind::File;
    // Set before the option is looked at, because parseNumber() is called only when --cmd was
    // given.
    job.nCmd = kDefaultFileCmd;
    QString strError;
    if (parser.isSet(cmdOption) && !CtlText::parseNumber(parser.value(cmdOption), 0, 0xFF, job.nCmd, strError)) {
        CtlText::printError(strWhere + QStringLiteral("--cmd: ") + strError);
        return kExitBadInput;
    }
    const QString strPath = positional.first();
    if (!m_files.read(strPath, job.bytes, strError)) {
        CtlText::printError(strWhere + strError);
        return kExitBadInput;
    }
    // The robot gets UTF-8; the bytes that are not are shown as such.
    job.strName = CtlText::withReplacementChars(QFileInfo(strPath).fileName());
    job.bAnnounce = parser.isSet(announceOption);
    // The limit counts UTF-8 bytes, not characters: a name of ten letters that take two bytes each
    // counts as 20. Without --announce the length is not checked here.
    if (job.bAnnounce && job.strName.toUtf8().size() > RobotProtocol::kMaxAnnouncedNameBytes) {
        CtlText::printError(strWhere + QStringLiteral("--announce: ") + RobotLink::refusalText(RobotLink::Refusal::NameTooLong));
        return kExitBadInput;
    }
    job.strDone = QStringLiteral("sent %1: %2 bytes in %3 chunks, command %4")
                      .arg(CtlText::shown(QFileInfo(strPath).fileName()), QString::number(job.bytes.size()),
                           QString::number(RobotProtocol::chunkCount(job.bytes.size())), commandIdText(job.nCmd));
    return kExitSuccess;
}

// The order matters: the command id is settled first, since both the default parameter and the
// check for wrapping depend on it. Unlike send-file, there is no default command, so a missing
// --cmd is an error.
int TavrelCtl::parseSendData(const QStringList& args, CtlJob& job)
{
    QCommandLineParser parser;
    const QCommandLineOption cmdOption(QStringLiteral("cmd"), QStringLiteral("Command id, 0-255 (required)."), QStringLiteral("N"));
    const QCommandLineOption paramOption(QStringLiteral("param"), QStringLiteral("16-bit parameter, 0-65535 (default 0); commands 1, 4 and 5 count it down by 250 per repeat, "
                                                                                             "so for them it is at least 1000 (the default)."), QStringLiteral("P"));
    parser.addOption(cmdOption);
    parser.addOption(paramOption);
    parser.addPositionalArgument(QStringLiteral("HEX"), QStringLiteral("The payload as hex, 1 to 247 bytes (\"0102ff\" or \"01 02 ff\")."));
    int nStatus = 0;
    if (!parse(parser, args, QStringLiteral("send-data --cmd N [--param P] HEX"),
               QStringLiteral("Sends one data frame (A5 5A ...) carrying HEX, five times, 250 ms apart."), nStatus))
        return nStatus;
    const QString strWhere = where();
    QString strError;
    job.kind = CtlJob::Kind::Data;
    if (!parser.isSet(cmdOption)) {
        CtlText::printError(strWhere + QStringLiteral("send-data needs --cmd N"));
        return kExitBadInput;
    }
    if (!CtlText::parseNumber(parser.value(cmdOption), 0, 0xFF, job.nCmd, strError)) {
        CtlText::printError(strWhere + QStringLiteral("--cmd: ") + strError);
        return kExitBadInput;
    }
    // Stands unless --param replaces it below, and is chosen by the command id just parsed.
    job.nParam = RobotProtocol::defaultParam(job.nCmd);
    if (parser.isSet(paramOption) && !CtlText::parseNumber(parser.value(paramOption), 0, 0xFFFF, job.nParam, strError)) {
        CtlText::printError(strWhere + QStringLiteral("--param: ") + strError);
        return kExitBadInput;
    }
    // The frame goes out five times, and commands 1, 4 and 5 lower the parameter by 250 for each
    // repeat. From 1000 the copies carry 1000, 750, 500, 250 and 0. From 999 the fifth would need
    // 999 - 1000 = -1, which an unsigned 16-bit field can hold only as 65535.
    if (RobotProtocol::paramWraps(job.nCmd, job.nParam)) {
        CtlText::printError(strWhere
                            + QStringLiteral("--param: command %1 counts it down by %2 per copy, so %3 would wrap "
                                             "past 0; give at least %4")
                                  .arg(QString::number(job.nCmd), QString::number(RobotProtocol::kParamCountdownStep),
                                       QString::number(job.nParam),
                                       QString::number(RobotProtocol::kSmallestUnwrappedParam)));
        return kExitBadInput;
    }
    // Joined with spaces, so 01 02 ff as three words and "01 02 ff" as one quoted word give the
    // parser the same text.
    if (!HexBytes::parse(parser.positionalArguments().join(QLatin1Char(' ')), job.bytes, strError)) {
        CtlText::printError(strWhere + QStringLiteral("HEX: ") + strError);
        return kExitBadInput;
    }
    if (job.bytes.size() > RobotProtocol::kMaxDataPayloadBytes) {
        CtlText::printError(strWhere + QStringLiteral("HEX: %1 bytes is too long for one data frame (at most %2)")
                                           .arg(QString::number(job.bytes.size()), QString::number(RobotProtocol::kMaxDataPayloadBytes)));
        return kExitBadInput;
    }
    job.strDone = QStringLiteral("sent a data frame, command %1, %2 bytes, five times")
                      .arg(commandIdText(job.nCmd), QString::number(job.bytes.size()));
    return kExitSuccess;
}

// CmdFrameParser knows the command types and reports what is wrong with their arguments; this
// method adds the line prefix to its message and packs the finished frame as a job. The help text
// takes its list of types from the same class.
int TavrelCtl::parseCmd(const QStringList& args, CtlJob& job)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("TYPE"), QStringLiteral("Command type, hexadecimal (04, 0xD5)."));
    parser.addPositionalArgument(QStringLiteral("ARGS"), QStringLiteral("Its bytes and words, decimal or 0x-hex."), QStringLiteral("[ARGS...]"));
    int nStatus = 0;
    if (!parse(parser, args, QStringLiteral("cmd TYPE [ARGS...]"),
               QStringLiteral("Sends one robot command frame (FA AF 00 ... or FC CF ...), once, paced. The types:\n")
                   + CmdFrameParser::describe(),
               nStatus))
        return nStatus;
    const QString strWhere = where();
    RobotCmdFrame frame;
    QString strError;
    if (!CmdFrameParser::build(parser.positionalArguments(), frame, strError)) {
        CtlText::printError(strWhere + strError);
        return kExitBadInput;
    }
    job.kind = CtlJob::Kind::Frame;
    // Copies the bytes out of frame, a local that is gone once this method returns.
    job.bytes = QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()));
    job.strDone = QStringLiteral("sent ") + HexBytes::format(job.bytes);
    return kExitSuccess;
}

// Checks its words by hand and not through parse(), so sleep has no options and no help, and a
// word such as "-5" goes to the number check instead of being taken for an option.
int TavrelCtl::parseSleep(const QStringList& args, CtlJob& job)
{
    QString strError;
    job.kind = CtlJob::Kind::Sleep;
    // Empty but not null: null bytes are what runStep() takes as the sign that help was shown and
    // there is no job.
    job.bytes = QByteArray("", 0);
    // The count is tested first, so args.at(1) is read only when it exists. With the wrong number
    // of words parseNumber() is not called, strError stays empty and the message has no reason in
    // brackets.
    if (args.size() != 2 || !CtlText::parseNumber(args.at(1), 0, kMaxSleepMs, job.nSleepMs, strError)) {
        CtlText::printError(QStringLiteral("line %1: sleep takes one number of milliseconds, 0 to %2%3")
                                .arg(QString::number(m_nScriptLine), QString::number(kMaxSleepMs),
                                     strError.isEmpty() ? QString() : QStringLiteral(" (") + strError + QLatin1Char(')')));
        return kExitBadInput;
    }
    return kExitSuccess;
}

int TavrelCtl::runScript(const QStringList& args)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The script, or - for stdin."));
    int nStatus = 0;
    if (!parse(parser, args, QStringLiteral("run FILE|-"),
               QStringLiteral(
                   "Runs one command per line, in the commands' own syntax, paced as one stream:\n"
                   "  cmd TYPE [ARGS...] | send-data --cmd N [--param P] HEX | send-file [--cmd N] [--announce] FILE\n"
                   "  sleep MS | # a comment (also after a command)\n"
                   "Relative file names lead from the script's folder (for stdin, the current one).\n"
                   "Every line is checked before anything is sent; the run stops at the first failure,\n"
                   "naming its line, with that line's exit status."),
               nStatus))
        return nStatus;
    if (parser.positionalArguments().size() != 1) {
        CtlText::printError(QStringLiteral("run needs exactly one FILE, or - for stdin"));
        return kExitBadInput;
    }
    const QString strPath = parser.positionalArguments().first();
    // runTogether() passes on the script's name and not its lines, and stdin can be read through
    // only once.
    if (strPath == QLatin1String("-") && forSeveralRobots()) {
        CtlText::printError(QStringLiteral("run - takes one robot: with several, give the script as a file"));
        return kExitBadInput;
    }
    QFile file;
    // A text set here makes the condition below true before openScript() is called, so this reason
    // is the one printed.
    QString strOpenError = m_bStdinClosed && strPath == QLatin1String("-")
        ? QStringLiteral("stdin is closed; give it the script (tavrelctl run - < script.txt)")
        : QString();
    if (!strOpenError.isEmpty() || !openScript(strPath, file, strOpenError)) {
        CtlText::printError(QStringLiteral("cannot read the script %1: %2").arg(CtlText::shown(strPath), strOpenError));
        return kExitBadInput;
    }
    // Has to be in place before the first line is parsed, because parseSendFile() reads its file
    // through it.
    m_files = SendFileReader(SendFileReader::folderOf(strPath));
    QList<QPair<int, CtlJob>> steps;
    // All of it first: atEnd() on a pipe can be true before its writer wrote.
    QList<CtlScriptLine> lines;
    QString strError;
    if (!CtlScript::read(file.readAll(), lines, strError)) {
        CtlText::printError(strError);
        return kExitBadInput;
    }
    for (const CtlScriptLine& line : lines) {
        // While this is not zero, parse() leaves out the options meant for a whole command, and
        // messages begin with the line's number.
        m_nScriptLine = line.nLine;
        CtlJob job;
        const int nParsed = parseStep(line.words, true, job);
        if (nParsed != kExitSuccess)
            return nParsed;
        // The line number is kept beside the job, because comment lines make it differ from the
        // job's place in the list.
        steps.append(qMakePair(line.nLine, job));
    }
    // The lines are checked, and what follows concerns the run as a whole, so the line prefix is
    // switched off again.
    m_nScriptLine = 0;
    // A script without any command succeeds without opening the link, so it needs no robot.
    if (steps.isEmpty())
        return kExitSuccess;
    // As in runStep(), the jobs gathered so far have then served only as a check.
    if (forSeveralRobots())
        return runTogether(args);
    CtlSession session(m_signalWatcher, chosenDevice(), m_route);
    // One session carries all the steps, so the link is opened once and the start time holds back
    // only the first of them.
    const int nOpen = openAndWait(session);
    if (nOpen != kExitSuccess)
        return nOpen;
    for (const auto& step : steps) {
        const int nStepStatus = session.run(step.second);
        if (nStepStatus != kExitSuccess) {
            CtlText::printError(QStringLiteral("line %1 failed (exit status %2); the rest was not run")
                                    .arg(QString::number(step.first), QString::number(nStepStatus)));
            return nStepStatus;
        }
    }
    return kExitSuccess;
}
