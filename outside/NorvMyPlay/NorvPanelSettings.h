#pragma once

#include "NorvMyPlayGlobal.h"

#include <QString>

// What the panels remember between runs: the command id of file transfers,
// whether a file is announced before its chunks, the last file sent, where
// the log was saved, the
// robot chosen among several, and the folder of the action library.
class NORVMYPLAY_EXPORT NorvPanelSettings
{
public:
    static int fileCmdId();
    static void setFileCmdId(int nCmdId);

    // Off unless the user ticked it: a file is its chunk frames only.
    static bool announceFile();
    static void setAnnounceFile(bool bAnnounce);

    // The last file the play panel sent (with its folder), empty before any.
    static QString lastSentFile();
    static void setLastSentFile(const QString& strPath);

    // Where the log was saved last; the user's documents before that.
    static QString logFolder();
    static void setLogFolder(const QString& strFolder);

    // The serial number of the robot the user chose last; empty when the
    // user never chose, or chose one a serial number cannot tell apart.
    static QString chosenRobot();
    static void setChosenRobot(const QString& strSerialNumber);

    // A folder under the user's data location unless the user chose another.
    static QString actionLibraryFolder();
    static void setActionLibraryFolder(const QString& strFolder);
    static QString defaultActionLibraryFolder();
};
