// Device paths made of the names and strings a device chooses.
#include "DeviceInterfacePath.h"

#include <QtTest>

class TestDeviceInterfacePath : public QObject
{
    Q_OBJECT

private slots:
    void hidDeviceName_data();
    void hidDeviceName();
};

void TestDeviceInterfacePath::hidDeviceName_data()
{
    QTest::addColumn<QString>("strName");
    QTest::addColumn<QString>("strPath");  // empty: refused
    QTest::newRow("the kernel's form")
        << "0003:0483:5750.0004"
        << "\\\\?\\HID#VID_0483&PID_5750#0003:0483:5750.0004#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    QTest::newRow("a short id") << "0003:0483:575.0004"
                                << "";
    // A pattern's end of text would let the one newline at the end through.
    QTest::newRow("newline at the end") << "0003:0483:5750.0004\n"
                                        << "";
    QTest::newRow("text after it") << "0003:0483:5750.0004 x"
                                   << "";
}

void TestDeviceInterfacePath::hidDeviceName()
{
    QFETCH(QString, strName);
    QFETCH(QString, strPath);
    DeviceInterface interface;
    QCOMPARE(DeviceInterfacePath::forHidDevice(strName, &interface), !strPath.isEmpty());
    if (!strPath.isEmpty())
        QCOMPARE(interface.path, strPath);
}

QTEST_GUILESS_MAIN(TestDeviceInterfacePath)
#include "tst_deviceinterfacepath.moc"
