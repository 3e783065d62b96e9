#include "NorvMyPlayWidget.h"

#include "NorvCommandConsole.h"
#include "NorvPanelSettings.h"
#include "NorvPanelStyle.h"
#include "NorvTransferView.h"
#include "RobotLink.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVariant>
#include <QVBoxLayout>

namespace {
const int kMaxLogLines = 2000;
}

NorvMyPlayWidget::NorvMyPlayWidget(QWidget* parent)
    : QWidget(parent)
    , m_pLink(new RobotLink(this))
{
    QVBoxLayout* pLayout = NorvPanelStyle::SetUpPanel(this, QStringLiteral("NorvMyPlayWidget"), QSize(560, 530));

    auto* pHeader = new QHBoxLayout;
    auto* pTitle = new QLabel(tr("演出控制"), this);
    pTitle->setObjectName(QStringLiteral("labelPanelTitle"));
    m_pStateLabel = new QLabel(this);
    m_pStateLabel->setObjectName(QStringLiteral("labelRobotState"));
    m_pStateLabel->setAlignment(Qt::AlignCenter);
    m_pReceiveBox = new QCheckBox(tr("接收"), this);
    m_pReceiveBox->setObjectName(QStringLiteral("checkReceive"));
    m_pReceiveBox->setToolTip(tr("显示机器人发回的字节"));
    pHeader->addWidget(pTitle);
    pHeader->addSpacing(8);
    pHeader->addWidget(m_pStateLabel);
    pHeader->addStretch(1);
    pHeader->addWidget(m_pReceiveBox);
    pLayout->addLayout(pHeader);

    pLayout->addWidget(buildFileGroup());
    pLayout->addWidget(buildConsoleGroup());
    pLayout->addWidget(buildLogGroup(), 1);

    connect(m_pReceiveBox, &QCheckBox::toggled, this, &NorvMyPlayWidget::onReceiveToggled);
    connect(m_pLink, &RobotLink::sigLinkState, this, &NorvMyPlayWidget::onLinkState);
    connect(m_pLink, &RobotLink::sigBytesReceived, this, &NorvMyPlayWidget::onBytesReceived);

    SetWindowByConnectState(false);
    EnableControlWindow(false);
}

NorvMyPlayWidget::~NorvMyPlayWidget()
{
    // Ends our own send thread before the view that shows it goes.
    disconnect(m_pLink, nullptr, this, nullptr);
    m_pTransfer->StopAndWait();
}

QGroupBox* NorvMyPlayWidget::buildFileGroup()
{
    m_pFileGroup = new QGroupBox(tr("发送文件"), this);
    m_pFileGroup->setObjectName(QStringLiteral("groupSendFile"));
    auto* pGrid = new QGridLayout(m_pFileGroup);
    pGrid->setHorizontalSpacing(6);
    pGrid->setVerticalSpacing(6);

    m_pFileEdit = new QLineEdit(m_pFileGroup);
    m_pFileEdit->setObjectName(QStringLiteral("editFilePath"));
    m_pFileEdit->setPlaceholderText(tr("选择要发送的文件"));
    auto* pBrowse = new QPushButton(tr("浏览…"), m_pFileGroup);
    pBrowse->setObjectName(QStringLiteral("pBBrowseFile"));
    m_pCmdIdBox = new QSpinBox(m_pFileGroup);
    m_pCmdIdBox->setObjectName(QStringLiteral("spinFileCmdId"));
    m_pCmdIdBox->setRange(0, 255);
    m_pCmdIdBox->setValue(NorvPanelSettings::FileCmdId());
    m_pAnnounceBox = new QCheckBox(tr("先发送文件头"), m_pFileGroup);
    m_pAnnounceBox->setObjectName(QStringLiteral("checkAnnounceFile"));
    m_pAnnounceBox->setToolTip(tr("发送分块之前，先用同一命令号发送一个数据帧：文件名长度、文件名、块数"));
    m_pAnnounceBox->setChecked(NorvPanelSettings::AnnounceFile());
    m_pSendFileButton = new QPushButton(tr("发送文件"), m_pFileGroup);
    m_pSendFileButton->setObjectName(QStringLiteral("pBSendFile"));
    m_pSendFileButton->setProperty("primary", true);

    pGrid->addWidget(new QLabel(tr("文件"), m_pFileGroup), 0, 0);
    pGrid->addWidget(m_pFileEdit, 0, 1, 1, 3);
    pGrid->addWidget(pBrowse, 0, 4);
    pGrid->addWidget(new QLabel(tr("命令号"), m_pFileGroup), 1, 0);
    pGrid->addWidget(m_pCmdIdBox, 1, 1);
    pGrid->addWidget(m_pAnnounceBox, 1, 2, 1, 2);
    pGrid->addWidget(m_pSendFileButton, 1, 4);
    pGrid->setColumnStretch(2, 1);

    m_pTransfer = new NorvTransferView(m_pLink, this);
    pGrid->addWidget(m_pTransfer, 2, 0, 1, 5);

    connect(pBrowse, &QPushButton::clicked, this, &NorvMyPlayWidget::onBrowse);
    connect(m_pSendFileButton, &QPushButton::clicked, this, &NorvMyPlayWidget::SendSelectedFile);
    connect(m_pCmdIdBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [](int nCmdId) { NorvPanelSettings::SetFileCmdId(nCmdId); });
    connect(m_pAnnounceBox, &QCheckBox::toggled, this,
            [](bool bAnnounce) { NorvPanelSettings::SetAnnounceFile(bAnnounce); });
    connect(m_pTransfer, &NorvTransferView::sigLog, this, &NorvMyPlayWidget::appendLog);
    return m_pFileGroup;
}

