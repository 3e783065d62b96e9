/*
 * Words the connect button: disconnect when connected, otherwise connect, naming what is sought.
 */
#include "NorvLinkText.h"

#include "RobotDevice.h"

QString NorvLinkText::connectAction(bool bConnected)
{
    return bConnected ? tr("断开与机器人的连接") : tr("连接机器人（查找 %1）").arg(RobotDevice::lookedForText());
}
