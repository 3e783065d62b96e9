// The action-library panel on a temporary folder: what it lists, the digest
// it shows against md5sum (worked out in the background, for files of any
// size), adding and removing files, the remembered folder, and changes on the
// disk, to the folder and to the files in it.
#include "AnswerNextQuestion.h"
#include "NorvActionLibWidget.h"
#include "NorvLibraryScanner.h"
#include "NorvPanelSettings.h"
#include "TavrelCommon.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace {
QByteArray pattern(int nLen, int nSeed)
{
    QByteArray data(nLen, Qt::Uninitialized);
    for (int i = 0; i < nLen; ++i)
        data[i] = static_cast<char>((i * 131 + nSeed) & 0xFF);
    return data;
}

bool writeFile(const QString& strPath, const QByteArray& data)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QString md5sumOf(const QString& strPath)
{
    QProcess md5sum;
    md5sum.start(QStringLiteral("md5sum"), {strPath});
    if (!md5sum.waitForFinished(180000) || md5sum.exitCode() != 0)  // gigabytes on a busy machine
        return QString();
    return QString::fromLatin1(md5sum.readAllStandardOutput().left(32)).toUpper();
}

// A file of nSize bytes that is mostly a hole: its own bytes at the start and
// at the end, zeros between, none of them on the disk.
bool writeSparseFile(const QString& strPath, qint64 nSize, const QByteArray& ends)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly) && file.write(ends) == ends.size() && file.resize(nSize) &&
           file.seek(nSize - ends.size()) && file.write(ends) == ends.size();
}

QTreeWidget* tree(NorvActionLibWidget* pPanel)
{
    return pPanel->findChild<QTreeWidget*>(QStringLiteral("treeActions"));
}

QStringList listedNames(NorvActionLibWidget* pPanel)
{
    QStringList names;
    for (int i = 0; i < tree(pPanel)->topLevelItemCount(); ++i)
        names << tree(pPanel)->topLevelItem(i)->text(NorvActionLibWidget::ColName);
    return names;
}

QString md5Shown(NorvActionLibWidget* pPanel, int nRow)
{
    QTreeWidgetItem* pItem = tree(pPanel)->topLevelItem(nRow);
    return pItem ? pItem->text(NorvActionLibWidget::ColMd5) : QStringLiteral("(no row %1)").arg(nRow);
}

QString sizeShown(NorvActionLibWidget* pPanel, int nRow)
{
    QTreeWidgetItem* pItem = tree(pPanel)->topLevelItem(nRow);
    return pItem ? pItem->text(NorvActionLibWidget::ColSize) : QStringLiteral("(no row %1)").arg(nRow);
}

// Lists in the background: the rows follow the call within a moment.
bool listed(NorvActionLibWidget* pPanel)
{
    return QTest::qWaitFor([pPanel]() { return !pPanel->isListing(); }, 10000);
}

const QString kPending = QStringLiteral("正在计算…");
// Hashing gigabytes on a machine busy with other builds: only a hang is a fault.
const int kDigestTimeoutMs = 180000;
}

class ActionLibTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void listsFilesWithSizeDigestAndDate_data();
    void listsFilesWithSizeDigestAndDate();
    void addCopiesFilesIn();
    void addNeverOverwrites();
    void removeAsksFirst_data();
    void removeAsksFirst();
    void folderIsRemembered();
    void defaultFolderIsUnderTheDataLocation();
    void sendNeedsTheLink();
    void folderChangesAreListed();
    void listsAtOnceAndDigestsInTheBackground_data();
    void listsAtOnceAndDigestsInTheBackground();
    void folderChangeDropsTheOldDigests();
    void calledOffWorkDeliversNothing();
    void filesFollowTheDisk_data();
    void filesFollowTheDisk();

private:
    std::unique_ptr<QTemporaryDir> m_pDir;
};

void ActionLibTest::init()
{
    m_pDir.reset(new QTemporaryDir);
    QVERIFY(m_pDir->isValid());
}

