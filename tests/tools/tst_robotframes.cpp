// What robot-sim makes of the bytes it receives: frames cut from a stream
// with garbage in it, repeats collapsed, chunked transfers put back together.
// The frames come from the link library's own builders.
#include "FrameDecoder.h"
#include "FrameRun.h"
#include "LineSplitter.h"
#include "TransferAssembler.h"

#include "RobotCmd.h"
#include "qeldataprocessor.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Builds one data frame with the link library. The payload is copied first because
// Req_PackageCmdData takes a pointer to writable bytes, while the caller's array is const. The
// library hands back the frame through pFrame.
QByteArray dataFrame(int nCmd, const QByteArray& payload, unsigned short nParam)
{
    QelDataProcessor processor;
    unsigned char* pFrame = nullptr;
    QByteArray bytes = payload;
    const int nLen = processor.Req_PackageCmdData(nCmd, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), nParam, pFrame);
    // The buffer that came back through pFrame belongs to the caller. The array form of unique_ptr
    // releases it with delete[], and the returned QByteArray holds its own copy, so nothing points
    // into the buffer afterwards.
    const std::unique_ptr<unsigned char[]> frame(pFrame);
    return QByteArray(reinterpret_cast<const char*>(frame.get()), nLen);
}

// Cuts data into chunk frames as the library does for a file: 128 bytes of data to a chunk, with
// the remainder in the last one. So 384 bytes give 3 frames, and 200 bytes give 2 (128 + 72). The
// frames come back in sending order, which the tests use to pick a chunk by its index.
QList<QByteArray> chunkFrames(int nCmd, const QByteArray& data)
{
    QelDataProcessor processor;
    std::vector<MYSERIALDATA*> records;
    QByteArray bytes = data;
    processor.Req_PackageData(nCmd, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), records);
    QList<QByteArray> frames;
    for (MYSERIALDATA* pRecord : records) {
        // The bytes are copied before the record is deleted; the frame must not refer to pData
        // after that.
        frames << QByteArray(reinterpret_cast<const char*>(pRecord->pData), pRecord->nLen);
        delete pRecord;
    }
    return frames;
}

// Builds the frame that announces a transfer, in two steps: the library packs the name and the
// chunk count into a payload, and dataFrame() wraps that payload with parameter 0. nCmd has to be
// the command the chunks are sent with. The count is narrowed to 16 bits, so it has to stay below
// 65536.
QByteArray announcement(int nCmd, const QByteArray& name, int nChunks)
{
    QelDataProcessor processor;
    unsigned char* pPayload = nullptr;
    QByteArray nameBytes = name;
    const int nLen = processor.Req_PackageBeginSendFileData(reinterpret_cast<unsigned char*>(nameBytes.data()), nameBytes.size(),
                                                            static_cast<unsigned short>(nChunks), pPayload);
    const std::unique_ptr<unsigned char[]> payload(pPayload);
    return dataFrame(nCmd, QByteArray(reinterpret_cast<const char*>(payload.get()), nLen), 0);
}

// Copies a ready-made command frame into the byte array type that the decoder is fed with.
QByteArray commandFrame(const RobotCmdFrame& frame)
{
    return QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()));
}

// Writes decoded items as one line of text, so that a whole stream is checked with one comparison
// and a failure shows what was decoded. Garbage becomes "garbage:" and its hex digits. A frame
// becomes kind, command, parameter, payload and checksum verdict: command 5 with parameter 1000
// and payload 01 02 reads "data:5:1000:0102:ok".
QString summary(const std::vector<FrameDecoder::Item>& items)
{
    QStringList parts;
    for (const FrameDecoder::Item& item : items) {
        if (!item.bIsFrame) {
            parts << QStringLiteral("garbage:%1").arg(QString::fromLatin1(item.garbage.toHex()));
            continue;
        }
        const RobotFrame& f = item.frame;
        const QString strKind = f.kind == RobotFrame::Kind::Command ? QStringLiteral("command") : QStringLiteral("data");
        parts << QStringLiteral("%1:%2:%3:%4:%5")
                     .arg(strKind)
                     .arg(f.nCommand)
                     .arg(f.nParam)
                     .arg(QString::fromLatin1(f.payload.toHex()))
                     .arg(f.bChecksumOk ? QStringLiteral("ok") : QStringLiteral("bad"));
    }
    return parts.join(QLatin1Char(' '));
}

