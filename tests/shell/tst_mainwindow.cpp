// The main window: its tree, the glue to the controller, dragging.
#include "NorvActionLibWidget.h"
#include "NorvMyPlayWidget.h"
#include "Robot/RobotController.h"
#include "mainwindow.h"
#include "LinkStateRecorder.h"
#include "titlebar.h"

#include <QLoggingCategory>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

#include <cstddef>
#include <cstring>
#include <vector>

namespace {
// Delivers one synthetic mouse event straight to the target and returns after its handlers have
// run, so a caller can check the window position on the next line. The real cursor is not moved.
void sendMouse(QWidget* target, QEvent::Type type, const QPoint& local, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    // Worked out from where the widget stands at the moment of the call: once a drag has moved the
    // window, the same local point gives a different global one.
    const QPointF global = target->mapToGlobal(local);
    QMouseEvent event(type, local, target->window()->mapFromGlobal(global.toPoint()), global, button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Searches the whole subtree by object name. The result is null when no such button exists, and
// the callers here use it unchecked, so a renamed button ends in a crash and not in a failed
// check.
QPushButton* button(QWidget* root, const char* name)
{
    return root->findChild<QPushButton*>(QLatin1String(name));
}
}

// Building a MainWindow creates the global controller and destroying it releases the controller
// again (factoryAndRelease checks both). Tests that use g_pRobotController therefore keep a window
// alive or call CreateRobotController themselves.
class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void widgetTree();
    void notificationsDrivePanelAndTitleBar_data();
    void notificationsDrivePanelAndTitleBar();
    void otherNotificationsChangeNothing();
    void nativeFilterNeverConsumes_data();
    void nativeFilterNeverConsumes();
    void installedWindowHandsDeviceChangesToTheController();
    void dragFromFreeAreaMovesByCursorDelta_data();
    void dragFromFreeAreaMovesByCursorDelta();
    void rightPressOrButtonPressNeverDrags();
    void maximisedWindowIsNotMoved();
    void pagesFollowSlots();
    void factoryAndRelease();
    void startupAttemptNotifiesDisconnected();
    void connectWithNothingAttachedSendsNothing();
};

// Walks from the window down through its layouts. Each cast is verified before its result is used,
// because a failed QVERIFY leaves the function at once and so keeps a null pointer from being
// followed.
void MainWindowTest::widgetTree()
{
    MainWindow w;
    QCOMPARE(w.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(w.minimumSize(), QSize(1000, 620));
    QCOMPARE(w.maximumSize(), QSize(1000, 620));
    QCOMPARE(w.size(), QSize(1000, 620));
    QCOMPARE(w.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(w.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    // Compares the full set of flags, so an additional window hint fails here as well as a missing
    // one.
    QCOMPARE(w.windowFlags(), Qt::Window | Qt::FramelessWindowHint);
    QVERIFY(w.hasMouseTracking());
    QCOMPARE(w.windowTitle(), QStringLiteral("Norv  集控中心"));

    QWidget* central = w.centralWidget();
    QCOMPARE(central->objectName(), QStringLiteral("centralWidget"));
    QCOMPARE(central->maximumSize(), QSize(1000, 620));
    auto* vertical = qobject_cast<QVBoxLayout*>(central->layout());
    QVERIFY(vertical);
    QCOMPARE(vertical->objectName(), QStringLiteral("verticalLayout"));
    QCOMPARE(vertical->spacing(), 0);
    QCOMPARE(vertical->contentsMargins(), QMargins(0, 0, 0, 0));

    auto* top = qobject_cast<QHBoxLayout*>(vertical->itemAt(0)->layout());
    QVERIFY(top);
    QCOMPARE(top->objectName(), QStringLiteral("horizontalLayout"));
    QCOMPARE(top->spacing(), 1);
    auto* bar = qobject_cast<titlebar*>(top->itemAt(0)->widget());
    QVERIFY(bar);
    QCOMPARE(bar->parentWidget(), central);

    auto* tabs = qobject_cast<QTabWidget*>(vertical->itemAt(1)->widget());
    QVERIFY(tabs);
    QCOMPARE(tabs->objectName(), QStringLiteral("tabWidget"));
    QVERIFY(tabs->tabBar()->isHidden());
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->count(), 3);
    // The order matters beyond the labels: pagesFollowSlots expects the download page at index 1
    // and the custom page at index 2.
    const char* pageNames[] = {"tabMyPlay", "tab_2", "tab_3"};
    const QString labels[] = {QStringLiteral("我的演出"), QStringLiteral("我的下载"), QStringLiteral("我的定制")};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(tabs->widget(i)->objectName(), QLatin1String(pageNames[i]));
        QCOMPARE(tabs->tabText(i), labels[i]);
    }

    auto* pageLayout = qobject_cast<QHBoxLayout*>(tabs->widget(0)->layout());
    QVERIFY(pageLayout);
    QCOMPARE(pageLayout->objectName(), QStringLiteral("horizontalLayout_2"));
    QCOMPARE(pageLayout->spacing(), 10);
    QCOMPARE(pageLayout->contentsMargins(), QMargins(10, 10, 10, 10));
    auto* panels = qobject_cast<QHBoxLayout*>(pageLayout->itemAt(0)->layout());
    QVERIFY(panels);
    QCOMPARE(panels->objectName(), QStringLiteral("HL_myPlay"));
    QCOMPARE(panels->spacing(), 10);
    QCOMPARE(panels->count(), 2);
    QVERIFY(qobject_cast<NorvMyPlayWidget*>(panels->itemAt(0)->widget()));
    QVERIFY(qobject_cast<NorvActionLibWidget*>(panels->itemAt(1)->widget()));
    QCOMPARE(panels->stretch(0), 0);
    QCOMPARE(panels->stretch(1), 0);
    QVERIFY(!w.styleSheet().isEmpty());
}

// The row with 7 pins down that a nonzero wParam other than 1 also counts as connected.
void MainWindowTest::notificationsDrivePanelAndTitleBar_data()
{
    QTest::addColumn<unsigned int>("wParam");
    QTest::addColumn<bool>("connected");
    QTest::newRow("0") << 0u << false;
    QTest::newRow("1") << 1u << true;
    QTest::newRow("7") << 7u << true;
}

// Calls OnNotify directly, without a robot or a subscription, and follows one notification to both
// its receivers: the panel through its two signals, the title bar through SigOnConnectToRobot and
// the text of its button.
void MainWindowTest::notificationsDrivePanelAndTitleBar()
{
    QFETCH(unsigned int, wParam);
    QFETCH(bool, connected);
    MainWindow w;
    auto* panel = w.findChild<NorvMyPlayWidget*>();
    // Both panel signals write into one list, so the comparison below also fixes their order:
    // first the control window is enabled or disabled, then the connect state is shown. Two
    // separate spies would give only counts.
    QStringList calls;
    connect(panel, &NorvMyPlayWidget::sigControlWindowEnabled, this,
            [&](bool b) { calls << QStringLiteral("EnableControlWindow(%1)").arg(b); });
    connect(panel, &NorvMyPlayWidget::sigConnectStateShown, this,
            [&](bool b) { calls << QStringLiteral("SetWindowByConnectState(%1)").arg(b); });
    QSignalSpy toTitleBar(&w, &MainWindow::SigOnConnectToRobot);

    // Start from the opposite look so that a change is visible either way.
    w.OnNotify(g_pRobotController, static_cast<int>(WM_MSG_ROBOT_CONNECT), 0, connected ? 0 : 1, 0);
    // Drops what the preparing notification caused, so that the list and the count below belong to
    // the second one alone.
    calls.clear();
    toTitleBar.clear();

    w.OnNotify(g_pRobotController, static_cast<int>(WM_MSG_ROBOT_CONNECT), 0, wParam, 0);
    // QString::arg writes a bool as 1 or 0, so the expected texts are built from a number: wParam
    // 7 gives "EnableControlWindow(1)".
    const int flag = connected ? 1 : 0;
    QCOMPARE(calls, QStringList() << QStringLiteral("EnableControlWindow(%1)").arg(flag)
                                  << QStringLiteral("SetWindowByConnectState(%1)").arg(flag));
    QCOMPARE(toTitleBar.count(), 1);
    QCOMPARE(toTitleBar.at(0).at(0).toBool(), connected);
    QCOMPARE(button(&w, "pBConnect")->text(), connected ? QStringLiteral("已连接") : QStringLiteral("未连接"));
    QCOMPARE(panel->isConnectedShown(), connected);
}

// The window is put into the connected state first. The ids that follow all carry wParam 0, so one
// mistaken for a connect notification would turn the button text to the disconnected one.
void MainWindowTest::otherNotificationsChangeNothing()
{
    MainWindow w;
    w.OnNotify(g_pRobotController, static_cast<int>(WM_MSG_ROBOT_CONNECT), 0, 1, 0);
    auto* panel = w.findChild<NorvMyPlayWidget*>();
    // The spies are attached after the preparing notification and so start at zero.
    QSignalSpy enable(panel, &NorvMyPlayWidget::sigControlWindowEnabled);
    QSignalSpy shown(panel, &NorvMyPlayWidget::sigConnectStateShown);
    QSignalSpy toTitleBar(&w, &MainWindow::SigOnConnectToRobot);
    // WM_MSG_ROBOT_DISCONNECT is among the ids to be ignored: the window learns of a lost link
    // through WM_MSG_ROBOT_CONNECT with wParam 0.
    const int others[] = {static_cast<int>(WM_MSG_ROBOT_DISCONNECT), static_cast<int>(WM_MSG_ROBOT_CONNECT) + 100, 0};
    for (int id : others)
        w.OnNotify(g_pRobotController, id, 0, 0, 0);
    // Counts cannot be negative, so a sum of zero means that none of the three signals was
    // emitted.
    QCOMPARE(enable.count() + shown.count() + toTitleBar.count(), 0);
    QCOMPARE(button(&w, "pBConnect")->text(), QStringLiteral("已连接"));
}

// The last row pairs the device change number with the event type of another platform, so that
// type and message are varied separately.
void MainWindowTest::nativeFilterNeverConsumes_data()
{
    QTest::addColumn<QByteArray>("eventType");
    QTest::addColumn<unsigned int>("message");
    QTest::newRow("generic device change") << QByteArray("windows_generic_MSG") << 0x0219u;
    QTest::newRow("dispatcher device change") << QByteArray("windows_dispatcher_MSG") << 0x0219u;
    QTest::newRow("other message") << QByteArray("windows_generic_MSG") << 0x0010u;
    QTest::newRow("xcb event") << QByteArray("xcb_generic_event_t") << 0x0219u;
}

void MainWindowTest::nativeFilterNeverConsumes()
{
    QFETCH(QByteArray, eventType);
    QFETCH(unsigned int, message);
    MainWindow w;
    // Zero-initialised, so lParam stays 0: the arrival comes without a device record, and the
    // filter has to cope with that.
    MSG msg{};
    msg.message = message;
    msg.wParam = DBT_DEVICEARRIVAL;
    // An arbitrary start value that shows whether the filter writes to the result. It has to
    // return false and leave the value as it was.
    TavrelQt::NativeEventResult result = 12345;
    QVERIFY(!w.nativeEventFilter(eventType, &msg, &result));
    QCOMPARE(result, TavrelQt::NativeEventResult(12345));
}

// As the program installs it: the window, as the application's native event
// filter, hands the robot's arrival to the controller, which starts its
// connect timer.
void MainWindowTest::installedWindowHandsDeviceChangesToTheController()
{
    MainWindow w;
    // Installed on the application because the message is sent through the event dispatcher below,
    // which hands it to the installed filters.
    qApp->installNativeEventFilter(&w);
    const QString strPath = QStringLiteral("\\\\?\\USB#VID_0403&PID_6001#A50285BI#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
    const std::size_t nNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    // The record has a variable length: the name starts at the offset of dbcc_name and runs past
    // the declared struct. The path has 73 characters, so 74 WCHARs follow the offset, the last
    // one for the terminator.
    std::vector<unsigned char> record(nNameOffset + (strPath.size() + 1) * sizeof(WCHAR), 0);
    auto* pInterface = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(record.data());
    pInterface->dbcc_size = static_cast<DWORD>(record.size());
    pInterface->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    // Copies the characters without their terminator; the zero-filled buffer already supplies it.
    std::memcpy(record.data() + nNameOffset, strPath.utf16(), strPath.size() * sizeof(WCHAR));
    MSG msg{};
    msg.message = WM_DEVICECHANGE;
    msg.wParam = DBT_DEVICEARRIVAL;
    msg.lParam = reinterpret_cast<LPARAM>(record.data());

    // Static because the message handler is a plain function pointer: its lambda can capture
    // nothing and so could not reach a local list.
    static QStringList s_messages;
    s_messages.clear();
    // The controller's debug line says the timer started; such lines are
    // off unless asked for.
    QLoggingCategory::setFilterRules(QStringLiteral("tavrel.hotplug.debug=true"));
    // While this handler is installed, messages go into the list and do not reach the test log.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& strMessage) { s_messages << strMessage; });
    TavrelQt::NativeEventResult nResult = 0;
    const bool bConsumed =
        QAbstractEventDispatcher::instance()->filterNativeEvent(QByteArrayLiteral("windows_generic_MSG"), &msg, &nResult);
    // The handler and the logging rule are put back before the first check. A failing QVERIFY
    // returns at once and would otherwise leave both in force for the tests that follow.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    qApp->removeNativeEventFilter(&w);
    QVERIFY(!bConsumed);
    // QStringList::contains compares whole entries, so the logged line must equal this text
    // exactly, spelling included.
    QVERIFY2(s_messages.contains(QStringLiteral("StartConncectTimer")), qPrintable(s_messages.join(QLatin1Char('\n'))));
}

// Dragging must also work from the two labels lying on the bar. The first row is looked up by
// type, the label rows by object name.
void MainWindowTest::dragFromFreeAreaMovesByCursorDelta_data()
{
    QTest::addColumn<QString>("pressOn");
    QTest::newRow("title bar background") << QStringLiteral("titlebar");
    QTest::newRow("caption label") << QStringLiteral("labelTitle");
    QTest::newRow("logo label") << QStringLiteral("labelLogo");
}

void MainWindowTest::dragFromFreeAreaMovesByCursorDelta()
{
    QFETCH(QString, pressOn);
    MainWindow w;
    w.move(100, 80);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QWidget* target = pressOn == QLatin1String("titlebar") ? w.findChild<titlebar*>()
                                                           : w.findChild<QWidget*>(pressOn);
    QVERIFY(target);
    // The free area of the bar: between the caption and the navigation buttons.
    const QPoint start = pressOn == QLatin1String("titlebar") ? QPoint(250, 30) : QPoint(5, 5);
    // Read back after the window is exposed and not taken as (100, 80), since the window system
    // may place it elsewhere.
    const QPoint origin = w.pos();

    sendMouse(target, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // A move event has no button of its own; the held left button appears only in the last
    // argument.
    sendMouse(target, QEvent::MouseMove, start + QPoint(30, 12), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(w.pos(), origin + QPoint(30, 12));
    // Positions are relative to the moved widget now; the cursor moves on by (-7, 5).
    sendMouse(target, QEvent::MouseMove, start + QPoint(-7, 5), Qt::NoButton, Qt::LeftButton);
    // The second step adds to the first: 30 - 7 = 23 across and 12 + 5 = 17 down from the origin.
    QCOMPARE(w.pos(), origin + QPoint(23, 17));
    sendMouse(target, QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
    // With the button released, a large move must leave the window alone; a drag still active
    // would shift it visibly.
    sendMouse(target, QEvent::MouseMove, start + QPoint(50, 50), Qt::NoButton, Qt::NoButton);
    QCOMPARE(w.pos(), origin + QPoint(23, 17));
}

void MainWindowTest::rightPressOrButtonPressNeverDrags()
{
    MainWindow w;
    w.move(100, 80);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* bar = w.findChild<titlebar*>();
    const QPoint origin = w.pos();

    sendMouse(bar, QEvent::MouseButtonPress, QPoint(250, 30), Qt::LeftButton, Qt::LeftButton);
    // The right press arrives while the left button is still held, and the move after it must not
    // shift the window although the left button is still reported as down.
    sendMouse(bar, QEvent::MouseButtonPress, QPoint(250, 30), Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    sendMouse(bar, QEvent::MouseMove, QPoint(280, 40), Qt::NoButton, Qt::LeftButton | Qt::RightButton);
    QCOMPARE(w.pos(), origin);

    // A navigation button lies on the bar too, but a left press there belongs to the button and
    // must not start a drag.
    QPushButton* play = button(&w, "pBMyPlay");
    sendMouse(play, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    sendMouse(play, QEvent::MouseMove, QPoint(60, 30), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(w.pos(), origin);
    sendMouse(play, QEvent::MouseButtonRelease, QPoint(60, 30), Qt::LeftButton, Qt::NoButton);

    // A press below the title bar starts nothing either.
    QWidget* page = w.findChild<QWidget*>(QStringLiteral("tabMyPlay"));
    sendMouse(page, QEvent::MouseButtonPress, QPoint(2, 2), Qt::LeftButton, Qt::LeftButton);
    sendMouse(page, QEvent::MouseMove, QPoint(40, 40), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(w.pos(), origin);
}

void MainWindowTest::maximisedWindowIsNotMoved()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.setWindowState(Qt::WindowMaximized);
    // Taken after the state change, because maximising may itself move the window.
    const QPoint origin = w.pos();
    auto* bar = w.findChild<titlebar*>();
    sendMouse(bar, QEvent::MouseButtonPress, QPoint(250, 30), Qt::LeftButton, Qt::LeftButton);
    sendMouse(bar, QEvent::MouseMove, QPoint(300, 50), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(w.pos(), origin);
}

// The first two pages are reached by calling the slots, the last by clicking its button, which
// covers the connection as well. The click comes when page 2 is shown, so index 0 cannot be left
// over from the start.
void MainWindowTest::pagesFollowSlots()
{
    MainWindow w;
    auto* tabs = w.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    w.onMyDownload();
    QCOMPARE(tabs->currentIndex(), 1);
    w.onMyCustom();
    QCOMPARE(tabs->currentIndex(), 2);
    QTest::mouseClick(button(&w, "pBMyPlay"), Qt::LeftButton);
    QCOMPARE(tabs->currentIndex(), 0);
}

// Releases first, so that the test does not depend on whether a controller already exists. It then
// covers the factory on its own and, at the end, the window's use of it.
void MainWindowTest::factoryAndRelease()
{
    ReleaseRobotController();
    QVERIFY(!g_pRobotController);
    ReleaseRobotController();  // nothing to release: nothing happens
    QWidget parent;
    CRobotController* first = CreateRobotController(nullptr);
    QVERIFY(first);
    QCOMPARE(g_pRobotController, first);
    // A second call returns the existing controller and does not apply the new parent: the parent
    // stays null, as given by the first call.
    QCOMPARE(CreateRobotController(&parent), first);
    QVERIFY(first->parentWidget() == nullptr);
    QCOMPARE(first->GetPortOpenState(), 0);
    QVERIFY(!first->getPortInterface());
    // The request is answered with 1 even though the port is not open.
    QCOMPARE(first->Req_SwitchMode(emRobotSwitchModeDownload), 1);
    // Clients observe the controller through its subject base.
    LinkStateRecorder recorder;
    recorder.AddSubscribe(first, 0, 1);
    // Disconnecting reports state 0 even when there was no link to end.
    first->Req_Disconnect();
    QCOMPARE(recorder.states(), std::vector<unsigned int>{0u});
    // Done while the controller still exists; after the release the pointer in "first" must not be
    // used.
    recorder.RemoveSubscribe(first);
    ReleaseRobotController();
    QVERIFY(!g_pRobotController);

    {
        MainWindow w;
        QVERIFY(g_pRobotController);
    }
    QVERIFY(!g_pRobotController);
}

// Uses the controller without a window. Nothing here asks for a connection, so the one
// notification comes from the attempt the controller makes by itself.
void MainWindowTest::startupAttemptNotifiesDisconnected()
{
    LinkStateRecorder recorder;
    QElapsedTimer clock;
    // Started before the controller is created, so the measured time covers the full delay of its
    // timer.
    clock.start();
    CRobotController* controller = CreateRobotController(nullptr);
    recorder.AddSubscribe(controller, 0, 1);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.states().size(), size_t(1), 5000);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(recorder.states().front(), 0u);
    // A lower bound: the attempt has to be delayed, not made during creation or on the first pass
    // of the event loop.
    QVERIFY2(elapsed >= 1400, qPrintable(QString::number(elapsed)));
    // Keeps the event loop running a little longer; a second notification in that time would fail
    // the next check.
    QTest::qWait(300);
    QCOMPARE(recorder.states().size(), size_t(1));
    recorder.RemoveSubscribe(controller);
    ReleaseRobotController();
}

void MainWindowTest::connectWithNothingAttachedSendsNothing()
{
    MainWindow w;
    LinkStateRecorder recorder;
    recorder.AddSubscribe(g_pRobotController, 0, 1);
    w.onConnect();  // closed: tries to connect, finds nothing, says nothing
    QVERIFY(recorder.states().empty());
    QCOMPARE(g_pRobotController->GetPortOpenState(), 0);
    g_pRobotController->Req_Disconnect();
    // The test itself never runs the event loop, which the start-up timer needs to fire. The
    // single 0 is therefore the answer to Req_Disconnect.
    QCOMPARE(recorder.states(), std::vector<unsigned int>{0u});
    // The recorder is declared after the window and is destroyed before it, so it is unsubscribed
    // here while it and the controller both exist.
    recorder.RemoveSubscribe(g_pRobotController);
}

// Widgets need a QApplication, which this macro creates; the guiless variant would not do.
QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
