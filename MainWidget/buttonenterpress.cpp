/*
 * Turns Enter on a focused push button into a click by filtering the whole application's key
 * presses, from this object's construction to its destruction.
 */
#include "buttonenterpress.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>

ButtonEnterPress::ButtonEnterPress(QWidget* pWindow)
    : QObject(pWindow)
    , m_pWindow(pWindow)
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

ButtonEnterPress::~ButtonEnterPress()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool ButtonEnterPress::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pEvent->type() != QEvent::KeyPress)
        return false;
    const auto* pKey = static_cast<QKeyEvent*>(pEvent);
    // The keypad's Enter carries KeypadModifier, so that modifier is masked out; Ctrl+Enter or
    // Shift+Enter still passes through.
    if ((pKey->key() != Qt::Key_Return && pKey->key() != Qt::Key_Enter) ||
        (pKey->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    auto* pButton = qobject_cast<QPushButton*>(pWatched);
    if (!pButton || !m_pWindow || pButton->window() != m_pWindow || !pButton->isEnabled() || !pButton->hasFocus())
        return false;
    pButton->animateClick();
    // Consumes the key, so the button does not get it as well.
    return true;
}
