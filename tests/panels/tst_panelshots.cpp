// The panels in the real main window as a person sees them, with the robot's
// USB-serial adapter played by a pseudo-terminal: not connected (and why),
// connected (to which robot), sending a file, and the library after a send.
// Every text fits its widget, and (when TAVREL_SCREENSHOT_DIR is set, as
// under Xvfb) the window is saved as a picture for people to look at, with
// "-scale2" in the name when QT_SCALE_FACTOR is 2.
#include "ClippedTexts.h"
#include "NorvActionLibWidget.h"
#include "NorvCommandConsole.h"
#include "NorvMyPlayWidget.h"
#include "NorvRobotPicker.h"
#include "NorvTransferView.h"
#include "PtyRobotFixture.h"
#include "Robot/PortEvents.h"
#include "Robot/RobotController.h"
#include "TavrelCommon.h"
#include "TavrelQtCompat.h"
#include "RobotLink.h"
#include "RobotSystemError.h"
#include "mainwindow.h"
#include "windowlanguage.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTranslator>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {
// A failed QVERIFY returns from this helper only: the failure is recorded, but the caller goes on
// to its next line. The file is closed when the QFile goes out of scope.
void writeFile(const QString& strPath, int nBytes, char cFill)
{
    QFile file(strPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(nBytes, cFill));
}

// One language at a time: the translators of the last one go first.
bool useLanguage(WindowLanguage::Language language, QString* pError)
{
    // findChildren returns its own list, so deleting the children while looping is fine. Qt asks
    // the installed translators in turn, newest first, so one left behind could still answer for
    // texts the new language lacks. Only translators owned by qApp, directly or further down, are
    // found here.
    for (QTranslator* pTranslator : qApp->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(pTranslator);
        delete pTranslator;
    }
    return WindowLanguage::install(qApp, language, pError);
}

// A wrapping label shows its whole text when it got the height its width needs.
QString squeezed(const QLabel* pLabel)
{
    // Returns an empty string when the label fits, otherwise a description for the failure
    // message. A label 40 high that needs 54 at its present width is reported, and so is a hidden
    // one, however high it is.
    const int nNeeded = pLabel->heightForWidth(pLabel->width());
    if (pLabel->isVisible() && pLabel->height() >= nNeeded)
        return QString();
    return QStringLiteral("'%1' (%2 high of %3 needed, visible %4)")
        .arg(pLabel->text())
        .arg(pLabel->height())
        .arg(nNeeded)
        .arg(pLabel->isVisible());
}
}

// Qt Test runs initTestCase once, then each test slot once per row of its _data slot. Every row
// builds its own robot and window, so no row depends on what an earlier one left in them; only the
// library folder is shared.
class PanelShotsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void panelsInWindow_data();
    void panelsInWindow();
    void outcomeTextsShowWhole_data();
    void outcomeTextsShowWhole();

private:
    // Lives as long as the test object, since the files written once in initTestCase serve all
    // rows. The folder is deleted with it.
    QTemporaryDir m_library;
};

void PanelShotsTest::initTestCase()
{
    QVERIFY(m_library.isValid());
    // Different sizes and fill bytes give each file its own digest in the list. The 48 KB file is
    // the one sent in the "sending" scene, where the progress has to be caught part way.
    writeFile(m_library.filePath(QStringLiteral("挥手.act")), 1536, 'a');
    writeFile(m_library.filePath(QStringLiteral("dance_2.act")), 48 * 1024, 'b');
    writeFile(m_library.filePath(QStringLiteral("向前走十步.act")), 300, 'c');
}

void PanelShotsTest::panelsInWindow_data()
{
    // The scene value steers the test and goes into the picture's name. Any value other than
    // "disconnected" connects the robot, so a new scene without a branch of its own would look
    // like "connected".
    QTest::addColumn<QString>("scene");
    QTest::newRow("disconnected") << "disconnected";
    QTest::newRow("connected") << "connected";
    QTest::newRow("sending") << "sending";
    QTest::newRow("library after a send") << "library-sent";
}

