#pragma once

#include "NorvMyPlayGlobal.h"

#include "RobotDevice.h"

#include <QList>
#include <QString>
#include <QWidget>

class QComboBox;

// The robots present, one line each (serial number, node, model), for the
// user to choose the one the link drives. It is shown only when there is a
// choice: more than one robot, or a chosen robot that is absent while
// another is present. A stray wheel notch over the closed list changes
// nothing; a choice made with the keys on the closed list is told as such,
// for the owner to confirm: it may have been a slip.
class NORVMYPLAY_EXPORT NorvRobotPicker : public QWidget
{
    Q_OBJECT

public:
    explicit NorvRobotPicker(QWidget* parent = nullptr);

    // Lists the robots anew and selects the chosen one (strChosen, as the
    // link's preference is written), else the one in use, else none.
    void setRobots(const QList<RobotDevice>& robots, const QString& strChosen, const RobotDevice* pInUse);
    const QList<RobotDevice>& robots() const { return m_robots; }
    QComboBox* box() const { return m_pBox; }
    // The line that stands for a chosen robot that is not present.
    bool isShowingAbsentChoice() const { return m_bAbsentChoice; }

    static QString itemText(const RobotDevice& device);
    // Asks the user whether the link is to move to device.
    bool confirmSwitch(const RobotDevice& device);

signals:
    // The user picked a robot of the list (not the absent one); bByKey when
    // with a key on the closed list rather than from the open list.
    void sigRobotPicked(const RobotDevice& device, bool bByKey);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private slots:
    void onActivated(int nIndex);

private:
    QComboBox* m_pBox = nullptr;
    QList<RobotDevice> m_robots;
    bool m_bAbsentChoice = false;
    // Set while a key press on the closed list is being handled.
    bool m_bByKey = false;
};
