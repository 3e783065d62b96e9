// The link as the user drives it from the window, with the robot's
// USB-serial adapter played by a pseudo-terminal: the title bar's badge
// connects and disconnects by hand and says how it went, asks before
// cutting a send off, and connects by itself once a program that held the
// robot lets go; the time left of a send; what the window remembers
// and the keys and boxes a user expects.
#include "AnswerNextQuestion.h"
#include "NorvCommandConsole.h"
#include "NorvMyPlayWidget.h"
#include "NorvTransferSession.h"
#include "NorvTransferView.h"
#include "PtyRobotFixture.h"
#include "Robot/RobotController.h"
#include "RobotDevice.h"
#include "RobotLink.h"
#include "RobotProtocol.h"
#include "TavrelRobotLog.h"
#include "mainwindow.h"
#include "windowlanguage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
const int kHangGuardMs = 30000;
// The robot, named with its serial number.
const QString kRobot = QStringLiteral("USB 串口 0403:6001 ttyUSB0（序列号 A50285BI）");
// Added to every question about stopping a file sent without its announcement.
const QString kUnannouncedNote =
    QStringLiteral("\n这个文件发送时没有先发送文件头：机器人可能把已收到的部分当作完整的文件保存。"
                   "要让机器人认出没发完的文件，请勾选“先发送文件头”再发送。");

template <typename T = QWidget>
T* child(QWidget* pRoot, const char* pszName)
{
    return pRoot->findChild<T*>(QLatin1String(pszName));
}

int countLines(const QString& strLog, const QString& strNeedle)
{
    return strLog.count(strNeedle);
}
}

// The window and the robot of one test; the window goes first.
struct ConnectedWindow {
    PtyRobotFixture robot;
    QTemporaryDir files;
    MainWindow window;

    ~ConnectedWindow() { window.close(); }
};

class PanelLinkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void handDisconnectSaysSo();
    void receiveOnAgainSaysWhatItDropped();
    void failedHandConnectLogsItsReason_data();
    void failedHandConnectLogsItsReason();
    void heldRobotConnectsOnceLetGo();
    void badgeAsksBeforeCuttingASendOff_data();
    void badgeAsksBeforeCuttingASendOff();
    void stopWarnsOfAFileSentUnannounced_data();
    void stopWarnsOfAFileSentUnannounced();
    void wordsFollowTheWindowAndTheLink();
    void pluggedRobotIsSaidToBeConnecting();
    void timeLeftCountsTheAnnouncement();
    void lastFileSentIsOfferedAgain();
    void enterPressesTheFocusedButton();
    void aboutBoxTellsVersionRobotsAndLogFiles();

private:
    void clickBadge();
    QString writeFile(const QString& strName, int nBytes);
    QByteArray receiveUntilIdle();

    std::unique_ptr<ConnectedWindow> m_pScene;
    PtyRobotFixture* m_pRobot = nullptr;
    MainWindow* m_pWindow = nullptr;
    NorvMyPlayWidget* m_pPlay = nullptr;
};

// The window's language as a Chinese user has it: the link library's texts
// come from its Chinese translation.
void PanelLinkTest::initTestCase()
{
    QString strError;
    QVERIFY2(WindowLanguage::install(qApp, WindowLanguage::Language::Chinese, &strError), qPrintable(strError));
}

void PanelLinkTest::init()
{
    m_pScene.reset(new ConnectedWindow);
    m_pRobot = &m_pScene->robot;
    m_pWindow = &m_pScene->window;
    QVERIFY2(m_pRobot->isValid(), qPrintable(m_pRobot->errorString()));
    QVERIFY(m_pScene->files.isValid());
    m_pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
    m_pPlay = m_pWindow->findChild<NorvMyPlayWidget*>();
    // Now, instead of at the start-up attempt.
    QVERIFY(g_pRobotController->Req_ConnectNow());
    QVERIFY(m_pPlay->isConnectedShown());
    // The option is remembered: each test starts from the default.
    m_pPlay->setAnnounceFile(false);
    m_pRobot->drainFromPort(50);
}

