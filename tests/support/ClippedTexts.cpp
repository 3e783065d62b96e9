/*
 * Looks through the labels, buttons and group boxes below a widget and lists those whose text
 * doesn't fit their width.
 */
#include "ClippedTexts.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>

QStringList ClippedTexts(QWidget* pRoot)
{
    QStringList clipped;
    const auto check = [&clipped](QWidget* w, const QString& strText) {
        // isVisible() is also false when a parent is hidden, so the window has to be shown first
        // or nothing is reported.
        if (!w->isVisible() || strText.isEmpty())
            return;
        // An exact fit passes: a hint of 80 in a width of 80 is fine, 81 is listed as (81 > 80).
        const int nNeeded = w->minimumSizeHint().width();
        if (nNeeded > w->width())
            clipped << QStringLiteral("%1 '%2' (%3 > %4)")
                           .arg(QLatin1String(w->metaObject()->className()), strText)
                           .arg(nNeeded)
                           .arg(w->width());
    };
    for (QLabel* pLabel : pRoot->findChildren<QLabel*>()) {
        // Elided and wrapping labels shorten their text on purpose.
        if (!pLabel->wordWrap() && pLabel->objectName() != QLatin1String("labelLibraryFolder"))
            check(pLabel, pLabel->text());
    }
    for (QAbstractButton* pButton : pRoot->findChildren<QAbstractButton*>())
        check(pButton, pButton->text());
    for (QGroupBox* pGroup : pRoot->findChildren<QGroupBox*>())
        check(pGroup, pGroup->title());
    return clipped;
}
