#include "NorvTransferView.h"

#include "NorvPanelStyle.h"
#include "RobotProtocol.h"
#include "TavrelCommon.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {
QString timeText(qint64 nMs)
{
    const qint64 nSeconds = (nMs + 999) / 1000;
    return FormatHms(static_cast<int>(nSeconds / 3600), static_cast<int>(nSeconds / 60 % 60),
                     static_cast<int>(nSeconds % 60));
}
}

NorvTransferView::NorvTransferView(RobotLink* pLink, QWidget* parent)
    : QWidget(parent)
    , m_pLink(pLink)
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
    m_pStatus = new QLabel(this);
    m_pStatus->setObjectName(QStringLiteral("labelTransferStatus"));
    m_pStatus->setWordWrap(true);
    pLayout->addWidget(m_pProgress, 0, 0);
    pLayout->addWidget(m_pStopButton, 0, 1);
    pLayout->addWidget(m_pStatus, 1, 0, 1, 2);
    pLayout->setColumnStretch(0, 1);
    showStatus(tr("就绪"), false);

    connect(m_pStopButton, &QPushButton::clicked, this, &NorvTransferView::Stop);
    connect(m_pLink, &RobotLink::sigProgress, this, &NorvTransferView::onProgress);
    connect(m_pLink, &RobotLink::sigSendFinished, this, &NorvTransferView::onFinished);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &NorvTransferView::StopAndWait);
}

void NorvTransferView::showEvent(QShowEvent* pEvent)
{
    QWidget* pWindow = window();
    if (pWindow != m_pWatchedWindow) {
        if (m_pWatchedWindow)
            m_pWatchedWindow->removeEventFilter(this);
        m_pWatchedWindow = pWindow;
        pWindow->installEventFilter(this);
    }
    QWidget::showEvent(pEvent);
}

bool NorvTransferView::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == m_pWatchedWindow && pEvent->type() == QEvent::Close)
        StopAndWait();
    return QWidget::eventFilter(pWatched, pEvent);
}

NorvTransferView::~NorvTransferView()
{
    if (m_pWatchedWindow)
        m_pWatchedWindow->removeEventFilter(this);
    // Nothing the link emits may reach the half-destroyed view.
    if (m_pLink)
        disconnect(m_pLink, nullptr, this, nullptr);
}

bool NorvTransferView::SendFile(int nCmdId, const QString& strPath, bool bAnnounce)
{
    if (RobotLink::isAnySendRunning())
        return refused(RobotLink::Refusal::Busy);
    QFile file(strPath);
    const QString strName = QFileInfo(strPath).fileName();
    if (strPath.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        showStatus(tr("无法读取文件：%1").arg(strPath.isEmpty() ? tr("未选择文件") : file.errorString()), true);
        return false;
    }
    if (file.size() > RobotProtocol::kMaxChunkedBytes) {
        showStatus(tr("文件太大（%1），一次最多发送 %2")
                       .arg(FormatByteSize(file.size()), FormatByteSize(RobotProtocol::kMaxChunkedBytes)),
                   true);
        return false;
    }
    const QByteArray fileBytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        showStatus(tr("无法读取文件：%1").arg(file.errorString()), true);
        return false;
    }
    RobotLink::Refusal refusal = RobotLink::Refusal::None;
    if (!m_pLink->sendFile(nCmdId, fileBytes, strName, bAnnounce, &refusal))
        return refused(refusal);
    m_strName = strName;
    m_nSent = 0;
    m_nTotal = fileBytes.size();
    m_pProgress->setValue(0);
    setBusy(Job::File);
    onProgress(0, m_nTotal, 0, static_cast<int>(RobotProtocol::chunkCount(m_nTotal)),
               RobotProtocol::chunkCount(m_nTotal) * RobotProtocol::kMsPerChunk);
    emit sigLog(tr("发送文件 %1（%2，命令号 %3）")
                    .arg(strName, FormatByteSize(fileBytes.size()), QString::number(nCmdId)));
    return true;
}

bool NorvTransferView::SendFrame(const QByteArray& frame)
{
    RobotLink::Refusal refusal = RobotLink::Refusal::None;
    if (!m_pLink->sendFrame(frame, &refusal))
        return refused(refusal);
    setBusy(Job::Frame);
    showStatus(tr("正在发送命令…"), false);
    emit sigLog(tr("发送 %1").arg(QString::fromLatin1(frame.toHex(' ').toUpper())));
    return true;
}