void ActionLibTest::listsFilesWithSizeDigestAndDate_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << QStringLiteral("empty.act") << 0;
    QTest::newRow("one block boundary") << QStringLiteral("block.act") << 64;
    QTest::newRow("chinese name") << QStringLiteral("挥手动作.act") << 1536;
    QTest::newRow("over a megabyte") << QStringLiteral("long dance.act") << 1300000;
}

void ActionLibTest::listsFilesWithSizeDigestAndDate()
{
    QFETCH(QString, name);
    QFETCH(int, size);
    const QString strPath = m_pDir->filePath(name);
    QVERIFY(writeFile(strPath, pattern(size, size)));
    QVERIFY(writeFile(m_pDir->filePath(QStringLiteral("Zeta.act")), "z"));
    QVERIFY(QDir().mkpath(m_pDir->filePath(QStringLiteral("a folder"))));  // folders are not actions
    NorvActionLibWidget panel;
    QVERIFY(panel.setLibraryFolder(m_pDir->path()));
    QVERIFY(listed(&panel));

    QStringList expectedNames{name, QStringLiteral("Zeta.act")};
    std::sort(expectedNames.begin(), expectedNames.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QCOMPARE(listedNames(&panel), expectedNames);
    const int nRow = expectedNames.indexOf(name);
    QCOMPARE(sizeShown(&panel, nRow), FormatByteSize(size));
    const QString strExpected = md5sumOf(strPath);
    QCOMPARE(strExpected.size(), 32);
    QTRY_COMPARE_WITH_TIMEOUT(md5Shown(&panel, nRow), strExpected, kDigestTimeoutMs);
    // The digest comes with the last listing it needs: the rows stay now.
    QTreeWidgetItem* pItem = tree(&panel)->topLevelItem(nRow);
    QCOMPARE(pItem->text(NorvActionLibWidget::ColDate),
             QFileInfo(strPath).lastModified().toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    tree(&panel)->setCurrentItem(pItem);
    QCOMPARE(panel.findChild<QLabel*>(QStringLiteral("labelActionDetail"))->text(), QStringLiteral("MD5：") + strExpected);
}

void ActionLibTest::addCopiesFilesIn()
{
    QTemporaryDir outside;
    const QString strSource = outside.filePath(QStringLiteral("walk.act"));
    const QByteArray data = pattern(5000, 3);
    QVERIFY(writeFile(strSource, data));
    NorvActionLibWidget panel;
    QVERIFY(panel.setLibraryFolder(m_pDir->filePath(QStringLiteral("new/library"))));
    QVERIFY(listed(&panel));
    QVERIFY(panel.addFiles({strSource}));
    QVERIFY(listed(&panel));

    QCOMPARE(listedNames(&panel), QStringList{QStringLiteral("walk.act")});
    QFile copy(m_pDir->filePath(QStringLiteral("new/library/walk.act")));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), data);
    QVERIFY(QFile::exists(strSource));  // copied, not moved
    QTRY_COMPARE_WITH_TIMEOUT(md5Shown(&panel, 0), md5sumOf(strSource), kDigestTimeoutMs);
}

void ActionLibTest::addNeverOverwrites()
{
    QTemporaryDir outside;
    QVERIFY(writeFile(m_pDir->filePath(QStringLiteral("same.act")), "library"));
    QVERIFY(writeFile(outside.filePath(QStringLiteral("same.act")), "outside"));
    QVERIFY(writeFile(outside.filePath(QStringLiteral("other.act")), "other"));
    NorvActionLibWidget panel;
    QVERIFY(panel.setLibraryFolder(m_pDir->path()));
    QVERIFY(listed(&panel));
    QVERIFY(
        !panel.addFiles({outside.filePath(QStringLiteral("same.act")), outside.filePath(QStringLiteral("other.act")),
                         outside.filePath(QStringLiteral("absent.act"))}));
    QVERIFY(listed(&panel));

    QFile kept(m_pDir->filePath(QStringLiteral("same.act")));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("library"));
    QCOMPARE(listedNames(&panel), (QStringList{QStringLiteral("other.act"), QStringLiteral("same.act")}));
    const QString strMessage = panel.findChild<QLabel*>(QStringLiteral("labelLibraryMessage"))->text();
    QVERIFY2(strMessage.contains(QStringLiteral("动作库中已有同名文件：same.act")), qPrintable(strMessage));
    QVERIFY2(strMessage.contains(QStringLiteral("不是文件")), qPrintable(strMessage));
}

