/*
 * Marks ktLib symbols for export inside the library, import elsewhere.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(KTLIB_LIBRARY)
#define KTLIB_EXPORT Q_DECL_EXPORT
#else
#define KTLIB_EXPORT Q_DECL_IMPORT
#endif