// Every frame decoded from the stream, and the garbage between them; with
// bFlush false, only what the decoder handed out as the bytes came.
std::vector<FrameDecoder::Item> decodeAll(const QByteArray& stream, bool bByteByByte, bool bFlush = true)
{
    FrameDecoder decoder;
    std::vector<FrameDecoder::Item> items;
    // The stream goes in as one read or as reads of a single byte. For an empty stream the step is
    // 0, but the loop does not run then, so it cannot spin.
    const int nStep = bByteByByte ? 1 : stream.size();
    for (int i = 0; i < stream.size(); i += nStep) {
        const std::vector<FrameDecoder::Item> more = decoder.feed(stream.mid(i, nStep));
        items.insert(items.end(), more.begin(), more.end());
    }
    // What the decoder still holds at the end, such as the start of a frame that never completes,
    // comes out only through flush(). Leaving the flush out shows what was released by the bytes
    // alone.
    if (bFlush) {
        const std::vector<FrameDecoder::Item> rest = decoder.flush();
        items.insert(items.end(), rest.begin(), rest.end());
    }
    // Garbage reported in pieces is one stretch of garbage.
    std::vector<FrameDecoder::Item> merged;
    // How garbage is split into items may depend on the size of the reads. Joining neighbouring
    // pieces lets one expected text serve both ways of feeding; frames are never joined, so
    // repeated frames stay countable.
    for (const FrameDecoder::Item& item : items) {
        if (!item.bIsFrame && !merged.empty() && !merged.back().bIsFrame)
            merged.back().garbage += item.garbage;
        else
            merged.push_back(item);
    }
    return merged;
}

// Decodes bytes that should be exactly one frame, without a flush. Anything else gives a default
// RobotFrame and no failure here, so a wrong input shows up later, in the caller's comparison.
RobotFrame decodeOne(const QByteArray& bytes)
{
    FrameDecoder decoder;
    const std::vector<FrameDecoder::Item> items = decoder.feed(bytes);
    return items.size() == 1 && items.front().bIsFrame ? items.front().frame : RobotFrame();
}

// What the simulator does with a frame that could be a chunk.
QStringList consume(TransferAssembler& assembler, const QByteArray& bytes)
{
    const RobotFrame frame = decodeOne(bytes);
    // The bytes of a frame do not settle whether it is a chunk: the assembler decides from the
    // transfers it has in progress, so it is asked before the frame is converted. Announcements
    // take this path too. The result is the list of log lines the frame caused, which may be
    // empty.
    return assembler.consume(assembler.takesAsChunk(frame) ? frame.asChunk() : frame);
}

// Lists the files below a folder, with paths relative to it. Hidden files are included so that one
// saved under a name with a leading dot is not missed. The iterator promises no order, so a
// comparison with more than one expected file would have to sort first. A folder that does not
// exist gives an empty list.
QStringList filesUnder(const QString& strDir)
{
    QStringList files;
    QDirIterator it(strDir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(strDir).relativeFilePath(it.next());
    return files;
}

} // namespace

// Qt Test runs the private slots as tests and calls the slot with the same name plus _data first
// to get its rows. A test runs once for each row, with new local objects, so no decoder or
// assembler state passes from one row to the next.
class TestRobotFrames : public QObject
{
    Q_OBJECT

private slots:
    void decodesStreams_data();
    void decodesStreams();
    void handsOutAFrameOnItsLastByte_data();
    void handsOutAFrameOnItsLastByte();
    void collapsesRepeats_data();
    void collapsesRepeats();
    void reassemblesAnnouncedTransfer();
    void keepsReceivedNamesInsideTheOutputFolder_data();
    void keepsReceivedNamesInsideTheOutputFolder();
    void abandonsTransferWithMissingChunk();
    void transferSentAgainAfterAnInterruptedOne_data();
    void transferSentAgainAfterAnInterruptedOne();
    void neverWritesThroughALinkInTheOutputFolder();
    void searchesEachCommandByteOnce_data();
    void searchesEachCommandByteOnce();
};

