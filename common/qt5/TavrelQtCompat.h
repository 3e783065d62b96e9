#pragma once

// The few places where Qt 5 and Qt 6 differ for this code, Qt 5's side.
// CMake puts this folder or common/qt6 on the include path (TAVREL_QT_MAJOR),
// so shared code calls one name and carries no version tests.

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPoint>
#include <QString>

namespace TavrelQt {

// The result a native event filter may set (Qt 6 widened it to qintptr).
using NativeEventResult = long;

// The result pointer as CRobotController::OnDeviceChange(MSG*, long*) takes it.
inline long* DeviceChangeResult(NativeEventResult* pResult)
{
    return pResult;
}

// The Debian package that carries Qt's own translations (qt_zh_CN.qm).
inline const char* TranslationsPackage()
{
    return "qttranslations5-l10n";
}

inline QString TranslationsPath()
{
    return QLibraryInfo::location(QLibraryInfo::TranslationsPath);
}

// Images from their @2x drawings at a scale above 1 (Qt 6 always does this).
inline void UseHighDpiPixmaps()
{
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}

// Where on the screen a mouse event happened; a template so that this
// header needs no Qt GUI.
template <typename MouseEvent>
QPoint GlobalPos(const MouseEvent* pEvent)
{
    return pEvent->globalPos();
}

} // namespace TavrelQt