void PanelLinkTest::cleanup()
{
    m_pScene.reset();
    QVERIFY(!RobotLink::isAnySendRunning());
}

// Unticked, receiving pauses and the robot's bytes wait; ticked again, it
// starts afresh and the log says how many were left out.
void PanelLinkTest::receiveOnAgainSaysWhatItDropped()
{
    m_pPlay->setReceiving(true);
    // A receive thread that starts drops what the line held before it.
    QTest::qWait(200);
    QVERIFY(m_pRobot->writeToPort(QByteArray::fromHex("0102")));
    QTRY_VERIFY_WITH_TIMEOUT(m_pPlay->logText().contains(QStringLiteral("收到 01 02")), 5000);
    m_pPlay->setReceiving(false);
    QVERIFY(m_pRobot->writeToPort(QByteArray::fromHex("a1a2a3")));
    QTest::qWait(300);
    QVERIFY(!m_pPlay->logText().contains(QStringLiteral("A1")));
    m_pPlay->setReceiving(true);
    QVERIFY2(m_pPlay->logText().contains(QStringLiteral("开始接收；接收关闭期间机器人发来的 3 个字节已丢弃")),
             qPrintable(m_pPlay->logText()));
    QVERIFY(m_pRobot->writeToPort(QByteArray::fromHex("b1")));
    QTRY_VERIFY_WITH_TIMEOUT(m_pPlay->logText().contains(QStringLiteral("收到 B1")), 5000);
    QVERIFY(!m_pPlay->logText().contains(QStringLiteral("A1")));
    m_pPlay->setReceiving(false);
}

void PanelLinkTest::clickBadge()
{
    QTest::mouseClick(child<QPushButton>(m_pWindow, "pBConnect"), Qt::LeftButton);
}

QString PanelLinkTest::writeFile(const QString& strName, int nBytes)
{
    const QString strPath = m_pScene->files.filePath(strName);
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(nBytes, 'x')) != nBytes)
        return QString();
    return strPath;
}

QByteArray PanelLinkTest::receiveUntilIdle()
{
    QByteArray received;
    QElapsedTimer guard;
    guard.start();
    while (m_pPlay->transferView()->isBusy() && guard.elapsed() < kHangGuardMs) {
        received += m_pRobot->drainFromPort(20);
        QCoreApplication::processEvents();
    }
    received += m_pRobot->drainFromPort(100);
    return received;
}

// Not a failure: no "could not be opened", no red.
void PanelLinkTest::handDisconnectSaysSo()
{
    clickBadge();
    QVERIFY(!g_pRobotController->GetPortOpenState());
    QVERIFY(!m_pPlay->isConnectedShown());
    const QString strExpected = kRobot + QStringLiteral(" 已由你断开");
    // The panel words the link just after the notification.
    QTRY_COMPARE(m_pPlay->linkText(), strExpected);
    QVERIFY2(!child<QLabel>(m_pPlay, "labelLinkReason")->styleSheet().contains(QStringLiteral("#ca0813")),
             qPrintable(child<QLabel>(m_pPlay, "labelLinkReason")->styleSheet()));
    QVERIFY2(m_pPlay->logText().contains(QStringLiteral("未连接：") + strExpected), qPrintable(m_pPlay->logText()));
    // And connects again at the next click.
    clickBadge();
    QVERIFY(m_pPlay->isConnectedShown());
    QTRY_COMPARE(m_pPlay->linkText(), QStringLiteral("已连接：") + kRobot);
}

void PanelLinkTest::failedHandConnectLogsItsReason_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("expected");
    QTest::newRow("busy port") << "held" << kRobot + QStringLiteral(" 被其他程序占用");
    QTest::newRow("node missing") << "no node" << kRobot + QStringLiteral(" 已插入，但没有设备节点");
}

