// The panels' sends end to end: the real main window and controller open the
// robot's USB-serial adapter, a pseudo-terminal behind a sysfs-like fixture
// tree, and the test plays the robot on the terminal's other end.
#include "AnswerNextQuestion.h"
#include "NorvActionLibWidget.h"
#include "NorvCommandConsole.h"
#include "NorvMyPlayWidget.h"
#include "NorvTransferSession.h"
#include "NorvTransferView.h"
#include "RobotLink.h"
#include "PtyRobotFixture.h"
#include "Robot/PortEvents.h"
#include "Robot/RobotController.h"
#include "RobotCmd.h"
#include "mainwindow.h"
#include "windowlanguage.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <QFile>
#include <QGroupBox>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
// Only catches hangs: a chunk takes five paced sends of 250 ms.
const int kHangGuardMs = 30000;

QByteArray pattern(int nLen)
{
    QByteArray data(nLen, Qt::Uninitialized);
    for (int i = 0; i < nLen; ++i)
        data[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    return data;
}

// The robot's side of a chunked transfer: every chunk frame by index with
// how often it came, and whether every frame was well formed.
struct ReceivedTransfer {
    QMap<int, QByteArray> chunks;
    QMap<int, int> copies;
    bool bWellFormed = true;

    QByteArray data() const
    {
        QByteArray all;
        for (const QByteArray& chunk : chunks)
            all += chunk;
        return all;
    }
};

// A5 5A len cmd 00 E8 03 idx-lo idx-hi payload sum ED, len = frame length - 1.
ReceivedTransfer decodeChunks(const QByteArray& bytes, int nCmdId)
{
    ReceivedTransfer transfer;
    int nPos = 0;
    while (nPos + 11 <= bytes.size()) {
        const auto at = [&bytes, nPos](int i) { return static_cast<unsigned char>(bytes[nPos + i]); };
        const int nFrameLen = at(2) + 1;
        if (at(0) != 0xA5 || at(1) != 0x5A || nFrameLen < 11 || nPos + nFrameLen > bytes.size()) {
            transfer.bWellFormed = false;
            return transfer;
        }
        unsigned char nSum = 0;
        for (int i = 2; i < nFrameLen - 2; ++i)
            nSum = static_cast<unsigned char>(nSum + at(i));
        const int nIndex = at(7) | (at(8) << 8);
        const QByteArray payload = bytes.mid(nPos + 9, nFrameLen - 11);
        if (at(3) != nCmdId || at(5) != 0xE8 || at(6) != 0x03 || at(nFrameLen - 2) != nSum ||
            at(nFrameLen - 1) != 0xED || (transfer.chunks.contains(nIndex) && transfer.chunks[nIndex] != payload))
            transfer.bWellFormed = false;
        transfer.chunks[nIndex] = payload;
        transfer.copies[nIndex] += 1;
        nPos += nFrameLen;
    }
    if (nPos != bytes.size())
        transfer.bWellFormed = false;
    return transfer;
}

template <typename T = QWidget>
T* child(QWidget* pRoot, const char* pszName)
{
    return pRoot->findChild<T*>(QLatin1String(pszName));
}
}

class PanelTransferTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fileReachesRobotIntact_data();
    void fileReachesRobotIntact();
    void stopEndsBeforeNextChunk_data();
    void stopEndsBeforeNextChunk();
    void secondRequestIsRefused();
    void consoleCommandReachesRobot();
    void receivedBytesAreShown();
    void receiveOffAndOnAgainShowsBytesEachTime();
    void pulledRobotEndsTransfer();
    void hungUpLineShowsTheReason();
    void closingAsksDuringTransfer_data();
    void closingAsksDuringTransfer();
    void librarySendsShowInPlayPanel();
    void linkReasonIsShown_data();
    void linkReasonIsShown();
    void tabGoesAllTheWayRound();

