#pragma once

#include "NorvMyPlayGlobal.h"

#include "RobotLink.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The progress of a panel's sends (bytes, percent, time left), their Stop
// button and their outcome. The sends are the link's jobs; this view only
// shows them.
class NORVMYPLAY_EXPORT NorvTransferView : public QWidget
{
    Q_OBJECT

public:
    // pLink runs the sends.
    explicit NorvTransferView(RobotLink* pLink, QWidget* parent = nullptr);
    ~NorvTransferView() override;

    // False, with the reason shown, when the file cannot be read or carried
    // or another send is running. With bAnnounce the file's name and chunk
    // count go out first.
    bool SendFile(int nCmdId, const QString& strPath, bool bAnnounce);
    bool SendFrame(const QByteArray& frame);
    void Stop();
    // The link went down: the running send ends with a visible message. While
    // the view is hidden nobody waits for the GUI, so the thread is joined
    // at once (a window destroyed without being closed stays safe).
    void OnLinkLost();
    // Also done when the window closes or the application quits, before the
    // controller can go away under a running send.
    void StopAndWait();

    bool isBusy() const;
    QString StatusText() const;

signals:
    void sigLog(const QString& strLine);
    void sigBusyChanged(bool bBusy);

protected:
    void showEvent(QShowEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private slots:
    void onProgress(qint64 nSent, qint64 nTotal, int nChunksSent, int nChunksTotal, qint64 nMsLeft);
    void onFinished(RobotLink::Outcome outcome);

private:
    enum class Job { None, File, Frame };

    bool refused(RobotLink::Refusal refusal);
    void showStatus(const QString& strText, bool bError);
    void setBusy(Job job);

    // Its owner may destroy it first, while both go.
    QPointer<RobotLink> m_pLink;
    QProgressBar* m_pProgress = nullptr;
    QLabel* m_pStatus = nullptr;
    QPushButton* m_pStopButton = nullptr;
    QPointer<QWidget> m_pWatchedWindow;
    Job m_job = Job::None;
    bool m_bLinkLost = false;
    QString m_strName;
    qint64 m_nSent = 0;
    qint64 m_nTotal = 0;
};
