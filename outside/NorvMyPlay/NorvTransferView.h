#pragma once

#include "NorvMyPlayGlobal.h"

#include "RobotLink.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class NorvTransferSession;
class QLabel;
class QProgressBar;
class QPushButton;

// The progress of the file sends of the panels' session (bytes, percent,
// time left), their Stop button and their outcome. While a send runs it
// asks before the window closes.
class NORVMYPLAY_EXPORT NorvTransferView : public QWidget
{
    Q_OBJECT

public:
    explicit NorvTransferView(QWidget* parent = nullptr);
    ~NorvTransferView() override;

    // False, with the reason shown, when the file cannot be read or carried
    // or another send is running.
    bool sendFile(const QString& strPath);
    void stop();
    // Stop as the user asks for it: a file sent without its announcement
    // is stopped only once the user knows what the robot may make of it.
    void stopByHand();
    void stopAndWait();

    bool isBusy() const;
    QString statusText() const;
    // Shows a refusal or failure of a send asked for elsewhere, over an
    // emptied bar; clearError takes it back once what it spoke of changed.
    void showError(const QString& strText);
    void clearError();
    // Before the link is closed by hand: true when no send runs, or the user
    // chose to stop it (it is then stopped and joined); false to keep it.
    bool confirmDisconnect();
    // The same before the link moves to another robot.
    bool confirmRobotChange();

signals:
    void sigBusyChanged(bool bBusy);

protected:
    void showEvent(QShowEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private slots:
    void onStarted();
    void onProgress(qint64 nSent, qint64 nTotal, qint64 nMsLeft);
    void onFinished(RobotLink::Outcome outcome);
    void onLinkState(bool bConnected);

private:
    bool confirmClose();
    bool askToStop(const QString& strQuestion);
    static QString unannouncedStopNote();
    void showStatus(const QString& strText, bool bError);

    std::shared_ptr<NorvTransferSession> m_pSession;
    QProgressBar* m_pProgress = nullptr;
    QLabel* m_pStatus = nullptr;
    QPushButton* m_pStopButton = nullptr;
    QPointer<QWidget> m_pWatchedWindow;
    bool m_bShowingFile = false;
    bool m_bInterruptShown = false;
    bool m_bErrorShown = false;
};
