/*
 * Exports the library's symbols while it is built and imports them elsewhere.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(NORVUTIL_LIBRARY)
#define NORVUTIL_EXPORT Q_DECL_EXPORT
#else
#define NORVUTIL_EXPORT Q_DECL_IMPORT
#endif
