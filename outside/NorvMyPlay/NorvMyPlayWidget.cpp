#include "NorvMyPlayWidget.h"

#include "NorvCommandConsole.h"
#include "NorvLinkText.h"
#include "NorvPanelSettings.h"
#include "NorvPanelStyle.h"
#include "NorvRobotPicker.h"
#include "NorvSpinKeyCheck.h"
#include "NorvTransferSession.h"
#include "NorvTransferView.h"
#include "NorvWholeTextLabel.h"
#include "RobotLink.h"
#include "RobotProtocol.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>

namespace {

// A serial number that tells the robot apart from the others present, or
// empty: clones of a USB-serial adapter may all carry the same one.
QString distinctSerialNumber(const RobotDevice& device, const QList<RobotDevice>& present)
{
    if (device.strSerialNumber.isEmpty())
        return QString();
    for (const RobotDevice& other : present) {
        if (!other.isSameDevice(device) && other.strSerialNumber == device.strSerialNumber)
            return QString();
    }
    return device.strSerialNumber;
}
}

NorvMyPlayWidget::NorvMyPlayWidget(QWidget* parent)
    : QWidget(parent)
    , m_pSession(NorvTransferSession::shared())
{
    QVBoxLayout* pLayout = NorvPanelStyle::setUpPanel(this, QStringLiteral("NorvMyPlayWidget"), QSize(560, 530));
    buildHeader(pLayout);
    pLayout->addWidget(buildFileGroup());
    pLayout->addWidget(buildConsoleGroup());
    pLayout->addWidget(buildLogGroup(), 1);
    setTabOrder();

    RobotLink* pLink = m_pSession->link();
    connect(m_pReceiveBox, &QCheckBox::toggled, this, &NorvMyPlayWidget::onReceiveToggled);
    connect(pLink, &RobotLink::sigLinkState, this, &NorvMyPlayWidget::onLinkState);
    connect(pLink, &RobotLink::sigBytesReceived, this, &NorvMyPlayWidget::onBytesReceived);
    connect(m_pSession.get(), &NorvTransferSession::sigLog, this, &NorvMyPlayWidget::appendLog);
    connect(m_pSession.get(), &NorvTransferSession::sigBusyChanged, this, &NorvMyPlayWidget::updateSendButtons);
    connect(m_pSession.get(), &NorvTransferSession::sigStarted, this, [this]() {
        if (m_pSession->currentJob() == NorvTransferSession::Job::Frame)
            m_pConsole->showStatus(tr("正在发送命令…"), false);
    });
    connect(m_pSession.get(), &NorvTransferSession::sigFinished, this, [this](RobotLink::Outcome outcome) {
        if (!m_pSession->fileName().isEmpty() || m_pSession->isLinkLost())
            return;
        const bool bSent = outcome == RobotLink::Outcome::Done;
        m_pConsole->showStatus(bSent ? tr("命令已发送") : tr("命令未发送"), !bSent);
    });
    connect(m_pSession.get(), &NorvTransferSession::sigFileOptionsChanged, this, [this]() {
        m_pCmdIdBox->setValue(m_pSession->fileCmdId());
        m_pAnnounceBox->setChecked(m_pSession->announceFile());
    });
    // Escape stops a running send wherever the focus is in the window.
    auto* pStop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    pStop->setContext(Qt::WindowShortcut);
    connect(pStop, &QShortcut::activated, this, [this]() { m_pTransfer->stopByHand(); });

    // The last file sent is offered again, where it was.
    m_pFileEdit->setText(NorvPanelSettings::lastSentFile());

    // Only a device change starts it, so the idle program does not wake.
    m_pRecheckTimer = new QTimer(this);
    m_pRecheckTimer->setSingleShot(true);
    // A device's node may appear a moment after the device itself.
    m_pRecheckTimer->setInterval(RobotProtocol::kConnectDelayMs);
    connect(m_pRecheckTimer, &QTimer::timeout, this, &NorvMyPlayWidget::refreshRobots);
    connect(m_pPicker, &NorvRobotPicker::sigRobotPicked, this, &NorvMyPlayWidget::onRobotPicked);
    refreshRobots();
    // The robot chosen in an earlier run, unless this process chose already
    // (TavrelControl --device). Once the event loop runs: choosing may open
    // the link, and the host hears of it only once it has subscribed.
    QMetaObject::invokeMethod(
        this,
        [this]() {
            const QString strRemembered = NorvPanelSettings::chosenRobot();
            if (!strRemembered.isEmpty() && m_pSession->link()->preferredRobot().isEmpty())
                chooseRobot(strRemembered);
        },
        Qt::QueuedConnection);

    m_bLinkReported = pLink->isConnected();
    SetWindowByConnectState(pLink->isConnected());
    EnableControlWindow(pLink->isConnected());
}

