#pragma once

#include "TavrelQtCompat.h"
#include "ktObserverBase.h"

#include <QAbstractNativeEventFilter>
#include <QMainWindow>
#include <QPoint>

namespace Ui {
class MainWindow;
}

class NorvMyPlayWidget;
class NorvActionLibWidget;
class titlebar;

// The frameless main window: hosts the panels, glues the title bar to the
// robot controller and forwards device-change messages to it.
class MainWindow : public QMainWindow, public QAbstractNativeEventFilter, public ktLib::ktObserverBase
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, TavrelQt::NativeEventResult* result) override;
    void OnNotify(const ktLib::ktObserverSubjectBase* pSubject, int nMsgId, unsigned long nContext,
                  unsigned int wParam, long lParam) override;
    // The robot to drive (serial number, node or /dev path) for this run:
    // TavrelControl --device.
    void chooseRobot(const QString& strSpec);
    // Serves the robot to the other programs of this user (tavrelctl): their
    // jobs show in the play panel. A second start of the program brings
    // this window forward. False with the reason when it cannot serve.
    bool serveOtherPrograms(QString* pWhy);
    // Shown, raised and given the focus; strDevice chosen when not empty.
    void comeForward(const QString& strDevice);

signals:
    void SigOnConnectToRobot(bool bConnect);

public slots:
    void onMyPlay();
    void onMyDownload();
    void onMyCustom();
    void onConnect();
    void onClose();
    void onMin();
    void onAbout();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void loadStyleSheet();
    bool isOverTitleBar(const QPoint& globalPos) const;

    Ui::MainWindow* ui;
    NorvMyPlayWidget* m_pMyPlayWidget = nullptr;
    titlebar* m_pTitleBar = nullptr;
    NorvActionLibWidget* m_pActionLibWidget = nullptr;
    QPoint m_ptLastMousePos;
    bool m_bLeftButtonDown = false;
};
