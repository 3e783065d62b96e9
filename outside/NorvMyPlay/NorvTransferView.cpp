/*
 * Shows the shared session's send in a progress bar, a status line and a Stop button, and asks the
 * user before an action cuts a send off. Requests go down to NorvTransferSession and the display
 * follows its signals, so a send begun elsewhere on the same session shows here too. A file passes
 * through onStarted(), onProgress() and onFinished(); a command frame leaves the bar and the
 * button idle. m_bShowingFile, m_bInterruptShown and m_bErrorShown record what the status line is
 * about and so what may replace it. An event filter on the window holds its close until the send
 * is stopped and joined.
 */
#include "NorvTransferView.h"

#include "NorvPanelStyle.h"
#include "NorvTransferSession.h"
#include "NorvWholeTextLabel.h"
#include "TavrelCommon.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

namespace {
// Rounds up to whole seconds, so the display does not reach zero while time is left: 3660001 ms
// becomes 3661 s, which is 1 hour, 1 minute and 1 second.
QString timeText(qint64 nMs)
{
    const qint64 nSeconds = (nMs + 999) / 1000;
    return FormatHms(static_cast<int>(nSeconds / 3600), static_cast<int>(nSeconds / 60 % 60),
                     static_cast<int>(nSeconds % 60));
}
}

NorvTransferView::NorvTransferView(QWidget* parent)
    : QWidget(parent)
    , m_pSession(NorvTransferSession::shared())
{
    setObjectName(QStringLiteral("NorvTransferView"));
    auto* pLayout = new QGridLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->setHorizontalSpacing(6);
    pLayout->setVerticalSpacing(4);
    m_pProgress = new QProgressBar(this);
    m_pProgress->setObjectName(QStringLiteral("progressTransfer"));
    m_pProgress->setRange(0, 100);
    m_pProgress->setValue(0);
    m_pProgress->setTextVisible(true);
    m_pStopButton = new QPushButton(tr("停止"), this);
    m_pStopButton->setObjectName(QStringLiteral("pBStopTransfer"));
    m_pStopButton->setEnabled(false);
    m_pStopButton->setToolTip(tr("在下一块之前停止发送（Esc）"));
    m_pStatus = new NorvWholeTextLabel(this);
    m_pStatus->setObjectName(QStringLiteral("labelTransferStatus"));
    pLayout->addWidget(m_pProgress, 0, 0);
    pLayout->addWidget(m_pStopButton, 0, 1);
    pLayout->addWidget(m_pStatus, 1, 0, 1, 2);
    pLayout->setColumnStretch(0, 1);
    showStatus(tr("就绪"), false);

    NorvTransferSession* pSession = m_pSession.get();
    connect(m_pStopButton, &QPushButton::clicked, this, &NorvTransferView::stopByHand);
    connect(pSession, &NorvTransferSession::sigStarted, this, &NorvTransferView::onStarted);
    connect(pSession, &NorvTransferSession::sigProgress, this, &NorvTransferView::onProgress);
    connect(pSession, &NorvTransferSession::sigFinished, this, &NorvTransferView::onFinished);
    connect(pSession, &NorvTransferSession::sigBusyChanged, this, &NorvTransferView::sigBusyChanged);
    // The button goes off with the first request. The status text changes for a file alone, since
    // a command frame has no progress text to replace.
    connect(pSession, &NorvTransferSession::sigStopping, this, [this]() {
        m_pStopButton->setEnabled(false);
        if (m_bShowingFile)
            showStatus(tr("正在停止…"), false);
    });
    // The flag keeps this message apart from other errors: onLinkState() clears it when the link
    // is back, and onStarted() when a new send begins.
    connect(pSession, &NorvTransferSession::sigInterrupted, this, [this](const QString& strText) {
        m_pStopButton->setEnabled(false);
        m_bInterruptShown = true;
        showStatus(strText, true);
    });
    connect(pSession->link(), &RobotLink::sigLinkState, this, &NorvTransferView::onLinkState);
}

