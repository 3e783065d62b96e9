// tavrelctl list for scripts and terminals: --format tsv and json with one
// entry per robot and stable columns, the mark on the robot a command would
// use now (never a busy one), and every text that came from a device or a
// file name escaped, in list's lines and in error messages alike.
#include "PtyRobotFixture.h"
#include "ToolProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const int kHangGuardMs = 30000;  // only catches hangs
// A serial number that would pass for a line of its own, and one with a
// terminal command and a tab in it.
const QString kForgedSerial = QStringLiteral("EVIL\n* serial 0403:6001 ttyUSB9 FAKE");
// The hex escape ends at the bracket, which is no hex digit, so the string holds ESC (0x1B), then
// "[31m", then a tab (0x09).
const QString kEscapeSerial = QStringLiteral("RED\x1b[31m\tX");
}  // namespace

// Runs the real tool against two fake robots that share one device tree, and compares whole output
// lines. QtTest calls initTestCase once, then each test once per row of its _data method. Both
// tests start the tool with environment(), which points it at the fixture's folders, so the robots
// must be in place first. The rows share these robots, so a lock taken for one row has to be gone
// before the next.
class TestTavrelctlList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listFormats_data();
    void listFormats();
    void errorsEscapeOutsideTexts_data();
    void errorsEscapeOutsideTexts();

private:
    QProcessEnvironment environment() const;

    // Owns the sysfs and dev roots that the tool is pointed at. The second fixture's robot is
    // added to this one, so one tree shows both.
    std::unique_ptr<PtyRobotFixture> m_pFirst;
    std::unique_ptr<PtyRobotFixture> m_pSecond;
    QTemporaryDir m_runtime;
};

void TestTavrelctlList::initTestCase()
{
    m_pFirst = std::make_unique<PtyRobotFixture>(
        UsbDeviceSpec::serialRobot(QStringLiteral("1-1"), QStringLiteral("ttyUSB0"), kForgedSerial),
        PtyRobotFixture::Roots::LeftToTest);
    QVERIFY2(m_pFirst->isValid(), qPrintable(m_pFirst->errorString()));
    // Starts with an empty spec; addRobot below gives it its port, node and serial number.
    m_pSecond = std::make_unique<PtyRobotFixture>(UsbDeviceSpec(), PtyRobotFixture::Roots::LeftToTest);
    QVERIFY2(
        m_pFirst->addRobot(*m_pSecond,
                           UsbDeviceSpec::serialRobot(QStringLiteral("1-2"), QStringLiteral("ttyUSB1"), kEscapeSerial)),
        qPrintable(m_pFirst->errorString()));
    QVERIFY(m_runtime.isValid());
    // The tool wants its runtime folder at mode 0700 and reports any other mode in its log.
    QVERIFY(::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700) == 0);
}

QProcessEnvironment TestTavrelctlList::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVREL_SYSFS_ROOT"), m_pFirst->sysfsRoot());
    env.insert(QStringLiteral("TAVREL_DEV_ROOT"), m_pFirst->devRoot());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    // A device chosen in the developer's own shell must not reach the tool, or the result would
    // depend on who runs the test.
    env.remove(QStringLiteral("TAVREL_DEVICE"));
    return env;
}

void TestTavrelctlList::listFormats_data()
{
    QTest::addColumn<QString>("strFormat");
    QTest::addColumn<bool>("bFirstHeld");
    QTest::addColumn<QStringList>(
        "expected");  // for json: the lines of its entries as "used kind ids node serial state"
    // Part of the text and tsv lines; the json rows leave the model out of the comparison.
    const QString strModel = QStringLiteral("USB-serial robot (FT232R adapter)");
    // The newline in the first serial number comes out as the four characters \x0A, so its forged
    // "* serial" stays inside the first entry instead of starting a third line.
    QTest::newRow("text") << "text" << false
                          << QStringList{
                                 QStringLiteral("* serial 0403:6001 ttyUSB0 EVIL\\x0A* serial 0403:6001 ttyUSB9 FAKE ")
                                     + strModel,
                                 QStringLiteral("  serial 0403:6001 ttyUSB1 RED\\x1B[31m\\x09X ") + strModel};
    // With ttyUSB0 locked, the mark moves to ttyUSB1, and the held robot stays listed with "
    // (busy)" at its end.
    QTest::newRow("text, the first held")
        << "text" << true
        << QStringList{QStringLiteral("  serial 0403:6001 ttyUSB0 EVIL\\x0A* serial 0403:6001 ttyUSB9 FAKE ") + strModel
                           + QStringLiteral(" (busy)"),
                       QStringLiteral("* serial 0403:6001 ttyUSB1 RED\\x1B[31m\\x09X ") + strModel};
    // Seven columns: mark, kind, ids, node, serial, model, state. A raw tab in the second serial
    // number would make eight and shift the model and state.
    QTest::newRow("tsv") << "tsv" << false
                         << QStringList{QStringLiteral(
                                            "*\tserial\t0403:6001\tttyUSB0\tEVIL\\x0A* serial 0403:6001 ttyUSB9 FAKE\t")
                                            + strModel + QStringLiteral("\tfree"),
                                        QStringLiteral("-\tserial\t0403:6001\tttyUSB1\tRED\\x1B[31m\\x09X\t") + strModel
                                            + QStringLiteral("\tfree")};
    // An unmarked robot has "-" in the first column, so that column is never blank for a script
    // that splits the line.
    QTest::newRow("tsv, the first held")
        << "tsv" << true
        << QStringList{QStringLiteral("-\tserial\t0403:6001\tttyUSB0\tEVIL\\x0A* serial 0403:6001 ttyUSB9 FAKE\t")
                           + strModel + QStringLiteral("\tbusy"),
                       QStringLiteral("*\tserial\t0403:6001\tttyUSB1\tRED\\x1B[31m\\x09X\t") + strModel
                           + QStringLiteral("\tfree")};
    // The serial numbers are raw here, because parsing the JSON undoes its escapes and must give
    // back the exact device text.
    QTest::newRow("json, the first held")
        << "json" << true
        << QStringList{QStringLiteral("false serial 0403:6001 ttyUSB0 ") + kForgedSerial + QStringLiteral(" busy"),
                       QStringLiteral("true serial 0403:6001 ttyUSB1 ") + kEscapeSerial + QStringLiteral(" free")};
}

