// Robot command frames and CRC-32.
#include "private/ByteSum.h"
#include "Crc32.h"
#include "RobotCmd.h"

#include <QRandomGenerator>
#include <QtTest>

#include <zlib.h>


// QTest columns and QFETCH need the frame type known to Qt's meta-type system. The macro has to
// stand at global scope, so it stays above the unnamed namespace.
Q_DECLARE_METATYPE(RobotCmdFrame)

namespace {

// Copies the frame with its size given explicitly, so zero bytes inside it do not end the array
// early.
QByteArray ToBytes(const RobotCmdFrame& frame)
{
    return QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()));
}

// The values all differ, so a builder that swaps two arguments or puts one in the wrong place
// fails the comparison.
const unsigned char B0 = 0x11, B1 = 0x22, B2 = 0x33, B3 = 0x44, B = 0x5A;
const unsigned short W = 0xBEEF;  // lo EF, hi BE

// The four payload bytes in wire order. The explicit length 4 matters for rows such as Data(0, 0,
// 0, 0), which would otherwise come out empty.
QByteArray Data(unsigned char d0, unsigned char d1, unsigned char d2, unsigned char d3)
{
    const char bytes[4] = {char(d0), char(d1), char(d2), char(d3)};
    return QByteArray(bytes, 4);
}

} // namespace

class TestRobotCmd : public QObject
{
    Q_OBJECT

private slots:
    void buildersFollowTheLayout_data();
    void buildersFollowTheLayout();
    void documentedFrames_data();
    void documentedFrames();
    void buildRejectsMissingData_data();
    void buildRejectsMissingData();
    void checkSumOfShortFrameIsZero();
    void byteSumWrapsAt256();
    void crcCheckValue();
    void crcOfNothingAndUpdateByNothing();
    void crcEqualsZlib();
    void crcUpdateContinuesAcrossSplits();
    void builtInTableMatchesPolynomial();
};

