// What the window tells a user who explores it: where the focus is, what a
// button whose label is short does, where the log is saved.
#include "NorvActionLibWidget.h"
#include "NorvMyPlayWidget.h"
#include "NorvPanelSettings.h"
#include "mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Pixels of two pictures of one widget whose colour differs clearly.
int clearlyChangedPixels(const QImage& before, const QImage& after)
{
    // Only the area both pictures cover is compared, so pictures of unequal size are not read
    // outside their bounds.
    int nChanged = 0;
    for (int y = 0; y < qMin(before.height(), after.height()); ++y) {
        for (int x = 0; x < qMin(before.width(), after.width()); ++x) {
            const QColor a = before.pixelColor(x, y);
            const QColor b = after.pixelColor(x, y);
            const int nDiff = qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
            // The differences of the three channels are added up: a shift of 40 in each gives 120
            // and is not counted, 41 in each gives 123 and is.
            if (nDiff > 120)
                ++nChanged;
        }
    }
    return nChanged;
}
}

class PanelHintsTest : public QObject
{
    Q_OBJECT

private slots:
    void focusIsPlainToSee_data();
    void focusIsPlainToSee();
    void shortLabelsHaveTooltips_data();
    void shortLabelsHaveTooltips();
    void logIsSavedWhereTheLastWent();
};

void PanelHintsTest::focusIsPlainToSee_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("a tab of the title bar") << "pBMyDownLoad";
    QTest::newRow("the current tab") << "pBMyPlay";
    QTest::newRow("the link badge") << "pBConnect";
    QTest::newRow("the about button") << "pBAbout";
    QTest::newRow("a panel's button") << "pBBrowseFile";
}

// A ring around the button, not a change of shade: at least its outline
// changes clearly.
void PanelHintsTest::focusIsPlainToSee()
{
    QFETCH(QString, button);
    MainWindow w;
    w.show();
    // A widget reports focus only while its window is the active one, so without this the checks
    // on hasFocus() below could not succeed.
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* pButton = w.findChild<QAbstractButton*>(button);
    QVERIFY(pButton);
    // The first picture must show the button without focus, and a window just opened may have
    // given it the focus itself, so the log takes it first.
    w.findChild<QWidget*>(QStringLiteral("textLog"))->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(!pButton->hasFocus());
    const QImage before = pButton->grab().toImage();
    pButton->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(pButton->hasFocus());
    const QImage after = pButton->grab().toImage();
    // A frame one pixel wide along the edge has 2 * (w + h) - 4 pixels; taking off 8 leaves room
    // for four unpainted corners. A button of 80 by 24 needs 200 changed pixels, of 204 on its
    // edge.
    const int nOutline = 2 * (pButton->width() + pButton->height()) - 8;
    const int nChanged = clearlyChangedPixels(before, after);
    QVERIFY2(nChanged >= nOutline, qPrintable(QStringLiteral("%1 of %2").arg(nChanged).arg(nOutline)));
}

void PanelHintsTest::shortLabelsHaveTooltips_data()
{
    QTest::addColumn<QString>("button");
    // The object name serves as the row's name too, so a failure tells which button it was.
    for (const char* pszName : {"pBBrowseFile", "pBSendFile", "pBStopTransfer", "pBSendCommand", "pBAddAction",
                                "pBRefreshActions", "pBSendAction", "pBChooseFolder"})
        QTest::newRow(pszName) << QString::fromLatin1(pszName);
}

void PanelHintsTest::shortLabelsHaveTooltips()
{
    QFETCH(QString, button);
    MainWindow w;
    auto* pButton = w.findChild<QAbstractButton*>(button);
    QVERIFY(pButton);
    // Lengths in characters are compared, so a tooltip that merely repeats the label fails, and so
    // does a missing one.
    QVERIFY2(pButton->toolTip().size() > pButton->text().size(), qPrintable(pButton->toolTip()));
}

// The user's documents the first time, then the folder the log went to.
void PanelHintsTest::logIsSavedWhereTheLastWent()
{
    // The folder is remembered between panels, so it is emptied first to bring the fallback to the
    // documents folder into play.
    NorvPanelSettings::setLogFolder(QString());
    QCOMPARE(NorvPanelSettings::logFolder(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    NorvMyPlayWidget panel;
    QString strError;
    QVERIFY2(panel.saveLog(dir.filePath(QStringLiteral("saved.log")), &strError), qPrintable(strError));
    // No folder was set since it was emptied above, so this value can only come from saveLog()
    // itself.
    QCOMPARE(NorvPanelSettings::logFolder(), QDir(dir.path()).absolutePath());
}

QTEST_MAIN(PanelHintsTest)
#include "tst_panelhints.moc"
