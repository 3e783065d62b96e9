#pragma once

#include "NorvMyPlayGlobal.h"

#include <QString>

// The look the panels share, matched to the host window: white cards on its
// light grey page, the title bar's navy for headings, its blue for actions.
class NORVMYPLAY_EXPORT NorvPanelStyle
{
public:
    static QString StyleSheet();
    // Text colour of a status or message line: red for a failure.
    static QString MessageStyle(bool bError);
};
