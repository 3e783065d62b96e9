/*
 * Builds the About text as rich-text HTML and shows it in a message box that blocks until it is
 * closed.
 */
#include "aboutbox.h"

#include "RobotDevice.h"
#include "TavrelRobotLog.h"

#include <QDir>
#include <QMessageBox>

QString AboutBox::text()
{
    const QString strLog = QDir::toNativeSeparators(TavrelRobotLog::getInstance()->logFilePath());
    // Each paragraph is escaped after its own arguments are filled in, so a log path holding & or
    // < shows as plain text instead of being read as markup.
    return QStringLiteral("<p><b>%1</b></p><p>%2</p><p>%3</p><p>%4</p>")
        .arg(tr("Norv 集控中心 %1").arg(QStringLiteral(TAVREL_VERSION)).toHtmlEscaped(),
             tr("控制通过 USB 连接的机器人。").toHtmlEscaped(),
             tr("查找的机器人：%1").arg(RobotDevice::lookedForText()).toHtmlEscaped(),
             tr("连接日志文件：%1（较早的记录在 %2）").arg(strLog, strLog + QStringLiteral(".1")).toHtmlEscaped());
}

void AboutBox::show(QWidget* pParent)
{
    QMessageBox box(QMessageBox::NoIcon, tr("关于集控中心"), text(), QMessageBox::Ok, pParent);
    box.setObjectName(QStringLiteral("aboutBox"));
    box.setTextFormat(Qt::RichText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}