// Rows pair a raw stream with the text summary() must give for it. The string literals streamed
// into a row are stored as QString, which is why the expected column has that type, while the
// streams are QByteArray objects.
void TestRobotFrames::decodesStreams_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QString>("expected");

    const QByteArray data = dataFrame(5, QByteArray::fromHex("0102"), 1000);
    const QByteArray cmd04 = commandFrame(RobotCmd04_Byte(5));
    const QByteArray cmd03 = commandFrame(RobotCmd03_Empty());
    QByteArray badChecksum = cmd04;
    // The change touches byte 8 alone. The payload still reads 05 00 00 00 in the expected text,
    // and the verdict turns from ok to bad.
    badChecksum[8] = static_cast<char>(badChecksum.at(8) + 1);
    QByteArray badEnd = data;
    // The last byte is replaced, so the frame has a good head and length but no valid end.
    badEnd[badEnd.size() - 1] = 0x00;

    QTest::newRow("data frame") << data << "data:5:1000:0102:ok";
    QTest::newRow("FA AF command") << cmd04 << "command:4:0:05000000:ok";
    QTest::newRow("FC CF command") << cmd03 << "command:3:0:00000000:ok";
    QTest::newRow("garbage before") << QByteArray::fromHex("0011") + cmd04 << "garbage:0011 command:4:0:05000000:ok";
    QTest::newRow("garbage between") << cmd03 + QByteArray::fromHex("ff") + data
                                     << "command:3:0:00000000:ok garbage:ff data:5:1000:0102:ok";
    // The garbage starts like a data frame and ends in fa, the first byte of an FA AF command,
    // directly before a real FC CF command. The decoder has to give up both false starts without
    // losing a byte of the real frame.
    QTest::newRow("false sync in garbage") << QByteArray::fromHex("a55a03fa") + cmd03
                                           << "garbage:a55a03fa command:3:0:00000000:ok";
    // A wrong checksum does not make a frame garbage: it is handed out with its contents and
    // marked bad, so that the log can show it.
    QTest::newRow("bad checksum still a frame") << badChecksum << "command:4:0:05000000:bad";
    // A wrong end byte does make garbage of the whole frame, head included. The search then has to
    // go on inside the rejected bytes, and the command behind them is still found.
    QTest::newRow("wrong end byte, next frame found") << badEnd + cmd04
                                                      << "garbage:" + QString::fromLatin1(badEnd.toHex()) + " command:4:0:05000000:ok";
    // The stream stops inside what could still become a data frame. Once decodeAll() has flushed
    // the decoder, the four bytes must count as garbage.
    QTest::newRow("head that never completes") << cmd04 + QByteArray::fromHex("a55aff01")
                                               << "command:4:0:05000000:ok garbage:a55aff01";
    // 100 false heads of 3 bytes make 300 bytes of garbage, more than a single resynchronisation.
    // All of it must come out as garbage, and the five frames after it must be decoded one by one,
    // not merged.
    const QByteArray flood = QByteArray::fromHex("a55aff").repeated(100);
    QTest::newRow("flood of false data heads, then five frames")
        << flood + cmd04.repeated(5)
        << "garbage:" + QString::fromLatin1(flood.toHex()) + QStringLiteral(" command:4:0:05000000:ok").repeated(5);
    // A lone fa may be the first byte of a command, so it can be judged only when the stream is
    // known to have ended.
    QTest::newRow("sync bytes at the very end") << cmd04 + QByteArray::fromHex("fa") << "command:4:0:05000000:ok garbage:fa";
}

void TestRobotFrames::decodesStreams()
{
    QFETCH(QByteArray, stream);
    QFETCH(QString, expected);
    // The same text is expected for one large read and for single bytes: how a stream is cut into
    // reads must not change what is decoded.
    QCOMPARE(summary(decodeAll(stream, false)), expected);
    QCOMPARE(summary(decodeAll(stream, true)), expected);
}