void ActionLibTest::removeAsksFirst_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void ActionLibTest::removeAsksFirst()
{
    QFETCH(bool, confirm);
    QVERIFY(writeFile(m_pDir->filePath(QStringLiteral("a.act")), "a"));
    QVERIFY(writeFile(m_pDir->filePath(QStringLiteral("b.act")), "b"));
    NorvActionLibWidget panel;
    QVERIFY(panel.setLibraryFolder(m_pDir->path()));
    QVERIFY(listed(&panel));
    tree(&panel)->setCurrentItem(tree(&panel)->topLevelItem(1));
    QString strQuestion;
    AnswerNextQuestion(confirm ? QMessageBox::Yes : QMessageBox::No, &strQuestion);
    QTest::mouseClick(panel.findChild<QPushButton*>(QStringLiteral("pBRemoveAction")), Qt::LeftButton);
    QVERIFY(listed(&panel));

    QCOMPARE(strQuestion, QStringLiteral("从磁盘删除文件“b.act”？删除后无法恢复。"));
    QCOMPARE(QFile::exists(m_pDir->filePath(QStringLiteral("b.act"))), !confirm);
    QVERIFY(QFile::exists(m_pDir->filePath(QStringLiteral("a.act"))));
    QCOMPARE(listedNames(&panel),
             confirm ? QStringList{QStringLiteral("a.act")} : (QStringList{QStringLiteral("a.act"), QStringLiteral("b.act")}));
}

void ActionLibTest::folderIsRemembered()
{
    {
        NorvActionLibWidget panel;
        QVERIFY(panel.setLibraryFolder(m_pDir->path()));
        QVERIFY(listed(&panel));
    }
    NorvActionLibWidget again;
    QCOMPARE(again.libraryFolder(), QDir::cleanPath(m_pDir->path()));
    // A folder that cannot exist is refused and the remembered one kept.
    QVERIFY(writeFile(m_pDir->filePath(QStringLiteral("plain")), "x"));
    QVERIFY(!again.setLibraryFolder(m_pDir->filePath(QStringLiteral("plain/sub"))));
    QCOMPARE(NorvPanelSettings::actionLibraryFolder(), QDir::cleanPath(m_pDir->path()));
}

void ActionLibTest::defaultFolderIsUnderTheDataLocation()
{
    const QString strData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QVERIFY(!strData.isEmpty());
    QVERIFY(NorvPanelSettings::defaultActionLibraryFolder().startsWith(strData + QLatin1Char('/')));
}

void ActionLibTest::sendNeedsTheLink()
{
    QVERIFY(writeFile(m_pDir->filePath(QStringLiteral("a.act")), "a"));
    NorvActionLibWidget panel;
    QVERIFY(panel.setLibraryFolder(m_pDir->path()));
    QVERIFY(listed(&panel));
    tree(&panel)->setCurrentItem(tree(&panel)->topLevelItem(0));
    QVERIFY(!panel.isLinkShownOpen());
    QVERIFY(!panel.findChild<QPushButton*>(QStringLiteral("pBSendAction"))->isEnabled());
    QVERIFY(!panel.sendSelectedToRobot());
}

