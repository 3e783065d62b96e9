#include "NorvPanelSettings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace {
const int kDefaultFileCmdId = 3;
const QString kKeyFileCmdId = QStringLiteral("MyPlay/FileCmdId");
const QString kKeyAnnounceFile = QStringLiteral("MyPlay/AnnounceFile");
const QString kKeyLastSentFile = QStringLiteral("MyPlay/LastSentFile");
const QString kKeyChosenRobot = QStringLiteral("MyPlay/ChosenRobot");
const QString kKeyLibraryFolder = QStringLiteral("ActionLib/Folder");

QSettings panelSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Norv"), QStringLiteral("NorvMyPlay"));
}
}

int NorvPanelSettings::FileCmdId()
{
    bool bOk = false;
    const int nCmdId = panelSettings().value(kKeyFileCmdId, kDefaultFileCmdId).toInt(&bOk);
    return bOk && nCmdId >= 0 && nCmdId <= 255 ? nCmdId : kDefaultFileCmdId;
}

void NorvPanelSettings::SetFileCmdId(int nCmdId)
{
    panelSettings().setValue(kKeyFileCmdId, nCmdId);
}

bool NorvPanelSettings::AnnounceFile()
{
    return panelSettings().value(kKeyAnnounceFile, false).toBool();
}

void NorvPanelSettings::SetAnnounceFile(bool bAnnounce)
{
    panelSettings().setValue(kKeyAnnounceFile, bAnnounce);
}

QString NorvPanelSettings::LastSentFile()
{
    return panelSettings().value(kKeyLastSentFile).toString();
}

void NorvPanelSettings::SetLastSentFile(const QString& strPath)
{
    panelSettings().setValue(kKeyLastSentFile, QDir::cleanPath(strPath));
}

QString NorvPanelSettings::ChosenRobot()
{
    return panelSettings().value(kKeyChosenRobot).toString();
}

void NorvPanelSettings::SetChosenRobot(const QString& strSerialNumber)
{
    if (strSerialNumber.isEmpty())
        panelSettings().remove(kKeyChosenRobot);
    else
        panelSettings().setValue(kKeyChosenRobot, strSerialNumber);
}

QString NorvPanelSettings::ActionLibraryFolder()
{
    const QString strFolder = panelSettings().value(kKeyLibraryFolder).toString();
    return strFolder.isEmpty() ? DefaultActionLibraryFolder() : strFolder;
}

void NorvPanelSettings::SetActionLibraryFolder(const QString& strFolder)
{
    panelSettings().setValue(kKeyLibraryFolder, QDir::cleanPath(strFolder));
}

QString NorvPanelSettings::DefaultActionLibraryFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/actions");
}