// The streams open with a false head and go on with a real frame. The expected text is what must
// be out once the last byte is in, with no flush to help.
void TestRobotFrames::handsOutAFrameOnItsLastByte_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QString>("expected");

    const QByteArray cmd04 = commandFrame(RobotCmd04_Byte(5));
    const QByteArray cmd03 = commandFrame(RobotCmd03_Empty());
    const QByteArray data = dataFrame(5, QByteArray::fromHex("0102"), 1000);
    QTest::newRow("false data head, FA AF command") << QByteArray::fromHex("a55aff") + cmd04 << "garbage:a55aff command:4:0:05000000:ok";
    QTest::newRow("false data head, FC CF command") << QByteArray::fromHex("a55aff") + cmd03 << "garbage:a55aff command:3:0:00000000:ok";
    QTest::newRow("false data head, data frame") << QByteArray::fromHex("a55aff") + data << "garbage:a55aff data:5:1000:0102:ok";
    // Two false heads in a row: giving up the first leads straight to the second, which must be
    // given up as well before the command is seen.
    QTest::newRow("two false heads, then a frame") << QByteArray::fromHex("a55affa55af0") + cmd04
                                                   << "garbage:a55affa55af0 command:4:0:05000000:ok";
    // Here the false start is that of a command and not of a data frame, and the real frame is of
    // the other command type.
    QTest::newRow("false command head, then a frame") << QByteArray::fromHex("faaf00") + cmd03
                                                      << "garbage:faaf00 command:3:0:00000000:ok";
    // One byte short, the command is not handed out yet: a frame that looks right so far is not
    // reported before its end is seen.
    QTest::newRow("a frame waits for its last byte") << QByteArray::fromHex("a55aff") + cmd04.left(cmd04.size() - 1) << "";
}

// A good frame behind a head that never completes is not held back until
// more bytes come or the line goes quiet: the oracle logs it as it arrives.
void TestRobotFrames::handsOutAFrameOnItsLastByte()
{
    QFETCH(QByteArray, stream);
    QFETCH(QString, expected);
    // The last argument turns the flush off, and the test depends on it. With a flush, a decoder
    // that held the frame back until the end would pass as well.
    QCOMPARE(summary(decodeAll(stream, false, false)), expected);
    QCOMPARE(summary(decodeAll(stream, true, false)), expected);
}

// Rows give the frames in order of arrival and the log lines they must be reduced to. The lines
// are compared in full, so the padding between the columns counts too.
void TestRobotFrames::collapsesRepeats_data()
{
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<QStringList>("expected");

    QList<QByteArray> same;
    QList<QByteArray> countdown;
    QList<QByteArray> fixedCommandDifferentParam;
    for (int i = 0; i < 5; ++i) {
        same << commandFrame(RobotCmd04_Byte(5));
        // The parameter falls by 250 a frame: 1200, 950, 700, 450, 200. The run is therefore
        // described as "param 1200..200" with x5.
        countdown << dataFrame(1, QByteArray::fromHex("aa"), static_cast<unsigned short>(1200 - 250 * i));
        fixedCommandDifferentParam << dataFrame(2, QByteArray::fromHex("aa"), static_cast<unsigned short>(1200 - 250 * i));
    }
    QTest::newRow("five identical") << same << QStringList {"command  cmd 0x04  data 05 00 00 00       len 4    checksum ok  x5"};
    QTest::newRow("countdown of command 1") << countdown << QStringList {"data     cmd 0x01  param 1200..200        len 1    checksum ok  x5"};
    // The parameters fall from 1200 to 950 exactly as in the countdown, but the command is 2.
    // Falling parameters join a run for command 1, so these two frames stay two lines.
    QTest::newRow("other commands do not count down") << fixedCommandDifferentParam.mid(0, 2)
                                                      << QStringList {"data     cmd 0x02  param 1200             len 1    checksum ok  x1",
                                                                      "data     cmd 0x02  param 950              len 1    checksum ok  x1"};
    // Two equal commands and then a data frame: the first run closes with x2, and the new frame
    // starts a run of its own with x1.
    QTest::newRow("a new frame ends the run") << same.mid(0, 2) + countdown.mid(0, 1)
                                              << QStringList {"command  cmd 0x04  data 05 00 00 00       len 4    checksum ok  x2",
                                                              "data     cmd 0x01  param 1200             len 1    checksum ok  x1"};
}

