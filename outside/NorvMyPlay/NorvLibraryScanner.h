#pragma once

#include "NorvMyPlayGlobal.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <QVector>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QFileInfo;

// What the disk says about a file: a digest worked out for one stamp holds
// while the file still shows the same stamp. The change time moves on every
// write and every time change, so a rewrite that keeps size and modification
// time still shows.
struct NORVMYPLAY_EXPORT NorvFileStamp {
    qint64 nSize = -1;
    QDateTime modified;
    QDateTime changed;

    static NorvFileStamp of(const QFileInfo& info);
    // The later of the modification and change times.
    QDateTime lastChange() const;
    bool operator==(const NorvFileStamp& other) const;
    bool operator!=(const NorvFileStamp& other) const { return !(*this == other); }
};

// One file's MD5, or why there is none.
struct NorvFileDigest {
    QString strPath;
    NorvFileStamp stamp;  // the file as it was when reading began
    QString strMd5;       // 32 upper-case hex digits; empty when there is none
    QString strError;     // the system's words when the file could not be read
    bool bChanged = false;    // the file changed while it was read
    bool bCancelled = false;  // the work was called off
};

// One plain file of a folder as a listing found it.
struct NorvListedFile {
    QString strName;
    QString strPath;
    NorvFileStamp stamp;
};

// Reads the action library's folder on a thread of its own, so that the
// window never waits for the disk: lists the folder's files with their
// stamps, and works out the MD5 of files one after another, reading each in
// blocks (a file of any size costs one block of memory, and the work stops
// between blocks when it is called off). Results come back on the thread
// that owns the scanner, in order; starting new work calls off the old.
class NORVMYPLAY_EXPORT NorvLibraryScanner : public QObject
{
    Q_OBJECT

public:
    explicit NorvLibraryScanner(QObject* parent = nullptr);
    // Calls the work off and waits for its thread.
    ~NorvLibraryScanner() override;

    // The plain readable files of the folder, by name, case-insensitively.
    void list(const QString& strFolder);
    void digest(const QStringList& paths);
    // No result of the work started so far is delivered after this.
    void cancel();

    static QVector<NorvListedFile> listFolder(const QString& strFolder);
    // Reads the whole file on the calling thread, stopping early when bStop
    // becomes true.
    static NorvFileDigest digestFile(const QString& strPath, const std::atomic<bool>& bStop);

signals:
    void sigListed(const QString& strFolder, const QVector<NorvListedFile>& files);
    void sigDigested(const NorvFileDigest& digest);

private:
    using Post = std::function<void(std::function<void()>)>;
    using Work = std::function<void(const std::atomic<bool>& bStop, const Post& post)>;

    // Hands work to the thread with a fresh call-off flag; post() hands a
    // result to this object's thread unless the work was called off.
    void run(const Work& work);
    // On the thread: runs the work handed over until told to quit.
    void serve();
    // On the thread: queues deliver() to run on this object's thread.
    void post(const std::shared_ptr<std::atomic<bool>>& pStop, const std::function<void()>& deliver);

    // One flag per batch: set, the batch stops and its queued results are
    // dropped on arrival.
    std::shared_ptr<std::atomic<bool>> m_pStop;
    std::mutex m_mutex;  // guards m_work, m_pWorkStop and m_bQuit
    std::condition_variable m_wake;
    Work m_work;  // the next batch; a newer one replaces it
    std::shared_ptr<std::atomic<bool>> m_pWorkStop;
    bool m_bQuit = false;
    // Started last, joined by the destructor.
    std::thread m_thread;
};
