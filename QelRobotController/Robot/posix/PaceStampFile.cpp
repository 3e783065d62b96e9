#include "private/PaceStampFile.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A folder, not a link, of this user's.
bool isOurFolder(const QByteArray& path, QString& strWhy, mode_t* pMode = nullptr)
{
    struct stat info {};
    if (lstat(path.constData(), &info) != 0) {
        strWhy = QStringLiteral("%1 cannot be looked at (%2)").arg(QFile::decodeName(path), errnoText());
        return false;
    }
    if (pMode)
        *pMode = info.st_mode & 07777;
    if (!S_ISDIR(info.st_mode))
        strWhy = QStringLiteral("%1 is not a folder").arg(QFile::decodeName(path));
    else if (info.st_uid != geteuid())
        strWhy = QStringLiteral("%1 belongs to another user").arg(QFile::decodeName(path));
    else
        return true;
    return false;
}

// The runtime folder: this user's alone, mode 0700.
bool isPrivateFolder(const QByteArray& path, QString& strWhy)
{
    mode_t nMode = 0;
    if (!isOurFolder(path, strWhy, &nMode))
        return false;
    if (nMode == 0700)
        return true;
    strWhy = QStringLiteral("%1 has mode %2, not 0700").arg(QFile::decodeName(path)).arg(nMode, 4, 8, QLatin1Char('0'));
    return false;
}

} // namespace

namespace PaceStampFile {

QString folder(QString& strWhy)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) {
        strWhy = QStringLiteral("XDG_RUNTIME_DIR is not set");
        return QString();
    }
    if (!isPrivateFolder(runtime, strWhy))
        return QString();
    const QByteArray stamps = runtime + "/tavrel-pace";
    if (mkdir(stamps.constData(), 0700) != 0 && errno != EEXIST) {
        strWhy = QStringLiteral("%1 cannot be made (%2)").arg(QFile::decodeName(stamps), errnoText());
        return QString();
    }
    // Inside a private folder no one else can have made it, but an older
    // version made it open to all: close it.
    if (!isOurFolder(stamps, strWhy))
        return QString();
    if (chmod(stamps.constData(), 0700) != 0) {
        strWhy = QStringLiteral("%1 cannot be made private (%2)").arg(QFile::decodeName(stamps), errnoText());
        return QString();
    }
    return QFile::decodeName(stamps);
}

bool read(const QString& strPath, qint64& nValue)
{
    // Neither a link nor a FIFO: either could be another user's doing.
    const int nFd = open(QFile::encodeName(strPath).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (nFd < 0)
        return false;  // nobody sent to this port since boot, or not ours to read
    struct stat info {};
    char text[32] = {};
    ssize_t nRead = -1;
    if (fstat(nFd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid())
        nRead = ::read(nFd, text, sizeof(text) - 1);
    close(nFd);
    if (nRead <= 0)
        return false;
    bool bOk = false;
    nValue = QByteArray(text, static_cast<int>(nRead)).trimmed().toLongLong(&bOk);
    return bOk;
}

bool write(const QString& strPath, qint64 nValue)
{
    // A new file of our own beside the stamp, then renamed over it: a link
    // in the stamp's place is replaced, its target never written.
    QByteArray temporary = QFile::encodeName(strPath) + ".XXXXXX";
    const int nFd = mkostemp(temporary.data(), O_CLOEXEC);
    if (nFd < 0)
        return false;
    const QByteArray text = QByteArray::number(nValue);
    const bool bWritten = ::write(nFd, text.constData(), static_cast<size_t>(text.size())) == text.size();
    const bool bClosed = close(nFd) == 0;
    if (bWritten && bClosed && rename(temporary.constData(), QFile::encodeName(strPath).constData()) == 0)
        return true;
    unlink(temporary.constData());
    return false;
}

} // namespace PaceStampFile