NorvTransferView::~NorvTransferView()
{
    if (m_pWatchedWindow)
        m_pWatchedWindow->removeEventFilter(this);
    // The session may outlive this view: nothing it emits may reach the
    // half-destroyed view.
    disconnect(m_pSession.get(), nullptr, this, nullptr);
    disconnect(m_pSession->link(), nullptr, this, nullptr);
}

void NorvTransferView::showEvent(QShowEvent* pEvent)
{
    QWidget* pWindow = window();
    // The view may be placed in its window after construction, or moved to another one, so the
    // window is looked up at each show and the filter moves with it.
    if (pWindow != m_pWatchedWindow) {
        if (m_pWatchedWindow)
            m_pWatchedWindow->removeEventFilter(this);
        m_pWatchedWindow = pWindow;
        pWindow->installEventFilter(this);
    }
    QWidget::showEvent(pEvent);
}

// Sees the window's close before the window does: a running send is either
// stopped and joined, or the close is called off.
bool NorvTransferView::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == m_pWatchedWindow && pEvent->type() == QEvent::Close) {
        // Returning true keeps the ignored close from reaching the window, which could otherwise
        // accept it again.
        if (!confirmClose()) {
            pEvent->ignore();
            return true;
        }
        // Reached with the user's consent, with no send running, or with the window hidden; the
        // send is joined before the window handles its close.
        stopAndWait();
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

bool NorvTransferView::confirmClose()
{
    // With no visible window there is nobody to ask, so the close goes ahead and the filter stops
    // the send.
    if (!m_pWatchedWindow || !m_pWatchedWindow->isVisible())
        return true;
    return askToStop(tr("正在传输：停止传输并退出？"));
}

// The same question as closing the window: a disconnect cuts the transfer off.
bool NorvTransferView::confirmDisconnect()
{
    if (!askToStop(tr("正在传输：停止传输并断开连接？")))
        return false;
    // Joined before returning true, so the caller can take the link down with no send still using
    // it.
    stopAndWait();
    return true;
}

bool NorvTransferView::confirmRobotChange()
{
    if (!askToStop(tr("正在传输：停止传输并换用另一个机器人？")))
        return false;
    stopAndWait();
    return true;
}

// Without the announcement the robot cannot tell a file cut short from a
// whole one: every question about stopping such a send says so.
bool NorvTransferView::askToStop(const QString& strQuestion)
{
    // An idle session needs no question, so callers may ask without checking for a send first.
    if (!m_pSession->isBusy())
        return true;
    const bool bUnannounced =
        m_pSession->currentJob() == NorvTransferSession::Job::File && !m_pSession->isJobAnnounced();
    const QString strText = bUnannounced ? strQuestion + QLatin1Char('\n') + unannouncedStopNote() : strQuestion;
    // No is the default button, so a stray Enter leaves the transfer running.
    const auto answer =
        QMessageBox::question(window(), tr("正在传输"), strText, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

bool NorvTransferView::sendFile(const QString& strPath)
{
    QString strError;
    if (!m_pSession->sendFile(strPath, &strError)) {
        showError(strError);
        return false;
    }
    return true;
}

void NorvTransferView::showError(const QString& strText)
{
    // A full bar above a refusal would read as a send that went through;
    // a running send keeps its own.
    if (!m_pSession->isBusy())
        m_pProgress->setValue(0);
    // showStatus() clears m_bErrorShown, so the flag has to be set after it.
    showStatus(strText, true);
    m_bErrorShown = true;
}

void NorvTransferView::clearError()
{
    // Takes back a message from showError() and nothing else: a finished, failed or interrupted
    // send's text does not set the flag and stays.
    if (m_bErrorShown && !m_pSession->isBusy())
        showStatus(tr("就绪"), false);
}

void NorvTransferView::stop()
{
    m_pSession->stop();
}

// An announced file is known unfinished to the robot, a command frame is
// whole or absent: those stop without a word.
void NorvTransferView::stopByHand()
{
    const bool bUnannounced =
        m_pSession->currentJob() == NorvTransferSession::Job::File && !m_pSession->isJobAnnounced();
    // The question runs its own event loop, so the send may end before the answer; the session's
    // stop() then finds nothing busy and returns.
    if (!bUnannounced || askToStop(tr("正在传输：停止传输？")))
        stop();
}

QString NorvTransferView::unannouncedStopNote()
{
    return tr("这个文件发送时没有先发送文件头：机器人可能把已收到的部分当作完整的文件保存。"
              "要让机器人认出没发完的文件，请勾选“先发送文件头”再发送。");
}

void NorvTransferView::stopAndWait()
{
    m_pSession->stopAndWait();
}

bool NorvTransferView::isBusy() const
{
    return m_pSession->isBusy();
}

QString NorvTransferView::statusText() const
{
    return m_pStatus->text();
}

void NorvTransferView::onStarted()
{
    // Saved before the reset, because a command frame must clear an old interruption from the
    // status line. A file needs no such step, as its first progress signal writes over the text.
    const bool bWasInterrupted = m_bInterruptShown;
    m_bInterruptShown = false;
    m_bShowingFile = m_pSession->currentJob() == NorvTransferSession::Job::File;
    m_pStopButton->setEnabled(m_bShowingFile);
    if (m_bShowingFile)
        m_pProgress->setValue(0);
    else if (bWasInterrupted)
        showStatus(tr("就绪"), false);
}

void NorvTransferView::onProgress(qint64 nSent, qint64 nTotal, qint64 nMsLeft)
{
    // Multiplied in 64 bits before dividing, and cut to a whole number: 1500 of 4000 bytes gives
    // 37. An empty file counts as 100, which also avoids a division by zero.
    const int nPercent = nTotal > 0 ? static_cast<int>(nSent * 100 / nTotal) : 100;
    m_pProgress->setValue(nPercent);
    // A chunk may still be reported after a stop was asked for; the bar follows it, but the
    // stopping text must not be written over.
    if (m_pSession->isStopRequested())
        return;
    showStatus(tr("正在发送 %1（命令号 %2）：%3 / %4，%5%，剩余 %6")
                   .arg(m_pSession->fileName(), QString::number(m_pSession->jobCmdId()), FormatByteSize(nSent),
                        FormatByteSize(nTotal), QString::number(nPercent), timeText(nMsLeft)),
               false);
}

void NorvTransferView::onFinished(RobotLink::Outcome outcome)
{
    m_pStopButton->setEnabled(false);
    if (!m_bShowingFile || m_pSession->isLinkLost())
        return;  // a command frame, or the interruption is already shown
    m_bShowingFile = false;
    // A send that ended without Done shows as an error when the link holds a send error, and as a
    // plain stop otherwise. Both give the bytes sent, and the bar stays where it was.
    if (outcome == RobotLink::Outcome::Done) {
        m_pProgress->setValue(100);
        showStatus(tr("发送完成：%1（%2）").arg(m_pSession->fileName(), FormatByteSize(m_pSession->bytesTotal())),
                   false);
    } else if (m_pSession->link()->lastSendError().isError()) {
        showStatus(tr("发送失败（%1）：已发送 %2 / %3")
                       .arg(RobotLink::sendFailureText(m_pSession->link()->lastSendError()),
                            FormatByteSize(m_pSession->bytesSent()), FormatByteSize(m_pSession->bytesTotal())),
                   true);
    } else {
        showStatus(tr("已停止：已发送 %1 / %2")
                       .arg(FormatByteSize(m_pSession->bytesSent()), FormatByteSize(m_pSession->bytesTotal())),
                   false);
    }
}

void NorvTransferView::onLinkState(bool bConnected)
{
    // A new link starts clean: the last interruption is history.
    if (bConnected && m_bInterruptShown && !m_pSession->isBusy()) {
        m_bInterruptShown = false;
        m_pProgress->setValue(0);
        showStatus(tr("就绪"), false);
    }
}

void NorvTransferView::showStatus(const QString& strText, bool bError)
{
    // Any new text replaces a shown error, so the flag drops here and showError() raises it again
    // for its own.
    m_bErrorShown = false;
    m_pStatus->setText(NorvPanelStyle::asSentence(strText));
    m_pStatus->setStyleSheet(NorvPanelStyle::messageStyle(bError));
}
