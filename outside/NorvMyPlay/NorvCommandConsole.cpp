/*
 * Keeps the argument fields, hex preview, status line and Send button in step. Choosing a command
 * runs onCommandChanged, which relabels and re-ranges the fields and then calls updatePreview; an
 * edited or set argument goes straight to updatePreview. That method alone writes m_bRefused,
 * which turns Send off and keeps clearSendStatus from wiping a refusal. No frame is stored:
 * currentFrame builds one from the widgets at each call.
 */
#include "NorvCommandConsole.h"

#include "NorvEntrySpinBox.h"
#include "NorvPanelStyle.h"
#include "NorvWholeTextLabel.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>

namespace {
const QString kHexPrefix = QStringLiteral("0x");

// Only the digits are upper-cased: 255 gives 0xFF, with a small x.
QString hexText(int nValue)
{
    return kHexPrefix + QString::number(nValue, 16).toUpper();
}
}

NorvCommandConsole::NorvCommandConsole(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("NorvCommandConsole"));
    auto* pLayout = new QGridLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->setHorizontalSpacing(6);
    pLayout->setVerticalSpacing(6);

    m_pCommandBox = new QComboBox(this);
    m_pCommandBox->setObjectName(QStringLiteral("comboCommand"));
    // Items go in by catalogue order, because the box's index is used directly as the catalogue
    // index; sorting the box or adding a heading item would build the wrong command.
    for (const RobotCommandEntry& entry : RobotCommandCatalogue::entries()) {
        m_pCommandBox->addItem(commandLabel(entry), QString::fromLatin1(entry.pszBuilder));
        m_pCommandBox->setItemData(m_pCommandBox->count() - 1, QString::fromLatin1(entry.pszBuilder), Qt::ToolTipRole);
    }
    m_pBuilderLabel = new QLabel(this);
    m_pBuilderLabel->setObjectName(QStringLiteral("labelBuilderName"));
    m_pBuilderLabel->setStyleSheet(QStringLiteral("color: #8A96A3;"));
    pLayout->addWidget(new QLabel(tr("命令"), this), 0, 0);
    pLayout->addWidget(m_pCommandBox, 0, 1, 1, 4);
    pLayout->addWidget(m_pBuilderLabel, 0, 5, 1, 2);

    for (int i = 0; i < RobotCommandEntry::kMaxArgs; ++i) {
        m_pArgLabels[i] = new QLabel(this);
        m_pArgBoxes[i] = new NorvEntrySpinBox(this);
        m_pArgBoxes[i]->setObjectName(QStringLiteral("spinArg%1").arg(i));
        m_pArgBoxes[i]->setDisplayIntegerBase(16);
        m_pArgBoxes[i]->setPrefix(kHexPrefix);
        m_pArgBoxes[i]->setMinimumWidth(80);
        // Labels and fields alternate from column 1: argument 1 has its label in column 3 and its
        // field in column 4.
        pLayout->addWidget(m_pArgLabels[i], 1, 1 + 2 * i, Qt::AlignRight);
        pLayout->addWidget(m_pArgBoxes[i], 1, 2 + 2 * i);
        // valueChanged reports values set or stepped, sigEntryChanged typed text that makes no
        // value. Both lead to updatePreview, which uses widgets created further down, so no field
        // may change before those exist.
        connect(m_pArgBoxes[i], QOverload<int>::of(&QSpinBox::valueChanged), this, &NorvCommandConsole::updatePreview);
        connect(m_pArgBoxes[i], &NorvEntrySpinBox::sigEntryChanged, this, &NorvCommandConsole::updatePreview);
    }
    pLayout->addWidget(new QLabel(tr("参数"), this), 1, 0);

    m_pPreview = new QLineEdit(this);
    m_pPreview->setObjectName(QStringLiteral("editFramePreview"));
    m_pPreview->setReadOnly(true);
    m_pPreview->setFocusPolicy(Qt::ClickFocus);
    m_pPreview->setAccessibleName(tr("要发送的字节"));
    m_pPreview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_pSendButton = new QPushButton(tr("发送命令"), this);
    m_pSendButton->setObjectName(QStringLiteral("pBSendCommand"));
    m_pSendButton->setToolTip(tr("把左边显示的字节作为一个命令帧发送给机器人"));
    pLayout->addWidget(new QLabel(tr("字节"), this), 2, 0);
    pLayout->addWidget(m_pPreview, 2, 1, 1, 5);
    pLayout->addWidget(m_pSendButton, 2, 6);
    m_pStatus = new NorvWholeTextLabel(this);
    m_pStatus->setObjectName(QStringLiteral("labelCommandStatus"));
    pLayout->addWidget(m_pStatus, 3, 1, 1, 6);
    pLayout->setColumnStretch(1, 1);
    pLayout->setColumnStretch(3, 1);
    pLayout->setColumnStretch(5, 1);

    connect(m_pCommandBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &NorvCommandConsole::onCommandChanged);
    connect(m_pSendButton, &QPushButton::clicked, this, [this]() {
        if (!m_bRefused)
            emit sigSendRequested(currentFrame());
    });
    // The first item became current while the box was filled, before its signal was connected, so
    // its fields are laid out here.
    onCommandChanged(m_pCommandBox->currentIndex());
}

