#pragma once

#include <QStringList>

class QCommandLineParser;
class UnixSignalWatcher;

// The command line of tavrelctl: picks the command, checks its arguments
// before anything touches the link, and runs it. Returns the exit status.
class TavrelCtl
{
public:
    explicit TavrelCtl(UnixSignalWatcher& signalWatcher);
    int run(const QStringList& arguments);

private:
    int runList(const QStringList& args);
    int runWatch(const QStringList& args);
    int runSendFile(const QStringList& args);
    int runSendData(const QStringList& args);
    int runCmd(const QStringList& args);
    int runMonitor(const QStringList& args);

    // Parses args for one command; nStatus is set when the command should
    // end right away (help shown, or bad usage).
    bool parse(QCommandLineParser& parser, const QStringList& args, const QString& strSynopsis,
               const QString& strDescription, int& nStatus);

    static bool hasNoArguments(const QCommandLineParser& parser, const QString& strCommand);

    UnixSignalWatcher& m_signalWatcher;
};
