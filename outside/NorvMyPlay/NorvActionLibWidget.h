#pragma once

#include "NorvMyPlayGlobal.h"

#include <QWidget>

// The action-library panel hosted by the main window.
class NORVMYPLAY_EXPORT NorvActionLibWidget : public QWidget
{
    Q_OBJECT

public:
    explicit NorvActionLibWidget(QWidget* parent = nullptr);
    ~NorvActionLibWidget() override;
};
