#include "RunCommand.h"

#include "CtlExit.h"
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
    if (strPath == QLatin1String("-"))
        return file.open(stdin, QIODevice::ReadOnly) || (strError = file.errorString(), false);
    const int nFd = ::open(CtlText::toBytes(strPath).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (nFd < 0) {
        const int nErrno = errno;
        strError = nErrno == ENOENT ? QStringLiteral("no such file") : systemReason(nErrno);
        return false;
    }
    struct stat info {
    };
    if (::fstat(nFd, &info) != 0 || S_ISDIR(info.st_mode)) {
        strError = S_ISDIR(info.st_mode) ? QStringLiteral("it is a folder, not a file") : systemReason(errno);
        ::close(nFd);
        return false;
    }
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
    if (!strOpenError.isEmpty() || !openScript(strPath, file, strOpenError)) {
        CtlText::printError(QStringLiteral("cannot read the script %1: %2").arg(CtlText::shown(strPath), strOpenError));
        return kExitBadInput;
    }
    // All of it first: atEnd() on a pipe can be true before its writer wrote.
    QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    return readLines(lines, parseLine);
}

int RunCommand::readLines(const QList<QByteArray>& lines, const ParseLine& parseLine)
{
    int nLine = 0;
    for (const QByteArray& line : lines) {
        const QString strLine = CtlText::fromBytes(line).trimmed();
        ++nLine;
        // Text after a NUL would be lost on the way to a QString's users.
        if (line.contains('\0')) {
            CtlText::printError(QStringLiteral("line %1: contains a NUL byte; a script is text").arg(nLine));
            return kExitBadInput;
        }
        if (strLine.isEmpty() || strLine.startsWith(QLatin1Char('#')))
            continue;
        QStringList words;
        QString strError;
        if (!CtlText::splitWords(strLine, words, strError) || words.isEmpty()) {
            CtlText::printError(
                QStringLiteral("line %1: cannot read the command%2")
                    .arg(QString::number(nLine), strError.isEmpty() ? QString() : QStringLiteral(": ") + strError));
            return kExitBadInput;
        }
        CtlJob job;
        const int nParsed = parseLine(nLine, words, job);
        if (nParsed != kExitSuccess)
            return nParsed;
        m_steps.append(qMakePair(nLine, job));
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
