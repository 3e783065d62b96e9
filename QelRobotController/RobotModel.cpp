/*
 * Finds a device's model by transport kind and USB ids in the built table, and takes the line
 * speed from it. The id text for people is put together from device-table entries alone, without a
 * model lookup.
 */
#include "RobotModel.h"

#include "private/RobotDeviceKind.h"

#include <QCoreApplication>
#include <QStringList>

namespace {
// The robot's adapter ran at this speed before models carried one.
constexpr int kFallbackBaud = 9600;
} // namespace

const RobotModel* findRobotModel(int nKind, unsigned nVid, unsigned nPid)
{
    for (const RobotModel& model : g_robotModels) {
        if (model.nKind == nKind && model.nVid == nVid && model.nPid == nPid)
            return &model;
    }
    return nullptr;
}

int robotLineSpeed(const DEVIDTYPE& dev)
{
    const RobotModel* pModel =
        findRobotModel(dev.nPortType, static_cast<unsigned>(dev.nVID), static_cast<unsigned>(dev.nPID));
    // A model whose nBaud is 0, such as a HID one, gets 9600 too, so the result is never 0.
    return pModel && pModel->nBaud > 0 ? pModel->nBaud : kFallbackBaud;
}

QString robotIdsText(const DEVIDTYPE* pDevs, int nCount)
{
    QStringList ids;
    for (int i = 0; i < nCount; ++i) {
        RobotDevice::Kind kind = RobotDevice::Kind::Serial;
        // An entry whose port type has no kind is left out of the text.
        if (!RobotKindOfPortType(pDevs[i].nPortType, &kind))
            continue;
        ids << RobotKindWords(kind) + QLatin1Char(' ')
                + RobotUsbIdText(static_cast<unsigned int>(pDevs[i].nVID), static_cast<unsigned int>(pDevs[i].nPID));
    }
    if (ids.size() < 2)
        return ids.join(QString());
    // Three entries read "A, B and C".
    const QString strLast = ids.takeLast();
    // The list's separator is the language's own.
    return ids.join(QStringLiteral(", ")) + QCoreApplication::translate("RobotDevice", " and ") + strLast;
}
