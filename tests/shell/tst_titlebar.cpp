// The title bar: its tree, its two looks, its buttons.
#include "titlebar.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {
// Renders the icon at one size and in one pixel format, so that comparing two images compares
// their pixels and not the formats they happened to be loaded in.
QImage iconImage(const QIcon& icon, const QSize& size)
{
    return icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Goes through QIcon as a button's icon does, so both sides of a comparison get the same choice of
// pixmap and the same scaling.
QImage resourceImage(const QString& path, const QSize& size)
{
    return QIcon(path).pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
}
}

class TitleBarTest : public QObject
{
    Q_OBJECT

private slots:
    void treeAndSizes();
    void startsNotConnected();
    void connectStates_data();
    void connectStates();
    void buttonsEmitOneSignalPerClick_data();
    void buttonsEmitOneSignalPerClick();
    void noticeButtonsEmitNothing_data();
    void noticeButtonsEmitNothing();
};

void TitleBarTest::treeAndSizes()
{
    titlebar bar(nullptr);
    QCOMPARE(bar.objectName(), QStringLiteral("titlebar"));
    QCOMPARE(bar.minimumSize(), QSize(1000, 60));
    QCOMPARE(bar.maximumSize(), QSize(1000, 60));

    struct Expected {
        const char* name;
        QSize size;
        QString text;
    };
    const Expected buttons[] = {
        {"pBMyPlay", {120, 60}, QStringLiteral("我的演出")},
        {"pBMyDownLoad", {120, 60}, QStringLiteral("我的下载")},
        {"pBMyCustom", {120, 60}, QStringLiteral("我的定制")},
        {"pBConnect", {100, 30}, QStringLiteral("未连接")},
        {"pBMin", {20, 20}, QString()},
        {"pBClose", {20, 20}, QString()},
    };
    // The name of a missing button becomes the failure message, and the check returns before the
    // null pointer is used. Equal minimum and maximum sizes mean that a layout can't stretch or
    // shrink the button.
    for (const Expected& e : buttons) {
        auto* button = bar.findChild<QPushButton*>(QLatin1String(e.name));
        QVERIFY2(button, e.name);
        QCOMPARE(button->minimumSize(), e.size);
        QCOMPARE(button->maximumSize(), e.size);
        QCOMPARE(button->text(), e.text);
        // A checkable button would keep a pressed state between clicks; these are plain push
        // buttons.
        QVERIFY(!button->isCheckable());
    }
    auto* logo = bar.findChild<QLabel*>(QStringLiteral("labelLogo"));
    auto* space = bar.findChild<QLabel*>(QStringLiteral("labelSpace"));
    auto* title = bar.findChild<QLabel*>(QStringLiteral("labelTitle"));
    // One check for the three labels, ahead of the lines that dereference them.
    QVERIFY(logo && space && title);
    QCOMPARE(logo->maximumSize(), QSize(96, 32));
    // The argument picks the overload that returns a QPixmap by value rather than a pointer to the
    // label's own.
    QVERIFY(!logo->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(space->maximumSize(), QSize(1, 32));
    QCOMPARE(title->maximumSize(), QSize(64, 22));
    QCOMPARE(title->text(), QStringLiteral("集控中心"));

    // The cast gives null for a missing layout as well as for one of another type, so the next
    // check covers both.
    auto* outer = qobject_cast<QHBoxLayout*>(bar.layout());
    QVERIFY(outer);
    QCOMPARE(outer->objectName(), QStringLiteral("horizontalLayout_2"));
    QCOMPARE(outer->contentsMargins(), QMargins(20, 0, 4, 0));
    auto* inner = bar.findChild<QHBoxLayout*>(QStringLiteral("horizontalLayout"));
    QVERIFY(inner);
    QCOMPARE(inner->contentsMargins().top(), 12);
    QCOMPARE(inner->spacing(), 10);
    auto* nav = bar.findChild<QHBoxLayout*>(QStringLiteral("horizontalLayout_6"));
    QVERIFY(nav);
    QCOMPARE(nav->spacing(), 16);
}

void TitleBarTest::startsNotConnected()
{
    titlebar bar(nullptr);
    auto* connect = bar.findChild<QPushButton*>(QStringLiteral("pBConnect"));
    QCOMPARE(connect->text(), QStringLiteral("未连接"));
    // Both images are asked for at the same size; a different size on one side would make them
    // unequal even for the same picture.
    const QSize size(24, 12);
    QCOMPARE(iconImage(connect->icon(), size), resourceImage(QStringLiteral(":/res/images/ic_disconnect.png"), size));
}

// Each row gives a series of calls and the look expected after the last of them. "true twice"
// shows that the argument sets the state rather than toggling it, and "true then false" that the
// connected look is fully undone.
void TitleBarTest::connectStates_data()
{
    QTest::addColumn<QList<bool>>("calls");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("icon");
    const QString connected = QStringLiteral(":/res/images/ic_connected.png");
    const QString broken = QStringLiteral(":/res/images/ic_disconnect.png");
    QTest::newRow("true") << QList<bool>{true} << QStringLiteral("已连接") << connected;
    QTest::newRow("true twice") << QList<bool>{true, true} << QStringLiteral("已连接") << connected;
    QTest::newRow("true then false") << QList<bool>{true, false} << QStringLiteral("未连接") << broken;
    QTest::newRow("false") << QList<bool>{false} << QStringLiteral("未连接") << broken;
}

void TitleBarTest::connectStates()
{
    QFETCH(QList<bool>, calls);
    QFETCH(QString, text);
    QFETCH(QString, icon);
    titlebar bar(nullptr);
    for (bool b : calls)
        bar.onConnectToRobot(b);
    auto* connect = bar.findChild<QPushButton*>(QStringLiteral("pBConnect"));
    QCOMPARE(connect->text(), text);
    const QSize size(22, 10);
    QCOMPARE(iconImage(connect->icon(), size), resourceImage(icon, size));
}

// The SIGNAL() strings are stored as QByteArray so that a row can carry them; they are the form
// QSignalSpy's constructor takes.
void TitleBarTest::buttonsEmitOneSignalPerClick_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("signal");
    QTest::newRow("play") << QStringLiteral("pBMyPlay") << QByteArray(SIGNAL(SigMyPlay()));
    QTest::newRow("connect") << QStringLiteral("pBConnect") << QByteArray(SIGNAL(SigConnect()));
    QTest::newRow("close") << QStringLiteral("pBClose") << QByteArray(SIGNAL(SigClose()));
    QTest::newRow("min") << QStringLiteral("pBMin") << QByteArray(SIGNAL(SigMin()));
}

