#pragma once

#include "NorvLibraryScanner.h"
#include "NorvMyPlayGlobal.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVector>

class QFileSystemWatcher;
class QTimer;

// One action file of the library.
struct NorvActionEntry {
    QString strName;
    QString strPath;
    qint64 nSize = 0;
    QString strMd5;    // 32 upper-case hex digits; empty while pending or when unreadable
    QString strError;  // why the file could not be read
    bool bPending = false;  // the digest is still being worked out
    QDateTime modified;  // in UTC
};

// The action files of one folder: listed with size, digest and date; added by
// copying a file in, removed by deleting it. Listing is quick: digests are
// worked out in the background and delivered one by one. The folder and its
// files are watched, so that a listing can follow the disk.
class NORVMYPLAY_EXPORT NorvActionLibrary : public QObject
{
    Q_OBJECT

public:
    explicit NorvActionLibrary(const QString& strFolder, QObject* parent = nullptr);
    ~NorvActionLibrary() override;

    QString folder() const;
    // Creates the folder when missing; false with the reason when it cannot.
    bool setFolder(const QString& strFolder, QString* pError);
    bool ensureFolder(QString* pError) const;

    // Lists the plain files of the folder in the background (sigListed), by
    // name, case-insensitively, with the digests known for the files as they
    // are now; the others are pending and arrive by sigDigestReady. The work
    // for an earlier listing is called off.
    void list();
    // A listing was asked for and has not arrived.
    bool isListing() const;
    // Copies the file in under its own name; an existing entry of that name
    // is never overwritten.
    bool addFile(const QString& strSourcePath, QString* pError);
    bool removeFile(const QString& strName, QString* pError);

signals:
    void sigListed(const QVector<NorvActionEntry>& entries);
    // A pending digest of the latest listing, with the size and date it is for.
    void sigDigestReady(const NorvActionEntry& entry);
    // The folder or one of its files changed, or a file has settled: list again.
    void sigChanged();

private:
    void onListed(const QString& strFolder, const QVector<NorvListedFile>& files);
    void onDigested(const NorvFileDigest& digest);
    void onFileChanged(const QString& strPath);
    void watch(const QVector<NorvListedFile>& files);
    void watchSome();
    QFileSystemWatcher* newWatcher();
    QString entryPath(const QString& strName) const;

    QString m_strFolder;
    // By path; a digest holds while its file shows the same stamp.
    QHash<QString, NorvFileDigest> m_digests;
    QFileSystemWatcher* m_pWatcher = nullptr;
    QStringList m_toWatch;  // files of the latest listing not watched yet
    QTimer* m_pWatchTimer = nullptr;
    // Lists again once files that changed a moment ago have been quiet.
    QTimer* m_pSettleTimer = nullptr;
    NorvLibraryScanner* m_pScanner = nullptr;
    bool m_bListing = false;
};
