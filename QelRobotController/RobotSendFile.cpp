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
    return error == QFileDevice::PermissionsError ? RobotSystemError::PermissionDenied : RobotSystemError::Other;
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
        return refused(file, Missing);
    if (!info.exists()) {
        // Nothing is there to block the open; it only fetches the system's
        // words (a folder on the way that may not be read, not only "no such file").
        QFile missing(strPath);
        if (missing.open(QIODevice::ReadOnly))
            return refused(file, Missing);
        return refused(file, Missing, fileError(missing, missing.error() == QFileDevice::PermissionsError
                                                             ? RobotSystemError::PermissionDenied
                                                             : RobotSystemError::NotFound));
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
        return refused(file, Unreadable, fileError(source, kindOf(source.error())));
    // One byte more than allowed tells a file that grew since it was checked.
    file.data = source.read(RobotProtocol::kMaxChunkedBytes + 1);
    if (source.error() != QFileDevice::NoError)
        return refused(file, Unreadable, fileError(source, kindOf(source.error())));
    if (file.data.size() > RobotProtocol::kMaxChunkedBytes)
        return refused(file, TooLarge);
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
    case None:
        break;
    case Missing:
        if (strShownPath.isEmpty())
            return tr("cannot read the file: no file chosen");
        if (systemError.isError() && systemError.kind != RobotSystemError::NotFound)
            return tr("cannot read %1: %2").arg(strShownPath, systemError.strText);
        return tr("cannot read %1: no such file").arg(strShownPath);
    case Folder:
        return tr("cannot send %1: it is a folder, not a file").arg(strShownPath);
    case NotRegular:
        return tr("cannot send %1: it is not a regular file (a device, FIFO or socket)").arg(strShownPath);
    case TooLarge:
        // In bytes: rounded, a file just over the limit reads as the limit.
        return tr("%1 is too large for one transfer: %2 bytes, at most %3")
            .arg(strShownPath, QString::number(nSize), QString::number(RobotProtocol::kMaxChunkedBytes));
    case Unreadable:
        return tr("cannot read %1: %2").arg(strShownPath, systemError.strText);
    }
    return QString();
}
