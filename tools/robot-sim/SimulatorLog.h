#pragma once

#include <QString>

// robot-sim's output: every line flushed at once, since a script or a test
// reads it as it comes.
class SimulatorLog
{
public:
    // As it is: the export lines and the opening lines.
    static void print(const QString& strLine);
    // With the time in front: "hh:mm:ss.zzz <line>".
    static void report(const QString& strLine);
    // Text as typed, for a line: control characters as \xHH.
    static QString shown(const QString& strText);
};
