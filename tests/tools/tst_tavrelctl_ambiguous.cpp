// tavrelctl where a choice of robot is empty or names several robots: cloned
// adapters share a serial number, and a serial number may be another robot's
// node. Such a choice is refused with status 2 naming each robot it names,
// and nothing reaches any robot; a choice by path or by a name that is one
// robot's alone still goes.
#include "PtyRobotFixture.h"
#include "ToolProcess.h"

#include <QtTest>

#include <memory>
#include <vector>

#include <sys/stat.h>

namespace {
const int kHangGuardMs = 30000;  // only catches hangs
// The ten bytes that "cmd 04 5" must put on the line, compared as a whole with what a robot
// received.
const QByteArray kCmdFrame = QByteArray::fromHex("faaf00040500000009ed");
}  // namespace

// The three robots are set up once and shared by the rows. A row therefore has to read what it
// caused on every port, or the next row would find it there.
class TestTavrelctlAmbiguous : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first row; if it fails, the rows are not run.
    void initTestCase();
    void choiceNamingSeveralIsRefused_data();
    void choiceNamingSeveralIsRefused();

private:
    QProcessEnvironment environment(const QString& strDevice) const;

    // Robots 1 and 2 are clones (serial number SAME); robot 3's serial
    // number is robot 1's node.
    std::vector<std::unique_ptr<PtyRobotFixture>> m_robots;
    QTemporaryDir m_runtime;
};

void TestTavrelctlAmbiguous::initTestCase()
{
    const UsbDeviceSpec specs[] = {
        UsbDeviceSpec::serialRobot(QStringLiteral("1-1"), QStringLiteral("ttyUSB0"), QStringLiteral("SAME")),
        UsbDeviceSpec::serialRobot(QStringLiteral("1-2"), QStringLiteral("ttyUSB1"), QStringLiteral("SAME")),
        UsbDeviceSpec::serialRobot(QStringLiteral("1-3"), QStringLiteral("ttyUSB2"), QStringLiteral("ttyUSB0")),
    };
    // The first fixture holds the device tree that environment() points tavrelctl at. The other
    // two start from an empty spec and are added to that tree, so one run sees three robots side
    // by side.
    m_robots.push_back(std::make_unique<PtyRobotFixture>(specs[0], PtyRobotFixture::Roots::LeftToTest));
    QVERIFY2(m_robots.front()->isValid(), qPrintable(m_robots.front()->errorString()));
    for (int i = 1; i < 3; ++i) {
        m_robots.push_back(std::make_unique<PtyRobotFixture>(UsbDeviceSpec(), PtyRobotFixture::Roots::LeftToTest));
        // addRobot() is called on the first fixture, so the reason for a failure is read there
        // too.
        QVERIFY2(m_robots.front()->addRobot(*m_robots.back(), specs[i]), qPrintable(m_robots.front()->errorString()));
    }
    QVERIFY(m_runtime.isValid());
    // A runtime directory is meant to be accessible to its owner only.
    QVERIFY(::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700) == 0);
}

QProcessEnvironment TestTavrelctlAmbiguous::environment(const QString& strDevice) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVREL_SYSFS_ROOT"), m_robots.front()->sysfsRoot());
    env.insert(QStringLiteral("TAVREL_DEV_ROOT"), m_robots.front()->devRoot());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    // A TAVREL_DEVICE set in the shell that runs the tests would otherwise choose a robot in rows
    // that want it unset.
    env.remove(QStringLiteral("TAVREL_DEVICE"));
    // Null and empty differ here: QString() leaves the variable unset, while an empty but non-null
    // string would set it to nothing.
    if (!strDevice.isNull())
        env.insert(QStringLiteral("TAVREL_DEVICE"), strDevice);
    return env;
}

