/*
 * Keeps the panels' remembered choices in one per-user INI file. Each read or write goes through a
 * short-lived QSettings from panelSettings(), so nothing is cached in this class, and a value one
 * panel stores is what the other reads next. Missing or unusable values are replaced on reading,
 * not on writing.
 */
#include "NorvPanelSettings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace {
const int kDefaultFileCmdId = 3;
const QString kKeyFileCmdId = QStringLiteral("MyPlay/FileCmdId");
const QString kKeyAnnounceFile = QStringLiteral("MyPlay/AnnounceFile");
const QString kKeyLastSentFile = QStringLiteral("MyPlay/LastSentFile");
const QString kKeyLogFolder = QStringLiteral("MyPlay/LogFolder");
const QString kKeyChosenRobot = QStringLiteral("MyPlay/ChosenRobot");
const QString kKeyLibraryFolder = QStringLiteral("ActionLib/Folder");

// QSettings can be neither copied nor moved, so this depends on C++17 building the returned
// temporary in place; a named local would not compile.
QSettings panelSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Norv"), QStringLiteral("NorvMyPlay"));
}
}

int NorvPanelSettings::fileCmdId()
{
    bool bOk = false;
    const int nCmdId = panelSettings().value(kKeyFileCmdId, kDefaultFileCmdId).toInt(&bOk);
    // The INI file can be edited by hand: "abc" fails toInt, and 256 or -1 is out of range; each
    // gives 3.
    return bOk && nCmdId >= 0 && nCmdId <= 255 ? nCmdId : kDefaultFileCmdId;
}

void NorvPanelSettings::setFileCmdId(int nCmdId)
{
    panelSettings().setValue(kKeyFileCmdId, nCmdId);
}

bool NorvPanelSettings::announceFile()
{
    return panelSettings().value(kKeyAnnounceFile, false).toBool();
}

void NorvPanelSettings::setAnnounceFile(bool bAnnounce)
{
    panelSettings().setValue(kKeyAnnounceFile, bAnnounce);
}

QString NorvPanelSettings::logFolder()
{
    const QString strFolder = panelSettings().value(kKeyLogFolder).toString();
    return strFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : strFolder;
}

void NorvPanelSettings::setLogFolder(const QString& strFolder)
{
    // cleanPath leaves an empty path empty, so storing one brings the documents folder back in
    // logFolder().
    panelSettings().setValue(kKeyLogFolder, QDir::cleanPath(strFolder));
}

QString NorvPanelSettings::lastSentFile()
{
    return panelSettings().value(kKeyLastSentFile).toString();
}

void NorvPanelSettings::setLastSentFile(const QString& strPath)
{
    panelSettings().setValue(kKeyLastSentFile, QDir::cleanPath(strPath));
}

QString NorvPanelSettings::chosenRobot()
{
    return panelSettings().value(kKeyChosenRobot).toString();
}

void NorvPanelSettings::setChosenRobot(const QString& strSerialNumber)
{
    // Removing the key keeps an earlier robot from being chosen again at the next start.
    if (strSerialNumber.isEmpty())
        panelSettings().remove(kKeyChosenRobot);
    else
        panelSettings().setValue(kKeyChosenRobot, strSerialNumber);
}

QString NorvPanelSettings::actionLibraryFolder()
{
    const QString strFolder = panelSettings().value(kKeyLibraryFolder).toString();
    return strFolder.isEmpty() ? defaultActionLibraryFolder() : strFolder;
}

void NorvPanelSettings::setActionLibraryFolder(const QString& strFolder)
{
    panelSettings().setValue(kKeyLibraryFolder, QDir::cleanPath(strFolder));
}

QString NorvPanelSettings::defaultActionLibraryFolder()
{
    // Qt derives this location from the running application's names, unlike the INI file, whose
    // names are fixed above.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/actions");
}
