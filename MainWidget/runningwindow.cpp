/*
 * Asks each robot owner that calls itself TavrelControl to raise its window, stopping at the first
 * one that answers.
 */
#include "runningwindow.h"

#include "RobotOwnerClient.h"

#include <QJsonObject>

namespace {
const QString kWindowProgram = QStringLiteral("TavrelControl");
}

bool RunningWindow::bringForward(const QString& strDevice, QString* pOwner)
{
    for (const RobotOwnerClient::Owner& owner : RobotOwnerClient::owners()) {
        if (owner.strProgram != kWindowProgram)
            continue;
        RobotOwnerClient client;
        if (!client.connectTo(owner.strSocket, nullptr))
            continue;
        const QJsonObject request{{QStringLiteral("request"), QStringLiteral("raise")},
                                  {QStringLiteral("device"), strDevice}};
        // An empty answer counts as a failure and the next owner is tried; when none answers,
        // main() opens a window of its own.
        if (client.ask(request, nullptr).isEmpty())
            continue;
        if (pOwner)
            *pOwner = owner.text();
        return true;
    }
    return false;
}
