/*
 * Gives the panels their common look. A panel's constructor calls setUpPanel() once, which applies
 * the style sheet to the panel and thereby to its child widgets, and then fills the layout it gets
 * back. The other helpers serve single messages: messageStyle() colours a label, and asSentence()
 * capitalizes its text.
 */
#include "NorvPanelStyle.h"

#include <QSize>
#include <QVBoxLayout>
#include <QWidget>

// Rules find widgets by class name, object name or dynamic property, so renaming one of these in
// the widget code drops its styling without any error. Qt evaluates property selectors when a
// widget is polished: after "connected" changes on a visible label, the label must be unpolished
// and polished again, as SetWindowByConnectState() does.
QString NorvPanelStyle::styleSheet()
{
    return QStringLiteral(R"(
NorvMyPlayWidget, NorvActionLibWidget {
    background-color: #FFFFFF;
    border: 1px solid #D5DCE3;
    border-radius: 4px;
}
QLabel { font-size: 12px; color: #294765; }
QLabel#labelPanelTitle { font-size: 15px; font-weight: bold; color: #294765; }
QLabel#labelRobotState { font-size: 12px; padding: 2px 8px; border-radius: 9px;
                         color: #FFFFFF; background-color: #94A3B2; }
QLabel#labelRobotState[connected="true"] { background-color: #3EA5D2; }
QGroupBox { font-size: 12px; color: #294765; border: 1px solid #D5DCE3; border-radius: 4px;
            margin-top: 9px; padding: 6px 6px 4px 6px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 4px; font-weight: bold; }
QPushButton { font-size: 12px; color: #294765; background-color: #FFFFFF; border: 1px solid #3EA5D2;
              border-radius: 3px; padding: 3px 10px; min-height: 18px; }
QPushButton:hover { background-color: #E8F5FB; }
QPushButton:pressed { background-color: #CDE9F5; }
QPushButton[primary="true"] { color: #FFFFFF; background-color: #3EA5D2; border-color: #3EA5D2; }
QPushButton[primary="true"]:hover { background-color: #3597C2; }
QPushButton:focus, QPushButton[primary="true"]:focus { border: 2px solid #294765; }
QPushButton:disabled, QPushButton[primary="true"]:disabled { color: #A9B5C0; background-color: #F3F5F7;
                                                             border-color: #D5DCE3; }
QLineEdit { font-size: 12px; color: #294765; background-color: #FFFFFF; border: 1px solid #C9D2DB;
            border-radius: 3px; padding: 2px 4px; min-height: 18px; }
QLineEdit:disabled { color: #A9B5C0; background-color: #F3F5F7; }
QSpinBox, QComboBox { font-size: 12px; color: #294765; }
QSpinBox[refused="true"] { color: #ca0813; }
QLineEdit#editFramePreview { background-color: #F7F9FB; }
QPlainTextEdit { font-size: 12px; color: #294765; background-color: #F7F9FB; border: 1px solid #D5DCE3;
                 border-radius: 3px; }
QTreeWidget { font-size: 12px; color: #294765; border: 1px solid #D5DCE3; border-radius: 3px;
              alternate-background-color: #F7F9FB; selection-background-color: #3EA5D2;
              selection-color: #FFFFFF; }
QPlainTextEdit:focus, QTreeWidget:focus { border: 1px solid #3EA5D2; }
QHeaderView::section { font-size: 12px; color: #294765; background-color: #EEF2F5; border: 0px;
                       border-right: 1px solid #D5DCE3; padding: 3px 4px; }
QProgressBar { font-size: 11px; color: #294765; background-color: #EEF2F5; border: 1px solid #D5DCE3;
               border-radius: 3px; text-align: center; min-height: 16px; }
QProgressBar::chunk { background-color: #3EA5D2; border-radius: 2px; }
QCheckBox { font-size: 12px; color: #294765; }
)");
}

QString NorvPanelStyle::messageStyle(bool bError)
{
    // Without a selector the declaration applies to the widget it is set on, and a widget's own
    // sheet wins over the panel's QLabel colour while the font size still comes from there. The
    // red matches the refused QSpinBox rule above; change both together.
    return bError ? QStringLiteral("color: #ca0813;") : QStringLiteral("color: #294765;");
}

QString NorvPanelStyle::asSentence(const QString& strText)
{
    // The empty check must come first, as at(0) needs a character. Chinese text, digits and
    // capitals are not lower case and pass unchanged.
    if (strText.isEmpty() || !strText.at(0).isLower())
        return strText;
    // "port is busy" becomes "Port is busy"; the rest keeps its case.
    return strText.at(0).toUpper() + strText.mid(1);
}

QVBoxLayout* NorvPanelStyle::setUpPanel(QWidget* pPanel, const QString& strObjectName, const QSize& minimumSize)
{
    pPanel->setObjectName(strObjectName);
    pPanel->setMinimumSize(minimumSize);
    // A QWidget subclass does not paint a style sheet's background and border by itself; without
    // this attribute the panel's white box and frame would be missing.
    pPanel->setAttribute(Qt::WA_StyledBackground, true);
    pPanel->setStyleSheet(styleSheet());
    // Constructing the layout on the panel installs it and makes the panel its owner, so the panel
    // must not have a layout yet and the caller must not delete this one.
    auto* pLayout = new QVBoxLayout(pPanel);
    pLayout->setContentsMargins(12, 10, 12, 10);
    pLayout->setSpacing(8);
    return pLayout;
}
