/*
 * Gathers helpers for listing, creating, clearing, reading and writing files, for taking paths
 * apart and rebuilding them, and for packing a file into an upload payload. They keep no state in
 * the object: each works from its arguments and the file system. Both saveFile() overloads open
 * their target through OpenForWriting(), and the name builders rest on getFileDirPath() and
 * getFileSuffix(). Failures come back as false, an empty result or a number, so callers have to
 * check what they get.
 */
#include "CFileDirHandle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <limits>
#include <new>

namespace {

const QString SEP = QDir::separator();

// read() hands out buffers whose length callers keep in 32 bits.
const qint64 READ_BUFFER_LIMIT = qint64(1) << 32;

QStringList AbsolutePaths(const QString& strDir, QDir::Filters filters)
{
    QStringList paths;
    // An empty name would otherwise list the current directory, which is what QDir makes of it.
    if (strDir.isEmpty())
        return paths;
    const QDir dir(strDir);
    if (!dir.exists())
        return paths;
    const QFileInfoList entries = dir.entryInfoList(filters | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries)
        paths.append(entry.absoluteFilePath());
    return paths;
}

// The result of createDir() is ignored because it is also false for a directory that already
// exists; open() then decides. An existing file is truncated.
bool OpenForWriting(const QString& strPath, QFile& file)
{
    CFileDirHandle::createDir(CFileDirHandle::getFileDirPath(strPath));
    file.setFileName(strPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

// Fixes the byte order whatever the host's is: 5 becomes the bytes 05 00 00 00.
void AppendInt32LE(QByteArray& output, qint32 nValue)
{
    char bytes[4];
    qToLittleEndian(nValue, bytes);
    output.append(bytes, 4);
}

} // namespace

CFileDirHandle::CFileDirHandle() = default;
CFileDirHandle::~CFileDirHandle() = default;
CFileDirHandle& CFileDirHandle::operator=(const CFileDirHandle&) = default;

QStringList CFileDirHandle::getRootDirPaths(const QString& strDir)
{
    return AbsolutePaths(strDir, QDir::Dirs);
}

QStringList CFileDirHandle::getRootFiles(const QString& strDir)
{
    return AbsolutePaths(strDir, QDir::Files);
}

// strFilter is no wildcard: it is looked for as a case-sensitive substring of the whole absolute
// path, directory names included. An empty filter keeps every file.
QStringList CFileDirHandle::getRootFiles(const QString& strDir, const QString& strFilter)
{
    const QStringList files = getRootFiles(strDir);
    return strFilter.isEmpty() ? files : files.filter(strFilter, Qt::CaseSensitive);
}

QStringList CFileDirHandle::getRootDirAndFiles(const QString& strDir)
{
    return getRootDirPaths(strDir) + getRootFiles(strDir);
}

QString CFileDirHandle::getFileDirPath(const QString& strPath)
{
    // A relative path is resolved against the current directory, so the result is absolute:
    // "/a/b.txt" gives "/a".
    return QFileInfo(strPath).absoluteDir().absolutePath();
}

// With bRemoveSelf false, files are removed at every level but the directories stay, leaving an
// empty tree.
void CFileDirHandle::clearDir(const QString& strDir, bool bRemoveSelf)
{
    if (strDir.isEmpty())
        return;
    QDir dir(strDir);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                                                    QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        // A link is removed as a name, never followed: nothing outside the
        // directory given may be touched.
        if (entry.isSymLink()) {
            // isDir() follows the link, so a link to a directory is kept or removed as a real
            // directory would be; other links go in both cases.
            if (!entry.isDir() || bRemoveSelf)
                QFile::remove(entry.absoluteFilePath());
        } else if (entry.isDir()) {
            clearDir(entry.absoluteFilePath(), bRemoveSelf);
        } else {
            dir.remove(entry.fileName());
        }
    }
    if (bRemoveSelf)
        QDir().rmpath(dir.absolutePath());
}

// False also when the directory already exists, so it does not by itself mean failure. Only the
// last level is made: for "/a/b/c" the directory "/a/b" must exist, while mkpath() creates the
// missing parents too.
bool CFileDirHandle::createDir(const QString& strDir)
{
    if (strDir.isEmpty() || QDir(strDir).exists())
        return false;
    return QDir().mkdir(strDir);
}

bool CFileDirHandle::mkpath(const QString& strDir)
{
    if (strDir.isEmpty() || QDir(strDir).exists())
        return false;
    return QDir().mkpath(strDir);
}

// Empty data is valid here and leaves an empty file; the pointer overload refuses a length of zero
// before it touches the file.
bool CFileDirHandle::saveFile(const QString& strPath, const QByteArray& data)
{
    if (strPath.isEmpty())
        return false;
    QFile file;
    if (!OpenForWriting(strPath, file))
        return false;
    qint64 nWritten = 0;
    while (nWritten < data.size()) {
        // write() may take fewer bytes than offered, so the loop goes on from what has been
        // written.
        const qint64 nChunk = file.write(data.constData() + nWritten, data.size() - nWritten);
        if (nChunk <= 0)
            return false;
        nWritten += nChunk;
    }
    return file.flush();
}

bool CFileDirHandle::saveFile(const QString& strPath, const char* const pData, int nLength)
{
    if (strPath.isEmpty() || !pData || nLength <= 0)
        return false;
    QFile file;
    if (!OpenForWriting(strPath, file))
        return false;
    if (file.write(pData, nLength) != nLength)
        return false;
    return file.flush();
}

// Returns the number of bytes read, 0 also when the file cannot be opened, and -1 for a null
// ppBuffer, a length over the limit, a failed allocation or a read error. When *ppBuffer is null a
// buffer is allocated with new[] and the caller must delete[] it; otherwise the caller's buffer
// must hold nMaxLength bytes, or the whole file when nMaxLength is not positive. No terminating
// zero is added.
qint64 CFileDirHandle::read(const QString& strPath, char** ppBuffer, qint64 nMaxLength)
{
    if (!ppBuffer)
        return -1;
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const qint64 nLength = nMaxLength > 0 ? nMaxLength : file.size();
    if (!*ppBuffer) {
        if (nLength >= READ_BUFFER_LIMIT)
            return -1;
        char* pBuffer = new (std::nothrow) char[static_cast<size_t>(nLength)];
        if (!pBuffer)
            return -1;
        *ppBuffer = pBuffer;
    }
    return file.read(*ppBuffer, nLength);
}

QString CFileDirHandle::getFileName(const QString& strPath)
{
    return QFileInfo(strPath).fileName();
}

// Cuts at the first dot: "a.tar.gz" has base name "a", suffix "gz" and complete suffix "tar.gz".
QString CFileDirHandle::getFileBaseName(const QString& strPath)
{
    return QFileInfo(strPath).baseName();
}

QString CFileDirHandle::getFileSuffix(const QString& strPath)
{
    return strPath.isEmpty() ? QString() : QFileInfo(strPath).suffix();
}

QString CFileDirHandle::getFileSuffix(const QString& strPath, bool bLowerCase)
{
    const QString strSuffix = getFileSuffix(strPath);
    // False means upper case, not unchanged.
    return bLowerCase ? strSuffix.toLower() : strSuffix.toUpper();
}

QString CFileDirHandle::getFileCompleteSuffix(const QString& strPath)
{
    return strPath.isEmpty() ? QString() : QFileInfo(strPath).completeSuffix();
}

// Keeps the directory and the last suffix: "/a/b.txt" with "c" or "c." gives "/a/c.txt". A path
// without a suffix gets no dot.
QString CFileDirHandle::generateFileNameByBaseName(const QString& strPath, const QString& strBaseName)
{
    if (strPath.isEmpty() || strBaseName.isEmpty())
        return strPath;
    QString strDir = getFileDirPath(strPath);
    if (!strDir.isEmpty())
        strDir += SEP;
    const QString strSuffix = getFileSuffix(strPath);
    if (strSuffix.isEmpty())
        return strDir + strBaseName;
    const QString strDot = strBaseName.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".");
    return strDir + strBaseName + strDot + strSuffix;
}