// Every builder against the layout rules: header by type, type byte, the
// data bytes where the table places them, checksum, end byte.
void TestRobotCmd::buildersFollowTheLayout_data()
{
    // Columns must be added before the first row, and each row streams its values in this order.
    // The type column is an int, so the rows can pass plain hex literals.
    QTest::addColumn<RobotCmdFrame>("frame");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");

    // Words go out low byte first. The split is done here by hand, so the expected bytes do not
    // depend on the builders' own splitting.
    const unsigned char lo = W & 0xFF, hi = W >> 8;
    QTest::newRow("01_ByteByteWord") << RobotCmd01_ByteByteWord(B0, B1, W) << 0x01 << Data(B0, B1, lo, hi);
    QTest::newRow("01_ByteWord") << RobotCmd01_ByteWord(B0, W) << 0x01 << Data(B0, 0, lo, hi);
    // This form puts a fixed 0xFF in the first data byte and its argument in the second.
    QTest::newRow("01_FFByte") << RobotCmd01_FFByte(B) << 0x01 << Data(0xFF, B, 0, 0);
    QTest::newRow("01_Empty") << RobotCmd01_Empty() << 0x01 << Data(0, 0, 0, 0);
    QTest::newRow("02_Empty") << RobotCmd02_Empty() << 0x02 << Data(0, 0, 0, 0);
    QTest::newRow("03_Empty") << RobotCmd03_Empty() << 0x03 << Data(0, 0, 0, 0);
    QTest::newRow("04_Byte") << RobotCmd04_Byte(B) << 0x04 << Data(B, 0, 0, 0);
    QTest::newRow("05_Empty") << RobotCmd05_Empty() << 0x05 << Data(0, 0, 0, 0);
    QTest::newRow("06_Byte") << RobotCmd06_Byte(B) << 0x06 << Data(B, 0, 0, 0);
    QTest::newRow("07_WordByteByte") << RobotCmd07_WordByteByte(W, B2, B3) << 0x07 << Data(lo, hi, B2, B3);
    QTest::newRow("08_Byte") << RobotCmd08_Byte(B) << 0x08 << Data(B, 0, 0, 0);
    QTest::newRow("09_Empty") << RobotCmd09_Empty() << 0x09 << Data(0, 0, 0, 0);
    QTest::newRow("0A_ByteByte") << RobotCmd0A_ByteByte(B0, B1) << 0x0A << Data(B0, B1, 0, 0);
    QTest::newRow("0B_Empty") << RobotCmd0B_Empty() << 0x0B << Data(0, 0, 0, 0);
    QTest::newRow("0C_ByteByte") << RobotCmd0C_ByteByte(B0, B1) << 0x0C << Data(B0, B1, 0, 0);
    QTest::newRow("0D_Empty") << RobotCmd0D_Empty() << 0x0D << Data(0, 0, 0, 0);
    QTest::newRow("0E_ByteByte") << RobotCmd0E_ByteByte(B0, B1) << 0x0E << Data(B0, B1, 0, 0);
    QTest::newRow("0F_Empty") << RobotCmd0F_Empty() << 0x0F << Data(0, 0, 0, 0);
    QTest::newRow("10_ByteByte") << RobotCmd10_ByteByte(B0, B1) << 0x10 << Data(B0, B1, 0, 0);
    QTest::newRow("11_Empty") << RobotCmd11_Empty() << 0x11 << Data(0, 0, 0, 0);
    QTest::newRow("21_WordByteByte") << RobotCmd21_WordByteByte(W, B2, B3) << 0x21 << Data(lo, hi, B2, B3);
    // The argument lands in the second data byte here, unlike types 04, 06 and 08, which use the
    // first.
    QTest::newRow("CD_Byte") << RobotCmdCD_Byte(B) << 0xCD << Data(0, B, 0, 0);
    // D2 carries its word in the last two data bytes, while D5 and D6 below carry theirs in the
    // first two.
    QTest::newRow("D2_Word") << RobotCmdD2_Word(W) << 0xD2 << Data(0, 0, lo, hi);
    QTest::newRow("D4_Empty") << RobotCmdD4_Empty() << 0xD4 << Data(0, 0, 0, 0);
    QTest::newRow("D5_Word") << RobotCmdD5_Word(W) << 0xD5 << Data(lo, hi, 0, 0);
    QTest::newRow("D6_Word") << RobotCmdD6_Word(W) << 0xD6 << Data(lo, hi, 0, 0);
    QTest::newRow("shape ByteByte") << RobotCmdByteByte(0x3C, B0, B1) << 0x3C << Data(B0, B1, 0, 0);
    // The general builder must also pick the short header for type 3, so the header follows from
    // the type and not from which builder was called.
    QTest::newRow("shape Empty short") << RobotCmdEmpty(3) << 0x03 << Data(0, 0, 0, 0);
    QTest::newRow("shape Word") << RobotCmdWord(0x77, W) << 0x77 << Data(lo, hi, 0, 0);
    // Only the low byte of the type reaches the frame: 0x1D5 & 0xFF = 0xD5, and the frame keeps
    // the long header.
    QTest::newRow("type above 255") << RobotCmdWord(0x1D5, W) << 0xD5 << Data(lo, hi, 0, 0);
}

void TestRobotCmd::buildersFollowTheLayout()
{
    QFETCH(RobotCmdFrame, frame);
    QFETCH(int, type);
    QFETCH(QByteArray, data);

    const QByteArray bytes = ToBytes(frame);
    // Types 1 and 3 use the two-byte header FC CF, the other types in the table the three-byte FA
    // AF 00. The position of every later byte depends on this.
    const bool bShort = type == 1 || type == 3;
    const QByteArray header = bShort ? QByteArray::fromHex("FCCF") : QByteArray::fromHex("FAAF00");
    // Header, type byte, four data bytes, then checksum and end byte: 9 bytes for a short header,
    // 10 for a long one.
    QCOMPARE(bytes.size(), header.size() + 1 + 4 + 2);
    QCOMPARE(bytes.left(header.size()), header);
    QCOMPARE(quint8(bytes.at(header.size())), quint8(type));
    QCOMPARE(bytes.mid(header.size() + 1, 4), data);
    unsigned int nSum = 0;
    // The sum starts at index 2 for both headers. That is the type byte in a short frame and the
    // 00 of the header in a long one, which adds nothing. It stops before the checksum and the end
    // byte.
    for (int i = 2; i < bytes.size() - 2; ++i)
        nSum += quint8(bytes.at(i));
    QCOMPARE(quint8(bytes.at(bytes.size() - 2)), quint8(nSum));
    QCOMPARE(quint8(bytes.back()), quint8(0xED));
}

