#include "NorvTransferView.h"

#include "NorvPanelStyle.h"
#include "NorvTransferWorker.h"
#include "TavrelCommon.h"

#include <QCoreApplication>
#include <QVariant>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {
const int kChunkBytes = 128;

qint64 chunkCount(qint64 nBytes)
{
    return nBytes <= 0 ? 1 : (nBytes - 1) / kChunkBytes + 1;
}
}

NorvTransferView::NorvTransferView(QWidget* parent)
    : QWidget(parent)
    , m_pWorker(new NorvTransferWorker(this))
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
    connect(m_pWorker, &NorvTransferWorker::sigProgress, this, &NorvTransferView::onProgress);
    connect(m_pWorker, &NorvTransferWorker::sigFinished, this, &NorvTransferView::onFinished);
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
    // The worker's own destructor joins silently; nothing may reach the
    // half-destroyed view.
    disconnect(m_pWorker, nullptr, this, nullptr);
}

bool NorvTransferView::SendFile(int nCmdId, const QString& strPath)
{
    if (m_pWorker->isAnySendRunning()) {
        showStatus(tr("已有发送任务正在进行，请等它结束或先停止"), true);
        return false;
    }
    QFile file(strPath);
    const QString strName = QFileInfo(strPath).fileName();
    if (strPath.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        showStatus(tr("无法读取文件：%1").arg(strPath.isEmpty() ? tr("未选择文件") : file.errorString()), true);
        return false;
    }
    if (file.size() > NorvTransferWorker::kMaxFileBytes) {
        showStatus(tr("文件太大（%1），一次最多发送 %2").arg(FormatByteSize(file.size()),
                                                             FormatByteSize(NorvTransferWorker::kMaxFileBytes)),
                   true);
        return false;
    }
    const QByteArray fileBytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        showStatus(tr("无法读取文件：%1").arg(file.errorString()), true);
        return false;
    }
    QString strError;
    if (!m_pWorker->StartFile(nCmdId, fileBytes, &strError)) {
        showStatus(strError, true);
        return false;
    }
    m_strName = strName;
    m_pProgress->setValue(0);
    setBusy(Job::File);
    onProgress(0, fileBytes.size());
    emit sigLog(tr("发送文件 %1（%2，命令号 %3）").arg(strName, FormatByteSize(fileBytes.size())).arg(nCmdId));
    return true;
}

bool NorvTransferView::SendFrame(const QByteArray& frame)
{
    QString strError;
    if (!m_pWorker->StartFrame(frame, &strError)) {
        showStatus(strError, true);
        return false;
    }
    setBusy(Job::Frame);
    showStatus(tr("正在发送命令…"), false);
    emit sigLog(tr("发送 %1").arg(QString::fromLatin1(frame.toHex(' ').toUpper())));
    return true;
}

void NorvTransferView::Stop()
{
    if (m_job == Job::None || m_pWorker->isStopRequested())
        return;
    m_pWorker->Stop();
    m_pStopButton->setEnabled(false);
    showStatus(tr("正在停止…"), false);
}

void NorvTransferView::OnLinkLost()
{
    const bool bWait = !isVisible();
    if (m_job != Job::None && !m_bLinkLost) {
        m_bLinkLost = true;
        m_pWorker->Stop();
        m_pStopButton->setEnabled(false);
        showStatus(tr("传输中断：机器人已断开"), true);
        emit sigLog(tr("传输中断：机器人已断开"));
    }
    if (bWait)
        StopAndWait();
}

void NorvTransferView::StopAndWait()
{
    m_pWorker->StopAndWait();
}

bool NorvTransferView::isBusy() const
{
    return m_job != Job::None;
}

QString NorvTransferView::StatusText() const
{
    return m_pStatus->text();
}

void NorvTransferView::onProgress(qint64 nSent, qint64 nTotal)
{
    if (m_job != Job::File)
        return;
    m_nSent = nSent;
    m_nTotal = nTotal;
    const int nPercent = nTotal > 0 ? static_cast<int>(nSent * 100 / nTotal) : 100;
    m_pProgress->setValue(nPercent);
    if (m_pWorker->isStopRequested())
        return;
    showStatus(tr("正在发送 %1：%2 / %3，%4%，剩余 %5")
                   .arg(m_strName, FormatByteSize(nSent), FormatByteSize(nTotal))
                   .arg(nPercent)
                   .arg(timeLeftText(nSent, nTotal)),
               false);
}

QString NorvTransferView::timeLeftText(qint64 nSent, qint64 nTotal) const
{
    const qint64 nChunksDone = nSent / kChunkBytes;
    const qint64 nChunksLeft = chunkCount(nTotal) - nChunksDone;
    // The pacing makes every chunk take about as long as the last ones did;
    // before the first one finishes, the pacing itself is the estimate.
    const qint64 nMsPerChunk = nChunksDone > 0 ? m_clock.elapsed() / nChunksDone : NorvTransferWorker::kMsPerChunk;
    const qint64 nSecondsLeft = (nChunksLeft * nMsPerChunk + 999) / 1000;
    return FormatHms(static_cast<int>(nSecondsLeft / 3600), static_cast<int>(nSecondsLeft / 60 % 60),
                     static_cast<int>(nSecondsLeft % 60));
}

void NorvTransferView::onFinished(bool bCompleted)
{
    const Job job = m_job;
    const bool bLinkLost = m_bLinkLost;
    setBusy(Job::None);
    if (bLinkLost)
        return;  // the message is already shown
    if (job == Job::Frame) {
        showStatus(bCompleted ? tr("命令已发送") : tr("命令未发送"), !bCompleted);
        return;
    }
    if (bCompleted) {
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
    if (job != Job::None) {
        m_bLinkLost = false;
        m_clock.start();
    }
    m_pStopButton->setEnabled(job != Job::None);
    if (bWasBusy != (job != Job::None))
        emit sigBusyChanged(job != Job::None);
}
