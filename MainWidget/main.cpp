#include "mainwindow.h"
#include "runningwindow.h"
#include "windowlanguage.h"

#include "RobotDevice.h"
#include "TavrelQtCompat.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <cstdio>
#include <cstring>

namespace {
// --help and --version answer in a terminal without a display, so they are
// handled before the window's application object needs one.
bool asksForHelpOrVersion(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        for (const char* pszOption : {"-h", "--help", "--help-all", "-help", "-?", "-v", "--version"}) {
            if (std::strcmp(argv[i], pszOption) == 0)
                return true;
        }
    }
    return false;
}

int showHelpOrVersion(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("TavrelControl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVREL_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The control centre for a robot attached by USB: opens the link when the robot is plugged in,\n"
        "shows its state in the title bar, and sends commands and files to the robot. It looks for\n"
        "%1.\n"
        "\n"
        "The window speaks English in English locales and Chinese in Chinese ones and in the C locale;\n"
        "other languages get English. Qt's own options (-platform, -style, ...) are accepted.\n"
        "\n"
        "Environment:\n"
        "  TAVREL_SYSFS_ROOT   where USB devices are looked up (default /sys); when set, a device tree\n"
        "                      such as robot-sim's is watched instead of udev\n"
        "  TAVREL_DEV_ROOT     where device nodes are opened (default /dev)")
                                         .arg(RobotDevice::lookedForText()));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(
        QStringLiteral("device"),
        QStringLiteral("The robot to drive when several are plugged in: its serial number, its node (ttyUSB1,\n"
                       "hidraw0) or its /dev path. Without it, the robot last chosen in the window's picker\n"
                       "(remembered by serial number), else the first robot found."),
        QStringLiteral("SPEC")));
    parser.addOption(QCommandLineOption(QStringLiteral("verbose"),
                                        QStringLiteral("The link's debug lines (every frame sent, every device looked at) on "
                                                       "stderr; QT_LOGGING_RULES=\"tavrel.*.debug=true\" does the same.")));
    parser.process(app);
    return 0;
}

// The link's debug lines are off unless asked for: one line per frame would
// fill the journal of a program started from the menu.
void turnOnDebugLinesIfAsked(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--verbose") == 0)
            QLoggingCategory::setFilterRules(QStringLiteral("tavrel.*.debug=true"));
    }
}

// --device SPEC or --device=SPEC; false when the option is there without a
// robot named.
bool chosenRobot(int argc, char* argv[], QString* pSpec)
{
    const char* const pszOption = "--device";
    const size_t nOptionLength = std::strlen(pszOption);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], pszOption) == 0) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0')
                return false;
            *pSpec = QString::fromLocal8Bit(argv[i + 1]);
        } else if (std::strncmp(argv[i], pszOption, nOptionLength) == 0 && argv[i][nOptionLength] == '=') {
            *pSpec = QString::fromLocal8Bit(argv[i] + nOptionLength + 1);
            if (pSpec->isEmpty())
                return false;
        }
    }
    return true;
}
}

int main(int argc, char* argv[])
{
    if (asksForHelpOrVersion(argc, argv))
        return showHelpOrVersion(argc, argv);
    turnOnDebugLinesIfAsked(argc, argv);
    QString strDevice;
    if (!chosenRobot(argc, argv, &strDevice)) {
        std::fputs("TavrelControl: --device needs a robot: its serial number, its node (ttyUSB1, hidraw0) or its "
                   "/dev path; `tavrelctl list` shows the robots present\n",
                   stderr);
        return 2;
    }

    // At a scale factor above 1 the images come from their @2x drawings.
    TavrelQt::UseHighDpiPixmaps();
    QApplication app(argc, argv);
    // A steady text cursor: a blinking one wakes the program twice a second
    // while it waits for a robot with the file field focused.
    QApplication::setCursorFlashTime(0);
    QString strError;
    if (!WindowLanguage::install(&app, WindowLanguage::forSystem(), &strError))
        qWarning("TavrelControl: %s", qPrintable(strError));
    QString strRunning;
    if (RunningWindow::bringForward(strDevice, &strRunning)) {
        std::fprintf(stderr, "TavrelControl: already running (%s); brought its window forward\n",
                     qPrintable(strRunning));
        return 0;
    }
    int nResult = 0;
    {
        MainWindow window;
        if (!strDevice.isEmpty())
            window.chooseRobot(strDevice);
        // Without it the window works as before; tavrelctl then finds the
        // robot busy, as the warning says.
        window.serveOtherPrograms(nullptr);
        window.show();
        app.installNativeEventFilter(&window);
        nResult = app.exec();
    }
    return nResult;
}