void TestTavrelctlAmbiguous::choiceNamingSeveralIsRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("strEnvDevice");  // TAVREL_DEVICE; null for unset
    QTest::addColumn<int>("nStatus");
    QTest::addColumn<QStringList>("errParts");  // $DEV for the device root
    QTest::addColumn<int>("nReceiver");  // the robot that gets the frame, 0 for none

    const QStringList cmd{QStringLiteral("cmd"), QStringLiteral("04"), QStringLiteral("5")};
    // The refusal has to quote the choice, show both clones with node and serial number, and offer
    // the two paths that tell them apart.
    const QStringList bothClones{QStringLiteral("\"SAME\" is ambiguous"), QStringLiteral("ttyUSB0 SAME"),
                                 QStringLiteral("ttyUSB1 SAME"), QStringLiteral("$DEV/ttyUSB0 or $DEV/ttyUSB1")};
    // ttyUSB0 is robot 1's node and also robot 3's serial number, so both must be named.
    const QStringList nodeAndSerial{QStringLiteral("\"ttyUSB0\" is ambiguous"), QStringLiteral("ttyUSB0 SAME"),
                                    QStringLiteral("ttyUSB2 ttyUSB0")};
    QTest::newRow("--device of two clones")
        << (QStringList{QStringLiteral("--device"), QStringLiteral("SAME")} + cmd) << QString() << 2 << bothClones << 0;
    QTest::newRow("TAVREL_DEVICE of two clones") << cmd << "SAME" << 2 << bothClones << 0;
    QTest::newRow("list --device of two clones")
        << QStringList{QStringLiteral("list"), QStringLiteral("--device"), QStringLiteral("SAME")} << QString() << 2
        << bothClones << 0;
    QTest::newRow("a serial number that is another's node")
        << (QStringList{QStringLiteral("--device"), QStringLiteral("ttyUSB0")} + cmd) << QString() << 2 << nodeAndSerial
        << 0;
    // The variable alone would pick robot 3. An empty option must be refused rather than fall back
    // to it, so no robot may get the frame.
    QTest::newRow("empty --device over TAVREL_DEVICE")
        << (QStringList{QStringLiteral("--device"), QString()} + cmd) << "ttyUSB2" << 2
        << QStringList{QStringLiteral("--device is empty")} << 0;
    QTest::newRow("blank --device") << (cmd + QStringList{QStringLiteral("--device"), QStringLiteral(" ")}) << QString()
                                    << 2 << QStringList{QStringLiteral("--device is empty")} << 0;
    // The path settles what the shared serial number cannot: only robot 2 may receive the frame.
    QTest::newRow("a clone by its path") << (QStringList{QStringLiteral("--device"), QStringLiteral("$DEV/ttyUSB1")}
                                             + cmd)
                                         << QString() << 0 << QStringList() << 2;
    // No robot has ttyUSB2 as its serial number, so the bare name means robot 3 alone.
    QTest::newRow("a node that is one robot's alone")
        << (QStringList{QStringLiteral("--device"), QStringLiteral("ttyUSB2")} + cmd) << QString() << 0 << QStringList()
        << 3;
}

void TestTavrelctlAmbiguous::choiceNamingSeveralIsRefused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, strEnvDevice);
    QFETCH(int, nStatus);
    QFETCH(QStringList, errParts);
    QFETCH(int, nReceiver);
    const QString strDev = m_robots.front()->devRoot();
    args.replaceInStrings(QStringLiteral("$DEV"), strDev);
    const CtlResult result = runTavrelctl(args, environment(strEnvDevice), kHangGuardMs);
    const QString strErr = result.errLines.join(QLatin1Char('\n'));
    QVERIFY2(result.nExitCode == nStatus,
             qPrintable(QStringLiteral("status %1: %2").arg(result.nExitCode).arg(strErr)));
    // Taken by value because replace() changes the string in place.
    for (QString strPart : errParts)
        QVERIFY2(strErr.contains(strPart.replace(QStringLiteral("$DEV"), strDev)), qPrintable(strErr));
    if (nStatus != 0)
        QCOMPARE(result.errLines.size(), 1);
    // All read before any is compared: a row that fails leaves none behind.
    QList<QByteArray> got;
    // The robot that should get the frame is given 1000 ms, the silent ones 100 ms, which keeps
    // the refused rows short.
    for (int nRobot = 1; nRobot <= 3; ++nRobot)
        got << m_robots.at(static_cast<size_t>(nRobot - 1))->drainFromPort(nRobot == nReceiver ? 1000 : 100);
    // With nReceiver 0 no robot number matches, so all three ports must have stayed empty.
    for (int nRobot = 1; nRobot <= 3; ++nRobot)
        QCOMPARE(got.at(nRobot - 1), nRobot == nReceiver ? kCmdFrame : QByteArray());
}

QTEST_GUILESS_MAIN(TestTavrelctlAmbiguous)
#include "tst_tavrelctl_ambiguous.moc"
