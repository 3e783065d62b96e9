#include "RobotModel.h"

#include <QStringList>

namespace {
// The robot's adapter ran at this speed before models carried one.
constexpr int kFallbackBaud = 9600;

QString usbIdText(int nVid, int nPid)
{
    return QStringLiteral("%1:%2").arg(nVid, 4, 16, QLatin1Char('0')).arg(nPid, 4, 16, QLatin1Char('0'));
}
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
    return pModel && pModel->nBaud > 0 ? pModel->nBaud : kFallbackBaud;
}

QString robotIdsText(const DEVIDTYPE* pDevs, int nCount)
{
    QStringList ids;
    for (int i = 0; i < nCount; ++i) {
        const QString strKind = pDevs[i].nPortType == 1 ? QStringLiteral("HID ") : QStringLiteral("USB-serial ");
        ids << strKind + usbIdText(pDevs[i].nVID, pDevs[i].nPID);
    }
    if (ids.size() < 2)
        return ids.join(QString());
    const QString strLast = ids.takeLast();
    return ids.join(QStringLiteral(", ")) + QStringLiteral(" and ") + strLast;
}
