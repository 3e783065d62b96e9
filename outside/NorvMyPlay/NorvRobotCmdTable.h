#pragma once

#include "NorvMyPlayGlobal.h"

#include "RobotCmd.h"

#include <array>
#include <vector>

// One argument of a command builder: its name as the builder's declaration
// gives it, and its largest value (255 for a byte, 65535 for a word).
struct NorvRobotCmdArg {
    const char* pszName;
    int nMax;
};

// One builder of the robot's command frames, as the console offers it.
struct NorvRobotCmdEntry {
    const char* pszBuilder;
    int nType;
    std::vector<NorvRobotCmdArg> args;
    RobotCmdFrame (*pfnBuild)(const std::array<int, 3>& values);
};

// Every command-frame builder of the link library, in type order.
class NORVMYPLAY_EXPORT NorvRobotCmdTable
{
public:
    static const std::vector<NorvRobotCmdEntry>& Entries();
    static const int kMaxArgs = 3;
};