private:
    QString writeFile(const QString& strName, const QByteArray& data);
    // Reads what the robot receives until the panel's send is over.
    QByteArray receiveUntilIdle(NorvTransferView* pView);
    // Keeps what the robot received meanwhile in m_earlyBytes: a frame may
    // be read half before and half after.
    void waitForFirstChunk(NorvTransferView* pView);
    QString receivedHex() const;
    bool robotIsHeard(const QString& strFrame);

    std::unique_ptr<PtyRobotFixture> m_pRobot;
    std::unique_ptr<QTemporaryDir> m_pFiles;
    std::unique_ptr<MainWindow> m_pWindow;
    NorvMyPlayWidget* m_pPlay = nullptr;
    QByteArray m_earlyBytes;
};

// The window's language as a Chinese user has it: the link library's texts
// come from its Chinese translation.
void PanelTransferTest::initTestCase()
{
    QString strError;
    QVERIFY2(WindowLanguage::install(qApp, WindowLanguage::Language::Chinese, &strError), qPrintable(strError));
}

void PanelTransferTest::init()
{
    // A failed init skips cleanup: start from nothing either way.
    cleanup();
    m_pRobot.reset(new PtyRobotFixture);
    QVERIFY2(m_pRobot->isValid(), qPrintable(m_pRobot->errorString()));
    m_pFiles.reset(new QTemporaryDir);
    QVERIFY(m_pFiles->isValid());
    m_pWindow.reset(new MainWindow);
    m_pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pWindow.get()));
    m_pPlay = m_pWindow->findChild<NorvMyPlayWidget*>();
    // Now, instead of at the start-up attempt, which would otherwise close
    // and reopen the link in the middle of a test's transfer.
    QVERIFY(g_pRobotController->Req_ConnectNow());
    QVERIFY(m_pPlay->isConnectedShown());
    m_pRobot->drainFromPort(50);
}

void PanelTransferTest::cleanup()
{
    if (m_pWindow)
        m_pWindow->close();
    m_pWindow.reset();
    m_pPlay = nullptr;
    QVERIFY(!RobotLink::isAnySendRunning());
    m_pRobot.reset();
    m_pFiles.reset();
}

QString PanelTransferTest::writeFile(const QString& strName, const QByteArray& data)
{
    const QString strPath = m_pFiles->filePath(strName);
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return QString();
    return strPath;
}

QByteArray PanelTransferTest::receiveUntilIdle(NorvTransferView* pView)
{
    QByteArray received;
    QElapsedTimer guard;
    guard.start();
    while (pView->isBusy() && guard.elapsed() < kHangGuardMs) {
        received += m_pRobot->drainFromPort(20);
        QCoreApplication::processEvents();
    }
    received += m_pRobot->drainFromPort(100);
    return received;
}

void PanelTransferTest::waitForFirstChunk(NorvTransferView* pView)
{
    auto* pProgress = pView->findChild<QProgressBar*>();
    m_earlyBytes.clear();
    QElapsedTimer guard;
    guard.start();
    while (pProgress->value() == 0 && guard.elapsed() < kHangGuardMs) {
        m_earlyBytes += m_pRobot->drainFromPort(20);
        QCoreApplication::processEvents();
    }
    QVERIFY(pProgress->value() > 0);
}

void PanelTransferTest::fileReachesRobotIntact_data()
{
    QTest::addColumn<int>("nBytes");
    QTest::addColumn<int>("nCmdId");
    QTest::addColumn<bool>("byEnter");
    QTest::newRow("one byte") << 1 << 3 << false;
    QTest::newRow("two full chunks and a part") << 300 << 0x21 << false;
    QTest::newRow("Enter in the file field") << 130 << 5 << true;
}

