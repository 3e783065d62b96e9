/*
 * Exercises CMD5 against published digests, Qt's own MD5 and hand-made values, and pins how the
 * class treats odd input. Messages go through DigestOf, which hashes a byte array into a CMD5, and
 * then through TextOf, which turns the object into upper-case hex that can be compared and shown
 * on failure. Text input takes the other way in, from FromExactText through the parsing
 * constructor. The last two tests cover the buffer behind ToString, which is shared by the objects
 * of one thread but not between threads, so the helpers copy its text at once.
 */
#include "CMD5.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// GenerateMD5 takes a pointer to writable bytes, so it gets a copy, and data() detaches that copy
// from the caller's array. The length is passed separately, which lets messages contain zero
// bytes.
CMD5 DigestOf(const QByteArray& data)
{
    QByteArray copy = data;
    CMD5 md5;
    md5.GenerateMD5(reinterpret_cast<unsigned char*>(copy.data()), copy.size());
    return md5;
}

// The QByteArray takes its own copy of the characters. Holding the bare pointer instead would let
// the next ToString call on this thread change the text under comparison.
QByteArray TextOf(CMD5 md5)
{
    return QByteArray(md5.ToString());
}

// The hex text in a heap block of exactly its size, so that reading past
// the terminator is caught by the address sanitizer.
CMD5 FromExactText(const QByteArray& text)
{
    // The extra byte is for the terminator, which constData() supplies after the last character.
    // The block is freed on return, so the returned CMD5 must carry its value itself and not refer
    // to the text.
    std::unique_ptr<char[]> pText(new char[static_cast<size_t>(text.size()) + 1]);
    std::memcpy(pText.get(), text.constData(), static_cast<size_t>(text.size()) + 1);
    return CMD5(pText.get());
}

} // namespace

// QtTest runs the private slots as tests, in the order of declaration. A slot whose name ends in
// _data is not a test: it fills the table of rows for the slot of the same name, which then runs
// once per row.
class TestCMD5 : public QObject
{
    Q_OBJECT

private slots:
    void rfc1321Suite_data();
    void rfc1321Suite();
    void paddingBoundaries_data();
    void paddingBoundaries();
    void differentialAgainstQt();
    void generateReplacesValue();
    void invalidInputGivesZero();

    void fromHexText_data();
    void fromHexText();
    void fromWords();
    void defaultIsZero();
    void exclusiveOr();
    void equalityComparesAllBytes();
    void assignment();

    void toStringSharesPointerWithinThread();
    void toStringDoesNotTearAcrossThreads();
};

void TestCMD5::rfc1321Suite_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("digest");
    QTest::newRow("empty") << QByteArray("") << QByteArray("d41d8cd98f00b204e9800998ecf8427e");
    QTest::newRow("a") << QByteArray("a") << QByteArray("0cc175b9c0f1b6a831c399e269772661");
    QTest::newRow("abc") << QByteArray("abc") << QByteArray("900150983cd24fb0d6963f7d28e17f72");
    QTest::newRow("message digest") << QByteArray("message digest")
                                    << QByteArray("f96b697d7cb7938d525a2f31aaf161d0");
    QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz")
                              << QByteArray("c3fcd3d76192e4007dfb496cca67e13b");
    // These 62 bytes fit one 64-byte block, but the padding does not: 62 + 1 marker byte + 8
    // length bytes = 71, so a second block is needed. The 80 bytes of the next row fill more than
    // one block by themselves.
    QTest::newRow("alphanumerics")
        << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
        << QByteArray("d174ab98d277d9f5a5611c2c9f419d9f");
    QTest::newRow("digits") << QByteArray("1234567890").repeated(8) << QByteArray("57edf4a22be3c955ac49da2e2107b67a");
}

void TestCMD5::rfc1321Suite()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, digest);
    const CMD5 md5 = DigestOf(message);
    QCOMPARE(TextOf(md5), digest.toUpper());
    // Closes the circle: the lower-case text is parsed and must equal the computed digest. Lower
    // case matters here, because the parser stops at upper-case letters.
    QVERIFY(CMD5(digest.constData()) == md5);
}

