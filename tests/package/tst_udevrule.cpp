// The udev rule: what it grants to which device, the FTDI adapter's latency
// timer it shortens, and that udev's own rule
// parser reads it without complaint. systemd 252 has no "udevadm verify", so
// the parser is reached through "udevadm test" in a private mount namespace
// whose /etc/udev/rules.d holds only the files under test.
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kRuleFile = QStringLiteral(TAVREL_UDEV_RULE);

struct Assignment {
    QString key;  // with its attribute, e.g. ENV{ID_MM_DEVICE_IGNORE}
    QString op;
    QString value;
};

// One rule line as key/operator/value triples; continuation lines are joined.
QVector<QVector<Assignment>> readRules(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QString text = QString::fromUtf8(file.readAll()).replace(QStringLiteral("\\\n"), QString());
    static const QRegularExpression pair(QStringLiteral(R"(([A-Z_]+(?:\{[^}]*\})?)\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)\")"));
    QVector<QVector<Assignment>> rules;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(QLatin1Char('#')))
            continue;
        QVector<Assignment> rule;
        auto matches = pair.globalMatch(line);
        while (matches.hasNext()) {
            const auto match = matches.next();
            rule.append({match.captured(1), match.captured(2), match.captured(3)});
        }
        rules.append(rule);
    }
    return rules;
}

bool has(const QVector<Assignment>& rule, const QString& key, const QString& op, const QString& value)
{
    return std::any_of(rule.begin(), rule.end(), [&](const Assignment& a) {
        return a.key == key && a.op == op && a.value == value;
    });
}

// The rules that match a device node of the subsystem whose USB parent has these ids.
QVector<QVector<Assignment>> rulesFor(const QVector<QVector<Assignment>>& rules, const QString& subsystem,
                                      const QString& vid, const QString& pid)
{
    QVector<QVector<Assignment>> matching;
    for (const auto& rule : rules) {
        if (has(rule, "SUBSYSTEM", "==", subsystem) && has(rule, "ATTRS{idVendor}", "==", vid)
            && has(rule, "ATTRS{idProduct}", "==", pid))
            matching.append(rule);
    }
    return matching;
}

}  // namespace

class UdevRuleTest : public QObject
{
    Q_OBJECT

private slots:
    void grantsAccessToTheRobot_data();
    void grantsAccessToTheRobot();
    void shortensTheAdapterLatency_data();
    void shortensTheAdapterLatency();
    void latencyOnlyForFtdiAdapters();
    void neverOpensNodesToEveryone();
    void sortsBeforeSeatLate();
    void udevParserAccepts_data();
    void udevParserAccepts();
};

void UdevRuleTest::grantsAccessToTheRobot_data()
{
    QTest::addColumn<QString>("subsystem");
    QTest::addColumn<QString>("vid");
    QTest::addColumn<QString>("pid");
    QTest::addColumn<bool>("bModemManagerIgnores");

    QTest::newRow("HID robot") << "hidraw" << "0483" << "5750" << false;
    QTest::newRow("USB-serial adapter") << "tty" << "0403" << "6001" << true;
}

void UdevRuleTest::grantsAccessToTheRobot()
{
    QFETCH(QString, subsystem);
    QFETCH(QString, vid);
    QFETCH(QString, pid);
    QFETCH(bool, bModemManagerIgnores);

    QVector<QVector<Assignment>> rules;
    for (const auto& rule : rulesFor(readRules(kRuleFile), subsystem, vid, pid)) {
        if (has(rule, "TAG", "+=", "uaccess"))
            rules.append(rule);
    }
    QCOMPARE(rules.size(), 1);
    QCOMPARE(has(rules.first(), "ENV{ID_MM_DEVICE_IGNORE}", "=", "1"), bModemManagerIgnores);
}

void UdevRuleTest::shortensTheAdapterLatency_data()
{
    QTest::addColumn<QString>("subsystem");
    QTest::addColumn<QString>("vid");
    QTest::addColumn<QString>("pid");
    QTest::addColumn<bool>("bShortened");

    QTest::newRow("FT232R adapter (ftdi_sio)") << "tty" << "0403" << "6001" << true;
    QTest::newRow("HID robot: no adapter") << "hidraw" << "0483" << "5750" << false;
}

// ftdi_sio keeps the timer on the usb-serial port, the tty's parent; the rule
// reaches it from the tty, and only where the driver made it.
void UdevRuleTest::shortensTheAdapterLatency()
{
    QFETCH(QString, subsystem);
    QFETCH(QString, vid);
    QFETCH(QString, pid);
    QFETCH(bool, bShortened);

    int nSetting = 0;
    for (const auto& rule : rulesFor(readRules(kRuleFile), subsystem, vid, pid)) {
        if (!has(rule, "ATTR{device/latency_timer}", "=", "1"))
            continue;
        ++nSetting;
        QVERIFY(has(rule, "TEST", "==", "device/latency_timer"));
        // Not tied to the access rule: the timer is set even where access
        // is granted another way.
        QVERIFY(!has(rule, "TAG", "+=", "uaccess"));
    }
    QCOMPARE(nSetting, bShortened ? 1 : 0);
}