// Each click that cannot connect says why, in the panel and in the log,
// however often the reason is the same.
void PanelLinkTest::failedHandConnectLogsItsReason()
{
    QFETCH(QString, situation);
    QFETCH(QString, expected);
    clickBadge();
    QVERIFY(!g_pRobotController->GetPortOpenState());
    int nHeld = -1;
    if (situation == QLatin1String("held")) {
        nHeld = ::open(QFile::encodeName(m_pRobot->devicePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(nHeld >= 0);
        QCOMPARE(::flock(nHeld, LOCK_EX | LOCK_NB), 0);
    } else {
        QVERIFY(QFile::remove(m_pRobot->devicePath()));
    }
    const QString strLogged = QStringLiteral("未连接：") + expected;
    QCOMPARE(countLines(m_pPlay->logText(), strLogged), 0);
    clickBadge();
    QVERIFY(!g_pRobotController->GetPortOpenState());
    QTRY_VERIFY2(m_pPlay->linkText().startsWith(expected), qPrintable(m_pPlay->linkText()));
    QTRY_COMPARE(countLines(m_pPlay->logText(), strLogged), 1);
    clickBadge();
    QTRY_COMPARE(countLines(m_pPlay->logText(), strLogged), 2);
    if (nHeld >= 0)
        ::close(nHeld);
}

// The window that found the robot held by another program connects once
// that program lets go, without another click, and no longer names it.
void PanelLinkTest::heldRobotConnectsOnceLetGo()
{
    clickBadge();
    QVERIFY(!g_pRobotController->GetPortOpenState());
    // Another program holds the node as serial programs do, until a line
    // on its input.
    QProcess holder;
    holder.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"), QStringLiteral("exec 3<>\"$1\" && flock -xn 3 && echo held && read line"),
                  QStringLiteral("sh"), m_pRobot->devicePath()});
    QVERIFY(holder.waitForReadyRead(kHangGuardMs));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
    const QString strHolder = QStringLiteral("sh (pid %1)").arg(holder.processId());
    clickBadge();
    QVERIFY(!g_pRobotController->GetPortOpenState());
    QTRY_VERIFY2(m_pPlay->linkText().contains(strHolder), qPrintable(m_pPlay->linkText()));

    holder.write("\n");
    QVERIFY(holder.waitForFinished(kHangGuardMs));
    QTRY_COMPARE_WITH_TIMEOUT(m_pPlay->linkText(), QStringLiteral("已连接：") + kRobot, 2000);
    QVERIFY(m_pPlay->isConnectedShown());
    QVERIFY(g_pRobotController->GetPortOpenState());
}

void PanelLinkTest::badgeAsksBeforeCuttingASendOff_data()
{
    QTest::addColumn<bool>("stop");
    QTest::addColumn<bool>("announce");
    QTest::newRow("stop and disconnect") << true << false;
    QTest::newRow("keep sending") << false << false;
    QTest::newRow("announced, stop and disconnect") << true << true;
}

// As closing the window does; a send stopped for it ends between chunks, so
// every chunk the robot got came five times.
void PanelLinkTest::badgeAsksBeforeCuttingASendOff()
{
    QFETCH(bool, stop);
    QFETCH(bool, announce);
    m_pPlay->setAnnounceFile(announce);
    m_pPlay->setFilePath(writeFile(QStringLiteral("long.bin"), 1024));
    NorvTransferView* pView = m_pPlay->transferView();
    QVERIFY(m_pPlay->sendSelectedFile());
    QByteArray received;
    QElapsedTimer guard;
    guard.start();
    // The announcement: a data frame (9 bytes around the payload) carrying
    // the name's length, "long.bin" and the chunk count, five times.
    const int nLeadBytes = announce ? 5 * (9 + 1 + 8 + 2) : 0;
    while (received.size() < nLeadBytes + 2 * 5 * 139 && guard.elapsed() < kHangGuardMs) {
        received += m_pRobot->drainFromPort(20);
        QCoreApplication::processEvents();
    }
    QString strQuestion;
    AnswerNextQuestion(stop ? QMessageBox::Yes : QMessageBox::No, &strQuestion);
    clickBadge();
    QCOMPARE(strQuestion, QStringLiteral("正在传输：停止传输并断开连接？") + (announce ? QString() : kUnannouncedNote));
    if (!stop) {
        QVERIFY(g_pRobotController->GetPortOpenState());
        QVERIFY(pView->isBusy());
        pView->stop();
        receiveUntilIdle();
        return;
    }
    QVERIFY(!pView->isBusy());
    QVERIFY(!g_pRobotController->GetPortOpenState());
    QTRY_COMPARE(m_pPlay->linkText(), kRobot + QStringLiteral(" 已由你断开"));
    QVERIFY2(pView->statusText().startsWith(QStringLiteral("已停止")), qPrintable(pView->statusText()));
    received += m_pRobot->drainFromPort(300);
    // Chunk frames of 128 bytes are 139 bytes long: whole chunks, five times each.
    const int nFrameBytes = 139;
    QVERIFY(received.size() > nLeadBytes);
    QCOMPARE((received.size() - nLeadBytes) % (5 * nFrameBytes), 0);
}

