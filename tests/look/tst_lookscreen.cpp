// The program as a user sees it: started on a real X server (Xvfb), its
// screen grabbed and its title bar checked pixel by pixel. With the simulated
// robot built, the program runs against it and must come to show the link.
// The screenshots are kept in the build folder.
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

const QRgb kTitleBar = qRgb(0x29, 0x47, 0x65);
const QRgb kHighlight = qRgb(0x3E, 0xA5, 0xD2);
const QRgb kGreyText = qRgb(0x94, 0xA3, 0xB2);
const QRgb kWhite = qRgb(0xFF, 0xFF, 0xFF);
const QSize kTitleBarSize(1000, 60);
const QSize kNavigationButtonSize(120, 60);
// Navigation buttons are 120 wide with 16 between them.
const int kNavigationButtonStep = 136;
// The connect and window buttons sit in the right end of the title bar.
const int kRightControlsWidth = 180;
const int kStartTimeoutMs = 30000;
const int kLinkTimeoutMs = 20000;

QRect boundingBoxOf(const QImage& image, const QRect& area, QRgb colour)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            if ((line[x] & RGB_MASK) == (colour & RGB_MASK))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

int countColour(const QImage& image, const QRect& area, QRgb colour)
{
    int nCount = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            nCount += (image.pixel(x, y) & RGB_MASK) == (colour & RGB_MASK);
    }
    return nCount;
}

// The link icons are scaled into the button and blend with its blue; they
// are told apart by their tint: the linked one green, the broken one warm.
enum class Tint { Green, Warm };

int countTinted(const QImage& image, const QRect& area, Tint tint)
{
    int nCount = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            const bool bGreen = qGreen(pixel) - qRed(pixel) >= 40 && qGreen(pixel) >= qBlue(pixel);
            const bool bWarm = qRed(pixel) - qBlue(pixel) >= 40;
            nCount += (tint == Tint::Green) ? bGreen : bWarm;
        }
    }
    return nCount;
}

// Pixels of the area that differ from its background colour.
QVector<bool> inkMask(const QImage& image, const QRect& area, QRgb background)
{
    QVector<bool> mask;
    mask.reserve(area.width() * area.height());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            mask << ((image.pixel(x, y) & RGB_MASK) != (background & RGB_MASK));
    }
    return mask;
}

int countDifferences(const QVector<bool>& a, const QVector<bool>& b)
{
    int nCount = 0;
    for (int i = 0; i < a.size() && i < b.size(); ++i)
        nCount += a[i] != b[i];
    return nCount;
}

int countSet(const QVector<bool>& mask)
{
    return static_cast<int>(std::count(mask.begin(), mask.end(), true));
}

QRect leftHalf(const QRect& rect)
{
    return QRect(rect.left(), rect.top(), rect.width() / 2, rect.height());
}

QRect rightHalf(const QRect& rect)
{
    return QRect(rect.left() + rect.width() / 2, rect.top(), rect.width() - rect.width() / 2, rect.height());
}

}  // namespace

class LookScreenTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void titleBarHasItsColour();
    void navigationButtons_data();
    void navigationButtons();
    void chineseTextRendersAsGlyphs();
    void connectButtonShowsALinkIcon();
    void simulatedRobotShowsTheLink();

private:
    bool startXServer(QString& strError);
    bool startRobotSimulator(QString& strError);
    bool grabScreen(QImage& screen, QString& strError);
    QRect findTitleBar(const QImage& screen) const;
    QRect connectArea() const;
    QRect navigationButton(int nIndex) const;
    void saveScreenshot(const QImage& screen, const QString& name);
    static void stopProcess(QProcess& process);

    QTemporaryDir m_tempDir;
    QProcess m_xServer;
    QProcess m_robotSim;
    QProcess m_program;
    QString m_strDisplay;
    QImage m_screen;
    QRect m_titleBar;
    QRect m_myPlayButton;
    bool m_bWithRobot = false;
};

