#include "NorvLibraryScanner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// Large enough that the read calls cost nothing next to the hashing, small
// enough that a call-off is noticed within a few milliseconds.
const qint64 kBlockSize = 1024 * 1024;

// The text the library has always shown: upper-case hex digits.
QString hexText(const QByteArray& digest)
{
    return QString::fromLatin1(digest.toHex().toUpper());
}
}

NorvFileStamp NorvFileStamp::of(const QFileInfo& info)
{
    NorvFileStamp stamp;
    stamp.nSize = info.size();
    // In UTC: compared on the GUI thread without a time-zone conversion each.
    stamp.modified = info.lastModified().toUTC();
    stamp.changed = info.metadataChangeTime().toUTC();
    return stamp;
}

QDateTime NorvFileStamp::lastChange() const
{
    return changed.isValid() && changed > modified ? changed : modified;
}

bool NorvFileStamp::operator==(const NorvFileStamp& other) const
{
    return nSize == other.nSize && modified == other.modified && changed == other.changed;
}

NorvLibraryScanner::NorvLibraryScanner(QObject* parent)
    : QObject(parent)
    , m_pStop(std::make_shared<std::atomic<bool>>(false))
{
    // One thread, one file at a time: reading two large files at once only
    // makes the disk seek between them.
    m_thread = std::thread([this]() { serve(); });
}

NorvLibraryScanner::~NorvLibraryScanner()
{
    cancel();
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bQuit = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void NorvLibraryScanner::list(const QString& strFolder)
{
    run([this, strFolder](const std::atomic<bool>&, const Post& post) {
        const QVector<NorvListedFile> files = listFolder(strFolder);
        post([this, strFolder, files]() { emit sigListed(strFolder, files); });
    });
}

void NorvLibraryScanner::digest(const QStringList& paths)
{
    if (paths.isEmpty()) {
        cancel();
        return;
    }
    run([this, paths](const std::atomic<bool>& bStop, const Post& post) {
        for (const QString& strPath : paths) {
            const NorvFileDigest digest = digestFile(strPath, bStop);
            if (digest.bCancelled)
                return;
            post([this, digest]() { emit sigDigested(digest); });
        }
    });
}

void NorvLibraryScanner::run(const Work& work)
{
    cancel();
    m_pStop = std::make_shared<std::atomic<bool>>(false);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_work = work;
        m_pWorkStop = m_pStop;
    }
    m_wake.notify_one();
}

void NorvLibraryScanner::serve()
{
    for (;;) {
        Work work;
        std::shared_ptr<std::atomic<bool>> pStop;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this]() { return m_bQuit || m_work; });
            if (m_bQuit)
                return;
            work.swap(m_work);
            pStop.swap(m_pWorkStop);
        }
        // The thread uses this object only to post results to it; the
        // destructor joins the thread before the object goes.
        work(*pStop, [this, pStop](const std::function<void()>& deliver) { post(pStop, deliver); });
    }
}

void NorvLibraryScanner::post(const std::shared_ptr<std::atomic<bool>>& pStop, const std::function<void()>& deliver)
{
    QMetaObject::invokeMethod(
        this,
        [pStop, deliver]() {
            // Queued before a call-off, delivered after it: dropped.
            if (!pStop->load())
                deliver();
        },
        Qt::QueuedConnection);
}

QVector<NorvListedFile> NorvLibraryScanner::listFolder(const QString& strFolder)
{
    QVector<NorvListedFile> files;
    const QFileInfoList infos =
        QDir(strFolder).entryInfoList(QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    files.reserve(infos.size());
    for (const QFileInfo& info : infos)
        files.append(NorvListedFile{info.fileName(), info.absoluteFilePath(), NorvFileStamp::of(info)});
    return files;
}

void NorvLibraryScanner::cancel()
{
    m_pStop->store(true);
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_work = nullptr;  // a batch not begun need not start only to stop
    m_pWorkStop.reset();
}

NorvFileDigest NorvLibraryScanner::digestFile(const QString& strPath, const std::atomic<bool>& bStop)
{
    NorvFileDigest digest;
    digest.strPath = strPath;
    digest.stamp = NorvFileStamp::of(QFileInfo(strPath));
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly)) {
        digest.strError = file.errorString();
        return digest;
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray block(static_cast<int>(kBlockSize), Qt::Uninitialized);
    qint64 nTotal = 0;
    for (;;) {
        if (bStop.load()) {
            digest.bCancelled = true;
            return digest;
        }
        const qint64 nRead = file.read(block.data(), kBlockSize);
        if (nRead < 0) {
            digest.strError = file.errorString();
            return digest;
        }
        if (nRead == 0)
            break;
        hash.addData(QByteArray::fromRawData(block.constData(), static_cast<int>(nRead)));
        nTotal += nRead;
    }
    // Written to while it was read: the digest matches no state of the file.
    if (nTotal != digest.stamp.nSize || NorvFileStamp::of(QFileInfo(strPath)) != digest.stamp) {
        digest.bChanged = true;
        return digest;
    }
    digest.strMd5 = hexText(hash.result());
    return digest;
}
