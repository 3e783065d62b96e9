#pragma once

#include <QCoreApplication>
#include <QString>

class QWidget;

// The program's About box: its version, the robots it looks for, and where
// the link's log files are.
class AboutBox
{
    Q_DECLARE_TR_FUNCTIONS(AboutBox)

public:
    static QString text();
    // Modal, over pParent.
    static void show(QWidget* pParent);
};
