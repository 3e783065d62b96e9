// The robot's port is one program's at a time, and the pace stamps that keep
// the gap between processes cannot be turned against the user.
#include "ToolProcess.h"
#include "RobotLinkStatus.h"

#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
const int kHangGuardMs = 15000;  // only catches hangs
// robot-sim's robot, by its serial number.
const char kStampName[] = "tavrel-pace/serial-0403-6001-sn-TAVSIM01";

bool writeFile(const QString& strPath, const QByteArray& content)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray readFile(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestTavrelctlPort : public QObject
{
    Q_OBJECT

private slots:
    void busyPortNamesOnlyItsHolder_data();
    void busyPortNamesOnlyItsHolder();
    void otherReaderOfThePortIsNamed_data();
    void otherReaderOfThePortIsNamed();
    void paceStampsOnlyInAPrivateRuntimeFolder_data();
    void paceStampsOnlyInAPrivateRuntimeFolder();
};

void TestTavrelctlPort::busyPortNamesOnlyItsHolder_data()
{
    QTest::addColumn<QString>("strHolder");
    QTest::newRow("another tavrelctl") << "tavrelctl";
    QTest::newRow("a serial program's lock") << "flock";
    QTest::newRow("exclusive mode without the lock") << "python3";
}

// robot-sim keeps its end of the pseudo-terminal open: it has the node open
// too, but holds nothing, and closing it is not what the user should do.
void TestTavrelctlPort::busyPortNamesOnlyItsHolder()
{
    QFETCH(QString, strHolder);
    RobotSimProcess sim;
    QVERIFY(sim.start());
    const QString strNode = sim.environment().value(QStringLiteral("TAVREL_DEV_ROOT")) + QStringLiteral("/ttyUSB0");
    QProcess holder;
    holder.setProcessEnvironment(sim.environment());
    if (strHolder == QLatin1String("tavrelctl"))
        holder.start(QStringLiteral(TAVRELCTL_BIN), {QStringLiteral("monitor")});
    else if (strHolder == QLatin1String("flock"))
        holder.start(QStringLiteral("flock"), {QStringLiteral("-x"), strNode, QStringLiteral("sleep"), QStringLiteral("30")});
    else
        holder.start(strHolder,
                     {QStringLiteral("-c"),
                      QStringLiteral("import fcntl, os, sys, termios, time\n"
                                     "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
                                     "fcntl.ioctl(fd, termios.TIOCEXCL)\n"
                                     "print('held', flush=True)\n"
                                     "time.sleep(30)\n"),
                      strNode});
    QVERIFY(holder.waitForStarted(5000));
    // No command may go before it holds the port: it takes no lock to wait for.
    if (strHolder == QLatin1String("python3"))
        QVERIFY(holder.waitForReadyRead(10000));
    // The holder takes a moment to open the port.
    CtlResult result;
    for (int nTry = 0; nTry < 20 && result.nExitCode != 3; ++nTry) {
        QTest::qWait(250);
        result = runTavrelctl({QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("5")}, sim.environment(),
                              kHangGuardMs);
    }
    const qint64 nHolderPid = holder.processId();
    holder.kill();
    holder.waitForFinished(3000);
    QCOMPARE(result.nExitCode, 3);
    QVERIFY2(result.errLines.size() == 1, qPrintable(result.errLines.join(QLatin1Char('\n'))));
    const QString strExpected = QStringLiteral("ttyUSB0 (serial number TAVSIM01) is busy: another program holds it (%1 (pid %2)); close that program")
                                    .arg(strHolder)
                                    .arg(nHolderPid);
    QVERIFY2(result.errLines.first().contains(strExpected), qPrintable(result.errLines.first()));
    // The link library's own words, placed as they are.
    RobotLinkStatus busy;
    busy.problem = RobotLinkStatus::Problem::Busy;
    busy.device.nVid = 0x0403;
    busy.device.nPid = 0x6001;
    busy.device.strPort = QStringLiteral("ttyUSB0");
    busy.device.strSerialNumber = QStringLiteral("TAVSIM01");
    busy.strHolder = QStringLiteral("%1 (pid %2)").arg(strHolder).arg(nHolderPid);
    QCOMPARE(result.errLines.first(), QStringLiteral("tavrelctl: ") + busy.text());
    QCOMPARE(sim.frameLines(), QStringList());
}

void TestTavrelctlPort::otherReaderOfThePortIsNamed_data()
{
    QTest::addColumn<bool>("bCatReading");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("cat reading the node, cmd")
        << true << QStringList{QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("5")};
    QTest::newRow("cat reading the node, send-data")
        << true
        << QStringList{QStringLiteral("send-data"), QStringLiteral("--cmd"), QStringLiteral("7"), QStringLiteral("01")};
    // robot-sim has the node open too, as the robot's end: no reader of it.
    QTest::newRow("robot-sim alone") << false
                                     << QStringList{QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("5")};
}

// A program that has the port open without its lock takes the robot's bytes
// in turn with us: the command goes ahead, with a warning that names it.
void TestTavrelctlPort::otherReaderOfThePortIsNamed()
{
    QFETCH(bool, bCatReading);
    QFETCH(QStringList, args);
    RobotSimProcess sim;
    QVERIFY(sim.start());
    const QString strNode = sim.environment().value(QStringLiteral("TAVREL_DEV_ROOT")) + QStringLiteral("/ttyUSB0");
    QProcess reader;
    if (bCatReading) {
        reader.start(QStringLiteral("cat"), {strNode});
        QVERIFY(reader.waitForStarted(5000));
        // Until cat has the node open.
        const QString strFd = QStringLiteral("/proc/%1/fd/3").arg(reader.processId());
        for (int nTry = 0; nTry < 100 && !QFileInfo::exists(strFd); ++nTry)
            QTest::qWait(20);
        QVERIFY(QFileInfo::exists(strFd));
    }
    const CtlResult result = runTavrelctl(args, sim.environment(), kHangGuardMs);
    const qint64 nReaderPid = reader.processId();
    reader.kill();
    reader.waitForFinished(3000);
    QCOMPARE(result.nExitCode, 0);
    const QStringList warnings = result.errLines.filter(QStringLiteral("warning:"));
    if (!bCatReading) {
        QCOMPARE(warnings, QStringList());
        return;
    }
    QCOMPARE(
        warnings,
        QStringList{QStringLiteral("tavrelctl: warning: cat (pid %1) has ttyUSB0 open as well and may take the robot's "
                                   "bytes; close it")
                        .arg(nReaderPid)});
}

void TestTavrelctlPort::paceStampsOnlyInAPrivateRuntimeFolder_data()
{
    QTest::addColumn<QString>("strCase");
    QTest::addColumn<QString>("strWhy");  // why pacing between processes is off, if it is
    QTest::newRow("FIFO in place of the stamp") << "fifo" << QString();
    QTest::newRow("link in place of the stamp") << "symlink" << QString();
    QTest::newRow("runtime folder of another user") << "foreign" << "belongs to another user";
    QTest::newRow("runtime folder open to others") << "mode" << "has mode 0755, not 0700";
    QTest::newRow("no runtime folder") << "unset" << "XDG_RUNTIME_DIR is not set";
}

void TestTavrelctlPort::paceStampsOnlyInAPrivateRuntimeFolder()
{
    QFETCH(QString, strCase);
    QFETCH(QString, strWhy);
    RobotSimProcess sim;
    QVERIFY(sim.start());
    QTemporaryDir runtime;
    QTemporaryDir elsewhere;  // the user's own files, and the shared temporary folder
    QVERIFY(runtime.isValid() && elsewhere.isValid());
    QVERIFY(QDir(runtime.path()).mkdir(QStringLiteral("tavrel-pace")));
    const QString strStamp = runtime.filePath(QLatin1String(kStampName));
    const QString strPrecious = elsewhere.filePath(QStringLiteral("notes.txt"));
    QVERIFY(writeFile(strPrecious, "the user's own words"));
    QProcessEnvironment environment = sim.environment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("TMPDIR"), elsewhere.path());
    if (strCase == QLatin1String("fifo")) {
        QCOMPARE(mkfifo(QFile::encodeName(strStamp).constData(), 0600), 0);
    } else if (strCase == QLatin1String("symlink")) {
        QVERIFY(QFile::link(strPrecious, strStamp));
    } else if (strCase == QLatin1String("foreign")) {
        if (geteuid() != 0)
            QSKIP("needs root to give the folder to another user");
        QVERIFY(QDir(runtime.path() + QStringLiteral("/tavrel-pace")).removeRecursively());
        QCOMPARE(chown(QFile::encodeName(runtime.path()).constData(), 65534, 65534), 0);
    } else if (strCase == QLatin1String("mode")) {
        QVERIFY(QDir(runtime.path() + QStringLiteral("/tavrel-pace")).removeRecursively());
        QCOMPARE(chmod(QFile::encodeName(runtime.path()).constData(), 0755), 0);
    } else {
        QVERIFY(QDir(runtime.path() + QStringLiteral("/tavrel-pace")).removeRecursively());
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    }

    const CtlResult result = runTavrelctl({QStringLiteral("--verbose"), QStringLiteral("cmd"), QStringLiteral("04"),
                                           QStringLiteral("5")},
                                          environment, kHangGuardMs);
    QCOMPARE(result.nExitCode, 0);
    QVERIFY(!sim.waitForLine(QRegularExpression(QStringLiteral("cmd 0x04 ")), 3000).isEmpty());
    QCOMPARE(readFile(strPrecious), QByteArray("the user's own words"));
    // No stamp in the shared temporary folder (Qt may make its own private
    // runtime folder there).
    QDirIterator files(elsewhere.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        QVERIFY2(!files.fileName().contains(QStringLiteral("tavrel")), qPrintable(files.filePath()));
    }
    // With --verbose, Qt's own words about the folder may come too; ours
    // say what it means for pacing.
    const QString strLog = result.errLines.join(QLatin1Char('\n'));
    if (strWhy.isEmpty()) {
        // The stamp was replaced, not written through.
        const QFileInfo stamp(strStamp);
        QVERIFY(stamp.isFile() && !stamp.isSymLink());
        QVERIFY2(!strLog.contains(QStringLiteral("pacing between processes is off")), qPrintable(strLog));
    } else {
        QVERIFY2(strLog.contains(QStringLiteral("pacing between processes is off")) && strLog.contains(strWhy),
                 qPrintable(strLog));
        if (strCase != QLatin1String("unset"))
            QCOMPARE(QDir(runtime.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
}

QTEST_GUILESS_MAIN(TestTavrelctlPort)
#include "tst_tavrelctl_port.moc"
