// The data processor's frames, chunking, file image and begin-file payload,
// and its send operations with no controller present (tst_protocolpty sends
// through one).
#include "CapturedMessages.h"
#include "Robot/RobotController.h"
#include "qeldataprocessor.h"
#include "TestBytes.h"

#include <QtTest>

namespace {

// Works out the 8-bit checksum independently of the processor. For 0A 05 00 E8 03 01 02 the total
// is 253, or FD; larger totals keep their low byte.
quint8 Sum(const QByteArray& bytes, int nFrom, int nCount)
{
    unsigned int nSum = 0;
    for (int i = nFrom; i < nFrom + nCount; ++i)
        nSum += quint8(bytes.at(i));
    return quint8(nSum);
}

// Owns the records a packaging call appends.
struct FrameList
{
    // Releasing in the destructor covers the early return of a failing QVERIFY or QCOMPARE as
    // well.
    ~FrameList() { ReleaseSerialDataList(vec); }
    // Returns a copy of the bytes, which stays valid after the records are released.
    QByteArray at(size_t i) const { return Bytes(vec.at(i)->pData, vec.at(i)->nLen); }
    std::vector<MYSERIALDATA*> vec;
};

// The processor's own log lines, and only those: the comparisons are exact.
const QStringList kProtocolCategory{QStringLiteral("tavrel.protocol")};

} // namespace

class TestQelDataProcessor : public QObject
{
    Q_OBJECT

private slots:
    void dataFrame_data();
    void dataFrame();
    void dataFrameOfMaximumPayload();
    void dataFrameRefusesOversizedPayload();
    void chunkFrames_data();
    void chunkFrames();
    void documentedChunkFrame();
    void packagingAppendsToTheList();
    void packagingRefusesWhatWouldWrapTheIndex_data();
    void packagingRefusesWhatWouldWrapTheIndex();
    void largestTransferEndsWithIndex32767();
    void fileImage_data();
    void fileImage();
    void fileImageRefusesOversizedFile();
    void beginFilePayload_data();
    void beginFilePayload();
    void beginFilePayloadRefusesBadNameLength_data();
    void beginFilePayloadRefusesBadNameLength();
    void beginFilePayloadLogsItsLines();
    void printDataDumpsEachByte_data();
    void printDataDumpsEachByte();
    void clearingEmptyStoresKeepsProcessorUsable();
    void sendWithoutControllerSendsNothing();
    void sendRefusesWhatCannotBeFramed_data();
    void sendRefusesWhatCannotBeFramed();
    void metaObjectName();
};

// The length byte is the payload size plus 8, and the sum starts at the length byte. With two
// payload bytes that gives 0A, and the whole frame has 11 bytes.
void TestQelDataProcessor::dataFrame_data()
{
    QTest::addColumn<int>("cmd");
    QTest::addColumn<int>("param");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("nullPayload");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("documented") << 5 << 1000 << QByteArray::fromHex("0102") << false
                                << QByteArray::fromHex("A5 5A 0A 05 00 E8 03 01 02 FD ED");
    // Only the low byte of the command goes into the frame, so 0x305 gives the same bytes as 5 in
    // the row above.
    QTest::newRow("command id above 255") << 0x305 << 1000 << QByteArray::fromHex("0102") << false
                                          << QByteArray::fromHex("A5 5A 0A 05 00 E8 03 01 02 FD ED");
    QTest::newRow("empty payload") << 5 << 1000 << QByteArray() << false
                                   << QByteArray::fromHex("A5 5A 08 05 00 E8 03 F8 ED");
    // A null payload counts as empty although its length is given as 2: the length byte is 08, and
    // the sum 08 + 34 + 00 + 34 + 12 is 82 in hex.
    QTest::newRow("null payload") << 0x34 << 0x1234 << QByteArray::fromHex("0102") << true
                                  << QByteArray::fromHex("A5 5A 08 34 00 34 12 82 ED");
}

