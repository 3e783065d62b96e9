#pragma once

#include "NorvMyPlayGlobal.h"

#include "RobotCommandCatalogue.h"

#include <QByteArray>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// Builds one robot command frame: the builder is chosen from a list, its
// arguments are typed into fields, and the frame is shown in hex before it
// is sent.
class NORVMYPLAY_EXPORT NorvCommandConsole : public QWidget
{
    Q_OBJECT

public:
    explicit NorvCommandConsole(QWidget* parent = nullptr);

    void SetCommand(int nIndex);
    void SetArgument(int nArg, int nValue);
    QByteArray CurrentFrame() const;

signals:
    void sigSendRequested(const QByteArray& frame);

private slots:
    void onCommandChanged(int nIndex);
    void updatePreview();

private:
    QComboBox* m_pCommandBox = nullptr;
    QLabel* m_pArgLabels[RobotCommandEntry::kMaxArgs] = {};
    QSpinBox* m_pArgBoxes[RobotCommandEntry::kMaxArgs] = {};
    QLineEdit* m_pPreview = nullptr;
    QPushButton* m_pSendButton = nullptr;
};
