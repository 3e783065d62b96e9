/*
 * Checks how the static functions of CFileDirHandle list, create, read, write, copy and clear
 * files, and how they form names, paths, unit sizes and upload payloads. The file tests work on
 * real files: init() provides a new temporary directory before every test function and data row,
 * path() names entries in it, and WriteFile() fills it. Results are read back through ReadFile()
 * and TreeBelow(), which use Qt directly, so the class is not checked by its own functions. Many
 * rows pin the return value on failure and the absence of side effects, which callers may depend
 * on.
 */
#include "CFileDirHandle.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The native separator, a slash on Unix and a backslash on Windows. Expected values built with it
// require native joining, while path() itself joins with a slash.
const QString SEP = QDir::separator();

// Creates missing parent directories, so tests can name nested files directly. A failed check here
// marks the test as failed but returns only from this helper, and the calling test runs on. The
// file is closed, and so flushed, when the QFile goes out of scope.
void WriteFile(const QString& strPath, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    QFile file(strPath);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(strPath));
    QCOMPARE(file.write(content), qint64(content.size()));
}

QByteArray ReadFile(const QString& strPath)
{
    QFile file(strPath);
    // The marker keeps a missing file distinct from an empty one, which would otherwise both give
    // an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every entry below strRoot, links not followed, as sorted relative paths.
QStringList TreeBelow(const QString& strRoot)
{
    QStringList entries;
    // Hidden is needed to see dot files, and System to see broken links. Without the
    // FollowSymlinks flag a link to a directory is listed but not entered.
    QDirIterator it(strRoot, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(QDir(strRoot).relativeFilePath(it.next()));
    // Directory order depends on the file system. This sort is case-sensitive, and the expected
    // lists must be written in the same order.
    entries.sort();
    return entries;
}

} // namespace

class TestCFileDirHandle : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void listingSkipsHiddenAndSortsIgnoringCase();
    void listingOfNothing_data();
    void listingOfNothing();
    void filterSearchesWholePath();

    void createDirAndMkpath();
    void saveByteArray();
    void saveFromPointer_data();
    void saveFromPointer();

    void readSizesItsOwnBuffer();
    void readIntoCallerBuffer();
    void readMissingFile();
    void readRefusesBufferOf4GiB();

    void copyFile();

    void names_data();
    void names();
    void suffixCase();
    void generateFileNameBySuffix_data();
    void generateFileNameBySuffix();
    void generateFileNameByBaseName_data();
    void generateFileNameByBaseName();
    void getFileDirPath();
    void getFileSelectFormat_data();
    void getFileSelectFormat();
    void getFilePath_data();
    void getFilePath();

    void uploadPayload();
    void uploadPayloadOfMissingFile();
    void getFileSize();
    void unitConversions_data();
    void unitConversions();
    void appBasicDataDir();

    void clearDir_data();
    void clearDir();
    void clearDirOfEmptyArgument();

private:
    // Owns the directory of the current test. Replacing or destroying the object deletes the
    // directory with all its contents.
    std::unique_ptr<QTemporaryDir> m_pDir;
    QString path(const QString& strRelative) const { return m_pDir->filePath(strRelative); }
};

void TestCFileDirHandle::init()
{
    // The new directory is created before the old one is deleted, so the two never share a name.
    // If the check below fails, QtTest skips the test function.
    m_pDir.reset(new QTemporaryDir);
    QVERIFY(m_pDir->isValid());
}

void TestCFileDirHandle::listingSkipsHiddenAndSortsIgnoringCase()
{
    // The names mix cases on purpose: a case-sensitive sort would give A, C, b instead of the
    // expected A, b, C.
    for (const char* pszFile : {"b.txt", "A.txt", "C.txt", ".hidden"})
        WriteFile(path(pszFile), "x");
    for (const char* pszDir : {"beta", "Alpha", ".hiddendir"})
        QVERIFY(QDir().mkdir(path(pszDir)));

    const QStringList dirs{path("Alpha"), path("beta")};
    const QStringList files{path("A.txt"), path("b.txt"), path("C.txt")};
    QCOMPARE(CFileDirHandle::getRootDirPaths(m_pDir->path()), dirs);
    QCOMPARE(CFileDirHandle::getRootFiles(m_pDir->path()), files);
    // A null filter must act like no filter, not like one that matches nothing.
    QCOMPARE(CFileDirHandle::getRootFiles(m_pDir->path(), QString()), files);
    // Directories come before files, each group sorted on its own rather than merged.
    QCOMPARE(CFileDirHandle::getRootDirAndFiles(m_pDir->path()), dirs + files);
}