NorvMyPlayWidget::~NorvMyPlayWidget()
{
    // Ends the send thread before the log and progress that show it go.
    disconnect(m_pSession.get(), nullptr, this, nullptr);
    disconnect(m_pSession->link(), nullptr, this, nullptr);
    m_pSession->stopAndWait();
}

void NorvMyPlayWidget::buildHeader(QVBoxLayout* pLayout)
{
    auto* pHeader = new QHBoxLayout;
    auto* pTitle = new QLabel(tr("演出控制"), this);
    pTitle->setObjectName(QStringLiteral("labelPanelTitle"));
    m_pStateLabel = new QLabel(this);
    m_pStateLabel->setObjectName(QStringLiteral("labelRobotState"));
    m_pStateLabel->setAlignment(Qt::AlignCenter);
    m_pReceiveBox = new QCheckBox(tr("接收"), this);
    m_pReceiveBox->setObjectName(QStringLiteral("checkReceive"));
    m_pReceiveBox->setToolTip(tr("显示机器人发回的字节"));
    pHeader->addWidget(pTitle);
    pHeader->addSpacing(8);
    pHeader->addWidget(m_pStateLabel);
    pHeader->addStretch(1);
    pHeader->addWidget(m_pReceiveBox);
    pLayout->addLayout(pHeader);

    m_pLinkLabel = new NorvWholeTextLabel(this);
    m_pLinkLabel->setObjectName(QStringLiteral("labelLinkReason"));
    m_pLinkLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pLayout->addWidget(m_pLinkLabel);
    // A row of its own, shown only with a choice to make: the header has
    // no room for a robot's line in every language.
    m_pPicker = new NorvRobotPicker(this);
    pLayout->addWidget(m_pPicker);
}

QGroupBox* NorvMyPlayWidget::buildFileGroup()
{
    auto* pGroup = new QGroupBox(tr("发送文件"), this);
    pGroup->setObjectName(QStringLiteral("groupSendFile"));
    auto* pGrid = new QGridLayout(pGroup);
    pGrid->setHorizontalSpacing(6);
    pGrid->setVerticalSpacing(6);

    m_pFileEdit = new QLineEdit(pGroup);
    m_pFileEdit->setObjectName(QStringLiteral("editFilePath"));
    m_pFileEdit->setPlaceholderText(tr("选择要发送的文件"));
    m_pFileEdit->setToolTip(tr("按回车发送"));
    m_pFileEdit->setAccessibleName(tr("要发送的文件"));
    m_pBrowseButton = new QPushButton(tr("浏览…"), pGroup);
    m_pBrowseButton->setObjectName(QStringLiteral("pBBrowseFile"));
    m_pBrowseButton->setToolTip(tr("在磁盘上选择要发送给机器人的文件"));
    m_pCmdIdBox = new QSpinBox(pGroup);
    m_pCmdIdBox->setObjectName(QStringLiteral("spinFileCmdId"));
    m_pCmdIdBox->setRange(0, 255);
    m_pCmdIdBox->setValue(m_pSession->fileCmdId());
    m_pCmdIdBox->setToolTip(tr("两个面板发送文件都用这个命令号"));
    m_pCmdIdBox->setAccessibleName(tr("发送文件的命令号"));
    m_pAnnounceBox = new QCheckBox(tr("先发送文件头"), pGroup);
    m_pAnnounceBox->setObjectName(QStringLiteral("checkAnnounceFile"));
    m_pAnnounceBox->setToolTip(tr("发送分块之前，先用同一命令号发送一个数据帧：文件名长度、文件名、块数"));
    m_pAnnounceBox->setChecked(m_pSession->announceFile());
    m_pSendFileButton = new QPushButton(tr("发送文件"), pGroup);
    m_pSendFileButton->setObjectName(QStringLiteral("pBSendFile"));
    m_pSendFileButton->setProperty("primary", true);
    m_pSendFileButton->setToolTip(tr("把所选文件按块发送给机器人，用上面的命令号（在文件框里按回车也一样）"));

    pGrid->addWidget(new QLabel(tr("文件"), pGroup), 0, 0);
    pGrid->addWidget(m_pFileEdit, 0, 1, 1, 3);
    pGrid->addWidget(m_pBrowseButton, 0, 4);
    pGrid->addWidget(new QLabel(tr("命令号"), pGroup), 1, 0);
    pGrid->addWidget(m_pCmdIdBox, 1, 1);
    pGrid->addWidget(m_pAnnounceBox, 1, 2, 1, 2);
    pGrid->addWidget(m_pSendFileButton, 1, 4);
    pGrid->setColumnStretch(2, 1);

    m_pTransfer = new NorvTransferView(this);
    pGrid->addWidget(m_pTransfer, 2, 0, 1, 5);

    connect(m_pBrowseButton, &QPushButton::clicked, this, &NorvMyPlayWidget::onBrowse);
    connect(m_pSendFileButton, &QPushButton::clicked, this, &NorvMyPlayWidget::sendSelectedFile);
    connect(m_pFileEdit, &QLineEdit::returnPressed, this, &NorvMyPlayWidget::sendSelectedFile);
    connect(m_pCmdIdBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &NorvMyPlayWidget::onFileCmdIdChanged);
    connect(m_pFileEdit, &QLineEdit::textChanged, this, &NorvMyPlayWidget::onFilePathEdited);
    m_pCmdIdBox->installEventFilter(this);
    connect(m_pAnnounceBox, &QCheckBox::toggled, m_pSession.get(), &NorvTransferSession::setAnnounceFile);
    return pGroup;
}