void LookScreenTest::initTestCase()
{
    QVERIFY(m_tempDir.isValid());
    QString strError;
    QVERIFY2(startXServer(strError), qPrintable(strError));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
#ifdef TAVREL_ROBOT_SIM
    QVERIFY2(startRobotSimulator(strError), qPrintable(strError));
    m_bWithRobot = true;
#else
    // No robot: an empty device tree, so whatever is plugged into this
    // machine stays out of the picture.
    QVERIFY(QDir().mkpath(m_tempDir.filePath("sys/bus/usb/devices")));
    QVERIFY(QDir().mkpath(m_tempDir.filePath("dev")));
#endif
    env.insert("TAVREL_SYSFS_ROOT", m_tempDir.filePath("sys"));
    env.insert("TAVREL_DEV_ROOT", m_tempDir.filePath("dev"));
    env.insert("DISPLAY", m_strDisplay);
    env.insert("QT_QPA_PLATFORM", "xcb");
    m_program.setProcessEnvironment(env);
    m_program.setProcessChannelMode(QProcess::ForwardedChannels);
    m_program.start(TAVREL_PROGRAM, QStringList());
    QVERIFY2(m_program.waitForStarted(), qPrintable(m_program.errorString()));

    // Wait until the window is up and painted, then once more so the shot
    // is not taken halfway through a paint.
    QElapsedTimer timer;
    timer.start();
    while (m_titleBar.isEmpty() && timer.elapsed() < kStartTimeoutMs) {
        QVERIFY2(m_program.state() == QProcess::Running, "the program ended on start-up");
        QTest::qWait(300);
        QVERIFY2(grabScreen(m_screen, strError), qPrintable(strError));
        m_titleBar = findTitleBar(m_screen);
    }
    saveScreenshot(m_screen, "look-startup");
    QVERIFY2(!m_titleBar.isEmpty(), "no title bar of 1000 x 60 in #294765 appeared on the screen");
    QTest::qWait(300);
    QVERIFY2(grabScreen(m_screen, strError), qPrintable(strError));
    saveScreenshot(m_screen, "look-startup");
    m_myPlayButton = boundingBoxOf(m_screen, m_titleBar, kHighlight);
}

void LookScreenTest::cleanupTestCase()
{
    stopProcess(m_program);
    if (m_robotSim.state() == QProcess::Running) {
        m_robotSim.write("quit\n");
        m_robotSim.closeWriteChannel();
        if (!m_robotSim.waitForFinished(5000))
            stopProcess(m_robotSim);
    }
    stopProcess(m_xServer);
}

void LookScreenTest::titleBarHasItsColour()
{
    QCOMPARE(m_titleBar.size(), kTitleBarSize);
    // Labels and buttons cover part of it; the rest is the bar's own colour.
    const int nBarPixels = countColour(m_screen, m_titleBar, kTitleBar);
    QVERIFY2(nBarPixels > kTitleBarSize.width() * kTitleBarSize.height() * 6 / 10,
             qPrintable(QString::number(nBarPixels)));
}

void LookScreenTest::navigationButtons_data()
{
    QTest::addColumn<int>("nIndex");
    QTest::addColumn<QRgb>("background");
    QTest::addColumn<QRgb>("text");

    QTest::newRow("我的演出") << 0 << kHighlight << kWhite;
    QTest::newRow("我的下载") << 1 << kTitleBar << kGreyText;
    QTest::newRow("我的定制") << 2 << kTitleBar << kGreyText;
}

