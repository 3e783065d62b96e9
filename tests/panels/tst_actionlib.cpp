// The action-library panel on a temporary folder: what it lists, the digest
// it shows against md5sum, adding and removing files, the remembered folder.
#include "AnswerNextQuestion.h"
#include "NorvActionLibWidget.h"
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
    if (!md5sum.waitForFinished(10000) || md5sum.exitCode() != 0)
        return QString();
    return QString::fromLatin1(md5sum.readAllStandardOutput().left(32)).toUpper();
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
    QVERIFY(panel.SetLibraryFolder(m_pDir->path()));

    QStringList expectedNames{name, QStringLiteral("Zeta.act")};
    std::sort(expectedNames.begin(), expectedNames.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QCOMPARE(listedNames(&panel), expectedNames);
    QTreeWidgetItem* pItem = tree(&panel)->topLevelItem(expectedNames.indexOf(name));
    QCOMPARE(pItem->text(NorvActionLibWidget::ColSize), FormatByteSize(size));
    const QString strExpected = md5sumOf(strPath);
    QCOMPARE(strExpected.size(), 32);
    QCOMPARE(pItem->text(NorvActionLibWidget::ColMd5), strExpected);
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
    QVERIFY(panel.SetLibraryFolder(m_pDir->filePath(QStringLiteral("new/library"))));
    QVERIFY(panel.AddFiles({strSource}));

    QCOMPARE(listedNames(&panel), QStringList{QStringLiteral("walk.act")});
    QFile copy(m_pDir->filePath(QStringLiteral("new/library/walk.act")));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), data);
    QVERIFY(QFile::exists(strSource));  // copied, not moved
    QCOMPARE(tree(&panel)->topLevelItem(0)->text(NorvActionLibWidget::ColMd5), md5sumOf(strSource));
}

void ActionLibTest::addNeverOverwrites()
{
    QTemporaryDir outside;
    QVERIFY(writeFile(m_pDir->filePath(QStringLiteral("same.act")), "library"));
    QVERIFY(writeFile(outside.filePath(QStringLiteral("same.act")), "outside"));
    QVERIFY(writeFile(outside.filePath(QStringLiteral("other.act")), "other"));
    NorvActionLibWidget panel;
    QVERIFY(panel.SetLibraryFolder(m_pDir->path()));
    QVERIFY(!panel.AddFiles({outside.filePath(QStringLiteral("same.act")), outside.filePath(QStringLiteral("other.act")),
                             outside.filePath(QStringLiteral("absent.act"))}));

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
    QVERIFY(panel.SetLibraryFolder(m_pDir->path()));
    tree(&panel)->setCurrentItem(tree(&panel)->topLevelItem(1));
    QString strQuestion;
    AnswerNextQuestion(confirm ? QMessageBox::Yes : QMessageBox::No, &strQuestion);
    QTest::mouseClick(panel.findChild<QPushButton*>(QStringLiteral("pBRemoveAction")), Qt::LeftButton);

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
        QVERIFY(panel.SetLibraryFolder(m_pDir->path()));
    }
    NorvActionLibWidget again;
    QCOMPARE(again.LibraryFolder(), QDir::cleanPath(m_pDir->path()));
    // A folder that cannot exist is refused and the remembered one kept.
    QVERIFY(writeFile(m_pDir->filePath(QStringLiteral("plain")), "x"));
    QVERIFY(!again.SetLibraryFolder(m_pDir->filePath(QStringLiteral("plain/sub"))));
    QCOMPARE(NorvPanelSettings::ActionLibraryFolder(), QDir::cleanPath(m_pDir->path()));
}

void ActionLibTest::defaultFolderIsUnderTheDataLocation()
{
    const QString strData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QVERIFY(!strData.isEmpty());
    QVERIFY(NorvPanelSettings::DefaultActionLibraryFolder().startsWith(strData + QLatin1Char('/')));
}

void ActionLibTest::sendNeedsTheLink()
{
    QVERIFY(writeFile(m_pDir->filePath(QStringLiteral("a.act")), "a"));
    NorvActionLibWidget panel;
    QVERIFY(panel.SetLibraryFolder(m_pDir->path()));
    tree(&panel)->setCurrentItem(tree(&panel)->topLevelItem(0));
    QVERIFY(!panel.isLinkShownOpen());
    QVERIFY(!panel.findChild<QPushButton*>(QStringLiteral("pBSendAction"))->isEnabled());
    QVERIFY(!panel.SendSelectedToRobot());
}

// Files another program adds to or removes from the folder show up without
// a click on Refresh.
void ActionLibTest::folderChangesAreListed()
{
    NorvActionLibWidget panel;
    QVERIFY(panel.SetLibraryFolder(m_pDir->path()));
    QVERIFY(listedNames(&panel).isEmpty());
    const QString strPath = m_pDir->filePath(QStringLiteral("新动作.act"));
    QVERIFY(writeFile(strPath, pattern(300, 1)));
    QTRY_COMPARE_WITH_TIMEOUT(listedNames(&panel), QStringList{QStringLiteral("新动作.act")}, 5000);
    QVERIFY(QFile::remove(strPath));
    QTRY_VERIFY_WITH_TIMEOUT(listedNames(&panel).isEmpty(), 5000);
}

QTEST_MAIN(ActionLibTest)
#include "tst_actionlib.moc"
