// robot-sim decodes whatever reaches its line, takes a frame's back-to-back
// repeats as one, and writes completed transfers under its output folder
// with the name a frame announced. Two kinds of input:
// - raw bytes in pieces, as they may arrive: every byte comes out of the
//   decoder once, in order, as a frame or as garbage;
// - a transfer packaged by the link library itself (an announcement with
//   any name, the chunks, each frame sent one to five times), with stray
//   bytes between frames or not: without them, the file saved holds exactly
//   the data sent, under the announced name when that is a plain one.
// Whatever the frames say, nothing is written outside the output folder:
// not through the name (.., /, an absolute path), not through a link
// planted in the folder.
#include "FrameDecoder.h"
#include "FrameReceiver.h"
#include "qeldataprocessor.h"

#include "FuzzInput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cctype>
#include <memory>

namespace {

// A folder per process; each input works in <it>/run, with the output
// folder at <it>/run/out.
QString runDir()
{
    static QTemporaryDir base;
    FUZZ_CHECK(base.isValid());
    return base.path() + QStringLiteral("/run");
}

// Links in the output folder that lead out of it, named as the assembler
// names a second transfer and as a name may: saving through one would
// write outside.
const char* const kPlantedLinks[] = {"transfer-2.bin", "planted"};

void plantLinks(const QString& strOut)
{
    FUZZ_CHECK(QDir().mkpath(strOut));
    for (const char* pszName : kPlantedLinks)
        FUZZ_CHECK(QFile::link(QStringLiteral("../victim-") + QLatin1String(pszName),
                               strOut + QLatin1Char('/') + QLatin1String(pszName)));
}

bool isPlantedLink(const QByteArray& name)
{
    for (const char* pszName : kPlantedLinks) {
        if (name == pszName)
            return true;
    }
    return false;
}

// Nothing but the output folder in the run folder; in it, files and the
// planted links only.
QStringList checkNothingOutside(const QString& strRun)
{
    const QStringList runEntries =
        QDir(strRun).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    FUZZ_CHECK(runEntries == QStringList{QStringLiteral("out")});
    QStringList files;
    const QString strOut = strRun + QStringLiteral("/out");
    for (const QFileInfo& entry :
         QDir(strOut).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (entry.isSymLink())
            continue;
        FUZZ_CHECK(entry.isFile());
        files << entry.fileName();
    }
    return files;
}

// robot-sim's receiving end, and a decoder of its own beside it that
// accounts for every byte.
class Robot
{
public:
    explicit Robot(const QString& strOut)
        : m_strOut(strOut)
        , m_receiver(strOut)
    {
    }

    void feed(const QByteArray& bytes)
    {
        m_fed += bytes;
        account(m_decoder.feed(bytes));
        check(m_receiver.feed(bytes));
    }

    void end()
    {
        account(m_decoder.flush());
        check(m_receiver.endQuietTransfer(3000));
        check(m_receiver.lineGone(QStringLiteral("the input ended")));
        FUZZ_CHECK(m_out == m_fed);
    }

    int garbageItems() const { return m_nGarbage; }

private:
    void account(const std::vector<FrameDecoder::Item>& items)
    {
        for (const FrameDecoder::Item& item : items) {
            if (!item.bIsFrame) {
                FUZZ_CHECK(!item.garbage.isEmpty());
                m_out += item.garbage;
                ++m_nGarbage;
                continue;
            }
            FUZZ_CHECK(item.frame.bytes.endsWith('\xED'));
            m_out += item.frame.bytes;
            if (!item.frame.bChecksumOk)
                ++m_nGarbage;
        }
    }

    // A saved file is reported at its path: one inside the output folder.
    void check(const QStringList& lines)
    {
        for (const QString& strLine : lines) {
            const int nArrow = strLine.indexOf(QLatin1String(" -> "));
            if (nArrow < 0)
                continue;
            const QString strPath = strLine.mid(nArrow + 4).section(QLatin1String(" (the announced name"), 0, 0);
            FUZZ_CHECK(QFileInfo(strPath).absolutePath() == QFileInfo(m_strOut).absoluteFilePath());
        }
    }