void TestTavrelctlList::listFormats()
{
    QFETCH(QString, strFormat);
    QFETCH(bool, bFirstHeld);
    QFETCH(QStringList, expected);
    int nHeld = -1;
    if (bFirstHeld) {
        // O_CLOEXEC keeps the descriptor out of the tool's process: a lock from flock belongs to
        // the open file, and an inherited copy would share it.
        nHeld = ::open(QFile::encodeName(m_pFirst->devRoot() + QStringLiteral("/ttyUSB0")).constData(),
                       O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(nHeld >= 0);
        // LOCK_NB makes a lock held elsewhere fail at once instead of hanging the test.
        QCOMPARE(::flock(nHeld, LOCK_EX | LOCK_NB), 0);
    }
    // Text is the default: asked for without --format.
    const QStringList args = strFormat == QLatin1String("text")
        ? QStringList{QStringLiteral("list")}
        : QStringList{QStringLiteral("list"), QStringLiteral("--format"), strFormat};
    const CtlResult result = runTavrelctl(args, environment(), kHangGuardMs);
    // Closing drops the lock. It comes before the checks below, since a failing check returns at
    // once and would leave ttyUSB0 busy for later rows.
    if (nHeld >= 0)
        ::close(nHeld);
    QVERIFY2(result.nExitCode == 0, qPrintable(result.errLines.join(QLatin1Char('\n'))));
    QStringList got = result.outLines;
    if (strFormat == QLatin1String("json")) {
        // The whole array is on one line; this check also keeps first() off an empty list.
        QCOMPARE(result.outLines.size(), 1);
        got.clear();
        for (const QJsonValue& value : QJsonDocument::fromJson(result.outLines.first().toUtf8()).array()) {
            const QJsonObject robot = value.toObject();
            // One arg() call with all six values fills the places in a single pass, so a percent
            // sign in a serial number is not taken for a place. A missing text key leaves a gap
            // that fails the comparison.
            got << QStringLiteral("%1 %2 %3 %4 %5 %6")
                       .arg(robot.value(QStringLiteral("used")).toBool() ? "true" : "false",
                            robot.value(QStringLiteral("kind")).toString(),
                            robot.value(QStringLiteral("ids")).toString(),
                            robot.value(QStringLiteral("node")).toString(),
                            robot.value(QStringLiteral("serial")).toString(),
                            robot.value(QStringLiteral("state")).toString());
        }
    }
    // Compares count and order too, so a header line or swapped robots would fail.
    QCOMPARE(got, expected);
}

void TestTavrelctlList::errorsEscapeOutsideTexts_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("strSays");
    // NOPE matches neither serial number, so the error lists both robots, parted by a comma and
    // closed by a semicolon.
    QTest::newRow("robots present, in the error of an absent choice")
        << QStringList{QStringLiteral("--device"), QStringLiteral("NOPE"), QStringLiteral("list")}
        << "present: serial 0403:6001 ttyUSB0 EVIL\\x0A* serial 0403:6001 ttyUSB9 FAKE, serial 0403:6001 ttyUSB1 "
           "RED\\x1B[31m\\x09X;";
    QTest::newRow("a file name with a newline and ESC")
        << QStringList{QStringLiteral("send-file"), QStringLiteral("no\nsuch\x1b[2J.bin")} << "no\\x0Asuch\\x1B[2J.bin";
}

// One error is one line, and what a device or a user named cannot run
// escapes in the terminal.
void TestTavrelctlList::errorsEscapeOutsideTexts()
{
    QFETCH(QStringList, args);
    QFETCH(QString, strSays);
    const CtlResult result = runTavrelctl(args, environment(), kHangGuardMs);
    // Any positive exit code will do; the exact number is not fixed here.
    QVERIFY(result.nExitCode > 0);
    QVERIFY2(result.errLines.size() == 1 && result.errLines.first().contains(strSays),
             qPrintable(result.errLines.join(QLatin1Char('\n'))));
    // A raw newline would already have split the error into two lines above, which leaves ESC and
    // tab to look for.
    QVERIFY(!result.errLines.first().contains(QChar(0x1b)) && !result.errLines.first().contains(QLatin1Char('\t')));
}

QTEST_GUILESS_MAIN(TestTavrelctlList)
#include "tst_tavrelctl_list.moc"
