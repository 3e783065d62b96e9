// The owner's protocol as another program meets it: what the owner answers
// to lines it cannot take, and what a client refuses of an owner. No robot
// is present (an empty fixture tree), so a job is refused, not run.
#include "RobotLink.h"
#include "RobotOwnerProtocol.h"
#include "RobotOwnerServer.h"

#include <QDir>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

// One link and one owner server serve all the tests here, in the thread that runs them. Client
// sockets are opened per request, and the folder test adds a second server of its own on the same
// link.
class OwnerProtocolTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test and cleanupTestCase once after the last. A slot
    // ending in _data supplies the rows for the test of the same name.
    void initTestCase();
    void cleanupTestCase();
    void answersWhatItCannotTake_data();
    void answersWhatItCannotTake();
    void clientRefusesAnOwnerItDoesNotSpeak_data();
    void clientRefusesAnOwnerItDoesNotSpeak();
    void statusTravelsWhole();
    void servesOnlyFromAPrivateFolder_data();
    void servesOnlyFromAPrivateFolder();

private:
    // Sends one line on a fresh connection; the owner's first answer after
    // its greeting.
    QJsonObject answerTo(const QByteArray& line);

    QTemporaryDir m_root;
    std::unique_ptr<RobotLink> m_pLink;
    std::unique_ptr<RobotOwnerServer> m_pServer;
};

void OwnerProtocolTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    // A machine without robots.
    QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("sys/bus/usb/devices"))));
    QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("dev"))));
    // Both roots are set before the link is made, so that from its start it looks at the empty
    // tree and not at robots plugged into the machine running the tests.
    qputenv("TAVREL_SYSFS_ROOT", QFile::encodeName(m_root.filePath(QStringLiteral("sys"))));
    qputenv("TAVREL_DEV_ROOT", QFile::encodeName(m_root.filePath(QStringLiteral("dev"))));
    m_pLink.reset(new RobotLink);
    m_pServer.reset(new RobotOwnerServer(*m_pLink, QStringLiteral("the test")));
    QString strWhy;
    QVERIFY2(m_pServer->listen(&strWhy), qPrintable(strWhy));
}

void OwnerProtocolTest::cleanupTestCase()
{
    // The server was given the link by reference, so it goes first.
    m_pServer.reset();
    m_pLink.reset();
}

// Returns an empty object when the connection fails, when two lines do not arrive in time, or when
// more than two have come. The callers' comparisons then fail instead of the test hanging.
QJsonObject OwnerProtocolTest::answerTo(const QByteArray& line)
{
    QLocalSocket socket;
    socket.connectToServer(m_pServer->socketName());
    if (!socket.waitForConnected(2000))
        return QJsonObject();
    QList<QJsonObject> lines;
    QByteArray pending;
    // Sent without waiting for the greeting, which still comes first: lines holds the greeting at
    // 0 and the answer at 1.
    socket.write(line + '\n');
    QElapsedTimer guard;
    guard.start();
    while (lines.size() < 2 && guard.elapsed() < 5000) {
        // The server answers from this thread's event loop, so the wait has to process events; a
        // plain blocking wait on the socket would keep the server from running.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        pending += socket.readAll();
        // A read may end in the middle of a line or bring several. Complete lines are cut off the
        // front and the rest waits for the next read: {"a":1}, a newline and {"b" give one object
        // and leave {"b" pending.
        for (int nEnd = pending.indexOf('\n'); nEnd >= 0; nEnd = pending.indexOf('\n')) {
            // A line that does not parse becomes an empty object but still counts as a line.
            lines << QJsonDocument::fromJson(pending.left(nEnd)).object();
            pending.remove(0, nEnd + 1);
        }
    }
    return lines.size() == 2 ? lines.at(1) : QJsonObject();
}

void OwnerProtocolTest::answersWhatItCannotTake_data()
{
    // key and value name one field of the answer and its expected text; problem is a part of the
    // explanation that must come with it.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("problem");
    QTest::newRow("not JSON") << QByteArray("send file please") << "reply"
                              << "error"
                              << "not JSON";
    // Valid JSON, but an array at the top level, so it gets past the parser and is refused for its
    // shape.
    QTest::newRow("not an object") << QByteArray("[1, 2]") << "reply"
                                   << "error"
                                   << "not a JSON object";
    QTest::newRow("unknown request") << QByteArray(R"({"request":"fly"})") << "reply"
                                     << "error"
                                     << "does not take the request \"fly\"";
    QTest::newRow("raise, not a window") << QByteArray(R"({"request":"raise"})") << "reply"
                                         << "error"
                                         << "does not take the request \"raise\"";
    QTest::newRow("frame not base64") << QByteArray(R"({"request":"cmd","frame":"!!"})") << "reply"
                                      << "error"
                                      << "\"frame\" must be the bytes in base64";
    // Name and data are both present, leaving the command as the one thing to complain about. The
    // next row does the same for the name.
    QTest::newRow("file without a command")
        << QByteArray(R"({"request":"send-file","name":"a","data":"AA=="})") << "reply"
        << "error"
        << "\"cmd\" must be a number";
    QTest::newRow("file without a name") << QByteArray(R"({"request":"send-file","cmd":3,"data":"AA=="})") << "reply"
                                         << "error"
                                         << "\"name\" must be the file's name";
    // A well-formed request, so it gets as far as the link. The refusal then comes as an event and
    // not as an error reply, and the test also checks its reason and exit status.
    QTest::newRow("no robot") << QByteArray(R"({"request":"cmd","frame":"+q8ABAUAAAAJ7Q=="})") << "event"
                              << "refused"
                              << "";
}

