#pragma once

#include "CtlJob.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class CtlSession;

// `tavrelctl run FILE|-`: every line of the script read and checked before
// anything is sent, then its steps run on one open link, paced as one
// stream, up to the first that fails.
class RunCommand
{
public:
    // One line's words into a job, as the command line takes them;
    // kExitSuccess, or the status to end with (the problem printed).
    using ParseLine = std::function<int(int nLine, const QStringList& words, CtlJob& job)>;

    // Reads the script at strPath ("-": stdin, refused when bStdinClosed);
    // kExitSuccess with its steps, else the status with the problem printed.
    int read(const QString& strPath, bool bStdinClosed, const ParseLine& parseLine);
    bool isEmpty() const { return m_steps.isEmpty(); }
    // The steps on session's open link; a failure names its line.
    int run(CtlSession& session) const;

private:
    // Line number, job.
    QList<QPair<int, CtlJob>> m_steps;
};
