#pragma once

#include "NorvUtilGlobal.h"
#include "NorvUtilTypes.h"

#include <QString>
#include <QStringList>

#include <vector>

// String splitting, file-name extensions, wide-buffer conversions and list
// filtering. Stateless: every member may run on any thread.
class NORVUTIL_EXPORT CUtil
{
public:
    CUtil();
    CUtil(const CUtil& other);
    CUtil& operator=(const CUtil& other);
    virtual ~CUtil();

    // Pieces between separators; a text without the separator gives no piece,
    // a trailing separator no empty last piece. A byte of 128 or more stands
    // for U+FF00 + byte (the char is widened with its sign).
    static std::vector<QString> StrSplit(const QString& strText, char chSeparator);
    // Pieces between an opening and the next closing character, plus the text
    // after the last closing (or unclosed opening) character.
    static std::vector<QString> StrSplit(const QString& strText, char chOpening, char chClosing);
    // Pieces between separators; a text without the separator is one piece.
    // An empty separator splits nothing: the text is one piece.
    static std::vector<QString> StrSplit(const QString& strText, const QString& strSeparator);
    // Pieces between an opening and a closing string, both searched from the
    // same position. An empty opening or closing string gives no piece.
    static std::vector<QString> StrSplit(const QString& strText, const QString& strOpening,
                                         const QString& strClosing);

    // Size of the file, 0 when it cannot be opened.
    static qint64 GetFileSize(const QString& strPath);
    // From the last '.' of the whole path to its end; the path itself when it has no '.'.
    static QString GetFileExt(const QString& strPath);
    // The low bytes of nBytes / 2 units, up to the first zero, read as UTF-8.
    static QString GetQString(NorvWChar* pBuffer, int nBytes);
    // One unit per UTF-8 byte plus a zero unit; returns the bytes used (2 * n + 2).
    // The buffer must hold that many bytes.
    static int GetWString(const QString& strText, NorvWChar* pBuffer);
    static QString ReplaceFileExt(const QString& strPath, const QString& strExt);
    // The list without every entry equal to any exclusion (case-sensitive).
    static QStringList listFilter(const QStringList& list, const QStringList& exclusions);
    static bool moveToLastPoint(const char* pszText);
};
