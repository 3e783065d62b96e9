// The play panel without a robot: what is enabled when, the command console
// against the link library's builders, the remembered command id, the
// refusals of the file sender, and the bytes the controller passes on.
#include "NorvActionLibWidget.h"
#include "NorvCommandConsole.h"
#include "NorvMyPlayWidget.h"
#include "NorvPanelStyle.h"
#include "RobotCommandCatalogue.h"
#include "NorvTransferView.h"
#include "Robot/PortEvents.h"
#include "Robot/RobotController.h"
#include "RobotCmd.h"
#include "TavrelCommon.h"
#include "windowlanguage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTreeWidget>

#include <cerrno>
#include <memory>
#include <cstring>

#include <sys/stat.h>

namespace {
QByteArray bytesOf(const RobotCmdFrame& frame)
{
    // The size is passed along because a frame may hold zero bytes, at which a plain C string
    // would end. The QByteArray is a copy and outlives the frame.
    return QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()));
}

template <typename T>
T* child(QWidget* pRoot, const char* pszName)
{
    // Gives null when no descendant has both this type and this object name. The callers use the
    // result unchecked, so the object names in the tests must match those the panels set.
    return pRoot->findChild<T*>(QLatin1String(pszName));
}
}

// Lets a frame be a column of a test table: addColumn<RobotCmdFrame>() and QFETCH carry it in a
// QVariant. It has to stand outside any namespace and before the first such use.
Q_DECLARE_METATYPE(RobotCmdFrame)

class PanelsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() once before the others, and runs a slot that has a partner
    // ending in _data once for each row the partner adds.
    void initTestCase();
    void controlsFollowLinkState_data();
    void controlsFollowLinkState();
    void consoleListsEveryBuilder();
    void consoleBuildsTheBuildersBytes_data();
    void consoleBuildsTheBuildersBytes();
    void consoleShowsOnlyTheBuildersArguments();
    void consoleRefusesDigitsThatDoNotFit_data();
    void consoleRefusesDigitsThatDoNotFit();
    void consoleLabelsSayWhatTheArgumentsAre();
    void messagesStartAsSentences_data();
    void messagesStartAsSentences();
    void fileCmdIdIsRemembered();
    void announceChoiceIsRemembered();
    void unsendableFilesAreRefused_data();
    void unsendableFilesAreRefused();
    void receivedBytesShownOnlyWhenReceiving_data();
    void receivedBytesShownOnlyWhenReceiving();
    void sendFileNeedsAChosenFile();
    void consoleStatusEndsWithItsFrame_data();
    void consoleStatusEndsWithItsFrame();
    void fileCmdIdRefusesWhatDoesNotFit();
    void refusalEmptiesTheBarAndEndsWithItsFile();
    void logFollowsTheNewestLine();
    void logCanBeSaved();
    void keyboardFocusIsShown_data();
    void keyboardFocusIsShown();
};

// The window's language as a Chinese user has it: the link library's texts
// come from its Chinese translation.
void PanelsTest::initTestCase()
{
    QString strError;
    // The tests below compare whole Chinese sentences, so they depend on this having succeeded; a
    // failure here makes Qt Test skip them.
    QVERIFY2(WindowLanguage::install(qApp, WindowLanguage::Language::Chinese, &strError), qPrintable(strError));
}

void PanelsTest::controlsFollowLinkState_data()
{
    QTest::addColumn<bool>("connected");
    QTest::newRow("disconnected") << false;
    QTest::newRow("connected") << true;
}

