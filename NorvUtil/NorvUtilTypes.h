// The unit types of the library's exported signatures. On Windows they are the
// system's own wchar_t and unsigned long; elsewhere types of the same widths,
// so that byte counts (two bytes per wide unit, four per word) hold everywhere.
#pragma once

#include <QtCore/qglobal.h>

#ifdef Q_OS_WIN
typedef wchar_t NorvWChar;
typedef unsigned long NorvULong;
#else
typedef char16_t NorvWChar;
typedef quint32 NorvULong;
#endif

static_assert(sizeof(NorvWChar) == 2, "wide units are 16 bits");
static_assert(sizeof(NorvULong) == 4, "digest words are 32 bits");
