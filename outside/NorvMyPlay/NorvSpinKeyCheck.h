#pragma once

#include <QString>

class QSpinBox;

// What a digit key would make of a spin box's text, checked before the box
// sees it: a spin box drops a digit that would pass its maximum without a
// word, so its owner refuses it here and says why.
class NorvSpinKeyCheck
{
public:
    // True when strKeyText is one digit (in the box's base) that would make
    // a value over the maximum; *pTyped is then the digits that were
    // refused, without the box's prefix.
    static bool refuses(const QSpinBox* pBox, const QString& strKeyText, QString* pTyped);
};