void PanelsTest::controlsFollowLinkState()
{
    QFETCH(bool, connected);
    NorvMyPlayWidget panel;
    // The panel is put into the opposite state first, so the checks see a real change and not
    // merely what the constructor left.
    panel.EnableControlWindow(!connected);
    panel.SetWindowByConnectState(!connected);
    panel.EnableControlWindow(connected);
    panel.SetWindowByConnectState(connected);
    // The send button also needs a chosen file. With a path set, the link alone decides whether it
    // is enabled; the file is not opened here and need not exist.
    panel.setFilePath(QStringLiteral("/tmp/chosen.act"));
    QCOMPARE(panel.isConnectedShown(), connected);
    // A file can be chosen in advance; only sending needs the robot.
    QVERIFY(child<QLineEdit>(&panel, "editFilePath")->isEnabled());
    QVERIFY(child<QPushButton>(&panel, "pBBrowseFile")->isEnabled());
    // A command can be made ready in advance too.
    QVERIFY(child<QGroupBox>(&panel, "groupCommandConsole")->isEnabled());
    QVERIFY(child<QSpinBox>(&panel, "spinArg0")->isEnabled());
    QCOMPARE(child<QCheckBox>(&panel, "checkReceive")->isEnabled(), connected);
    QCOMPARE(child<QPushButton>(&panel, "pBSendFile")->isEnabled(), connected);
    QCOMPARE(child<QPushButton>(&panel, "pBSendCommand")->isEnabled(), connected);
    QCOMPARE(child<QLabel>(&panel, "labelRobotState")->text(),
             connected ? QStringLiteral("机器人已连接") : QStringLiteral("机器人未连接"));
    // The log stays readable either way; nothing can be sent while disconnected.
    QVERIFY(child<QPushButton>(&panel, "pBClearLog")->isEnabled());
    if (!connected)
        QVERIFY(!panel.sendSelectedFile());
}

void PanelsTest::consoleListsEveryBuilder()
{
    NorvCommandConsole console;
    // The order counts as well as the names, since setCommand() takes a position in this list.
    // Counted from 0, RobotCmd04_Byte is 6, the number by which the link tests pick it.
    const QStringList expected = {
        "RobotCmd01_ByteByteWord", "RobotCmd01_ByteWord", "RobotCmd01_FFByte", "RobotCmd01_Empty",
        "RobotCmd02_Empty",        "RobotCmd03_Empty",    "RobotCmd04_Byte",   "RobotCmd05_Empty",
        "RobotCmd06_Byte",         "RobotCmd07_WordByteByte", "RobotCmd08_Byte", "RobotCmd09_Empty",
        "RobotCmd0A_ByteByte",     "RobotCmd0B_Empty",    "RobotCmd0C_ByteByte", "RobotCmd0D_Empty",
        "RobotCmd0E_ByteByte",     "RobotCmd0F_Empty",    "RobotCmd10_ByteByte", "RobotCmd11_Empty",
        "RobotCmd21_WordByteByte", "RobotCmdCD_Byte",     "RobotCmdD2_Word",   "RobotCmdD4_Empty",
        "RobotCmdD5_Word",         "RobotCmdD6_Word"};
    auto* pBox = console.findChild<QComboBox*>();
    QStringList listed;
    // The builder's name is the item's data, not its visible text, so the lookups with findData()
    // in these tests do not depend on the wording or the language.
    for (int i = 0; i < pBox->count(); ++i)
        listed << pBox->itemData(i).toString();
    QCOMPARE(listed, expected);
}

void PanelsTest::consoleBuildsTheBuildersBytes_data()
{
    // The expected frame comes from calling the builder itself with the same arguments. The test
    // thus proves that the console passes its values on in the right order and width, not what the
    // bytes on the line should be.
    QTest::addColumn<QString>("builder");
    QTest::addColumn<QList<int>>("args");
    QTest::addColumn<RobotCmdFrame>("expected");
    // The values differ from each other and 0x1234 has two different bytes, so swapped arguments
    // or swapped halves of the word would give another frame.
    QTest::newRow("01 byte byte word") << "RobotCmd01_ByteByteWord" << QList<int>{0x10, 0x20, 0x1234}
                                       << RobotCmd01_ByteByteWord(0x10, 0x20, 0x1234);
    QTest::newRow("01 byte word") << "RobotCmd01_ByteWord" << QList<int>{0xAB, 0xFFFF}
                                  << RobotCmd01_ByteWord(0xAB, 0xFFFF);
    QTest::newRow("01 FF byte") << "RobotCmd01_FFByte" << QList<int>{0x7E} << RobotCmd01_FFByte(0x7E);
    QTest::newRow("03 empty") << "RobotCmd03_Empty" << QList<int>{} << RobotCmd03_Empty();
    QTest::newRow("04 byte") << "RobotCmd04_Byte" << QList<int>{5} << RobotCmd04_Byte(5);
    QTest::newRow("07 word byte byte") << "RobotCmd07_WordByteByte" << QList<int>{0xBEEF, 1, 255}
                                       << RobotCmd07_WordByteByte(0xBEEF, 1, 255);
    QTest::newRow("0C byte byte") << "RobotCmd0C_ByteByte" << QList<int>{0, 0x80} << RobotCmd0C_ByteByte(0, 0x80);
    QTest::newRow("21 word byte byte") << "RobotCmd21_WordByteByte" << QList<int>{1, 2, 3}
                                       << RobotCmd21_WordByteByte(1, 2, 3);
    QTest::newRow("CD byte in d1") << "RobotCmdCD_Byte" << QList<int>{0x42} << RobotCmdCD_Byte(0x42);
    QTest::newRow("D2 word in d2 d3") << "RobotCmdD2_Word" << QList<int>{0x1234} << RobotCmdD2_Word(0x1234);
    QTest::newRow("D5 word") << "RobotCmdD5_Word" << QList<int>{0x1234} << RobotCmdD5_Word(0x1234);
    QTest::newRow("D6 word") << "RobotCmdD6_Word" << QList<int>{65535} << RobotCmdD6_Word(65535);
}

