// The robot-model table and what the build makes of it, on a test table that
// adds a model to the shipped ones (robot-models-extra.tsv): the device table
// and model records compiled from it, the words for the ids, the udev rule
// and the metainfo; the shipped table's rule and metainfo lines; and the
// tables the generator refuses.
#include "RobotModel.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The directories come in as macros from the build and must expand to plain string literals, since
// QStringLiteral accepts nothing else.
const QString kExtraDir = QStringLiteral(TAVREL_EXTRA_MODELS_DIR);
const QString kShippedDir = QStringLiteral(TAVREL_SHIPPED_MODELS_DIR);
const QString kRuleFile = QStringLiteral("/70-tavrel-robot.rules");
const QString kMetainfoFile = QStringLiteral("/example.tavrel.TavrelControl.metainfo.xml");

// The order counts, because the lists are compared whole. The first line jumps to the label in the
// last, so on removal none of the rules between them run. The label has index 5, and
// generatedFiles_data() relies on that when it inserts lines.
const QStringList kShippedRuleLines = {
    R"(ACTION=="remove", GOTO="tavrel_robot_end")",
    R"(SUBSYSTEM=="hidraw", ATTRS{idVendor}=="0483", ATTRS{idProduct}=="5750", TAG+="uaccess")",
    R"(SUBSYSTEM=="tty", ATTRS{idVendor}=="0403", ATTRS{idProduct}=="6001", TAG+="uaccess", ENV{ID_MM_DEVICE_IGNORE}="1")",
    R"(SUBSYSTEM=="usb", ENV{DEVTYPE}=="usb_device", ATTR{idVendor}=="0403", ATTR{idProduct}=="6001", ENV{ID_MM_DEVICE_IGNORE}="1")",
    R"(SUBSYSTEM=="tty", ATTRS{idVendor}=="0403", ATTRS{idProduct}=="6001", TEST=="device/latency_timer", ATTR{device/latency_timer}="1")",
    R"(LABEL="tavrel_robot_end")",
};
const QStringList kShippedModaliases = {
    "<modalias>usb:v0483p5750d*</modalias>",
    "<modalias>usb:v0403p6001d*</modalias>",
};

// The lines of the file that are not comments or blank, trimmed; with a
// filter, only those holding it.
QStringList meaningfulLines(const QString& strPath, const QString& strHolding = QString())
{
    QFile file(strPath);
    // An unreadable file gives a list of one message instead of an empty list, so the failed
    // comparison shows which path was at fault.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {QStringLiteral("cannot read ") + strPath};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString strLine = line.trimmed();
        // Trimming comes first, so indented comments are dropped too and the indentation of the
        // XML does not matter. An empty strHolding is contained in every string, so without a
        // filter this last condition drops nothing.
        if (strLine.isEmpty() || strLine.startsWith(QLatin1Char('#')) || !strLine.contains(strHolding))
            continue;
        lines << strLine;
    }
    return lines;
}

} // namespace

// Each slot whose name ends in _data fills a table for the slot without that ending, which QtTest
// then runs once per row. The expected values follow the extra test table, so a change to that
// table has to be repeated in the rows here.
class RobotModelsTest : public QObject
{
    Q_OBJECT

private slots:
    void compiledTable_data();
    void compiledTable();
    void findsOnlyListedModels_data();
    void findsOnlyListedModels();
    void lineSpeed_data();
    void lineSpeed();
    void idsText_data();
    void idsText();
    void generatedFiles_data();
    void generatedFiles();
    void generatorReadsTable_data();
    void generatorReadsTable();
};

void RobotModelsTest::compiledTable_data()
{
    // The column types must match those in QFETCH exactly, which is why the ids below are written
    // as unsigned literals.
    QTest::addColumn<int>("nIndex");
    QTest::addColumn<int>("nKind");
    QTest::addColumn<uint>("nVid");
    QTest::addColumn<uint>("nPid");
    QTest::addColumn<int>("nBaud");
    QTest::addColumn<QString>("strLabel");

    // The rows fix both order and coding: kind 1 is HID and kind 0 is serial, with the HID model
    // first. A HID model has no line speed, so its record holds 0.
    QTest::newRow("HID robot") << 0 << 1 << 0x0483u << 0x5750u << 0 << "HID robot";
    QTest::newRow("FT232R") << 1 << 0 << 0x0403u << 0x6001u << 9600 << "USB-serial robot (FT232R adapter)";
    QTest::newRow("added model") << 2 << 0 << 0x1a86u << 0x7523u << 115200 << "USB-serial robot (CH340 adapter)";
}

