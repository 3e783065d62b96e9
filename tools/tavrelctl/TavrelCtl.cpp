#include "TavrelCtl.h"

#include "CtlExit.h"
#include "CtlText.h"
#include "DeviceList.h"
#include "HexBytes.h"
#include "MonitorCommand.h"
#include "RobotCommandTable.h"
#include "SendCommand.h"
#include "WatchCommand.h"

#include "Robot/RobotController.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

const int kChunkPayload = 128;
const int kMaxChunks = 32767;
const qint64 kMaxFileBytes = qint64(kMaxChunks) * kChunkPayload;
const int kMaxDataPayload = 247;
const int kBeginOverhead = 3;  // name length byte, chunk count
const int kSendsPerFrame = 5;
const int kPaceMs = 250;
const int kDefaultFileCmd = 3;

const char* const kUsage =
    "usage: tavrelctl COMMAND [OPTIONS] [ARGS]\n"
    "\n"
    "Drives the robot through the link library, as the program does: the link opens by itself about\n"
    "1.5 s after start and follows the robot being plugged in and out.\n"
    "\n"
    "commands:\n"
    "  list                                robot devices present\n"
    "  watch                               one line per link state change, until Ctrl-C\n"
    "  send-file [--cmd N] FILE            send FILE as numbered chunk frames, each five times, paced\n"
    "  send-data --cmd N [--param P] HEX   one data frame, five times\n"
    "  cmd TYPE [ARGS...]                  one robot command frame, e.g. cmd 04 5\n"
    "  monitor                             print the bytes the robot sends, as hex\n"
    "\n"
    "'tavrelctl COMMAND --help' tells more about each.\n"
    "Exit status: 0 success, 1 link lost or transfer failed, 2 bad usage or input, 3 no robot.\n"
    "Environment: TAVREL_SYSFS_ROOT and TAVREL_DEV_ROOT point the link at a simulated robot (robot-sim).\n";

QString commandIdText(int nCmd)
{
    return QStringLiteral("0x%1").arg(QString::number(nCmd, 16).toUpper().rightJustified(2, QLatin1Char('0')));
}

} // namespace

TavrelCtl::TavrelCtl(UnixSignalWatcher& signalWatcher)
    : m_signalWatcher(signalWatcher)
{
}

int TavrelCtl::run(const QStringList& arguments)
{
    const QStringList args = arguments.mid(1);
    if (args.isEmpty()) {
        CtlText::printStatus(QString::fromLatin1(kUsage));
        return kExitBadInput;
    }
    const QString strCommand = args.first();
    if (strCommand == QLatin1String("--help") || strCommand == QLatin1String("-h") || strCommand == QLatin1String("help")) {
        std::fputs(kUsage, stdout);
        return kExitSuccess;
    }
    const struct {
        const char* szName;
        int (TavrelCtl::*run)(const QStringList&);
    } commands[] = {
        {"list", &TavrelCtl::runList},         {"watch", &TavrelCtl::runWatch}, {"send-file", &TavrelCtl::runSendFile},
        {"send-data", &TavrelCtl::runSendData}, {"cmd", &TavrelCtl::runCmd},     {"monitor", &TavrelCtl::runMonitor},
    };
    for (const auto& command : commands) {
        if (strCommand == QLatin1String(command.szName))
            return (this->*command.run)(args);
    }
    CtlText::printError(QStringLiteral("unknown command \"%1\" (list, watch, send-file, send-data, cmd, monitor; see --help)").arg(strCommand));
    return kExitBadInput;
}

bool TavrelCtl::parse(QCommandLineParser& parser, const QStringList& args, const QString& strSynopsis,
                      const QString& strDescription, int& nStatus)
{
    parser.setApplicationDescription(strDescription);
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOption(helpOption);
    const QString strUsage = QStringLiteral("usage: tavrelctl %1\n").arg(strSynopsis);
    if (!parser.parse(args)) {
        CtlText::printError(parser.errorText() + QStringLiteral(" (see tavrelctl ") + args.first() + QStringLiteral(" --help)"));
        nStatus = kExitBadInput;
        return false;
    }
    if (parser.isSet(helpOption)) {
        // helpText() starts with Qt's own usage line; ours names the command.
        QString strHelp = parser.helpText();
        strHelp = strHelp.mid(strHelp.indexOf(QLatin1Char('\n')) + 1);
        CtlText::printLine(strUsage + strHelp.trimmed());
        nStatus = kExitSuccess;
        return false;
    }
    return true;
}

