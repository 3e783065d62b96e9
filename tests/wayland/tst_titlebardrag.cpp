// The title-bar drag with a real pointer. Under Wayland a client cannot
// place its own window: the drag must ask the compositor to move it, which
// weston's protocol log shows as an xdg_toplevel.move request and the
// program's "tavrel.window" debug line confirms. Weston runs nested in the
// X server (its headless backend has no seat, so nothing could press on the
// window there); the pointer is driven through the X server with xdotool.
// On X11 without a window manager there is no one to ask, and the window
// must follow the mouse itself.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kEnglishTitle = QStringLiteral("Norv  Control Centre");
const QString kSystemMoveLine = QStringLiteral("title bar drag: the window system moves the window");
// The window's fixed size; weston's output gets the same, so the window
// is placed at its top-left corner.
const int kWindowWidth = 1000;
const int kWindowHeight = 620;
// A point of the title bar left of its logo: no button takes the press.
const QPoint kTitleBarGrip(8, 8);
const QPoint kDrag(100, 60);
const int kStartTimeoutMs = 30000;

// Runs a helper program to its end; false with the reason when it fails.
bool runTool(const QString& strProgram, const QStringList& arguments, QByteArray* pOutput, QString* pError)
{
    QProcess process;
    process.start(strProgram, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(20000)) {
        *pError = strProgram + ": " + process.errorString();
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *pError = strProgram + " " + arguments.join(' ') + ": " + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    if (pOutput)
        *pOutput = process.readAllStandardOutput();
    return true;
}

// Presses the left button at `from`, moves in small steps by `by` and
// lets go, as a hand does.
bool dragPointer(const QPoint& from, const QPoint& by, QString* pError)
{
    QStringList arguments{"mousemove", QString::number(from.x()), QString::number(from.y()), "sleep", "0.3",
                          "mousedown", "1", "sleep", "0.2"};
    const int nSteps = 10;
    for (int i = 1; i <= nSteps; ++i) {
        const QPoint at = from + by * i / nSteps;
        arguments << "mousemove" << QString::number(at.x()) << QString::number(at.y()) << "sleep" << "0.05";
    }
    arguments << "sleep" << "0.3" << "mouseup" << "1";
    return runTool(QStandardPaths::findExecutable("xdotool"), arguments, nullptr, pError);
}

// Nothing is read from them afterwards: no need to wait for a tidy end.
// Weston's own clients go when their compositor does.
void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(5000);
}

} // namespace

class TitleBarDragTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void waylandDragAsksTheCompositorToMove();
    void x11DragMovesTheWindow();

private:
    QProcessEnvironment programEnvironment(const QString& strPlatform) const;
    bool startProgram(const QProcessEnvironment& env);
    bool startWeston(QString* pError);
    bool waitForLog(const QRegularExpression& pattern, int nFrom, int* pAt);
    bool windowPosition(QPoint* pPos, QString* pError) const;

    QTemporaryDir m_tempDir;
    QProcess m_weston;
    QProcess m_program;
    QString m_strWestonLog;
    QByteArray m_programOutput;
};

void TitleBarDragTest::initTestCase()
{
    QVERIFY(m_tempDir.isValid());
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "no X server: run under xvfb-run");
    QVERIFY2(!QStandardPaths::findExecutable("xdotool").isEmpty(),
             "xdotool is not installed (scripts/install-deps installs it)");
    // No robot: an empty device tree keeps whatever is plugged in out of it.
    QVERIFY(QDir().mkpath(m_tempDir.filePath("sys/bus/usb/devices")));
    QVERIFY(QDir().mkpath(m_tempDir.filePath("dev")));
}

void TitleBarDragTest::cleanup()
{
    stopProcess(m_program);
    stopProcess(m_weston);
    m_programOutput.clear();
}