void PanelTransferTest::fileReachesRobotIntact()
{
    QFETCH(int, nBytes);
    QFETCH(int, nCmdId);
    QFETCH(bool, byEnter);
    const QByteArray data = pattern(nBytes);
    m_pPlay->setFilePath(writeFile(QStringLiteral("动作.bin"), data));
    m_pPlay->setFileCmdId(nCmdId);
    auto* pView = m_pPlay->transferView();
    QSignalSpy busy(pView, &NorvTransferView::sigBusyChanged);
    if (byEnter)
        QTest::keyClick(child(m_pPlay, "editFilePath"), Qt::Key_Return);
    else
        QTest::mouseClick(qobject_cast<QPushButton*>(child(m_pPlay, "pBSendFile")), Qt::LeftButton);
    QVERIFY(pView->isBusy());
    // A click on Send now would only put an error over the progress.
    QVERIFY(!child(m_pPlay, "pBSendFile")->isEnabled());
    const ReceivedTransfer got = decodeChunks(receiveUntilIdle(pView), nCmdId);
    QVERIFY(child(m_pPlay, "pBSendFile")->isEnabled());

    QVERIFY(got.bWellFormed);
    QCOMPARE(got.data(), data);
    const int nChunks = (nBytes - 1) / 128 + 1;
    QCOMPARE(got.chunks.firstKey(), 1);
    QCOMPARE(got.chunks.lastKey(), nChunks);
    for (int nCopies : got.copies)
        QCOMPARE(nCopies, 5);
    QCOMPARE(pView->findChild<QProgressBar*>()->value(), 100);
    QVERIFY2(pView->statusText().startsWith(QStringLiteral("发送完成")), qPrintable(pView->statusText()));
    QCOMPARE(busy.count(), 2);
}

void PanelTransferTest::stopEndsBeforeNextChunk_data()
{
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("Stop button") << false;
    QTest::newRow("Escape key") << true;
}

void PanelTransferTest::stopEndsBeforeNextChunk()
{
    QFETCH(bool, byEscape);
    m_pPlay->setFilePath(writeFile(QStringLiteral("long.bin"), pattern(1024)));
    m_pPlay->setFileCmdId(3);
    auto* pView = m_pPlay->transferView();
    QVERIFY(m_pPlay->sendSelectedFile());
    waitForFirstChunk(pView);
    // Chunk 1 is through; chunk 2 may already be on its way.
    auto* pStop = qobject_cast<QPushButton*>(child(pView, "pBStopTransfer"));
    QVERIFY(pStop->isEnabled());
    // Sent without its announcement: the user is told what the robot may keep.
    QString strQuestion;
    AnswerNextQuestion(QMessageBox::Yes, &strQuestion);
    if (byEscape)
        QTest::keyClick(child(m_pPlay, "textLog"), Qt::Key_Escape);
    else
        QTest::mouseClick(pStop, Qt::LeftButton);
    QVERIFY(strQuestion.startsWith(QStringLiteral("正在传输：停止传输？\n")));
    QCOMPARE(pView->statusText(), QStringLiteral("正在停止…"));
    QVERIFY(!pStop->isEnabled());
    const ReceivedTransfer got = decodeChunks(m_earlyBytes + receiveUntilIdle(pView), 3);
    QVERIFY(!pView->isBusy());
    QVERIFY(got.bWellFormed);
    QVERIFY2(got.chunks.isEmpty() || got.chunks.lastKey() <= 2, qPrintable(QString::number(got.chunks.lastKey())));
    QVERIFY2(pView->statusText().startsWith(QStringLiteral("已停止")), qPrintable(pView->statusText()));
}

