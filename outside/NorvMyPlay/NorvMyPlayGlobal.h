/*
 * Exports marked symbols when NORVMYPLAY_LIBRARY is defined, otherwise imports them.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(NORVMYPLAY_LIBRARY)
#define NORVMYPLAY_EXPORT Q_DECL_EXPORT
#else
#define NORVMYPLAY_EXPORT Q_DECL_IMPORT
#endif