void LookScreenTest::navigationButtons()
{
    QFETCH(int, nIndex);
    QFETCH(QRgb, background);
    QFETCH(QRgb, text);

    QCOMPARE(m_myPlayButton.size(), kNavigationButtonSize);
    QCOMPARE(m_myPlayButton.top(), m_titleBar.top());
    const QRect button = navigationButton(nIndex);
    QVERIFY(m_titleBar.contains(button));

    const int nArea = button.width() * button.height();
    QVERIFY2(countColour(m_screen, button, background) > nArea * 8 / 10, "background");
    // The glyphs' full-coverage pixels carry the exact text colour.
    const int nTextPixels = countColour(m_screen, button, text);
    QVERIFY2(nTextPixels >= 40, qPrintable(QStringLiteral("%1 text pixels").arg(nTextPixels)));
    // The text sits inside the button, away from its edges.
    const QRect textBox = boundingBoxOf(m_screen, button, text);
    QVERIFY(button.adjusted(8, 8, -8, -8).contains(textBox));
}

void LookScreenTest::chineseTextRendersAsGlyphs()
{
    // "我的下载" and "我的定制" share their first two characters. Drawn as
    // glyphs, the first halves match and the second halves differ; drawn as
    // missing-glyph boxes, all four characters of both look alike.
    const QRect download = navigationButton(1);
    const QRect custom = navigationButton(2);
    const QVector<bool> downloadFirst = inkMask(m_screen, leftHalf(download), kTitleBar);
    const QVector<bool> customFirst = inkMask(m_screen, leftHalf(custom), kTitleBar);
    const QVector<bool> downloadSecond = inkMask(m_screen, rightHalf(download), kTitleBar);
    const QVector<bool> customSecond = inkMask(m_screen, rightHalf(custom), kTitleBar);

    QVERIFY(countSet(downloadFirst) >= 60);
    QCOMPARE(countDifferences(downloadFirst, customFirst), 0);
    const int nDifferent = countDifferences(downloadSecond, customSecond);
    QVERIFY2(nDifferent >= 40, qPrintable(QStringLiteral("second halves differ in %1 pixels").arg(nDifferent)));

    // A glyph is not a hollow box: the ink of "我" and "的" is not the
    // same shape either.
    const QRect firstHalf = leftHalf(download);
    const QVector<bool> wo = inkMask(m_screen, leftHalf(firstHalf), kTitleBar);
    const QVector<bool> de = inkMask(m_screen, rightHalf(firstHalf), kTitleBar);
    QVERIFY(countDifferences(wo, de) >= 40);
}

void LookScreenTest::connectButtonShowsALinkIcon()
{
    const int nLinked = countTinted(m_screen, connectArea(), Tint::Green);
    const int nBroken = countTinted(m_screen, connectArea(), Tint::Warm);
    // Exactly one of the two icons, and visibly.
    QVERIFY2((nLinked >= 8) != (nBroken >= 8),
             qPrintable(QStringLiteral("linked %1, broken %2").arg(nLinked).arg(nBroken)));
    if (!m_bWithRobot)
        QVERIFY(nBroken >= 8);
}

void LookScreenTest::simulatedRobotShowsTheLink()
{
    if (!m_bWithRobot)
        QSKIP("the simulated robot is not built");
    QElapsedTimer timer;
    timer.start();
    QImage screen = m_screen;
    QString strError;
    while (countTinted(screen, connectArea(), Tint::Green) < 8 && timer.elapsed() < kLinkTimeoutMs) {
        QTest::qWait(300);
        QVERIFY2(grabScreen(screen, strError), qPrintable(strError));
    }
    saveScreenshot(screen, "look-robot");
    QVERIFY2(countTinted(screen, connectArea(), Tint::Green) >= 8, "the connected icon never appeared");
    QVERIFY(countTinted(screen, connectArea(), Tint::Warm) < 8);
}

