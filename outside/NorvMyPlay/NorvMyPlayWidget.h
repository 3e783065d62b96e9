#pragma once

#include "NorvMyPlayGlobal.h"

#include <QWidget>

class QLabel;

// The play panel hosted by the main window. It is told the link state on
// every connection notification.
class NORVMYPLAY_EXPORT NorvMyPlayWidget : public QWidget
{
    Q_OBJECT

public:
    explicit NorvMyPlayWidget(QWidget* parent = nullptr);
    ~NorvMyPlayWidget() override;

    void EnableControlWindow(bool bEnable);
    void SetWindowByConnectState(bool bConnected);

    bool isConnectedShown() const;

signals:
    void sigControlWindowEnabled(bool bEnable);
    void sigConnectStateShown(bool bConnected);

private:
    QLabel* m_pStateLabel = nullptr;
    bool m_bConnected = false;
};