void TestCFileDirHandle::listingOfNothing_data()
{
    QTest::addColumn<QString>("dir");
    QTest::newRow("empty argument") << QString();
    QTest::newRow("missing directory") << QStringLiteral("missing");
}

void TestCFileDirHandle::listingOfNothing()
{
    QFETCH(QString, dir);
    // The empty argument is passed on as it is, because path() would turn it into the temporary
    // directory.
    const QString strDir = dir.isEmpty() ? dir : path(dir);
    QVERIFY(CFileDirHandle::getRootDirPaths(strDir).isEmpty());
    QVERIFY(CFileDirHandle::getRootFiles(strDir).isEmpty());
    QVERIFY(CFileDirHandle::getRootFiles(strDir, "a").isEmpty());
    QVERIFY(CFileDirHandle::getRootDirAndFiles(strDir).isEmpty());
}

void TestCFileDirHandle::filterSearchesWholePath()
{
    WriteFile(path("needle_1"), "x");
    WriteFile(path("hay"), "x");
    WriteFile(path("needledir/x"), "x");
    WriteFile(path("needledir/y"), "x");
    // The filter is a case-sensitive substring test, so "Needle" finds nothing. The directory
    // needledir matches by name but is left out, as only files are listed.
    QCOMPARE(CFileDirHandle::getRootFiles(m_pDir->path(), "needle"), QStringList{path("needle_1")});
    QCOMPARE(CFileDirHandle::getRootFiles(m_pDir->path(), "Needle"), QStringList{});
    // The names x and y do not contain the filter; they match only through the directory part of
    // their full paths.
    QCOMPARE(CFileDirHandle::getRootFiles(path("needledir"), "needle"),
             (QStringList{path("needledir/x"), path("needledir/y")}));
}

void TestCFileDirHandle::createDirAndMkpath()
{
    // createDir() makes a single level and reports false both for an existing directory and for a
    // missing parent, which it must not create on the way.
    QVERIFY(CFileDirHandle::createDir(path("new")));
    QVERIFY(QFileInfo(path("new")).isDir());
    QVERIFY(!CFileDirHandle::createDir(path("new")));
    QVERIFY(!CFileDirHandle::createDir(path("missing/child")));
    QVERIFY(!QFileInfo::exists(path("missing")));
    QVERIFY(!CFileDirHandle::createDir(QString()));

    QVERIFY(CFileDirHandle::mkpath(path("deep/er/est")));
    QVERIFY(QFileInfo(path("deep/er/est")).isDir());
    // An existing directory gives false here, whereas QDir::mkpath() returns true for one. Callers
    // cannot take false to mean that the directory is absent.
    QVERIFY(!CFileDirHandle::mkpath(path("deep/er")));
}

void TestCFileDirHandle::saveByteArray()
{
    // The explicit length keeps the zero byte and what follows; without it the array would end
    // after the first byte. The missing directory "level" is created by the save.
    QVERIFY(CFileDirHandle::saveFile(path("level/file.bin"), QByteArray("\x01\x00\x02", 3)));
    QCOMPARE(ReadFile(path("level/file.bin")), QByteArray("\x01\x00\x02", 3));

    // A shorter content replaces the longer one completely, with no old bytes left at the end.
    QVERIFY(CFileDirHandle::saveFile(path("level/file.bin"), QByteArray("z")));
    QCOMPARE(ReadFile(path("level/file.bin")), QByteArray("z"));

    // An empty array is a valid content and produces a file of size 0, unlike length 0 in the
    // pointer overload, which is refused.
    QVERIFY(CFileDirHandle::saveFile(path("empty.bin"), QByteArray()));
    QVERIFY(QFileInfo::exists(path("empty.bin")));
    QCOMPARE(QFileInfo(path("empty.bin")).size(), qint64(0));

    // Only the last missing level is created.
    QVERIFY(!CFileDirHandle::saveFile(path("two/levels/file.bin"), QByteArray("x")));
    QVERIFY(!CFileDirHandle::saveFile(QString(), QByteArray("x")));
}

