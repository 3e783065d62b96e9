#pragma once

#include "NorvMyPlayGlobal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVector>

// One action file of the library.
struct NorvActionEntry {
    QString strName;
    QString strPath;
    qint64 nSize = 0;
    QString strMd5;  // 32 upper-case hex digits; empty when unreadable
    QDateTime modified;
};

// The action files of one folder: listed with size, digest and date; added by
// copying a file in, removed by deleting it.
class NORVMYPLAY_EXPORT NorvActionLibrary
{
    Q_DECLARE_TR_FUNCTIONS(NorvActionLibrary)

public:
    explicit NorvActionLibrary(const QString& strFolder);

    QString Folder() const;
    // Creates the folder when missing; false with the reason when it cannot.
    bool SetFolder(const QString& strFolder, QString* pError);
    bool EnsureFolder(QString* pError) const;

    // Plain files of the folder, by name, case-insensitively.
    QVector<NorvActionEntry> Entries();
    // Copies the file in under its own name; an existing entry of that name
    // is never overwritten.
    bool AddFile(const QString& strSourcePath, QString* pError);
    bool RemoveFile(const QString& strName, QString* pError);

    static QString FileMd5(const QString& strPath);

private:
    struct CachedDigest {
        qint64 nSize;
        QDateTime modified;
        QString strMd5;
    };

    QString cachedMd5(const QString& strPath, qint64 nSize, const QDateTime& modified);
    QString entryPath(const QString& strName) const;

    QString m_strFolder;
    QHash<QString, CachedDigest> m_digests;
};
