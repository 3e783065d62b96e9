#include "NorvActionLibrary.h"

#include "CMD5.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>

NorvActionLibrary::NorvActionLibrary(const QString& strFolder)
    : m_strFolder(QDir::cleanPath(strFolder))
{
}

QString NorvActionLibrary::Folder() const
{
    return m_strFolder;
}

bool NorvActionLibrary::SetFolder(const QString& strFolder, QString* pError)
{
    NorvActionLibrary candidate(strFolder);
    if (strFolder.isEmpty() || !candidate.EnsureFolder(pError)) {
        if (pError && strFolder.isEmpty())
            *pError = tr("未选择文件夹");
        return false;
    }
    m_strFolder = candidate.m_strFolder;
    m_digests.clear();
    return true;
}

bool NorvActionLibrary::EnsureFolder(QString* pError) const
{
    if (QDir().mkpath(m_strFolder) && QFileInfo(m_strFolder).isDir())
        return true;
    if (pError)
        *pError = tr("无法创建文件夹：%1").arg(QDir::toNativeSeparators(m_strFolder));
    return false;
}

QVector<NorvActionEntry> NorvActionLibrary::Entries()
{
    QVector<NorvActionEntry> entries;
    const QFileInfoList infos =
        QDir(m_strFolder).entryInfoList(QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& info : infos) {
        NorvActionEntry entry;
        entry.strName = info.fileName();
        entry.strPath = info.absoluteFilePath();
        entry.nSize = info.size();
        entry.modified = info.lastModified();
        entry.strMd5 = cachedMd5(entry.strPath, entry.nSize, entry.modified);
        entries.append(entry);
    }
    return entries;
}

bool NorvActionLibrary::AddFile(const QString& strSourcePath, QString* pError)
{
    const QFileInfo source(strSourcePath);
    if (!source.isFile()) {
        if (pError)
            *pError = tr("不是文件：%1").arg(QDir::toNativeSeparators(strSourcePath));
        return false;
    }
    if (!EnsureFolder(pError))
        return false;
    const QString strTarget = entryPath(source.fileName());
    if (QFileInfo(strTarget).canonicalFilePath() == source.canonicalFilePath() || QFileInfo::exists(strTarget)) {
        if (pError)
            *pError = tr("动作库中已有同名文件：%1").arg(source.fileName());
        return false;
    }
    if (!QFile::copy(strSourcePath, strTarget)) {
        if (pError)
            *pError = tr("无法复制文件：%1").arg(source.fileName());
        QFile::remove(strTarget);  // never leave half a copy in the library
        return false;
    }
    return true;
}

bool NorvActionLibrary::RemoveFile(const QString& strName, QString* pError)
{
    // Only names of this folder: nothing outside it can be removed.
    if (strName.isEmpty() || strName.contains(QLatin1Char('/')) || strName.contains(QLatin1Char('\\')) ||
        strName == QLatin1String(".") || strName == QLatin1String("..")) {
        if (pError)
            *pError = tr("无效的文件名：%1").arg(strName);
        return false;
    }
    QFile file(entryPath(strName));
    if (!file.remove()) {
        if (pError)
            *pError = tr("无法删除 %1：%2").arg(strName, file.errorString());
        return false;
    }
    m_digests.remove(file.fileName());
    return true;
}

QString NorvActionLibrary::FileMd5(const QString& strPath)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const qint64 nSize = file.size();
    if (nSize > std::numeric_limits<int>::max())
        return QString();  // CMD5 takes an int length
    CMD5 md5;
    if (nSize == 0) {
        unsigned char nothing = 0;
        md5.GenerateMD5(&nothing, 0);
        return QString::fromLatin1(md5.ToString());
    }
    // Mapped, not read: a large file costs no copy in memory.
    uchar* pData = file.map(0, nSize);
    if (!pData)
        return QString();
    md5.GenerateMD5(pData, static_cast<int>(nSize));
    file.unmap(pData);
    return QString::fromLatin1(md5.ToString());
}

QString NorvActionLibrary::cachedMd5(const QString& strPath, qint64 nSize, const QDateTime& modified)
{
    const auto it = m_digests.constFind(strPath);
    if (it != m_digests.constEnd() && it->nSize == nSize && it->modified == modified)
        return it->strMd5;
    const QString strMd5 = FileMd5(strPath);
    m_digests.insert(strPath, CachedDigest{nSize, modified, strMd5});
    return strMd5;
}

QString NorvActionLibrary::entryPath(const QString& strName) const
{
    return m_strFolder + QLatin1Char('/') + strName;
}
