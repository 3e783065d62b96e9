#pragma once

#include "NorvUtilGlobal.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// File-system helpers over QDir, QFile and QFileInfo. Listings hold the
// immediate children only, without hidden entries, sorted by name ignoring
// case. Stateless: every member may run on any thread.
class NORVUTIL_EXPORT CFileDirHandle
{
public:
    CFileDirHandle();
    ~CFileDirHandle();
    CFileDirHandle& operator=(const CFileDirHandle& other);

    static QStringList getRootDirPaths(const QString& strDir);
    static QStringList getRootFiles(const QString& strDir);
    // Keeps the absolute paths that contain strFilter (case-sensitive).
    static QStringList getRootFiles(const QString& strDir, const QString& strFilter);
    static QStringList getRootDirAndFiles(const QString& strDir);
    // Absolute path of the directory that holds strPath.
    static QString getFileDirPath(const QString& strPath);
    // Deletes everything below strDir (and strDir with its emptied parents
    // when bRemoveSelf is set). Links are removed, never followed.
    static void clearDir(const QString& strDir, bool bRemoveSelf);
    // True only when this call created the directory (one level).
    static bool createDir(const QString& strDir);
    // True only when this call created the directory (all missing levels).
    static bool mkpath(const QString& strDir);
    static bool saveFile(const QString& strPath, const QByteArray& data);
    // False, touching nothing, for a null pointer or a length below 1; false
    // too when not every byte was written.
    static bool saveFile(const QString& strPath, const char* const pData, int nLength);
    // Reads up to nMaxLength bytes (the file's size when nMaxLength < 1) into
    // *ppBuffer, allocating it with new[] when it is null (the caller then
    // deletes it with delete[]). Returns the bytes read, 0 when the file does
    // not open, -1 when the read fails or a buffer of 4 GiB or more would be
    // needed.
    static qint64 read(const QString& strPath, char** ppBuffer, qint64 nMaxLength);
    static QString getFileName(const QString& strPath);
    static QString getFileBaseName(const QString& strPath);
    static QString getFileSuffix(const QString& strPath);
    static QString getFileSuffix(const QString& strPath, bool bLowerCase);
    static QString getFileCompleteSuffix(const QString& strPath);
    static QString generateFileNameByBaseName(const QString& strPath, const QString& strBaseName);
    static QString generateFileNameBySuffix(const QString& strPath, const QString& strSuffix);
    static bool copyFile(const QString& strSource, const QString& strDestination, bool bOverwrite);
    // "Images" and ".png" give "Images(*.png)".
    static QString getFileSelectFormat(const QString& strDescription, const QString& strSuffix);
    // Joins with exactly one native separator where neither side has one.
    static QString getFilePath(const QString& strDir, const QString& strName);
    // Name length (int32 LE), UTF-8 name, content length (int32 LE), content.
    static bool getFileByteArrayForUpload(const QString& strPath, QByteArray& output);
    static qint64 getFileSize(QString strPath);
    static qint64 dBToKB(qint64 nBytes);
    static qint64 dBToMB(qint64 nBytes);
    static qint64 dBToGB(qint64 nBytes);
    // Directory of the running executable, native separators; needs the
    // application object.
    static QString getAppBasicDataDir();
};
