// The link's one error vocabulary: every system error number the transports
// meet becomes a kind a client can act on and the system's own words.
#include "RobotSystemError.h"
#include "TavrelWin32.h"

#include <QtTest>

#include <cerrno>
#include <cstring>

// Checks the two ways into RobotSystemError: fromCode() with a table of system codes, and
// fromLastError() with whatever SetLastError() stored just before. Qt Test runs the _data slot
// first, then the test of the same name once per row, so both must agree on column names and
// types.
class TestRobotSystemError : public QObject
{
    Q_OBJECT

private slots:
    void codeBecomesKindAndText_data();
    void codeBecomesKindAndText();
    void lastErrorIsTheThreadsOwn();
};

void TestRobotSystemError::codeBecomesKindAndText_data()
{
    QTest::addColumn<unsigned long>("nCode");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    // Expected texts come from strerror() at run time, because its wording varies with the C
    // library and locale.
    const auto words = [](int nErrno) { return QString::fromLocal8Bit(std::strerror(nErrno)); };
    // Success expects an empty text, not the words strerror(0) would give.
    QTest::newRow("success") << static_cast<unsigned long>(ERROR_SUCCESS) << int(RobotSystemError::Kind::NoError)
                             << QString();
    QTest::newRow("no node") << static_cast<unsigned long>(ERROR_FILE_NOT_FOUND)
                             << int(RobotSystemError::Kind::NotFound) << words(ENOENT);
    QTest::newRow("no path") << static_cast<unsigned long>(ERROR_PATH_NOT_FOUND)
                             << int(RobotSystemError::Kind::NotFound) << words(ENOENT);
    QTest::newRow("permission") << static_cast<unsigned long>(ERROR_ACCESS_DENIED)
                                << int(RobotSystemError::Kind::PermissionDenied) << words(EACCES);
    QTest::newRow("held elsewhere") << static_cast<unsigned long>(ERROR_SHARING_VIOLATION)
                                    << int(RobotSystemError::Kind::Busy) << words(EBUSY);
    QTest::newRow("device gone") << static_cast<unsigned long>(ERROR_DEVICE_NOT_CONNECTED)
                                 << int(RobotSystemError::Kind::DeviceGone) << words(ENODEV);
    // Shares its kind with the row above but expects EIO's words, so the text cannot be derived
    // from the kind alone.
    QTest::newRow("device failing") << static_cast<unsigned long>(ERROR_GEN_FAILURE)
                                    << int(RobotSystemError::Kind::DeviceGone) << words(EIO);
    QTest::newRow("stalled line") << static_cast<unsigned long>(ERROR_SEM_TIMEOUT)
                                  << int(RobotSystemError::Kind::TimedOut) << words(ETIMEDOUT);
    // A code without a kind of its own still counts as an error, and its number must show in the
    // text.
    QTest::newRow("anything else") << 4242UL << int(RobotSystemError::Kind::Other)
                                   << QStringLiteral("Unknown error 4242");
}

void TestRobotSystemError::codeBecomesKindAndText()
{
    QFETCH(unsigned long, nCode);
    QFETCH(int, kind);
    QFETCH(QString, text);
    const RobotSystemError error = RobotSystemError::fromCode(nCode);
    QCOMPARE(int(error.kind), kind);
    QCOMPARE(error.nCode, nCode);
    // Only the success row expects false here; 4242 gives Other, so true.
    QCOMPARE(error.isError(), kind != int(RobotSystemError::Kind::NoError));
    // The system's words as a client puts them inside its own sentence.
    QCOMPARE(error.strText, text);
}

void TestRobotSystemError::lastErrorIsTheThreadsOwn()
{
    SetLastError(ERROR_ACCESS_DENIED);
    QCOMPARE(RobotSystemError::fromLastError().kind, RobotSystemError::Kind::PermissionDenied);
    // Replaces the access error set above; if that one lingered, the next check would fail.
    SetLastError(ERROR_SUCCESS);
    QVERIFY(!RobotSystemError::fromLastError().isError());
}

// Runs under QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestRobotSystemError)
#include "tst_robotsystemerror.moc"
