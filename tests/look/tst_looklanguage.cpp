// The window in the user's language, on a real X server: run once with
// LANG=en_US.UTF-8 and once with LANG=zh_CN.UTF-8, TAVREL_EXPECTED_LANGUAGE
// ("en" or "zh") telling which. The program's own choice and installation of
// translations is used; then the window's texts, Qt's own texts and the fit
// of every text are checked, and the window is saved as a picture
// (screenshots/window-<language>.png) for people to look at.
#include "ClippedTexts.h"
#include "Robot/RobotController.h"
#include "RobotLinkStatus.h"
#include "mainwindow.h"
#include "windowlanguage.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include <memory>

// Qt Test runs the private slots in the order they are declared, and they all work on one window
// built in initTestCase. connectedState leaves that window showing a robot, so windowTexts, which
// expects the "Not connected" badge, has to stay above it.
class LookLanguageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowTexts_data();
    void windowTexts();
    void tabNames();
    void connectedState();
    void qtTextsSpeakTheLanguage_data();
    void qtTextsSpeakTheLanguage();
    void linkTextsSpeakTheLanguage();
    void everyTextFits();

private:
    // The Chinese source or its English translation, for this run.
    QString expected(const char* pszChinese, const char* pszEnglish) const;
    QString widgetText(const QString& strObjectName) const;

    // Set once in initTestCase; expected() and the data-driven tests use it to pick which text to
    // compare with.
    bool m_bEnglish = false;
    std::unique_ptr<MainWindow> m_pWindow;
};

void LookLanguageTest::initTestCase()
{
    const QString strLanguage = qEnvironmentVariable("TAVREL_EXPECTED_LANGUAGE");
    // There is no default: an unset variable reads as an empty string and stops the run here.
    QVERIFY2(strLanguage == QLatin1String("en") || strLanguage == QLatin1String("zh"),
             "set TAVREL_EXPECTED_LANGUAGE to en or zh");
    m_bEnglish = strLanguage == QLatin1String("en");
    // The environment variable does not choose the language, it only says what forSystem() must
    // arrive at. A run whose LANG leads to the other language fails here, before any text is
    // compared.
    const WindowLanguage::Language language = WindowLanguage::forSystem();
    QCOMPARE(language, m_bEnglish ? WindowLanguage::Language::English : WindowLanguage::Language::Chinese);
    QString strError;
    // Has to come before the window is built, because tr() gives the translation installed at the
    // moment it is called.
    QVERIFY2(WindowLanguage::install(qApp, language, &strError), qPrintable(strError));

    m_pWindow.reset(new MainWindow);
    m_pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pWindow.get()));
}

void LookLanguageTest::cleanupTestCase()
{
    m_pWindow.reset();
}

QString LookLanguageTest::expected(const char* pszChinese, const char* pszEnglish) const
{
    // The literals are UTF-8 bytes, so they are decoded explicitly; the Chinese ones would not
    // survive a Latin-1 conversion.
    return QString::fromUtf8(m_bEnglish ? pszEnglish : pszChinese);
}

QString LookLanguageTest::widgetText(const QString& strObjectName) const
{
    // Searches for a plain QWidget so that one lookup serves buttons and labels. A name that is
    // not found gives null, both casts then give null too, and the placeholder text is returned.
    QWidget* pWidget = m_pWindow->findChild<QWidget*>(strObjectName);
    if (auto* pButton = qobject_cast<QPushButton*>(pWidget))
        return pButton->text();
    if (auto* pLabel = qobject_cast<QLabel*>(pWidget))
        return pLabel->text();
    // QVERIFY cannot be used in a function that returns a value, so the problem travels in the
    // text: the caller's QCOMPARE fails and prints the object name.
    return QStringLiteral("<no button or label %1>").arg(strObjectName);
}

void LookLanguageTest::windowTexts_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");

    QTest::newRow("title") << "labelTitle" << "集控中心" << "Control";
    // True only while no robot has been reported; connectedState later expects "Connected" on this
    // same button.
    QTest::newRow("link state") << "pBConnect" << "未连接" << "Not connected";
    QTest::newRow("my shows") << "pBMyPlay" << "我的演出" << "My Shows";
    QTest::newRow("my downloads") << "pBMyDownLoad" << "我的下载" << "My Downloads";
    QTest::newRow("my designs") << "pBMyCustom" << "我的定制" << "My Designs";
}

