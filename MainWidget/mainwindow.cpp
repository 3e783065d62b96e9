/*
 * Ties the title bar, the play panel and the robot controller together. Clicks arrive as title bar
 * signals and switch the page of the hidden tab widget, act on the window itself, or reach the
 * link by way of the play panel. Link changes come back from the controller through OnNotify(),
 * which updates the play panel first and the title bar after it. The mouse handlers share the last
 * position and a button flag to drag the frameless window, which has no system title bar to drag
 * it by.
 */
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "aboutbox.h"
#include "buttonenterpress.h"

#include "NorvActionLibWidget.h"
#include "NorvMyPlayWidget.h"
#include "NorvTransferSession.h"
#include "Robot/RobotController.h"
#include "RobotLogging.h"
#include "titlebar.h"
#include "windowlogging.h"

#include <QDebug>
#include <QFile>
#include <QMouseEvent>
#include <QTabBar>
#include <QWindow>

namespace {
const QString kStyleSheetPath = QStringLiteral(":/res/qss/mainWidgetDefault.qss");

// Qt hands native filters the messages of whatever platform it runs on; the message pointer is a
// Windows MSG only under these two types.
bool isWindowsMessageEventType(const QByteArray& eventType)
{
    return eventType == "windows_generic_MSG" || eventType == "windows_dispatcher_MSG";
}
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , QAbstractNativeEventFilter()
    , ktLib::ktObserverBase()
    , ui(new Ui::MainWindow)
{
    ui->setupUi(this);

    CreateRobotController(nullptr);

    setMouseTracking(true);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);

    m_pMyPlayWidget = new NorvMyPlayWidget(this);
    m_pActionLibWidget = new NorvActionLibWidget(this);

    ui->tabWidget->setCurrentIndex(0);
    ui->tabWidget->tabBar()->hide();
    // Its tabs are hidden: Tab must not stop on it.
    ui->tabWidget->setFocusPolicy(Qt::NoFocus);

    ui->HL_myPlay->addWidget(m_pMyPlayWidget);
    ui->HL_myPlay->addWidget(m_pActionLibWidget);

    m_pTitleBar = new titlebar(this);
    connect(m_pTitleBar, &titlebar::SigMyPlay, this, &MainWindow::onMyPlay);
    connect(m_pTitleBar, &titlebar::SigMyDownload, this, &MainWindow::onMyDownload);
    connect(m_pTitleBar, &titlebar::SigMyCustom, this, &MainWindow::onMyCustom);
    connect(m_pTitleBar, &titlebar::SigConnect, this, &MainWindow::onConnect);
    connect(m_pTitleBar, &titlebar::SigClose, this, &MainWindow::onClose);
    connect(m_pTitleBar, &titlebar::SigMin, this, &MainWindow::onMin);
    connect(m_pTitleBar, &titlebar::SigAbout, this, &MainWindow::onAbout);
    new ButtonEnterPress(this);

    ui->horizontalLayout->insertWidget(0, m_pTitleBar);

    connect(this, &MainWindow::SigOnConnectToRobot, m_pTitleBar, &titlebar::onConnectToRobot);
    connect(m_pMyPlayWidget, &NorvMyPlayWidget::sigRobotInUse, m_pTitleBar, &titlebar::setRobotInUse);

    loadStyleSheet();
    // Created last, the title bar follows the panels in the Tab cycle; the
    // window starts in the play panel.
    m_pMyPlayWidget->setFocus();

    // Subscribes only once the panels and the title bar exist and are connected, since OnNotify()
    // passes the link state on to them.
    if (g_pRobotController)
        AddSubscribe(g_pRobotController, 0, 1);
}

// Unsubscribes before the controller is released, so that no notification reaches a window being
// torn down. The child widgets are deleted after this body, by the base class, and so are still
// alive during the release.
MainWindow::~MainWindow()
{
    delete ui;
    ui = nullptr;
    if (g_pRobotController)
        RemoveSubscribe(g_pRobotController);
    ReleaseRobotController();
}

