#include "titlebar.h"
#include "ui_titlebar.h"

#include "NorvLinkText.h"

#include <QMessageBox>
#include <QPainter>
#include <QStyleOption>

namespace {
const QString kIconDisconnected = QStringLiteral(":/res/images/ic_disconnect.png");
const QString kIconConnected = QStringLiteral(":/res/images/ic_connected.png");
const QString kLogo = QStringLiteral(":/res/images/img_logo.png");
}

titlebar::titlebar(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::titlebar)
{
    ui->setupUi(this);
    QMargins margins = ui->horizontalLayout->contentsMargins();
    margins.setTop(12);
    ui->horizontalLayout->setContentsMargins(margins);
    ui->pBConnect->setIcon(QIcon(kIconDisconnected));
    ui->pBConnect->setToolTip(NorvLinkText::ConnectAction(false));
    ui->labelLogo->setPixmap(QIcon(kLogo).pixmap(ui->labelLogo->maximumSize()));
    // One key press on these would end or hide the program: the mouse only.
    ui->pBClose->setFocusPolicy(Qt::NoFocus);
    ui->pBMin->setFocusPolicy(Qt::NoFocus);
}

titlebar::~titlebar()
{
    delete ui;
}

void titlebar::onConnectToRobot(bool bConnect)
{
    if (bConnect) {
        ui->pBConnect->setText(tr("已连接"));
        ui->pBConnect->setIcon(QIcon(kIconConnected));
    } else {
        ui->pBConnect->setText(tr("未连接"));
        ui->pBConnect->setIcon(QIcon(kIconDisconnected));
    }
    ui->pBConnect->setToolTip(NorvLinkText::ConnectAction(bConnect));
}

void titlebar::on_pBMyPlay_clicked()
{
    emit SigMyPlay();
}

void titlebar::on_pBMyDownLoad_clicked()
{
    showComingSoonNotice();
}

void titlebar::on_pBMyCustom_clicked()
{
    showComingSoonNotice();
}

void titlebar::on_pBConnect_clicked()
{
    emit SigConnect();
}

void titlebar::on_pBClose_clicked()
{
    emit SigClose();
}

void titlebar::on_pBMin_clicked()
{
    emit SigMin();
}

void titlebar::showComingSoonNotice()
{
    QMessageBox::information(this, QString(), tr("正在加紧开发中，请留意更新信息"));
}

void titlebar::paintEvent(QPaintEvent* event)
{
    // A plain QWidget subclass only paints its style-sheet background when
    // asked to draw the widget primitive itself.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    QWidget::paintEvent(event);
}