bool TavrelCtl::hasNoArguments(const QCommandLineParser& parser, const QString& strCommand)
{
    if (parser.positionalArguments().isEmpty())
        return true;
    CtlText::printError(QStringLiteral("%1 takes no arguments").arg(strCommand));
    return false;
}

int TavrelCtl::runList(const QStringList& args)
{
    QCommandLineParser parser;
    int nStatus = 0;
    if (!parse(parser, args, QStringLiteral("list"),
               QStringLiteral("Lists the robot devices present, one per line: kind (hid or serial), VID:PID, path or port.\n"
                              "Exit status 3 when there is none."),
               nStatus))
        return nStatus;
    if (!hasNoArguments(parser, QStringLiteral("list")))
        return kExitBadInput;
    const QStringList devices = DeviceList::present();
    for (const QString& strLine : devices)
        CtlText::printLine(strLine);
    if (devices.isEmpty()) {
        CtlText::printError(QStringLiteral("no robot found (looked for HID 0483:5750 and USB-serial 0403:6001)"));
        return kExitNoRobot;
    }
    return kExitSuccess;
}

int TavrelCtl::runWatch(const QStringList& args)
{
    QCommandLineParser parser;
    int nStatus = 0;
    if (!parse(parser, args, QStringLiteral("watch"),
               QStringLiteral("Runs the link and prints one line per link-state notification,\n"
                              "\"<time> connected\" or \"<time> disconnected\", until Ctrl-C or SIGTERM."),
               nStatus))
        return nStatus;
    if (!hasNoArguments(parser, QStringLiteral("watch")))
        return kExitBadInput;
    WatchCommand command(m_signalWatcher);
    return command.run();
}

int TavrelCtl::runSendFile(const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption cmdOption(QStringLiteral("cmd"), QStringLiteral("Command id of the chunk frames, 0-255 (default 3)."), QStringLiteral("N"));
    parser.addOption(cmdOption);
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The file to send (at most 4194176 bytes)."));
    int nStatus = 0;
    if (!parse(parser, args, QStringLiteral("send-file [--cmd N] FILE"),
               QStringLiteral("Sends FILE to the robot: first a data frame announcing its name and number of chunks,\n"
                              "then the file as numbered chunk frames of 128 bytes, each frame five times, 250 ms apart.\n"
                              "Progress goes to stderr. Ctrl-C stops before the next chunk (exit status 1)."),
               nStatus))
        return nStatus;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1) {
        CtlText::printError(QStringLiteral("send-file needs exactly one FILE (see tavrelctl send-file --help)"));
        return kExitBadInput;
    }
    int nCmd = kDefaultFileCmd;
    QString strError;
    if (parser.isSet(cmdOption) && !CtlText::parseNumber(parser.value(cmdOption), 0, 0xFF, nCmd, strError)) {
        CtlText::printError(QStringLiteral("--cmd: %1").arg(strError));
        return kExitBadInput;
    }
    const QString strPath = positional.first();
    QFile file(strPath);
    if (QFileInfo(strPath).isDir() || !file.open(QIODevice::ReadOnly)) {
        CtlText::printError(QStringLiteral("cannot read %1: %2").arg(strPath, QFileInfo(strPath).isDir() ? QStringLiteral("is a folder") : file.errorString()));
        return kExitBadInput;
    }
    if (file.size() > kMaxFileBytes) {
        CtlText::printError(QStringLiteral("%1 is too large for one transfer: %2 bytes, at most %3").arg(strPath).arg(file.size()).arg(kMaxFileBytes));
        return kExitBadInput;
    }
    const QByteArray data = file.readAll();
    if (data.size() != file.size()) {
        CtlText::printError(QStringLiteral("cannot read %1: %2").arg(strPath, file.errorString()));
        return kExitBadInput;
    }
    const QByteArray name = QFileInfo(strPath).fileName().toUtf8();
    if (name.size() > kMaxDataPayload - kBeginOverhead) {
        CtlText::printError(QStringLiteral("the file name is too long to announce: %1 bytes, at most %2").arg(name.size()).arg(kMaxDataPayload - kBeginOverhead));
        return kExitBadInput;
    }
    const int nChunks = data.isEmpty() ? 1 : static_cast<int>((data.size() - 1) / kChunkPayload + 1);

    SendCommand command([=](SendCommand& c) mutable {
        QelDataProcessor& processor = c.processor();
        unsigned char* pBegin = nullptr;
        QByteArray nameBytes = name;
        const int nBeginLen = processor.Req_PackageBeginSendFileData(reinterpret_cast<unsigned char*>(nameBytes.data()),
                                                                     nameBytes.size(), static_cast<unsigned short>(nChunks), pBegin);
        const std::unique_ptr<unsigned char[]> begin(pBegin);
        if (!begin || !processor.Req_SendData(nCmd, begin.get(), nBeginLen, 0) || c.stopRequested())
            return false;
        QByteArray bytes = data;
        processor.Req_SendFile(nCmd, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
        return c.chunksSent() == nChunks;
    }, m_signalWatcher);
    command.setProgress(std::unique_ptr<TransferProgress>(
        new TransferProgress(data.size(), kChunkPayload, kSendsPerFrame, kPaceMs, isatty(STDERR_FILENO) == 1)));
    command.setSuccessMessage(QStringLiteral("sent %1: %2 bytes in %3 chunks, command %4")
                                  .arg(QString::fromUtf8(name)).arg(data.size()).arg(nChunks).arg(commandIdText(nCmd)));
    return command.run();
}

