#include "NorvMyPlayWidget.h"

#include "NorvPanelSettings.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QTime>

// The panel's log: what was sent and received, with the time, kept to its
// last lines, saved where the user asks.

namespace {
const int kMaxLogLines = 2000;
}

QGroupBox* NorvMyPlayWidget::buildLogGroup()
{
    auto* pGroup = new QGroupBox(tr("日志"), this);
    pGroup->setObjectName(QStringLiteral("groupLog"));
    // The button beside the log, not under it: the panel's height is fixed,
    // and a row less leaves the log its lines beside long messages above.
    auto* pLayout = new QHBoxLayout(pGroup);
    m_pLog = new QPlainTextEdit(pGroup);
    m_pLog->setObjectName(QStringLiteral("textLog"));
    m_pLog->setReadOnly(true);
    m_pLog->setTabChangesFocus(true);
    m_pLog->setMaximumBlockCount(kMaxLogLines);
    m_pLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_pLog->setMinimumHeight(60);
    m_pLog->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pLog, &QPlainTextEdit::customContextMenuRequested, this, &NorvMyPlayWidget::onLogMenu);
    m_pClearButton = new QPushButton(tr("清空"), pGroup);
    m_pClearButton->setObjectName(QStringLiteral("pBClearLog"));
    pLayout->addWidget(m_pLog, 1);
    pLayout->addWidget(m_pClearButton, 0, Qt::AlignTop);
    connect(m_pClearButton, &QPushButton::clicked, m_pLog, &QPlainTextEdit::clear);
    return pGroup;
}

QString NorvMyPlayWidget::logText() const
{
    return m_pLog->toPlainText();
}

// The newest line is always shown: appendPlainText only follows a log
// that is already at its end.
void NorvMyPlayWidget::appendLog(const QString& strLine)
{
    m_pLog->appendPlainText(
        QStringLiteral("%1  %2").arg(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")), strLine));
    QScrollBar* pBar = m_pLog->verticalScrollBar();
    pBar->setValue(pBar->maximum());
}

bool NorvMyPlayWidget::saveLog(const QString& strPath, QString* pError) const
{
    QSaveFile file(strPath);
    QByteArray text = m_pLog->toPlainText().toUtf8();
    if (!text.isEmpty())
        text += '\n';
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        if (pError)
            *pError = file.errorString();
        return false;
    }
    // The next save starts where this one went.
    NorvPanelSettings::setLogFolder(QFileInfo(strPath).absolutePath());
    return true;
}

void NorvMyPlayWidget::onLogMenu(const QPoint& pos)
{
    QMenu* pMenu = m_pLog->createStandardContextMenu(pos);
    pMenu->setAttribute(Qt::WA_DeleteOnClose);
    pMenu->addSeparator();
    QAction* pSave = pMenu->addAction(tr("保存日志…"), this, &NorvMyPlayWidget::onSaveLog);
    pSave->setObjectName(QStringLiteral("actionSaveLog"));
    pSave->setEnabled(!m_pLog->document()->isEmpty());
    pMenu->popup(m_pLog->viewport()->mapToGlobal(pos));
}

void NorvMyPlayWidget::onSaveLog()
{
    const QString strDefault = QStringLiteral("TavrelControl-%1.log")
                                   .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString strPath =
        QFileDialog::getSaveFileName(this, tr("保存日志"), QDir(NorvPanelSettings::logFolder()).filePath(strDefault));
    if (strPath.isEmpty())
        return;
    QString strError;
    if (saveLog(strPath, &strError))
        appendLog(tr("日志已保存到 %1").arg(strPath));
    else
        appendLog(tr("无法保存日志到 %1：%2").arg(strPath, strError));
}
