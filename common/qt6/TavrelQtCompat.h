#pragma once

// The few places where Qt 5 and Qt 6 differ for this code, Qt 6's side.
// CMake puts this folder or common/qt5 on the include path (TAVREL_QT_MAJOR),
// so shared code calls one name and carries no version tests.

#include <QLibraryInfo>
#include <QPoint>
#include <QString>

namespace TavrelQt {

// The result a native event filter may set.
using NativeEventResult = qintptr;

// The result pointer as CRobotController::OnDeviceChange(MSG*, long*) takes it.
inline long* DeviceChangeResult(NativeEventResult* pResult)
{
    // OnDeviceChange never writes the result: it has no long to fill here.
    static_cast<void>(pResult);
    return nullptr;
}

// The Debian package that carries Qt's own translations (qt_zh_CN.qm).
inline const char* TranslationsPackage()
{
    return "qt6-translations-l10n";
}

inline QString TranslationsPath()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

// Qt 6 always takes images from their @2x drawings at a scale above 1.
inline void UseHighDpiPixmaps()
{
}

// Where on the screen a mouse event happened; a template so that this
// header needs no Qt GUI.
template <typename MouseEvent>
QPoint GlobalPos(const MouseEvent* pEvent)
{
    return pEvent->globalPosition().toPoint();
}

} // namespace TavrelQt
