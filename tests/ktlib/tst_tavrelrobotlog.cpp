// The robot log: one shared instance, timestamped lines, a bounded file.
#include "TavrelRobotLog.h"

#include <QTemporaryDir>
#include <QtTest>

class RobotLogTest : public QObject
{
    Q_OBJECT

private slots:
    void logWritesTimestampedLinesAndRotates();
};

void RobotLogTest::logWritesTimestampedLinesAndRotates()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The logs folder is not created here, so the log has to make it for the file to open below.
    const QString path = dir.filePath(QStringLiteral("logs/robot.log"));
    TavrelRobotLog* log = TavrelRobotLog::getInstance();
    QCOMPARE(TavrelRobotLog::getInstance(), log);
    log->setLogFilePath(path);
    log->printDebug(QStringLiteral("HID sended FA AF "));
    log->printInfo(QStringLiteral("second line"));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A newline at the end of the file adds an empty last element, so two lines may give three
    // parts; hence the lower bound.
    const QList<QByteArray> lines = file.readAll().split('\n');
    QVERIFY(lines.size() >= 2);
    const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
    QVERIFY(stamp.match(QString::fromUtf8(lines[0])).hasMatch());
    QVERIFY(lines[0].endsWith("DEBUG HID sended FA AF "));
    QVERIFY(lines[1].endsWith("INFO second line"));
    file.close();

    // Past the bound the file is rotated: the log never grows without limit.
    const QString chunk(1024, QLatin1Char('x'));
    // The division rounds down, and the two extra lines carry the text past the bound. With a
    // bound of 10000 bytes, 10000 / 1024 + 2 is 11 lines, or 11264 bytes before any timestamps.
    const qint64 linesToFill = TavrelRobotLog::maxFileBytes() / chunk.size() + 2;
    for (qint64 i = 0; i < linesToFill; ++i)
        log->printDebug(chunk);
    QVERIFY(QFileInfo::exists(path + QStringLiteral(".1")));
    QVERIFY(QFileInfo(path).size() < TavrelRobotLog::maxFileBytes());
    // The rotated file may pass the bound by up to two chunks, 2048 bytes, which leaves room for a
    // last line and its prefix.
    QVERIFY(QFileInfo(path + QStringLiteral(".1")).size() <= TavrelRobotLog::maxFileBytes() + 2 * chunk.size());
    // The instance is shared and outlives this function, while the temporary folder is removed on
    // return.
    log->setLogFilePath(QString());
}

QTEST_GUILESS_MAIN(RobotLogTest)
#include "tst_tavrelrobotlog.moc"
