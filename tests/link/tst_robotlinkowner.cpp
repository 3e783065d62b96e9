// Who owns the controller when a client only makes links: a link made while
// there is none creates it, the last link releases it, and a controller the
// program created stays the program's.
#include "HidApiStandIn.h"

#include "Robot/RobotController.h"
#include "RobotLink.h"

#include <QtTest>

#include <memory>

class TestRobotLinkOwner : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void linksCreateAndReleaseTheController();
    void programsControllerOutlivesTheLinks();

private:
    QTemporaryDir m_root;
};

void TestRobotLinkOwner::init()
{
    // No device anywhere: the controller looks into empty trees.
    QVERIFY(m_root.isValid());
    QVERIFY(QDir(m_root.path()).mkpath(QStringLiteral("sys/bus/usb/devices")));
    QVERIFY(QDir(m_root.path()).mkpath(QStringLiteral("dev")));
    qputenv("TAVREL_SYSFS_ROOT", QFile::encodeName(m_root.path() + QStringLiteral("/sys")));
    qputenv("TAVREL_DEV_ROOT", QFile::encodeName(m_root.path() + QStringLiteral("/dev")));
    HidStandIn::reset();
    QVERIFY(!g_pRobotController);
}

void TestRobotLinkOwner::cleanup()
{
    ReleaseRobotController();
}

void TestRobotLinkOwner::linksCreateAndReleaseTheController()
{
    auto first = std::make_unique<RobotLink>();
    CRobotController* pController = g_pRobotController;
    QVERIFY2(pController, "a link made without a controller creates it");
    {
        RobotLink second;
        QCOMPARE(g_pRobotController, pController);
    }
    QVERIFY2(g_pRobotController == pController, "a link that is not the last leaves the controller");
    first.reset();
    QVERIFY2(!g_pRobotController, "the last link releases the controller the links created");
}

void TestRobotLinkOwner::programsControllerOutlivesTheLinks()
{
    CRobotController* pController = CreateRobotController(nullptr);
    QVERIFY(pController);
    {
        RobotLink link;
        QCOMPARE(g_pRobotController, pController);
    }
    QVERIFY2(g_pRobotController == pController, "the program's controller is the program's to release");
}

QTEST_MAIN(TestRobotLinkOwner)
#include "tst_robotlinkowner.moc"
