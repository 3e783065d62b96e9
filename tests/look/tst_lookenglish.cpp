// The window in English: every translation is English (no Chinese character
// or punctuation), what is put together from pieces is too, and every text
// of the title bar fits, in both link states; run at scale 1 and 2. Also the
// other way round: the link library's English texts have Chinese forms that
// keep every placeholder.
#include "ClippedTexts.h"
#include "NorvActionLibWidget.h"
#include "NorvLinkText.h"
#include "NorvMyPlayWidget.h"
#include "Robot/RobotController.h"
#include "RobotLinkStatus.h"
#include "mainwindow.h"
#include "titlebar.h"
#include "windowlanguage.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

namespace {
// Han characters, CJK punctuation ("，", "。", "、", "：") and full-width
// forms ("（", "）", "；").
const QRegularExpression kCjk(QStringLiteral("[\\x{2E80}-\\x{9FFF}\\x{F900}-\\x{FAFF}\\x{FE30}-\\x{FE4F}"
                                             "\\x{FF00}-\\x{FFEF}]"));

QString cjkIn(const QString& strText)
{
    const QRegularExpressionMatch match = kCjk.match(strText);
    return match.hasMatch() ? match.captured() : QString();
}

// One row per message of a .ts file: its source and its translation; at
// least nAtLeast of them.
void addTranslationRows(const QString& strFile, int nAtLeast)
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("translation");
    QFile ts(strFile);
    QVERIFY2(ts.open(QIODevice::ReadOnly), qPrintable(ts.errorString()));
    QXmlStreamReader xml(&ts);
    QString strSource;
    int nMessages = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("source")) {
            strSource = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            const QString strTranslation = xml.readElementText();
            QTest::newRow(qPrintable(strSource)) << strSource << strTranslation;
            ++nMessages;
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QVERIFY(nMessages >= nAtLeast);
}

// "%1 %2" for "%2 ... %1 ...": the placeholders, each once, in order.
QStringList placeholdersIn(const QString& strText)
{
    QStringList found;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("%\\d")).globalMatch(strText);
    while (it.hasNext())
        found << it.next().captured();
    found.sort();
    found.removeDuplicates();
    return found;
}
}

class LookEnglishTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void translationsHaveNoChinese_data();
    void translationsHaveNoChinese();
    void libraryTextsHaveChineseForms_data();
    void libraryTextsHaveChineseForms();
    void linkTextsHaveNoChinese_data();
    void linkTextsHaveNoChinese();
    void libraryNamesThePlayPanel();
    void titleBarTextsFit_data();
    void titleBarTextsFit();
};

void LookEnglishTest::initTestCase()
{
    QString strError;
    QVERIFY2(WindowLanguage::install(qApp, WindowLanguage::Language::English, &strError), qPrintable(strError));
}

void LookEnglishTest::translationsHaveNoChinese_data()
{
    addTranslationRows(QStringLiteral(TAVREL_TS_FILE), 50);
}

void LookEnglishTest::translationsHaveNoChinese()
{
    QFETCH(QString, source);
    QFETCH(QString, translation);
    QVERIFY2(cjkIn(translation).isEmpty(),
             qPrintable(QStringLiteral("'%1' in '%2'").arg(cjkIn(translation), translation)));
}

void LookEnglishTest::libraryTextsHaveChineseForms_data()
{
    addTranslationRows(QStringLiteral(TAVREL_ZH_TS_FILE), 20);
}

// The library's outcome texts as the window shows them in Chinese: a Chinese
// text (HID and the USB ids alone need none) that fills in every value.
void LookEnglishTest::libraryTextsHaveChineseForms()
{
    QFETCH(QString, source);
    QFETCH(QString, translation);
    QVERIFY2(!cjkIn(translation).isEmpty(), qPrintable(translation));
    QCOMPARE(placeholdersIn(translation), placeholdersIn(source));
}

void LookEnglishTest::linkTextsHaveNoChinese_data()
{
    QTest::addColumn<int>("problem");
    QTest::newRow("no robot") << int(RobotLinkStatus::Problem::NoRobot);
    QTest::newRow("busy") << int(RobotLinkStatus::Problem::Busy);
    QTest::newRow("closed by hand") << int(RobotLinkStatus::Problem::ClosedByHand);
    QTest::newRow("open failed") << int(RobotLinkStatus::Problem::OpenFailed);
}

// Put together from pieces: the list of robots looked for, the device.
void LookEnglishTest::linkTextsHaveNoChinese()
{
    QFETCH(int, problem);
    RobotLinkStatus status;
    status.problem = static_cast<RobotLinkStatus::Problem>(problem);
    status.device.kind = RobotDevice::Kind::Serial;
    status.device.strPort = QStringLiteral("ttyUSB0");
    for (const QString& strText : {status.text(), NorvLinkText::connectAction(false)})
        QVERIFY2(cjkIn(strText).isEmpty(), qPrintable(strText));
}

// The library's footer sends the user to the play panel by its title.
void LookEnglishTest::libraryNamesThePlayPanel()
{
    NorvMyPlayWidget play;
    NorvActionLibWidget library;
    const QString strTitle = play.findChild<QLabel*>(QStringLiteral("labelPanelTitle"))->text();
    QCOMPARE(strTitle, QStringLiteral("Show control"));
    const QString strFooter = library.findChild<QLabel*>(QStringLiteral("labelLibraryCmdId"))->text();
    QVERIFY2(strFooter.contains(QStringLiteral("(set in %1)").arg(strTitle)), qPrintable(strFooter));
}

void LookEnglishTest::titleBarTextsFit_data()
{
    QTest::addColumn<bool>("connected");
    QTest::newRow("not connected") << false;
    QTest::newRow("connected") << true;
}

void LookEnglishTest::titleBarTextsFit()
{
    QFETCH(bool, connected);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.OnNotify(nullptr, static_cast<int>(WM_MSG_ROBOT_CONNECT), 0, connected ? 1 : 0, 0);
    auto* pBar = window.findChild<titlebar*>();
    auto* pConnect = window.findChild<QPushButton*>(QStringLiteral("pBConnect"));
    QCOMPARE(pConnect->text(), connected ? QStringLiteral("Connected") : QStringLiteral("Not connected"));
    QApplication::processEvents();
    const QStringList clipped = ClippedTexts(pBar);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
    // The bar keeps its width, the buttons stay inside it.
    QCOMPARE(pBar->width(), 1000);
    for (QPushButton* pButton : pBar->findChildren<QPushButton*>())
        QVERIFY2(pBar->rect().contains(pButton->geometry()), qPrintable(pButton->objectName()));
}

QTEST_MAIN(LookEnglishTest)
#include "tst_lookenglish.moc"
