#pragma once

#include "NorvMyPlayGlobal.h"

#include <QWidget>

#include <memory>

class NorvActionLibrary;
class NorvTransferView;
class RobotLink;
class QLabel;
class QPushButton;
class QTreeWidget;

// The action-library panel hosted by the main window: the action files of a
// folder with name, size, MD5 and date; adding, removing, and sending one to
// the robot.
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
    // Asks before removing the selected entry.
    bool RemoveSelected();
    bool SendSelectedToRobot();
    void Refresh();

    bool isLinkShownOpen() const;
    NorvTransferView* TransferView() const;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private slots:
    void onChooseFolder();
    void onAddClicked();
    void onSelectionChanged();

private:
    void setLinkOpen(bool bOpen);
    void updateButtons();
    void showMessage(const QString& strText, bool bError);
    QString selectedName() const;

    std::unique_ptr<NorvActionLibrary> m_pLibrary;
    RobotLink* m_pLink = nullptr;
    QLabel* m_pFolderLabel = nullptr;
    QTreeWidget* m_pList = nullptr;
    QLabel* m_pDetail = nullptr;
    QLabel* m_pMessage = nullptr;
    QPushButton* m_pAddButton = nullptr;
    QPushButton* m_pRemoveButton = nullptr;
    QPushButton* m_pSendButton = nullptr;
    NorvTransferView* m_pTransfer = nullptr;
    bool m_bLinkOpen = false;
};