QString NorvCommandConsole::commandLabel(const RobotCommandEntry& entry)
{
    QStringList args;
    for (const RobotCommandArg& arg : entry.args)
        args << (arg.isWord() ? tr("字 %1") : tr("字节 %1")).arg(QLatin1String(arg.pszName));
    return QStringLiteral("0x%1  %2").arg(entry.typeText(), args.isEmpty() ? tr("无参数") : args.join(QStringLiteral(" · ")));
}

void NorvCommandConsole::setCommand(int nIndex)
{
    m_pCommandBox->setCurrentIndex(nIndex);
}

// A value outside the field's range is clamped by the spin box: with a maximum of 255, 300 becomes
// 255.
void NorvCommandConsole::setArgument(int nArg, int nValue)
{
    if (nArg < 0 || nArg >= RobotCommandEntry::kMaxArgs)
        return;
    // The same value puts the field's text back without a signal.
    m_pArgBoxes[nArg]->setValue(nValue);
    // Without this call, a field whose refused text was just put back would stay marked and Send
    // would stay off.
    updatePreview();
}

// Empty when no command is chosen. A refused field still yields the last value it held, so check
// hasRefusedEntry() before using the frame.
QByteArray NorvCommandConsole::currentFrame() const
{
    const int nIndex = m_pCommandBox->currentIndex();
    const auto& entries = RobotCommandCatalogue::entries();
    if (nIndex < 0 || nIndex >= static_cast<int>(entries.size()))
        return QByteArray();
    RobotCommandEntry::Values values{};
    for (int i = 0; i < RobotCommandEntry::kMaxArgs; ++i)
        values[static_cast<size_t>(i)] = m_pArgBoxes[i]->value();
    const RobotCmdFrame frame = entries[static_cast<size_t>(nIndex)].build(values);
    // Copies the bytes, since frame ends with this call.
    return QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()));
}

void NorvCommandConsole::setSendEnabled(bool bEnable)
{
    m_bSendAllowed = bEnable;
    updateSendButton();
}

void NorvCommandConsole::clearSendStatus()
{
    if (!m_bRefused)
        showStatus(QString(), false);
}

bool NorvCommandConsole::hasRefusedEntry() const
{
    return m_bRefused;
}

void NorvCommandConsole::updateSendButton()
{
    // The two conditions are kept apart so that a returning link cannot turn Send on over a
    // refused entry.
    m_pSendButton->setEnabled(m_bSendAllowed && !m_bRefused);
}

void NorvCommandConsole::showStatus(const QString& strText, bool bError)
{
    m_pStatus->setText(strText);
    // An empty line would keep a row the log can use.
    m_pStatus->setVisible(!strText.isEmpty());
    m_pStatus->setStyleSheet(NorvPanelStyle::messageStyle(bError));
}

QString NorvCommandConsole::statusText() const
{
    return m_pStatus->text();
}

// Hidden fields are listed too, so the order holds for every command. The preview is left out
// because it takes focus by click only.
QList<QWidget*> NorvCommandConsole::focusChain() const
{
    QList<QWidget*> chain = {m_pCommandBox};
    for (QSpinBox* pBox : m_pArgBoxes)
        chain << pBox;
    chain << m_pSendButton;
    return chain;
}

