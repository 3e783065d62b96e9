// The headers nearly every suite includes, parsed once for all of them
// (tests/CMakeLists.txt shares the result). Qt Test's own headers stay out:
// Qt 6 defines the suite's folders as macros for them, which differ from
// suite to suite, and the compiler takes a precompiled header only where
// the macros it saw are the same.
#pragma once

#include <QtCore>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
