// Saves what the X server's screen shows as a PNG: look_grab OUT.png
// Runs on the xcb platform against $DISPLAY.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        QTextStream(stderr) << "usage: look_grab OUT.png\n";
        return 2;
    }
    QScreen* pScreen = QGuiApplication::primaryScreen();
    if (!pScreen) {
        QTextStream(stderr) << "look_grab: no screen\n";
        return 1;
    }
    const QPixmap shot = pScreen->grabWindow(0);
    if (shot.isNull() || !shot.save(args.at(1), "PNG")) {
        QTextStream(stderr) << "look_grab: cannot grab the screen into " << args.at(1) << "\n";
        return 1;
    }
    return 0;
}