void TestRobotCmd::documentedFrames_data()
{
    QTest::addColumn<RobotCmdFrame>("frame");
    QTest::addColumn<QByteArray>("expected");

    // Checksum by hand: 01 + 10 + 20 + 34 + 12 = 77 in hex.
    QTest::newRow("01 10 20 1234") << RobotCmd01_ByteByteWord(0x10, 0x20, 0x1234)
                                   << QByteArray::fromHex("FC CF 01 10 20 34 12 77 ED");
    QTest::newRow("04 5") << RobotCmd04_Byte(5) << QByteArray::fromHex("FA AF 00 04 05 00 00 00 09 ED");
    // Here the sum overflows a byte: D5 + 34 + 12 = 11B in hex, of which 1B is kept.
    QTest::newRow("D5 1234") << RobotCmdD5_Word(0x1234) << QByteArray::fromHex("FA AF 00 D5 34 12 00 00 1B ED");
    QTest::newRow("03 empty") << RobotCmd03_Empty() << QByteArray::fromHex("FC CF 03 00 00 00 00 03 ED");
    QTest::newRow("02 empty") << RobotCmd02_Empty() << QByteArray::fromHex("FA AF 00 02 00 00 00 00 02 ED");
    // Three data bytes give a shorter frame, with no padding to four. The checksum is 42 + 01 + FF
    // + 80 = 1C2 in hex, cut to C2.
    const unsigned char odd[3] = {0x01, 0xFF, 0x80};
    QTest::newRow("other length") << BuildRobotCmd(0x42, odd, 3)
                                  << QByteArray::fromHex("FA AF 00 42 01 FF 80 C2 ED");
}

void TestRobotCmd::documentedFrames()
{
    QFETCH(RobotCmdFrame, frame);
    QFETCH(QByteArray, expected);
    // Comparing spaced hex text makes a mismatch readable as bytes in the test output.
    QCOMPARE(ToBytes(frame).toHex(' '), expected.toHex(' '));
}

void TestRobotCmd::buildRejectsMissingData_data()
{
    QTest::addColumn<bool>("nullData");
    QTest::addColumn<int>("length");
    // Each row breaks one argument only: a null pointer with a valid length, then valid data with
    // a length of zero or below. In all three cases the result must be an empty frame.
    QTest::newRow("null pointer") << true << 4;
    QTest::newRow("zero length") << false << 0;
    QTest::newRow("negative length") << false << -1;
}

void TestRobotCmd::buildRejectsMissingData()
{
    QFETCH(bool, nullData);
    QFETCH(int, length);
    const unsigned char data[4] = {1, 2, 3, 4};
    QVERIFY(BuildRobotCmd(4, nullData ? nullptr : data, length).empty());
}

void TestRobotCmd::checkSumOfShortFrameIsZero()
{
    // Without a byte at index 2 there is nothing to sum, so the result is 0. With FA AF 80 81 the
    // first two bytes are left out and 80 + 81 = 101 in hex wraps to 01.
    QCOMPARE(RobotCmdCheckSum(RobotCmdFrame{}), quint8(0));
    QCOMPARE(RobotCmdCheckSum(RobotCmdFrame{0xFA, 0xAF}), quint8(0));
    QCOMPARE(RobotCmdCheckSum(RobotCmdFrame{0xFA, 0xAF, 0x80, 0x81}), quint8(0x01));
}