void PanelTransferTest::secondRequestIsRefused()
{
    m_pPlay->setFilePath(writeFile(QStringLiteral("first.bin"), pattern(600)));
    QVERIFY(m_pPlay->sendSelectedFile());
    // The other panel shares the link's pacing, so it is refused too.
    auto* pLib = m_pWindow->findChild<NorvActionLibWidget*>();
    QVERIFY(pLib->setLibraryFolder(m_pFiles->path()));
    QTRY_VERIFY(!pLib->isListing());  // the rows are listed in the background
    auto* pTree = pLib->findChild<QTreeWidget*>();
    pTree->setCurrentItem(pTree->topLevelItem(0));
    QVERIFY(!pLib->sendSelectedToRobot());
    QCOMPARE(pLib->messageText(), QStringLiteral("已有发送任务正在进行，请等它结束或先停止"));
    // Nothing offers a second send while one runs.
    QVERIFY(!child(pLib, "pBSendAction")->isEnabled());
    QVERIFY(!child(m_pPlay, "pBSendCommand")->isEnabled());
    QVERIFY(!child(m_pPlay, "pBSendFile")->isEnabled());
    QVERIFY(!m_pPlay->sendSelectedFile());
    QVERIFY(m_pPlay->transferView()->isBusy());
    m_pPlay->transferView()->stop();
    receiveUntilIdle(m_pPlay->transferView());
}

void PanelTransferTest::consoleCommandReachesRobot()
{
    NorvCommandConsole* pConsole = m_pPlay->commandConsole();
    pConsole->setCommand(6);  // RobotCmd04_Byte
    auto* pSend = qobject_cast<QPushButton*>(child(m_pPlay, "pBSendCommand"));
    // An entry that does not fit stays as typed, and nothing goes out for it.
    auto* pArg = pConsole->findChild<QSpinBox*>(QStringLiteral("spinArg0"));
    pArg->setFocus();
    pArg->selectAll();
    QTest::keyClicks(pArg, QStringLiteral("255"));
    QCOMPARE(pArg->text(), QStringLiteral("0x255"));
    QVERIFY(!pSend->isEnabled());
    QTest::mouseClick(pSend, Qt::LeftButton);
    QTest::keyClick(pArg, Qt::Key_Return);
    QCOMPARE(m_pRobot->drainFromPort(600).toHex(' '), QByteArray());
    QCOMPARE(pArg->text(), QStringLiteral("0x255"));
    pConsole->setArgument(0, 5);
    QVERIFY(pSend->isEnabled());
    const RobotCmdFrame expected = RobotCmd04_Byte(5);
    QCOMPARE(pConsole->currentFrame(),
             QByteArray(reinterpret_cast<const char*>(expected.data()), static_cast<int>(expected.size())));
    QTest::mouseClick(pSend, Qt::LeftButton);
    const QByteArray got = receiveUntilIdle(m_pPlay->transferView());
    QCOMPARE(got.toHex(' ').toUpper(), QByteArray("FA AF 00 04 05 00 00 00 09 ED"));
    QVERIFY(m_pPlay->logText().contains(QStringLiteral("发送 FA AF 00 04 05 00 00 00 09 ED")));
    // Its own status line; the file progress keeps what it had.
    QCOMPARE(pConsole->statusText(), QStringLiteral("命令已发送"));
    QCOMPARE(m_pPlay->transferView()->statusText(), QStringLiteral("就绪"));
}

// The log takes bytes in batches; joins what it shows as received.
QString PanelTransferTest::receivedHex() const
{
    QStringList hex;
    for (const QString& strLine : m_pPlay->logText().split(QLatin1Char('\n'))) {
        const int nAt = strLine.indexOf(QStringLiteral("收到 "));
        if (nAt >= 0)
            hex << strLine.mid(nAt + 3);
    }
    return hex.join(QLatin1Char(' '));
}

// The receive thread may still be starting: the robot repeats itself until
// the log shows it heard, as a robot waiting for an answer would.
bool PanelTransferTest::robotIsHeard(const QString& strFrame)
{
    QElapsedTimer guard;
    guard.start();
    while (!receivedHex().contains(strFrame) && guard.elapsed() < 5000) {
        if (!m_pRobot->writeToPort(QByteArray::fromHex(strFrame.toLatin1())))
            return false;
        QTest::qWait(200);
    }
    return receivedHex().contains(strFrame);
}

