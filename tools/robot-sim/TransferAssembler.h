#pragma once

#include "RobotFrame.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Puts chunked transfers back together and writes each completed one to the
// output folder. A transfer is chunks 1..n of one command. A data frame of
// the same command just before chunk 1 may announce it with the begin-file
// payload (name length, name, 16-bit chunk count); without one, the transfer
// ends at its first chunk shorter than 128 bytes, or after a quiet gap when
// all its chunks are full (finishQuiet).
class TransferAssembler
{
public:
    explicit TransferAssembler(const QString& strOutDir);

    // Whether a frame that could be a chunk is taken as one: chunk 1 starts a
    // transfer, the open transfer's current and next index continue it.
    bool takesAsChunk(const RobotFrame& candidate) const;

    // Called once per distinct frame, in arrival order; frames with a bad
    // checksum are ignored. Returns lines to show.
    QStringList consume(const RobotFrame& frame);
    // No frame came for a while: an open transfer without an announcement
    // whose size is a multiple of 128 has no short last chunk to end it, and
    // is taken as ended and saved. Returns lines to show.
    QStringList finishQuiet(int nQuietMs);
    // The link went away: an open transfer cannot be finished.
    QStringList abandon(const QString& strReason);

    QString outDir() const { return m_strOutDir; }

private:
    struct Announcement {
        bool bValid = false;
        int nCommand = 0;
        QString strName;
        // Why the name cannot name a file (then strName is its bytes in hex).
        QString strRefused;
        int nChunks = 0;
    };

    static Announcement parseAnnouncement(const RobotFrame& frame);
    QStringList consumeChunk(const RobotFrame& chunk);
    void start(const RobotFrame& chunk);
    bool isComplete(const RobotFrame& lastChunk) const;
    QString finish(const QString& strWhy = QString());
    QString safeFileName() const;

    QString m_strOutDir;
    Announcement m_announcement;
    bool m_bOpen = false;
    int m_nCommand = 0;
    int m_nLastIndex = 0;
    QByteArray m_lastPayload;
    int m_nExpectedChunks = 0;  // 0: unknown
    QString m_strName;
    QString m_strNameRefused;
    QByteArray m_data;
    int m_nTransfers = 0;
};
