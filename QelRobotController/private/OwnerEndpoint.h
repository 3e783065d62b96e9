#pragma once

#include <QString>
#include <QStringList>

// Where this user's owners of robots listen, and who is at the other end of
// a connection to one. One implementation per platform (posix/, win/).

// The place of this user's owner sockets, private to the user; empty with
// the reason when there is none (no shared fallback: another user could
// reach it). bCreate makes it when it is missing (an owner does; a client
// only looks).
QString OwnerSocketFolder(bool bCreate, QString* pWhy);
// The name a QLocalServer of the process nPid listens on.
QString OwnerSocketName(const QString& strFolder, qint64 nPid);
// The owner sockets in the folder, each with the pid its name carries;
// those whose process is gone are removed (bRemoveStale) or skipped.
QStringList OwnerSocketNames(const QString& strFolder, bool bRemoveStale);
// Whether the process at the other end of a connected local socket runs as
// this user; its pid, or the reason it is refused.
bool LocalPeerIsThisUser(qintptr nDescriptor, qint64* pPid, QString* pWhy);
// "tavrelctl (pid 4242)", or "pid 4242" when its name cannot be read.
QString ProcessText(qint64 nPid);