void TestQelDataProcessor::dataFrame()
{
    QFETCH(int, cmd);
    QFETCH(int, param);
    QFETCH(QByteArray, payload);
    QFETCH(bool, nullPayload);
    QFETCH(QByteArray, expected);

    QelDataProcessor processor;
    // The processor allocates the frame and the caller frees it with delete[]. The test copies the
    // bytes and frees them before comparing, as a failing QCOMPARE returns at once.
    unsigned char* pFrame = nullptr;
    const int nLen = processor.Req_PackageCmdData(cmd, nullPayload ? nullptr : Raw(payload), payload.size(),
                                                  static_cast<unsigned short>(param), pFrame);
    QVERIFY(pFrame);
    const QByteArray frame = Bytes(pFrame, nLen);
    delete[] pFrame;
    QCOMPARE(frame.toHex(' '), expected.toHex(' '));
}

void TestQelDataProcessor::dataFrameOfMaximumPayload()
{
    QelDataProcessor processor;
    // 247 is the largest payload a frame can take: 247 + 8 = 255 fills the length byte, and the
    // end byte makes 256 in all.
    QByteArray payload(247, char(0xFF));
    unsigned char* pFrame = nullptr;
    const int nLen = processor.Req_PackageCmdData(9, Raw(payload), payload.size(), 0xFFFF, pFrame);
    const QByteArray frame = Bytes(pFrame, nLen);
    delete[] pFrame;
    QCOMPARE(nLen, 256);
    QCOMPARE(quint8(frame.at(2)), quint8(0xFF));
    QCOMPARE(frame.mid(7, 247), payload);
    // The sum covers the 252 bytes from offset 2 to 253 and is stored at 254, just before the end
    // byte.
    QCOMPARE(quint8(frame.at(254)), Sum(frame, 2, 252));
    QCOMPARE(quint8(frame.at(255)), quint8(0xED));
}

void TestQelDataProcessor::dataFrameRefusesOversizedPayload()
{
    QelDataProcessor processor;
    QByteArray payload(248, 'x');
    unsigned char sentinel = 0;
    // The pointer starts out non-null, so the last check proves that a refused call resets it and
    // leaves the caller nothing to free.
    unsigned char* pFrame = &sentinel;
    // ignoreMessage also makes the test fail if the warning never comes, so the refusal has to be
    // logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused a payload of 248 bytes"));
    QCOMPARE(processor.Req_PackageCmdData(1, Raw(payload), payload.size(), 0, pFrame), 0);
    QVERIFY(pFrame == nullptr);
}

// A chunk frame adds 11 bytes to its payload: two sync bytes, length, command, reserved byte, two
// each for parameter and index, sum and end byte. So 300 bytes split into 128, 128 and 44 and give
// frames of 139, 139 and 55.
void TestQelDataProcessor::chunkFrames_data()
{
    QTest::addColumn<int>("dataLen");
    QTest::addColumn<QList<int>>("frameLens");

    QTest::newRow("empty") << 0 << QList<int>{11};
    QTest::newRow("one byte") << 1 << QList<int>{12};
    QTest::newRow("one full chunk") << 128 << QList<int>{139};
    QTest::newRow("one over") << 129 << QList<int>{139, 12};
    QTest::newRow("two full chunks") << 256 << QList<int>{139, 139};
    QTest::newRow("300 bytes") << 300 << QList<int>{139, 139, 55};
}

// Each frame: head with parameter 1000, index from 1, its slice of the data,
// checksum over length - 4 bytes, end byte.
void TestQelDataProcessor::chunkFrames()
{
    QFETCH(int, dataLen);
    QFETCH(QList<int>, frameLens);

    QelDataProcessor processor;
    QByteArray data = Pattern(dataLen);
    FrameList frames;
    // The command 0x1A7 does not fit in a byte, so the frames must carry A7.
    QVERIFY(processor.Req_PackageData(0x1A7, Raw(data), dataLen, frames.vec));
    QCOMPARE(int(frames.vec.size()), frameLens.size());
    int nOffset = 0;
    for (int i = 0; i < frameLens.size(); ++i) {
        const QByteArray frame = frames.at(size_t(i));
        // Payload size of this frame, which fixes where the sum (9 + n) and the end byte (10 + n)
        // must stand.
        const int n = frameLens.at(i) - 11;
        QCOMPARE(frame.size(), frameLens.at(i));
        // The length byte counts the frame without its end byte, so it is n + 10; a full chunk of
        // 128 gives 138.
        QCOMPARE(frame.left(7).toHex(' '), QByteArray::fromHex("A5 5A").append(char(n + 10)).append(char(0xA7))
                                                .append(QByteArray::fromHex("00 E8 03")).toHex(' '));
        QCOMPARE(quint8(frame.at(7)) | quint8(frame.at(8)) << 8, i + 1);
        QCOMPARE(frame.mid(9, n), data.mid(nOffset, n));
        QCOMPARE(quint8(frame.at(9 + n)), Sum(frame, 2, frame.size() - 4));
        QCOMPARE(quint8(frame.at(10 + n)), quint8(0xED));
        nOffset += n;
    }
    // The slices must add up to the input, so no tail is left unsent.
    QCOMPARE(nOffset, dataLen);
}