QProcessEnvironment TitleBarDragTest::programEnvironment(const QString& strPlatform) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", strPlatform);
    env.insert("TAVREL_SYSFS_ROOT", m_tempDir.filePath("sys"));
    env.insert("TAVREL_DEV_ROOT", m_tempDir.filePath("dev"));
    env.insert("LANG", "en_US.UTF-8");
    env.remove("LC_ALL");
    env.remove("LC_MESSAGES");
    env.remove("LANGUAGE");
    // The program says when the window system moves the window.
    env.insert("QT_LOGGING_RULES", "tavrel.window.debug=true");
    return env;
}

bool TitleBarDragTest::startProgram(const QProcessEnvironment& env)
{
    m_program.setProcessEnvironment(env);
    m_program.setProcessChannelMode(QProcess::MergedChannels);
    m_program.start(TAVREL_PROGRAM, QStringList());
    return m_program.waitForStarted();
}

bool TitleBarDragTest::startWeston(QString* pError)
{
    const QString strWeston = QStandardPaths::findExecutable("weston");
    if (strWeston.isEmpty()) {
        *pError = "weston is not installed (scripts/install-deps installs it)";
        return false;
    }
    // No panel: the whole output is free, so the window lands at its corner.
    QFile config(m_tempDir.filePath("weston.ini"));
    if (!config.open(QIODevice::WriteOnly) || config.write("[shell]\npanel-position=none\n") < 0) {
        *pError = "cannot write " + config.fileName() + ": " + config.errorString();
        return false;
    }
    config.close();
    const QString strRuntime = m_tempDir.filePath("wayland-runtime");
    if (!QDir().mkpath(strRuntime)
        || !QFile::setPermissions(strRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        *pError = "cannot make the runtime folder " + strRuntime;
        return false;
    }
    m_strWestonLog = m_tempDir.filePath("weston.log");
    QFile::remove(m_strWestonLog);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", strRuntime);
    m_weston.setProcessEnvironment(env);
    m_weston.setProcessChannelMode(QProcess::MergedChannels);
    m_weston.start(strWeston, {"--backend=x11-backend.so", "--use-pixman", "--width=" + QString::number(kWindowWidth),
                               "--height=" + QString::number(kWindowHeight), "--socket=tavrel-test",
                               "--idle-time=0", "--config=" + config.fileName(), "--logger-scopes=log,proto",
                               "--log=" + m_strWestonLog});
    if (!m_weston.waitForStarted()) {
        *pError = "weston cannot start: " + m_weston.errorString();
        return false;
    }
    // Clients may connect once the shell is up.
    int nAt = 0;
    if (!waitForLog(QRegularExpression("launching '.*weston-desktop-shell'"), 0, &nAt)
        || !QFile::exists(QDir(strRuntime).filePath("tavrel-test"))) {
        QFile log(m_strWestonLog);
        const QByteArray logText = log.open(QIODevice::ReadOnly) ? log.readAll().right(2000) : QByteArray();
        *pError = "weston cannot start: " + QString::fromLocal8Bit(m_weston.readAll() + logText);
        return false;
    }
    return true;
}

// Waits until weston's log has a line matching `pattern` at or after
// offset nFrom; *pAt is the offset of the match's end.
bool TitleBarDragTest::waitForLog(const QRegularExpression& pattern, int nFrom, int* pAt)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kStartTimeoutMs) {
        QFile log(m_strWestonLog);
        if (log.open(QIODevice::ReadOnly)) {
            const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(log.readAll()), nFrom);
            if (match.hasMatch()) {
                *pAt = static_cast<int>(match.capturedEnd());
                return true;
            }
        }
        if (m_weston.state() != QProcess::Running)
            return false;
        QTest::qWait(100);
    }
    return false;
}