void TestCFileDirHandle::saveFromPointer_data()
{
    QTest::addColumn<QByteArray>("data");
    // A separate flag is needed because constData() of an empty QByteArray still returns a
    // non-null pointer.
    QTest::addColumn<bool>("null");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("saved");
    QTest::newRow("whole") << QByteArray("abc") << false << 3 << true;
    QTest::newRow("prefix") << QByteArray("abc") << false << 2 << true;
    QTest::newRow("length 0") << QByteArray("abc") << false << 0 << false;
    QTest::newRow("negative length") << QByteArray("abc") << false << -1 << false;
    QTest::newRow("null data") << QByteArray() << true << 3 << false;
}

void TestCFileDirHandle::saveFromPointer()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, null);
    QFETCH(int, length);
    QFETCH(bool, saved);
    const QString strPath = path("sub/out.bin");
    QCOMPARE(CFileDirHandle::saveFile(strPath, null ? nullptr : data.constData(), length), saved);
    if (saved) {
        QCOMPARE(ReadFile(strPath), data.left(length));
    } else {
        // The arguments must be checked before anything is created: a refused save leaves not even
        // the parent directory behind.
        QVERIFY(!QFileInfo::exists(path("sub")));
    }
}

void TestCFileDirHandle::readSizesItsOwnBuffer()
{
    WriteFile(path("data.bin"), "hello");
    char* pBuffer = nullptr;
    // With a null pointer and a length of 0, read() allocates a buffer of the file's size and
    // hands it to the caller, who must release it with delete[].
    QCOMPARE(CFileDirHandle::read(path("data.bin"), &pBuffer, 0), qint64(5));
    QVERIFY(pBuffer);
    // The explicit length avoids relying on a terminating zero after the data.
    QCOMPARE(QByteArray(pBuffer, 5), QByteArray("hello"));
    delete[] pBuffer;
}

void TestCFileDirHandle::readIntoCallerBuffer()
{
    WriteFile(path("data.bin"), "hello");
    char buffer[8] = "-------";
    char* pBuffer = buffer;
    // A length of 3 limits the read to three of the five bytes. The pointer must stay on the
    // caller's array, and the remaining dashes show that nothing, not even a terminator, is
    // written past the third byte.
    QCOMPARE(CFileDirHandle::read(path("data.bin"), &pBuffer, 3), qint64(3));
    QCOMPARE(pBuffer, static_cast<char*>(buffer));
    QCOMPARE(QByteArray(buffer), QByteArray("hel----"));
}

void TestCFileDirHandle::readMissingFile()
{
    char* pBuffer = nullptr;
    // A missing file gives 0 and no buffer, while the oversized file in the next test gives -1.
    QCOMPARE(CFileDirHandle::read(path("missing"), &pBuffer, 0), qint64(0));
    QVERIFY(!pBuffer);
}

void TestCFileDirHandle::readRefusesBufferOf4GiB()
{
    // A sparse file: no disk space is used.
    QFile file(path("huge.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The size is 4294967296, one more than 32 bits can hold, so a size cut to 32 bits would
    // become 0. The cast comes before the shift because a plain int cannot be shifted by 32.
    if (!file.resize(qint64(1) << 32))
        QSKIP("the temporary file system cannot hold a sparse 4 GiB file");
    file.close();
    char* pBuffer = nullptr;
    QCOMPARE(CFileDirHandle::read(file.fileName(), &pBuffer, 0), qint64(-1));
    QVERIFY(!pBuffer);
    // Naming a length does not get round the limit: 5 GiB, more than the file holds, is refused as
    // well, and again nothing is allocated.
    QCOMPARE(CFileDirHandle::read(file.fileName(), &pBuffer, qint64(5) << 30), qint64(-1));
    QVERIFY(!pBuffer);
}

void TestCFileDirHandle::copyFile()
{
    WriteFile(path("src.txt"), "new");
    WriteFile(path("dst.txt"), "old");
    QVERIFY(!CFileDirHandle::copyFile(path("src.txt"), path("dst.txt"), false));
    QCOMPARE(ReadFile(path("dst.txt")), QByteArray("old"));
    QVERIFY(CFileDirHandle::copyFile(path("src.txt"), path("dst.txt"), true));
    QCOMPARE(ReadFile(path("dst.txt")), QByteArray("new"));

    // Copying a file onto itself with overwriting allowed must fail and leave it intact; removing
    // the target first would destroy the only copy.
    QVERIFY(!CFileDirHandle::copyFile(path("src.txt"), path("src.txt"), true));
    QCOMPARE(ReadFile(path("src.txt")), QByteArray("new"));
    QVERIFY(!CFileDirHandle::copyFile(path("missing"), path("other.txt"), true));
    QVERIFY(!CFileDirHandle::copyFile(QString(), path("other.txt"), true));
    QVERIFY(!CFileDirHandle::copyFile(path("src.txt"), QString(), true));

    // A missing target directory is created, even when overwriting is off.
    QVERIFY(CFileDirHandle::copyFile(path("src.txt"), path("newdir/copy.txt"), false));
    QCOMPARE(ReadFile(path("newdir/copy.txt")), QByteArray("new"));
}

void TestCFileDirHandle::names_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("baseName");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("completeSuffix");
    // The base name ends at the first dot and the complete suffix starts after it, while the plain
    // suffix starts after the last dot: "a.tar.gz" gives "a", "tar.gz" and "gz".
    QTest::newRow("double suffix") << "dir/a.tar.gz" << "a.tar.gz" << "a" << "gz" << "tar.gz";
    QTest::newRow("no suffix") << "README" << "README" << "README" << "" << "";
    QTest::newRow("dot in directory only") << "d.x/file" << "file" << "file" << "" << "";
    QTest::newRow("empty") << "" << "" << "" << "" << "";
}

void TestCFileDirHandle::names()
{
    // This local variable hides the path() helper of the class. The strings are used exactly as
    // written and need not exist on disk.
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QString, baseName);
    QFETCH(QString, suffix);
    QFETCH(QString, completeSuffix);
    QCOMPARE(CFileDirHandle::getFileName(path), name);
    QCOMPARE(CFileDirHandle::getFileBaseName(path), baseName);
    QCOMPARE(CFileDirHandle::getFileSuffix(path), suffix);
    QCOMPARE(CFileDirHandle::getFileCompleteSuffix(path), completeSuffix);
}

