// Two robots on the desk, played by two pseudo-terminals in one fixture
// tree: the play panel offers them in its picker, the link moves to the one
// picked (after asking when a send runs), the title bar names it, the choice
// outlives the window by its serial number, and the picker follows robots
// plugged in and pulled out.
#include "AnswerNextQuestion.h"
#include "NorvMyPlayWidget.h"
#include "NorvPanelSettings.h"
#include "NorvRobotPicker.h"
#include "NorvTransferSession.h"
#include "NorvTransferView.h"
#include "PtyRobotFixture.h"
#include "Robot/RobotController.h"
#include "RobotLink.h"
#include "mainwindow.h"
#include "titlebar.h"
#include "windowlanguage.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {
// Bounds the loop that reads both ports while a stopped send winds down. A 2048-byte file is 16
// chunks of 128 bytes, each sent five times 250 ms apart, so even a full transfer of about 20 s
// fits inside it.
const int kHangGuardMs = 30000;
// The remembered choice is stored as a serial number, so the tests compare chosenRobot() with
// these and never with a node name.
const QString kFirstSerial = QStringLiteral("TAVPICK1");
const QString kSecondSerial = QStringLiteral("TAVPICK2");
}

// The robots live longer than the window, which is opened and closed as the
// program would be.
struct TwoRobotDesk {
    // Declared before the others so that it is destroyed last: the second fixture is built on this
    // one's tree, and the window has its ports open.
    PtyRobotFixture first{UsbDeviceSpec::serialRobot(QStringLiteral("1-1"), QStringLiteral("ttyUSB0"), kFirstSerial)};
    std::unique_ptr<PtyRobotFixture> pSecond;
    std::unique_ptr<MainWindow> pWindow;

    // A destructor's body runs before its members go, so the window closes while both robots are
    // still there.
    ~TwoRobotDesk() { closeWindow(); }

    // Passing first puts both robots in one tree. The new fixture is built before reset() destroys
    // the old one, so a test that moves the robot to another port unplugs it beforehand. pSecond
    // is set even when this returns false, which lets callers print its errorString().
    bool plugSecond(const QString& strSysName = QStringLiteral("1-2"), const QString& strTty = QStringLiteral("ttyUSB1"))
    {
        pSecond.reset(new PtyRobotFixture(UsbDeviceSpec::serialRobot(strSysName, strTty, kSecondSerial), first));
        return pSecond->isValid();
    }
    // Does not connect by itself: tests call connectNow() afterwards or wait for the window's own
    // attempt. What the window should find at its start, such as a second robot or a remembered
    // choice, has to be in place before this call.
    void openWindow()
    {
        pWindow.reset(new MainWindow);
        pWindow->show();
        qApp->installNativeEventFilter(pWindow.get());
    }
    void closeWindow()
    {
        // A test may close the window itself, and the destructor then comes here again with
        // nothing left to do.
        if (!pWindow)
            return;
        qApp->removeNativeEventFilter(pWindow.get());
        pWindow->close();
        pWindow.reset();
    }
    // This and the three lookups below search the window on each call and need it open. Pointers
    // taken from them end with the window, so fetch them again after it is reopened.
    NorvMyPlayWidget* play() const { return pWindow->findChild<NorvMyPlayWidget*>(); }
    NorvRobotPicker* picker() const { return play()->robotPicker(); }
    QComboBox* box() const { return picker()->box(); }
    titlebar* bar() const { return pWindow->findChild<titlebar*>(); }
};

// Each test gets a fresh desk with the first robot plugged in and no window yet. The usual course
// is to plug the second robot, open the window, connect to ttyUSB0 and then act on the picker. The
// link moves through the event loop, so its node is awaited with QTRY checks.
class RobotPickerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pickerShownWithSeveralRobotsOnly_data();
    void pickerShownWithSeveralRobotsOnly();
    void pickingMovesTheLink();
    void choiceOutlivesTheWindow();
    void runningSendIsAskedAboutFirst_data();
    void runningSendIsAskedAboutFirst();
    void pickerFollowsArrivalsAndRemovals();
    void absentChoiceLeavesAChoice_data();
    void absentChoiceLeavesAChoice();
    void commandLineChoiceStartsThere_data();
    void commandLineChoiceStartsThere();
    void strayWheelOrKeyDoesNotMoveTheLink_data();
    void strayWheelOrKeyDoesNotMoveTheLink();
    void pickerIsReachedByTabBothWays();