QString CFileDirHandle::generateFileNameBySuffix(const QString& strPath, const QString& strSuffix)
{
    if (strPath.isEmpty() || strSuffix.isEmpty())
        return strPath;
    const QLatin1Char dot('.');
    QString strBase = strPath.left(strPath.size() - getFileSuffix(strPath).size());
    const bool bBaseHasDot = strBase.endsWith(dot);
    const bool bSuffixHasDot = strSuffix.startsWith(dot);
    // Leaves exactly one dot at the joint: "b.txt" is cut to "b.", which loses its dot before
    // ".pdf" and keeps it before "pdf"; a bare "b" gains one before "pdf".
    if (bBaseHasDot && bSuffixHasDot)
        strBase.chop(1);
    else if (!bBaseHasDot && !bSuffixHasDot)
        strBase += dot;
    return strBase + strSuffix;
}

bool CFileDirHandle::copyFile(const QString& strSource, const QString& strDestination, bool bOverwrite)
{
    if (strSource.isEmpty() || strDestination.isEmpty() || strSource == strDestination
        || !QFileInfo::exists(strSource))
        return false;
    // QFile::copy() refuses an existing destination, so overwriting means removing it first.
    if (bOverwrite && QFileInfo::exists(strDestination))
        QFile::remove(strDestination);
    createDir(getFileDirPath(strDestination));
    return QFile::copy(strSource, strDestination);
}

