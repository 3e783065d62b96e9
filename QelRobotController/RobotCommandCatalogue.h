#pragma once

#include "QelRobotControllerGlobal.h"
#include "RobotCmd.h"

#include <QString>

#include <array>
#include <vector>

// One argument of a command builder: its name as the builder's declaration
// gives it, and its largest value (255 for a byte, 65535 for a word).
struct RobotCommandArg {
    const char* pszName;
    int nMax;

    bool isWord() const { return nMax > 0xFF; }
};

// One builder of the robot's short command frames.
struct RobotCommandEntry {
    static const int kMaxArgs = 3;
    typedef std::array<int, kMaxArgs> Values;

    const char* pszBuilder;  // "RobotCmd04_Byte"
    int nType;
    std::vector<RobotCommandArg> args;
    RobotCmdFrame (*pfnBuild)(const Values& values);

    // The frame for values in argument order; values beyond the entry's
    // arguments are ignored, each value is cut to its argument's width.
    RobotCmdFrame build(const Values& values) const { return pfnBuild(values); }
    // "04" for type 0x04.
    QString typeText() const;
};

// Every command-frame builder of the link library, in type order: the one
// table behind the window's console and `tavrelctl cmd`.
class QELROBOTCONTROLLER_EXPORT RobotCommandCatalogue
{
public:
    static const std::vector<RobotCommandEntry>& entries();
    // The builder of nType that takes nArgs arguments; null when none does.
    static const RobotCommandEntry* find(int nType, int nArgs);
    static bool hasType(int nType);
    // "04" for type 0x04, "D5" for 0xD5: how every client writes a type.
    static QString typeText(int nType);
    // "01 02 03 ..." : every type once, in order.
    static QString typesText();
};