// Groups frames into runs: a frame that continues the current run is added to it, and any other
// closes that run, whose line is written, and opens the next.
void TestRobotFrames::collapsesRepeats()
{
    QFETCH(QList<QByteArray>, frames);
    QFETCH(QStringList, expected);
    QStringList lines;
    std::unique_ptr<FrameRun> pRun;
    for (const QByteArray& bytes : frames) {
        const RobotFrame frame = decodeOne(bytes);
        // The question comes before add(), because a frame that does not belong must not change
        // the run that is about to be described.
        if (pRun && pRun->continuesWith(frame)) {
            pRun->add(frame);
            continue;
        }
        if (pRun)
            lines << pRun->describe();
        pRun.reset(new FrameRun(frame));
    }
    // No later frame closes the last run, so its line is written here. This needs at least one
    // frame in the row: with none, pRun would be null.
    lines << pRun->describe();
    QCOMPARE(lines, expected);
}

// Sends an announcement and then its chunks, and follows them to the saved file: one line for the
// announcement, one when the last chunk is in, and the same bytes on disk.
void TestRobotFrames::reassemblesAnnouncedTransfer()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TransferAssembler assembler(dir.path() + QStringLiteral("/out"));
    QByteArray content;
    for (int i = 0; i < 384; ++i)  // a multiple of 128: only the announcement tells where it ends
        content.append(static_cast<char>(i * 7));
    // 384 bytes are three full chunks of 128. The content i * 7 wraps at 256, so chunk 2 differs
    // from chunk 1 while chunk 3 carries the same bytes as chunk 1; the final comparison thus also
    // shows that equal data in another chunk is not dropped as a repeat.
    const QList<QByteArray> chunks = chunkFrames(3, content);
    QCOMPARE(chunks.size(), 3);

    QCOMPARE(consume(assembler, announcement(3, "motion.bin", chunks.size())),
             QStringList {QStringLiteral("announced: file \"motion.bin\", 3 chunks")});
    QStringList lines;
    for (const QByteArray& chunk : chunks)
        lines << consume(assembler, chunk);
    // The chunks before the last one cause no line. The single line here is the one for the
    // completed transfer.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(QStringLiteral("transfer complete: cmd 0x03, 3 chunks, 384 bytes -> ")), qPrintable(lines.first()));
    QFile file(dir.path() + QStringLiteral("/out/motion.bin"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

// Rows give an announced name and the path, relative to the temporary folder, where the file must
// end up. A name with a separator, a control character or bytes that are not UTF-8 is replaced by
// transfer-1.bin, as is "..".
void TestRobotFrames::keepsReceivedNamesInsideTheOutputFolder_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("savedAs");
    QTest::newRow("plain") << QByteArray("a.bin") << "out/a.bin";
    QTest::newRow("parent folder") << QByteArray("../escaped.bin") << "out/transfer-1.bin";
    QTest::newRow("dot dot") << QByteArray("..") << "out/transfer-1.bin";
    QTest::newRow("sub folder") << QByteArray("sub/x.bin") << "out/transfer-1.bin";
    QTest::newRow("backslash") << QByteArray("..\\x.bin") << "out/transfer-1.bin";
    QTest::newRow("control character") << QByteArray("a\x01b.bin") << "out/transfer-1.bin";
    QTest::newRow("not UTF-8") << QByteArray("a\xff.bin") << "out/transfer-1.bin";
    // Qt takes a path that starts with a colon for a resource, absolute.
    QTest::newRow("leading colon") << QByteArray(":2A.bin") << "out/:2A.bin";
}

void TestRobotFrames::keepsReceivedNamesInsideTheOutputFolder()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, savedAs);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TransferAssembler assembler(dir.path() + QStringLiteral("/out"));
    // The announcement promises one chunk, so the five bytes of "hello" complete the transfer at
    // once.
    consume(assembler, announcement(7, name, 1));
    const QStringList lines = consume(assembler, chunkFrames(7, "hello").first());
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(QStringLiteral("transfer complete")), qPrintable(lines.first()));
    // The listing starts at the temporary folder, one level above out. A file written to the
    // parent folder would therefore appear in it, and the comparison would fail.
    QCOMPARE(filesUnder(dir.path()), QStringList {savedAs});
    // A name not used says why.
    const bool bFellBack = savedAs != QLatin1String("out/") + QString::fromUtf8(name);
    // The reason must be there when the name was replaced and absent when it was used. Bytes that
    // are not UTF-8 turn into a replacement character in fromUtf8(), so that row counts as
    // replaced too.
    QCOMPARE(lines.first().contains(QStringLiteral(", so it is saved as transfer-1.bin)")), bFellBack);
}

