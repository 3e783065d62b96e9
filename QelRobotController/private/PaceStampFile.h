// Where this user's pace stamps live, and how one is read and replaced
// without trusting anything another local user could have put in its place.
// One implementation per platform (Robot/posix, Robot/win). Library-internal.
#pragma once

#include <QString>

namespace PaceStampFile {

// The folder that holds the stamps, made inside the user's private runtime
// folder when missing; empty when there is none, and then strWhy says why.
QString folder(QString& strWhy);

// The number a stamp holds; false when there is no usable stamp at strPath.
// Never waits: a stamp that is not a plain file of the user's is ignored.
bool read(const QString& strPath, qint64& nValue);

// Replaces the stamp at strPath (in folder()) with nValue; false when that
// failed. Never writes through a link.
bool write(const QString& strPath, qint64 nValue);

} // namespace PaceStampFile
