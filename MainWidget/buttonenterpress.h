#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Enter or Return on a focused push button of one window presses it, as
// Space does: outside dialogs Qt's push buttons ignore both keys.
class ButtonEnterPress : public QObject
{
    Q_OBJECT

public:
    // Watches the application's key presses for the buttons of pWindow; a
    // child of pWindow.
    explicit ButtonEnterPress(QWidget* pWindow);
    ~ButtonEnterPress() override;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    QPointer<QWidget> m_pWindow;
};
