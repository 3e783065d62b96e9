// The panels in the real main window, connected and disconnected: every text
// fits its widget, and (when TAVREL_SCREENSHOT_DIR is set, as under Xvfb)
// the window is saved as a picture for people to look at.
#include "ClippedTexts.h"
#include "NorvActionLibWidget.h"
#include "NorvCommandConsole.h"
#include "NorvMyPlayWidget.h"
#include "Robot/PortEvents.h"
#include "Robot/RobotController.h"
#include "TavrelCommon.h"
#include "mainwindow.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {
void writeFile(const QString& strPath, int nBytes, char cFill)
{
    QFile file(strPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(nBytes, cFill));
}
}

class PanelShotsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void panelsInWindow_data();
    void panelsInWindow();

private:
    QTemporaryDir m_library;
};

void PanelShotsTest::initTestCase()
{
    QVERIFY(m_library.isValid());
    writeFile(m_library.filePath(QStringLiteral("挥手.act")), 1536, 'a');
    writeFile(m_library.filePath(QStringLiteral("dance_2.act")), 48 * 1024, 'b');
    writeFile(m_library.filePath(QStringLiteral("向前走十步.act")), 300, 'c');
}

void PanelShotsTest::panelsInWindow_data()
{
    QTest::addColumn<bool>("connected");
    QTest::newRow("disconnected") << false;
    QTest::newRow("connected") << true;
}

void PanelShotsTest::panelsInWindow()
{
    QFETCH(bool, connected);
    MainWindow w;
    auto* pPlay = w.findChild<NorvMyPlayWidget*>();
    auto* pLib = w.findChild<NorvActionLibWidget*>();
    QVERIFY(pLib->SetLibraryFolder(m_library.path()));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    g_pRobotController->NotifyObservers(static_cast<int>(WM_MSG_ROBOT_CONNECT), 0, connected ? 1 : 0, 0);
    QCOMPARE(pPlay->isConnectedShown(), connected);
    QCOMPARE(pLib->isLinkShownOpen(), connected);
    pPlay->SetFilePath(m_library.filePath(QStringLiteral("dance_2.act")));
    pPlay->CommandConsole()->SetCommand(6);  // RobotCmd04_Byte
    pPlay->CommandConsole()->SetArgument(0, 5);
    if (connected) {
        pPlay->SetReceiving(true);
        for (int nByte : {0xFA, 0xAF, 0x00, 0x84, 0x05, 0x00, 0x00, 0x00, 0x89, 0xED})
            PostMsgEvent(g_pRobotController, static_cast<int>(WM_MSG_PORT_BYTE_RECEIVED), 1, 1, nByte);
    }
    auto* pTree = pLib->findChild<QTreeWidget*>(QStringLiteral("treeActions"));
    pTree->setCurrentItem(pTree->topLevelItem(1));
    QTest::qWait(100);

    // Both panels side by side inside the 980 x 540 page, none cut off.
    const QRect page = w.findChild<QWidget*>(QStringLiteral("tabMyPlay"))->rect();
    for (QWidget* pPanel : {static_cast<QWidget*>(pPlay), static_cast<QWidget*>(pLib)}) {
        const QRect area(pPanel->mapTo(w.findChild<QWidget*>(QStringLiteral("tabMyPlay")), QPoint(0, 0)),
                         pPanel->size());
        QVERIFY2(page.contains(area), qPrintable(QStringLiteral("%1 outside the page").arg(pPanel->objectName())));
    }
    QVERIFY(pPlay->geometry().right() < pLib->geometry().left());
    QCOMPARE(pPlay->geometry().top(), pLib->geometry().top());
    QCOMPARE(pPlay->height(), pLib->height());
    const QStringList clipped = ClippedTexts(&w);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));

    const QString strDir = qEnvironmentVariable("TAVREL_SCREENSHOT_DIR");
    if (!strDir.isEmpty()) {
        QVERIFY(QDir().mkpath(strDir));
        const QString strFile = QDir(strDir).filePath(
            QStringLiteral("panels-%1.png").arg(QLatin1String(connected ? "connected" : "disconnected")));
        QVERIFY(w.grab().save(strFile));
        qInfo("saved %s", qPrintable(strFile));
    }
}

QTEST_MAIN(PanelShotsTest)
#include "tst_panelshots.moc"