QGroupBox* NorvMyPlayWidget::buildConsoleGroup()
{
    m_pConsoleGroup = new QGroupBox(tr("命令控制台"), this);
    m_pConsoleGroup->setObjectName(QStringLiteral("groupCommandConsole"));
    auto* pLayout = new QVBoxLayout(m_pConsoleGroup);
    m_pConsole = new NorvCommandConsole(m_pConsoleGroup);
    pLayout->addWidget(m_pConsole);
    connect(m_pConsole, &NorvCommandConsole::sigSendRequested, this, &NorvMyPlayWidget::onCommandSendRequested);
    return m_pConsoleGroup;
}

QGroupBox* NorvMyPlayWidget::buildLogGroup()
{
    auto* pGroup = new QGroupBox(tr("日志"), this);
    pGroup->setObjectName(QStringLiteral("groupLog"));
    auto* pLayout = new QVBoxLayout(pGroup);
    m_pLog = new QPlainTextEdit(pGroup);
    m_pLog->setObjectName(QStringLiteral("textLog"));
    m_pLog->setReadOnly(true);
    m_pLog->setMaximumBlockCount(kMaxLogLines);
    m_pLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_pLog->setMinimumHeight(60);
    auto* pClear = new QPushButton(tr("清空"), pGroup);
    pClear->setObjectName(QStringLiteral("pBClearLog"));
    auto* pRow = new QHBoxLayout;
    pRow->addStretch(1);
    pRow->addWidget(pClear);
    pLayout->addWidget(m_pLog, 1);
    pLayout->addLayout(pRow);
    connect(pClear, &QPushButton::clicked, m_pLog, &QPlainTextEdit::clear);
    return pGroup;
}

void NorvMyPlayWidget::EnableControlWindow(bool bEnable)
{
    m_bEnabled = bEnable;
    m_pFileGroup->setEnabled(bEnable);
    m_pConsoleGroup->setEnabled(bEnable);
    m_pReceiveBox->setEnabled(bEnable);
    if (!bEnable)
        m_pTransfer->OnLinkLost();
    emit sigControlWindowEnabled(bEnable);
}

void NorvMyPlayWidget::SetWindowByConnectState(bool bConnected)
{
    m_bConnected = bConnected;
    m_pStateLabel->setText(bConnected ? tr("机器人已连接") : tr("机器人未连接"));
    m_pStateLabel->setProperty("connected", bConnected);
    m_pStateLabel->style()->unpolish(m_pStateLabel);
    m_pStateLabel->style()->polish(m_pStateLabel);
    emit sigConnectStateShown(bConnected);
}

bool NorvMyPlayWidget::isConnectedShown() const
{
    return m_bConnected;
}

void NorvMyPlayWidget::SetFilePath(const QString& strPath)
{
    m_pFileEdit->setText(strPath);
}

void NorvMyPlayWidget::SetFileCmdId(int nCmdId)
{
    m_pCmdIdBox->setValue(nCmdId);
}

void NorvMyPlayWidget::SetAnnounceFile(bool bAnnounce)
{
    m_pAnnounceBox->setChecked(bAnnounce);
}

bool NorvMyPlayWidget::SendSelectedFile()
{
    if (!m_bEnabled)
        return false;
    return m_pTransfer->SendFile(m_pCmdIdBox->value(), m_pFileEdit->text().trimmed(), m_pAnnounceBox->isChecked());
}

void NorvMyPlayWidget::SetReceiving(bool bReceive)
{
    m_pReceiveBox->setChecked(bReceive);
}

NorvCommandConsole* NorvMyPlayWidget::CommandConsole() const
{
    return m_pConsole;
}

NorvTransferView* NorvMyPlayWidget::TransferView() const
{
    return m_pTransfer;
}

QString NorvMyPlayWidget::LogText() const
{
    return m_pLog->toPlainText();
}

void NorvMyPlayWidget::onBrowse()
{
    const QString strPath = QFileDialog::getOpenFileName(this, tr("选择要发送的文件"), m_pFileEdit->text());
    if (!strPath.isEmpty())
        m_pFileEdit->setText(strPath);
}

void NorvMyPlayWidget::onReceiveToggled(bool bReceive)
{
    // The link keeps receiving across reconnections while this is on.
    m_pLink->setReceiving(bReceive);
    appendLog(bReceive ? tr("开始接收") : tr("停止接收"));
}

void NorvMyPlayWidget::onCommandSendRequested(const QByteArray& frame)
{
    if (m_bEnabled)
        m_pTransfer->SendFrame(frame);
}

void NorvMyPlayWidget::onBytesReceived(const QByteArray& bytes)
{
    if (m_pReceiveBox->isChecked())
        appendLog(tr("收到 %1").arg(QString::fromLatin1(bytes.toHex(' ').toUpper())));
}

void NorvMyPlayWidget::appendLog(const QString& strLine)
{
    m_pLog->appendPlainText(
        QStringLiteral("%1  %2").arg(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")), strLine));
}

void NorvMyPlayWidget::onLinkState(bool bConnected)
{
    // The window passes the link state on too, but it stops listening before
    // the controller is released; this path still ends a running send then.
    if (!bConnected)
        m_pTransfer->OnLinkLost();
}