// MD5 appends one marker byte and an 8-byte length, then fills up to a multiple of 64. So 55 bytes
// are the most that fit one block (55 + 9 = 64), and 56 need two; likewise 119 + 9 = 128 fills two
// blocks and 120 needs a third. The other lengths lie at or beside a full block, and 1000 runs
// through many.
void TestCMD5::paddingBoundaries_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("digest");
    QTest::newRow("55") << 55 << QByteArray("ef1772b6dff9a122358552954ad0df65");
    QTest::newRow("56") << 56 << QByteArray("3b0c8ac703f828b04c6c197006d17218");
    QTest::newRow("57") << 57 << QByteArray("652b906d60af96844ebd21b674f35e93");
    QTest::newRow("63") << 63 << QByteArray("b06521f39153d618550606be297466d5");
    QTest::newRow("64") << 64 << QByteArray("014842d480b571495a4a0363793f7367");
    QTest::newRow("65") << 65 << QByteArray("c743a45e0d2e6a95cb859adae0248435");
    QTest::newRow("119") << 119 << QByteArray("8a7bd0732ed6a28ce75f6dabc90e1613");
    QTest::newRow("120") << 120 << QByteArray("5f61c0ccad4cac44c75ff505e1f1e537");
    QTest::newRow("128") << 128 << QByteArray("e510683b3f5ffe4093d021808bc6ff70");
    QTest::newRow("1000") << 1000 << QByteArray("cabe45dcc9ae5b66ba86600cca6b8ba8");
}

void TestCMD5::paddingBoundaries()
{
    QFETCH(int, length);
    QFETCH(QByteArray, digest);
    QCOMPARE(TextOf(DigestOf(QByteArray(length, 'a'))), digest.toUpper());
}

void TestCMD5::differentialAgainstQt()
{
    // The seed is drawn fresh for each run and printed on failure. Lengths and bytes all come from
    // the one generator, so putting the printed seed here repeats the same buffers in the same
    // order.
    const quint32 nSeed = QRandomGenerator::global()->generate();
    QRandomGenerator random(nSeed);
    for (int i = 0; i < 300; ++i) {
        // The bound is exclusive, so lengths run from 0 to 4096. The array starts uninitialized
        // because the loop below writes each byte.
        QByteArray data(random.bounded(4097), Qt::Uninitialized);
        for (char& ch : data)
            ch = static_cast<char>(random.bounded(256));
        const QByteArray expected = QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex().toUpper();
        const QByteArray actual = TextOf(DigestOf(data));
        QVERIFY2(actual == expected, qPrintable(QString("seed %1, buffer %2, length %3: %4 != %5")
                                                    .arg(nSeed)
                                                    .arg(i)
                                                    .arg(data.size())
                                                    .arg(QString(actual), QString(expected))));
    }
}

void TestCMD5::generateReplacesValue()
{
    CMD5 md5;
    unsigned char abc[] = {'a', 'b', 'c'};
    md5.GenerateMD5(abc, 3);
    // A length of 0 is a valid empty message. The result has to be its digest, neither the digest
    // of "abc" kept from before nor one that continues it.
    md5.GenerateMD5(abc, 0);
    QCOMPARE(TextOf(md5), QByteArray("D41D8CD98F00B204E9800998ECF8427E"));
}

// Each rejected call follows a successful one, so the zero value shows that the old digest was
// cleared and not just left alone. A null pointer is rejected only with a positive length: null
// with 0 counts as the empty message and gives its normal digest.
void TestCMD5::invalidInputGivesZero()
{
    unsigned char abc[] = {'a', 'b', 'c'};
    CMD5 md5;
    md5.GenerateMD5(abc, 3);
    md5.GenerateMD5(abc, -1);
    QVERIFY(md5 == CMD5());
    md5.GenerateMD5(abc, 3);
    md5.GenerateMD5(nullptr, 3);
    QVERIFY(md5 == CMD5());
    md5.GenerateMD5(nullptr, 0);
    QCOMPARE(TextOf(md5), QByteArray("D41D8CD98F00B204E9800998ECF8427E"));
}

void TestCMD5::fromHexText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("printed");
    QTest::newRow("lower case reads back") << QByteArray("900150983cd24fb0d6963f7d28e17f72")
                                           << QByteArray("900150983CD24FB0D6963F7D28E17F72");
    // Upper-case letters end a number: "D2" gives 0, "3C" gives 3.
    QTest::newRow("upper case stops at letters") << QByteArray("900150983CD24FB0D6963F7D28E17F72")
                                                 << QByteArray("90015098030004000096030728000772");
    QTest::newRow("digits only read back in upper case") << QByteArray("00112233445566778899001122334455")
                                                         << QByteArray("00112233445566778899001122334455");
    // Each pair of characters is read as a number of its own, so "0X" spoils only the first byte
    // and the thirty '1' characters still give fifteen bytes of 0x11.
    QTest::newRow("0X prefix gives 0") << QByteArray("0X") + QByteArray(30, '1')
                                       << QByteArray("00") + QByteArray(30, '1');
    // "ab" gives 0xAB, the lone "c" gives 0x0C as a low digit, and the remaining 14 bytes stay
    // zero.
    QTest::newRow("short text stops at the terminator") << QByteArray("abc") << QByteArray("AB0C") + QByteArray(28, '0');
    QTest::newRow("one character") << QByteArray("7") << QByteArray("07") + QByteArray(30, '0');
    QTest::newRow("empty") << QByteArray("") << QByteArray(32, '0');
    QTest::newRow("longer text reads 32") << QByteArray(40, 'f') << QByteArray(32, 'F');
}