void TestQelDataProcessor::documentedChunkFrame()
{
    QelDataProcessor processor;
    QByteArray data = QByteArray::fromHex("AABBCC");
    FrameList frames;
    QVERIFY(processor.Req_PackageData(3, Raw(data), data.size(), frames.vec));
    QCOMPARE(int(frames.vec.size()), 1);
    // Three payload bytes give the length 13, or 0D. The bytes from there to CC add up to 813, and
    // 813 - 3 * 256 = 45 is the 2D before the end byte.
    QCOMPARE(frames.at(0).toHex(' '), QByteArray::fromHex("A5 5A 0D 03 00 E8 03 01 00 AA BB CC 2D ED").toHex(' '));
}

void TestQelDataProcessor::packagingAppendsToTheList()
{
    QelDataProcessor processor;
    QByteArray first = Pattern(10), second = Pattern(200);
    FrameList frames;
    QVERIFY(processor.Req_PackageData(1, Raw(first), first.size(), frames.vec));
    // Remembered to show that the second call leaves the existing record in place instead of
    // rebuilding the list.
    MYSERIALDATA* pFirst = frames.vec.front();
    const QByteArray firstFrame = frames.at(0);
    QVERIFY(processor.Req_PackageData(2, Raw(second), second.size(), frames.vec));
    // 10 bytes make one frame and 200 bytes make two, 128 and 72, so the list holds three.
    QCOMPARE(int(frames.vec.size()), 3);
    QCOMPARE(frames.vec.front(), pFirst);
    QCOMPARE(frames.at(0), firstFrame);
    QCOMPARE(quint8(frames.at(1).at(3)), quint8(2));
    QCOMPARE(quint8(frames.at(1).at(7)), quint8(1));  // a new call numbers from 1 again
}

void TestQelDataProcessor::packagingRefusesWhatWouldWrapTheIndex_data()
{
    QTest::addColumn<int>("dataLen");
    QTest::addColumn<bool>("nullData");
    // One byte more than 32767 full chunks needs a chunk 32768, which a signed 16-bit index would
    // show as -32768.
    QTest::newRow("32768 chunks") << 32767 * 128 + 1 << false;
    QTest::newRow("negative length") << -1 << false;
    QTest::newRow("length without data") << 10 << true;
}

void TestQelDataProcessor::packagingRefusesWhatWouldWrapTheIndex()
{
    QFETCH(int, dataLen);
    QFETCH(bool, nullData);
    QelDataProcessor processor;
    // The negative length goes to the processor as it is; the buffer just cannot have a size below
    // 0.
    QByteArray data(qMax(dataLen, 0), 'd');
    FrameList frames;
    QByteArray earlier = Pattern(5);
    // A record from an earlier call is in the list first, so the final count shows that a refused
    // call neither adds to the list nor clears it.
    QVERIFY(processor.Req_PackageData(1, Raw(earlier), earlier.size(), frames.vec));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("PackageData: refused"));
    QVERIFY(!processor.Req_PackageData(1, nullData ? nullptr : Raw(data), dataLen, frames.vec));
    QCOMPARE(int(frames.vec.size()), 1);
}