// Receive off, on, off, on: both "on" phases show what the robot sent, and
// the log says only what happened.
void PanelTransferTest::receiveOffAndOnAgainShowsBytesEachTime()
{
    const auto logCount = [this](const QString& strText) { return m_pPlay->logText().count(strText); };
    for (int nRound = 1; nRound <= 2; ++nRound) {
        m_pPlay->setReceiving(true);
        QCOMPARE(logCount(QStringLiteral("开始接收")), nRound);
        QVERIFY2(robotIsHeard(QStringLiteral("FA AF 00 84 0%1 00 00 00").arg(nRound)), qPrintable(m_pPlay->logText()));
        m_pPlay->setReceiving(false);
        QCOMPARE(logCount(QStringLiteral("停止接收")), nRound);
    }
    QCOMPARE(logCount(QStringLiteral("未能开始接收")), 0);
}

void PanelTransferTest::receivedBytesAreShown()
{
    m_pPlay->setReceiving(true);
    QVERIFY2(robotIsHeard(QStringLiteral("FA AF 00 84 05 00 00 00 89 ED")), qPrintable(m_pPlay->logText()));
    m_pPlay->setReceiving(false);
}

void PanelTransferTest::pulledRobotEndsTransfer()
{
    m_pPlay->setFilePath(writeFile(QStringLiteral("pulled.bin"), pattern(2048)));
    auto* pView = m_pPlay->transferView();
    QVERIFY(m_pPlay->sendSelectedFile());
    waitForFirstChunk(pView);
    QVERIFY(m_pRobot->unplug());
    QTRY_VERIFY_WITH_TIMEOUT(!m_pPlay->isConnectedShown(), 5000);
    // The hang-up of the line may be seen before the removal: then what the
    // system said follows.
    const QString strInterrupted = QStringLiteral("传输中断：机器人已断开");
    QVERIFY2(pView->statusText().startsWith(strInterrupted), qPrintable(pView->statusText()));
    const QString strShown = pView->statusText();
    const int nStoppedAt = pView->findChild<QProgressBar*>()->value();
    QVERIFY(!child(m_pPlay, "pBSendFile")->isEnabled());
    QVERIFY(!child(m_pPlay, "pBSendCommand")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!pView->isBusy(), kHangGuardMs);
    QCOMPARE(pView->statusText(), strShown);
    // The chunk that was on its way never reached the robot.
    QCOMPARE(pView->findChild<QProgressBar*>()->value(), nStoppedAt);
    // Plugged back in: a new link starts clean.
    QVERIFY(m_pRobot->plug());
    QTRY_VERIFY_WITH_TIMEOUT(g_pRobotController->GetPortOpenState() || g_pRobotController->Req_Connect(), 10000);
    QVERIFY(m_pPlay->isConnectedShown());
    QCOMPARE(pView->statusText(), QStringLiteral("就绪"));
    QVERIFY(m_pPlay->logText().contains(strShown));
}

// The robot's end of the line closes while its device stays in the tree:
// the panel says the transfer was interrupted and what the system said.
void PanelTransferTest::hungUpLineShowsTheReason()
{
    m_pPlay->setFilePath(writeFile(QStringLiteral("hangup.bin"), pattern(2048)));
    auto* pView = m_pPlay->transferView();
    QVERIFY(m_pPlay->sendSelectedFile());
    waitForFirstChunk(pView);
    QVERIFY(m_pRobot->hangUp());
    const QString strExpected =
        QStringLiteral("传输中断：机器人已断开（%1）").arg(QString::fromLocal8Bit(std::strerror(ENODEV)));
    QTRY_COMPARE_WITH_TIMEOUT(pView->statusText(), strExpected, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!pView->isBusy(), kHangGuardMs);
    QCOMPARE(pView->statusText(), strExpected);
    QVERIFY2(m_pPlay->logText().contains(strExpected), qPrintable(m_pPlay->logText()));
}