void TestCMD5::fromHexText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, printed);
    QCOMPARE(TextOf(FromExactText(text)), printed);
}

void TestCMD5::fromWords()
{
    NorvULong words[4] = {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C};
    // The expected text is taken from the words as they lie in memory, so the test follows the
    // byte order of the machine. On a little-endian one, 0x03020100 prints as 00010203.
    QByteArray expected = QByteArray(reinterpret_cast<const char*>(words), 16).toHex().toUpper();
    QCOMPARE(TextOf(CMD5(words)), expected);
    QVERIFY(CMD5(static_cast<NorvULong*>(nullptr)) == CMD5());
}

void TestCMD5::defaultIsZero()
{
    QCOMPARE(TextOf(CMD5()), QByteArray(32, '0'));
    QVERIFY(CMD5() == CMD5(""));
    // The cast picks the text constructor; a bare nullptr would fit the one for words equally well
    // and not compile.
    QVERIFY(CMD5() == CMD5(static_cast<const char*>(nullptr)));
}

// The + operator combines two digests by exclusive or, without carries. The third word tells it
// from addition: 0x12345678 with itself gives 0, where a sum would give 0x2468ACF0. It follows
// that a value added to itself is zero and that the zero value changes nothing.
void TestCMD5::exclusiveOr()
{
    NorvULong a[4] = {0xFFFFFFFF, 0x00000000, 0x12345678, 0x0F0F0F0F};
    NorvULong b[4] = {0x0000FFFF, 0xFFFFFFFF, 0x12345678, 0xF0F0F0F0};
    NorvULong x[4] = {0xFFFF0000, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF};
    QVERIFY(CMD5(a) + CMD5(b) == CMD5(x));
    QVERIFY(CMD5(a) + CMD5(a) == CMD5());
    const CMD5 abc = DigestOf("abc");
    QVERIFY(abc + CMD5() == abc);
}

void TestCMD5::equalityComparesAllBytes()
{
    for (int nByte = 0; nByte < 16; ++nByte) {
        NorvULong words[4] = {0, 0, 0, 0};
        // Sets a single byte and moves it through the 16 positions, so a comparison that skipped
        // part of the value would fail at that byte, which the message names.
        reinterpret_cast<unsigned char*>(words)[nByte] = 1;
        QVERIFY2(!(CMD5(words) == CMD5()), qPrintable(QString("byte %1").arg(nByte)));
        QVERIFY(CMD5(words) == CMD5(words));
    }
}

void TestCMD5::assignment()
{
    CMD5 md5;
    const CMD5 abc = DigestOf("abc");
    CMD5& result = (md5 = abc);
    QCOMPARE(&result, &md5);
    QVERIFY(md5 == abc);
}

void TestCMD5::toStringSharesPointerWithinThread()
{
    CMD5 first = DigestOf("a");
    CMD5 second = DigestOf("abc");
    char* pFirst = first.ToString();
    char* pSecond = second.ToString();
    QCOMPARE(static_cast<void*>(pFirst), static_cast<void*>(pSecond));
    // Reading through the first pointer gives the digest of "abc", since the second call overwrote
    // the text of "a". Callers must copy the text before the next call on the same thread.
    QCOMPARE(QByteArray(pFirst), QByteArray("900150983CD24FB0D6963F7D28E17F72"));
}

void TestCMD5::toStringDoesNotTearAcrossThreads()
{
    std::atomic<int> nTorn{0};
    char* pointers[2] = {nullptr, nullptr};
    // Each thread prints its own digest over and over and compares the text with what Qt computes,
    // so characters from the other thread would show as a mismatch. The counter is atomic because
    // both threads may raise it, while each writes only its own slot of pointers.
    auto printRepeatedly = [&nTorn, &pointers](int nThread, QByteArray message) {
        CMD5 md5 = DigestOf(message);
        const QByteArray expected =
            QCryptographicHash::hash(message, QCryptographicHash::Md5).toHex().toUpper();
        for (int i = 0; i < 20000; ++i) {
            char* pText = md5.ToString();
            pointers[nThread] = pText;
            if (expected != pText)
                ++nTorn;
        }
    };
    std::thread one(printRepeatedly, 0, QByteArray("one"));
    std::thread two(printRepeatedly, 1, QByteArray("two"));
    one.join();
    two.join();
    QCOMPARE(nTorn.load(), 0);
    // Both threads have been joined, so the slots can be read without a race. The addresses are
    // only compared, not followed, as the buffers may have ended with their threads.
    QVERIFY(pointers[0] != pointers[1]);
}

// The tests need no application object, hence the APPLESS main. The moc output is included below
// it because the Q_OBJECT class is defined in a source file, not a header.
QTEST_APPLESS_MAIN(TestCMD5)
#include "tst_cmd5.moc"
