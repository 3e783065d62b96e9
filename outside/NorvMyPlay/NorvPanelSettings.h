#pragma once

#include "NorvMyPlayGlobal.h"

#include <QString>

// What the panels remember between runs: the command id of file transfers,
// whether a file is announced before its chunks, the last file sent, the
// robot chosen among several, and the folder of the action library.
class NORVMYPLAY_EXPORT NorvPanelSettings
{
public:
    static int FileCmdId();
    static void SetFileCmdId(int nCmdId);

    // Off unless the user ticked it: a file is its chunk frames only.
    static bool AnnounceFile();
    static void SetAnnounceFile(bool bAnnounce);

    // The last file the play panel sent (with its folder), empty before any.
    static QString LastSentFile();
    static void SetLastSentFile(const QString& strPath);

    // The serial number of the robot the user chose last; empty when the
    // user never chose, or chose one a serial number cannot tell apart.
    static QString ChosenRobot();
    static void SetChosenRobot(const QString& strSerialNumber);

    // A folder under the user's data location unless the user chose another.
    static QString ActionLibraryFolder();
    static void SetActionLibraryFolder(const QString& strFolder);
    static QString DefaultActionLibraryFolder();
};