void TestRobotCmd::byteSumWrapsAt256()
{
    // 255 times 255 is 65025, or 0xFE01, so the low byte is 01.
    const std::vector<unsigned char> ff(255, 0xFF);
    QCOMPARE(SumBytesMod256(ff.data(), ff.size()), quint8(0x01));
    QCOMPARE(SumBytesMod256(ff.data(), 0), quint8(0x00));
}

void TestRobotCmd::crcCheckValue()
{
    const char* psz = "123456789";
    // 0xCBF43926 is the well-known check value of CRC-32 for the nine ASCII digits; the
    // terminating zero is not counted.
    QCOMPARE(Crc32(reinterpret_cast<const unsigned char*>(psz), 9), 0xCBF43926u);
}

void TestRobotCmd::crcOfNothingAndUpdateByNothing()
{
    const unsigned char byte = 0x61;
    // No input gives 0, and so does a null pointer even with a length of 5. Crc32Update in the
    // same two cases must hand back the running value unchanged.
    QCOMPARE(Crc32(&byte, 0), 0u);
    QCOMPARE(Crc32(nullptr, 5), 0u);
    QCOMPARE(Crc32Update(0x12345678u, &byte, 0), 0x12345678u);
    QCOMPARE(Crc32Update(0x12345678u, nullptr, 7), 0x12345678u);
}

void TestRobotCmd::crcEqualsZlib()
{
    // A fixed seed yields the same buffers on every run, so a failure can be repeated.
    QRandomGenerator rng(20240607);
    // The lengths sit on and next to multiples of 8, 16, 32 and 64, where code that works in
    // blocks changes over to its leftover bytes.
    const unsigned int lengths[] = {1, 3, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 65, 4096, 100003};
    for (unsigned int nLen : lengths) {
        for (int nRound = 0; nRound < 4; ++nRound) {
            std::vector<unsigned char> buf(nLen);
            for (unsigned char& c : buf)
                c = static_cast<unsigned char>(rng.bounded(256));
            // The inner call returns zlib's starting value. uLong may be wider than 32 bits, hence
            // the cast in the comparison.
            const uLong zcrc = crc32(crc32(0L, Z_NULL, 0), buf.data(), nLen);
            QCOMPARE(Crc32(buf.data(), nLen), static_cast<unsigned int>(zcrc));
        }
    }
}

void TestRobotCmd::crcUpdateContinuesAcrossSplits()
{
    QRandomGenerator rng(7);
    std::vector<unsigned char> buf(5000);
    for (unsigned char& c : buf)
        c = static_cast<unsigned char>(rng.bounded(256));
    const unsigned int nWhole = Crc32(buf.data(), static_cast<unsigned int>(buf.size()));
    // Splits 0 and 5000 make one of the two updates empty, which must leave the running value as
    // it was.
    for (unsigned int nSplit : {0u, 1u, 13u, 2500u, 4999u, 5000u}) {
        // Crc32Update works on the raw running value: the caller starts it with all bits set and
        // inverts it after the last piece. Inverting between the pieces would break the chain.
        unsigned int nCrc = Crc32Update(0xFFFFFFFFu, buf.data(), nSplit);
        nCrc = Crc32Update(nCrc, buf.data() + nSplit, static_cast<unsigned int>(buf.size()) - nSplit);
        QCOMPARE(~nCrc, nWhole);
    }
}

void TestRobotCmd::builtInTableMatchesPolynomial()
{
    unsigned int computed[256] = {};
    Crc32FillTable(computed);
    const unsigned int* pBuiltIn = Crc32Table();
    for (int i = 0; i < 256; ++i)
        QCOMPARE(pBuiltIn[i], computed[i]);
    // Anchors from the published table, so that neither side can be wrong in the same way.
    QCOMPARE(computed[1], 0x77073096u);
    // Index 128 has only its top bit set. Seven shifts bring that bit to the bottom and the eighth
    // applies the polynomial, so this entry is the reflected polynomial itself.
    QCOMPARE(computed[128], 0xEDB88320u);
    QCOMPARE(computed[255], 0x2D02EF8Du);
}

QTEST_APPLESS_MAIN(TestRobotCmd)
#include "tst_robotcmd.moc"