void TestQelDataProcessor::largestTransferEndsWithIndex32767()
{
    QelDataProcessor processor;
    // The exact limit, 32767 chunks of 128 bytes or 4194176 in all, must still be accepted; one
    // byte more is refused in the test above.
    QByteArray data = Pattern(32767 * 128);
    FrameList frames;
    QVERIFY(processor.Req_PackageData(1, Raw(data), data.size(), frames.vec));
    QCOMPARE(int(frames.vec.size()), 32767);
    const QByteArray last = frames.at(32766);
    // 32767 is 7FFF in hex, with the low byte first on the wire.
    QCOMPARE(last.mid(7, 2).toHex(' '), QByteArray("ff 7f"));
    QCOMPARE(last.mid(9, 128), data.right(128));
}

// A file image is the name's length in four bytes, the name, the data's length in four bytes and
// the data, both lengths with the low byte first.
void TestQelDataProcessor::fileImage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("image");

    QTest::newRow("five ASCII characters")
        << QString("hello") << QByteArray::fromHex("010203")
        << QByteArray::fromHex("05000000").append("hello").append(QByteArray::fromHex("03000000 010203"));
    // The three Chinese characters take 3 bytes each in UTF-8 and .bin takes 4, so the length is
    // 13, or 0D, and not the 7 characters of the name.
    QTest::newRow("name counted in UTF-8 bytes")
        << QString::fromUtf8("机器人.bin") << QByteArray::fromHex("FF")
        << QByteArray::fromHex("0D000000").append(QString::fromUtf8("机器人.bin").toUtf8())
               .append(QByteArray::fromHex("01000000 FF"));
    QTest::newRow("empty file") << QString("a") << QByteArray()
                                << QByteArray::fromHex("01000000").append("a").append(QByteArray(4, '\0'));
}

void TestQelDataProcessor::fileImage()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, image);

    QelDataProcessor processor;
    FrameList frames;
    // An empty file is passed as a null pointer with length 0, which must be accepted, unlike a
    // null pointer with a length.
    QVERIFY(processor.Req_PackageFile(7, name, data.isEmpty() ? nullptr : Raw(data), data.size(), frames.vec));
    QCOMPARE(int(frames.vec.size()), 1);
    const QByteArray frame = frames.at(0);
    // These images are shorter than 128 bytes, so each fits one chunk frame with its 11 extra
    // bytes.
    QCOMPARE(frame.size(), image.size() + 11);
    QCOMPARE(frame.mid(9, image.size()).toHex(' '), image.toHex(' '));
}

void TestQelDataProcessor::fileImageRefusesOversizedFile()
{
    QelDataProcessor processor;
    // With the name "hello" the image takes 13 bytes more than the data.
    QByteArray data = Pattern(32767 * 128 - 13);
    FrameList frames;
    // 4 + 5 + 4 = 13 bytes of lengths and name bring the image to exactly 32767 full chunks, the
    // most that can be numbered.
    QVERIFY(processor.Req_PackageFile(1, "hello", Raw(data), data.size(), frames.vec));
    QCOMPARE(int(frames.vec.size()), 32767);
    // The release has to empty the list as well: the last check expects it empty, and the
    // destructor releases it once more.
    ReleaseSerialDataList(frames.vec);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Req_PackageFile: refused"));
    // One more letter in the name takes the image a byte over the limit, although the data is
    // unchanged. The limit applies to the whole image.
    QVERIFY(!processor.Req_PackageFile(1, "hello!", Raw(data), data.size(), frames.vec));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Req_PackageFile: refused"));
    QVERIFY(!processor.Req_PackageFile(1, "hello", Raw(data), -1, frames.vec));
    QVERIFY(frames.vec.empty());
}

