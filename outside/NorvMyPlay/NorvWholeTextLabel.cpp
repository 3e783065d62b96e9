#include "NorvWholeTextLabel.h"

NorvWholeTextLabel::NorvWholeTextLabel(QWidget* parent)
    : QLabel(parent)
{
    setWordWrap(true);
}

QSize NorvWholeTextLabel::minimumSizeHint() const
{
    QSize hint = QLabel::minimumSizeHint();
    if (width() > 0 && !text().isEmpty())
        hint.setHeight(qMax(hint.height(), heightForWidth(width())));
    return hint;
}

// A new width may need another number of lines: the layout hears of it.
void NorvWholeTextLabel::resizeEvent(QResizeEvent* pEvent)
{
    QLabel::resizeEvent(pEvent);
    const int nNeeded = heightForWidth(width());
    if (nNeeded == m_nNeededHeight)
        return;
    m_nNeededHeight = nNeeded;
    updateGeometry();
}