bool NorvCommandConsole::isArgUsed(int nArg) const
{
    const int nIndex = m_pCommandBox->currentIndex();
    const auto& entries = RobotCommandCatalogue::entries();
    return nIndex >= 0 && nIndex < static_cast<int>(entries.size())
        && nArg < static_cast<int>(entries[static_cast<size_t>(nIndex)].args.size());
}

// Names the field by its label, so onCommandChanged must have set the label for the current
// command first.
QString NorvCommandConsole::refusalOf(int nArg) const
{
    const NorvEntrySpinBox* pBox = m_pArgBoxes[nArg];
    if (pBox->isEntryAccepted())
        return QString();
    const QString strName = m_pArgLabels[nArg]->text();
    if (pBox->enteredDigits().isEmpty())
        return tr("%1 需要一个值，填上后才能发送").arg(strName);
    // With a maximum of 255 and 1FF typed, the message gives 0xFF as the limit and 0x1FF as the
    // entry.
    return tr("%1 最大 %2，输入 %3 不接受；改正后才能发送")
        .arg(strName, hexText(pBox->maximum()), kHexPrefix + pBox->enteredDigits());
}

void NorvCommandConsole::onCommandChanged(int nIndex)
{
    const auto& entries = RobotCommandCatalogue::entries();
    if (nIndex < 0 || nIndex >= static_cast<int>(entries.size()))
        return;
    const RobotCommandEntry& entry = entries[static_cast<size_t>(nIndex)];
    m_pBuilderLabel->setText(QString::fromLatin1(entry.pszBuilder));
    for (int i = 0; i < RobotCommandEntry::kMaxArgs; ++i) {
        const bool bUsed = i < static_cast<int>(entry.args.size());
        m_pArgLabels[i]->setVisible(bUsed);
        m_pArgBoxes[i]->setVisible(bUsed);
        // A hidden field keeps its old value and text; isArgUsed stops a leftover refused entry
        // from blocking Send.
        if (!bUsed)
            continue;
        const RobotCommandArg& arg = entry.args[static_cast<size_t>(i)];
        m_pArgLabels[i]->setText(QString::fromLatin1(arg.pszName));
        m_pArgBoxes[i]->setAccessibleName(tr("参数 %1").arg(QLatin1String(arg.pszName)));
        // May change the value and so run updatePreview while later fields still have their old
        // ranges. A refused 1FF becomes 511 once the maximum is 65535; an accepted 511 drops to
        // 255 when the maximum is 255.
        m_pArgBoxes[i]->setRangeKeepingEntry(0, arg.nMax);
        m_pArgBoxes[i]->setToolTip(arg.isWord() ? tr("字：0x0 到 0xFFFF") : tr("字节：0x0 到 0xFF"));
    }
    // Needed even when no field changed, as the new command can make another frame from the same
    // values.
    updatePreview();
}

// A status spoke of the frame shown before (a refusal, or how its send
// went): a new frame starts without one. A refused entry shows no frame at
// all: the one the fields held before is not what they show.
void NorvCommandConsole::updatePreview()
{
    QString strRefusal;
    for (int i = 0; i < RobotCommandEntry::kMaxArgs; ++i) {
        // An unused field gets an empty reason, which also clears a mark left from an earlier
        // command.
        const QString strWhy = isArgUsed(i) ? refusalOf(i) : QString();
        m_pArgBoxes[i]->markRefused(strWhy);
        // Every refused field is marked with its own reason, but the status line shows only the
        // first.
        if (strRefusal.isEmpty())
            strRefusal = strWhy;
    }
    const bool bWasRefused = m_bRefused;
    m_bRefused = !strRefusal.isEmpty();
    updateSendButton();
    if (m_bRefused) {
        m_pPreview->clear();
        showStatus(strRefusal, true);
        return;
    }
    const QString strFrame = QString::fromLatin1(currentFrame().toHex(' ').toUpper());
    // The same frame keeps the status of its last send. After a refusal the status must be cleared
    // even if the text matches.
    if (strFrame == m_pPreview->text() && !bWasRefused)
        return;
    m_pPreview->setText(strFrame);
    showStatus(QString(), false);
}