void TestCFileDirHandle::suffixCase()
{
    // The second argument selects the case of the result: true gives lower case and false upper
    // case, whatever the file name uses.
    QCOMPARE(CFileDirHandle::getFileSuffix("a.TXT", true), QStringLiteral("txt"));
    QCOMPARE(CFileDirHandle::getFileSuffix("a.txt", false), QStringLiteral("TXT"));
    QCOMPARE(CFileDirHandle::getFileSuffix("README", true), QString());
}

void TestCFileDirHandle::generateFileNameBySuffix_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("result");
    QTest::newRow("bare") << "a.txt" << "png" << "a.png";
    QTest::newRow("dotted") << "a.txt" << ".png" << "a.png";
    QTest::newRow("no suffix, bare") << "a" << "png" << "a.png";
    QTest::newRow("no suffix, dotted") << "a" << ".png" << "a.png";
    // Only a dot in the file name counts. Cutting at the last dot of the whole path would turn
    // this into "dir.png".
    QTest::newRow("dot in directory") << "dir.d/file" << "png" << "dir.d/file.png";
    // Both the path and the new suffix bring a dot here, yet the result has only one.
    QTest::newRow("trailing dot") << "a." << ".png" << "a.png";
    QTest::newRow("empty suffix") << "a.txt" << "" << "a.txt";
    QTest::newRow("empty path") << "" << "png" << "";
}

void TestCFileDirHandle::generateFileNameBySuffix()
{
    QFETCH(QString, path);
    QFETCH(QString, suffix);
    QFETCH(QString, result);
    QCOMPARE(CFileDirHandle::generateFileNameBySuffix(path, suffix), result);
}

void TestCFileDirHandle::generateFileNameByBaseName_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("baseName");
    QTest::addColumn<QString>("resultName");
    QTest::newRow("keeps the suffix") << "old.txt" << "new" << "new.txt";
    // The dot ending the new base name is not doubled when the old suffix is attached.
    QTest::newRow("base ending in a dot") << "old.txt" << "new." << "new.txt";
    // Everything before the last dot is replaced, so "old.tar" becomes "new" and only "gz" is
    // kept.
    QTest::newRow("last suffix only") << "old.tar.gz" << "new" << "new.gz";
    QTest::newRow("no suffix") << "README" << "new" << "new";
}

void TestCFileDirHandle::generateFileNameByBaseName()
{
    QFETCH(QString, file);
    QFETCH(QString, baseName);
    QFETCH(QString, resultName);
    const QString strPath = path("x/" + file);
    QCOMPARE(CFileDirHandle::generateFileNameByBaseName(strPath, baseName), path("x") + SEP + resultName);
    // An empty base name returns the path unchanged, and an empty path stays empty, so neither
    // yields a name made of a suffix or separator alone.
    QCOMPARE(CFileDirHandle::generateFileNameByBaseName(strPath, QString()), strPath);
    QCOMPARE(CFileDirHandle::generateFileNameByBaseName(QString(), baseName), QString());
}

