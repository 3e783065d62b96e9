#pragma once

#include "ktLibGlobal.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QString>

KTLIB_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcTavrelRobotLog)

// The process-wide log of the link: one timestamped line per call, written to
// a size-bounded file under the user's local data location. The lines also go
// to Qt's debug output when the category "tavrel.robotlog" is enabled.
class KTLIB_EXPORT TavrelRobotLog
{
public:
    static TavrelRobotLog* getInstance();

    void printDebug(const QString& strLine);
    void printInfo(const QString& strLine);

    // Where the lines go; the file is rotated to "<path>.1" once it passes
    // maxFileBytes().
    QString logFilePath() const;
    static qint64 maxFileBytes();

    // Points the log at another file (tests, or a user who wants it
    // elsewhere); an empty path restores the default.
    void setLogFilePath(const QString& strPath);

private:
    TavrelRobotLog();
    void write(const char* szLevel, const QString& strLine);
    bool openFile();
    void rotateIfFull();

    QMutex m_mutex;
    QString m_strPath;
    QFile m_file;
    bool m_bOpenFailed = false;
};