    QString m_strOut;
    FrameDecoder m_decoder;
    FrameReceiver m_receiver;
    QByteArray m_fed;
    QByteArray m_out;
    int m_nGarbage = 0;
};

void feedRaw(FuzzInput& input, Robot& robot)
{
    while (!input.atEnd())
        robot.feed(input.takeShortBytes(64));
}

QByteArray takeFrame(unsigned char* pFrame, int nLen)
{
    const std::unique_ptr<unsigned char[]> owned(pFrame);
    return QByteArray(reinterpret_cast<const char*>(pFrame), nLen);
}

// A name any file system takes as one plain file name.
bool isPlainName(const QByteArray& name)
{
    if (name.isEmpty() || name.startsWith('.'))
        return false;
    for (const char ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '.' && ch != '-' && ch != '_')
            return false;
    }
    return true;
}

// The transfer as the link sends it; returns whether the frames went
// without stray bytes between them.
bool feedTransfer(FuzzInput& input, Robot& robot, QByteArray& name, QByteArray& data, int& nChunks)
{
    const uint8_t flags = input.takeByte();
    const int nCmd = input.takeByte();
    const bool bAnnounce = flags & 0x01;
    const bool bNoise = flags & 0x02;
    name = input.takeShortBytes(64);
    const QByteArray repeats = input.takeShortBytes(64);
    data = input.takeRestBytes();
    if (bNoise && !data.isEmpty()) {
        // The first bytes of the data double as the stray bytes.
        data = data.mid(1);
    }
    QelDataProcessor processor;
    QList<QByteArray> frames;
    std::vector<MYSERIALDATA*> chunks;
    FUZZ_CHECK(processor.Req_PackageData(nCmd, reinterpret_cast<unsigned char*>(data.data()), data.size(), chunks));
    if (bAnnounce) {
        unsigned char* pBegin = nullptr;
        const int nBeginLen =
            processor.Req_PackageBeginSendFileData(reinterpret_cast<unsigned char*>(name.data()), name.size(),
                                                   static_cast<unsigned short>(chunks.size()), pBegin);
        const QByteArray begin = takeFrame(pBegin, nBeginLen);
        unsigned char* pFrame = nullptr;
        const int nFrameLen = processor.Req_PackageCmdData(
            nCmd, reinterpret_cast<unsigned char*>(const_cast<char*>(begin.data())), begin.size(), 0, pFrame);
        frames << takeFrame(pFrame, nFrameLen);
    }
    for (const MYSERIALDATA* pChunk : chunks)
        frames << QByteArray(reinterpret_cast<const char*>(pChunk->pData), pChunk->nLen);
    nChunks = static_cast<int>(chunks.size());
    ReleaseSerialDataList(chunks);
    for (int i = 0; i < frames.size(); ++i) {
        const int nCopies = 1 + (i < repeats.size() ? static_cast<uchar>(repeats.at(i)) % 5 : 4);
        for (int n = 0; n < nCopies; ++n) {
            robot.feed(frames.at(i));
            if (bNoise && i < repeats.size())
                robot.feed(repeats.mid(i, 1 + static_cast<uchar>(repeats.at(i)) % 3));
        }
    }
    if (!bAnnounce)
        name.clear();
    return !bNoise;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const QString strRun = runDir();
    FUZZ_CHECK(QDir(strRun).removeRecursively());
    const QString strOut = strRun + QStringLiteral("/out");
    plantLinks(strOut);

    FuzzInput input(pData, nSize);
    Robot robot(strOut);
    QByteArray name;
    QByteArray data;
    int nChunks = 0;
    const bool bClean =
        (input.takeByte() & 0x01) ? (feedRaw(input, robot), false) : feedTransfer(input, robot, name, data, nChunks);
    robot.end();
    const QStringList files = checkNothingOutside(strRun);
    if (!bClean)
        return 0;
    FUZZ_CHECK(robot.garbageItems() == 0);
    // A link in the way is refused, not written through.
    if (nChunks == 0 || (isPlainName(name) && isPlantedLink(name))) {
        FUZZ_CHECK(files.isEmpty());
        return 0;
    }
    FUZZ_CHECK(files.size() == 1);
    QFile file(strOut + QLatin1Char('/') + files.first());
    FUZZ_CHECK(file.open(QIODevice::ReadOnly) && file.readAll() == data);
    if (isPlainName(name))
        FUZZ_CHECK(files.first() == QString::fromLatin1(name));
    return 0;
}
