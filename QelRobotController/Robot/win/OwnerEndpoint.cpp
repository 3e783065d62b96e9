/*
 * Builds pipe names from the user's name and the owner's pid, and finds owners by listing the
 * system's pipes. What OwnerSocketFolder returns is a name prefix, not a folder: "tavrel-ann" with
 * pid 4242 becomes "tavrel-ann-owner-4242".
 */
#include "private/OwnerEndpoint.h"

#include "TavrelWin32.h"

// Windows names pipes, not files: a pipe's name carries the user, and
// QLocalServer's user-only access keeps the others out.
QString OwnerSocketFolder(bool, QString* pWhy)
{
    WCHAR szUser[257] = {};
    DWORD nSize = 257;
    if (!GetUserNameW(szUser, &nSize)) {
        if (pWhy)
            *pWhy = QStringLiteral("the user's name cannot be read (error %1)").arg(GetLastError());
        return QString();
    }
    if (pWhy)
        pWhy->clear();
    return QStringLiteral("tavrel-") + QString::fromUtf16(reinterpret_cast<const char16_t*>(szUser));
}

QString OwnerSocketName(const QString& strFolder, qint64 nPid)
{
    return strFolder + QStringLiteral("-owner-") + QString::number(nPid);
}

// The stale flag is ignored: a pipe vanishes with its last handle, so an ended owner leaves no
// name behind.
QStringList OwnerSocketNames(const QString& strFolder, bool)
{
    QStringList names;
    WIN32_FIND_DATAW found;
    const HANDLE hFind = FindFirstFileW(L"\\\\.\\pipe\\*", &found);
    if (hFind == INVALID_HANDLE_VALUE)
        return names;
    const QString strPrefix = strFolder + QStringLiteral("-owner-");
    // FindFirstFileW has already filled the first entry, so the test comes last.
    do {
        const QString strName = QString::fromUtf16(reinterpret_cast<const char16_t*>(found.cFileName));
        if (strName.startsWith(strPrefix))
            names << strName;
    } while (FindNextFileW(hFind, &found));
    FindClose(hFind);
    return names;
}

bool LocalPeerIsThisUser(qintptr nDescriptor, qint64* pPid, QString* pWhy)
{
    ULONG nPid = 0;
    GetNamedPipeClientProcessId(reinterpret_cast<HANDLE>(nDescriptor), &nPid);
    if (pPid)
        *pPid = nPid;
    if (pWhy)
        pWhy->clear();
    return true;
}

QString ProcessText(qint64 nPid)
{
    return QStringLiteral("pid %1").arg(nPid);
}
