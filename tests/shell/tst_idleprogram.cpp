// With no robot attached, the program does nothing until something happens:
// no timer of its own runs once the start-up connect attempt is over.
#include "LinkStateRecorder.h"
#include "Robot/RobotController.h"
#include "RobotLink.h"
#include "mainwindow.h"

#include <QApplication>
#include <QMap>
#include <QStringList>
#include <QtTest>

#include <memory>

namespace {

// How long the idle program is watched; its line watch used to fire every
// 250 ms, so any periodic timer shows many times over.
constexpr int kWatchMs = 3000;

// Counts the timer events any object of the process handles, by the kind of
// object that handles them.
class TimerEventCounter : public QObject
{
public:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Timer)
            ++m_byReceiver[QString::fromLatin1(pWatched->metaObject()->className())];
        return QObject::eventFilter(pWatched, pEvent);
    }
    int count() const
    {
        int nCount = 0;
        for (int nEvents : m_byReceiver)
            nCount += nEvents;
        return nCount;
    }
    QString receivers() const
    {
        QStringList parts;
        for (auto it = m_byReceiver.cbegin(); it != m_byReceiver.cend(); ++it)
            parts << QStringLiteral("%1 x%2").arg(it.key()).arg(it.value());
        return parts.join(QStringLiteral(", "));
    }

private:
    QMap<QString, int> m_byReceiver;
};

} // namespace

class IdleProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void noTimerRunsWithoutARobot_data();
    void noTimerRunsWithoutARobot();
};

void IdleProgramTest::noTimerRunsWithoutARobot_data()
{
    QTest::addColumn<bool>("bWindow");
    // The program as the user has it, and the controller with a link alone,
    // as `tavrelctl watch` runs it.
    QTest::newRow("main window") << true;
    QTest::newRow("controller and link") << false;
}

void IdleProgramTest::noTimerRunsWithoutARobot()
{
    QFETCH(bool, bWindow);
    std::unique_ptr<MainWindow> pWindow;
    std::unique_ptr<RobotLink> pLink;
    // The user works in another program: the window's text cursor, which
    // blinks while the window is active, is not the program's doing.
    QWidget otherProgram;
    if (bWindow) {
        pWindow.reset(new MainWindow);
        pWindow->show();
        otherProgram.show();
        QApplication::setActiveWindow(&otherProgram);
    } else {
        CreateRobotController(nullptr);
        pLink.reset(new RobotLink);
    }
    LinkStateRecorder recorder(g_pRobotController);
    // The start-up connect attempt, the one timer the controller starts
    // without a device change, finds nothing.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.states(), std::vector<unsigned int>{0}, 10000);

    TimerEventCounter counter;
    qApp->installEventFilter(&counter);
    QTest::qWait(kWatchMs);
    qApp->removeEventFilter(&counter);

    QVERIFY2(counter.count() == 0, qPrintable(QStringLiteral("%1 timer events in %2 ms with no robot: %3")
                                                  .arg(counter.count())
                                                  .arg(kWatchMs)
                                                  .arg(counter.receivers())));
    QCOMPARE(g_pRobotController->GetPortOpenState(), 0);
    recorder.RemoveSubscribe(g_pRobotController);
    pLink.reset();
    pWindow.reset();
    ReleaseRobotController();
}

QTEST_MAIN(IdleProgramTest)
#include "tst_idleprogram.moc"
