#include "mainwindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    int nResult = 0;
    {
        MainWindow window;
        window.show();
        app.installNativeEventFilter(&window);
        nResult = app.exec();
    }
    return nResult;
}
