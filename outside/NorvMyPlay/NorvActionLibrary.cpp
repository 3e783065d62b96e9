#include "NorvActionLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {
// A file is hashed once it has not changed for this long: what is being
// written is not read twice, and a change that comes within the same tick of
// a coarse file clock (two seconds on FAT) cannot slip past a digest.
const qint64 kQuietMs = 2000;
const int kWatchesPerTurn = 50;
}

NorvActionLibrary::NorvActionLibrary(const QString& strFolder, QObject* parent)
    : QObject(parent)
    , m_strFolder(QDir::cleanPath(strFolder))
    , m_pWatcher(newWatcher())
    , m_pWatchTimer(new QTimer(this))
    , m_pSettleTimer(new QTimer(this))
    , m_pScanner(new NorvLibraryScanner(this))
{
    m_pSettleTimer->setSingleShot(true);
    connect(m_pSettleTimer, &QTimer::timeout, this, &NorvActionLibrary::sigChanged);
    connect(m_pWatchTimer, &QTimer::timeout, this, &NorvActionLibrary::watchSome);
    connect(m_pScanner, &NorvLibraryScanner::sigListed, this, &NorvActionLibrary::onListed);
    connect(m_pScanner, &NorvLibraryScanner::sigDigested, this, &NorvActionLibrary::onDigested);
}

NorvActionLibrary::~NorvActionLibrary()
{
    // The scanner's thread delivers to this object: it stops before the
    // object goes, not with its children.
    delete m_pScanner;
}

QString NorvActionLibrary::folder() const
{
    return m_strFolder;
}

bool NorvActionLibrary::setFolder(const QString& strFolder, QString* pError)
{
    NorvActionLibrary candidate(strFolder);
    if (strFolder.isEmpty() || !candidate.ensureFolder(pError)) {
        if (pError && strFolder.isEmpty())
            *pError = tr("未选择文件夹");
        return false;
    }
    m_strFolder = candidate.m_strFolder;
    m_pScanner->cancel();
    m_bListing = false;
    m_toWatch.clear();
    m_digests.clear();
    return true;
}

bool NorvActionLibrary::ensureFolder(QString* pError) const
{
    if (QDir().mkpath(m_strFolder) && QFileInfo(m_strFolder).isDir())
        return true;
    if (pError)
        *pError = tr("无法创建文件夹：%1").arg(QDir::toNativeSeparators(m_strFolder));
    return false;
}

void NorvActionLibrary::list()
{
    m_bListing = true;
    m_pScanner->list(m_strFolder);
}

bool NorvActionLibrary::isListing() const
{
    return m_bListing;
}

void NorvActionLibrary::onListed(const QString& strFolder, const QVector<NorvListedFile>& files)
{
    if (strFolder != m_strFolder)
        return;
    m_bListing = false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    qint64 nSettleMs = -1;
    QVector<NorvActionEntry> entries;
    entries.reserve(files.size());
    QStringList toHash;
    for (const NorvListedFile& file : files) {
        NorvActionEntry entry;
        entry.strName = file.strName;
        entry.strPath = file.strPath;
        entry.nSize = file.stamp.nSize;
        entry.modified = file.stamp.modified;
        const auto it = m_digests.constFind(file.strPath);
        if (it != m_digests.constEnd() && it->stamp == file.stamp) {
            entry.strMd5 = it->strMd5;
            entry.strError = it->strError;
        } else {
            entry.bPending = true;
            // A time ahead of the clock is no sign of a write in progress.
            const qint64 nQuietMs = file.stamp.lastChange().msecsTo(now);
            if (nQuietMs >= kQuietMs || nQuietMs < 0)
                toHash << file.strPath;
            else
                nSettleMs = std::max(nSettleMs, kQuietMs - nQuietMs);
        }
        entries.append(entry);
    }
    m_pScanner->digest(toHash);
    if (nSettleMs >= 0)
        m_pSettleTimer->start(static_cast<int>(nSettleMs) + 1);
    watch(files);
    emit sigListed(entries);
}

bool NorvActionLibrary::addFile(const QString& strSourcePath, QString* pError)
{
    const QFileInfo source(strSourcePath);
    if (!source.isFile()) {
        if (pError)
            *pError = tr("不是文件：%1").arg(QDir::toNativeSeparators(strSourcePath));
        return false;
    }
    if (!ensureFolder(pError))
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

bool NorvActionLibrary::removeFile(const QString& strName, QString* pError)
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
    m_digests.remove(QFileInfo(file.fileName()).absoluteFilePath());
    return true;
}

void NorvActionLibrary::onDigested(const NorvFileDigest& digest)
{
    if (digest.bChanged) {
        // Written to while it was read; its watch may have been lost with a
        // rename, so the next listing is asked for here.
        emit sigChanged();
        return;
    }
    m_digests.insert(digest.strPath, digest);
    NorvActionEntry entry;
    const QFileInfo info(digest.strPath);
    entry.strName = info.fileName();
    entry.strPath = digest.strPath;
    entry.nSize = digest.stamp.nSize;
    entry.modified = digest.stamp.modified;
    entry.strMd5 = digest.strMd5;
    entry.strError = digest.strError;
    emit sigDigestReady(entry);
}

void NorvActionLibrary::onFileChanged(const QString& strPath)
{
    // The file says it changed, whatever its times say: forget its digest,
    // and call off work that may be reading the old content.
    m_digests.remove(strPath);
    m_pScanner->cancel();
    emit sigChanged();
}

void NorvActionLibrary::watch(const QVector<NorvListedFile>& files)
{
    if (m_pWatcher->directories() != QStringList{m_strFolder}) {
        // Another folder: one close drops all the old watches at once.
        delete m_pWatcher;
        m_pWatcher = newWatcher();
        m_pWatcher->addPath(m_strFolder);
    }
    // A file replaced by a rename loses its watch: the listing after the
    // folder's change watches the new one.
    QSet<QString> wanted;
    wanted.reserve(files.size());
    for (const NorvListedFile& file : files)
        wanted.insert(file.strPath);
    QStringList stale;
    const QStringList watched = m_pWatcher->files();
    for (const QString& strPath : watched)
        if (!wanted.contains(strPath))
            stale << strPath;
    if (!stale.isEmpty())
        m_pWatcher->removePaths(stale);
    for (const QString& strPath : watched)
        wanted.remove(strPath);
    m_toWatch = wanted.values();
    m_pWatchTimer->start();
}

void NorvActionLibrary::watchSome()
{
    // A watch costs a system call or two: a thousand files are watched over
    // several turns of the event loop, not in one.
    const int nCount = std::min<int>(kWatchesPerTurn, m_toWatch.size());
    if (nCount > 0) {
        m_pWatcher->addPaths(m_toWatch.mid(0, nCount));
        m_toWatch.erase(m_toWatch.begin(), m_toWatch.begin() + nCount);
    }
    if (m_toWatch.isEmpty())
        m_pWatchTimer->stop();
}

QFileSystemWatcher* NorvActionLibrary::newWatcher()
{
    auto* pWatcher = new QFileSystemWatcher(this);
    connect(pWatcher, &QFileSystemWatcher::directoryChanged, this, &NorvActionLibrary::sigChanged);
    connect(pWatcher, &QFileSystemWatcher::fileChanged, this, &NorvActionLibrary::onFileChanged);
    return pWatcher;
}

QString NorvActionLibrary::entryPath(const QString& strName) const
{
    return m_strFolder + QLatin1Char('/') + strName;
}