void PanelTransferTest::closingAsksDuringTransfer_data()
{
    QTest::addColumn<bool>("quit");
    QTest::newRow("stop and quit") << true;
    QTest::newRow("keep sending") << false;
}

void PanelTransferTest::closingAsksDuringTransfer()
{
    QFETCH(bool, quit);
    m_pPlay->setFilePath(writeFile(QStringLiteral("closing.bin"), pattern(4096)));
    QVERIFY(m_pPlay->sendSelectedFile());
    waitForFirstChunk(m_pPlay->transferView());
    QString strQuestion;
    AnswerNextQuestion(quit ? QMessageBox::Yes : QMessageBox::No, &strQuestion);
    QCOMPARE(m_pWindow->close(), quit);
    QVERIFY2(strQuestion.startsWith(QStringLiteral("正在传输：停止传输并退出？\n")), qPrintable(strQuestion));
    if (!quit) {
        QVERIFY(m_pWindow->isVisible());
        QVERIFY(m_pPlay->transferView()->isBusy());
        m_pPlay->transferView()->stop();
        receiveUntilIdle(m_pPlay->transferView());
        return;
    }
    // Joined by the time close returns: nothing uses the controller any more,
    // and the robot got whole frames only.
    QVERIFY(!RobotLink::isAnySendRunning());
    const ReceivedTransfer got = decodeChunks(m_earlyBytes + m_pRobot->drainFromPort(300), 3);
    QVERIFY(got.bWellFormed);
    QVERIFY(got.chunks.isEmpty() || got.chunks.lastKey() <= 2);
    m_pWindow.reset();
}

void PanelTransferTest::librarySendsShowInPlayPanel()
{
    auto* pLib = m_pWindow->findChild<NorvActionLibWidget*>();
    writeFile(QStringLiteral("wave.act"), pattern(200));
    QVERIFY(pLib->setLibraryFolder(m_pFiles->path()));
    QTRY_VERIFY(!pLib->isListing());  // the rows are listed in the background
    m_pPlay->setFileCmdId(0x21);
    QCOMPARE(child<QLabel>(pLib, "labelLibraryCmdId")->text(),
             QStringLiteral("发送到机器人时使用命令号 33（在演出控制中设置）"));
    auto* pTree = pLib->findChild<QTreeWidget*>();
    pTree->setCurrentItem(pTree->topLevelItem(0));
    QTest::mouseClick(qobject_cast<QPushButton*>(child(pLib, "pBSendAction")), Qt::LeftButton);
    auto* pView = m_pPlay->transferView();
    QVERIFY(pView->isBusy());
    QVERIFY(!child(m_pPlay, "pBSendFile")->isEnabled());
    const ReceivedTransfer got = decodeChunks(receiveUntilIdle(pView), 0x21);
    QVERIFY(got.bWellFormed);
    QCOMPARE(got.data(), pattern(200));
    QVERIFY2(pView->statusText().startsWith(QStringLiteral("发送完成：wave.act")), qPrintable(pView->statusText()));
    QVERIFY2(m_pPlay->logText().contains(QStringLiteral("发送文件 wave.act（200B，命令号 33）")),
             qPrintable(m_pPlay->logText()));
    QVERIFY(m_pPlay->logText().contains(QStringLiteral("文件 wave.act 发送完成")));
}

void PanelTransferTest::linkReasonIsShown_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("expected");
    // Named with its serial number.
    const QString strRobot = QStringLiteral("USB 串口 0403:6001 ttyUSB0（序列号 A50285BI）");
    QTest::newRow("no robot") << "unplugged"
                              << "未找到机器人（查找 HID 0483:5750、USB 串口 0403:6001）；请插上机器人";
    QTest::newRow("busy port") << "held" << strRobot + QStringLiteral(" 被其他程序占用；请关闭该程序后再连接");
    QTest::newRow("node missing") << "no node"
                                  << strRobot + QStringLiteral(" 已插入，但没有设备节点（No such file or directory）；"
                                                               "请拔下机器人再插上");
}

