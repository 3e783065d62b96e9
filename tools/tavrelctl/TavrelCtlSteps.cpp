/*
 * Turns the argument list of one sending step into a CtlJob, without sending anything. parseStep
 * picks a parser by the first word. That parser checks the arguments, reads the file or builds the
 * bytes, and leaves in the job what to send; all but sleep also set the text that reports success.
 * Errors found here are printed at once and end in kExitBadInput, while help or bad usage met by
 * parse() ends in the status it set. A job may be half filled by then, so it is to be used only
 * after kExitSuccess.
 */
#include "TavrelCtl.h"

#include "CmdFrameParser.h"
#include "CtlExit.h"
#include "CtlText.h"
#include "HexBytes.h"

#include "RobotCommandCatalogue.h"
#include "RobotLink.h"
#include "RobotProtocol.h"

#include <QCommandLineParser>
#include <QFileInfo>

// The steps the sending commands describe (send-file, send-data, cmd, and a
// script's sleep), checked before the link is touched.

namespace {

// The --cmd help text of send-file spells this default out as well, so the two have to change
// together.
const int kDefaultFileCmd = 3;
// One hour, 3600000 ms, which fits an int.
const int kMaxSleepMs = 3600 * 1000;

// For the success texts only; the errors about --param print the command in decimal.
QString commandIdText(int nCmd)
{
    return QStringLiteral("0x") + RobotCommandCatalogue::typeText(nCmd);
}

}  // namespace

// args must hold at least the command word, since first() may not be called on an empty list.
// Outside a script, sleep matches nothing here and is refused like an unknown word.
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

int TavrelCtl::parseSendFile(const QStringList& args, CtlJob& job)
{
    QCommandLineParser parser;
    // Parsed by hand further down, because QCommandLineParser hands option values over as plain
    // text and checks no range.
    const QCommandLineOption cmdOption(QStringLiteral("cmd"),
                                       QStringLiteral("Command id of the chunk frames, 0-255 (default 3)."),
                                       QStringLiteral("N"));
    const QCommandLineOption announceOption(
        QStringLiteral("announce"),
        QStringLiteral("First send a data frame of the same command announcing the file "
                       "(name length, UTF-8 name, number of chunks)."));
    parser.addOption(cmdOption);
    parser.addOption(announceOption);
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("The file to send (a regular file of at most 4194176 bytes)."));
    int nStatus = 0;
    if (!parse(parser, args, QStringLiteral("send-file [--cmd N] [--announce] FILE"),
               QStringLiteral("Sends FILE to the robot as numbered chunk frames of 128 bytes, each frame five times,\n"
                              "250 ms apart, exactly as the window's play panel does. Progress goes to stderr.\n"
                              "Ctrl-C stops before the next chunk (exit status 1)."),
               nStatus))
        return nStatus;
    // Empty outside a script, so the same messages serve the command line and a script's lines.
    const QString strWhere = where();
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1) {
        CtlText::printError(strWhere
                            + QStringLiteral("send-file needs exactly one FILE (see tavrelctl send-file --help)"));
        return kExitBadInput;
    }
    job.kind = CtlJob::Kind::File;
    // Set before the option is looked at: without --cmd the number parser is not called and 3
    // stays. A given value must lie in 0-255, so 256 is refused.
    job.nCmd = kDefaultFileCmd;
    QString strError;
    if (parser.isSet(cmdOption) && !CtlText::parseNumber(parser.value(cmdOption), 0, 0xFF, job.nCmd, strError)) {
        CtlText::printError(strWhere + QStringLiteral("--cmd: ") + strError);
        return kExitBadInput;
    }
    const QString strPath = positional.first();
    // The whole content goes into the job now, so an unreadable file is reported before the link
    // is touched, and what is sent later is what was read here.
    if (!m_files.read(strPath, job.bytes, strError)) {
        CtlText::printError(strWhere + strError);
        return kExitBadInput;
    }
    // The robot gets UTF-8; the bytes that are not are shown as such.
    job.strName = CtlText::withReplacementChars(QFileInfo(strPath).fileName());
    job.bAnnounce = parser.isSet(announceOption);
    // The limit applies to the encoded name, so it is measured in UTF-8 bytes and not in
    // characters: "é" counts as two. Without --announce the name's length is not checked.
    if (job.bAnnounce && !RobotProtocol::announcedNameFits(job.strName.toUtf8().size())) {
        CtlText::printError(strWhere + QStringLiteral("--announce: ")
                            + RobotLink::refusalText(RobotLink::Refusal::NameTooLong));
        return kExitBadInput;
    }
    // All four values go through a single arg() call, which does not look for place markers in
    // inserted text. With chained calls a file named "%2.bin" would have its own "%2" replaced by
    // the byte count.
    job.strDone = QStringLiteral("sent %1: %2 bytes in %3 chunks, command %4")
                      .arg(CtlText::shown(QFileInfo(strPath).fileName()), QString::number(job.bytes.size()),
                           QString::number(RobotProtocol::chunkCount(job.bytes.size())), commandIdText(job.nCmd));
    return kExitSuccess;
}

