/*
 * Finds a hidraw node's HID device folder through the sysfs tree and returns its report_descriptor
 * bytes. An empty array stands for every failure, so callers cannot tell a wrong node from an
 * unreadable file.
 */
#include "private/HidReportDescriptor.h"

#include "SysfsUsbTree.h"

#include <QFile>
#include <QFileInfo>

QByteArray CHidReportDescriptor::readForHidrawNode(const QString& strNodePath)
{
    const QString strNode = QFileInfo(strNodePath).fileName();
    if (!strNode.startsWith(QLatin1String("hidraw")))
        return QByteArray();
    const QString strHidDir = SysfsUsbTree(SysfsUsbTree::rootFromEnvironment()).hidDeviceDirOf(strNode);
    if (strHidDir.isEmpty())
        return QByteArray();
    QFile file(strHidDir + QStringLiteral("/report_descriptor"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}
