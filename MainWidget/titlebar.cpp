#include "titlebar.h"
#include "ui_titlebar.h"

#include "NorvLinkText.h"

#include <QEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>

namespace {
const QString kIconDisconnected = QStringLiteral(":/res/images/ic_disconnect.png");
const QString kIconConnected = QStringLiteral(":/res/images/ic_connected.png");
const QString kLogo = QStringLiteral(":/res/images/img_logo.png");
// The connect button's width as drawn, and the room before it that a
// longer text may take.
const int kConnectWidth = 100;
const int kConnectRoomBefore = 134;
const int kAboutSize = 20;
const int kAboutGap = 6;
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
    updateToolTips();
    ui->labelLogo->setPixmap(QIcon(kLogo).pixmap(ui->labelLogo->maximumSize()));
    // One key press on these would end or hide the program: the mouse only.
    ui->pBClose->setFocusPolicy(Qt::NoFocus);
    ui->pBMin->setFocusPolicy(Qt::NoFocus);

    auto* pAbout = new QPushButton(QStringLiteral("?"), this);
    pAbout->setObjectName(QStringLiteral("pBAbout"));
    pAbout->setFixedSize(kAboutSize, kAboutSize);
    pAbout->setToolTip(tr("关于集控中心"));
    // Its face is a question mark; read aloud it says what it opens.
    pAbout->setAccessibleName(pAbout->toolTip());
    // Its own look: the window's style sheet holds the bar's fixed rules only.
    pAbout->setStyleSheet(QStringLiteral(
        "QPushButton { background: transparent; font: bold 13px; color: #ffffff; border: 1px solid #94A3B2;"
        " border-radius: 10px; }"
        "QPushButton:hover { color: #3EA5D2; border-color: #3EA5D2; }"
        "QPushButton:focus { color: #FFD24A; border: 2px solid #FFD24A; }"));
    const int nAt = ui->horizontalLayout_2->indexOf(ui->pBMin);
    ui->horizontalLayout_2->insertSpacing(nAt, kAboutGap);
    ui->horizontalLayout_2->insertWidget(nAt + 1, pAbout);
    ui->horizontalLayout_2->insertSpacing(nAt + 2, kAboutGap);
    connect(pAbout, &QPushButton::clicked, this, &titlebar::SigAbout);
    fitConnectButton();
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
    m_bConnected = bConnect;
    updateToolTips();
}

void titlebar::setRobotInUse(const QString& strRobot)
{
    m_strRobot = strRobot;
    updateToolTips();
}

// With several robots on the desk, the bar says which one this window
// drives wherever the mouse rests on it (its buttons keep their own).
void titlebar::updateToolTips()
{
    setToolTip(m_bConnected && !m_strRobot.isEmpty() ? tr("正在使用的机器人：%1").arg(m_strRobot) : QString());
    ui->pBConnect->setToolTip(NorvLinkText::connectAction(m_bConnected));
    // The face shows the state; a screen reader says what a press does, and
    // the state after it.
    ui->pBConnect->setAccessibleName(m_bConnected ? tr("断开连接") : tr("连接"));
    ui->pBConnect->setAccessibleDescription(ui->pBConnect->text());
}

void titlebar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::LanguageChange)
        fitConnectButton();
}

// Both of the connect button's texts must fit with its icon (English needs
// more than 100 pixels); the room it takes comes from the gap before it, so
// the bar keeps its width.
void titlebar::fitConnectButton()
{
    QPushButton* pButton = ui->pBConnect;
    const QString strShown = pButton->text();
    pButton->ensurePolished();
    int nWidth = kConnectWidth;
    for (const QString& strText : {tr("已连接"), tr("未连接")}) {
        pButton->setText(strText);
        nWidth = qMax(nWidth, pButton->sizeHint().width());
    }
    pButton->setText(strShown);
    pButton->setFixedWidth(nWidth);
    const int nRoom = qMax(0, kConnectRoomBefore - kAboutSize - 2 * kAboutGap - (nWidth - kConnectWidth));
    ui->horizontalSpacer_2->changeSize(nRoom, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    ui->horizontalLayout_2->invalidate();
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