bool LookScreenTest::startXServer(QString& strError)
{
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty()) {
        strError = "Xvfb is not installed (scripts/install-deps installs it)";
        return false;
    }
    // The server picks a free display itself and tells it on fd 1.
    m_xServer.setProcessChannelMode(QProcess::SeparateChannels);
    m_xServer.start(xvfb, {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
    if (!m_xServer.waitForStarted()) {
        strError = "Xvfb: " + m_xServer.errorString();
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (!m_xServer.canReadLine() && timer.elapsed() < 15000) {
        if (!m_xServer.waitForReadyRead(1000) && m_xServer.state() != QProcess::Running) {
            strError = "Xvfb ended: " + QString::fromLocal8Bit(m_xServer.readAllStandardError());
            return false;
        }
    }
    const QByteArray number = m_xServer.readLine().trimmed();
    if (number.isEmpty()) {
        strError = "Xvfb did not report its display";
        return false;
    }
    m_strDisplay = ":" + QString::fromLatin1(number);
    return true;
}

bool LookScreenTest::startRobotSimulator(QString& strError)
{
#ifdef TAVREL_ROBOT_SIM
    m_robotSim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_robotSim.start(TAVREL_ROBOT_SIM, {"--root", m_tempDir.path()});
    if (!m_robotSim.waitForStarted()) {
        strError = "robot-sim: " + m_robotSim.errorString();
        return false;
    }
    // The export lines come once the device tree is in place.
    QElapsedTimer timer;
    timer.start();
    QByteArray output;
    while (!output.contains("export TAVREL_DEV_ROOT") && timer.elapsed() < 15000) {
        if (!m_robotSim.waitForReadyRead(1000) && m_robotSim.state() != QProcess::Running)
            break;
        output += m_robotSim.readAllStandardOutput();
    }
    if (!output.contains("export TAVREL_DEV_ROOT")) {
        strError = "robot-sim did not start: " + QString::fromLocal8Bit(output);
        return false;
    }
    // Its report lines are not needed; drain them so it never blocks writing.
    connect(&m_robotSim, &QProcess::readyReadStandardOutput, this, [this] { m_robotSim.readAllStandardOutput(); });
    return true;
#else
    strError = "the simulated robot is not built";
    return false;
#endif
}

bool LookScreenTest::grabScreen(QImage& screen, QString& strError)
{
    const QString path = m_tempDir.filePath("screen.png");
    QProcess grab;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_strDisplay);
    env.insert("QT_QPA_PLATFORM", "xcb");
    // What Qt keeps until exit is no concern of this test's.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    grab.setProcessEnvironment(env);
    grab.start(TAVREL_GRABBER, {path});
    if (!grab.waitForFinished(15000) || grab.exitStatus() != QProcess::NormalExit || grab.exitCode() != 0) {
        strError = "look_grab failed: " + QString::fromLocal8Bit(grab.readAllStandardError());
        return false;
    }
    screen = QImage(path).convertToFormat(QImage::Format_RGB32);
    if (screen.isNull()) {
        strError = "look_grab wrote no image";
        return false;
    }
    return true;
}

QRect LookScreenTest::findTitleBar(const QImage& screen) const
{
    // The panels may use the colour for text too; the bar is where whole
    // rows of it are.
    QRect box;
    for (int y = 0; y < screen.height(); ++y) {
        const QRect row(0, y, screen.width(), 1);
        if (countColour(screen, row, kTitleBar) >= kTitleBarSize.width() / 2)
            box |= boundingBoxOf(screen, row, kTitleBar);
    }
    return box.size() == kTitleBarSize ? box : QRect();
}

QRect LookScreenTest::connectArea() const
{
    return QRect(m_titleBar.right() - kRightControlsWidth, m_titleBar.top(), kRightControlsWidth, m_titleBar.height());
}

QRect LookScreenTest::navigationButton(int nIndex) const
{
    return m_myPlayButton.translated(kNavigationButtonStep * nIndex, 0);
}

void LookScreenTest::saveScreenshot(const QImage& screen, const QString& name)
{
    const QString dir = QStringLiteral(TAVREL_SCREENSHOT_DIR);
    if (!QDir().mkpath(dir)) {
        qWarning("cannot create %s", qPrintable(dir));
        return;
    }
    const QString path = dir + "/" + name + ".png";
    if (!screen.isNull() && !screen.save(path))
        qWarning("cannot write %s", qPrintable(path));
}

void LookScreenTest::stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QTEST_MAIN(LookScreenTest)
#include "tst_lookscreen.moc"
