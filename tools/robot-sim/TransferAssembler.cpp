#include "TransferAssembler.h"

#include "HexBytes.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Not RobotProtocol's constant: the simulator plays an independent peer, so a
// change of the chunk size in the link library shows up as a failed transfer.
const int kChunkPayload = 128;

bool isPrintableName(const QString& strName)
{
    for (const QChar ch : strName) {
        if (ch.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

} // namespace

TransferAssembler::TransferAssembler(const QString& strOutDir)
    : m_strOutDir(strOutDir)
{
}

bool TransferAssembler::takesAsChunk(const RobotFrame& candidate) const
{
    if (!candidate.couldBeChunk())
        return false;
    const RobotFrame chunk = candidate.asChunk();
    if (chunk.nIndex == 1)
        return true;
    // A later index of the open transfer is a chunk that skipped ahead: taken
    // as a chunk, so that the gap is reported instead of a data frame shown.
    return m_bOpen && chunk.nCommand == m_nCommand && chunk.nIndex >= m_nLastIndex;
}

QStringList TransferAssembler::consume(const RobotFrame& frame)
{
    if (!frame.bChecksumOk)
        return {};
    if (frame.kind == RobotFrame::Kind::Chunk)
        return consumeChunk(frame);
    if (frame.kind != RobotFrame::Kind::Data)
        return {};
    const Announcement announcement = parseAnnouncement(frame);
    const bool bRepeated = announcement.bValid && m_announcement.bValid && announcement.nCommand == m_announcement.nCommand
        && announcement.strName == m_announcement.strName && announcement.nChunks == m_announcement.nChunks;
    m_announcement = announcement;
    if (!announcement.bValid || bRepeated)
        return {};
    // A sender that announces again has given up the open transfer: its
    // chunks must not run on into the next file's.
    QStringList lines = abandon(QStringLiteral("a new transfer was announced"));
    return lines << QStringLiteral("announced: file \"%1\", %2 chunks")
                        .arg(m_announcement.strName, QString::number(m_announcement.nChunks));
}

QStringList TransferAssembler::finishQuiet(int nQuietMs)
{
    if (!m_bOpen || m_nExpectedChunks || m_data.size() % kChunkPayload != 0)
        return {};
    return {finish(QStringLiteral(" (no announcement and every chunk full: taken as ended after %1 s without frames)")
                       .arg(nQuietMs / 1000.0))};
}

QStringList TransferAssembler::abandon(const QString& strReason)
{
    if (!m_bOpen)
        return {};
    m_bOpen = false;
    const QString strTotal = m_nExpectedChunks ? QString::number(m_nExpectedChunks) : QStringLiteral("?");
    return {QStringLiteral("transfer abandoned after %1 of %2 chunks: %3").arg(m_nLastIndex).arg(strTotal, strReason)};
}

TransferAssembler::Announcement TransferAssembler::parseAnnouncement(const RobotFrame& frame)
{
    Announcement announcement;
    const QByteArray& p = frame.payload;
    if (p.size() < 4 || static_cast<unsigned char>(p.at(0)) + 3 != p.size())
        return announcement;
    const QByteArray nameBytes = p.mid(1, p.size() - 3);
    const QString strName = QString::fromUtf8(nameBytes);
    const int nChunks = static_cast<unsigned char>(p.at(p.size() - 2)) | (static_cast<unsigned char>(p.at(p.size() - 1)) << 8);
    if (nChunks < 1)
        return announcement;
    announcement.bValid = true;
    announcement.nCommand = frame.nCommand;
    announcement.nChunks = nChunks;
    // A name that cannot be a file name still announces the transfer; the
    // file gets a number instead, and the log says why.
    if (strName.toUtf8() != nameBytes)
        announcement.strRefused = QStringLiteral("is not valid UTF-8");
    else if (!isPrintableName(strName))
        announcement.strRefused = QStringLiteral("has control characters");
    announcement.strName = announcement.strRefused.isEmpty() ? strName : QString::fromLatin1(nameBytes.toHex(' '));
    return announcement;
}

QStringList TransferAssembler::consumeChunk(const RobotFrame& chunk)
{
    QStringList lines;
    const bool bSameTransfer = m_bOpen && chunk.nCommand == m_nCommand;
    // A repeat that reached us apart from its run. Other bytes under the
    // same index are no repeat: chunk 1 of a transfer sent again.
    if (bSameTransfer && chunk.nIndex == m_nLastIndex && chunk.payload == m_lastPayload)
        return lines;
    if (chunk.nIndex == 1) {
        lines += abandon(QStringLiteral("a new transfer began"));
        start(chunk);
    } else if (bSameTransfer && chunk.nIndex == m_nLastIndex + 1) {
        m_nLastIndex = chunk.nIndex;
        m_lastPayload = chunk.payload;
        m_data += chunk.payload;
    } else if (m_bOpen) {
        return abandon(QStringLiteral("chunk %1 arrived where %2 was due").arg(chunk.nIndex).arg(m_nLastIndex + 1));
    } else {
        return {QStringLiteral("chunk %1 belongs to no transfer (chunk 1 was not seen); ignored").arg(chunk.nIndex)};
    }
    if (isComplete(chunk))
        lines += finish();
    return lines;
}

void TransferAssembler::start(const RobotFrame& chunk)
{
    m_bOpen = true;
    m_nCommand = chunk.nCommand;
    m_nLastIndex = 1;
    m_lastPayload = chunk.payload;
    m_data = chunk.payload;
    ++m_nTransfers;
    const bool bAnnounced = m_announcement.bValid && m_announcement.nCommand == chunk.nCommand;
    m_strName = bAnnounced ? m_announcement.strName : QString();
    m_strNameRefused = bAnnounced ? m_announcement.strRefused : QString();
    m_nExpectedChunks = bAnnounced ? m_announcement.nChunks : 0;
    m_announcement = Announcement();
}

bool TransferAssembler::isComplete(const RobotFrame& lastChunk) const
{
    if (m_nExpectedChunks)
        return m_nLastIndex >= m_nExpectedChunks;
    return lastChunk.payload.size() < kChunkPayload;
}

QString TransferAssembler::finish(const QString& strWhy)
{
    m_bOpen = false;
    const QString strSummary = QStringLiteral("transfer complete: cmd 0x%1, %2 chunks, %3 bytes")
                                   .arg(HexBytes::byteText(m_nCommand))
                                   .arg(m_nLastIndex)
                                   .arg(m_data.size())
        + strWhy;
    if (!QDir().mkpath(m_strOutDir))
        return strSummary + QStringLiteral(", NOT saved: cannot create %1").arg(m_strOutDir);
    const QString strFileName = safeFileName();
    // Joined by hand: QDir takes a name that starts with a colon for a Qt
    // resource, an absolute path, and would not put it in the folder.
    const QString strPath = QDir(m_strOutDir).absolutePath() + QLatin1Char('/') + strFileName;
    QString strFallback;
    if (!m_strName.isEmpty() && (strFileName != m_strName || !m_strNameRefused.isEmpty()))
        strFallback = QStringLiteral(" (the announced name %1 %2, so it is saved as %3)")
                          .arg(m_strNameRefused.isEmpty() ? QStringLiteral("\"%1\"").arg(m_strName) : QStringLiteral("(bytes %1)").arg(m_strName),
                               m_strNameRefused.isEmpty() ? QStringLiteral("would lead out of the output folder") : m_strNameRefused,
                               strFileName);
    // Saving follows a link at the path: a link placed in the folder would
    // send the file anywhere.
    if (QFileInfo(strPath).isSymLink())
        return strSummary + QStringLiteral(", NOT saved: %1 is a symbolic link").arg(strPath);
    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(m_data) != m_data.size() || !file.commit())
        return strSummary + QStringLiteral(", NOT saved to %1: %2").arg(strPath, file.errorString());
    return strSummary + QStringLiteral(" -> %1").arg(strPath) + strFallback;
}

// The name comes off the wire: it may only name a file inside the output
// folder, never a path that leads out of it.
QString TransferAssembler::safeFileName() const
{
    const bool bUsable = !m_strName.isEmpty() && m_strNameRefused.isEmpty() && m_strName != QLatin1String(".") && m_strName != QLatin1String("..")
        && !m_strName.contains(QLatin1Char('/')) && !m_strName.contains(QLatin1Char('\\'));
    if (bUsable)
        return m_strName;
    return QStringLiteral("transfer-%1.bin").arg(m_nTransfers);
}