void TestRobotFrames::abandonsTransferWithMissingChunk()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TransferAssembler assembler(dir.path() + QStringLiteral("/out"));
    // 300 bytes make chunks of 128, 128 and 44. The third is short, and a short chunk would
    // normally end a transfer that was not announced.
    const QList<QByteArray> chunks = chunkFrames(3, QByteArray(300, 'x'));
    QCOMPARE(consume(assembler, chunks.at(0)), QStringList());
    // Chunk 3 where 2 was due is taken as a chunk, so that the gap is
    // reported (not shown as a data frame), and it does not finish the
    // transfer although it is short.
    const RobotFrame third = decodeOne(chunks.at(2));
    QVERIFY(assembler.takesAsChunk(third));
    // The frame is converted by hand here, since takesAsChunk() has just been checked on its own.
    // With no announcement the total is unknown, hence "1 of ?".
    QCOMPARE(assembler.consume(third.asChunk()),
             QStringList {QStringLiteral("transfer abandoned after 1 of ? chunks: chunk 3 arrived where 2 was due")});
    // An abandoned transfer leaves nothing behind, not even a partial file.
    QCOMPARE(filesUnder(dir.path()), QStringList());
}

void TestRobotFrames::transferSentAgainAfterAnInterruptedOne_data()
{
    QTest::addColumn<bool>("bAnnounced");
    QTest::addColumn<QString>("strAbandoned");
    QTest::addColumn<QString>("strSavedAs");
    QTest::newRow("announced") << true << "transfer abandoned after 1 of 3 chunks: a new transfer was announced"
                               << "out/b.bin";
    // Without an announcement there is no name, so a numbered one is used. It is transfer-2.bin
    // because the interrupted transfer has already taken number 1, although it saved no file.
    QTest::newRow("not announced") << false << "transfer abandoned after 1 of ? chunks: a new transfer began"
                                   << "out/transfer-2.bin";
}

// The first file stopped after its chunk 1; the next one, of the same
// command, comes whole: its chunk 1 is no repeat of the other's, and none of
// its chunks run on into the first file.
void TestRobotFrames::transferSentAgainAfterAnInterruptedOne()
{
    QFETCH(bool, bAnnounced);
    QFETCH(QString, strAbandoned);
    QFETCH(QString, strSavedAs);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TransferAssembler assembler(dir.path() + QStringLiteral("/out"));
    const QList<QByteArray> first = chunkFrames(3, QByteArray(384, 'a'));
    // 200 bytes make chunks of 128 and 72. The short second chunk ends the transfer in the row
    // where no announcement gives the count.
    const QByteArray second = QByteArray(200, 'b');
    const QList<QByteArray> chunks = chunkFrames(3, second);
    QStringList lines;
    if (bAnnounced)
        lines << consume(assembler, announcement(3, "a.bin", first.size()));
    // Just the first of three chunks is sent, which leaves the assembler in the middle of a
    // transfer when the next one starts.
    lines << consume(assembler, first.at(0));
    if (bAnnounced)
        lines << consume(assembler, announcement(3, "b.bin", chunks.size()));
    for (const QByteArray& chunk : chunks)
        lines << consume(assembler, chunk);
    // The line is looked for anywhere in the list, because the announced row has extra lines
    // around it. The completion line, in contrast, must be the last.
    QVERIFY2(lines.contains(strAbandoned), qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(lines.last().startsWith(QStringLiteral("transfer complete: cmd 0x03, 2 chunks, 200 bytes")),
             qPrintable(lines.join(QLatin1Char('\n'))));
    // A single file is expected: the interrupted transfer must not leave one, and the saved one
    // must hold the second content with no 'a' in it.
    QCOMPARE(filesUnder(dir.path()), QStringList{strSavedAs});
    QFile saved(dir.path() + QLatin1Char('/') + strSavedAs);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), second);
}

