#pragma once

#include <QLabel>

// A wrapping label that asks its layout for the height its whole text needs
// at the width it got, so that a long message (a send's outcome, why the
// link is down) is never cut to fewer lines than it has: the stretching
// parts of the panel (the log) give way instead.
class NorvWholeTextLabel : public QLabel
{
    Q_OBJECT

public:
    explicit NorvWholeTextLabel(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    int m_nNeededHeight = -1;
};
