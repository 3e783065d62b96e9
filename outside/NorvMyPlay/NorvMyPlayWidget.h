#pragma once

#include "NorvMyPlayGlobal.h"

#include <QByteArray>
#include <QWidget>

class NorvCommandConsole;
class NorvTransferView;
class RobotLink;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

// The play panel hosted by the main window. It is told the link state on
// every connection notification and offers, while the link is up, sending a
// file, building and sending single command frames, and a log of what was
// sent and (with receiving switched on) of what the robot sent back.
class NORVMYPLAY_EXPORT NorvMyPlayWidget : public QWidget
{
    Q_OBJECT

public:
    explicit NorvMyPlayWidget(QWidget* parent = nullptr);
    ~NorvMyPlayWidget() override;

    void EnableControlWindow(bool bEnable);
    void SetWindowByConnectState(bool bConnected);

    bool isConnectedShown() const;

    void SetFilePath(const QString& strPath);
    void SetFileCmdId(int nCmdId);
    // Whether a file's name and chunk count go out before its chunks.
    void SetAnnounceFile(bool bAnnounce);
    bool SendSelectedFile();
    void SetReceiving(bool bReceive);

    NorvCommandConsole* CommandConsole() const;
    NorvTransferView* TransferView() const;
    QString LogText() const;

signals:
    void sigControlWindowEnabled(bool bEnable);
    void sigConnectStateShown(bool bConnected);

private slots:
    void onBrowse();
    void onReceiveToggled(bool bReceive);
    void onCommandSendRequested(const QByteArray& frame);
    void onBytesReceived(const QByteArray& bytes);
    void appendLog(const QString& strLine);

private:
    QGroupBox* buildFileGroup();
    QGroupBox* buildConsoleGroup();
    QGroupBox* buildLogGroup();
    void onLinkState(bool bConnected);

    RobotLink* m_pLink = nullptr;
    QLabel* m_pStateLabel = nullptr;
    QCheckBox* m_pReceiveBox = nullptr;
    QGroupBox* m_pFileGroup = nullptr;
    QLineEdit* m_pFileEdit = nullptr;
    QSpinBox* m_pCmdIdBox = nullptr;
    QCheckBox* m_pAnnounceBox = nullptr;
    QPushButton* m_pSendFileButton = nullptr;
    NorvTransferView* m_pTransfer = nullptr;
    QGroupBox* m_pConsoleGroup = nullptr;
    NorvCommandConsole* m_pConsole = nullptr;
    QPlainTextEdit* m_pLog = nullptr;
    bool m_bConnected = false;
    bool m_bEnabled = false;
};