// What the panel says next to the state: which robot while connected, the
// reason and the fix when not; both go to the log with the time.
void PanelTransferTest::linkReasonIsShown()
{
    QFETCH(QString, situation);
    QFETCH(QString, expected);
    QTRY_COMPARE(m_pPlay->linkText(), QStringLiteral("已连接：USB 串口 0403:6001 ttyUSB0（序列号 A50285BI）"));
    QCOMPARE(child(m_pWindow.get(), "pBConnect")->toolTip(), QStringLiteral("断开与机器人的连接"));
    g_pRobotController->Req_Disconnect();
    int nHeld = -1;
    if (situation == QLatin1String("unplugged")) {
        QVERIFY(m_pRobot->unplug());
    } else if (situation == QLatin1String("held")) {
        // Another program has the port, as the transports lock it.
        nHeld = ::open(QFile::encodeName(m_pRobot->devicePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(nHeld >= 0);
        QCOMPARE(::flock(nHeld, LOCK_EX | LOCK_NB), 0);
    } else {
        QVERIFY(QFile::remove(m_pRobot->devicePath()));
    }
    // The controller's next attempt, as its hot-plug timer makes it.
    g_pRobotController->NotifyObservers(static_cast<int>(WM_MSG_ROBOT_CONNECT), 0, 0, 0);
    if (nHeld >= 0)
        ::close(nHeld);
    QVERIFY(!m_pPlay->isConnectedShown());
    // Shown after the notification, with the reason found at the attempt:
    // the link library's own words, placed as they are.
    QTRY_COMPARE(m_pPlay->linkText(), expected);
    QCOMPARE(m_pPlay->linkText(), NorvTransferSession::shared()->link()->status().text());
    QCOMPARE(child(m_pWindow.get(), "pBConnect")->toolTip(),
             QStringLiteral("连接机器人（查找 HID 0483:5750、USB 串口 0403:6001）"));
    const QRegularExpression logged(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}  未连接：") +
                                    QRegularExpression::escape(expected) + QLatin1Char('$'),
                                    QRegularExpression::MultilineOption);
    QVERIFY2(m_pPlay->logText().contains(logged), qPrintable(m_pPlay->logText()));
}

// The window starts in the play panel's file field; Tab goes through both
// panels and the title bar's buttons and comes back, never stopping on a
// button whose Space would end or hide the program.
void PanelTransferTest::tabGoesAllTheWayRound()
{
    QApplication::setActiveWindow(m_pWindow.get());
    QVERIFY(QTest::qWaitForWindowActive(m_pWindow.get()));
    QWidget* pStart = child(m_pPlay, "editFilePath");
    QCOMPARE(QApplication::focusWidget(), pStart);
    QStringList visited;
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* pFocus = QApplication::focusWidget();
        QVERIFY(pFocus);
        visited << pFocus->objectName();
        QVERIFY2(pFocus->isVisible(), qPrintable(visited.join(QLatin1Char(' '))));
        if (pFocus == pStart)
            break;
    }
    QCOMPARE(visited.last(), pStart->objectName());
    for (const char* pszName : {"pBBrowseFile", "pBSendFile", "comboCommand", "pBSendCommand", "textLog",
                                "pBChooseFolder", "treeActions", "pBConnect"})
        QVERIFY2(visited.contains(QLatin1String(pszName)), qPrintable(visited.join(QLatin1Char(' '))));
    QVERIFY(!visited.contains(QStringLiteral("pBClose")));
    QVERIFY(!visited.contains(QStringLiteral("pBMin")));
}

QTEST_MAIN(PanelTransferTest)
#include "tst_paneltransfer.moc"
