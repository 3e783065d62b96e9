#pragma once

#include "NorvActionLibrary.h"
#include "NorvMyPlayGlobal.h"

#include <QHash>
#include <QVector>
#include <QWidget>

#include <memory>

class NorvActionLibrary;
class NorvTransferSession;
class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

// The action-library panel hosted by the main window: the action files of a
// folder with name, size, MD5 and date and time, kept up to date as files
// come, go and change; adding, deleting, and sending one to the robot. The
// list shows at once; each digest fills in when the background has it. Its sends run
// in the panels' shared session, so they show in the play panel's progress
// area and log, under the command number shown here.
class NORVMYPLAY_EXPORT NorvActionLibWidget : public QWidget
{
    Q_OBJECT

public:
    // The list's column numbers, as QTreeWidget takes them.
    static constexpr int ColName = 0;
    static constexpr int ColSize = 1;
    static constexpr int ColDate = 2;
    static constexpr int ColMd5 = 3;
    static constexpr int ColCount = 4;

    explicit NorvActionLibWidget(QWidget* parent = nullptr);
    ~NorvActionLibWidget() override;

    QString libraryFolder() const;
    // Lists the new folder and remembers it; false, with the reason shown,
    // when it cannot be created.
    bool setLibraryFolder(const QString& strFolder);
    bool addFiles(const QStringList& paths);
    // Asks before deleting the selected file from the disk.
    bool removeSelected();
    bool sendSelectedToRobot();
    // Lists the folder again in the background; the rows follow.
    void refresh();
    // A listing is in the works: the rows shown are the previous ones.
    bool isListing() const;

    bool isLinkShownOpen() const;
    QString messageText() const;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private slots:
    void onChooseFolder();
    void onAddClicked();
    void onSelectionChanged();
    void onListed(const QVector<NorvActionEntry>& entries);
    void onDigestReady(const NorvActionEntry& entry);

private:
    void showEntry(QTreeWidgetItem* pItem, const NorvActionEntry& entry);
    void showFolder();
    void showSomeRows();
    void setLinkOpen(bool bOpen);
    void updateButtons();
    void updateCmdIdText();
    void showMessage(const QString& strText, bool bError);
    QString selectedName() const;

    std::unique_ptr<NorvActionLibrary> m_pLibrary;
    std::shared_ptr<NorvTransferSession> m_pSession;
    // Files come in bursts (a copy, an unpacked folder): one listing per burst.
    QTimer* m_pRefreshTimer = nullptr;
    // The rows of the latest listing by file name, for digests as they come.
    QHash<QString, QTreeWidgetItem*> m_rows;
    // Entries of the latest listing not shown yet, from m_nNextUnshown on.
    QVector<NorvActionEntry> m_unshown;
    QHash<QString, int> m_unshownIndex;
    int m_nNextUnshown = 0;
    QString m_strReselect;  // the row selected before the listing
    QTimer* m_pRowTimer = nullptr;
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
