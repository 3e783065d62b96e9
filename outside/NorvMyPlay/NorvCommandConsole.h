#pragma once

#include "NorvMyPlayGlobal.h"

#include "RobotCommandCatalogue.h"

#include <QByteArray>
#include <QList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class NorvEntrySpinBox;

// Builds one robot command frame: the command is chosen from the link
// library's catalogue by what its arguments are, its arguments are typed into
// fields, and the frame is shown in hex before it is sent. A field keeps an
// entry that does not fit as typed; while one does, the frame is not shown,
// Send is off and the field and the status line say why: what is sent is
// always the frame shown. The fields can be filled at any time; only Send
// needs the link. Its own status line tells how the last command went.
class NORVMYPLAY_EXPORT NorvCommandConsole : public QWidget
{
    Q_OBJECT

public:
    explicit NorvCommandConsole(QWidget* parent = nullptr);

    void setCommand(int nIndex);
    void setArgument(int nArg, int nValue);
    QByteArray currentFrame() const;

    // Whether the link could take a command now; Send also needs every
    // field's entry accepted.
    void setSendEnabled(bool bEnable);
    bool hasRefusedEntry() const;
    // How the last command went no longer holds (the link went); a refused
    // entry's reason stays.
    void clearSendStatus();
    void showStatus(const QString& strText, bool bError);
    QString statusText() const;
    // The console's controls in Tab order.
    QList<QWidget*> focusChain() const;

    // "0x01  字节 b0 · 字节 b1 · 字 w"
    static QString commandLabel(const RobotCommandEntry& entry);

signals:
    void sigSendRequested(const QByteArray& frame);

private slots:
    void onCommandChanged(int nIndex);
    void updatePreview();

private:
    // Why the field's entry is not taken; empty when it is.
    QString refusalOf(int nArg) const;
    bool isArgUsed(int nArg) const;
    void updateSendButton();

    QComboBox* m_pCommandBox = nullptr;
    QLabel* m_pBuilderLabel = nullptr;
    QLabel* m_pArgLabels[RobotCommandEntry::kMaxArgs] = {};
    NorvEntrySpinBox* m_pArgBoxes[RobotCommandEntry::kMaxArgs] = {};
    QLineEdit* m_pPreview = nullptr;
    QPushButton* m_pSendButton = nullptr;
    QLabel* m_pStatus = nullptr;
    bool m_bSendAllowed = true;
    bool m_bRefused = false;
};
