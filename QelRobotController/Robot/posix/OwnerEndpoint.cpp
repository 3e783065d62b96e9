/*
 * Gives each owner process a socket path named after its pid, inside a folder that must belong to
 * this user alone, and finds the running owners by listing that folder. OwnerSocketFolder comes
 * first: its result is the base for OwnerSocketName and OwnerSocketNames, and is empty when the
 * folder is refused. Names carry the pid so that a socket left by an ended process can be told
 * from a live one. Once connected, LocalPeerIsThisUser asks the kernel who is at the other end.
 */
#include "private/OwnerEndpoint.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kSocketPrefix[] = "owner-";

// A folder only this user can enter: ours, not a link, nobody else's bits.
bool isPrivateFolder(const QByteArray& path, QString* pWhy)
{
    // lstat does not follow a link, so a link to a folder fails the folder test below. For the
    // mode, 0750 & 077 leaves 050 and is refused, while 0700 leaves 0.
    struct stat info {
    };
    if (lstat(path.constData(), &info) != 0) {
        *pWhy = QStringLiteral("%1: %2").arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (!S_ISDIR(info.st_mode))
        *pWhy = QStringLiteral("%1 is not a folder").arg(QFile::decodeName(path));
    else if (info.st_uid != geteuid())
        *pWhy = QStringLiteral("%1 belongs to uid %2, not to this user (uid %3)")
                    .arg(QFile::decodeName(path), QString::number(info.st_uid), QString::number(geteuid()));
    else if ((info.st_mode & 077) != 0)
        *pWhy = QStringLiteral("%1 is open to other users (mode %2; it must be 0700)")
                    .arg(QFile::decodeName(path), QString::number(info.st_mode & 0777, 8));
    // The text doubles as the result, so it must be empty on entry.
    return pWhy->isEmpty();
}

// The prefix array counts its terminator, hence the minus 1: "owner-4242" is cut after 6
// characters and gives 4242. Zero means the entry is no owner's socket, as for "owner-x" or
// "owner--5".
qint64 pidOfSocketName(const QString& strName)
{
    if (!strName.startsWith(QLatin1String(kSocketPrefix)))
        return 0;
    bool bOk = false;
    const qint64 nPid = strName.mid(int(sizeof kSocketPrefix) - 1).toLongLong(&bOk);
    return bOk && nPid > 0 ? nPid : 0;
}

// Signal 0 is not delivered, it only tests for the process. EPERM means it exists under another
// user, so only ESRCH counts as gone.
bool processIsGone(qint64 nPid)
{
    return kill(static_cast<pid_t>(nPid), 0) != 0 && errno == ESRCH;
}

}  // namespace

QString OwnerSocketFolder(bool bCreate, QString* pWhy)
{
    QString strWhy;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray folder = runtime + "/tavrel";
    if (runtime.isEmpty()) {
        strWhy = QStringLiteral("XDG_RUNTIME_DIR is not set, so there is no folder private to this user for the "
                                "owner's socket; run it in a desktop session, or set XDG_RUNTIME_DIR to a folder of "
                                "yours with mode 0700");
    } else if (isPrivateFolder(runtime, &strWhy)) {
        // A folder that exists already is fine here, since the next check judges it whoever made
        // it. Without bCreate a missing folder fails that check, and its text becomes the reason.
        if (bCreate && mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
            strWhy = QStringLiteral("cannot make %1: %2")
                         .arg(QFile::decodeName(folder), QString::fromLocal8Bit(std::strerror(errno)));
        else
            isPrivateFolder(folder, &strWhy);
    } else {
        strWhy = QStringLiteral("XDG_RUNTIME_DIR is not a private folder of this user (%1); no owner socket is made "
                                "there")
                     .arg(strWhy);
    }
    if (pWhy)
        *pWhy = strWhy;
    return strWhy.isEmpty() ? QFile::decodeName(folder) : QString();
}

QString OwnerSocketName(const QString& strFolder, qint64 nPid)
{
    return strFolder + QLatin1Char('/') + QLatin1String(kSocketPrefix) + QString::number(nPid);
}

QStringList OwnerSocketNames(const QString& strFolder, bool bRemoveStale)
{
    QStringList names;
    // QDir lists sockets only with the System filter.
    const QStringList entries =
        QDir(strFolder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& strEntry : entries) {
        const qint64 nPid = pidOfSocketName(strEntry);
        if (nPid == 0)
            continue;
        const QString strPath = strFolder + QLatin1Char('/') + strEntry;
        if (processIsGone(nPid)) {
            if (bRemoveStale)
                QFile::remove(strPath);
            continue;
        }
        names << strPath;
    }
    return names;
}

bool LocalPeerIsThisUser(qintptr nDescriptor, qint64* pPid, QString* pWhy)
{
    struct ucred peer {
    };
    socklen_t nSize = sizeof peer;
    QString strWhy;
    if (getsockopt(static_cast<int>(nDescriptor), SOL_SOCKET, SO_PEERCRED, &peer, &nSize) != 0)
        strWhy = QStringLiteral("its user cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    else if (peer.uid != geteuid())
        strWhy = QStringLiteral("it runs as uid %1, not as this user (uid %2)")
                     .arg(QString::number(peer.uid), QString::number(geteuid()));
    // Set even when the peer is refused; it is 0 when the credentials could not be read, as the
    // struct starts zeroed.
    if (pPid)
        *pPid = peer.pid;
    if (pWhy)
        *pWhy = strWhy;
    return strWhy.isEmpty();
}

QString ProcessText(qint64 nPid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(nPid));
    const QString strName =
        comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
    return strName.isEmpty() ? QStringLiteral("pid %1").arg(nPid)
                             : QStringLiteral("%1 (pid %2)").arg(strName).arg(nPid);
}
