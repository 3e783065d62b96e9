#pragma once

#include <QString>

// One line typed to robot-sim: a command word and its argument for one of
// its robots. A line may start with the robot's number and a colon
// ("2: unplug", "2: send 01 02"); without one it is for robot 1.
class SimulatorCommand
{
public:
    // nRobots: how many robots there are; a number outside 1..nRobots is an error.
    static SimulatorCommand parse(const QString& strLine, int nRobots);

    bool isEmpty() const { return m_strWord.isEmpty() && m_strError.isEmpty(); }
    bool isValid() const { return m_strError.isEmpty(); }
    int robot() const { return m_nRobot; }
    // Lower case: plug, unplug, send, quit, ...
    QString word() const { return m_strWord; }
    QString argument() const { return m_strArgument; }
    // Why the line names no robot there is.
    QString error() const { return m_strError; }

private:
    int m_nRobot = 1;
    QString m_strWord;
    QString m_strArgument;
    QString m_strError;
};
