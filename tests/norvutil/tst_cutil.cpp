/*
 * Fixes the behaviour of CUtil's static helpers for splitting text, handling file names,
 * converting to and from 16-bit units, and filtering lists. Most tests are tables: the _data slot
 * supplies input and expected result, and the slot of the same name makes the call. The four
 * StrSplit overloads treat missing separators and leftover text differently, so each has its own
 * table, with ToList turning the results into a comparable type. Rows with surprising results are
 * part of the contract that callers see.
 */
#include "CUtil.h"

#include <QTemporaryDir>
#include <QtTest>

#include <type_traits>

using Pieces = QStringList;
// Clients derive from and copy the class: its shape is part of the interface.
static_assert(std::has_virtual_destructor<CUtil>::value, "CUtil has a virtual destructor");
static_assert(std::is_copy_constructible<CUtil>::value && std::is_copy_assignable<CUtil>::value,
              "CUtil is copyable");
// The conversion tests below count on this size: they turn units into bytes with a factor of 2.
static_assert(sizeof(NorvWChar) == 2, "wide units are 16 bits");

namespace {

// StrSplit returns a vector, while the tables hold QStringList columns. Both sides of QCOMPARE
// need the same type.
QStringList ToList(const std::vector<QString>& pieces)
{
    return QStringList(pieces.begin(), pieces.end());
}

} // namespace

class TestCUtil : public QObject
{
    Q_OBJECT

private slots:
    void splitByChar_data();
    void splitByChar();
    void splitByCharPair_data();
    void splitByCharPair();
    void splitByString_data();
    void splitByString();
    void splitByStringPair_data();
    void splitByStringPair();

    void getFileExt_data();
    void getFileExt();
    void replaceFileExt_data();
    void replaceFileExt();
    void getFileSize();

    void getWString_data();
    void getWString();
    void getQString_data();
    void getQString();

    void listFilter_data();
    void listFilter();
    void moveToLastPoint();
};

// Each separator ends a piece, and what is left after the last one is added only if it is not
// empty. So "a,b," gives two pieces and ",," gives two empty ones. A text without the separator
// gives no piece at all, unlike the overload that takes a string.
void TestCUtil::splitByChar_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<char>("separator");
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("no separator gives nothing") << "abc" << ',' << Pieces{};
    QTest::newRow("empty text") << "" << ',' << Pieces{};
    QTest::newRow("empty middle piece") << "a,,b" << ',' << Pieces{"a", "", "b"};
    QTest::newRow("leading separator") << ",a" << ',' << Pieces{"", "a"};
    QTest::newRow("trailing separator") << "a,b," << ',' << Pieces{"a", "b"};
    QTest::newRow("only separators") << ",," << ',' << Pieces{"", ""};
    // Where char is signed, '\xA9' is -87 and widens to 0xFFA9, so the split happens at U+FFA9
    // while U+00A9 stays inside the second piece.
    QTest::newRow("byte 0xA9 stands for U+FFA9")
        << QString("x") + QChar(0xFFA9) + "y" + QChar(0x00A9) + "z" << '\xA9'
        << Pieces{"x", QString("y") + QChar(0x00A9) + "z"};
}

void TestCUtil::splitByChar()
{
    QFETCH(QString, text);
    QFETCH(char, separator);
    QFETCH(QStringList, pieces);
    QCOMPARE(ToList(CUtil::StrSplit(text, separator)), pieces);
}

// Once a group has been opened, text left at the end is kept as a piece: "[a" gives "a", and
// "[a]b" gives "b" as well. Text between two groups is dropped, like the b in the quotes row. A
// second opening mark inside a group is ordinary text, and a closing mark before any opening
// yields nothing.
void TestCUtil::splitByCharPair_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<char>("opening");
    QTest::addColumn<char>("closing");
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("two groups") << "[a][b]" << '[' << ']' << Pieces{"a", "b"};
    QTest::newRow("text after the group") << "[a]b" << '[' << ']' << Pieces{"a", "b"};
    QTest::newRow("unclosed") << "[a" << '[' << ']' << Pieces{"a"};
    QTest::newRow("closing without opening") << "x]y" << '[' << ']' << Pieces{};
    QTest::newRow("nested opening") << "[a[b]" << '[' << ']' << Pieces{"a[b"};
    QTest::newRow("quotes") << "\"a\"b\"c\"" << '"' << '"' << Pieces{"a", "c"};
    QTest::newRow("empty group") << "[]" << '[' << ']' << Pieces{""};
    QTest::newRow("empty text") << "" << '[' << ']' << Pieces{};
}