void RobotModelsTest::compiledTable()
{
    QFETCH(int, nIndex);
    QFETCH(int, nKind);
    QFETCH(uint, nVid);
    QFETCH(uint, nPid);
    QFETCH(int, nBaud);
    QFETCH(QString, strLabel);

    // The count is pinned so that a model added to the test table does not go untested. It also
    // guards the indexing below, as a failed QCOMPARE returns from the function at once.
    QCOMPARE(kRobotModelCount, 3);
    const DEVIDTYPE& dev = g_devidarr[nIndex];
    QCOMPARE(dev.nPortType, nKind);
    QCOMPARE(uint(dev.nVID), nVid);
    QCOMPARE(uint(dev.nPID), nPid);
    const RobotModel* pModel = findRobotModel(nKind, nVid, nPid);
    QVERIFY(pModel);
    // This compares addresses, not contents: the record found must be the one at the same index as
    // the device entry, so g_devidarr and g_robotModels have to stay parallel.
    QCOMPARE(pModel, &g_robotModels[nIndex]);
    QCOMPARE(pModel->nBaud, nBaud);
    QCOMPARE(QString::fromUtf8(pModel->pszLabel), strLabel);
}

void RobotModelsTest::findsOnlyListedModels_data()
{
    QTest::addColumn<int>("nKind");
    QTest::addColumn<uint>("nVid");
    QTest::addColumn<uint>("nPid");

    // The first two rows use ids that are in the table but under the other kind, so a lookup by
    // VID and PID alone would wrongly find them. The last has a listed vendor, 0403, with an
    // unlisted product.
    QTest::newRow("HID ids as serial") << 0 << 0x0483u << 0x5750u;
    QTest::newRow("serial ids as HID") << 1 << 0x1a86u << 0x7523u;
    QTest::newRow("unknown ids") << 0 << 0x10c4u << 0xea60u;
    QTest::newRow("vendor of a model, other product") << 0 << 0x0403u << 0x6015u;
}

void RobotModelsTest::findsOnlyListedModels()
{
    QFETCH(int, nKind);
    QFETCH(uint, nVid);
    QFETCH(uint, nPid);

    QCOMPARE(findRobotModel(nKind, nVid, nPid), nullptr);
}

void RobotModelsTest::lineSpeed_data()
{
    // These columns are int, unlike the unsigned ones above, because the values go into DEVIDTYPE
    // by brace initialisation, which refuses narrowing conversions.
    QTest::addColumn<int>("nVid");
    QTest::addColumn<int>("nPid");
    QTest::addColumn<int>("nBaud");

    QTest::newRow("FT232R") << 0x0403 << 0x6001 << 9600;
    QTest::newRow("added model") << 0x1a86 << 0x7523 << 115200;
    // A client may put an entry of its own into g_devidarr.
    QTest::newRow("no model") << 0x10c4 << 0xea60 << 9600;
}

void RobotModelsTest::lineSpeed()
{
    QFETCH(int, nVid);
    QFETCH(int, nPid);
    QFETCH(int, nBaud);

    QCOMPARE(robotLineSpeed(DEVIDTYPE{0, nVid, nPid}), nBaud);
}

void RobotModelsTest::idsText_data()
{
    QTest::addColumn<int>("nCount");
    QTest::addColumn<QString>("strText");

    // Commas separate all but the last pair, which is joined by "and"; a single entry gets
    // neither. The shorter rows pass a smaller count over the same array, so only its first
    // entries are worded.
    QTest::newRow("the test table") << kRobotModelCount
                                    << "HID 0483:5750, USB-serial 0403:6001 and USB-serial 1a86:7523";
    QTest::newRow("two") << 2 << "HID 0483:5750 and USB-serial 0403:6001";
    QTest::newRow("one") << 1 << "HID 0483:5750";
}

void RobotModelsTest::idsText()
{
    QFETCH(int, nCount);
    QFETCH(QString, strText);

    QCOMPARE(robotIdsText(g_devidarr, nCount), strText);
}