void MainWindow::loadStyleSheet()
{
    QFile file(kStyleSheetPath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    setStyleSheet(QString::fromUtf8(file.readAll()));
}

bool MainWindow::nativeEventFilter(const QByteArray& eventType, void* message, TavrelQt::NativeEventResult* result)
{
    if (!isWindowsMessageEventType(eventType))
        return false;
    MSG* pMsg = static_cast<MSG*>(message);
    if (!pMsg || pMsg->message != WM_DEVICECHANGE)
        return false;
    qCDebug(lcRobotHotplug) << "MainWindow windows system message WM_DEVICECHANGE";
    if (g_pRobotController)
        g_pRobotController->OnDeviceChange(pMsg, TavrelQt::DeviceChangeResult(result));
    // The play panel's list of robots follows arrivals and removals.
    if (m_pMyPlayWidget)
        m_pMyPlayWidget->OnDeviceChange();
    // False even after the message was handled, so Qt and other receivers still get it.
    return false;
}

void MainWindow::chooseRobot(const QString& strSpec)
{
    if (m_pMyPlayWidget)
        m_pMyPlayWidget->chooseRobot(strSpec);
}

bool MainWindow::serveOtherPrograms(QString* pWhy)
{
    const std::shared_ptr<NorvTransferSession> pSession = NorvTransferSession::shared();
    // The unique connection keeps a second call of this method from making one raise request run
    // comeForward() twice.
    connect(pSession.get(), &NorvTransferSession::sigRaiseRequested, this, &MainWindow::comeForward,
            Qt::UniqueConnection);
    return pSession->serveOtherPrograms(pWhy);
}

void MainWindow::comeForward(const QString& strDevice)
{
    if (!strDevice.isEmpty())
        chooseRobot(strDevice);
    // show() alone leaves a minimized window minimized, so that state is cleared first.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void MainWindow::OnNotify(const ktLib::ktObserverSubjectBase*, int nMsgId, unsigned long, unsigned int wParam, long)
{
    // Other messages are ignored; for this one a nonzero wParam means connected.
    if (static_cast<unsigned int>(nMsgId) != WM_MSG_ROBOT_CONNECT)
        return;
    const bool bConnected = wParam != 0;
    if (m_pMyPlayWidget) {
        m_pMyPlayWidget->EnableControlWindow(bConnected);
        m_pMyPlayWidget->SetWindowByConnectState(bConnected);
    }
    emit SigOnConnectToRobot(bConnected);
}

void MainWindow::onMyPlay()
{
    ui->tabWidget->setCurrentIndex(0);
}

void MainWindow::onMyDownload()
{
    ui->tabWidget->setCurrentIndex(1);
}

void MainWindow::onMyCustom()
{
    ui->tabWidget->setCurrentIndex(2);
}

// Through the play panel, which asks before cutting a send off and logs why
// a connect failed.
void MainWindow::onConnect()
{
    if (!g_pRobotController)
        return;
    // One button does both jobs: the port's state at the moment of the click decides between
    // disconnecting and connecting.
    const bool bOpen = g_pRobotController->GetPortOpenState();
    if (!m_pMyPlayWidget) {
        if (bOpen)
            g_pRobotController->Req_Disconnect();
        else
            g_pRobotController->Req_Connect();
    } else if (bOpen) {
        m_pMyPlayWidget->disconnectByHand();
    } else {
        m_pMyPlayWidget->connectByHand();
    }
}

void MainWindow::onAbout()
{
    AboutBox::show(this);
}

void MainWindow::onClose()
{
    close();
}

void MainWindow::onMin()
{
    showMinimized();
}

void MainWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Kept in screen coordinates, because window coordinates would shift as the window moves
        // during the drag.
        m_ptLastMousePos = TavrelQt::GlobalPos(event);
        m_bLeftButtonDown = true;
    } else {
        m_bLeftButtonDown = false;
    }
    QMainWindow::mousePressEvent(event);
}

bool MainWindow::isOverTitleBar(const QPoint& globalPos) const
{
    if (!m_pTitleBar)
        return false;
    // The bar is taken to start at the window's top left corner, so its size alone gives the area.
    const QRect titleArea(0, 0, m_pTitleBar->width(), m_pTitleBar->height());
    return titleArea.contains(mapFromGlobal(globalPos));
}

void MainWindow::mouseMoveEvent(QMouseEvent* event)
{
    // The previous position is tested, not the new one: a quick move may already have left the bar
    // while the window has yet to follow.
    if (!(windowState() & Qt::WindowMaximized) && m_bLeftButtonDown && isOverTitleBar(m_ptLastMousePos)) {
        // The window system moves the window for the rest of this press
        // where it can (a Wayland client cannot place its own window);
        // elsewhere the window follows the mouse.
        if (windowHandle() && windowHandle()->startSystemMove()) {
            qCDebug(lcTavrelWindow) << "title bar drag: the window system moves the window";
            // The drag is now out of our hands; clearing the flag keeps later move events from
            // starting another one.
            m_bLeftButtonDown = false;
        } else {
            const QPoint globalPos = TavrelQt::GlobalPos(event);
            // Moves the window by the mouse's step since the last event. From (500, 20) to (510,
            // 25) the step is (10, 5); mapToParent() adds the window's position, so a window at
            // (100, 100) goes to (110, 105).
            move(mapToParent(globalPos - m_ptLastMousePos));
            m_ptLastMousePos = globalPos;
        }
    }
    QMainWindow::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    m_bLeftButtonDown = false;
    QMainWindow::mouseReleaseEvent(event);
}
