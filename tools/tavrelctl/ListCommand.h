#pragma once

#include "RobotListing.h"

#include "RobotDevice.h"

#include <QList>
#include <QString>

class CtlOutput;

// `tavrelctl list`: the robots present, in the format asked for, then
// whether the robot chosen (--device, TAVREL_DEVICE) is among them.
class ListCommand
{
public:
    explicit ListCommand(const QString& strChosen);

    // One line per robot present; kExitNoRobot, with the reason printed,
    // when there is none.
    int write(CtlOutput& output, RobotListing::Format format) const;
    // Once the lines went out: kExitSuccess, or the status for a choice
    // that names none of them or several, with the reason printed.
    int choiceStatus() const;

private:
    QString m_strChosen;
    QList<RobotDevice> m_devices;
};
