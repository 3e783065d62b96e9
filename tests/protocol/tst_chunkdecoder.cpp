// Differential check of the chunked format: random data is chunked by the
// processor and read back by a reader written from the frame layout alone,
// which must give back the same bytes with indexes 1..n.
#include "ChunkFields.h"
#include "FrameSplitter.h"
#include "qeldataprocessor.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// A fixed seed gives the same rounds on each run, and the failure text names it with the round.
const quint32 kSeed = 0x7A5E11;

} // namespace

class TestChunkDecoder : public QObject
{
    Q_OBJECT

private slots:
    void randomTransfersDecodeToTheSameBytes();
};

void TestChunkDecoder::randomTransfersDecodeToTheSameBytes()
{
    QRandomGenerator rng(kSeed);
    QelDataProcessor processor;
    for (int nRound = 0; nRound < 500; ++nRound) {
        // Lengths run from 0 to 70000. The longest takes 547 chunks, so indexes pass 255 and use
        // both of their bytes.
        const int nLen = static_cast<int>(rng.bounded(70001));
        // Commands go up to 65535 but a frame carries only the low byte, hence the quint8
        // comparison below.
        const int nCmd = static_cast<int>(rng.bounded(1, 0x10000));
        QByteArray data(nLen, Qt::Uninitialized);
        for (int i = 0; i < nLen; ++i)
            data[i] = char(rng.bounded(256));

        std::vector<MYSERIALDATA*> frames;
        QVERIFY(processor.Req_PackageData(nCmd, reinterpret_cast<unsigned char*>(data.data()), nLen, frames));
        QByteArray stream;
        for (const MYSERIALDATA* pFrame : frames)
            stream.append(reinterpret_cast<const char*>(pFrame->pData), pFrame->nLen);
        const int nFrames = static_cast<int>(frames.size());
        // The records are copied into stream and counted before this, and released before the
        // checks, since a failing QVERIFY2 returns at once.
        ReleaseSerialDataList(frames);

        const SplitFrames split(stream);
        const QByteArray where = QString("round %1, %2 bytes, seed %3").arg(nRound).arg(nLen).arg(kSeed).toUtf8();
        QVERIFY2(split.error.isEmpty(), (where + ": " + split.error.toUtf8()).constData());
        // The count is compared with the packager's own, so two records that read as one frame, or
        // one that reads as two, would show even if the bytes matched.
        QVERIFY2(split.frames.size() == nFrames, where.constData());
        QByteArray reassembled;
        for (int i = 0; i < split.frames.size(); ++i) {
            const ChunkFields chunk(split.frames.at(i));
            QVERIFY2(chunk.bHeadSound && chunk.nCmd == quint8(nCmd), where.constData());
            // Indexes must rise by one from 1 in stream order, so swapped or repeated chunks are
            // caught before the bytes are compared.
            QVERIFY2(chunk.nIndex == i + 1, where.constData());
            reassembled.append(chunk.payload);
        }
        QVERIFY2(reassembled == data, where.constData());
    }
}

QTEST_GUILESS_MAIN(TestChunkDecoder)
#include "tst_chunkdecoder.moc"