private:
    static RobotLink* link();
    static QString connectedNode();
    bool connectNow(const QString& strNode);
    void pick(int nIndex);
    QStringList tabRound(Qt::KeyboardModifiers modifiers);
    void drainBoth(int nMs);

    std::unique_ptr<TwoRobotDesk> m_pDesk;
};

void RobotPickerTest::init()
{
    // The stored choice outlives a window and so a test too; left over, it would decide which
    // robot the next test connects to.
    NorvPanelSettings::setChosenRobot(QString());
    m_pDesk.reset(new TwoRobotDesk);
    QVERIFY2(m_pDesk->first.isValid(), qPrintable(m_pDesk->first.errorString()));
}

void RobotPickerTest::cleanup()
{
    // Takes down the window and the robots even when a test returned early at a failed check. Only
    // after that can no send be running.
    m_pDesk.reset();
    QVERIFY(!RobotLink::isAnySendRunning());
}

RobotLink* RobotPickerTest::link()
{
    return NorvTransferSession::shared()->link();
}

QString RobotPickerTest::connectedNode()
{
    // Empty while the link is down, so comparing the result with a node name also checks that the
    // link is up.
    return link()->isConnected() ? link()->status().device.node() : QString();
}

// Now, instead of at the start-up attempt; true once the panel has shown
// the robot (and its picker with it).
bool RobotPickerTest::connectNow(const QString& strNode)
{
    // A refused connection returns false at once, without the wait. The panel's text is awaited
    // besides the node because it may follow later in the event loop.
    return g_pRobotController->Req_ConnectNow() && QTest::qWaitFor([&]() {
               return connectedNode() == strNode && m_pDesk->play()->linkText().contains(strNode);
           });
}

// As a user means it: from the open list.
void RobotPickerTest::pick(int nIndex)
{
    // nIndex counts the rows of the list, and a remembered robot that is absent takes row 0. If
    // the pick raises a question, this returns only after it is answered, so AnswerNextQuestion()
    // has to be called first.
    QComboBox* pBox = m_pDesk->box();
    pBox->showPopup();
    QAbstractItemView* pView = pBox->view();
    // This only highlights the row; the Return key below is what confirms it.
    pView->setCurrentIndex(pView->model()->index(nIndex, 0));
    QTest::keyClick(pView, Qt::Key_Return);
}

