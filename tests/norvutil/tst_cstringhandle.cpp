/*
 * Pins the edge cases of the static text helpers in CStringHandle: making a QString from raw
 * bytes, classifying characters, and turning hex text into bytes. Each test slot fetches one row
 * from its _data table, makes a single call and compares the result. The tests share no state, so
 * a new case is normally just a new row. Several rows fix behaviour that is lenient and easy to
 * change by accident, such as the empty text that counts as digits or hex letters beyond 'f'.
 */
#include "CStringHandle.h"

#include <QtTest>

class TestCStringHandle : public QObject
{
    Q_OBJECT

private slots:
    void getQString_data();
    void getQString();
    void isDigitStr_data();
    void isDigitStr();
    void isContainsChineseChar_data();
    void isContainsChineseChar();
    void isContainsChar_data();
    void isContainsChar();
    void hexStrToByte_data();
    void hexStrToByte();
};

void TestCStringHandle::getQString_data()
{
    QTest::addColumn<QByteArray>("data");
    // A flag of its own is needed for the null rows, because constData() of a null QByteArray
    // still points to an empty string.
    QTest::addColumn<bool>("null");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("text");
    QTest::newRow("null, zero") << QByteArray() << true << 0 << "";
    QTest::newRow("null, positive") << QByteArray() << true << 3 << "";
    QTest::newRow("null, negative") << QByteArray() << true << -1 << "";
    // The explicit size keeps the bytes behind the embedded zero in the array. With -1 the call
    // must stop at that zero; with a length of 0 or more the length alone decides, so zero bytes
    // become part of the text.
    QTest::newRow("negative reads to the zero") << QByteArray("abc\0def", 7) << false << -1 << "abc";
    QTest::newRow("positive is exact") << QByteArray("abc") << false << 2 << "ab";
    QTest::newRow("zero bytes are kept") << QByteArray("a\0b", 3) << false << 3 << QString("a") + QChar(0) + "b";
    QTest::newRow("zero length") << QByteArray("abc") << false << 0 << "";
    // Each byte becomes the character with the same number: 0xE9 gives U+00E9 and 0xFF gives
    // U+00FF. Read as UTF-8, these two bytes would be invalid.
    QTest::newRow("Latin-1") << QByteArray("\xE9\xFF") << false << 2 << QString::fromUtf8("\xC3\xA9\xC3\xBF");
}

void TestCStringHandle::getQString()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, null);
    QFETCH(int, length);
    QFETCH(QString, text);
    QCOMPARE(CStringHandle::getQString(null ? nullptr : data.constData(), length), text);
}

void TestCStringHandle::isDigitStr_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("digits");
    // No character breaks the rule in an empty text, so it passes. Callers that need a number have
    // to check for emptiness themselves.
    QTest::newRow("empty") << "" << true;
    QTest::newRow("digits") << "0123" << true;
    QTest::newRow("letter") << "12a" << false;
    QTest::newRow("sign") << "-1" << false;
    QTest::newRow("space") << "1 2" << false;
    // The second character is U+FF12, a digit by Unicode's classes. Only '0' to '9' count, so a
    // switch to QChar::isDigit would break this row.
    QTest::newRow("full-width digit") << QString::fromUtf8("1\xEF\xBC\x92") << false;
    // The check ends at the zero character, so the 'x' behind it is not seen.
    QTest::newRow("ends at U+0000") << QString("12") + QChar(0) + "x" << true;
}

void TestCStringHandle::isDigitStr()
{
    QFETCH(QString, text);
    QFETCH(bool, digits);
    QCOMPARE(CStringHandle::isDigitStr(text), digits);
}

// The accepted range is U+4E00 to U+9FA5 with both ends included, and the rows step one past each
// end. Text that is merely outside ASCII does not count, nor does full-width punctuation such as
// U+FF0C.
void TestCStringHandle::isContainsChineseChar_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("chinese");
    QTest::newRow("CJK") << QString::fromUtf8("abc中") << true;
    QTest::newRow("first of the range") << QString(QChar(0x4E00)) << true;
    QTest::newRow("last of the range") << QString(QChar(0x9FA5)) << true;
    QTest::newRow("past the range") << QString(QChar(0x9FA6)) << false;
    QTest::newRow("before the range") << QString(QChar(0x4DFF)) << false;
    QTest::newRow("ASCII") << "abc" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("Cyrillic") << QString::fromUtf8("Привет") << false;
    QTest::newRow("Arabic") << QString::fromUtf8("مرحبا") << false;
    QTest::newRow("full-width punctuation") << QString::fromUtf8("，。！（）") << false;
}

void TestCStringHandle::isContainsChineseChar()
{
    QFETCH(QString, text);
    QFETCH(bool, chinese);
    QCOMPARE(CStringHandle::isContainsChineseChar(text), chinese);
}

void TestCStringHandle::isContainsChar_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("chars");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("contains");
    // One hit is enough: 'x' is missing from "Hello", but 'h' matches 'H' once case is ignored.
    QTest::newRow("insensitive") << "Hello" << "xh" << false << true;
    QTest::newRow("sensitive") << "Hello" << "xh" << true << false;
    QTest::newRow("exact match") << "Hello" << "xo" << true << true;
    QTest::newRow("no characters") << "Hello" << "" << false << false;
    QTest::newRow("empty text") << "" << "a" << false << false;
}

void TestCStringHandle::isContainsChar()
{
    QFETCH(QString, text);
    QFETCH(QString, chars);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, contains);
    QCOMPARE(CStringHandle::isContainsChar(text, chars, caseSensitive), contains);
}

void TestCStringHandle::hexStrToByte_data()
{
    QTest::addColumn<QByteArray>("hex");
    // The length counts hex characters, not bytes, and two of them make one output byte. A length
    // of 3 therefore writes one byte, and 1, 0 or a negative length writes none.
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("mixed case") << QByteArray("1aFF") << 4 << QByteArray::fromHex("1aff");
    QTest::newRow("length shorter than the text") << QByteArray("1aFF") << 2 << QByteArray::fromHex("1a");
    QTest::newRow("odd length ignores the last") << QByteArray("1aF") << 3 << QByteArray::fromHex("1a");
    QTest::newRow("one character") << QByteArray("F") << 1 << QByteArray();
    QTest::newRow("zero") << QByteArray("12") << 0 << QByteArray();
    QTest::newRow("negative") << QByteArray("12") << -2 << QByteArray();
    // No validation: 'g' counts as 16, ':' as 3.
    QTest::newRow("non-hex by the digit rule") << QByteArray("0g0:") << 4 << QByteArray::fromHex("1003");
}

void TestCStringHandle::hexStrToByte()
{
    QFETCH(QByteArray, hex);
    QFETCH(int, length);
    QFETCH(QByteArray, bytes);
    // The hex text sits exactly at the end of its buffer and the output is
    // guarded, so reading or writing past the limits shows up.
    QByteArray input = QByteArray(8, 'Z') + hex.left(qMax(length, 0));
    // Four guard bytes follow the expected output. In the rows that expect no bytes the buffer is
    // guard only, so a single stray write is noticed.
    QByteArray output(bytes.size() + 4, '\x77');
    CStringHandle::HexStrToByte(input.constData() + 8, reinterpret_cast<unsigned char*>(output.data()), length);
    QCOMPARE(output.left(bytes.size()), bytes);
    QCOMPARE(output.mid(bytes.size()), QByteArray(4, '\x77'));
}

QTEST_APPLESS_MAIN(TestCStringHandle)
#include "tst_cstringhandle.moc"