void RobotModelsTest::generatedFiles_data()
{
    QTest::addColumn<QString>("strPath");
    QTest::addColumn<QString>("strHolding");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("shipped rule") << kShippedDir + kRuleFile << QString() << kShippedRuleLines;
    QTest::newRow("shipped metainfo") << kShippedDir + kMetainfoFile << "<modalias>" << kShippedModaliases;

    // A CH340's driver has no latency timer: no line for it.
    QStringList extraRule = kShippedRuleLines;
    // Index 5 is the place of the label, so the new line lands just before it and pushes it to 6.
    // The second insert at 6 then goes between the new line and the label, which ends up last at
    // index 7.
    extraRule.insert(
        5, R"(SUBSYSTEM=="tty", ATTRS{idVendor}=="1a86", ATTRS{idProduct}=="7523", TAG+="uaccess", ENV{ID_MM_DEVICE_IGNORE}="1")");
    extraRule.insert(
        6, R"(SUBSYSTEM=="usb", ENV{DEVTYPE}=="usb_device", ATTR{idVendor}=="1a86", ATTR{idProduct}=="7523", ENV{ID_MM_DEVICE_IGNORE}="1")");
    QTest::newRow("rule with a model added") << kExtraDir + kRuleFile << QString() << extraRule;
    // The kernel's modalias writes the ids in upper case.
    QTest::newRow("metainfo with a model added")
        << kExtraDir + kMetainfoFile << "<modalias>"
        << (QStringList(kShippedModaliases) << "<modalias>usb:v1A86p7523d*</modalias>");
}

void RobotModelsTest::generatedFiles()
{
    QFETCH(QString, strPath);
    QFETCH(QString, strHolding);
    QFETCH(QStringList, expected);

    // Whole lists are compared, so an extra, missing or reordered line fails as well as a changed
    // one.
    QCOMPARE(meaningfulLines(strPath, strHolding), expected);
}

void RobotModelsTest::generatorReadsTable_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<bool>("bAccepted");
    // What the generator says: why not, or the ids it found.
    QTest::addColumn<QString>("strSays");

    const QByteArray hid = "hid 0483 5750 - HID robot\n";
    const QByteArray serial = "serial 0403 6001 9600 USB-serial robot\n";
    // Each refused table is meant to break one rule only. For "listed twice" the HID line comes
    // first and the serial line is repeated, so the order is valid and only the repetition is
    // wrong; "403" is valid hex but one digit short.
    QTest::newRow("no model") << QByteArray("# nothing\n") << false << "lists no model";
    QTest::newRow("unknown kind") << QByteArray("usb 0403 6001 9600 robot\n") << false << "the kind is hid or serial";
    QTest::newRow("three-digit VID") << QByteArray("serial 403 6001 9600 robot\n") << false << "four hex digits";
    QTest::newRow("serial without speed") << QByteArray("serial 0403 6001 - robot\n") << false << "needs its line speed";
    QTest::newRow("hid with a speed") << QByteArray("hid 0483 5750 9600 robot\n") << false << "has no line speed";
    QTest::newRow("hid after serial") << serial + hid << false << "hid models come before serial ones";
    QTest::newRow("listed twice") << hid + serial + serial << false << "listed twice";
    QTest::newRow("no label") << QByteArray("serial 0403 6001 9600\n") << false << "not \"kind VID PID baud label\"";
    QTest::newRow("quote in the label") << QByteArray("serial 0403 6001 9600 the \"robot\"\n") << false << "the label may not";
    // The generator joins its ids with "or", while robotIdsText() uses "and", so the two wordings
    // are separate expectations.
    QTest::newRow("accepted") << hid + serial << true << "robot ids: HID 0483:5750 or USB-serial 0403:6001";
}

void RobotModelsTest::generatorReadsTable()
{
    QFETCH(QByteArray, table);
    QFETCH(bool, bAccepted);
    QFETCH(QString, strSays);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("models.tsv")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(table) == table.size());
    // Closing flushes the buffered bytes to disk; without it the generator could read an empty
    // table.
    file.close();
    QProcess generator;
    // CMake writes its errors to stderr and status messages to stdout. Merging them lets one read
    // catch both the refusal and the list of ids.
    generator.setProcessChannelMode(QProcess::MergedChannels);
    // The -D definitions have to precede -P, or CMake does not pass them to the script.
    generator.start(QStringLiteral(TAVREL_CMAKE),
                    {QStringLiteral("-DTABLE=") + file.fileName(), QStringLiteral("-DOUTPUT_DIR=") + dir.filePath("out"),
                     QStringLiteral("-P"), QStringLiteral(TAVREL_MODELS_SCRIPT)});
    QVERIFY(generator.waitForFinished(60000));
    // CMake wraps long error messages over several lines. Collapsing all whitespace to single
    // spaces lets a phrase match even where it was broken.
    const QString strOutput = QString::fromUtf8(generator.readAll()).simplified();
    QVERIFY2(strOutput.contains(strSays), qPrintable(strOutput));
    // The exit code and the output file must agree: a refused table has to fail the run and also
    // leave no RobotModelTable.cpp behind for a build to pick up.
    QCOMPARE(generator.exitCode() == 0, bAccepted);
    QCOMPARE(QFile::exists(dir.filePath("out/RobotModelTable.cpp")), bAccepted);
}

QTEST_MAIN(RobotModelsTest)
#include "tst_robotmodels.moc"