// Files another program adds to or removes from the folder show up without
// a click on Refresh.
void ActionLibTest::folderChangesAreListed()
{
    NorvActionLibWidget panel;
    QVERIFY(panel.setLibraryFolder(m_pDir->path()));
    QVERIFY(listed(&panel));
    QVERIFY(listedNames(&panel).isEmpty());
    const QString strPath = m_pDir->filePath(QStringLiteral("新动作.act"));
    QVERIFY(writeFile(strPath, pattern(300, 1)));
    QTRY_COMPARE_WITH_TIMEOUT(listedNames(&panel), QStringList{QStringLiteral("新动作.act")}, 5000);
    QVERIFY(QFile::remove(strPath));
    QTRY_VERIFY_WITH_TIMEOUT(listedNames(&panel).isEmpty(), 5000);
}

void ActionLibTest::listsAtOnceAndDigestsInTheBackground_data()
{
    QTest::addColumn<qint64>("size");
    QTest::newRow("300 MiB") << qint64(300) * 1024 * 1024;
    QTest::newRow("over 2 GiB") << qint64(2) * 1024 * 1024 * 1024 + 4099;
}

// The names, sizes and dates are there as soon as the folder is chosen; the
// digest follows without the window waiting for it, whatever the file's size.
void ActionLibTest::listsAtOnceAndDigestsInTheBackground()
{
    QFETCH(qint64, size);
    const QString strBig = m_pDir->filePath(QStringLiteral("big.act"));
    QVERIFY(writeSparseFile(strBig, size, "big ends"));
    QVERIFY(writeFile(m_pDir->filePath(QStringLiteral("small.act")), pattern(100, 7)));
    NorvActionLibWidget panel;
    QVERIFY(panel.setLibraryFolder(m_pDir->path()));
    QVERIFY(listed(&panel));

    QCOMPARE(listedNames(&panel), (QStringList{QStringLiteral("big.act"), QStringLiteral("small.act")}));
    QCOMPARE(sizeShown(&panel, 0), FormatByteSize(size));
    QCOMPARE(tree(&panel)->topLevelItem(0)->text(NorvActionLibWidget::ColDate),
             QFileInfo(strBig).lastModified().toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    QCOMPARE(md5Shown(&panel, 0), kPending);
    const QString strExpected = md5sumOf(strBig);
    QCOMPARE(strExpected.size(), 32);
    QTRY_COMPARE_WITH_TIMEOUT(md5Shown(&panel, 0), strExpected, kDigestTimeoutMs);
    QCOMPARE(md5Shown(&panel, 1), md5sumOf(m_pDir->filePath(QStringLiteral("small.act"))));
    tree(&panel)->setCurrentItem(tree(&panel)->topLevelItem(0));
    QCOMPARE(panel.findChild<QLabel*>(QStringLiteral("labelActionDetail"))->text(), QStringLiteral("MD5：") + strExpected);
}

// Choosing another folder while a large file of the old one is being hashed:
// the new list shows the new folder's digests only, never one that the old
// folder's work finishes late, not even for a file of the same name.
void ActionLibTest::folderChangeDropsTheOldDigests()
{
    QTemporaryDir other;
    QVERIFY(writeSparseFile(m_pDir->filePath(QStringLiteral("same.act")), qint64(1) << 30, "old"));
    const QString strNew = other.filePath(QStringLiteral("same.act"));
    QVERIFY(writeFile(strNew, pattern(700, 9)));
    const QString strExpected = md5sumOf(strNew);
    QTest::qWait(2100);  // settled: its hashing starts with the listing
    NorvActionLibWidget panel;
    QVERIFY(panel.setLibraryFolder(m_pDir->path()));
    QVERIFY(listed(&panel));
    QVERIFY2(md5Shown(&panel, 0) == kPending, "the old folder's digest must still be in the works");

    // Every digest shown from the change on.
    QStringList shown;
    connect(tree(&panel)->model(), &QAbstractItemModel::dataChanged, this, [&]() {
        if (tree(&panel)->topLevelItemCount() > 0)
            shown << md5Shown(&panel, 0);
    });
    QVERIFY(panel.setLibraryFolder(other.path()));
    QVERIFY(listed(&panel));
    shown << md5Shown(&panel, 0);
    QTRY_COMPARE_WITH_TIMEOUT(md5Shown(&panel, 0), strExpected, kDigestTimeoutMs);
    QTest::qWait(2000);  // time for the old folder's 1 GiB to be hashed, were it not dropped
    shown.removeDuplicates();
    shown.removeAll(kPending);
    QCOMPARE(shown, QStringList{strExpected});
    QCOMPARE(listedNames(&panel), QStringList{QStringLiteral("same.act")});
}

// New work calls off the old: nothing of the old work is delivered, neither
// what was still to do nor what was done but not yet handed over.
void ActionLibTest::calledOffWorkDeliversNothing()
{
    const QStringList old{m_pDir->filePath(QStringLiteral("old1.act")), m_pDir->filePath(QStringLiteral("old2.act"))};
    for (const QString& strPath : old)
        QVERIFY(writeSparseFile(strPath, qint64(512) << 20, strPath.toUtf8()));
    const QString strNew = m_pDir->filePath(QStringLiteral("new.act"));
    QVERIFY(writeFile(strNew, pattern(300, 4)));
    NorvLibraryScanner scanner;
    QStringList delivered;
    connect(&scanner, &NorvLibraryScanner::sigDigested, this,
            [&](const NorvFileDigest& digest) { delivered << QFileInfo(digest.strPath).fileName(); });
    scanner.digest(old);
    scanner.digest({strNew});
    QTRY_VERIFY_WITH_TIMEOUT(delivered.contains(QStringLiteral("new.act")), kDigestTimeoutMs);
    QCOMPARE(delivered, QStringList{QStringLiteral("new.act")});
}

void ActionLibTest::filesFollowTheDisk_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("written in three pieces") << QStringLiteral("pieces");
    QTest::newRow("appended to") << QStringLiteral("append");
    QTest::newRow("rewritten, same size and time") << QStringLiteral("rewrite");
}

