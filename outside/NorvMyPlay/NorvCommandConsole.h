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
class QSpinBox;

// Builds one robot command frame: the command is chosen from the link
// library's catalogue by what its arguments are, its arguments are typed into
// fields (a digit that would not fit is refused, and the reason shown), and
// the frame is shown in hex before it is sent. Its own status line tells how
// the last command went.
class NORVMYPLAY_EXPORT NorvCommandConsole : public QWidget
{
    Q_OBJECT

public:
    explicit NorvCommandConsole(QWidget* parent = nullptr);

    void setCommand(int nIndex);
    void setArgument(int nArg, int nValue);
    QByteArray currentFrame() const;

    void setSendEnabled(bool bEnable);
    void showStatus(const QString& strText, bool bError);
    QString statusText() const;
    // The console's controls in Tab order.
    QList<QWidget*> focusChain() const;

    // "0x01  字节 b0 · 字节 b1 · 字 w"
    static QString commandLabel(const RobotCommandEntry& entry);

signals:
    void sigSendRequested(const QByteArray& frame);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private slots:
    void onCommandChanged(int nIndex);
    void updatePreview();

private:
    bool refusesKey(int nArg, const QString& strKeyText);

    QComboBox* m_pCommandBox = nullptr;
    QLabel* m_pBuilderLabel = nullptr;
    QLabel* m_pArgLabels[RobotCommandEntry::kMaxArgs] = {};
    QSpinBox* m_pArgBoxes[RobotCommandEntry::kMaxArgs] = {};
    QLineEdit* m_pPreview = nullptr;
    QPushButton* m_pSendButton = nullptr;
    QLabel* m_pStatus = nullptr;
};