void PanelLinkTest::stopWarnsOfAFileSentUnannounced_data()
{
    QTest::addColumn<bool>("announce");
    QTest::newRow("announced: stops at once") << true;
    QTest::newRow("not announced: asks first") << false;
}

// The robot keeps an unannounced file cut short as if it were whole: Stop
// says so before it stops one, and suggests the announcement.
void PanelLinkTest::stopWarnsOfAFileSentUnannounced()
{
    QFETCH(bool, announce);
    m_pPlay->setAnnounceFile(announce);
    m_pPlay->setFilePath(writeFile(QStringLiteral("stop.bin"), 1024));
    NorvTransferView* pView = m_pPlay->transferView();
    QVERIFY(m_pPlay->sendSelectedFile());
    QVERIFY(!m_pRobot->readFromPort(1, 5000).isEmpty());
    QString strQuestion;
    AnswerNextQuestion(QMessageBox::No, &strQuestion);
    QTest::mouseClick(child<QPushButton>(m_pPlay, "pBStopTransfer"), Qt::LeftButton);
    QCOMPARE(strQuestion, announce ? QString() : QStringLiteral("正在传输：停止传输？") + kUnannouncedNote);
    // Kept sending when the answer was no.
    QCOMPARE(NorvTransferSession::shared()->isStopRequested(), announce);
    pView->stop();
    receiveUntilIdle();
    QVERIFY2(pView->statusText().startsWith(QStringLiteral("已停止")), qPrintable(pView->statusText()));
}

// With the announcement on, it is one more paced frame before the chunks:
// counted from the start, and not taken for a slow chunk afterwards.
void PanelLinkTest::timeLeftCountsTheAnnouncement()
{
    const int nChunks = 4;
    m_pPlay->setFilePath(writeFile(QStringLiteral("announced.bin"), nChunks * 128));
    m_pPlay->setAnnounceFile(true);
    const std::shared_ptr<NorvTransferSession> pSession = NorvTransferSession::shared();
    QList<qint64> left;
    QList<qint64> at;
    QElapsedTimer clock;
    clock.start();
    connect(pSession.get(), &NorvTransferSession::sigProgress, this, [&](qint64, qint64, qint64 nMsLeft) {
        left << nMsLeft;
        at << clock.elapsed();
    });
    QVERIFY(m_pPlay->sendSelectedFile());
    receiveUntilIdle();
    const qint64 nEnd = clock.elapsed();
    m_pPlay->setAnnounceFile(false);
    disconnect(pSession.get(), nullptr, this, nullptr);
    QCOMPARE(left.size(), nChunks + 1);
    QCOMPARE(left.first(), qint64(nChunks + 1) * RobotProtocol::kMsPerChunk);
    // After the first chunk: about what the rest then took, as it is without
    // the announcement (it was twice that).
    const qint64 nRestTook = nEnd - at[1];
    QVERIFY2(left[1] * 10 <= nRestTook * 13,
             qPrintable(QStringLiteral("estimated %1 ms, took %2 ms").arg(left[1]).arg(nRestTook)));
    // Never below what the pacing makes it.
    QVERIFY(left[1] >= qint64(nChunks - 1) * RobotProtocol::kMsPerChunk);
}