void UdevRuleTest::latencyOnlyForFtdiAdapters()
{
    const auto rules = readRules(kRuleFile);
    int nSetting = 0;
    for (const auto& rule : rules) {
        for (const Assignment& assignment : rule) {
            if (!assignment.key.contains(QStringLiteral("latency_timer")) || assignment.key.startsWith(QStringLiteral("TEST")))
                continue;
            ++nSetting;
            QVERIFY2(has(rule, "ATTRS{idVendor}", "==", "0403"), qPrintable(assignment.key));
        }
    }
    QVERIFY(nSetting > 0);
}

void UdevRuleTest::neverOpensNodesToEveryone()
{
    const auto rules = readRules(kRuleFile);
    QVERIFY(!rules.isEmpty());
    for (const auto& rule : rules) {
        QVERIFY2(!rule.isEmpty(), "a line udev would not read as key/value pairs");
        for (const Assignment& assignment : rule) {
            QVERIFY2(assignment.key != "MODE" && assignment.key != "GROUP" && assignment.key != "OWNER",
                     qPrintable(assignment.key));
        }
    }
}

void UdevRuleTest::sortsBeforeSeatLate()
{
    // "uaccess" tags are turned into ACLs by 73-seat-late.rules.
    QVERIFY(QFileInfo(kRuleFile).fileName() < QStringLiteral("73-seat-late.rules"));
}

void UdevRuleTest::udevParserAccepts_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("bAccepted");

    QFile rule(kRuleFile);
    QVERIFY(rule.open(QIODevice::ReadOnly));
    QTest::newRow("our rule") << QFileInfo(kRuleFile).fileName() << rule.readAll() << true;
    // Controls: the parser must complain about these, or the check proves nothing.
    QTest::newRow("unknown key") << "71-control-key.rules"
                                 << QByteArray("SUBSYSTEM==\"tty\", DEVICEKIND==\"x\", TAG+=\"uaccess\"\n") << false;
    QTest::newRow("assigning a match key") << "71-control-op.rules"
                                           << QByteArray("SUBSYSTEM==\"tty\", ATTRS{idVendor}=\"0403\"\n") << false;
}

void UdevRuleTest::udevParserAccepts()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(bool, bAccepted);

    const QString udevadm = QStandardPaths::findExecutable("udevadm", {"/usr/bin", "/bin", "/usr/sbin", "/sbin"});
    if (udevadm.isEmpty())
        QSKIP("udevadm is not installed (package udev)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(fileName));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    file.close();

    QProcess verify;
    verify.setProcessChannelMode(QProcess::MergedChannels);
    verify.start(udevadm, {"verify", file.fileName()});
    if (verify.waitForFinished(30000) && verify.exitStatus() == QProcess::NormalExit
        && !verify.readAll().contains("Unknown command")) {
        QCOMPARE(verify.exitCode() == 0, bAccepted);
        return;
    }

    // No "verify" verb: let "udevadm test" read the rules of a mount
    // namespace where /etc/udev/rules.d is an empty tmpfs plus this file.
    const QString unshare = QStandardPaths::findExecutable("unshare");
    if (unshare.isEmpty() || !QFileInfo(QStringLiteral("/etc/udev/rules.d")).isDir())
        QSKIP("needs unshare and /etc/udev/rules.d");
    const QString installed = QStringLiteral("/etc/udev/rules.d/") + fileName;
    const QString script = QStringLiteral(
        "mount -t tmpfs tavrel-rules /etc/udev/rules.d && cp \"$1\" /etc/udev/rules.d/ && "
        "exec \"$2\" test /sys/devices/virtual/mem/null");
    QProcess test;
    test.setProcessChannelMode(QProcess::MergedChannels);
    test.start(unshare, {"--mount", "sh", "-c", script, "sh", file.fileName(), udevadm});
    QVERIFY(test.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(test.readAll());
    if (test.exitCode() != 0 && !output.contains(QStringLiteral("Reading rules file")))
        QSKIP(qPrintable("no private mount namespace here: " + output.left(300)));

    QVERIFY2(output.contains(QStringLiteral("Reading rules file: ") + installed), qPrintable(output.right(2000)));
    // The parser reports each fault as "<file>:<line> <what>".
    const bool bComplaints = output.contains(installed + QLatin1Char(':'));
    QVERIFY2(bComplaints != bAccepted, qPrintable(output.right(2000)));
}

QTEST_MAIN(UdevRuleTest)
#include "tst_udevrule.moc"