// The payload is one byte for the name's length, the name, and the 16-bit value with its low byte
// first, so 0x1234 ends each row as 34 12.
void TestQelDataProcessor::beginFilePayload_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("nullName");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("four-byte name") << QByteArray("a.mp") << false
                                    << QByteArray::fromHex("04").append("a.mp").append(QByteArray::fromHex("3412"));
    QTest::newRow("empty name") << QByteArray() << false << QByteArray::fromHex("00 34 12");
    // A null name keeps its stated length and is filled with zeros, whereas a null payload in a
    // data frame is dropped together with its length.
    QTest::newRow("missing name is zeros") << QByteArray("abc") << true << QByteArray::fromHex("03 000000 3412");
    // 255 is the longest name its one-byte length can state.
    QTest::newRow("longest name") << QByteArray(255, 'n') << false
                                  << QByteArray::fromHex("FF").append(QByteArray(255, 'n')).append(QByteArray::fromHex("3412"));
}

void TestQelDataProcessor::beginFilePayload()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, nullName);
    QFETCH(QByteArray, expected);

    QelDataProcessor processor;
    unsigned char* pOut = nullptr;
    const int nLen = processor.Req_PackageBeginSendFileData(nullName ? nullptr : Raw(name), name.size(), 0x1234, pOut);
    const QByteArray payload = Bytes(pOut, nLen);
    delete[] pOut;
    // One length byte and the two bytes of the value make up the 3.
    QCOMPARE(nLen, name.size() + 3);
    QCOMPARE(payload.toHex(' '), expected.toHex(' '));
}

void TestQelDataProcessor::beginFilePayloadRefusesBadNameLength_data()
{
    QTest::addColumn<int>("nameLen");
    QTest::newRow("negative") << -1;
    QTest::newRow("256") << 256;
}

void TestQelDataProcessor::beginFilePayloadRefusesBadNameLength()
{
    QFETCH(int, nameLen);
    QelDataProcessor processor;
    // The buffer is longer than 256 bytes, so that row is refused for its length alone and not for
    // lack of data behind the pointer.
    QByteArray name(300, 'n');
    unsigned char sentinel = 0;
    // As with oversized data frames, a non-null start value shows that the refusal sets the
    // pointer to null.
    unsigned char* pOut = &sentinel;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused a file name length"));
    QCOMPARE(processor.Req_PackageBeginSendFileData(Raw(name), nameLen, 1, pOut), 0);
    QVERIFY(pOut == nullptr);
}

void TestQelDataProcessor::beginFilePayloadLogsItsLines()
{
    QelDataProcessor processor;
    QByteArray name(260, 'n');
    unsigned char* pOut = nullptr;
    // Capturing starts after the processor is built and takes in its category alone, so the exact
    // comparison sees the lines of this one call.
    CapturedMessages capture(kProtocolCategory);
    processor.Req_PackageBeginSendFileData(Raw(name), 200, 1, pOut);
    delete[] pOut;
    // The lines are compared in order and word for word. The 203 is the 200 bytes of the name plus
    // 3.
    QCOMPARE(capture.all(), QStringList({"123:len 200", "123:nFileNameLen 200", "nOutLen : 203",
                                         "QelDataProcessor::Req_PackageBeginSendFileData :"}));
}

// The count decides how much is dumped, not the size of the buffer: a count of 0 leaves just the
// heading and the closing line, and the fourth byte, 7B, is not printed. Each byte is a message of
// its own.
void TestQelDataProcessor::printDataDumpsEachByte_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("nothing") << QByteArray::fromHex("0A") << 0 << QStringList({"Send Data:", "\n"});
    QTest::newRow("three of four") << QByteArray::fromHex("0AFF007B") << 3
                                   << QStringList({"Send Data:", "0a ", "ff ", "00 ", "\n"});
}

void TestQelDataProcessor::printDataDumpsEachByte()
{
    QFETCH(QByteArray, data);
    QFETCH(int, count);
    QFETCH(QStringList, lines);
    QelDataProcessor processor;
    CapturedMessages capture(kProtocolCategory);
    processor.Print_Data(Raw(data), static_cast<unsigned char>(count));
    QCOMPARE(capture.all(), lines);
}

// The stores are cleared while empty, and the pool a second time, before packaging must still
// work. Clearing therefore needs no earlier transfer.
void TestQelDataProcessor::clearingEmptyStoresKeepsProcessorUsable()
{
    QelDataProcessor processor;
    processor.clearDataPool();
    processor.clearDataCache();
    processor.clearDataPool();
    QByteArray data = Pattern(3);
    FrameList frames;
    QVERIFY(processor.Req_PackageData(3, Raw(data), data.size(), frames.vec));
    QCOMPARE(int(frames.vec.size()), 1);
}