void TitleBarDragTest::waylandDragAsksTheCompositorToMove()
{
    QString strError;
    if (!startWeston(&strError))
        QSKIP(qPrintable(strError));

    QProcessEnvironment env = programEnvironment("wayland");
    env.insert("WAYLAND_DISPLAY", "tavrel-test");
    env.insert("XDG_RUNTIME_DIR", m_tempDir.filePath("wayland-runtime"));
    env.remove("DISPLAY");
    QVERIFY2(startProgram(env), qPrintable(m_program.errorString()));

    // Mapped with its title: the title set on its toplevel, then a buffer
    // attached once the compositor configured it.
    int nAt = 0;
    QVERIFY2(waitForLog(QRegularExpression("xdg_toplevel@\\d+\\.set_title\\(\"" + QRegularExpression::escape(kEnglishTitle)
                                           + "\"\\)"),
                        0, &nAt),
             "the window's title never reached the compositor");
    QVERIFY2(waitForLog(QRegularExpression("xdg_surface@\\d+\\.ack_configure"), 0, &nAt),
             "the compositor never configured the window");
    QVERIFY2(waitForLog(QRegularExpression("wl_surface@\\d+\\.attach\\(wl_buffer@"), nAt, &nAt),
             "the window was never mapped");
    QTest::qWait(500);

    QVERIFY2(dragPointer(kTitleBarGrip, kDrag, &strError), qPrintable(strError));
    QVERIFY2(waitForLog(QRegularExpression("xdg_toplevel@\\d+\\.move\\(wl_seat@"), nAt, &nAt),
             "the drag did not ask the compositor to move the window");
    QTRY_VERIFY_WITH_TIMEOUT((m_programOutput += m_program.readAll()).contains(kSystemMoveLine.toUtf8()), 10000);
    QVERIFY2(m_program.state() == QProcess::Running, m_programOutput.constData());
}

// Where the program's window is on the X screen.
bool TitleBarDragTest::windowPosition(QPoint* pPos, QString* pError) const
{
    QByteArray output;
    if (!runTool(QStandardPaths::findExecutable("xwininfo"), {"-name", kEnglishTitle}, &output, pError))
        return false;
    const QRegularExpressionMatch x = QRegularExpression("Absolute upper-left X:\\s+(-?\\d+)").match(output);
    const QRegularExpressionMatch y = QRegularExpression("Absolute upper-left Y:\\s+(-?\\d+)").match(output);
    if (!x.hasMatch() || !y.hasMatch()) {
        *pError = "xwininfo gave no position: " + QString::fromLocal8Bit(output);
        return false;
    }
    *pPos = QPoint(x.captured(1).toInt(), y.captured(1).toInt());
    return true;
}

void TitleBarDragTest::x11DragMovesTheWindow()
{
    QVERIFY2(!QStandardPaths::findExecutable("xwininfo").isEmpty(),
             "xwininfo is not installed (scripts/install-deps installs x11-utils)");
    QVERIFY2(startProgram(programEnvironment("xcb")), qPrintable(m_program.errorString()));

    QPoint before;
    QString strError;
    QElapsedTimer timer;
    timer.start();
    while (!windowPosition(&before, &strError) && timer.elapsed() < kStartTimeoutMs) {
        QVERIFY2(m_program.state() == QProcess::Running,
                 qPrintable("the program ended on start-up: " + QString::fromLocal8Bit(m_program.readAll())));
        QTest::qWait(200);
    }
    QVERIFY2(windowPosition(&before, &strError), qPrintable(strError));
    QTest::qWait(500);

    QVERIFY2(dragPointer(before + kTitleBarGrip, kDrag, &strError), qPrintable(strError));
    QPoint after;
    QTRY_VERIFY_WITH_TIMEOUT(windowPosition(&after, &strError) && after == before + kDrag, 10000);
    // No window manager to ask: the window moved itself.
    m_programOutput += m_program.readAll();
    QVERIFY2(!m_programOutput.contains(kSystemMoveLine.toUtf8()), m_programOutput.constData());
}

QTEST_GUILESS_MAIN(TitleBarDragTest)
#include "tst_titlebardrag.moc"