void PanelShotsTest::panelsInWindow()
{
    QFETCH(QString, scene);
    // Declared before the window, so it exists when the window is built and is destroyed after it.
    PtyRobotFixture robot;
    QVERIFY2(robot.isValid(), qPrintable(robot.errorString()));
    const bool connected = scene != QLatin1String("disconnected");
    if (!connected)
        QVERIFY(robot.unplug());
    MainWindow w;
    auto* pPlay = w.findChild<NorvMyPlayWidget*>();
    auto* pLib = w.findChild<NorvActionLibWidget*>();
    QVERIFY(pLib->setLibraryFolder(m_library.path()));
    // The rows are picked by index further down, so the listing has to be finished first.
    QTRY_VERIFY(!pLib->isListing());  // the rows are listed in the background
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // With no robot there is no connect to wait for, so the observers get the connect message by
    // hand, with zeros. The two compares below run without waiting: both panels must have updated
    // by the time either call returns.
    if (connected)
        QVERIFY(g_pRobotController->Req_Connect());
    else
        g_pRobotController->NotifyObservers(static_cast<int>(WM_MSG_ROBOT_CONNECT), 0, 0, 0);
    QCOMPARE(pPlay->isConnectedShown(), connected);
    QCOMPARE(pLib->isLinkShownOpen(), connected);
    pPlay->setFilePath(m_library.filePath(QStringLiteral("dance_2.act")));
    pPlay->commandConsole()->setCommand(6);  // RobotCmd04_Byte
    pPlay->commandConsole()->setArgument(0, 5);
    auto* pTree = pLib->findChild<QTreeWidget*>(QStringLiteral("treeActions"));
    pTree->setCurrentItem(pTree->topLevelItem(1));
    if (connected) {
        pPlay->setReceiving(true);
        // The whole expression is repeated until it holds, so the frame may be written several
        // times before the log shows a received line.
        QTRY_VERIFY(robot.writeToPort(QByteArray::fromHex("FAAF00840500000089ED"))
                    && pPlay->logText().contains(QStringLiteral("收到")));
    }
    NorvTransferView* pView = pPlay->transferView();
    if (scene == QLatin1String("sending")) {
        QVERIFY(pPlay->sendSelectedFile());
        // The comma expression reads what the panel sent before each look at the bar. Nothing else
        // empties the pseudo-terminal, and a full one would hold up the sender. The send is left
        // running on purpose, for the picture.
        QTRY_VERIFY_WITH_TIMEOUT((robot.drainFromPort(20), pView->findChild<QProgressBar*>()->value() > 0), 30000);
    } else if (scene == QLatin1String("library-sent")) {
        pTree->setCurrentItem(pTree->topLevelItem(2));  // 向前走十步.act, one chunk
        QVERIFY(pLib->sendSelectedToRobot());
        QTRY_VERIFY_WITH_TIMEOUT((robot.drainFromPort(20), !pView->isBusy()), 30000);
    }
    QTest::qWait(100);

    // Both panels side by side inside the 980 x 540 page, none cut off.
    const QRect page = w.findChild<QWidget*>(QStringLiteral("tabMyPlay"))->rect();
    for (QWidget* pPanel : {static_cast<QWidget*>(pPlay), static_cast<QWidget*>(pLib)}) {
        // Moves the panel's corner into page coordinates. In a page 980 wide, a panel at x 500 and
        // 480 wide ends at pixel 979 and still fits.
        const QRect area(pPanel->mapTo(w.findChild<QWidget*>(QStringLiteral("tabMyPlay")), QPoint(0, 0)),
                         pPanel->size());
        QVERIFY2(page.contains(area), qPrintable(QStringLiteral("%1 outside the page").arg(pPanel->objectName())));
    }
    // QRect::right() is left + width - 1, so panels that touch without overlapping pass: 0 + 490 -
    // 1 = 489 is less than 490.
    QVERIFY(pPlay->geometry().right() < pLib->geometry().left());
    QCOMPARE(pPlay->geometry().top(), pLib->geometry().top());
    QCOMPARE(pPlay->height(), pLib->height());
    const QStringList clipped = ClippedTexts(&w);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
    // The digests in view, with enough of both ends to compare by eye.
    QHeaderView* pHeader = pTree->header();
    const int nMd5 = NorvActionLibWidget::ColMd5;
    // The column's right edge has to lie inside the viewport: at position 200 and 150 wide it
    // needs 350 pixels, or the digest would be cut off or need scrolling.
    QVERIFY2(pHeader->sectionViewportPosition(nMd5) + pHeader->sectionSize(nMd5) <= pTree->viewport()->width(),
             qPrintable(QStringLiteral("%1 + %2 > %3")
                            .arg(pHeader->sectionViewportPosition(nMd5))
                            .arg(pHeader->sectionSize(nMd5))
                            .arg(pTree->viewport()->width())));
    QVERIFY(pHeader->sectionSize(nMd5) >= pTree->fontMetrics().horizontalAdvance(QStringLiteral("0123456789AB")));

    const QString strDir = qEnvironmentVariable("TAVREL_SCREENSHOT_DIR");
    if (!strDir.isEmpty()) {
        QVERIFY(QDir().mkpath(strDir));
        const QString strScale = qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("2")
                                     ? QStringLiteral("-scale2")
                                     : QString();
        // Gives for example panels-sending-scale2.png, so runs at both scales can share one
        // folder.
        const QString strFile = QDir(strDir).filePath(QStringLiteral("panels-%1%2.png").arg(scene, strScale));
        QVERIFY(w.grab().save(strFile));
        qInfo("saved %s", qPrintable(strFile));
    }
    // In the "sending" scene the transfer is still running, so it is ended before the window and
    // the robot go away.
    pView->stopAndWait();
    w.close();
}