void OwnerProtocolTest::answersWhatItCannotTake()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, problem);
    const QJsonObject answer = answerTo(line);
    QCOMPARE(answer.value(key).toString(), value);
    // Only a part of the text is compared; the whole answer is printed when it does not match.
    QVERIFY2(answer.value(QStringLiteral("problem")).toString().contains(problem),
             QJsonDocument(answer).toJson().constData());
    if (value == QLatin1String("refused")) {
        QCOMPARE(answer.value(QStringLiteral("refusal")).toString(), QStringLiteral("not-connected"));
        QCOMPARE(answer.value(QStringLiteral("exit-status")).toInt(), 3);
    }
}

void OwnerProtocolTest::clientRefusesAnOwnerItDoesNotSpeak_data()
{
    QTest::addColumn<QJsonObject>("greeting");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("ours") << RobotOwnerProtocol::greeting(QStringLiteral("x"), 1) << true;
    // A higher minor version under the same major 1 is still accepted; the next row changes the
    // major to 2 and is refused.
    QTest::newRow("a newer minor version")
        << QJsonObject{{"protocol", "tavrel-owner"}, {"major", 1}, {"minor", 7}} << true;
    QTest::newRow("another major version")
        << QJsonObject{{"protocol", "tavrel-owner"}, {"major", 2}, {"minor", 0}} << false;
    // The major version is the accepted one, so the protocol name alone decides.
    QTest::newRow("another protocol") << QJsonObject{{"protocol", "mqtt"}, {"major", 1}} << false;
    QTest::newRow("no greeting") << QJsonObject() << false;
}

void OwnerProtocolTest::clientRefusesAnOwnerItDoesNotSpeak()
{
    QFETCH(QJsonObject, greeting);
    QFETCH(bool, accepted);
    QString strWhy;
    QCOMPARE(RobotOwnerProtocol::acceptGreeting(greeting, &strWhy), accepted);
    // A refusal must give a reason and an acceptance must leave none.
    QCOMPARE(strWhy.isEmpty(), accepted);
}

void OwnerProtocolTest::statusTravelsWhole()
{
    // Fills a status, sends it through the JSON text used on the wire and compares what comes
    // back. The whole wording is compared through text(), the device and error kind on their own.
    RobotLinkStatus status;
    status.problem = RobotLinkStatus::Problem::Busy;
    status.device.kind = RobotDevice::Kind::Hid;
    status.device.nVid = 0x0483;
    status.device.nPid = 0x5750;
    status.device.strPort = QStringLiteral("/dev/hidraw3");
    status.device.strSerialNumber = QStringLiteral("RL0002");
    status.systemError = RobotSystemError::fromCode(5);
    status.strHolder = QStringLiteral("minicom (pid 4242)");
    // Appended once the device is filled in, because the list stores a copy that later changes
    // would not reach.
    status.presentDevices << status.device;
    // Goes through encoded bytes and not just the JSON object, so a value lost in writing or
    // parsing the text would show.
    const RobotLinkStatus back = RobotOwnerProtocol::statusFromJson(
        QJsonDocument::fromJson(RobotOwnerProtocol::encode(RobotOwnerProtocol::toJson(status))).object());
    QCOMPARE(back.text(), status.text());
    QVERIFY(back.device.isSameDevice(status.device));
    QCOMPARE(back.systemError.kind, status.systemError.kind);
    QCOMPARE(back.presentDevices.size(), 1);
}

void OwnerProtocolTest::servesOnlyFromAPrivateFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("problem");
    QTest::newRow("not set") << QString() << 0 << "XDG_RUNTIME_DIR is not set";
    // The modes are octal. 0755 lets group and others read and enter the folder; 0700 leaves it to
    // its owner alone.
    QTest::newRow("open to others") << "run" << 0755 << "open to other users (mode 755";
    // Mode 0600 is closed to other users, so the refusal has to come from its not being a folder.
    QTest::newRow("a file") << "file" << 0600 << "is not a folder";
    QTest::newRow("private") << "run" << 0700 << "";
}

void OwnerProtocolTest::servesOnlyFromAPrivateFolder()
{
    QFETCH(QString, folder);
    QFETCH(int, mode);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const QString strPath = dir.filePath(folder);
    if (folder == QLatin1String("file")) {
        QFile file(strPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (!folder.isEmpty()) {
        QVERIFY(QDir().mkpath(strPath));
    }
    if (!folder.isEmpty())
        QCOMPARE(chmod(QFile::encodeName(strPath).constData(), static_cast<mode_t>(mode)), 0);
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    if (folder.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(strPath));
    // Made after the variable is changed, so the constructor and listen() see the same value.
    RobotOwnerServer server(*m_pLink, QStringLiteral("another test"));
    QString strWhy;
    // Kept and checked only further down: a failed check returns at once and would skip the line
    // that sets the variable again, which later tests would notice.
    const bool bServing = server.listen(&strWhy);
    qputenv("XDG_RUNTIME_DIR", saved);
    QCOMPARE(bServing, problem.isEmpty());
    QVERIFY2(strWhy.contains(problem), qPrintable(strWhy));
    // Nothing is made where it is not private.
    if (!bServing && folder == QLatin1String("run"))
        QVERIFY(!QFileInfo::exists(strPath + QStringLiteral("/tavrel")));
}

QTEST_MAIN(OwnerProtocolTest)
#include "tst_ownerprotocol.moc"
