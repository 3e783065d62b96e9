/*
 * Takes one snapshot of the robots present at construction, so that the listing and the later
 * verdict on the chosen robot speak of the same devices.
 */
#include "ListCommand.h"

#include "CtlExit.h"
#include "CtlOutput.h"
#include "CtlText.h"

#include "RobotLinkStatus.h"

ListCommand::ListCommand(const QString& strChosen)
    : m_strChosen(strChosen)
    , m_devices(RobotDevice::present())
{
}

int ListCommand::write(CtlOutput& output, RobotListing::Format format) const
{
    if (m_devices.isEmpty()) {
        CtlText::printError(RobotLinkStatus().text());
        return kExitNoRobot;
    }
    for (const QString& strLine : RobotListing(m_devices, m_strChosen).lines(format))
        output.writeLine(strLine);
    return kExitSuccess;
}

int ListCommand::choiceStatus() const
{
    RobotLinkStatus choice;
    if (!choice.takeChoiceProblem(m_devices, m_strChosen))
        return kExitSuccess;
    CtlText::printError(choice.text());
    // A choice that fits several robots is the caller's to narrow, so it ends as bad input; other
    // choice problems end as no robot.
    return choice.problem == RobotLinkStatus::Problem::PreferredAmbiguous ? kExitBadInput : kExitNoRobot;
}