void TestCUtil::splitByCharPair()
{
    QFETCH(QString, text);
    QFETCH(char, opening);
    QFETCH(char, closing);
    QFETCH(QStringList, pieces);
    QCOMPARE(ToList(CUtil::StrSplit(text, opening, closing)), pieces);
}

// A text without the separator comes back whole, but an empty text gives no piece. Empty pieces at
// the start and in the middle are kept and one at the end is dropped: "--a----b" gives "", "a",
// "", "b", while "a--b--" ends with "b".
void TestCUtil::splitByString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("no separator gives the text") << "abc" << "," << Pieces{"abc"};
    QTest::newRow("empty text") << "" << "," << Pieces{};
    QTest::newRow("trailing separator") << "a--b--" << "--" << Pieces{"a", "b"};
    QTest::newRow("leading and double") << "--a----b" << "--" << Pieces{"", "a", "", "b"};
    QTest::newRow("case-sensitive") << "aXbxc" << "x" << Pieces{"aXb", "c"};
    QTest::newRow("empty separator returns the text") << "abc" << "" << Pieces{"abc"};
}

void TestCUtil::splitByString()
{
    QFETCH(QString, text);
    QFETCH(QString, separator);
    QFETCH(QStringList, pieces);
    QCOMPARE(ToList(CUtil::StrSplit(text, separator)), pieces);
}

void TestCUtil::splitByStringPair_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("opening");
    QTest::addColumn<QString>("closing");
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("two groups") << "x(1)y(2)" << "(" << ")" << Pieces{"1", "2"};
    // The first ']' stands before the '['. The first piece is then everything after the '[', which
    // is "c]", and "c" still follows as a piece of its own.
    QTest::newRow("closing first runs to the end") << "a]b[c]" << "[" << "]" << Pieces{"c]", "c"};
    QTest::newRow("multi-character marks") << "<<a>>-<<bc>>" << "<<" << ">>" << Pieces{"a", "bc"};
    // An unclosed group is dropped here, whereas the overload with two characters returns its
    // text.
    QTest::newRow("no closing") << "(a" << "(" << ")" << Pieces{};
    QTest::newRow("case-sensitive") << "xAyXbY" << "X" << "Y" << Pieces{"b"};
    // An empty mark matches at any position, so a search for it would make no progress. Both rows
    // require the call to return without pieces.
    QTest::newRow("empty opening returns") << "(a)" << "" << ")" << Pieces{};
    QTest::newRow("empty closing returns") << "(a)" << "(" << "" << Pieces{};
}

void TestCUtil::splitByStringPair()
{
    QFETCH(QString, text);
    QFETCH(QString, opening);
    QFETCH(QString, closing);
    QFETCH(QStringList, pieces);
    QCOMPARE(ToList(CUtil::StrSplit(text, opening, closing)), pieces);
}

// The extension starts at the last dot of the whole path and includes it. Directories are not
// treated specially, so "a.b/c" gives ".b/c", and without a dot the entire text is returned.
void TestCUtil::getFileExt_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("ext");
    QTest::newRow("plain") << "a/b.txt" << ".txt";
    QTest::newRow("double extension") << "a.tar.gz" << ".gz";
    QTest::newRow("dot in a directory") << "a.b/c" << ".b/c";
    QTest::newRow("no dot") << "README" << "README";
    QTest::newRow("empty") << "" << "";
}

void TestCUtil::getFileExt()
{
    QFETCH(QString, path);
    QFETCH(QString, ext);
    QCOMPARE(CUtil::GetFileExt(path), ext);
}

// Everything from the last dot on is replaced, even across a slash: "d.x/file" becomes "d.png".
// The new extension may come with or without its dot, and a path without one gets it appended. An
// empty extension leaves the path as it is.
void TestCUtil::replaceFileExt_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("result");
    QTest::newRow("bare extension") << "a.txt" << "png" << "a.png";
    QTest::newRow("dotted extension") << "a.txt" << ".png" << "a.png";
    QTest::newRow("empty extension") << "a.txt" << "" << "a.txt";
    QTest::newRow("no dot, bare") << "README" << "png" << "README.png";
    QTest::newRow("no dot, dotted") << "README" << ".txt" << "README.txt";
    QTest::newRow("last dot of the whole path") << "d.x/file" << "png" << "d.png";
    QTest::newRow("trailing dot") << "a." << "png" << "a.png";
}

void TestCUtil::replaceFileExt()
{
    QFETCH(QString, path);
    QFETCH(QString, ext);
    QFETCH(QString, result);
    QCOMPARE(CUtil::ReplaceFileExt(path, ext), result);
}

