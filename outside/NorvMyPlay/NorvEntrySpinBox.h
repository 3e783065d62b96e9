#pragma once

#include <QSpinBox>

// A spin box that keeps what was typed when it does not make a value the box
// takes (digits past its maximum, or no digits at all), instead of dropping
// the key unseen: the field then shows exactly what the user typed, and its
// owner, told by sigEntryChanged, refuses to act on it until it is mended.
// Leaving the field or pressing Enter keeps such an entry as it is; only a
// new value (typed, stepped or set) replaces it.
class NorvEntrySpinBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit NorvEntrySpinBox(QWidget* parent = nullptr);

    // The box's text is a value within its range.
    bool isEntryAccepted() const;
    // The digits typed, without the prefix, in upper case.
    QString enteredDigits() const;
    // A new range: an entry that fits it now becomes the value, one that
    // still does not stays as typed.
    void setRangeKeepingEntry(int nMin, int nMax);
    // Shows the entry as refused (or not) and says why in the tooltip.
    void markRefused(const QString& strReason);

signals:
    void sigEntryChanged();

protected:
    QValidator::State validate(QString& strInput, int& nPos) const override;
    QString textFromValue(int nValue) const override;
    void focusOutEvent(QFocusEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    QString m_strHint;
};
