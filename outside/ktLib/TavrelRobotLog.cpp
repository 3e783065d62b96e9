/*
 * Sends log lines to Qt's category output and, under a mutex, to a file. write opens the file on
 * demand, appends and flushes the line, then rotates a full file. openFile and rotateIfFull expect
 * their caller to hold m_mutex, which they do not take themselves.
 */
#include "TavrelRobotLog.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

// With this threshold the qCDebug lines stay off until the category is enabled for debug.
Q_LOGGING_CATEGORY(lcTavrelRobotLog, "tavrel.robotlog", QtWarningMsg)

namespace {
QString defaultLogPath()
{
    QString strDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (strDir.isEmpty())
        strDir = QDir::tempPath();
    return strDir + QStringLiteral("/logs/tavrel-robot.log");
}
}

TavrelRobotLog::TavrelRobotLog() = default;

TavrelRobotLog* TavrelRobotLog::getInstance()
{
    static TavrelRobotLog s_log;
    return &s_log;
}

void TavrelRobotLog::printDebug(const QString& strLine)
{
    write("DEBUG", strLine);
}

void TavrelRobotLog::printInfo(const QString& strLine)
{
    write("INFO", strLine);
}

QString TavrelRobotLog::logFilePath() const
{
    // m_mutex is not mutable, hence the cast in this const method.
    QMutexLocker lock(const_cast<QMutex*>(&m_mutex));
    return m_strPath.isEmpty() ? defaultLogPath() : m_strPath;
}

qint64 TavrelRobotLog::maxFileBytes()
{
    return 4 * 1024 * 1024;
}

void TavrelRobotLog::setLogFilePath(const QString& strPath)
{
    QMutexLocker lock(&m_mutex);
    m_file.close();
    m_strPath = strPath;
    // A new path gets a fresh attempt; after a failed open, openFile gives up at once until this
    // is reset.
    m_bOpenFailed = false;
}

bool TavrelRobotLog::openFile()
{
    if (m_file.isOpen())
        return true;
    if (m_bOpenFailed)
        return false;
    const QString strPath = m_strPath.isEmpty() ? defaultLogPath() : m_strPath;
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    m_file.setFileName(strPath);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        // Said once; the link keeps working without its log.
        qWarning("TavrelRobotLog: cannot write %s: %s", qPrintable(strPath), qPrintable(m_file.errorString()));
        m_bOpenFailed = true;
        return false;
    }
    return true;
}

void TavrelRobotLog::rotateIfFull()
{
    // Checked after the write, so a file can exceed 4194304 bytes by part of its last line.
    if (m_file.size() < maxFileBytes())
        return;
    const QString strPath = m_file.fileName();
    m_file.close();
    // QFile::rename does not overwrite, so the previous .1 has to go first; one old file is kept.
    QFile::remove(strPath + QStringLiteral(".1"));
    QFile::rename(strPath, strPath + QStringLiteral(".1"));
    openFile();
}

void TavrelRobotLog::write(const char* szLevel, const QString& strLine)
{
    qCDebug(lcTavrelRobotLog, "%s %s", szLevel, qUtf8Printable(strLine));
    const QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' ' + szLevel
                            + ' ' + strLine.toUtf8() + '\n';
    QMutexLocker lock(&m_mutex);
    if (!openFile())
        return;
    m_file.write(line);
    m_file.flush();
    rotateIfFull();
}
