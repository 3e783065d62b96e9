#pragma once

#include "NorvMyPlayGlobal.h"

#include "RobotDevice.h"

#include <QByteArray>
#include <QWidget>

#include <memory>

class NorvCommandConsole;
class NorvRobotPicker;
class NorvTransferSession;
class NorvTransferView;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QPoint;
class QSpinBox;
class QTimer;
class QVBoxLayout;

// The play panel hosted by the main window. It is told the link state on
// every connection notification and shows which robot is connected or why
// none is. A file can be chosen at any time; sending it, building and
// sending single command frames need the link. Its log has what was sent
// (from either panel), the link's comings and goings and, with receiving
// switched on, what the robot sent back. With several robots present it
// offers them in a picker and moves the link to the one the user picks.
class NORVMYPLAY_EXPORT NorvMyPlayWidget : public QWidget
{
    Q_OBJECT

public:
    explicit NorvMyPlayWidget(QWidget* parent = nullptr);
    ~NorvMyPlayWidget() override;

    void EnableControlWindow(bool bEnable);
    void SetWindowByConnectState(bool bConnected);

    bool isConnectedShown() const;

    // The title bar's connect button: connects, and logs the reason when it
    // cannot; or disconnects, after asking when a send runs.
    bool connectByHand();
    bool disconnectByHand();

    void setFilePath(const QString& strPath);
    void setFileCmdId(int nCmdId);
    // Whether a file's name and chunk count go out before its chunks.
    void setAnnounceFile(bool bAnnounce);
    bool sendSelectedFile();
    void setReceiving(bool bReceive);

    // The host's word that a device came or went: the picker lists the
    // robots anew, now and once the device's node had time to appear.
    void OnDeviceChange();
    // The robot the link is to open (serial number, node or /dev path), as
    // the command line gives it: for this run, not remembered.
    void chooseRobot(const QString& strSpec);

    NorvCommandConsole* commandConsole() const;
    NorvTransferView* transferView() const;
    NorvRobotPicker* robotPicker() const;
    QString logText() const;
    // The log as shown, one line per entry; false with the reason.
    bool saveLog(const QString& strPath, QString* pError) const;
    // The reason or the robot, as shown next to the state.
    QString linkText() const;

signals:
    void sigControlWindowEnabled(bool bEnable);
    void sigConnectStateShown(bool bConnected);
    // The robot the link has open, in the window's words; empty when none.
    void sigRobotInUse(const QString& strRobot);

private slots:
    void onBrowse();
    void onReceiveToggled(bool bReceive);
    void onCommandSendRequested(const QByteArray& frame);
    void onBytesReceived(const QByteArray& bytes);
    void onLinkState(bool bConnected);
    void appendLog(const QString& strLine);
    void updateSendButtons();
    void onFilePathEdited();
    void onFileCmdIdChanged(int nCmdId);
    void onLogMenu(const QPoint& pos);
    void onSaveLog();
    // A copy: asking the user runs events that may list the robots anew.
    void onRobotPicked(RobotDevice device, bool bByKey);
    void refreshRobots();

private:
    QGroupBox* buildFileGroup();
    QGroupBox* buildConsoleGroup();
    QGroupBox* buildLogGroup();
    void buildHeader(QVBoxLayout* pLayout);
    void showLinkText();
    void updateLinkText();
    void setTabOrder();
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void focusInEvent(QFocusEvent* pEvent) override;

    std::shared_ptr<NorvTransferSession> m_pSession;
    QLabel* m_pStateLabel = nullptr;
    QLabel* m_pLinkLabel = nullptr;
    NorvRobotPicker* m_pPicker = nullptr;
    QTimer* m_pRecheckTimer = nullptr;
    QCheckBox* m_pReceiveBox = nullptr;
    QLineEdit* m_pFileEdit = nullptr;
    QPushButton* m_pBrowseButton = nullptr;
    QSpinBox* m_pCmdIdBox = nullptr;
    QCheckBox* m_pAnnounceBox = nullptr;
    QPushButton* m_pSendFileButton = nullptr;
    NorvTransferView* m_pTransfer = nullptr;
    QGroupBox* m_pConsoleGroup = nullptr;
    NorvCommandConsole* m_pConsole = nullptr;
    QPlainTextEdit* m_pLog = nullptr;
    QPushButton* m_pClearButton = nullptr;
    QString m_strLoggedLink;
    // Until the link's first notification there is no reason to show.
    bool m_bLinkReported = false;
    bool m_bLinkTextQueued = false;
    bool m_bConnected = false;
    bool m_bEnabled = false;
    // The transfer view shows the command-number box's refusal.
    bool m_bCmdIdRefused = false;
};