// The object names of the controls focus visits, from the file field round
// to it again.
QStringList RobotPickerTest::tabRound(Qt::KeyboardModifiers modifiers)
{
    QWidget* pStart = m_pDesk->play()->findChild<QWidget*>(QStringLiteral("editFilePath"));
    pStart->setFocus();
    QStringList visited;
    // The 60 steps stop a round that never gets back to the file field, and the loop also ends if
    // no widget has focus.
    for (int i = 0; i < 60 && QApplication::focusWidget(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
        if (QApplication::focusWidget() == pStart)
            return visited;
        visited << QApplication::focusWidget()->objectName();
    }
    // Marks an incomplete round. In the reversed backward list the mark comes first and in the
    // forward list last, so two broken rounds do not pass as equal.
    visited << QStringLiteral("(not round)");
    return visited;
}

void RobotPickerTest::drainBoth(int nMs)
{
    // A pseudo-terminal holds only a limited number of unread bytes, so the robots' ends are read
    // to let a running send go on.
    m_pDesk->first.drainFromPort(nMs);
    if (m_pDesk->pSecond)
        m_pDesk->pSecond->drainFromPort(nMs);
}

void RobotPickerTest::pickerShownWithSeveralRobotsOnly_data()
{
    QTest::addColumn<bool>("bTwo");
    QTest::newRow("one robot") << false;
    QTest::newRow("two robots") << true;
}

void RobotPickerTest::pickerShownWithSeveralRobotsOnly()
{
    QFETCH(bool, bTwo);
    if (bTwo)
        QVERIFY2(m_pDesk->plugSecond(), qPrintable(m_pDesk->pSecond->errorString()));
    m_pDesk->openWindow();
    QVERIFY2(connectNow(QStringLiteral("ttyUSB0")), qPrintable(m_pDesk->play()->linkText()));
    // With one robot the picker stays hidden, and the row checks below apply to two robots only.
    QTRY_COMPARE(m_pDesk->picker()->isVisible(), bTwo);
    if (!bTwo)
        return;
    // Row 0 is the robot at ttyUSB0 and row 1 the one at ttyUSB1; the pick(1) calls in the other
    // tests depend on this order.
    QComboBox* pBox = m_pDesk->box();
    QCOMPARE(pBox->count(), 2);
    // Serial number, node, model: enough to tell two of one model apart.
    for (const QString& strPart : {kFirstSerial, QStringLiteral("ttyUSB0")})
        QVERIFY2(pBox->itemText(0).contains(strPart), qPrintable(pBox->itemText(0)));
    for (const QString& strPart : {kSecondSerial, QStringLiteral("ttyUSB1")})
        QVERIFY2(pBox->itemText(1).contains(strPart), qPrintable(pBox->itemText(1)));
    QTRY_COMPARE(pBox->currentIndex(), 0);
}

void RobotPickerTest::pickingMovesTheLink()
{
    QVERIFY2(m_pDesk->plugSecond(), qPrintable(m_pDesk->pSecond->errorString()));
    m_pDesk->openWindow();
    QVERIFY2(connectNow(QStringLiteral("ttyUSB0")), qPrintable(m_pDesk->play()->linkText()));
    QTRY_VERIFY2(m_pDesk->bar()->toolTip().contains(QStringLiteral("ttyUSB0")), qPrintable(m_pDesk->bar()->toolTip()));

    pick(1);
    QTRY_COMPARE(connectedNode(), QStringLiteral("ttyUSB1"));
    QCOMPARE(link()->status().device.strSerialNumber, kSecondSerial);
    QTRY_VERIFY2(m_pDesk->bar()->toolTip().contains(QStringLiteral("ttyUSB1")), qPrintable(m_pDesk->bar()->toolTip()));
    QVERIFY(m_pDesk->bar()->toolTip().contains(kSecondSerial));
    QCOMPARE(m_pDesk->box()->currentIndex(), 1);
    // The bytes go to the robot picked.
    drainBoth(50);
    // The ports were emptied just above, so the second robot must receive exactly these six bytes
    // and the first robot none.
    const QByteArray frame = QByteArray::fromHex("fe01020304ed");
    QVERIFY(link()->sendFrame(frame));
    // sendFrame() returns before the send is over.
    QTRY_VERIFY(!link()->isSending());
    QCOMPARE(m_pDesk->pSecond->readFromPort(frame.size(), 5000), frame);
    QVERIFY(m_pDesk->first.drainFromPort(100).isEmpty());
}

// By serial number: the robot is found again on another port.
void RobotPickerTest::choiceOutlivesTheWindow()
{
    QVERIFY2(m_pDesk->plugSecond(), qPrintable(m_pDesk->pSecond->errorString()));
    m_pDesk->openWindow();
    QVERIFY2(connectNow(QStringLiteral("ttyUSB0")), qPrintable(m_pDesk->play()->linkText()));
    pick(1);
    QTRY_COMPARE(connectedNode(), QStringLiteral("ttyUSB1"));
    // The serial number is kept, not the node: the node changes below while the serial number
    // stays.
    QCOMPARE(NorvPanelSettings::chosenRobot(), kSecondSerial);

    m_pDesk->closeWindow();
    // Closing the window also ends the controller, so the next window starts as a new run of the
    // program would.
    QVERIFY(!g_pRobotController);
    QVERIFY(m_pDesk->pSecond->unplug());
    QVERIFY2(m_pDesk->plugSecond(QStringLiteral("1-3"), QStringLiteral("ttyUSB2")),
             qPrintable(m_pDesk->pSecond->errorString()));
    m_pDesk->openWindow();
    // ttyUSB0 is plugged in as well, so only the remembered serial number can lead the link to
    // ttyUSB2.
    QVERIFY2(connectNow(QStringLiteral("ttyUSB2")), qPrintable(m_pDesk->play()->linkText()));
    QTRY_COMPARE(m_pDesk->box()->currentText(), m_pDesk->box()->itemText(1));
    QVERIFY(m_pDesk->box()->currentText().contains(QStringLiteral("ttyUSB2")));
}

void RobotPickerTest::runningSendIsAskedAboutFirst_data()
{
    QTest::addColumn<bool>("bMove");
    QTest::newRow("stop and move") << true;
    QTest::newRow("keep sending") << false;
}

// As closing the window asks.
void RobotPickerTest::runningSendIsAskedAboutFirst()
{
    QFETCH(bool, bMove);
    QVERIFY2(m_pDesk->plugSecond(), qPrintable(m_pDesk->pSecond->errorString()));
    m_pDesk->openWindow();
    QVERIFY2(connectNow(QStringLiteral("ttyUSB0")), qPrintable(m_pDesk->play()->linkText()));
    QTemporaryDir files;
    QVERIFY(files.isValid());
    const QString strPath = files.filePath(QStringLiteral("long.bin"));
    QFile file(strPath);
    // 2048 bytes keep the send going for about 20 s, long enough for it to be still running when
    // the other robot is picked.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(2048, 'x')) == 2048);
    // Closing flushes the buffered bytes to disk before the panel reads the file.
    file.close();
    NorvMyPlayWidget* pPlay = m_pDesk->play();
    pPlay->setFilePath(strPath);
    QVERIFY(pPlay->sendSelectedFile());
    // One byte at the robot's end proves that the transfer has really begun.
    QVERIFY(!m_pDesk->first.readFromPort(1, 5000).isEmpty());

    QString strQuestion;
    AnswerNextQuestion(bMove ? QMessageBox::Yes : QMessageBox::No, &strQuestion);
    pick(1);
    QVERIFY2(strQuestion.startsWith(QStringLiteral("正在传输：停止传输并换用另一个机器人？\n")),
             qPrintable(strQuestion));
    NorvTransferView* pView = pPlay->transferView();
    if (bMove) {
        // No waiting here: after Yes the send is over by the time pick() returns. Only the new
        // connection comes later.
        QVERIFY(!pView->isBusy());
        QTRY_COMPARE(connectedNode(), QStringLiteral("ttyUSB1"));
        QCOMPARE(NorvPanelSettings::chosenRobot(), kSecondSerial);
        return;
    }
    // Both values are what answering No must leave alone. They are taken now because stop()
    // changes the first, and checked once the send has ended.
    const bool bWasBusy = pView->isBusy();
    const QString strNode = connectedNode();
    // Ended before anything is checked: the window would ask again on close.
    pView->stop();
    QElapsedTimer guard;
    guard.start();
    while (pView->isBusy() && guard.elapsed() < kHangGuardMs) {
        // The robots' ends are read and events handled in turn: the view learns through the event
        // loop that the send is over.
        drainBoth(20);
        QCoreApplication::processEvents();
    }
    QVERIFY(!pView->isBusy());
    QVERIFY(bWasBusy);
    QCOMPARE(strNode, QStringLiteral("ttyUSB0"));
    QCOMPARE(m_pDesk->box()->currentIndex(), 0);
    // Answering No leaves the stored choice as init() set it, besides putting the list back on row
    // 0.
    QCOMPARE(NorvPanelSettings::chosenRobot(), QString());
}

// Told by the device notifications: nothing polls.
void RobotPickerTest::pickerFollowsArrivalsAndRemovals()
{
    m_pDesk->openWindow();
    QVERIFY2(connectNow(QStringLiteral("ttyUSB0")), qPrintable(m_pDesk->play()->linkText()));
    NorvRobotPicker* pPicker = m_pDesk->picker();
    QVERIFY(!pPicker->isVisible());

    QVERIFY2(m_pDesk->plugSecond(), qPrintable(m_pDesk->pSecond->errorString()));
    QTRY_VERIFY(pPicker->isVisible());
    QCOMPARE(pPicker->box()->count(), 2);
    QVERIFY(m_pDesk->pSecond->unplug());
    QTRY_VERIFY(!pPicker->isVisible());
    // The hidden picker still lists the robot that remains.
    QCOMPARE(pPicker->box()->count(), 1);
    QCOMPARE(connectedNode(), QStringLiteral("ttyUSB0"));
}

void RobotPickerTest::absentChoiceLeavesAChoice_data()
{
    QTest::addColumn<bool>("bChinese");
    QTest::addColumn<QString>("strPresent");
    QTest::newRow("untranslated") << false << QStringLiteral("present: serial 0403:6001 ttyUSB0 TAVPICK1;");
    QTest::newRow("Chinese") << true << QStringLiteral("在的有：USB 串口 0403:6001 ttyUSB0（序列号 TAVPICK1）；");
}

// The robot remembered is not here today: the link stays down saying so, in
// the window's language down to the robots present, and the one robot
// present can still be picked.
void RobotPickerTest::absentChoiceLeavesAChoice()
{
    QFETCH(bool, bChinese);
    QFETCH(QString, strPresent);
    QString strError;
    // Installed before the window opens, so that its texts are made in this language.
    if (bChinese)
        QVERIFY2(WindowLanguage::install(qApp, WindowLanguage::Language::Chinese, &strError), qPrintable(strError));
    // Runs on an early return too. Deleting a QTranslator also removes it from the application, so
    // later tests start untranslated.
    const auto forgetLanguage = qScopeGuard([] { qDeleteAll(qApp->findChildren<QTranslator*>()); });
    NorvPanelSettings::setChosenRobot(QStringLiteral("TAVGONE9"));
    // No connectNow() here: the window's own attempt has to fail and give the reason.
    m_pDesk->openWindow();
    NorvRobotPicker* pPicker = m_pDesk->picker();
    QTRY_VERIFY(pPicker->isVisible());
    QVERIFY(pPicker->isShowingAbsentChoice());
    // The absent robot holds row 0, which is why the picker shows with a single robot plugged in
    // and why that robot is row 1 below.
    QCOMPARE(m_pDesk->box()->currentIndex(), 0);
    QVERIFY2(m_pDesk->box()->currentText().contains(QStringLiteral("TAVGONE9")), qPrintable(m_pDesk->box()->currentText()));
    QTRY_VERIFY2(m_pDesk->play()->linkText().contains(QStringLiteral("TAVGONE9")),
                 qPrintable(m_pDesk->play()->linkText()));
    QVERIFY2(m_pDesk->play()->linkText().contains(strPresent), qPrintable(m_pDesk->play()->linkText()));
    QVERIFY(!link()->isConnected());

    pick(1);
    QTRY_COMPARE(connectedNode(), QStringLiteral("ttyUSB0"));
    QCOMPARE(NorvPanelSettings::chosenRobot(), kFirstSerial);
    // With the present robot chosen, the absent one leaves the list and a single robot needs no
    // picker.
    QTRY_VERIFY(!pPicker->isVisible());
}

void RobotPickerTest::commandLineChoiceStartsThere_data()
{
    QTest::addColumn<QString>("strSpec");
    QTest::newRow("serial number") << kSecondSerial;
    QTest::newRow("node") << QStringLiteral("ttyUSB1");
    // The data function runs before init() has built the desk, so the device folder is not known
    // yet; the test fills in %DEV%.
    QTest::newRow("path") << QStringLiteral("%DEV%/ttyUSB1");
}

// TavrelControl --device: for this run, over the remembered choice, and not
// remembered itself.
void RobotPickerTest::commandLineChoiceStartsThere()
{
    QFETCH(QString, strSpec);
    strSpec.replace(QStringLiteral("%DEV%"), m_pDesk->first.devRoot());
    // The other robot is remembered, so reaching ttyUSB1 can only come from the choice given for
    // this run.
    NorvPanelSettings::setChosenRobot(kFirstSerial);
    QVERIFY2(m_pDesk->plugSecond(), qPrintable(m_pDesk->pSecond->errorString()));
    m_pDesk->openWindow();
    m_pDesk->pWindow->chooseRobot(strSpec);
    QTRY_COMPARE(connectedNode(), QStringLiteral("ttyUSB1"));
    // The remembered choice, applied once the event loop runs, does not undo it.
    QTest::qWait(100);
    QCOMPARE(connectedNode(), QStringLiteral("ttyUSB1"));
    QTRY_COMPARE(m_pDesk->box()->currentIndex(), 1);
    QCOMPARE(NorvPanelSettings::chosenRobot(), kFirstSerial);
}

void RobotPickerTest::strayWheelOrKeyDoesNotMoveTheLink_data()
{
    QTest::addColumn<bool>("bWheel");
    QTest::addColumn<bool>("bConfirm");
    // The wheel row expects no question at all, so it has nothing to confirm.
    QTest::newRow("a wheel notch over the closed list") << true << false;
    QTest::newRow("Down, not confirmed") << false << false;
    QTest::newRow("Down, confirmed") << false << true;
}

// The link moves, and the choice is remembered, only when the user meant it.
void RobotPickerTest::strayWheelOrKeyDoesNotMoveTheLink()
{
    QFETCH(bool, bWheel);
    QFETCH(bool, bConfirm);
    QVERIFY2(m_pDesk->plugSecond(), qPrintable(m_pDesk->pSecond->errorString()));
    m_pDesk->openWindow();
    QVERIFY2(connectNow(QStringLiteral("ttyUSB0")), qPrintable(m_pDesk->play()->linkText()));
    QTRY_VERIFY(m_pDesk->picker()->isVisible());
    QComboBox* pBox = m_pDesk->box();
    QString strQuestion;
    if (bWheel) {
        const QPointF at(pBox->rect().center());
        // An angle of -120 is one notch towards the user, which would move a plain combo box from
        // row 0 to row 1.
        QWheelEvent notch(at, QPointF(pBox->mapToGlobal(at.toPoint())), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(pBox, &notch);
    } else {
        // Set up before the key press, which returns only once the question has been answered.
        AnswerNextQuestion(bConfirm ? QMessageBox::Yes : QMessageBox::No, &strQuestion);
        pBox->setFocus();
        QTest::keyClick(pBox, Qt::Key_Down);
        // The question names the robot in row 1, the one Down leads to, whichever answer follows.
        QCOMPARE(strQuestion,
                 QStringLiteral("把连接换到这个机器人？\n")
                     + NorvRobotPicker::itemText(m_pDesk->picker()->robots().at(1)));
    }
    if (bConfirm) {
        QTRY_COMPARE(connectedNode(), QStringLiteral("ttyUSB1"));
        QCOMPARE(NorvPanelSettings::chosenRobot(), kSecondSerial);
        return;
    }
    // The preferred robot is checked besides the node: the link moves only later, so the node
    // alone could still look right just after a wrong move.
    QCOMPARE(link()->preferredRobot(), QString());
    QCOMPARE(NorvPanelSettings::chosenRobot(), QString());
    QCOMPARE(pBox->currentIndex(), 0);
    QCOMPARE(connectedNode(), QStringLiteral("ttyUSB0"));
}

// Tab and Shift+Tab visit the same controls, the picker among them.
void RobotPickerTest::pickerIsReachedByTabBothWays()
{
    QVERIFY2(m_pDesk->plugSecond(), qPrintable(m_pDesk->pSecond->errorString()));
    m_pDesk->openWindow();
    QVERIFY2(connectNow(QStringLiteral("ttyUSB0")), qPrintable(m_pDesk->play()->linkText()));
    // Tab skips hidden widgets, so the picker has to be showing before the rounds begin.
    QTRY_VERIFY(m_pDesk->picker()->isVisible());
    // QApplication::focusWidget() is null until a window of the program is active, and tabRound()
    // steps from that widget.
    QApplication::setActiveWindow(m_pDesk->pWindow.get());
    QVERIFY(QTest::qWaitForWindowActive(m_pDesk->pWindow.get()));
    const QStringList forward = tabRound(Qt::NoModifier);
    QStringList backward = tabRound(Qt::ShiftModifier);
    // Backward visits c, b, a where forward visits a, b, c; reversed, the lists must match name
    // for name. The file field where both rounds start is in neither.
    std::reverse(backward.begin(), backward.end());
    QVERIFY2(forward.contains(QStringLiteral("comboRobot")), qPrintable(forward.join(QLatin1Char(' '))));
    QCOMPARE(backward, forward);
}

QTEST_MAIN(RobotPickerTest)
#include "tst_robotpicker.moc"
