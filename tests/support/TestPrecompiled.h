// The headers nearly every suite includes, parsed once for all of them
// (tests/CMakeLists.txt shares the result). Only headers whose meaning does
// not depend on a suite's own macros belong here.
#pragma once

#include <QtTest>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