void TitleBarTest::buttonsEmitOneSignalPerClick()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, signal);
    titlebar bar(nullptr);
    bar.show();
    // Watches the row's own signal; the six spies below watch every signal in the list, this one
    // included, to catch a button that emits a second one.
    QSignalSpy expected(&bar, signal.constData());
    const char* all[] = {SIGNAL(SigMyPlay()), SIGNAL(SigMyDownload()), SIGNAL(SigMyCustom()),
                         SIGNAL(SigConnect()), SIGNAL(SigClose()), SIGNAL(SigMin())};
    // Held by pointer because a QSignalSpy is a QObject and can't be copied into a list.
    QList<QSignalSpy*> spies;
    for (const char* s : all)
        spies << new QSignalSpy(&bar, s);

    auto* pushButton = bar.findChild<QPushButton*>(button);
    QTest::mouseClick(pushButton, Qt::LeftButton);
    // Checked after each click: 1 and then 2 rules out a button that emits twice for a click as
    // well as one that works only once.
    QCOMPARE(expected.count(), 1);
    QTest::mouseClick(pushButton, Qt::LeftButton);
    QCOMPARE(expected.count(), 2);

    int total = 0;
    for (QSignalSpy* spy : spies)
        total += spy->count();
    // The counts have been summed by now; the spies can't be read after this.
    qDeleteAll(spies);
    // Two clicks give two signals over all six spies. The separate spy isn't in the list, so
    // nothing is counted twice, and any other signal would raise the total to 3 or more.
    QCOMPARE(total, 2);
}

// These two buttons have signals among the six watched, yet a click must only show a notice.
void TitleBarTest::noticeButtonsEmitNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("download") << QStringLiteral("pBMyDownLoad");
    QTest::newRow("custom") << QStringLiteral("pBMyCustom");
}

void TitleBarTest::noticeButtonsEmitNothing()
{
    QFETCH(QString, button);
    titlebar bar(nullptr);
    bar.show();
    const char* all[] = {SIGNAL(SigMyPlay()), SIGNAL(SigMyDownload()), SIGNAL(SigMyCustom()),
                         SIGNAL(SigConnect()), SIGNAL(SigClose()), SIGNAL(SigMin())};
    QList<QSignalSpy*> spies;
    for (const char* s : all)
        spies << new QSignalSpy(&bar, s);

    int notices = 0;
    QString noticeText;
    QString noticeTitle;
    QWidget* noticeParent = nullptr;
    int noticeButtons = 0;
    // Twice, so that a notice that appears only for the first click is caught: notices would end
    // at 1.
    for (int click = 0; click < 2; ++click) {
        // The notice is modal: inspect and dismiss it from inside its own loop.
        QTimer::singleShot(0, [&] {
            // Runs while mouseClick below is still waiting inside the box's loop. If the active
            // modal widget is no message box, the cast gives null and the notice stays uncounted.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            ++notices;
            // Copied out here, while the box is still open; the comparisons come after it has been
            // dismissed.
            noticeText = box->text();
            noticeTitle = box->windowTitle();
            noticeParent = box->parentWidget();
            noticeButtons = box->buttons().size();
            // Ends the box's loop, which lets mouseClick return and the test go on.
            box->button(QMessageBox::Ok)->click();
        });
        QTest::mouseClick(bar.findChild<QPushButton*>(button), Qt::LeftButton);
    }
    QCOMPARE(notices, 2);
    QCOMPARE(noticeText, QStringLiteral("正在加紧开发中，请留意更新信息"));
    QVERIFY(noticeTitle.isEmpty());
    // Only the address is compared: the notice must belong to the title bar that was clicked.
    QCOMPARE(noticeParent, static_cast<QWidget*>(&bar));
    QCOMPARE(noticeButtons, 1);
    int total = 0;
    for (QSignalSpy* spy : spies)
        total += spy->count();
    qDeleteAll(spies);
    QCOMPARE(total, 0);
}

QTEST_MAIN(TitleBarTest)
#include "tst_titlebar.moc"
