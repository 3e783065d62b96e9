#include "NorvRobotPicker.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QMessageBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QStringList>

NorvRobotPicker::NorvRobotPicker(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("NorvRobotPicker"));
    auto* pLayout = new QHBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->setSpacing(6);
    auto* pLabel = new QLabel(tr("机器人"), this);
    m_pBox = new QComboBox(this);
    m_pBox->setObjectName(QStringLiteral("comboRobot"));
    m_pBox->setToolTip(tr("选择要连接的机器人；下次启动时按序列号记住这个选择"));
    // The row's width, whatever the model's name: a longer line is cut in
    // the box and shown whole in its list.
    m_pBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_pBox->setMinimumContentsLength(24);
    pLabel->setBuddy(m_pBox);
    pLayout->addWidget(pLabel);
    pLayout->addWidget(m_pBox, 1);
    m_pBox->installEventFilter(this);
    hide();
    connect(m_pBox, QOverload<int>::of(&QComboBox::activated), this, &NorvRobotPicker::onActivated);
}

QString NorvRobotPicker::itemText(const RobotDevice& device)
{
    QStringList parts;
    parts << (device.strSerialNumber.isEmpty() ? tr("无序列号") : tr("序列号 %1").arg(device.strSerialNumber));
    parts << device.node();
    if (!device.strModel.isEmpty())
        parts << device.strModel;
    return parts.join(QStringLiteral(" · "));
}

void NorvRobotPicker::setRobots(const QList<RobotDevice>& robots, const QString& strChosen, const RobotDevice* pInUse)
{
    m_robots = robots;
    m_pBox->clear();
    int nSelected = -1;
    for (int i = 0; i < m_robots.size(); ++i) {
        m_pBox->addItem(itemText(m_robots[i]));
        const bool bChosen = strChosen.isEmpty() ? pInUse && pInUse->isSameDevice(m_robots[i])
                                                 : m_robots[i].matches(strChosen);
        if (bChosen && nSelected < 0)
            nSelected = i;
    }
    // A chosen robot that is absent keeps the link down: it is shown as the
    // choice, so that the user sees why and can pick one that is here.
    m_bAbsentChoice = !strChosen.isEmpty() && nSelected < 0;
    if (m_bAbsentChoice) {
        m_pBox->insertItem(0, tr("%1（未插入）").arg(strChosen));
        nSelected = 0;
    }
    m_pBox->setCurrentIndex(nSelected);
    setVisible(m_robots.size() > 1 || (m_bAbsentChoice && !m_robots.isEmpty()));
}

// Only the user's choices arrive here: a refill of the list emits no
// activated().
void NorvRobotPicker::onActivated(int nIndex)
{
    const int nRobot = m_bAbsentChoice ? nIndex - 1 : nIndex;
    if (nRobot < 0 || nRobot >= m_robots.size())
        return;
    // The list may be refilled while a receiver is at work.
    const RobotDevice device = m_robots[nRobot];
    emit sigRobotPicked(device, m_bByKey);
}

bool NorvRobotPicker::confirmSwitch(const RobotDevice& device)
{
    const auto answer =
        QMessageBox::question(window(), tr("换用机器人"), tr("把连接换到这个机器人？\n%1").arg(itemText(device)),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

// The closed list would take a wheel notch, or an arrow key, as a choice at
// once; the open list is where a choice is meant.
bool NorvRobotPicker::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched != m_pBox || m_pBox->view()->isVisible())
        return QWidget::eventFilter(pWatched, pEvent);
    if (pEvent->type() == QEvent::Wheel)
        return true;
    if (pEvent->type() == QEvent::KeyPress) {
        // activated() comes within the key's handling, if at all.
        m_bByKey = true;
        QMetaObject::invokeMethod(
            this, [this]() { m_bByKey = false; }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(pWatched, pEvent);
}
