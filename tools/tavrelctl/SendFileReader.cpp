/*
 * Reads files to send, taking relative names from a base folder, and keeps each content under the
 * file's device and inode numbers. A file named again, even by another path or link, is answered
 * from m_read, so repeated sends use the content of the first read. Failures are not kept, so a
 * later call tries again.
 */
#include "SendFileReader.h"

#include "CtlText.h"
#include "RobotSendFile.h"
#include "RobotSystemError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What open() said, in the link library's vocabulary.
RobotSystemError openError(int nErrno)
{
    RobotSystemError error;
    error.kind = nErrno == ENOENT             ? RobotSystemError::Kind::NotFound
        : nErrno == EACCES || nErrno == EPERM ? RobotSystemError::Kind::PermissionDenied
                                              : RobotSystemError::Kind::Other;
    error.nCode = static_cast<unsigned long>(nErrno);
    error.strText = QString::fromLocal8Bit(std::strerror(nErrno));
    return error;
}

QString fileKey(int nFd)
{
    struct stat info {
    };
    if (::fstat(nFd, &info) != 0)
        return QString();
    // Device and inode together identify a file, whichever path led to it.
    return QStringLiteral("%1:%2").arg(static_cast<qulonglong>(info.st_dev)).arg(static_cast<qulonglong>(info.st_ino));
}

}  // namespace

SendFileReader::SendFileReader(const QString& strBaseDir)
    : m_strBaseDir(strBaseDir)
{
}

QString SendFileReader::resolved(const QString& strPath) const
{
    // Without a base folder a relative path stays as it is, and open() takes it from the working
    // directory.
    if (m_strBaseDir.isEmpty() || strPath.startsWith(QLatin1Char('/')))
        return strPath;
    return m_strBaseDir.endsWith(QLatin1Char('/')) ? m_strBaseDir + strPath : m_strBaseDir + QLatin1Char('/') + strPath;
}

// The file is opened by the bytes given (a name need not be valid UTF-8),
// without blocking on a FIFO; the library reads it through that descriptor
// (regular files only) and words what is wrong with it.
bool SendFileReader::read(const QString& strPath, QByteArray& data, QString& strError)
{
    const QString strOpened = resolved(strPath);
    const int nFd = ::open(CtlText::toBytes(strOpened).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    RobotSendFile file;
    if (nFd < 0) {
        const int nErrno = errno;
        file.problem = nErrno == ENOENT ? RobotSendFile::Problem::Missing : RobotSendFile::Problem::Unreadable;
        file.systemError = openError(nErrno);
    } else {
        const QString strKey = fileKey(nFd);
        const auto found = m_read.constFind(strKey);
        // An empty key means fstat failed, so no kept content is used for it, and none is stored
        // below.
        if (!strKey.isEmpty() && found != m_read.constEnd()) {
            ::close(nFd);
            data = found.value();
            return true;
        }
        // Reading through the open descriptor gets the file whose key was taken, even if the path
        // was replaced meanwhile, so nFd is closed only afterwards.
        file = RobotSendFile::read(QStringLiteral("/proc/self/fd/%1").arg(nFd));
        ::close(nFd);
        if (file.problem == RobotSendFile::Problem::None && !strKey.isEmpty())
            m_read.insert(strKey, file.data);
    }
    if (file.problem != RobotSendFile::Problem::None) {
        strError = file.problemText(CtlText::shown(strOpened));
        return false;
    }
    data = file.data;
    return true;
}

QString SendFileReader::folderOf(const QString& strScriptPath)
{
    if (strScriptPath == QLatin1String("-"))
        return QString();
    const int nSlash = strScriptPath.lastIndexOf(QLatin1Char('/'));
    // "jobs/a.txt" gives "jobs", "/a.txt" gives "/", and "a.txt" gives an empty folder, which
    // resolved() treats as no base.
    return nSlash < 0 ? QString() : nSlash == 0 ? QStringLiteral("/") : strScriptPath.left(nSlash);
}