void PanelsTest::consoleBuildsTheBuildersBytes()
{
    QFETCH(QString, builder);
    QFETCH(QList<int>, args);
    QFETCH(RobotCmdFrame, expected);
    NorvMyPlayWidget panel;
    // The send button is clicked further down, and a disabled button ignores the click.
    panel.EnableControlWindow(true);
    NorvCommandConsole* pConsole = panel.commandConsole();
    auto* pBox = pConsole->findChild<QComboBox*>();
    const int nIndex = pBox->findData(builder);
    QVERIFY(nIndex >= 0);
    // Values left over from another command must not leak into this one.
    pConsole->setCommand(0);
    // Command 0 is RobotCmd01_ByteByteWord, which takes three arguments, so all three boxes are in
    // use and get the left-over value.
    for (int i = 0; i < 3; ++i)
        pConsole->setArgument(i, 0x99);
    pConsole->setCommand(nIndex);
    // The values go in through the boxes the user sees, not through setArgument(), so the path
    // from a box's change to the frame is tested too.
    for (int i = 0; i < args.size(); ++i)
        pConsole->findChild<QSpinBox*>(QStringLiteral("spinArg%1").arg(i))->setValue(args[i]);
    QCOMPARE(pConsole->currentFrame(), bytesOf(expected));
    // The preview shows the frame as upper-case hex pairs with blanks between: bytes 0x01 and 0xAB
    // would read "01 AB".
    QCOMPARE(pConsole->findChild<QLineEdit*>(QStringLiteral("editFramePreview"))->text(),
             QString::fromLatin1(bytesOf(expected).toHex(' ').toUpper()));
    QSignalSpy requested(pConsole, &NorvCommandConsole::sigSendRequested);
    QTest::mouseClick(pConsole->findChild<QPushButton*>(QStringLiteral("pBSendCommand")), Qt::LeftButton);
    // One click must ask for one send, and the signal must carry the very frame previewed.
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.at(0).at(0).toByteArray(), bytesOf(expected));
}

void PanelsTest::consoleShowsOnlyTheBuildersArguments()
{
    NorvCommandConsole console;
    // isVisible() is false for a child whose window is not shown, so without this line the check
    // for the boxes in use would fail.
    console.show();
    const auto& entries = RobotCommandCatalogue::entries();
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        // The catalogue's index is used as the console's command number, which holds as long as
        // the console lists the entries in the catalogue's order.
        console.setCommand(i);
        const int nArgs = static_cast<int>(entries[static_cast<size_t>(i)].args.size());
        for (int nArg = 0; nArg < 3; ++nArg) {
            auto* pBox = console.findChild<QSpinBox*>(QStringLiteral("spinArg%1").arg(nArg));
            // Arguments fill the boxes from spinArg0 on without gaps: for RobotCmd01_ByteWord,
            // with two of them, boxes 0 and 1 show and box 2 is hidden.
            QCOMPARE(pBox->isVisible(), nArg < nArgs);
            // A box beyond the command's arguments has no entry in args, so its limit must not be
            // looked up.
            if (nArg < nArgs)
                QCOMPARE(pBox->maximum(), entries[static_cast<size_t>(i)].args[static_cast<size_t>(nArg)].nMax);
        }
    }
}

