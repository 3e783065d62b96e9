// The main window with a robot on the line: the connect button follows the
// link, and closing the window while connected says so once.
#include "PtyRobotFixture.h"
#include "Robot/RobotController.h"
#include "mainwindow.h"
#include "LinkStateRecorder.h"

#include <QPushButton>
#include <QtTest>

class MainWindowLinkTest : public QObject
{
    Q_OBJECT

private slots:
    void connectButtonAlternatesWithLinkState();
    void destructionWhileOpenNotifiesOnce();
};

void MainWindowLinkTest::connectButtonAlternatesWithLinkState()
{
    PtyRobotFixture robot;
    QVERIFY2(robot.isValid(), qPrintable(robot.errorString()));
    MainWindow w;
    auto* connectButton = w.findChild<QPushButton*>(QStringLiteral("pBConnect"));
    LinkStateRecorder recorder;
    // Subscribed before the event loop next runs, so the list is compared from its first entry: a
    // second notification of the start-up opening would make it differ from the single 1.
    recorder.AddSubscribe(g_pRobotController, 0, 1);
    // The start-up attempt opens the robot on its own.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.states(), std::vector<unsigned int>{1u}, 5000);
    QCOMPARE(connectButton->text(), QStringLiteral("已连接"));

    std::vector<unsigned int> expected{1u};
    for (int click = 0; click < 4; ++click) {
        // Read before the click, which flips it. Starting from open, the four clicks push 0, 1, 0,
        // 1, so expected ends as 1, 0, 1, 0, 1.
        const bool bWasOpen = g_pRobotController->GetPortOpenState() != 0;
        QTest::mouseClick(connectButton, Qt::LeftButton);
        expected.push_back(bWasOpen ? 0u : 1u);
        // Compared without waiting: the notification and the button's new text must both be there
        // when mouseClick returns.
        QCOMPARE(recorder.states(), expected);
        QCOMPARE(g_pRobotController->GetPortOpenState() != 0, !bWasOpen);
        QCOMPARE(connectButton->text(), bWasOpen ? QStringLiteral("未连接") : QStringLiteral("已连接"));
    }
    recorder.RemoveSubscribe(g_pRobotController);
}

void MainWindowLinkTest::destructionWhileOpenNotifiesOnce()
{
    PtyRobotFixture robot;
    QVERIFY2(robot.isValid(), qPrintable(robot.errorString()));
    LinkStateRecorder stillSubscribed;
    LinkStateRecorder unsubscribed;
    {
        MainWindow w;
        stillSubscribed.AddSubscribe(g_pRobotController, 0, 1);
        unsubscribed.AddSubscribe(g_pRobotController, 0, 1);
        QVERIFY(g_pRobotController->Req_Connect());
        QVERIFY(g_pRobotController->GetPortOpenState());
        // Leaves while the link is still open, so a state wrongly sent to it during the window's
        // destruction would show up in its list.
        unsubscribed.RemoveSubscribe(g_pRobotController);
        // Drops the states recorded while connecting, so that what remains afterwards comes from
        // the destruction alone.
        stillSubscribed.clear();
        unsubscribed.clear();
    }
    // The window has gone with the block and must have left the global pointer null; the recorders
    // are declared outside the block so they can still be read.
    QVERIFY(!g_pRobotController);
    QCOMPARE(stillSubscribed.states(), std::vector<unsigned int>{0u});
    QVERIFY(unsubscribed.states().empty());
}

QTEST_MAIN(MainWindowLinkTest)
#include "tst_mainwindowlink.moc"