void LookLanguageTest::windowTexts()
{
    QFETCH(QString, objectName);
    QFETCH(QString, chinese);
    QFETCH(QString, english);
    QCOMPARE(widgetText(objectName), m_bEnglish ? english : chinese);
}

void LookLanguageTest::tabNames()
{
    QCOMPARE(m_pWindow->windowTitle(), expected("Norv  集控中心", "Norv  Control Centre"));
    auto* pTabs = m_pWindow->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    QVERIFY(pTabs);
    QCOMPARE(pTabs->tabText(0), expected("我的演出", "My Shows"));
    QCOMPARE(pTabs->tabText(1), expected("我的下载", "My Downloads"));
    QCOMPARE(pTabs->tabText(2), expected("我的定制", "My Designs"));

    // Several labels share one object name, so they are compared as a list. Both lists are sorted
    // because the order of the children does not matter and the two languages sort differently: in
    // English "Action library" comes before "Show control". A missing or extra title still fails.
    QStringList panelTitles;
    for (QLabel* pLabel : m_pWindow->findChildren<QLabel*>(QStringLiteral("labelPanelTitle")))
        panelTitles << pLabel->text();
    panelTitles.sort();
    QStringList expectedTitles{expected("演出控制", "Show control"), expected("动作库", "Action library")};
    expectedTitles.sort();
    QCOMPARE(panelTitles, expectedTitles);
}

void LookLanguageTest::connectedState()
{
    g_pRobotController->NotifyObservers(static_cast<int>(WM_MSG_ROBOT_CONNECT), 0, 1, 0);
    // Runs the event loop for a moment, so that updates the window has queued are done before its
    // texts are read.
    QTest::qWait(100);
    QCOMPARE(widgetText(QStringLiteral("pBConnect")), expected("已连接", "Connected"));
    QCOMPARE(widgetText(QStringLiteral("labelRobotState")), expected("机器人已连接", "Robot connected"));

    // The picture is optional: without the variable the test ends after the text checks. A failed
    // check above returns early, so a saved picture shows the connected state.
    const QString strDir = qEnvironmentVariable("TAVREL_SCREENSHOT_DIR");
    if (!strDir.isEmpty()) {
        QVERIFY(QDir().mkpath(strDir));
        const QString strFile =
            QDir(strDir).filePath(QStringLiteral("window-%1.png").arg(QLatin1String(m_bEnglish ? "en" : "zh")));
        QVERIFY(m_pWindow->grab().save(strFile));
        qInfo("saved %s", qPrintable(strFile));
    }
}

void LookLanguageTest::qtTextsSpeakTheLanguage_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("chinese");

    // Message box buttons, and the system's reason when a file cannot be read.
    QTest::newRow("Yes") << "QPlatformTheme" << "&Yes" << "是(&Y)";
    // There is no English column. translate() returns the source text when it finds no
    // translation, so in the English run the source itself is the expected text.
    QTest::newRow("Cancel") << "QPlatformTheme" << "Cancel" << "取消";
    QTest::newRow("no such file") << "QIODevice" << "No such file or directory" << "此文件或目录不存在";
}

void LookLanguageTest::qtTextsSpeakTheLanguage()
{
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, chinese);
    const QString strText = QCoreApplication::translate(qPrintable(context), qPrintable(source));
    QCOMPARE(strText, m_bEnglish ? source : chinese);
}

// The link library's texts are written in English for every client; the
// window's Chinese comes from the library's translation it installs.
void LookLanguageTest::linkTextsSpeakTheLanguage()
{
    RobotLinkStatus status;
    status.problem = RobotLinkStatus::Problem::NoRobot;
    QCOMPARE(status.text(), expected("未找到机器人（查找 HID 0483:5750、USB 串口 0403:6001）；请插上机器人",
                                     "no robot found (looked for HID 0483:5750 and USB-serial 0403:6001); plug the robot in"));
}

void LookLanguageTest::everyTextFits()
{
    // As the last test it sees the texts connectedState left behind. Whatever is reported is
    // joined into the failure message, so one run names all of it.
    const QStringList clipped = ClippedTexts(m_pWindow.get());
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
}

QTEST_MAIN(LookLanguageTest)
#include "tst_looklanguage.moc"