void PanelsTest::consoleRefusesDigitsThatDoNotFit_data()
{
    QTest::addColumn<QString>("builder");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("message");
    // The digits are read as hexadecimal: 255 typed means 0x255, which is 597 and more than the
    // 255 a byte holds.
    QTest::newRow("byte: 255") << "RobotCmd04_Byte"
                               << "255"
                               << "0x255"
                               << "b 最大 0xFF，输入 0x255 不接受；改正后才能发送";
    // The largest value that fits. An empty message marks a row whose entry is accepted.
    QTest::newRow("byte: fits") << "RobotCmd04_Byte"
                                << "FF"
                                << "0xFF" << QString();
    // 0x1FFFF is 131071, above the word's limit of 65535.
    QTest::newRow("word: 1FFFF") << "RobotCmdD2_Word"
                                 << "1FFFF"
                                 << "0x1FFFF"
                                 << "w 最大 0xFFFF，输入 0x1FFFF 不接受；改正后才能发送";
    // With nothing typed the box still shows its prefix, so "0x" stands for an empty field.
    QTest::newRow("byte: emptied") << "RobotCmd04_Byte" << QString() << "0x"
                                   << "b 需要一个值，填上后才能发送";
}

// Typed as a user types: an entry that does not fit stays as typed, with
// the reason, and nothing can be sent until it is mended; leaving the field
// or pressing Enter does not swap it for the last value that fitted.
void PanelsTest::consoleRefusesDigitsThatDoNotFit()
{
    QFETCH(QString, builder);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, message);
    const bool bRefused = !message.isEmpty();
    NorvCommandConsole console;
    // With sending allowed from outside, a disabled send button can only be due to the entry.
    console.setSendEnabled(true);
    console.show();
    console.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&console));
    console.setCommand(console.findChild<QComboBox*>()->findData(builder));
    auto* pBox = console.findChild<QSpinBox*>(QStringLiteral("spinArg0"));
    auto* pSend = console.findChild<QPushButton*>(QStringLiteral("pBSendCommand"));
    auto* pPreview = console.findChild<QLineEdit*>(QStringLiteral("editFramePreview"));
    pBox->setFocus();
    // selectAll() leaves out the prefix, so the keys that follow replace the digits and keep the
    // "0x".
    pBox->selectAll();
    // keyClicks() with an empty text presses nothing, so the emptied row needs a key of its own to
    // delete the selected digits.
    if (typed.isEmpty())
        QTest::keyClick(pBox, Qt::Key_Backspace);
    QTest::keyClicks(pBox, typed);
    QTest::keyClick(pBox, Qt::Key_Return);
    // Return and the loss of focus are the two moments at which a spin box normally corrects its
    // text, so the text is checked after both.
    console.findChild<QComboBox*>()->setFocus();
    QCOMPARE(pBox->text(), shown);
    QCOMPARE(console.statusText(), message);
    QCOMPARE(pSend->isEnabled(), !bRefused);
    // The tooltip repeats the reason while the entry is refused. For an accepted entry the message
    // is empty and the two must differ, so the box has to have some tooltip then as well.
    QCOMPARE(pBox->toolTip() == message, bRefused);
    // No frame may be shown for an entry that cannot be sent, or the preview would give bytes that
    // match no value in the box.
    QCOMPARE(pPreview->text().isEmpty(), bRefused);
    QSignalSpy requested(&console, &NorvCommandConsole::sigSendRequested);
    QTest::mouseClick(pSend, Qt::LeftButton);
    // A click on the disabled button must send nothing, neither the refused entry nor the last
    // value that fitted.
    QCOMPARE(requested.count(), bRefused ? 0 : 1);
    // Mended, the frame is back and is what goes out.
    pBox->setFocus();
    pBox->selectAll();
    QTest::keyClicks(pBox, QStringLiteral("7"));
    QVERIFY(pSend->isEnabled());
    QCOMPARE(console.statusText(), QString());
    QCOMPARE(pPreview->text(), QString::fromLatin1(console.currentFrame().toHex(' ').toUpper()));
    // The blanks on both sides make sure that 07 is a whole byte inside the frame, not its first
    // or last one.
    QVERIFY(pPreview->text().contains(QStringLiteral(" 07 ")));
}