// With no controller there is nowhere to send: no controller is made for
// the frames, no chunk counts as sent, and the failure says the robot is not
// connected. The results stay true: building the frames went well.
void TestQelDataProcessor::sendWithoutControllerSendsNothing()
{
    // The controller is a global, so the test first makes sure that none exists; otherwise the
    // sends would go to it.
    QVERIFY(!g_pRobotController);
    QelDataProcessor processor;
    QSignalSpy progress(&processor, &QelDataProcessor::sigUpdateProgress);
    QByteArray data = Pattern(300);
    RobotSystemError dataFailure;
    RobotSystemError fileFailure;
    RobotSystemError emptyFileFailure;
    // Only the failure argument tells that nothing was sent, as the result is about building the
    // frame. A caller that ignores it sees a success.
    QVERIFY(processor.Req_SendData(1, Raw(data), 2, 1200, &dataFailure));
    QVERIFY(processor.Req_SendFile(3, Raw(data), data.size(), &fileFailure));
    // An empty file still makes one frame, so there is something to send and the same failure must
    // be reported.
    QVERIFY(processor.Req_SendFile(3, nullptr, 0, &emptyFileFailure));
    // The failure argument may be left out, and a null payload with length 0 is accepted.
    QVERIFY(processor.Req_SendData(2, nullptr, 0, 0));
    QVERIFY(!g_pRobotController);
    QCOMPARE(progress.count(), 0);
    const RobotSystemError notConnected = RobotSystemError::fromCode(ERROR_DEVICE_NOT_CONNECTED);
    // Both kind and code are compared with what fromCode gives, so the three sends must report the
    // same error as a direct lookup of that code.
    for (const RobotSystemError& failure : {dataFailure, fileFailure, emptyFileFailure}) {
        QVERIFY(failure.isError());
        QCOMPARE(failure.kind, notConnected.kind);
        QCOMPARE(failure.nCode, notConnected.nCode);
    }
}

// Data and files have different limits: a single frame takes 247 bytes, while a file is split and
// may have up to 32767 chunks. Both go through the same checks below.
void TestQelDataProcessor::sendRefusesWhatCannotBeFramed_data()
{
    QTest::addColumn<bool>("file");
    QTest::addColumn<int>("dataLen");
    QTest::addColumn<bool>("nullData");
    QTest::newRow("data over 247") << false << 248 << false;
    QTest::newRow("file over 32767 chunks") << true << 32767 * 128 + 1 << false;
    QTest::newRow("file of negative length") << true << -5 << false;
    QTest::newRow("file without data") << true << 10 << true;
}

void TestQelDataProcessor::sendRefusesWhatCannotBeFramed()
{
    QFETCH(bool, file);
    QFETCH(int, dataLen);
    QFETCH(bool, nullData);
    QelDataProcessor processor;
    QSignalSpy progress(&processor, &QelDataProcessor::sigUpdateProgress);
    QByteArray data(qMax(dataLen, 0), 'd');
    unsigned char* pData = nullData ? nullptr : Raw(data);
    // The pattern is kept short because the two operations word their refusals differently but
    // share this word.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
    // Here the result is false, unlike a send without a controller: the frames could not be built
    // at all.
    QVERIFY(!(file ? processor.Req_SendFile(1, pData, dataLen) : processor.Req_SendData(1, pData, dataLen, 0)));
    // Progress stands for chunks that were sent, so a refused transfer must not report any.
    QCOMPARE(progress.count(), 0);
}

// Pins the class name as a string and QObject as the direct base, which code that goes by the
// meta-object can rely on.
void TestQelDataProcessor::metaObjectName()
{
    QCOMPARE(QelDataProcessor::staticMetaObject.className(), "QelDataProcessor");
    QCOMPARE(QelDataProcessor::staticMetaObject.superClass(), &QObject::staticMetaObject);
}

// The guiless main runs the tests without a display. The include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestQelDataProcessor)
#include "tst_qeldataprocessor.moc"
