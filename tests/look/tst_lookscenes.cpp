// The link as the user drives it from the title bar, on a real X server in
// the user's language (LANG): connected, disconnected by hand, the port busy
// after a connect by hand, the About box, the action library working out
// the digests of a large folder, and a second robot plugged in (the play
// panel's robot picker). Each scene is checked and, with
// TAVREL_SCREENSHOT_DIR set, saved as it shows on the screen
// (scene-<name>-<language>.png) for people to look at.
#include "AnswerNextQuestion.h"
#include "NorvActionLibWidget.h"
#include "ClippedTexts.h"
#include "NorvMyPlayWidget.h"
#include "NorvRobotPicker.h"
#include "PtyRobotFixture.h"
#include "Robot/RobotController.h"
#include "mainwindow.h"
#include "windowlanguage.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTimer>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

class LookScenesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void scenes();

private:
    void clickBadge();
    // The screen where the window is (with any box over it).
    void save(const QString& strScene);

    QString m_strLanguage;
    std::unique_ptr<PtyRobotFixture> m_pRobot;
    std::unique_ptr<MainWindow> m_pWindow;
};

void LookScenesTest::initTestCase()
{
    const WindowLanguage::Language language = WindowLanguage::forSystem();
    m_strLanguage = language == WindowLanguage::Language::English ? QStringLiteral("en") : QStringLiteral("zh");
    QString strError;
    QVERIFY2(WindowLanguage::install(qApp, language, &strError), qPrintable(strError));
    m_pRobot.reset(new PtyRobotFixture);
    QVERIFY2(m_pRobot->isValid(), qPrintable(m_pRobot->errorString()));
    m_pWindow.reset(new MainWindow);
    m_pWindow->move(20, 20);
    m_pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pWindow.get()));
}

void LookScenesTest::cleanupTestCase()
{
    m_pWindow.reset();
    m_pRobot.reset();
}

void LookScenesTest::clickBadge()
{
    QTest::mouseClick(m_pWindow->findChild<QPushButton*>(QStringLiteral("pBConnect")), Qt::LeftButton);
    QTest::qWait(200);
}

void LookScenesTest::save(const QString& strScene)
{
    const QString strDir = qEnvironmentVariable("TAVREL_SCREENSHOT_DIR");
    if (strDir.isEmpty())
        return;
    QVERIFY(QDir().mkpath(strDir));
    const QRect area = m_pWindow->frameGeometry();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString strFile = QDir(strDir).filePath(QStringLiteral("scene-%1-%2.png").arg(strScene, m_strLanguage));
    QVERIFY(shot.save(strFile));
    qInfo("saved %s", qPrintable(strFile));
}

void LookScenesTest::scenes()
{
    auto* pPlay = m_pWindow->findChild<NorvMyPlayWidget*>();
    clickBadge();
    QVERIFY(pPlay->isConnectedShown());
    QVERIFY(ClippedTexts(m_pWindow.get()).isEmpty());
    save(QStringLiteral("connected"));

    clickBadge();
    QVERIFY(!pPlay->isConnectedShown());
    QVERIFY(pPlay->linkText().endsWith(m_strLanguage == QLatin1String("en") ? QStringLiteral("disconnected by you")
                                                                            : QStringLiteral("已由你断开")));
    QVERIFY(ClippedTexts(m_pWindow.get()).isEmpty());
    save(QStringLiteral("disconnected-by-hand"));

    // Another program holds the port, as the transports lock it.
    const int nHeld = ::open(QFile::encodeName(m_pRobot->devicePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(nHeld >= 0);
    QCOMPARE(::flock(nHeld, LOCK_EX | LOCK_NB), 0);
    clickBadge();
    clickBadge();
    QVERIFY(!pPlay->isConnectedShown());
    QVERIFY(ClippedTexts(m_pWindow.get()).isEmpty());
    save(QStringLiteral("busy-after-hand-connect"));
    // Let go, the port is the window's at once; down by hand again for
    // the scenes below.
    ::close(nHeld);
    QTRY_VERIFY(pPlay->isConnectedShown());
    clickBadge();
    QVERIFY(!pPlay->isConnectedShown());

    // The About box, saved while it shows, then closed as a user would.
    QString strText;
    QTimer::singleShot(500, this, [this, &strText]() {
        auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!pBox)
            return;
        strText = pBox->text();
        save(QStringLiteral("about"));
        pBox->button(QMessageBox::Ok)->click();
    });
    QTest::mouseClick(m_pWindow->findChild<QPushButton*>(QStringLiteral("pBAbout")), Qt::LeftButton);
    QVERIFY2(strText.contains(QStringLiteral("0483:5750")), qPrintable(strText));

    // A large folder: the names, sizes and dates show at once, the digests
    // while they are worked out.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (int i = 0; i < 6; ++i) {
        QFile file(folder.filePath(QStringLiteral("dance-%1.act").arg(i + 1)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(qint64(400) * 1024 * 1024 * (i + 1)));  // sparse
    }
    auto* pLibrary = m_pWindow->findChild<NorvActionLibWidget*>();
    QVERIFY(pLibrary->setLibraryFolder(folder.path()));
    auto* pList = pLibrary->findChild<QTreeWidget*>();
    QTRY_COMPARE(pList->topLevelItemCount(), 6);
    const QString strPending = m_strLanguage == QLatin1String("en") ? QStringLiteral("Calculating…")
                                                                    : QStringLiteral("正在计算…");
    QCOMPARE(pList->topLevelItem(5)->text(NorvActionLibWidget::ColMd5), strPending);
    save(QStringLiteral("library-hashing"));

    // A second robot: the picker's row shows, and every text still fits.
    PtyRobotFixture secondRobot(
        UsbDeviceSpec::serialRobot(QStringLiteral("1-2"), QStringLiteral("ttyUSB1"), QStringLiteral("TAVLOOK2")), *m_pRobot);
    QVERIFY2(secondRobot.isValid(), qPrintable(secondRobot.errorString()));
    qApp->installNativeEventFilter(m_pWindow.get());
    clickBadge();
    QVERIFY(pPlay->isConnectedShown());
    QTRY_VERIFY(pPlay->robotPicker()->isVisible());
    QVERIFY(ClippedTexts(m_pWindow.get()).isEmpty());
    save(QStringLiteral("two-robots"));
    qApp->removeNativeEventFilter(m_pWindow.get());
    clickBadge();
}

QTEST_MAIN(LookScenesTest)
#include "tst_lookscenes.moc"
