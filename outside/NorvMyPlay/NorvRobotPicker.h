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
// another is present.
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

signals:
    // The user picked a robot of the list (not the absent one).
    void sigRobotPicked(const RobotDevice& device);

private slots:
    void onActivated(int nIndex);

private:
    QComboBox* m_pBox = nullptr;
    QList<RobotDevice> m_robots;
    bool m_bAbsentChoice = false;
};
