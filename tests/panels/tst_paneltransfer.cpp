// The panels' sends end to end: the real main window and controller open the
// robot's USB-serial adapter, a pseudo-terminal behind a sysfs-like fixture
// tree, and the test plays the robot on the terminal's other end.
#include "NorvActionLibWidget.h"
#include "NorvCommandConsole.h"
#include "NorvMyPlayWidget.h"
#include "NorvTransferView.h"
#include "RobotLink.h"
#include "PtyRobotFixture.h"
#include "Robot/RobotController.h"
#include "RobotCmd.h"
#include "mainwindow.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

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

QWidget* child(QWidget* pRoot, const char* pszName)
{
    return pRoot->findChild<QWidget*>(QLatin1String(pszName));
}
}

class PanelTransferTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fileReachesRobotIntact_data();
    void fileReachesRobotIntact();
    void stopEndsBeforeNextChunk();
    void secondRequestIsRefused();
    void consoleCommandReachesRobot();
    void receivedBytesAreShown();
    void pulledRobotEndsTransfer();
    void closingWindowStopsTransfer();

private:
    QString writeFile(const QString& strName, const QByteArray& data);
    // Reads what the robot receives until the panel's send is over.
    QByteArray receiveUntilIdle(NorvTransferView* pView);
    void waitForFirstChunk(NorvTransferView* pView);

    std::unique_ptr<PtyRobotFixture> m_pRobot;
    std::unique_ptr<QTemporaryDir> m_pFiles;
    std::unique_ptr<MainWindow> m_pWindow;
    NorvMyPlayWidget* m_pPlay = nullptr;
};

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
    QVERIFY(g_pRobotController->Req_Connect());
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
    QByteArray received;
    QElapsedTimer guard;
    guard.start();
    while (pProgress->value() == 0 && guard.elapsed() < kHangGuardMs) {
        received += m_pRobot->drainFromPort(20);
        QCoreApplication::processEvents();
    }
    QVERIFY(pProgress->value() > 0);
}

void PanelTransferTest::fileReachesRobotIntact_data()
{
    QTest::addColumn<int>("nBytes");
    QTest::addColumn<int>("nCmdId");
    QTest::newRow("one byte") << 1 << 3;
    QTest::newRow("two full chunks and a part") << 300 << 0x21;
}

void PanelTransferTest::fileReachesRobotIntact()
{
    QFETCH(int, nBytes);
    QFETCH(int, nCmdId);
    const QByteArray data = pattern(nBytes);
    m_pPlay->SetFilePath(writeFile(QStringLiteral("动作.bin"), data));
    m_pPlay->SetFileCmdId(nCmdId);
    auto* pView = m_pPlay->TransferView();
    QSignalSpy busy(pView, &NorvTransferView::sigBusyChanged);
    QTest::mouseClick(qobject_cast<QPushButton*>(child(m_pPlay, "pBSendFile")), Qt::LeftButton);
    QVERIFY(pView->isBusy());
    const ReceivedTransfer got = decodeChunks(receiveUntilIdle(pView), nCmdId);

    QVERIFY(got.bWellFormed);
    QCOMPARE(got.data(), data);
    const int nChunks = (nBytes - 1) / 128 + 1;
    QCOMPARE(got.chunks.firstKey(), 1);
    QCOMPARE(got.chunks.lastKey(), nChunks);
    for (int nCopies : got.copies)
        QCOMPARE(nCopies, 5);
    QCOMPARE(pView->findChild<QProgressBar*>()->value(), 100);
    QVERIFY2(pView->StatusText().startsWith(QStringLiteral("发送完成")), qPrintable(pView->StatusText()));
    QCOMPARE(busy.count(), 2);
}

void PanelTransferTest::stopEndsBeforeNextChunk()
{
    m_pPlay->SetFilePath(writeFile(QStringLiteral("long.bin"), pattern(1024)));
    m_pPlay->SetFileCmdId(3);
    auto* pView = m_pPlay->TransferView();
    QVERIFY(m_pPlay->SendSelectedFile());
    waitForFirstChunk(pView);
    // Chunk 1 is through; chunk 2 may already be on its way.
    auto* pStop = qobject_cast<QPushButton*>(child(pView, "pBStopTransfer"));
    QVERIFY(pStop->isEnabled());
    QTest::mouseClick(pStop, Qt::LeftButton);
    QCOMPARE(pView->StatusText(), QStringLiteral("正在停止…"));
    QVERIFY(!pStop->isEnabled());
    const ReceivedTransfer got = decodeChunks(receiveUntilIdle(pView), 3);
    QVERIFY(!pView->isBusy());
    QVERIFY(got.bWellFormed);
    QVERIFY2(got.chunks.isEmpty() || got.chunks.lastKey() <= 2, qPrintable(QString::number(got.chunks.lastKey())));
    QVERIFY2(pView->StatusText().startsWith(QStringLiteral("已停止")), qPrintable(pView->StatusText()));
}

