// The window as a screen reader reads it: its accessibility tree, through
// Qt's own accessibility interfaces in this process (the tree an AT-SPI
// bridge hands on). Two robots on the desk, so that the robot picker is in
// it. Every control that takes focus has a name of its own; the link's
// state is text, and its changes are announced.
#include "NorvMyPlayWidget.h"
#include "NorvPanelSettings.h"
#include "PtyRobotFixture.h"
#include "Robot/RobotController.h"
#include "mainwindow.h"
#include "windowlanguage.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {
struct Control {
    QString strName;
    QString strObject;
};

// The controls under pRoot that take focus and are shown, in tree order.
void collectFocusable(QAccessibleInterface* pIface, QList<Control>* pControls)
{
    if (!pIface || pIface->state().invisible)
        return;
    const auto* pWidget = qobject_cast<const QWidget*>(pIface->object());
    if (pWidget && !pWidget->isVisible())
        return;
    if (pIface->state().focusable) {
        QObject* pObject = pIface->object();
        pControls->append({pIface->text(QAccessible::Name), pObject ? pObject->objectName() : QString()});
    }
    for (int i = 0; i < pIface->childCount(); ++i)
        collectFocusable(pIface->child(i), pControls);
}

bool useLanguage(WindowLanguage::Language language, QString* pError)
{
    for (QTranslator* pTranslator : qApp->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(pTranslator);
        delete pTranslator;
    }
    return WindowLanguage::install(qApp, language, pError);
}

QList<QPair<QObject*, int>> s_seen;

void recordEvent(QAccessibleEvent* pEvent)
{
    s_seen.append(qMakePair(pEvent->object(), static_cast<int>(pEvent->type())));
}
}

class AccessibleNamesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyControlHasANameOfItsOwn_data();
    void everyControlHasANameOfItsOwn();
    void linkStateIsReadAndAnnounced();

private:
    std::unique_ptr<PtyRobotFixture> m_pFirst;
    std::unique_ptr<PtyRobotFixture> m_pSecond;
};

void AccessibleNamesTest::initTestCase()
{
    NorvPanelSettings::setChosenRobot(QString());
    m_pFirst.reset(new PtyRobotFixture);
    QVERIFY2(m_pFirst->isValid(), qPrintable(m_pFirst->errorString()));
    m_pSecond.reset(new PtyRobotFixture(
        UsbDeviceSpec::serialRobot(QStringLiteral("1-2"), QStringLiteral("ttyUSB1"), QStringLiteral("TAVSIM02")),
        *m_pFirst));
    QVERIFY2(m_pSecond->isValid(), qPrintable(m_pSecond->errorString()));
}

void AccessibleNamesTest::everyControlHasANameOfItsOwn_data()
{
    QTest::addColumn<bool>("english");
    QTest::newRow("Chinese") << false;
    QTest::newRow("English") << true;
}

void AccessibleNamesTest::everyControlHasANameOfItsOwn()
{
    QFETCH(bool, english);
    QString strError;
    QVERIFY2(useLanguage(english ? WindowLanguage::Language::English : WindowLanguage::Language::Chinese, &strError),
             qPrintable(strError));
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(g_pRobotController->Req_Connect());
    QTRY_VERIFY(w.findChild<QWidget*>(QStringLiteral("comboRobot"))->isVisible());
    QList<Control> controls;
    collectFocusable(QAccessible::queryAccessibleInterface(&w), &controls);
    QStringList objects;
    QStringList problems;
    QMap<QString, QString> byName;
    for (const Control& control : controls) {
        objects << control.strObject;
        if (control.strName.trimmed().isEmpty())
            problems << QStringLiteral("%1 has no name").arg(control.strObject);
        else if (byName.contains(control.strName))
            problems << QStringLiteral("%1 and %2 are both named \"%3\"")
                            .arg(byName.value(control.strName), control.strObject, control.strName);
        else
            byName.insert(control.strName, control.strObject);
    }
    // Named for what they do, not for their face.
    for (const QString& strFace : {QStringLiteral("?"), QStringLiteral("已连接"), QStringLiteral("未连接"),
                                   QStringLiteral("Connected"), QStringLiteral("Not connected")}) {
        if (byName.contains(strFace))
            problems << QStringLiteral("%1 is named \"%2\"").arg(byName.value(strFace), strFace);
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
    for (const char* pszObject : {"comboRobot", "editFilePath", "spinFileCmdId", "spinArg0", "editFramePreview",
                                  "pBConnect", "pBAbout", "textLog"})
        QVERIFY2(objects.contains(QLatin1String(pszObject)), qPrintable(objects.join(QLatin1Char(' '))));
    w.close();
}

// The state beside the panel's title is text that names the state, and a
// change of it is announced, not only drawn.
void AccessibleNamesTest::linkStateIsReadAndAnnounced()
{
    QString strError;
    QVERIFY2(useLanguage(WindowLanguage::Language::Chinese, &strError), qPrintable(strError));
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(g_pRobotController->Req_Connect());
    auto* pState = w.findChild<QLabel*>(QStringLiteral("labelRobotState"));
    QTRY_COMPARE(QAccessible::queryAccessibleInterface(pState)->text(QAccessible::Name),
                 QStringLiteral("机器人已连接"));
    QAccessible::installUpdateHandler(recordEvent);
    s_seen.clear();
    w.findChild<NorvMyPlayWidget*>()->disconnectByHand();
    QTRY_COMPARE(QAccessible::queryAccessibleInterface(pState)->text(QAccessible::Name),
                 QStringLiteral("机器人未连接"));
    QAccessible::installUpdateHandler(nullptr);
    w.close();
    // Qt hands events on only while an assistive technology listens (an
    // AT-SPI bridge that a screen reader switched on).
    if (!QAccessible::isActive())
        QSKIP("no assistive technology is listening here, so Qt drops the announcement before any handler");
    QVERIFY(s_seen.contains(qMakePair(static_cast<QObject*>(pState), static_cast<int>(QAccessible::Alert))));
}

QTEST_MAIN(AccessibleNamesTest)
#include "tst_accessiblenames.moc"
