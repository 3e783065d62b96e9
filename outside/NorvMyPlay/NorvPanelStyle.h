#pragma once

#include "NorvMyPlayGlobal.h"

#include <QString>

class QSize;
class QVBoxLayout;
class QWidget;

// The look the panels share, matched to the host window: white cards on its
// light grey page, the title bar's navy for headings, its blue for actions.
class NORVMYPLAY_EXPORT NorvPanelStyle
{
public:
    static QString styleSheet();
    // Text colour of a status or message line: red for a failure.
    static QString messageStyle(bool bError);
    // A message as a line of its own starts: with a capital (the link
    // library writes its English texts to be embedded, in lower case).
    static QString asSentence(const QString& strText);
    // Gives a panel its name, size and card look, and the column layout both
    // panels are built in.
    static QVBoxLayout* setUpPanel(QWidget* pPanel, const QString& strObjectName, const QSize& minimumSize);
};
