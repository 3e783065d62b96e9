#include "RobotSendFile.h"

#include "RobotProtocol.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Qt names the failure in English words of its own; they are the system's
// words here, translated by Qt's own translations where a client loads them.
RobotSystemError fileError(const QFile& file, RobotSystemError::Kind kind)
{
    RobotSystemError error;
    error.kind = kind;
    error.strText = QCoreApplication::translate("QIODevice", file.errorString().toUtf8().constData());
    return error;
}

RobotSystemError::Kind kindOf(QFileDevice::FileError error)
{
    return error == QFileDevice::PermissionsError ? RobotSystemError::Kind::PermissionDenied
                                                  : RobotSystemError::Kind::Other;
}

RobotSendFile refused(RobotSendFile file, RobotSendFile::Problem problem, const RobotSystemError& error = {})
{
    file.problem = problem;
    file.systemError = error;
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
        return refused(file, Problem::Missing);
    if (!info.exists()) {
        // Nothing is there to block the open; it only fetches the system's
        // words (a folder on the way that may not be read, not only "no such file").
        QFile missing(strPath);
        if (missing.open(QIODevice::ReadOnly))
            return refused(file, Problem::Missing);
        return refused(file, Problem::Missing,
                       fileError(missing,
                                 missing.error() == QFileDevice::PermissionsError
                                     ? RobotSystemError::Kind::PermissionDenied
                                     : RobotSystemError::Kind::NotFound));
    }
    if (info.isDir())
        return refused(file, Problem::Folder);
    if (!info.isFile())
        return refused(file, Problem::NotRegular);
    file.nSize = info.size();
    if (file.nSize > RobotProtocol::kMaxChunkedBytes)
        return refused(file, Problem::TooLarge);
    QFile source(strPath);
    if (!source.open(QIODevice::ReadOnly))
        return refused(file, Problem::Unreadable, fileError(source, kindOf(source.error())));
    // One byte more than allowed tells a file that grew since it was checked.
    file.data = source.read(RobotProtocol::kMaxChunkedBytes + 1);
    if (source.error() != QFileDevice::NoError)
        return refused(file, Problem::Unreadable, fileError(source, kindOf(source.error())));
    if (file.data.size() > RobotProtocol::kMaxChunkedBytes)
        return refused(file, Problem::TooLarge);
    if (file.data.isNull())
        file.data = QByteArray("", 0);  // an empty file is one empty chunk
    file.nSize = file.data.size();
    return file;
}

// Every client shows these words (the play panel, tavrelctl); the window's
// Chinese is in MainWidget/translations/TavrelControl_zh.ts.
QString RobotSendFile::problemText(const QString& strShownPath) const
{
    switch (problem) {
    case Problem::None:
        break;
    case Problem::Missing:
        if (strShownPath.isEmpty())
            return tr("cannot read the file: no file chosen");
        if (systemError.isError() && systemError.kind != RobotSystemError::Kind::NotFound)
            return tr("cannot read %1: %2").arg(strShownPath, systemError.strText);
        return tr("cannot read %1: no such file").arg(strShownPath);
    case Problem::Folder:
        return tr("cannot send %1: it is a folder, not a file").arg(strShownPath);
    case Problem::NotRegular:
        return tr("cannot send %1: it is not a regular file (a device, FIFO or socket)").arg(strShownPath);
    case Problem::TooLarge:
        // In bytes: rounded, a file just over the limit reads as the limit.
        return tr("%1 is too large for one transfer: %2 bytes, at most %3")
            .arg(strShownPath, QString::number(nSize), QString::number(RobotProtocol::kMaxChunkedBytes));
    case Problem::Unreadable:
        return tr("cannot read %1: %2").arg(strShownPath, systemError.strText);
    }
    return QString();
}
