#include "NorvMyPlayWidget.h"

#include <QLabel>
#include <QVBoxLayout>

NorvMyPlayWidget::NorvMyPlayWidget(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("NorvMyPlayWidget"));
    setMinimumSize(580, 530);
    auto* pLayout = new QVBoxLayout(this);
    m_pStateLabel = new QLabel(this);
    m_pStateLabel->setObjectName(QStringLiteral("labelRobotState"));
    m_pStateLabel->setAlignment(Qt::AlignCenter);
    pLayout->addWidget(m_pStateLabel);
    SetWindowByConnectState(false);
    EnableControlWindow(false);
}

NorvMyPlayWidget::~NorvMyPlayWidget() = default;

void NorvMyPlayWidget::EnableControlWindow(bool bEnable)
{
    emit sigControlWindowEnabled(bEnable);
}

void NorvMyPlayWidget::SetWindowByConnectState(bool bConnected)
{
    m_bConnected = bConnected;
    m_pStateLabel->setText(bConnected ? tr("机器人已连接") : tr("机器人未连接"));
    emit sigConnectStateShown(bConnected);
}

bool NorvMyPlayWidget::isConnectedShown() const
{
    return m_bConnected;
}
