/*
 * Keeps a number as decimal text in a file under the user's local application data, in a folder
 * made on demand.
 */
#include "private/PaceStampFile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

// The user's local application data folder is private to the user there.
namespace PaceStampFile {

QString folder(QString& strWhy)
{
    const QString strRoot = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QString strFolder = strRoot + QStringLiteral("/tavrel-pace");
    if (strRoot.isEmpty() || !QDir().mkpath(strFolder)) {
        strWhy = QStringLiteral("the local application data folder cannot be used");
        return QString();
    }
    return strFolder;
}

bool read(const QString& strPath, qint64& nValue)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool bOk = false;
    // Text that is no number sets nValue to 0 and returns false; a file that does not open leaves
    // nValue alone.
    nValue = file.read(32).trimmed().toLongLong(&bOk);
    return bOk;
}

bool write(const QString& strPath, qint64 nValue)
{
    // QSaveFile writes to a temporary file and replaces the stamp only on commit, so a failed
    // write keeps the old one.
    QSaveFile file(strPath);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray::number(nValue)) > 0 && file.commit();
}

} // namespace PaceStampFile