void TestCFileDirHandle::getFileDirPath()
{
    QCOMPARE(CFileDirHandle::getFileDirPath(path("x/y.txt")), path("x"));
    // A relative path is resolved against the working directory, and an empty one yields the
    // working directory itself, so an empty result never signals a missing argument here.
    QCOMPARE(CFileDirHandle::getFileDirPath("rel/y.txt"), QDir::current().absoluteFilePath("rel"));
    QCOMPARE(CFileDirHandle::getFileDirPath(QString()), QDir::currentPath());
}

void TestCFileDirHandle::getFileSelectFormat_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("format");
    QTest::newRow("dotted") << "Images" << ".png" << "Images(*.png)";
    // The suffix is placed right after the asterisk, so the caller has to supply the dot.
    QTest::newRow("no dot is not completed") << "Images" << "png" << "Images(*png)";
    QTest::newRow("UTF-8") << QString::fromUtf8("动作文件") << ".hts" << QString::fromUtf8("动作文件(*.hts)");
}

void TestCFileDirHandle::getFileSelectFormat()
{
    QFETCH(QString, description);
    QFETCH(QString, suffix);
    QFETCH(QString, format);
    QCOMPARE(CFileDirHandle::getFileSelectFormat(description, suffix), format);
}

void TestCFileDirHandle::getFilePath_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("result");
    // The path is only joined as text, so the drive need not exist. Whichever side brings the
    // separator, the result holds exactly one.
    const QString strData = "C:" + SEP + "data";
    const QString strJoined = strData + SEP + "f.bin";
    QTest::newRow("separator added") << strData << "f.bin" << strJoined;
    QTest::newRow("directory ends with it") << strData + SEP << "f.bin" << strJoined;
    QTest::newRow("name begins with it") << strData << SEP + "f.bin" << strJoined;
}

void TestCFileDirHandle::getFilePath()
{
    QFETCH(QString, dir);
    QFETCH(QString, name);
    QFETCH(QString, result);
    QCOMPARE(CFileDirHandle::getFilePath(dir, name), result);
}

void TestCFileDirHandle::uploadPayload()
{
    WriteFile(path("ab.txt"), QByteArray("\x01\x02\x03"));
    QByteArray payload("stale");
    QVERIFY(CFileDirHandle::getFileByteArrayForUpload(path("ab.txt"), payload));
    // The payload is the name's length as four little-endian bytes, the name without its
    // directory, the content's length in the same form, then the content. "ab.txt" gives 06000000
    // and the three bytes give 03000000. The stale text must be replaced, not appended to.
    QCOMPARE(payload, QByteArray::fromHex("06000000") + "ab.txt" + QByteArray::fromHex("03000000010203"));

    const QString strChinese = QString::fromUtf8("动作.bin");
    WriteFile(path(strChinese), QByteArray());
    QVERIFY(CFileDirHandle::getFileByteArrayForUpload(path(strChinese), payload));
    // The length counts UTF-8 bytes, not characters: two Chinese characters of three bytes each
    // plus ".bin" make 10, or 0a, where the QString length is 6. An empty file still has its
    // length field, set to 0.
    QCOMPARE(payload, QByteArray::fromHex("0a000000") + strChinese.toUtf8() + QByteArray::fromHex("00000000"));
}

void TestCFileDirHandle::uploadPayloadOfMissingFile()
{
    QByteArray payload("stale");
    QVERIFY(!CFileDirHandle::getFileByteArrayForUpload(path("missing"), payload));
    // On failure the old content is cleared as well, so a caller that ignores the result does not
    // send the previous file again.
    QVERIFY(payload.isEmpty());
}

void TestCFileDirHandle::getFileSize()
{
    WriteFile(path("four"), "1234");
    QCOMPARE(CFileDirHandle::getFileSize(path("four")), qint64(4));
    // A missing file reports 0, the same as an empty one, so the size cannot serve as a test for
    // existence.
    QCOMPARE(CFileDirHandle::getFileSize(path("missing")), qint64(0));
}

