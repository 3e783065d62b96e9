#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// The files send-file names, read once each: in a script, a relative name
// leads from the script's folder (not from wherever the script is run), and
// every line naming one file shares its bytes instead of holding a copy.
class SendFileReader
{
public:
    // strBaseDir: where relative names lead from; empty for the current folder.
    explicit SendFileReader(const QString& strBaseDir = QString());

    // The name as it is opened: relative ones joined to the base folder.
    QString resolved(const QString& strPath) const;
    // The bytes of the regular file strPath names (resolved); false with a
    // one-line reason naming the file otherwise.
    bool read(const QString& strPath, QByteArray& data, QString& strError);

    // The folder of the script at strScriptPath ("-" for stdin: none).
    static QString folderOf(const QString& strScriptPath);

private:
    QString m_strBaseDir;
    // By device and inode: two names of one file are one file.
    QHash<QString, QByteArray> m_read;
};