// Another program changes a file of the folder: its size and digest follow
// shortly after, however the change was made.
void ActionLibTest::filesFollowTheDisk()
{
    QFETCH(QString, change);
    const QString strPath = m_pDir->filePath(QStringLiteral("changing.act"));
    if (change != QLatin1String("pieces"))
        QVERIFY(writeFile(strPath, pattern(3000, 1)));
    NorvActionLibWidget panel;
    QVERIFY(panel.setLibraryFolder(m_pDir->path()));
    QVERIFY(listed(&panel));
    if (change != QLatin1String("pieces"))
        QTRY_COMPARE_WITH_TIMEOUT(md5Shown(&panel, 0), md5sumOf(strPath), kDigestTimeoutMs);

    QFile file(strPath);
    if (change == QLatin1String("pieces")) {
        // Each piece lands well after the list has followed the one before.
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(file.write(pattern(2000, i)), qint64(2000));
            QVERIFY(file.flush());
            QTest::qWait(700);
        }
        file.close();
    } else if (change == QLatin1String("append")) {
        QVERIFY(file.open(QIODevice::Append));
        QCOMPARE(file.write(pattern(1000, 2)), qint64(1000));
        file.close();
    } else {
        // As on a disk whose clock steps coarsely: new content, same size,
        // and the modification time it had.
        const QDateTime modified = QFileInfo(strPath).lastModified();
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(pattern(3000, 2)), qint64(3000));
        QVERIFY(file.flush());
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        file.close();
        QCOMPARE(QFileInfo(strPath).lastModified(), modified);
    }

    const qint64 nFinalSize = QFileInfo(strPath).size();
    const QString strExpected = md5sumOf(strPath);
    QTRY_COMPARE_WITH_TIMEOUT(sizeShown(&panel, 0), FormatByteSize(nFinalSize), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(md5Shown(&panel, 0), strExpected, 10000);
}

QTEST_MAIN(ActionLibTest)
#include "tst_actionlib.moc"