void PanelsTest::messagesStartAsSentences_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("the library's English") << "the robot is not connected"
                                           << "The robot is not connected";
    // Text that already starts with a capital, or in a script without capitals as in the next row,
    // must come back unchanged, and empty text must not be indexed.
    QTest::newRow("already a sentence") << "Sending failed (the line ...)"
                                        << "Sending failed (the line ...)";
    QTest::newRow("Chinese") << "机器人未连接，无法发送"
                             << "机器人未连接，无法发送";
    QTest::newRow("empty") << QString() << QString();
}

// The link library writes its English to be embedded; a line of its own in
// the window starts with a capital.
void PanelsTest::messagesStartAsSentences()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(NorvPanelStyle::asSentence(text), shown);
}

void PanelsTest::consoleLabelsSayWhatTheArgumentsAre()
{
    NorvCommandConsole console;
    auto* pBox = console.findChild<QComboBox*>();
    const int nIndex = pBox->findData(QStringLiteral("RobotCmd07_WordByteByte"));
    // The visible text gives the command byte and then each argument with its width and the name
    // of its place in the frame.
    QCOMPARE(pBox->itemText(nIndex), QStringLiteral("0x07  字 w · 字节 b2 · 字节 b3"));
    QCOMPARE(pBox->itemText(pBox->findData(QStringLiteral("RobotCmd03_Empty"))), QStringLiteral("0x03  无参数"));
    console.setCommand(nIndex);
    QCOMPARE(console.findChild<QLabel*>(QStringLiteral("labelBuilderName"))->text(),
             QStringLiteral("RobotCmd07_WordByteByte"));
}

void PanelsTest::fileCmdIdIsRemembered()
{
    {
        // The first panel is destroyed at the end of the block, so the second can know the number
        // only from what was stored.
        NorvMyPlayWidget panel;
        panel.setFileCmdId(0x21);
    }
    NorvMyPlayWidget again;
    QCOMPARE(again.findChild<QSpinBox*>(QStringLiteral("spinFileCmdId"))->value(), 0x21);
    // The number outlives this test, so 3 is put back for panels built later.
    again.setFileCmdId(3);
}

void PanelsTest::announceChoiceIsRemembered()
{
    const auto box = [](NorvMyPlayWidget& panel) { return child<QCheckBox>(&panel, "checkAnnounceFile"); };
    {
        NorvMyPlayWidget panel;
        // The box alone is ticked, as a user does it, and no save is called: the change itself has
        // to store the choice.
        box(panel)->setChecked(true);
    }
    {
        NorvMyPlayWidget again;
        QVERIFY(box(again)->isChecked());
        // Unticking must be stored as well. If only ticking were, the third panel would still find
        // the box checked. It also leaves the choice off for later panels.
        box(again)->setChecked(false);
    }
    NorvMyPlayWidget third;
    QVERIFY(!box(third)->isChecked());
}

namespace {
// A value for the size column that no file can have. There, 0 or more makes a regular file of that
// many bytes, -1 makes nothing, and this makes a FIFO.
const qint64 kFifo = -2;
}

void PanelsTest::unsendableFilesAreRefused_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<qint64>("size");
    // The path of the temporary folder differs from run to run, so a message is compared by its
    // beginning and its end around that path. An empty end matches any message.
    QTest::addColumn<QString>("messageStart");
    QTest::addColumn<QString>("messageEnd");
    QTest::newRow("nothing chosen") << QString() << qint64(-1) << QStringLiteral("无法读取文件：未选择文件") << QString();
    QTest::newRow("missing") << QStringLiteral("missing.act") << qint64(-1) << QStringLiteral("无法读取文件 /")
                             << QStringLiteral("missing.act：文件不存在");
    // In bytes: rounded, both read 4.0MB.
    QTest::newRow("one byte over the limit") << QStringLiteral("big.act") << qint64(32767 * 128 + 1)
                                             << QStringLiteral("/")
                                             << QStringLiteral("big.act 太大（4194177 字节），一次最多发送 4194176 字节");
    // A FIFO would freeze the window in open(), a device be read without end.
    QTest::newRow("FIFO") << QStringLiteral("fifo.act") << kFifo << QStringLiteral("只能发送普通文件：") << QString();
    // An absolute name is used as it stands, outside the temporary folder, so this row and the
    // next refer to what the system already has.
    QTest::newRow("device") << QStringLiteral("/dev/zero") << qint64(-1) << QStringLiteral("只能发送普通文件：")
                            << QString();
    QTest::newRow("folder") << QStringLiteral("/") << qint64(-1) << QStringLiteral("无法发送 /：这是文件夹，不是文件") << QString();
}