// The announced name already exists in the output folder as a link to a file outside it. Opening
// that path for writing would follow the link and overwrite the target, so the transfer must
// complete without being saved.
void TestRobotFrames::neverWritesThroughALinkInTheOutputFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out")));
    const QString strVictim = dir.filePath(QStringLiteral("victim.txt"));
    QFile victim(strVictim);
    QVERIFY(victim.open(QIODevice::WriteOnly) && victim.write("keep") == 4);
    // Closing writes out the buffered bytes and lets the same QFile be opened again for reading at
    // the end.
    victim.close();
    QVERIFY(QFile::link(strVictim, dir.filePath(QStringLiteral("out/a.bin"))));
    TransferAssembler assembler(dir.path() + QStringLiteral("/out"));
    consume(assembler, announcement(7, "a.bin", 1));
    const QStringList lines = consume(assembler, chunkFrames(7, "hello").first());
    QCOMPARE(lines.size(), 1);
    // The line must end with the reason and the path of the link, so that the log tells where the
    // file would have gone.
    QVERIFY2(lines.first().endsWith(QStringLiteral("NOT saved: %1 is a symbolic link").arg(dir.filePath(QStringLiteral("out/a.bin")))),
             qPrintable(lines.first()));
    QVERIFY(victim.open(QIODevice::ReadOnly));
    // The target still holds its four bytes: it was neither replaced nor truncated.
    QCOMPARE(victim.readAll(), QByteArray("keep"));
}

// Rows give the input, the size of a read and the lines expected from it. The long line of 4 MiB
// arrives in 1024 reads of 4 KiB; starting again from its beginning at each read would search over
// 2 thousand million bytes instead of about 4 million.
void TestRobotFrames::searchesEachCommandByteOnce_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("nPiece");  // the size of each read
    QTest::addColumn<QList<QByteArray>>("expected");

    // A line as long as this one took 19.7 s when every read searched
    // the whole line again.
    const QByteArray longLine(4 * 1024 * 1024, ' ');
    QTest::newRow("long line in reads of 4 KiB") << longLine + "\nquit\n" << 4096 << QList<QByteArray> {longLine, "quit"};
    // Text without a newline gives no line yet, but its bytes still have to be searched once and
    // no more.
    QTest::newRow("long line, no newline yet") << longLine << 4096 << QList<QByteArray>();
    // The empty line between two newlines is handed out as an empty entry, while the final "quit"
    // has no newline and is held back.
    QTest::newRow("lines byte by byte") << QByteArray("plug\nsend 01 02\n\nquit") << 1
                                        << QList<QByteArray> {"plug", "send 01 02", ""};
    QTest::newRow("lines in one read") << QByteArray("plug\nunplug\nquit\n") << 4096
                                       << QList<QByteArray> {"plug", "unplug", "quit"};
}

// Reading robot-sim's commands costs the length of the input: every byte is
// searched for a newline once, however many reads its line took.
void TestRobotFrames::searchesEachCommandByteOnce()
{
    // The pieces are passed as pointer and length, and qMin shortens the last one: "\nquit\n"
    // after the long line leaves a final read of 6 bytes.
    QFETCH(QByteArray, stream);
    QFETCH(int, nPiece);
    QFETCH(QList<QByteArray>, expected);
    LineSplitter splitter;
    QList<QByteArray> lines;
    for (int i = 0; i < stream.size(); i += nPiece)
        lines << splitter.feed(stream.constData() + i, qMin(nPiece, stream.size() - i));
    QCOMPARE(lines, expected);
    // The cost is checked with a count of bytes and not with a clock, so the result does not
    // depend on the speed of the machine. The count must equal the input length exactly: more
    // means a byte was searched twice, less means one was skipped.
    QCOMPARE(splitter.bytesSearched(), qint64(stream.size()));
}

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc file
// has to be included below, because the class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestRobotFrames)
#include "tst_robotframes.moc"
