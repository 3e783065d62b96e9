#pragma once

#include "NorvMyPlayGlobal.h"

#include <QWidget>

#include <memory>

class NorvActionLibrary;
class NorvTransferSession;
class QFileSystemWatcher;
class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;

// The action-library panel hosted by the main window: the action files of a
// folder with name, size, MD5 and date and time, kept up to date as files
// come and go; adding, deleting, and sending one to the robot. Its sends run
// in the panels' shared session, so they show in the play panel's progress
// area and log, under the command number shown here.
class NORVMYPLAY_EXPORT NorvActionLibWidget : public QWidget
{
    Q_OBJECT

public:
    enum Column { ColName = 0, ColSize, ColDate, ColMd5, ColCount };

    explicit NorvActionLibWidget(QWidget* parent = nullptr);
    ~NorvActionLibWidget() override;

    QString LibraryFolder() const;
    // Lists the new folder and remembers it; false, with the reason shown,
    // when it cannot be created.
    bool SetLibraryFolder(const QString& strFolder);
    bool AddFiles(const QStringList& paths);
    // Asks before deleting the selected file from the disk.
    bool RemoveSelected();
    bool SendSelectedToRobot();
    void Refresh();

    bool isLinkShownOpen() const;
    QString MessageText() const;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private slots:
    void onChooseFolder();
    void onAddClicked();
    void onSelectionChanged();

private:
    void setLinkOpen(bool bOpen);
    void updateButtons();
    void updateCmdIdText();
    void watchFolder();
    void showMessage(const QString& strText, bool bError);
    QString selectedName() const;

    std::unique_ptr<NorvActionLibrary> m_pLibrary;
    std::shared_ptr<NorvTransferSession> m_pSession;
    QFileSystemWatcher* m_pWatcher = nullptr;
    // Files come in bursts (a copy, an unpacked folder): one listing per burst.
    QTimer* m_pRefreshTimer = nullptr;
    QLabel* m_pFolderLabel = nullptr;
    QTreeWidget* m_pList = nullptr;
    QLabel* m_pDetail = nullptr;
    QLabel* m_pMessage = nullptr;
    QPushButton* m_pAddButton = nullptr;
    QPushButton* m_pRemoveButton = nullptr;
    QPushButton* m_pSendButton = nullptr;
    QLabel* m_pCmdIdLabel = nullptr;
    bool m_bLinkOpen = false;
};
