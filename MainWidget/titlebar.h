#pragma once

#include <QWidget>

namespace Ui {
class titlebar;
}

class QPaintEvent;

// The frameless window's own title bar: logo, caption, navigation buttons,
// the connect button that shows the link state, minimise and close.
class titlebar : public QWidget
{
    Q_OBJECT

public:
    explicit titlebar(QWidget* parent);
    ~titlebar() override;

signals:
    void SigMyPlay();
    void SigMyDownload();
    void SigMyCustom();
    void SigConnect();
    void SigClose();
    void SigMin();
    void SigAbout();

public slots:
    void onConnectToRobot(bool bConnect);
    // Named in the bar's tooltip while connected; empty: none.
    void setRobotInUse(const QString& strRobot);

private slots:
    void on_pBMyPlay_clicked();
    void on_pBMyDownLoad_clicked();
    void on_pBMyCustom_clicked();
    void on_pBConnect_clicked();
    void on_pBClose_clicked();
    void on_pBMin_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showComingSoonNotice();
    void fitConnectButton();
    void updateToolTips();

    Ui::titlebar* ui;
    bool m_bConnected = false;
    QString m_strRobot;
};