QString CFileDirHandle::getFileSelectFormat(const QString& strDescription, const QString& strSuffix)
{
    // The suffix brings its own dot: "Images" and ".png" give "Images(*.png)". Both go through
    // UTF-8, which is what asprintf() expects for %s.
    return QString::asprintf("%s(*%s)", strDescription.toUtf8().constData(), strSuffix.toUtf8().constData());
}

QString CFileDirHandle::getFilePath(const QString& strDir, const QString& strName)
{
    const bool bJoined = strDir.endsWith(SEP) || strName.startsWith(SEP);
    return QDir::toNativeSeparators(bJoined ? strDir + strName : strDir + SEP + strName);
}

// The payload is name length, name, content length, content. For "a.txt" holding 3 bytes that is 4
// + 5 + 4 + 3 = 16 bytes. The name's length counts UTF-8 bytes, not characters. Output is cleared
// first, so it is empty whenever false is returned.
bool CFileDirHandle::getFileByteArrayForUpload(const QString& strPath, QByteArray& output)
{
    output.clear();
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    const QByteArray name = getFileName(strPath).toUtf8();
    // Both lengths go out as 32-bit fields; a larger payload cannot be described.
    if (qint64(content.size()) + name.size() + 8 > std::numeric_limits<int>::max())
        return false;
    output.reserve(8 + name.size() + content.size());
    AppendInt32LE(output, name.size());
    output.append(name);
    AppendInt32LE(output, content.size());
    output.append(content);
    return true;
}

qint64 CFileDirHandle::getFileSize(QString strPath)
{
    return QFileInfo(strPath).size();
}

// Fractions are dropped, here and in the larger units built on it: 1535 bytes give 1 KB, and 1023
// KB give 0 MB.
qint64 CFileDirHandle::dBToKB(qint64 nBytes)
{
    return static_cast<qint64>(static_cast<double>(nBytes) / 1024.0);
}

qint64 CFileDirHandle::dBToMB(qint64 nBytes)
{
    return dBToKB(nBytes) / 1024;
}

qint64 CFileDirHandle::dBToGB(qint64 nBytes)
{
    return dBToMB(nBytes) / 1024;
}

// The directory of the running executable; Qt needs the application object to exist before it can
// tell.
QString CFileDirHandle::getAppBasicDataDir()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}
