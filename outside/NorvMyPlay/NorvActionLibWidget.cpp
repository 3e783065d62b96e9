#include "NorvActionLibWidget.h"

#include <QLabel>
#include <QVBoxLayout>

NorvActionLibWidget::NorvActionLibWidget(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("NorvActionLibWidget"));
    setMinimumSize(380, 530);
    auto* pLayout = new QVBoxLayout(this);
    auto* pTitle = new QLabel(tr("动作库"), this);
    pTitle->setAlignment(Qt::AlignCenter);
    pLayout->addWidget(pTitle);
}

NorvActionLibWidget::~NorvActionLibWidget() = default;
