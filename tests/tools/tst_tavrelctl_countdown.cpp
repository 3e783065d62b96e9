// Commands 1, 4 and 5 count the parameter of a data frame down by 250 per
// copy: no data frame tavrelctl sends, chosen or announcing a file, wraps it
// past 0 at the robot; a --param that would is refused before anything goes.
#include "ToolProcess.h"

#include <QFile>
#include <QtTest>

class TestTavrelctlCountdown : public QObject
{
    Q_OBJECT

private slots:
    void countdownParameterDoesNotWrap_data();
    void countdownParameterDoesNotWrap();
};

void TestTavrelctlCountdown::countdownParameterDoesNotWrap_data()
{
    QTest::addColumn<QStringList>("args");  // $FILE: a file of 100 bytes
    QTest::addColumn<int>("nExitCode");
    QTest::addColumn<QString>("strExpected");  // on robot-sim's data frame line, or in the error
    QTest::newRow("send-data, command 5, default")
        << QStringList{"send-data", "--cmd", "5", "01"} << 0 << "param 1000..0 ";
    QTest::newRow("send-data, command 1, 1000")
        << QStringList{"send-data", "--cmd", "1", "--param", "1000", "01"} << 0 << "param 1000..0 ";
    QTest::newRow("send-data, command 4, 999")
        << QStringList{"send-data", "--cmd", "4", "--param", "999", "01"} << 2 << "give at least 1000";
    QTest::newRow("send-data, command 7 does not count down")
        << QStringList{"send-data", "--cmd", "7", "01"} << 0 << "param 0 ";
    QTest::newRow("announced file, command 5")
        << QStringList{"send-file", "--announce", "--cmd", "5", "$FILE"} << 0 << "param 1000..0 ";
    QTest::newRow("announced file, command 1")
        << QStringList{"send-file", "--announce", "--cmd", "1", "$FILE"} << 0 << "param 1000..0 ";
    QTest::newRow("announced file, command 3 does not count down")
        << QStringList{"send-file", "--announce", "--cmd", "3", "$FILE"} << 0 << "param 0 ";
}

void TestTavrelctlCountdown::countdownParameterDoesNotWrap()
{
    QFETCH(QStringList, args);
    QFETCH(int, nExitCode);
    QFETCH(QString, strExpected);
    RobotSimProcess sim;
    QVERIFY(sim.start());
    QFile file(sim.path(QStringLiteral("f100.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(100, 'f')) == 100);
    file.close();
    args.replaceInStrings(QStringLiteral("$FILE"), file.fileName());
    const CtlResult result = runTavrelctl(args, sim.environment(), 20000);
    QCOMPARE(result.nExitCode, nExitCode);
    if (nExitCode != 0) {
        QVERIFY2(result.errLines.size() == 1 && result.errLines.first().contains(strExpected),
                 qPrintable(result.errLines.join(QLatin1Char('\n'))));
        QTest::qWait(300);
        QCOMPARE(sim.frameLines(), QStringList());
        return;
    }
    const QString strFrame = sim.waitForLine(QRegularExpression(QStringLiteral("^\\S+ robot 1: data ")), 3000);
    QVERIFY2(strFrame.contains(strExpected), qPrintable(strFrame));
    if (args.first() == QLatin1String("send-file")) {
        // The robot still takes it as the file's announcement.
        const QString strSaved = sim.waitForLine(QRegularExpression(QStringLiteral("transfer complete: ")), 5000);
        QVERIFY2(strSaved.endsWith(QStringLiteral("f100.bin")), qPrintable(sim.lines().join(QLatin1Char('\n'))));
    }
}

QTEST_GUILESS_MAIN(TestTavrelctlCountdown)
#include "tst_tavrelctl_countdown.moc"
