/*
 * Loads a script into numbered jobs and later runs them in order on a session. read() takes the
 * whole input and has the caller's parser turn each line into a job, so a mistake on the last line
 * is found before the first job runs. run() then stops at the first job that fails and returns its
 * status.
 */
#include "RunCommand.h"

#include "CtlExit.h"
#include "CtlScript.h"
#include "CtlSession.h"
#include "CtlText.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason(int nErrno)
{
    return QString::fromLocal8Bit(std::strerror(nErrno));
}

// The script by the bytes of its name; a folder or an unreadable file is
// refused with the system's reason.
bool openScript(const QString& strPath, QFile& file, QString& strError)
{
    // The comma stores the reason and makes the whole expression false.
    if (strPath == QLatin1String("-"))
        return file.open(stdin, QIODevice::ReadOnly) || (strError = file.errorString(), false);
    const int nFd = ::open(CtlText::toBytes(strPath).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (nFd < 0) {
        // errno is copied first, since building the message may change it.
        const int nErrno = errno;
        strError = nErrno == ENOENT ? QStringLiteral("no such file") : systemReason(nErrno);
        return false;
    }
    struct stat info {
    };
    if (::fstat(nFd, &info) != 0 || S_ISDIR(info.st_mode)) {
        // info starts zeroed, so after a failed fstat S_ISDIR is false and errno gives the reason;
        // it is read before close() can change it.
        strError = S_ISDIR(info.st_mode) ? QStringLiteral("it is a folder, not a file") : systemReason(errno);
        ::close(nFd);
        return false;
    }
    // With AutoCloseHandle the opened QFile owns nFd and closes it.
    if (!file.open(nFd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        strError = file.errorString();
        ::close(nFd);
        return false;
    }
    return true;
}

}  // namespace

int RunCommand::read(const QString& strPath, bool bStdinClosed, const ParseLine& parseLine)
{
    QFile file;
    QString strOpenError = bStdinClosed && strPath == QLatin1String("-")
        ? QStringLiteral("stdin is closed; give it the script (tavrelctl run - < script.txt)")
        : QString();
    // A reason set in advance skips openScript(), so a closed stdin is not read.
    if (!strOpenError.isEmpty() || !openScript(strPath, file, strOpenError)) {
        CtlText::printError(QStringLiteral("cannot read the script %1: %2").arg(CtlText::shown(strPath), strOpenError));
        return kExitBadInput;
    }
    // All of it first: atEnd() on a pipe can be true before its writer wrote.
    QList<CtlScriptLine> lines;
    QString strError;
    if (!CtlScript::read(file.readAll(), lines, strError)) {
        CtlText::printError(strError);
        return kExitBadInput;
    }
    for (const CtlScriptLine& line : qAsConst(lines)) {
        CtlJob job;
        const int nParsed = parseLine(line.nLine, line.words, job);
        if (nParsed != kExitSuccess)
            return nParsed;
        // Steps before a bad line stay in m_steps, so run() must follow only a read() that gave
        // kExitSuccess.
        m_steps.append(qMakePair(line.nLine, job));
    }
    return kExitSuccess;
}

int RunCommand::run(CtlSession& session) const
{
    for (const auto& step : m_steps) {
        const int nStepStatus = session.run(step.second);
        if (nStepStatus != kExitSuccess) {
            CtlText::printError(QStringLiteral("line %1 failed (exit status %2); the rest was not run")
                                    .arg(QString::number(step.first), QString::number(nStepStatus)));
            return nStepStatus;
        }
    }
    return kExitSuccess;
}
