#include "NorvCommandConsole.h"

#include "RobotCommandCatalogue.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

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
    for (const RobotCommandEntry& entry : RobotCommandCatalogue::entries())
        m_pCommandBox->addItem(QStringLiteral("%1   0x%2").arg(QLatin1String(entry.pszBuilder), entry.typeText()),
                               QString::fromLatin1(entry.pszBuilder));
    pLayout->addWidget(new QLabel(tr("命令"), this), 0, 0);
    pLayout->addWidget(m_pCommandBox, 0, 1, 1, 6);

    for (int i = 0; i < RobotCommandEntry::kMaxArgs; ++i) {
        m_pArgLabels[i] = new QLabel(this);
        m_pArgBoxes[i] = new QSpinBox(this);
        m_pArgBoxes[i]->setObjectName(QStringLiteral("spinArg%1").arg(i));
        m_pArgBoxes[i]->setDisplayIntegerBase(16);
        m_pArgBoxes[i]->setPrefix(QStringLiteral("0x"));
        m_pArgBoxes[i]->setMinimumWidth(80);
        pLayout->addWidget(m_pArgLabels[i], 1, 1 + 2 * i, Qt::AlignRight);
        pLayout->addWidget(m_pArgBoxes[i], 1, 2 + 2 * i);
        connect(m_pArgBoxes[i], QOverload<int>::of(&QSpinBox::valueChanged), this, &NorvCommandConsole::updatePreview);
    }
    pLayout->addWidget(new QLabel(tr("参数"), this), 1, 0);

    m_pPreview = new QLineEdit(this);
    m_pPreview->setObjectName(QStringLiteral("editFramePreview"));
    m_pPreview->setReadOnly(true);
    m_pPreview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_pSendButton = new QPushButton(tr("发送命令"), this);
    m_pSendButton->setObjectName(QStringLiteral("pBSendCommand"));
    pLayout->addWidget(new QLabel(tr("字节"), this), 2, 0);
    pLayout->addWidget(m_pPreview, 2, 1, 1, 5);
    pLayout->addWidget(m_pSendButton, 2, 6);
    pLayout->setColumnStretch(1, 1);
    pLayout->setColumnStretch(3, 1);
    pLayout->setColumnStretch(5, 1);

    connect(m_pCommandBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &NorvCommandConsole::onCommandChanged);
    connect(m_pSendButton, &QPushButton::clicked, this, [this]() { emit sigSendRequested(CurrentFrame()); });
    onCommandChanged(m_pCommandBox->currentIndex());
}

void NorvCommandConsole::SetCommand(int nIndex)
{
    m_pCommandBox->setCurrentIndex(nIndex);
}

void NorvCommandConsole::SetArgument(int nArg, int nValue)
{
    if (nArg >= 0 && nArg < RobotCommandEntry::kMaxArgs)
        m_pArgBoxes[nArg]->setValue(nValue);
}

QByteArray NorvCommandConsole::CurrentFrame() const
{
    const int nIndex = m_pCommandBox->currentIndex();
    const auto& entries = RobotCommandCatalogue::entries();
    if (nIndex < 0 || nIndex >= static_cast<int>(entries.size()))
        return QByteArray();
    RobotCommandEntry::Values values{};
    for (int i = 0; i < RobotCommandEntry::kMaxArgs; ++i)
        values[static_cast<size_t>(i)] = m_pArgBoxes[i]->value();
    const RobotCmdFrame frame = entries[static_cast<size_t>(nIndex)].build(values);
    return QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()));
}

void NorvCommandConsole::onCommandChanged(int nIndex)
{
    const auto& entries = RobotCommandCatalogue::entries();
    if (nIndex < 0 || nIndex >= static_cast<int>(entries.size()))
        return;
    const RobotCommandEntry& entry = entries[static_cast<size_t>(nIndex)];
    for (int i = 0; i < RobotCommandEntry::kMaxArgs; ++i) {
        const bool bUsed = i < static_cast<int>(entry.args.size());
        m_pArgLabels[i]->setVisible(bUsed);
        m_pArgBoxes[i]->setVisible(bUsed);
        if (!bUsed)
            continue;
        const RobotCommandArg& arg = entry.args[static_cast<size_t>(i)];
        m_pArgLabels[i]->setText(QString::fromLatin1(arg.pszName));
        m_pArgBoxes[i]->setRange(0, arg.nMax);
    }
    updatePreview();
}

void NorvCommandConsole::updatePreview()
{
    m_pPreview->setText(QString::fromLatin1(CurrentFrame().toHex(' ').toUpper()));
}