void TestCUtil::getFileSize()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("five"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write("12345"), qint64(5));
    // Closing flushes QFile's buffer; before that, the five bytes might not be on disk when the
    // size is read by name.
    file.close();
    QCOMPARE(CUtil::GetFileSize(file.fileName()), qint64(5));
    // A missing file reports 0, so the result alone cannot tell it from an empty file.
    QCOMPARE(CUtil::GetFileSize(dir.filePath("missing")), qint64(0));
}

void TestCUtil::getWString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVector<ushort>>("units");
    QTest::newRow("ASCII") << "abc" << QVector<ushort>{'a', 'b', 'c', 0};
    QTest::newRow("empty") << "" << QVector<ushort>{0};
    QTest::newRow("one unit per UTF-8 byte") << QString::fromUtf8("\xC3\xA9") << QVector<ushort>{0xC3, 0xA9, 0};
}

void TestCUtil::getWString()
{
    QFETCH(QString, text);
    QFETCH(QVector<ushort>, units);
    NorvWChar buffer[16];
    // The fill pattern makes writes past the terminator visible: the unit right behind it must
    // still be 0xEEEE after the call.
    std::fill(std::begin(buffer), std::end(buffer), NorvWChar(0xEEEE));
    // The return value is in bytes and includes the terminator: "abc" takes 4 units and gives 8.
    // The function is not told the buffer's size, so the caller must provide room for one unit per
    // UTF-8 byte plus one.
    QCOMPARE(CUtil::GetWString(text, buffer), units.size() * 2);
    for (int i = 0; i < units.size(); ++i)
        QCOMPARE(ushort(buffer[i]), units[i]);
    QCOMPARE(ushort(buffer[units.size()]), ushort(0xEEEE));
}

// The length is in bytes and is halved rounding down, so 3 bytes cover one unit and 1 byte covers
// none. Conversion ends at a zero unit if that comes first. Only the low byte of each unit is
// used, which turns 0x4E61 into 0x61, 'a', and the collected bytes are then read as UTF-8, the
// reverse of GetWString.
void TestCUtil::getQString_data()
{
    QTest::addColumn<QVector<ushort>>("units");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << QVector<ushort>{'a', 'b'} << 4 << "ab";
    QTest::newRow("odd length rounds down") << QVector<ushort>{'a', 'b'} << 3 << "a";
    QTest::newRow("one byte") << QVector<ushort>{'a', 'b'} << 1 << "";
    QTest::newRow("zero") << QVector<ushort>{'a', 'b'} << 0 << "";
    QTest::newRow("negative") << QVector<ushort>{'a', 'b'} << -4 << "";
    QTest::newRow("stops at zero unit") << QVector<ushort>{'a', 0, 'b'} << 6 << "a";
    QTest::newRow("low bytes only") << QVector<ushort>{0x4E61, 'b'} << 4 << "ab";
    QTest::newRow("low bytes are UTF-8") << QVector<ushort>{0xC3, 0xA9} << 4 << QString::fromUtf8("\xC3\xA9");
}

void TestCUtil::getQString()
{
    QFETCH(QVector<ushort>, units);
    QFETCH(int, bytes);
    QFETCH(QString, text);
    // The vector holds just the units of the row, without an added terminator, so in most rows the
    // byte length alone limits the reading.
    std::vector<NorvWChar> buffer(units.begin(), units.end());
    QCOMPARE(CUtil::GetQString(buffer.data(), bytes), text);
}

void TestCUtil::listFilter_data()
{
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QStringList>("exclusions");
    QTest::addColumn<QStringList>("result");
    QTest::newRow("every occurrence") << QStringList{"a", "b", "a"} << QStringList{"a"} << QStringList{"b"};
    QTest::newRow("no exclusions") << QStringList{"a", "b", "a"} << QStringList{} << QStringList{"a", "b", "a"};
    QTest::newRow("empty list") << QStringList{} << QStringList{"a"} << QStringList{};
    // "A" survives the exclusion of "a", and the exclusion "x", which is not in the list, has no
    // effect.
    QTest::newRow("case-sensitive, order kept")
        << QStringList{"c", "A", "a", "b"} << QStringList{"a", "x"} << QStringList{"c", "A", "b"};
}

void TestCUtil::listFilter()
{
    QFETCH(QStringList, list);
    QFETCH(QStringList, exclusions);
    QFETCH(QStringList, result);
    QCOMPARE(CUtil::listFilter(list, exclusions), result);
}

void TestCUtil::moveToLastPoint()
{
    // Null is an accepted argument with a false result, not a breach of a precondition.
    QVERIFY(!CUtil::moveToLastPoint(nullptr));
    QVERIFY(CUtil::moveToLastPoint("a.b"));
}

QTEST_APPLESS_MAIN(TestCUtil)
#include "tst_cutil.moc"