void PanelsTest::unsendableFilesAreRefused()
{
    QFETCH(QString, fileName);
    QFETCH(qint64, size);
    QFETCH(QString, messageStart);
    QFETCH(QString, messageEnd);
    QTemporaryDir dir;
    // An empty name has to stay empty: filePath() would turn it into the folder's own path, and
    // the row for no chosen file would test a folder instead.
    QString strPath = fileName.isEmpty() || fileName.startsWith(QLatin1Char('/')) ? fileName : dir.filePath(fileName);
    if (size == kFifo)
        QCOMPARE(::mkfifo(QFile::encodeName(strPath).constData(), 0600), 0);
    // The FIFO's mark is negative and so skips this block, which matters because opening a FIFO
    // for writing waits for a reader.
    if (size >= 0) {
        QFile file(strPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // resize() sets the length without writing the content. The limit is 32767 * 128 = 4194176
        // bytes, so the row one byte over it asks for 4194177.
        QVERIFY(file.resize(size));
    }
    NorvMyPlayWidget panel;
    // The panel is told it is connected, so that a refusal is owed to the file and not to the
    // missing link.
    panel.EnableControlWindow(true);
    panel.setFilePath(strPath);
    QVERIFY(!panel.sendSelectedFile());
    // A refusal must come before the transfer starts, not stop one already under way.
    QVERIFY(!panel.transferView()->isBusy());
    QVERIFY2(panel.transferView()->statusText().startsWith(messageStart),
             qPrintable(panel.transferView()->statusText()));
    QVERIFY2(panel.transferView()->statusText().endsWith(messageEnd), qPrintable(panel.transferView()->statusText()));
}

void PanelsTest::receivedBytesShownOnlyWhenReceiving_data()
{
    QTest::addColumn<bool>("receiving");
    QTest::newRow("receiving") << true;
    QTest::newRow("not receiving") << false;
}

void PanelsTest::receivedBytesShownOnlyWhenReceiving()
{
    QFETCH(bool, receiving);
    // The bytes are posted to the controller, so it has to exist before the panel and the events.
    // The inner block ends the panel before ReleaseRobotController() takes the controller away.
    CreateRobotController(nullptr);
    {
        NorvMyPlayWidget panel;
        panel.EnableControlWindow(true);
        panel.setReceiving(receiving);
        // As a transport delivers them: one posted event per byte.
        for (int nByte : {0x01, 0xA5, 0xFF})
            PostMsgEvent(g_pRobotController, static_cast<int>(WM_MSG_PORT_BYTE_RECEIVED), 7, 1, nByte);
        // A fixed wait, since the row that is not receiving has to show that nothing appears even
        // after the events had time to arrive.
        QTest::qWait(200);
        // Three separate events must end up as one entry in the log, in the order they were
        // posted.
        QCOMPARE(panel.logText().contains(QStringLiteral("收到 01 A5 FF")), receiving);
    }
    ReleaseRobotController();
}

void PanelsTest::sendFileNeedsAChosenFile()
{
    NorvMyPlayWidget panel;
    panel.EnableControlWindow(true);
    // A new panel may offer the file sent last, so the path is emptied explicitly.
    panel.setFilePath(QString());
    auto* pSend = child<QPushButton>(&panel, "pBSendFile");
    QVERIFY(!pSend->isEnabled());
    panel.setFilePath(QStringLiteral("/tmp/chosen.act"));
    // A path is enough to enable the button even if no such file exists; whether it can be sent is
    // checked when sending.
    QVERIFY(pSend->isEnabled());
    // Blanks alone count as no file.
    panel.setFilePath(QStringLiteral("  "));
    QVERIFY(!pSend->isEnabled());
}

void PanelsTest::consoleStatusEndsWithItsFrame_data()
{
    // The two flags are independent, and the four rows cover each kind of message with each way of
    // changing the frame.
    QTest::addColumn<bool>("refusal");
    QTest::addColumn<bool>("newCommand");
    QTest::newRow("refusal, then a value that fits") << true << false;
    QTest::newRow("refusal, then another command") << true << true;
    QTest::newRow("sent, then another value") << false << false;
    QTest::newRow("sent, then another command") << false << true;
}

// A refusal or "sent" spoke of the frame shown then; it goes when the frame changes.
void PanelsTest::consoleStatusEndsWithItsFrame()
{
    QFETCH(bool, refusal);
    QFETCH(bool, newCommand);
    NorvCommandConsole console;
    console.show();
    console.setCommand(console.findChild<QComboBox*>()->findData(QStringLiteral("RobotCmd04_Byte")));
    auto* pBox = console.findChild<QSpinBox*>(QStringLiteral("spinArg0"));
    pBox->setFocus();
    pBox->selectAll();
    if (refusal) {
        // 0x1FF is 511, over the byte's limit of 255, so this brings up the refusal that the
        // change below has to clear.
        QTest::keyClicks(pBox, QStringLiteral("1FF"));
        QCOMPARE(console.statusText(), QStringLiteral("b 最大 0xFF，输入 0x1FF 不接受；改正后才能发送"));
    } else {
        console.showStatus(QStringLiteral("命令已发送"), false);
    }
    if (newCommand) {
        // A word: the entry refused for a byte fits it.
        console.setCommand(console.findChild<QComboBox*>()->findData(QStringLiteral("RobotCmdD2_Word")));
        // The first box is shared by both commands, so its text is judged anew against the word's
        // limit: 511 is below 65535, and what was refused becomes the value without being typed
        // again.
        if (refusal)
            QCOMPARE(pBox->value(), 0x1FF);
    } else {
        // The old digits must be selected again, or the 7 would be added to what is already there.
        pBox->selectAll();
        QTest::keyClicks(pBox, QStringLiteral("7"));
        QCOMPARE(pBox->value(), 7);
    }
    QCOMPARE(console.statusText(), QString());
}

// The box would make 99 of 999 without a word; it says why, and the
// refusal goes once the number changes.
void PanelsTest::fileCmdIdRefusesWhatDoesNotFit()
{
    NorvMyPlayWidget panel;
    panel.show();
    panel.setFileCmdId(3);
    auto* pBox = child<QSpinBox>(&panel, "spinFileCmdId");
    pBox->setFocus();
    pBox->selectAll();
    QTest::keyClicks(pBox, QStringLiteral("999"));
    // The first two nines give 99; a third would make 999, over 255, so that key is not taken and
    // the box keeps 99.
    QCOMPARE(pBox->value(), 99);
    QCOMPARE(panel.transferView()->statusText(), QStringLiteral("命令号最大 255，输入 999 不接受"));
    QTest::keyClick(pBox, Qt::Key_Backspace);
    // Backspace turns 99 into 9. That is a change of the number, which must bring the status back
    // to ready.
    QCOMPARE(pBox->value(), 9);
    QCOMPARE(panel.transferView()->statusText(), QStringLiteral("就绪"));
    // The panel remembers the number, so the usual 3 is restored for the tests that follow.
    panel.setFileCmdId(3);
}

void PanelsTest::refusalEmptiesTheBarAndEndsWithItsFile()
{
    NorvMyPlayWidget panel;
    panel.EnableControlWindow(true);
    // As a finished send leaves it.
    auto* pBar = panel.transferView()->findChild<QProgressBar*>();
    // A bar already at 0 would pass the check below without having been emptied.
    pBar->setValue(100);
    panel.setFilePath(QStringLiteral("/nonexistent/missing.act"));
    QVERIFY(!panel.sendSelectedFile());
    QVERIFY(panel.transferView()->statusText().startsWith(QStringLiteral("无法读取文件")));
    QCOMPARE(pBar->value(), 0);
    panel.setFilePath(QStringLiteral("/nonexistent/other.act"));
    // Choosing another file is enough to drop the refusal, although this one does not exist
    // either: the path is not checked until it is sent.
    QCOMPARE(panel.transferView()->statusText(), QStringLiteral("就绪"));
}

// Scrolled back to read, the log still shows the newest line when it comes.
void PanelsTest::logFollowsTheNewestLine()
{
    NorvMyPlayWidget panel;
    panel.EnableControlWindow(true);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Receiving is switched on for even and off for odd numbers, so each pass changes the state.
    // The last, 39, leaves it off, so switching it on below is a change again.
    for (int i = 0; i < 40; ++i)
        panel.setReceiving(i % 2 == 0);
    QScrollBar* pBar = child<QPlainTextEdit>(&panel, "textLog")->verticalScrollBar();
    // Without a range to scroll, 0 would be top and bottom at once and the last comparison would
    // prove nothing.
    QVERIFY(pBar->maximum() > 0);
    pBar->setValue(0);
    panel.setReceiving(true);
    QCOMPARE(pBar->value(), pBar->maximum());
}

void PanelsTest::logCanBeSaved()
{
    NorvMyPlayWidget panel;
    panel.EnableControlWindow(true);
    panel.show();
    panel.setReceiving(true);
    panel.setReceiving(false);
    // The log's context menu offers it.
    auto* pLog = child<QPlainTextEdit>(&panel, "textLog");
    // The signal is emitted directly in place of a right click. The menu has to open without
    // blocking, or this call would not return while it is open.
    emit pLog->customContextMenuRequested(QPoint(5, 5));
    auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(pMenu);
    // The action is looked up among the menu's own children, so it must be created with the menu
    // as its parent.
    QAction* pSave = pMenu->findChild<QAction*>(QStringLiteral("actionSaveLog"));
    QVERIFY(pSave);
    QCOMPARE(pSave->text(), QStringLiteral("保存日志…"));
    QVERIFY(pSave->isEnabled());
    // An open popup takes the mouse and keyboard input, so it is closed before the test goes on.
    pMenu->close();

    QTemporaryDir dir;
    const QString strPath = dir.filePath(QStringLiteral("saved.log"));
    QString strError;
    QVERIFY2(panel.saveLog(strPath, &strError), qPrintable(strError));
    QFile saved(strPath);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The file is UTF-8 and ends with a line break that logText() does not have.
    QCOMPARE(QString::fromUtf8(saved.readAll()), panel.logText() + QLatin1Char('\n'));
    // Missing folders are not created: saving fails and gives its reason through the second
    // argument.
    QVERIFY(!panel.saveLog(dir.filePath(QStringLiteral("no/such/folder/saved.log")), &strError));
    QVERIFY(!strError.isEmpty());
}

void PanelsTest::keyboardFocusIsShown_data()
{
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("widget");
    QTest::newRow("log") << "play" << "textLog";
    QTest::newRow("action table") << "library" << "treeActions";
}

// The focused log or table looks otherwise than the same one unfocused.
void PanelsTest::keyboardFocusIsShown()
{
    QFETCH(QString, panel);
    QFETCH(QString, widget);
    QTemporaryDir home;
    // Held by the base class so that one test serves both panels. The panel is also freed when a
    // failed check leaves the function early.
    std::unique_ptr<QWidget> pPanel;
    if (panel == QLatin1String("play"))
        pPanel.reset(new NorvMyPlayWidget);
    else
        pPanel.reset(new NorvActionLibWidget);
    pPanel->show();
    QVERIFY(QTest::qWaitForWindowExposed(pPanel.get()));
    auto* pWidget = pPanel->findChild<QWidget*>(widget);
    QVERIFY(pWidget);
    // Any button of the panel will do; it only has to hold the focus while the first picture is
    // taken.
    QWidget* pOther = pPanel->findChild<QPushButton*>();
    pOther->setFocus();
    QApplication::processEvents();
    const QImage unfocused = pWidget->grab().toImage();
    pWidget->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(pWidget->hasFocus());
    QApplication::processEvents();
    // Any difference counts here, unlike in the test of the buttons' focus, which asks for a clear
    // change around the outline.
    QVERIFY(pWidget->grab().toImage() != unfocused);
}

QTEST_MAIN(PanelsTest)
#include "tst_panels.moc"