void PanelShotsTest::outcomeTextsShowWhole_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("outcome");
    // Two languages by two outcomes make four rows, named like "English: stalled line".
    for (const bool bEnglish : {false, true}) {
        const char* pszLanguage = bEnglish ? "English" : "Chinese";
        QTest::newRow(qPrintable(QStringLiteral("%1: stalled line").arg(QLatin1String(pszLanguage))))
            << bEnglish << "stalled";
        QTest::newRow(qPrintable(QStringLiteral("%1: robot pulled out").arg(QLatin1String(pszLanguage))))
            << bEnglish << "pulled";
    }
}

// The longest outcomes of a send, with two robots on the desk (the picker
// takes a row): shown whole under the progress, the log still shows
// several lines, and the progress bar keeps its place.
void PanelShotsTest::outcomeTextsShowWhole()
{
    QFETCH(bool, english);
    QFETCH(QString, outcome);
    QString strError;
    // Comes before the window is built, so that texts set during its construction are already in
    // this language.
    QVERIFY2(useLanguage(english ? WindowLanguage::Language::English : WindowLanguage::Language::Chinese, &strError),
             qPrintable(strError));
    PtyRobotFixture robot;
    QVERIFY2(robot.isValid(), qPrintable(robot.errorString()));
    // Takes the first fixture as an argument, so it must be built after it; it has its own port
    // name and serial number.
    PtyRobotFixture second(
        UsbDeviceSpec::serialRobot(QStringLiteral("1-2"), QStringLiteral("ttyUSB1"), QStringLiteral("TAVSIM02")),
        robot);
    QVERIFY2(second.isValid(), qPrintable(second.errorString()));
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(g_pRobotController->Req_Connect());
    auto* pPlay = w.findChild<NorvMyPlayWidget*>();
    // The picker's row changes the layout, so the bar's place is measured only once the picker is
    // visible.
    QTRY_VERIFY(pPlay->robotPicker()->isVisible());
    NorvTransferView* pView = pPlay->transferView();
    auto* pStatus = pView->findChild<QLabel*>(QStringLiteral("labelTransferStatus"));
    auto* pBar = pView->findChild<QProgressBar*>();
    const QRect barBefore = pBar->geometry();
    // No send really fails here: the text is put together from error codes and shown directly. The
    // context names must match those in the translation files, or translate() returns the Chinese
    // source text.
    const QString strText = outcome == QLatin1String("stalled")
        ? QCoreApplication::translate("NorvTransferView", "发送失败（%1）：已发送 %2 / %3")
              .arg(RobotLink::sendFailureText(RobotSystemError::fromCode(ERROR_SEM_TIMEOUT)), FormatByteSize(640),
                   FormatByteSize(2944))
        : QCoreApplication::translate("NorvTransferSession", "传输中断：%1")
              .arg(RobotLink::linkLostText(RobotSystemError::fromCode(ERROR_GEN_FAILURE)));
    pView->showError(strText);
    // Lets the layout settle around the new text before anything is measured.
    QTest::qWait(50);
    QCOMPARE(pStatus->text(), strText);
    QVERIFY2(squeezed(pStatus).isEmpty(), qPrintable(squeezed(pStatus)));
    QCOMPARE(pBar->geometry(), barBefore);
    auto* pLog = pPlay->findChild<QPlainTextEdit*>(QStringLiteral("textLog"));
    // Whole lines only, by integer division: 50 pixels at a spacing of 16 give 3 lines, 47 give 2
    // and fail.
    const int nLogLines = pLog->viewport()->height() / pLog->fontMetrics().lineSpacing();
    QVERIFY2(nLogLines >= 3, qPrintable(QString::number(nLogLines)));
    const QStringList clipped = ClippedTexts(&w);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
    const QString strDir = qEnvironmentVariable("TAVREL_SCREENSHOT_DIR");
    if (!strDir.isEmpty()) {
        const QString strScale =
            qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("2") ? QStringLiteral("-scale2") : QString();
        const QString strFile =
            QDir(strDir).filePath(QStringLiteral("outcome-%1-%2%3.png")
                                      .arg(outcome, english ? QStringLiteral("en") : QStringLiteral("zh"), strScale));
        // The folder is made first, because saving a picture does not create it.
        QVERIFY(QDir().mkpath(strDir) && w.grab().save(strFile));
    }
    w.close();
}

// As the program's own main: images from their @2x drawings at a scale
// factor of 2.
int main(int argc, char* argv[])
{
    TavrelQt::UseHighDpiPixmaps();
    QApplication app(argc, argv);
    // Fonts are sized for 96 DPI whatever the display reports, so the measured text widths do not
    // vary with it.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    PanelShotsTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_panelshots.moc"
