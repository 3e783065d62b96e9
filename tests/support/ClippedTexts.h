#pragma once

#include <QStringList>

class QWidget;

// Texts under pRoot that need more room than their widget got, as
// "class 'text' (hint > width)": visible labels (not wrapping or eliding
// ones), buttons and group box titles.
QStringList ClippedTexts(QWidget* pRoot);
