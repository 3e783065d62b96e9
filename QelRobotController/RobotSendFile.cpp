#include "RobotSendFile.h"

#include "RobotProtocol.h"

#include <QFile>
#include <QFileInfo>

namespace {

RobotSendFile refused(RobotSendFile file, RobotSendFile::Problem problem, const QString& strReason = QString())
{
    file.problem = problem;
    file.strSystemReason = strReason;
    file.data.clear();
    return file;
}

} // namespace

RobotSendFile RobotSendFile::read(const QString& strPath)
{
    RobotSendFile file;
    const QFileInfo info(strPath);
    file.strName = info.fileName();
    if (strPath.isEmpty())
        return refused(file, Missing);
    if (!info.exists()) {
        // Nothing is there to block the open; it only fetches the system's words.
        QFile missing(strPath);
        return refused(file, Missing, missing.open(QIODevice::ReadOnly) ? QString() : missing.errorString());
    }
    if (info.isDir())
        return refused(file, Folder);
    if (!info.isFile())
        return refused(file, NotRegular);
    file.nSize = info.size();
    if (file.nSize > RobotProtocol::kMaxChunkedBytes)
        return refused(file, TooLarge);
    QFile source(strPath);
    if (!source.open(QIODevice::ReadOnly))
        return refused(file, Unreadable, source.errorString());
    // One byte more than allowed tells a file that grew since it was checked.
    file.data = source.read(RobotProtocol::kMaxChunkedBytes + 1);
    if (source.error() != QFileDevice::NoError)
        return refused(file, Unreadable, source.errorString());
    if (file.data.size() > RobotProtocol::kMaxChunkedBytes)
        return refused(file, TooLarge);
    if (file.data.isNull())
        file.data = QByteArray("", 0);  // an empty file is one empty chunk
    file.nSize = file.data.size();
    return file;
}
