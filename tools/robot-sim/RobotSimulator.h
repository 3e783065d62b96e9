#pragma once

#include "LineSplitter.h"
#include "UsbSerialFixture.h"

#include <QObject>

#include <memory>
#include <vector>

class QSocketNotifier;
class SimulatedRobot;

// robot-sim's robots in one device tree, played from stdin: a line is for
// robot 1 unless it starts with another robot's number and a colon.
class RobotSimulator : public QObject
{
    Q_OBJECT

public:
    // With one robot, received files go to strOutDir itself; with more,
    // each robot's go to a folder in it named after its serial number.
    RobotSimulator(const QString& strRoot, const QString& strOutDir, int nRobots, QObject* parent = nullptr);
    ~RobotSimulator() override;

    // Creates the tree, plugs every robot in and starts reading commands.
    bool start(QString& strError);
    // Unplugs every robot and ends the event loop.
    void quit();

private:
    void onStdinReadable();
    void handleCommand(const QString& strTyped);
    QString commandsHelp() const;

    // Declared before the robots: they unplug from it when they go.
    UsbSerialFixture m_fixture;
    std::vector<std::unique_ptr<SimulatedRobot>> m_robots;
    QSocketNotifier* m_pStdinNotifier = nullptr;
    LineSplitter m_stdinLines;
    bool m_bQuitting = false;
};