int TavrelCtl::parseSendData(const QStringList& args, CtlJob& job)
{
    QCommandLineParser parser;
    const QCommandLineOption cmdOption(QStringLiteral("cmd"), QStringLiteral("Command id, 0-255 (required)."),
                                       QStringLiteral("N"));
    // The step and the smallest value come from the constants the refusal below quotes, so help
    // and error cannot disagree.
    const QCommandLineOption paramOption(
        QStringLiteral("param"),
        QStringLiteral("16-bit parameter, 0-65535 (default 0); commands 1, 4 and 5 count it "
                       "down by %1 per repeat, so for them it is at least %2 (the default).")
            .arg(RobotProtocol::kParamCountdownStep)
            .arg(RobotProtocol::kSmallestUnwrappedParam),
        QStringLiteral("P"));
    parser.addOption(cmdOption);
    parser.addOption(paramOption);
    parser.addPositionalArgument(QStringLiteral("HEX"),
                                 QStringLiteral("The payload as hex, 1 to 247 bytes (\"0102ff\" or \"01 02 ff\")."));
    int nStatus = 0;
    if (!parse(parser, args, QStringLiteral("send-data --cmd N [--param P] HEX"),
               QStringLiteral("Sends one data frame (A5 5A ...) carrying HEX, five times, 250 ms apart."), nStatus))
        return nStatus;
    const QString strWhere = where();
    QString strError;
    job.kind = CtlJob::Kind::Data;
    // Unlike send-file there is no default command, and the default parameter below depends on the
    // number, so this is settled first.
    if (!parser.isSet(cmdOption)) {
        CtlText::printError(strWhere + QStringLiteral("send-data needs --cmd N"));
        return kExitBadInput;
    }
    if (!CtlText::parseNumber(parser.value(cmdOption), 0, 0xFF, job.nCmd, strError)) {
        CtlText::printError(strWhere + QStringLiteral("--cmd: ") + strError);
        return kExitBadInput;
    }
    // Must follow the parsing of --cmd, since the default differs by command. It stays in place
    // when --param is absent.
    job.nParam = RobotProtocol::defaultParam(job.nCmd);
    if (parser.isSet(paramOption)
        && !CtlText::parseNumber(parser.value(paramOption), 0, 0xFFFF, job.nParam, strError)) {
        CtlText::printError(strWhere + QStringLiteral("--param: ") + strError);
        return kExitBadInput;
    }
    // Being within 0-65535 is not enough for the commands that count the parameter down: --cmd 4
    // --param 0 passes the range check, yet the countdown would take it below 0. The test runs on
    // whichever value is in force, default or given.
    if (RobotProtocol::paramWraps(job.nCmd, job.nParam)) {
        CtlText::printError(strWhere
                            + QStringLiteral("--param: command %1 counts it down by %2 per copy, so %3 would wrap "
                                             "past 0; give at least %4")
                                  .arg(QString::number(job.nCmd), QString::number(RobotProtocol::kParamCountdownStep),
                                       QString::number(job.nParam),
                                       QString::number(RobotProtocol::kSmallestUnwrappedParam)));
        return kExitBadInput;
    }
    // Joining the words with spaces lets the payload be typed without quotes: 01 02 ff arrives as
    // three arguments and is read like "01 02 ff".
    if (!HexBytes::parse(parser.positionalArguments().join(QLatin1Char(' ')), job.bytes, strError)) {
        CtlText::printError(strWhere + QStringLiteral("HEX: ") + strError);
        return kExitBadInput;
    }
    // The size is known only after decoding, as spaces and digits do not count: "01 02 ff" is 8
    // characters but 3 bytes.
    if (job.bytes.size() > RobotProtocol::kMaxDataPayloadBytes) {
        CtlText::printError(
            strWhere
            + QStringLiteral("HEX: %1 bytes is too long for one data frame (at most %2)")
                  .arg(QString::number(job.bytes.size()), QString::number(RobotProtocol::kMaxDataPayloadBytes)));
        return kExitBadInput;
    }
    job.strDone = QStringLiteral("sent a data frame, command %1, %2 bytes, five times")
                      .arg(commandIdText(job.nCmd), QString::number(job.bytes.size()));
    return kExitSuccess;
}

// All the words after the command go to CmdFrameParser, which checks them and builds the finished
// frame; its describe() also supplies the list of types in the help, so this function knows no
// command type itself.
int TavrelCtl::parseCmd(const QStringList& args, CtlJob& job)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("TYPE"), QStringLiteral("Command type, hexadecimal (04, 0xD5)."));
    parser.addPositionalArgument(QStringLiteral("ARGS"), QStringLiteral("Its bytes and words, decimal or 0x-hex."),
                                 QStringLiteral("[ARGS...]"));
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
    // This constructor copies the bytes, which it has to: frame is a local and is gone when the
    // function returns, while the job lives on.
    job.bytes = QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()));
    job.strDone = QStringLiteral("sent ") + HexBytes::format(job.bytes);
    return kExitSuccess;
}

// Reads the words directly, without QCommandLineParser, so sleep has neither options nor help. It
// sets no success text.
int TavrelCtl::parseSleep(const QStringList& args, CtlJob& job)
{
    QString strError;
    job.kind = CtlJob::Kind::Sleep;
    job.bytes = QByteArray("", 0);
    // The count is tested first, so args.at(1) is read only when it exists. With a wrong count
    // strError is still empty and the message has no bracketed reason; for "sleep 3600001" the
    // number parser refuses the value and its reason is added.
    if (args.size() != 2 || !CtlText::parseNumber(args.at(1), 0, kMaxSleepMs, job.nSleepMs, strError)) {
        CtlText::printError(
            QStringLiteral("line %1: sleep takes one number of milliseconds, 0 to %2%3")
                .arg(QString::number(m_nScriptLine), QString::number(kMaxSleepMs),
                     strError.isEmpty() ? QString() : QStringLiteral(" (") + strError + QLatin1Char(')')));
        return kExitBadInput;
    }
    return kExitSuccess;
}