void PanelTransferTest::secondRequestIsRefused()
{
    m_pPlay->SetFilePath(writeFile(QStringLiteral("first.bin"), pattern(600)));
    QVERIFY(m_pPlay->SendSelectedFile());
    // The other panel shares the link's pacing, so it is refused too.
    auto* pLib = m_pWindow->findChild<NorvActionLibWidget*>();
    QVERIFY(pLib->SetLibraryFolder(m_pFiles->path()));
    auto* pTree = pLib->findChild<QTreeWidget*>();
    pTree->setCurrentItem(pTree->topLevelItem(0));
    QVERIFY(!pLib->SendSelectedToRobot());
    QCOMPARE(pLib->TransferView()->StatusText(), QStringLiteral("已有发送任务正在进行，请等它结束或先停止"));
    m_pPlay->CommandConsole()->SetCommand(0);
    QTest::mouseClick(qobject_cast<QPushButton*>(child(m_pPlay, "pBSendCommand")), Qt::LeftButton);
    QCOMPARE(m_pPlay->TransferView()->StatusText(), QStringLiteral("已有发送任务正在进行，请等它结束或先停止"));
    QVERIFY(m_pPlay->TransferView()->isBusy());
    m_pPlay->TransferView()->Stop();
    receiveUntilIdle(m_pPlay->TransferView());
}

void PanelTransferTest::consoleCommandReachesRobot()
{
    NorvCommandConsole* pConsole = m_pPlay->CommandConsole();
    pConsole->SetCommand(6);  // RobotCmd04_Byte
    pConsole->SetArgument(0, 5);
    const RobotCmdFrame expected = RobotCmd04_Byte(5);
    QCOMPARE(pConsole->CurrentFrame(),
             QByteArray(reinterpret_cast<const char*>(expected.data()), static_cast<int>(expected.size())));
    QTest::mouseClick(qobject_cast<QPushButton*>(child(m_pPlay, "pBSendCommand")), Qt::LeftButton);
    const QByteArray got = receiveUntilIdle(m_pPlay->TransferView());
    QCOMPARE(got.toHex(' ').toUpper(), QByteArray("FA AF 00 04 05 00 00 00 09 ED"));
    QVERIFY(m_pPlay->LogText().contains(QStringLiteral("发送 FA AF 00 04 05 00 00 00 09 ED")));
}

void PanelTransferTest::receivedBytesAreShown()
{
    m_pPlay->SetReceiving(true);
    // The log takes bytes in batches; join what it shows as received.
    const auto receivedHex = [this]() {
        QStringList hex;
        for (const QString& strLine : m_pPlay->LogText().split(QLatin1Char('\n'))) {
            const int nAt = strLine.indexOf(QStringLiteral("收到 "));
            if (nAt >= 0)
                hex << strLine.mid(nAt + 3);
        }
        return hex.join(QLatin1Char(' '));
    };
    // The receive thread may still be starting: the robot repeats itself
    // until it is heard, as a robot waiting for an answer would.
    const QString strFrame = QStringLiteral("FA AF 00 84 05 00 00 00 89 ED");
    QElapsedTimer guard;
    guard.start();
    while (!receivedHex().contains(strFrame) && guard.elapsed() < 5000) {
        QVERIFY(m_pRobot->writeToPort(QByteArray::fromHex(strFrame.toLatin1())));
        QTest::qWait(200);
    }
    QVERIFY2(receivedHex().contains(strFrame), qPrintable(m_pPlay->LogText()));
    m_pPlay->SetReceiving(false);
}

void PanelTransferTest::pulledRobotEndsTransfer()
{
    m_pPlay->SetFilePath(writeFile(QStringLiteral("pulled.bin"), pattern(2048)));
    auto* pView = m_pPlay->TransferView();
    QVERIFY(m_pPlay->SendSelectedFile());
    waitForFirstChunk(pView);
    QVERIFY(m_pRobot->unplug());
    QTRY_VERIFY_WITH_TIMEOUT(!m_pPlay->isConnectedShown(), 5000);
    QCOMPARE(pView->StatusText(), QStringLiteral("传输中断：机器人已断开"));
    QVERIFY(!child(m_pPlay, "groupSendFile")->isEnabled());
    QVERIFY(!child(m_pPlay, "groupCommandConsole")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!pView->isBusy(), kHangGuardMs);
    QCOMPARE(pView->StatusText(), QStringLiteral("传输中断：机器人已断开"));
    QVERIFY(m_pPlay->LogText().contains(QStringLiteral("传输中断：机器人已断开")));
}

void PanelTransferTest::closingWindowStopsTransfer()
{
    m_pPlay->SetFilePath(writeFile(QStringLiteral("closing.bin"), pattern(4096)));
    QVERIFY(m_pPlay->SendSelectedFile());
    waitForFirstChunk(m_pPlay->TransferView());
    m_pWindow->close();
    // Joined by the time close returns: nothing uses the controller any more.
    QVERIFY(!RobotLink::isAnySendRunning());
    const ReceivedTransfer got = decodeChunks(m_pRobot->drainFromPort(300), 3);
    QVERIFY(got.chunks.isEmpty() || got.chunks.lastKey() <= 2);
    m_pWindow.reset();
}

QTEST_MAIN(PanelTransferTest)
#include "tst_paneltransfer.moc"
