#pragma once

#include "NorvMyPlayGlobal.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

class NorvTransferWorker;
class QLabel;
class QProgressBar;
class QPushButton;

// The progress of the panel's sends (bytes, percent, time left), their Stop
// button and their outcome. Owns the worker that runs the sends.
class NORVMYPLAY_EXPORT NorvTransferView : public QWidget
{
    Q_OBJECT

public:
    explicit NorvTransferView(QWidget* parent = nullptr);
    ~NorvTransferView() override;

    // False, with the reason shown, when the file cannot be read or carried
    // or another send is running.
    bool SendFile(int nCmdId, const QString& strPath);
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
    void onProgress(qint64 nSent, qint64 nTotal);
    void onFinished(bool bCompleted);

private:
    enum class Job { None, File, Frame };

    void showStatus(const QString& strText, bool bError);
    void setBusy(Job job);
    QString timeLeftText(qint64 nSent, qint64 nTotal) const;

    NorvTransferWorker* m_pWorker = nullptr;
    QProgressBar* m_pProgress = nullptr;
    QLabel* m_pStatus = nullptr;
    QPushButton* m_pStopButton = nullptr;
    QElapsedTimer m_clock;
    QPointer<QWidget> m_pWatchedWindow;
    Job m_job = Job::None;
    bool m_bLinkLost = false;
    QString m_strName;
    qint64 m_nSent = 0;
    qint64 m_nTotal = 0;
};
