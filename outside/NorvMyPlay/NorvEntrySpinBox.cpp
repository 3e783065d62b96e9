#include "NorvEntrySpinBox.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>

namespace {
// More digits than any value the box could hold: a key past this is no entry.
const int kMaxDigits = 8;

bool isEnterKey(const QKeyEvent* pEvent)
{
    return pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter;
}
}

NorvEntrySpinBox::NorvEntrySpinBox(QWidget* parent)
    : QSpinBox(parent)
{
    connect(lineEdit(), &QLineEdit::textChanged, this, &NorvEntrySpinBox::sigEntryChanged);
}

bool NorvEntrySpinBox::isEntryAccepted() const
{
    QString strText = lineEdit()->text();
    int nPos = 0;
    return QSpinBox::validate(strText, nPos) == QValidator::Acceptable;
}

QString NorvEntrySpinBox::enteredDigits() const
{
    QString strText = lineEdit()->text();
    if (strText.startsWith(prefix()))
        strText.remove(0, prefix().size());
    return strText.trimmed().toUpper();
}

void NorvEntrySpinBox::setRangeKeepingEntry(int nMin, int nMax)
{
    const QString strText = lineEdit()->text();
    setRange(nMin, nMax);
    if (lineEdit()->text() != strText)
        return;  // the value itself had to change
    if (isEntryAccepted())
        setValue(valueFromText(strText));
}

void NorvEntrySpinBox::markRefused(const QString& strReason)
{
    const bool bRefused = !strReason.isEmpty();
    if (m_strHint.isNull())
        m_strHint = toolTip();
    setToolTip(bRefused ? strReason : m_strHint);
    setAccessibleDescription(strReason);
    if (property("refused").toBool() == bRefused)
        return;
    setProperty("refused", bRefused);
    style()->unpolish(this);
    style()->polish(this);
}

// Digits in the box's base that the spin box itself would refuse for their
// size are kept as an entry not yet accepted.
QValidator::State NorvEntrySpinBox::validate(QString& strInput, int& nPos) const
{
    const QValidator::State state = QSpinBox::validate(strInput, nPos);
    if (state != QValidator::Invalid || !strInput.startsWith(prefix()))
        return state;
    const QString strDigits = strInput.mid(prefix().size());
    bool bNumber = false;
    strDigits.toLongLong(&bNumber, displayIntegerBase());
    const bool bDigitsOnly = bNumber && !strDigits.startsWith(QLatin1Char('-'))
        && !strDigits.startsWith(QLatin1Char('+')) && strDigits.size() <= kMaxDigits;
    return bDigitsOnly ? QValidator::Intermediate : state;
}

// Digits as the status line and the frame preview write them.
QString NorvEntrySpinBox::textFromValue(int nValue) const
{
    return QString::number(nValue, displayIntegerBase()).toUpper();
}

// The spin box would put back its last value: the field would then show
// one thing and the owner have refused another.
void NorvEntrySpinBox::focusOutEvent(QFocusEvent* pEvent)
{
    if (isEntryAccepted()) {
        QSpinBox::focusOutEvent(pEvent);
        return;
    }
    QCoreApplication::sendEvent(lineEdit(), pEvent);
    QWidget::focusOutEvent(pEvent);
}

void NorvEntrySpinBox::keyPressEvent(QKeyEvent* pEvent)
{
    if (isEnterKey(pEvent) && !isEntryAccepted()) {
        pEvent->ignore();
        return;
    }
    QSpinBox::keyPressEvent(pEvent);
}