QGroupBox* NorvMyPlayWidget::buildConsoleGroup()
{
    m_pConsoleGroup = new QGroupBox(tr("命令控制台"), this);
    m_pConsoleGroup->setObjectName(QStringLiteral("groupCommandConsole"));
    auto* pLayout = new QVBoxLayout(m_pConsoleGroup);
    m_pConsole = new NorvCommandConsole(m_pConsoleGroup);
    pLayout->addWidget(m_pConsole);
    connect(m_pConsole, &NorvCommandConsole::sigSendRequested, this, &NorvMyPlayWidget::onCommandSendRequested);
    return m_pConsoleGroup;
}

// Reading order: the robot (when there is a choice), the file row, the
// console, the log; the receive box of the
// header last, where it sits beside the log's own controls in use.
void NorvMyPlayWidget::setTabOrder()
{
    QList<QWidget*> chain = {m_pPicker->box(),
                             m_pFileEdit,
                             m_pBrowseButton,
                             m_pCmdIdBox,
                             m_pAnnounceBox,
                             m_pSendFileButton,
                             m_pTransfer->findChild<QPushButton*>(QStringLiteral("pBStopTransfer"))};
    chain << m_pConsole->focusChain();
    chain << m_pReceiveBox << m_pLog << m_pClearButton;
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void NorvMyPlayWidget::EnableControlWindow(bool bEnable)
{
    m_bEnabled = bEnable;
    m_pReceiveBox->setEnabled(bEnable);
    updateSendButtons();
    if (!bEnable) {
        m_pConsole->clearSendStatus();
        m_pSession->onLinkLost();
        // Hidden, nobody waits for the GUI: join now (a window destroyed
        // without being closed stays safe).
        if (!isVisible())
            m_pSession->stopAndWait();
    }
    emit sigControlWindowEnabled(bEnable);
}

void NorvMyPlayWidget::SetWindowByConnectState(bool bConnected)
{
    m_bConnected = bConnected;
    m_pStateLabel->setText(bConnected ? tr("机器人已连接") : tr("机器人未连接"));
    m_pStateLabel->setProperty("connected", bConnected);
    m_pStateLabel->style()->unpolish(m_pStateLabel);
    m_pStateLabel->style()->polish(m_pStateLabel);
    // Said, not only drawn: a screen reader announces an alert.
    QAccessibleEvent alert(m_pStateLabel, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    showLinkText();
    emit sigConnectStateShown(bConnected);
}

bool NorvMyPlayWidget::isConnectedShown() const
{
    return m_bConnected;
}

QString NorvMyPlayWidget::linkText() const
{
    return m_pLinkLabel->text();
}

void NorvMyPlayWidget::setFilePath(const QString& strPath)
{
    m_pFileEdit->setText(strPath);
}

void NorvMyPlayWidget::setFileCmdId(int nCmdId)
{
    m_pCmdIdBox->setValue(nCmdId);
}

void NorvMyPlayWidget::setAnnounceFile(bool bAnnounce)
{
    m_pAnnounceBox->setChecked(bAnnounce);
}

bool NorvMyPlayWidget::sendSelectedFile()
{
    if (!m_bEnabled || m_pSession->isBusy())
        return false;
    const QString strPath = m_pFileEdit->text().trimmed();
    if (!m_pTransfer->sendFile(strPath))
        return false;
    NorvPanelSettings::setLastSentFile(QFileInfo(strPath).absoluteFilePath());
    return true;
}

bool NorvMyPlayWidget::connectByHand()
{
    // A failure is logged even when its reason is the one logged last: the
    // user asked and waits for an answer.
    m_strLoggedLink.clear();
    return m_pSession->link()->connectByHand();
}

bool NorvMyPlayWidget::disconnectByHand()
{
    if (!m_pTransfer->confirmDisconnect())
        return false;
    m_pSession->link()->disconnectByHand();
    return true;
}

void NorvMyPlayWidget::setReceiving(bool bReceive)
{
    m_pReceiveBox->setChecked(bReceive);
}

// A robot that came while none is connected is opened once its node had
// time to appear: until then the panel says so, not "no robot found". The
// controller's word after its attempt replaces this.
void NorvMyPlayWidget::OnDeviceChange()
{
    const int nBefore = m_pPicker->robots().size();
    refreshRobots();
    m_pRecheckTimer->start();
    const QString strChosen = m_pSession->link()->preferredRobot();
    const auto isTaken = [&strChosen](const RobotDevice& robot) {
        return strChosen.isEmpty() || robot.matches(strChosen);
    };
    const QList<RobotDevice>& robots = m_pPicker->robots();
    if (m_bConnected || robots.size() <= nBefore || std::none_of(robots.begin(), robots.end(), isTaken))
        return;
    m_pLinkLabel->setText(tr("找到机器人，正在连接…"));
    m_pLinkLabel->setStyleSheet(NorvPanelStyle::messageStyle(false));
    m_pLinkLabel->show();
}

void NorvMyPlayWidget::chooseRobot(const QString& strSpec)
{
    m_pSession->link()->setPreferredRobot(strSpec);
    refreshRobots();
}

// The link moves only after a running send was stopped with the user's
// leave, as when the window closes. The choice is remembered by serial
// number, which stays when the robot is plugged into another port.
// A key's choice is confirmed, in the running send's question if there is one.
void NorvMyPlayWidget::onRobotPicked(RobotDevice device, bool bByKey)
{
    RobotLink* pLink = m_pSession->link();
    if (!pLink->preferredRobot().isEmpty() && device.matches(pLink->preferredRobot()))
        return;
    const RobotLinkStatus& status = pLink->status();
    const bool bInUse = status.bConnected && status.device.isSameDevice(device);
    const bool bAsk = bByKey && !bInUse && !m_pSession->isBusy();
    if ((bAsk && !m_pPicker->confirmSwitch(device)) || (!bInUse && !m_pTransfer->confirmRobotChange())) {
        refreshRobots();
        return;
    }
    const QString strSerial = distinctSerialNumber(device, m_pPicker->robots());
    NorvPanelSettings::setChosenRobot(strSerial);
    appendLog(tr("选用机器人：%1").arg(NorvRobotPicker::itemText(device)));
    if (strSerial.isEmpty())
        appendLog(tr("这个机器人没有独有的序列号：下次启动不会记住这个选择"));
    pLink->setPreferredRobot(strSerial.isEmpty() ? device.node() : strSerial);
    refreshRobots();
}

void NorvMyPlayWidget::refreshRobots()
{
    RobotLink* pLink = m_pSession->link();
    const RobotLinkStatus& status = pLink->status();
    m_pPicker->setRobots(RobotDevice::present(), pLink->preferredRobot(), status.bConnected ? &status.device : nullptr);
}

NorvRobotPicker* NorvMyPlayWidget::robotPicker() const
{
    return m_pPicker;
}

NorvCommandConsole* NorvMyPlayWidget::commandConsole() const
{
    return m_pConsole;
}

NorvTransferView* NorvMyPlayWidget::transferView() const
{
    return m_pTransfer;
}

void NorvMyPlayWidget::onBrowse()
{
    const QString strPath = QFileDialog::getOpenFileName(this, tr("选择要发送的文件"), m_pFileEdit->text());
    if (!strPath.isEmpty())
        m_pFileEdit->setText(strPath);
}

void NorvMyPlayWidget::onReceiveToggled(bool bReceive)
{
    // The link keeps receiving across reconnections while this is on.
    RobotLink* pLink = m_pSession->link();
    qint64 nDropped = 0;
    const bool bDone = pLink->setReceiving(bReceive, &nDropped);
    // Receiving starts afresh: say what was left out.
    if (bDone && nDropped > 0)
        appendLog(tr("开始接收；接收关闭期间机器人发来的 %1 个字节已丢弃").arg(nDropped));
    else if (bDone)
        appendLog(bReceive ? tr("开始接收") : tr("停止接收"));
    else if (!pLink->isConnected())
        appendLog(tr("连接后开始接收"));
    else
        appendLog(tr("未能开始接收"));
}

void NorvMyPlayWidget::onCommandSendRequested(const QByteArray& frame)
{
    if (!m_bEnabled)
        return;
    QString strError;
    if (!m_pSession->sendFrame(frame, &strError))
        m_pConsole->showStatus(NorvPanelStyle::asSentence(strError), true);
}

void NorvMyPlayWidget::onBytesReceived(const QByteArray& bytes)
{
    if (m_pReceiveBox->isChecked())
        appendLog(tr("收到 %1").arg(QString::fromLatin1(bytes.toHex(' ').toUpper())));
}

void NorvMyPlayWidget::updateSendButtons()
{
    const bool bCanSend = m_bEnabled && !m_pSession->isBusy();
    // Nothing chosen, nothing to send.
    m_pSendFileButton->setEnabled(bCanSend && !m_pFileEdit->text().trimmed().isEmpty());
    m_pConsole->setSendEnabled(bCanSend);
}

// A refusal of the last file spoke of that file.
void NorvMyPlayWidget::onFilePathEdited()
{
    m_pTransfer->clearError();
    updateSendButtons();
}

void NorvMyPlayWidget::onFileCmdIdChanged(int nCmdId)
{
    m_pSession->setFileCmdId(nCmdId);
    if (m_bCmdIdRefused) {
        m_bCmdIdRefused = false;
        m_pTransfer->clearError();
    }
}

// The window's start focus: the file to send. Not a focus proxy: Tab would
// land on the panel and hand on to the file field, past the robot picker.
void NorvMyPlayWidget::focusInEvent(QFocusEvent* pEvent)
{
    QWidget::focusInEvent(pEvent);
    m_pFileEdit->setFocus(pEvent->reason());
}

// The command-number box would drop a digit that makes more than 255
// without a word: it is refused here, and the reason shown.
bool NorvMyPlayWidget::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == m_pCmdIdBox && pEvent->type() == QEvent::KeyPress) {
        QString strTyped;
        if (NorvSpinKeyCheck::refuses(m_pCmdIdBox, static_cast<QKeyEvent*>(pEvent)->text(), &strTyped)) {
            m_pTransfer->showError(
                tr("命令号最大 %1，输入 %2 不接受").arg(QString::number(m_pCmdIdBox->maximum()), strTyped));
            m_bCmdIdRefused = true;
            return true;
        }
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

// The link's own notification: its status is fresh here whatever order the
// controller told its observers in.
void NorvMyPlayWidget::onLinkState(bool)
{
    m_bLinkReported = true;
    showLinkText();
}

// After the notification that changed the state, not inside it: the text
// needs the link's status worked out (the devices present), which would hold
// up the other observers' notification.
void NorvMyPlayWidget::showLinkText()
{
    if (m_bLinkTextQueued)
        return;
    m_bLinkTextQueued = true;
    QMetaObject::invokeMethod(this, &NorvMyPlayWidget::updateLinkText, Qt::QueuedConnection);
}

void NorvMyPlayWidget::updateLinkText()
{
    m_bLinkTextQueued = false;
    const RobotLinkStatus& status = m_pSession->link()->status();
    const bool bKnown = m_bLinkReported && status.bConnected == m_bConnected;
    const QString strText = !bKnown ? QString()
                            : m_bConnected ? tr("已连接：%1").arg(status.text())
                                           : status.text();
    // Closed by the user's own hand is no fault.
    const bool bFault = !m_bConnected && bKnown && status.problem != RobotLinkStatus::Problem::ClosedByHand;
    m_pLinkLabel->setText(NorvPanelStyle::asSentence(strText));
    m_pLinkLabel->setVisible(!strText.isEmpty());
    m_pLinkLabel->setStyleSheet(NorvPanelStyle::messageStyle(bFault));
    if (bKnown) {
        emit sigRobotInUse(m_bConnected ? status.device.text() : QString());
        refreshRobots();
    }
    if (!bKnown || strText == m_strLoggedLink)
        return;
    m_strLoggedLink = strText;
    appendLog(m_bConnected ? strText : tr("未连接：%1").arg(strText));
}
