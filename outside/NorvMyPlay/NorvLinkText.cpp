#include "NorvLinkText.h"

#include <QStringList>

namespace {
QString kindText(int nKind)
{
    return nKind == RobotDevice::Hid ? QStringLiteral("HID") : NorvLinkText::tr("USB 串口");
}
}

QString NorvLinkText::Device(const RobotDevice& device)
{
    QString strText = QStringLiteral("%1 %2 %3").arg(kindText(device.nKind), device.usbId(), device.strPort).trimmed();
    if (!device.strSerialNumber.isEmpty())
        strText += tr("（序列号 %1）").arg(device.strSerialNumber);
    return strText;
}

QString NorvLinkText::LookedFor()
{
    QStringList ids;
    for (const RobotDevice& device : RobotDevice::lookedFor())
        ids << QStringLiteral("%1 %2").arg(kindText(device.nKind), device.usbId());
    // The list's separator is the language's own.
    return ids.join(tr("、"));
}

QString NorvLinkText::Status(const RobotLinkStatus& status)
{
    const QString strDevice = Device(status.device);
    switch (status.problem) {
    case RobotLinkStatus::None:
        return strDevice;
    case RobotLinkStatus::NoRobot:
        return tr("未找到机器人（查找 %1）；请插上机器人").arg(LookedFor());
    case RobotLinkStatus::NodeMissing:
        return tr("%1 已插入，但没有设备节点（%2）；请拔下机器人再插上").arg(strDevice, status.systemError.strText);
    case RobotLinkStatus::NoPermission:
        return tr("%1 无法打开：%2；请安装 udev 规则（见 README）后重新插上机器人")
            .arg(strDevice, status.systemError.strText);
    case RobotLinkStatus::Busy:
        return status.strHolder.isEmpty()
                   ? tr("%1 被其他程序占用；请关闭该程序后再连接").arg(strDevice)
                   : tr("%1 被其他程序占用（%2）；请关闭该程序后再连接").arg(strDevice, status.strHolder);
    case RobotLinkStatus::ClosedByHand:
        return tr("%1 已由你断开").arg(strDevice);
    case RobotLinkStatus::PreferredMissing:
        return PreferredMissing(status);
    case RobotLinkStatus::OpenFailed:
        if (!status.systemError.isError())
            return tr("%1 刚才无法打开，现在可以打开了；请再连接一次").arg(strDevice);
        break;
    }
    return tr("%1 无法打开：%2").arg(strDevice, status.systemError.strText);
}

// The robot chosen is absent: the robots that are here, to choose from.
QString NorvLinkText::PreferredMissing(const RobotLinkStatus& status)
{
    if (status.presentDevices.isEmpty())
        return tr("选用的机器人 %1 未插入，也没有其他机器人（查找 %2）；请插上它").arg(status.strPreferred, LookedFor());
    QStringList present;
    for (const RobotDevice& device : status.presentDevices)
        present << Device(device);
    return tr("选用的机器人 %1 未插入；现有：%2；请插上它，或选用现有的机器人")
        .arg(status.strPreferred, present.join(tr("、")));
}

QString NorvLinkText::ConnectAction(bool bConnected)
{
    return bConnected ? tr("断开与机器人的连接") : tr("连接机器人（查找 %1）").arg(LookedFor());
}

QString NorvLinkText::SendFailure(const RobotSystemError& error)
{
    if (error.kind == RobotSystemError::TimedOut)
        return tr("通往机器人的线路停滞，机器人不接收数据；请确认机器人已开机并在运行，然后再发送");
    return error.strText;
}
