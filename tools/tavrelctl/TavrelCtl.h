#pragma once

#include "CtlJob.h"
#include "CtlSession.h"
#include "CtlStartTime.h"
#include "SendFileReader.h"

#include <QStringList>

class CtlOutput;
class QCommandLineOption;
class QCommandLineParser;
class UnixSignalWatcher;

// The command line of tavrelctl: picks the command, checks its arguments
// before anything touches the link, and runs it. Returns the exit status.
class TavrelCtl
{
public:
    explicit TavrelCtl(UnixSignalWatcher& signalWatcher);
    int run(const QStringList& arguments);
    // The process started without a stdin: `run -` has no script to read.
    void setStdinClosed() { m_bStdinClosed = true; }

private:
    int runList(const QStringList& args);
    int runWatch(const QStringList& args);
    int runMonitor(const QStringList& args);
    int runScript(const QStringList& args);
    int runServe(const QStringList& args);
    // The status of a command whose output is its product, once that output
    // is written (or has failed, with the reason printed).
    int finishOutput(CtlOutput& output);
    // send-file, send-data and cmd: one step on a freshly opened link.
    int runStep(const QStringList& args);
    // A sending command for several robots (--device more than once, --all).
    bool forSeveralRobots() const { return m_devices.size() > 1 || m_bAll; }
    int runTogether(const QStringList& args);
    // The link open: holds the job until its time (--at, --in, or the go of
    // the tavrelctl that drives several robots).
    int openAndWait(CtlSession& session);

    // The step a send command line describes (args[0] is the command;
    // "sleep" only when bInScript). kExitSuccess with job filled in, or the
    // status to end with (help shown, or bad usage reported).
    int parseStep(const QStringList& args, bool bInScript, CtlJob& job);
    int parseSendFile(const QStringList& args, CtlJob& job);
    int parseSendData(const QStringList& args, CtlJob& job);
    int parseCmd(const QStringList& args, CtlJob& job);
    int parseSleep(const QStringList& args, CtlJob& job);

    // Parses args for one command; false with nStatus set when the command
    // should end right away (help shown, or bad usage).
    bool parse(QCommandLineParser& parser, const QStringList& args, const QString& strSynopsis,
               const QString& strDescription, int& nStatus);

    // "line N: " while a script's lines are parsed, else nothing.
    QString where() const;
    // The robot chosen: --device, else TAVREL_DEVICE; empty for none.
    QString chosenDevice() const;
    // Takes --device SPEC or --device=SPEC at args[nAt]; nAt is moved past
    // it. False with nStatus set on bad usage; true when there was none.
    bool takeDeviceOption(const QStringList& args, int& nAt, bool& bTaken, int& nStatus);
    bool setDevice(const QString& strSpec, int& nStatus);
    // --at or --in of a sending command into m_start; false with the
    // problem printed.
    bool takeStartTime(const QCommandLineParser& parser, const QCommandLineOption& atOption,
                       const QCommandLineOption& inOption);

    UnixSignalWatcher& m_signalWatcher;
    // Parsing a script's lines: errors name the line, help is not offered.
    int m_nScriptLine = 0;
    // --device, before or after the command name; several only for the
    // commands that send.
    QStringList m_devices;
    bool m_bDeviceGiven = false;
    // --all: every robot present; --together-or-none: a failure stops all.
    bool m_bAll = false;
    bool m_bTogetherOrNone = false;
    // Run by another tavrelctl driving several robots: wait for its go.
    bool m_bGoOnStdin = false;
    // When a sending command's job starts (--at, --in): at once by default.
    CtlStartTime m_start;
    // --direct: never through the program holding the robot.
    CtlSession::Route m_route = CtlSession::Route::ThroughOwner;
    // What send-file lines read; a script's resolves against its folder.
    SendFileReader m_files;
    bool m_bStdinClosed = false;
};