int TavrelCtl::runSendData(const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption cmdOption(QStringLiteral("cmd"), QStringLiteral("Command id, 0-255 (required)."), QStringLiteral("N"));
    const QCommandLineOption paramOption(QStringLiteral("param"), QStringLiteral("16-bit parameter, 0-65535 (default 0); commands 1, 4 and 5 count it down by 250 per repeat."), QStringLiteral("P"));
    parser.addOption(cmdOption);
    parser.addOption(paramOption);
    parser.addPositionalArgument(QStringLiteral("HEX"), QStringLiteral("The payload as hex, 1 to 247 bytes (\"0102ff\" or \"01 02 ff\")."));
    int nStatus = 0;
    if (!parse(parser, args, QStringLiteral("send-data --cmd N [--param P] HEX"),
               QStringLiteral("Sends one data frame (A5 5A ...) carrying HEX, five times, 250 ms apart."), nStatus))
        return nStatus;
    QString strError;
    int nCmd = 0;
    int nParam = 0;
    if (!parser.isSet(cmdOption)) {
        CtlText::printError(QStringLiteral("send-data needs --cmd N"));
        return kExitBadInput;
    }
    if (!CtlText::parseNumber(parser.value(cmdOption), 0, 0xFF, nCmd, strError)
        || (parser.isSet(paramOption) && !CtlText::parseNumber(parser.value(paramOption), 0, 0xFFFF, nParam, strError))) {
        CtlText::printError(strError);
        return kExitBadInput;
    }
    QByteArray payload;
    if (!HexBytes::parse(parser.positionalArguments().join(QLatin1Char(' ')), payload, strError)) {
        CtlText::printError(QStringLiteral("HEX: %1").arg(strError));
        return kExitBadInput;
    }
    if (payload.size() > kMaxDataPayload) {
        CtlText::printError(QStringLiteral("HEX: %1 bytes is too long for one data frame (at most %2)").arg(payload.size()).arg(kMaxDataPayload));
        return kExitBadInput;
    }
    SendCommand command([=](SendCommand& c) mutable {
        return c.processor().Req_SendData(nCmd, reinterpret_cast<unsigned char*>(payload.data()), payload.size(), nParam);
    }, m_signalWatcher);
    command.setSuccessMessage(QStringLiteral("sent a data frame, command %1, %2 bytes, five times").arg(commandIdText(nCmd)).arg(payload.size()));
    return command.run();
}

int TavrelCtl::runCmd(const QStringList& args)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("TYPE"), QStringLiteral("Command type, hexadecimal (04, 0xD5)."));
    parser.addPositionalArgument(QStringLiteral("ARGS"), QStringLiteral("Its bytes and words, decimal or 0x-hex."), QStringLiteral("[ARGS...]"));
    int nStatus = 0;
    if (!parse(parser, args, QStringLiteral("cmd TYPE [ARGS...]"),
               QStringLiteral("Sends one robot command frame (FA AF 00 ... or FC CF ...), once, paced. The types:\n")
                   + RobotCommandTable::describe(),
               nStatus))
        return nStatus;
    RobotCmdFrame frame;
    QString strError;
    if (!RobotCommandTable::build(parser.positionalArguments(), frame, strError)) {
        CtlText::printError(strError);
        return kExitBadInput;
    }
    SendCommand command([frame](SendCommand&) mutable {
        if (!g_pRobotController)
            return false;
        g_pRobotController->SendData(frame.data(), static_cast<int>(frame.size()), 1);
        return true;
    }, m_signalWatcher);
    command.setSuccessMessage(QStringLiteral("sent %1").arg(HexBytes::format(QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size())))));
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
    MonitorCommand command(m_signalWatcher);
    return command.run();
}