void PanelLinkTest::lastFileSentIsOfferedAgain()
{
    const QString strPath = writeFile(QStringLiteral("remembered.bin"), 10);
    m_pPlay->setFilePath(strPath);
    QVERIFY(m_pPlay->sendSelectedFile());
    receiveUntilIdle();
    // As the next start builds it.
    NorvMyPlayWidget again;
    QCOMPARE(child<QLineEdit>(&again, "editFilePath")->text(), strPath);
}

void PanelLinkTest::enterPressesTheFocusedButton()
{
    QApplication::setActiveWindow(m_pWindow);
    QVERIFY(QTest::qWaitForWindowActive(m_pWindow));
    m_pPlay->setReceiving(true);
    QVERIFY(!m_pPlay->logText().isEmpty());
    auto* pClear = child<QPushButton>(m_pPlay, "pBClearLog");
    pClear->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(pClear->hasFocus());
    QTest::keyClick(pClear, Qt::Key_Return);
    QTRY_VERIFY(m_pPlay->logText().isEmpty());
    m_pPlay->setReceiving(false);
    QTest::keyClick(pClear, Qt::Key_Enter, Qt::KeypadModifier);
    QTRY_VERIFY(m_pPlay->logText().isEmpty());
}

void PanelLinkTest::aboutBoxTellsVersionRobotsAndLogFiles()
{
    QString strText;
    AnswerNextQuestion(QMessageBox::Ok, &strText);
    QTest::mouseClick(child<QPushButton>(m_pWindow, "pBAbout"), Qt::LeftButton);
    QVERIFY2(strText.contains(QStringLiteral(TAVREL_VERSION)), qPrintable(strText));
    QVERIFY2(strText.contains(QStringLiteral("HID 0483:5750")) && strText.contains(QStringLiteral("0403:6001")),
             qPrintable(strText));
    QVERIFY2(strText.contains(TavrelRobotLog::getInstance()->logFilePath().toHtmlEscaped()), qPrintable(strText));
}

// The robot's model in the window's Chinese; how the last command went goes
// with the link it went over.
void PanelLinkTest::wordsFollowTheWindowAndTheLink()
{
    const QList<RobotDevice> robots = RobotDevice::present();
    QCOMPARE(robots.size(), 1);
    QCOMPARE(robots.first().strModel, QStringLiteral("USB 串口机器人（FT232R 转接器）"));
    NorvCommandConsole* pConsole = m_pPlay->commandConsole();
    pConsole->setCommand(6);  // RobotCmd04_Byte
    pConsole->setArgument(0, 5);
    QTest::mouseClick(child<QPushButton>(m_pPlay, "pBSendCommand"), Qt::LeftButton);
    receiveUntilIdle();
    QTRY_COMPARE(pConsole->statusText(), QStringLiteral("命令已发送"));
    QVERIFY(m_pRobot->hangUp());
    QTRY_VERIFY_WITH_TIMEOUT(!m_pPlay->isConnectedShown(), 5000);
    QCOMPARE(pConsole->statusText(), QString());
}

// Between the robot's arrival and the link's opening (the node's settling
// time), the panel says the robot was found, not that none was.
void PanelLinkTest::pluggedRobotIsSaidToBeConnecting()
{
    qApp->installNativeEventFilter(m_pWindow);
    QVERIFY(m_pRobot->unplug());
    QTRY_VERIFY_WITH_TIMEOUT(!m_pPlay->isConnectedShown(), 5000);
    QTRY_VERIFY(m_pPlay->linkText().contains(QStringLiteral("未找到")));
    QVERIFY(m_pRobot->plug());
    QTRY_COMPARE(m_pPlay->linkText(), QStringLiteral("找到机器人，正在连接…"));
    QTRY_VERIFY_WITH_TIMEOUT(m_pPlay->isConnectedShown(), 5000);
    QTRY_COMPARE(m_pPlay->linkText(), QStringLiteral("已连接：") + kRobot);
    qApp->removeNativeEventFilter(m_pWindow);
}

QTEST_MAIN(PanelLinkTest)
#include "tst_panellink.moc"
