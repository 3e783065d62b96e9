/*
 * Works out the text a digit key would leave in a spin box and refuses the key when that text does
 * not read as a number up to the maximum.
 */
#include "NorvSpinKeyCheck.h"

#include <QLineEdit>
#include <QSpinBox>

bool NorvSpinKeyCheck::refuses(const QSpinBox* pBox, const QString& strKeyText, QString* pTyped)
{
    const int nBase = pBox->displayIntegerBase();
    bool bDigit = false;
    strKeyText.toInt(&bDigit, nBase);
    if (!bDigit || strKeyText.size() != 1)
        return false;
    const QLineEdit* pEdit = pBox->findChild<QLineEdit*>();
    if (!pEdit)
        return false;
    QString strText = pEdit->text();
    int nCursor = pEdit->cursorPosition();
    // Typing replaces a selection: with 255 all selected, a 7 makes 7, not 2557.
    if (pEdit->hasSelectedText()) {
        nCursor = pEdit->selectionStart();
        strText.remove(nCursor, pEdit->selectedText().size());
    }
    strText.insert(qMax(nCursor, 0), strKeyText);
    if (strText.startsWith(pBox->prefix()))
        strText.remove(0, pBox->prefix().size());
    bool bOk = false;
    const int nValue = strText.toInt(&bOk, nBase);
    if (bOk && nValue <= pBox->maximum())
        return false;
    if (pTyped)
        *pTyped = strText.toUpper();
    return true;
}