void TestCFileDirHandle::unitConversions_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("kb");
    QTest::addColumn<qint64>("mb");
    QTest::addColumn<qint64>("gb");
    QTest::newRow("below 1 KB") << qint64(1023) << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("1.5 KB") << qint64(1536) << qint64(1) << qint64(0) << qint64(0);
    // Division truncates toward zero, so -1536 gives -1; an arithmetic right shift by 10 would
    // give -2.
    QTest::newRow("negative truncates toward zero") << qint64(-1536) << qint64(-1) << qint64(0) << qint64(0);
    QTest::newRow("just below 1 MB") << qint64(1048575) << qint64(1023) << qint64(0) << qint64(0);
    QTest::newRow("1 MB") << qint64(1048576) << qint64(1024) << qint64(1) << qint64(0);
    // The values on either side of each limit catch rounding up: 1073741823 bytes are 1023 whole
    // MB and still 0 GB.
    QTest::newRow("just below 1 GB") << qint64(1073741823) << qint64(1048575) << qint64(1023) << qint64(0);
    QTest::newRow("1 GB") << qint64(1073741824) << qint64(1048576) << qint64(1024) << qint64(1);
}

void TestCFileDirHandle::unitConversions()
{
    QFETCH(qint64, bytes);
    QFETCH(qint64, kb);
    QFETCH(qint64, mb);
    QFETCH(qint64, gb);
    QCOMPARE(CFileDirHandle::dBToKB(bytes), kb);
    QCOMPARE(CFileDirHandle::dBToMB(bytes), mb);
    QCOMPARE(CFileDirHandle::dBToGB(bytes), gb);
}

void TestCFileDirHandle::appBasicDataDir()
{
    const QString strDir = CFileDirHandle::getAppBasicDataDir();
    QVERIFY(!strDir.endsWith(SEP));
    // The result may use native separators while QFileInfo uses slashes, so it is converted before
    // the comparison.
    QCOMPARE(QDir::fromNativeSeparators(strDir), QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
}

void TestCFileDirHandle::clearDir_data()
{
    QTest::addColumn<bool>("removeSelf");
    QTest::addColumn<QStringList>("remaining");
    // Without removeSelf the files and the link to a file go, but each directory stays, including
    // the hidden .h2 and the link to a directory.
    QTest::newRow("keep directories") << false
                                      << QStringList{"keep.txt", "outer", "outer/target", "outer/target/linkdir",
                                                     "outer/target/sub", "outer/target/sub/.h2", "outside",
                                                     "outside/precious.txt"};
    // outer is left empty, so it goes too; the root still holds keep.txt.
    QTest::newRow("remove directories") << true << QStringList{"keep.txt", "outside", "outside/precious.txt"};
}

void TestCFileDirHandle::clearDir()
{
    QFETCH(bool, removeSelf);
    QFETCH(QStringList, remaining);
    WriteFile(path("keep.txt"), "k");
    WriteFile(path("outside/precious.txt"), "p");
    WriteFile(path("outer/target/a.txt"), "a");
    WriteFile(path("outer/target/.hidden"), "h");
    WriteFile(path("outer/target/sub/B.txt"), "b");
    WriteFile(path("outer/target/sub/.h2/c"), "c");
    // The first argument of QFile::link() is the target and the second the link. Both links lead
    // out of the cleared tree, so a clearDir() that followed them would delete precious.txt.
    QVERIFY(QFile::link(path("outside"), path("outer/target/linkdir")));
    QVERIFY(QFile::link(path("outside/precious.txt"), path("outer/target/linkfile")));

    CFileDirHandle::clearDir(path("outer/target"), removeSelf);

    QCOMPARE(TreeBelow(m_pDir->path()), remaining);
    QCOMPARE(ReadFile(path("outside/precious.txt")), QByteArray("p"));
}

void TestCFileDirHandle::clearDirOfEmptyArgument()
{
    // An empty argument must not be read as the working directory.
    WriteFile(path("probe"), "x");
    const QString strPrevious = QDir::currentPath();
    // With the temporary directory as working directory, a clearDir() that took the empty argument
    // for the current one would delete only the probe, not the files where the test was started.
    QVERIFY(QDir::setCurrent(m_pDir->path()));
    CFileDirHandle::clearDir(QString(), true);
    // The working directory is restored before the last check, because a failed QCOMPARE returns
    // at once and would leave later tests in a directory that is about to be deleted.
    QVERIFY(QDir::setCurrent(strPrevious));
    QCOMPARE(ReadFile(path("probe")), QByteArray("x"));
}

// This main creates a QCoreApplication without a GUI, so no display is needed. An application
// object must exist for applicationFilePath() in appBasicDataDir().
QTEST_GUILESS_MAIN(TestCFileDirHandle)
#include "tst_cfiledirhandle.moc"