bool NorvTransferView::refused(RobotLink::Refusal refusal)
{
    switch (refusal) {
    case RobotLink::Refusal::None:
        break;
    case RobotLink::Refusal::Busy:
        showStatus(tr("已有发送任务正在进行，请等它结束或先停止"), true);
        break;
    case RobotLink::Refusal::NotConnected:
        showStatus(tr("机器人未连接，无法发送"), true);
        break;
    case RobotLink::Refusal::Empty:
        showStatus(tr("没有可发送的字节"), true);
        break;
    case RobotLink::Refusal::TooLarge:
        showStatus(tr("太大，一次最多发送 %1").arg(FormatByteSize(RobotProtocol::kMaxChunkedBytes)), true);
        break;
    case RobotLink::Refusal::NameTooLong:
        showStatus(tr("文件名太长，无法先发送文件头（最多 %1 字节）").arg(RobotProtocol::kMaxAnnouncedNameBytes),
                   true);
        break;
    case RobotLink::Refusal::BadCommand:
        showStatus(tr("命令号必须在 0 到 255 之间"), true);
        break;
    }
    return false;
}

void NorvTransferView::Stop()
{
    if (m_job == Job::None || m_pLink->isStopRequested())
        return;
    m_pLink->stop();
    m_pStopButton->setEnabled(false);
    showStatus(tr("正在停止…"), false);
}

void NorvTransferView::OnLinkLost()
{
    const bool bWait = !isVisible();
    if (m_job != Job::None && !m_bLinkLost) {
        m_bLinkLost = true;
        m_pLink->stop();
        m_pStopButton->setEnabled(false);
        showStatus(tr("传输中断：机器人已断开"), true);
        emit sigLog(tr("传输中断：机器人已断开"));
    }
    if (bWait)
        StopAndWait();
}

void NorvTransferView::StopAndWait()
{
    if (m_pLink)
        m_pLink->stopAndWait();
}

bool NorvTransferView::isBusy() const
{
    return m_job != Job::None;
}

QString NorvTransferView::StatusText() const
{
    return m_pStatus->text();
}

void NorvTransferView::onProgress(qint64 nSent, qint64 nTotal, int, int, qint64 nMsLeft)
{
    if (m_job != Job::File)
        return;
    m_nSent = nSent;
    m_nTotal = nTotal;
    const int nPercent = nTotal > 0 ? static_cast<int>(nSent * 100 / nTotal) : 100;
    m_pProgress->setValue(nPercent);
    if (m_pLink->isStopRequested())
        return;
    showStatus(tr("正在发送 %1：%2 / %3，%4%，剩余 %5")
                   .arg(m_strName, FormatByteSize(nSent), FormatByteSize(nTotal), QString::number(nPercent),
                        timeText(nMsLeft)),
               false);
}

void NorvTransferView::onFinished(RobotLink::Outcome outcome)
{
    const Job job = m_job;
    const bool bLinkLost = m_bLinkLost;
    if (job == Job::None)
        return;
    setBusy(Job::None);
    if (outcome == RobotLink::Outcome::LinkLost && !bLinkLost) {
        showStatus(tr("传输中断：机器人已断开"), true);
        emit sigLog(tr("传输中断：机器人已断开"));
        return;
    }
    if (bLinkLost)
        return;  // the message is already shown
    const bool bCompleted = outcome == RobotLink::Outcome::Done;
    if (job == Job::Frame) {
        showStatus(bCompleted ? tr("命令已发送") : tr("命令未发送"), !bCompleted);
        return;
    }
    if (bCompleted) {
        m_pProgress->setValue(100);
        showStatus(tr("发送完成：%1（%2）").arg(m_strName, FormatByteSize(m_nTotal)), false);
        emit sigLog(tr("文件 %1 发送完成").arg(m_strName));
    } else {
        showStatus(tr("已停止：已发送 %1 / %2").arg(FormatByteSize(m_nSent), FormatByteSize(m_nTotal)), false);
        emit sigLog(tr("文件 %1 发送已停止").arg(m_strName));
    }
}

void NorvTransferView::showStatus(const QString& strText, bool bError)
{
    m_pStatus->setText(strText);
    m_pStatus->setStyleSheet(NorvPanelStyle::MessageStyle(bError));
}

void NorvTransferView::setBusy(Job job)
{
    const bool bWasBusy = m_job != Job::None;
    m_job = job;
    if (job != Job::None)
        m_bLinkLost = false;
    m_pStopButton->setEnabled(job != Job::None);
    if (bWasBusy != (job != Job::None))
        emit sigBusyChanged(job != Job::None);
}
