#pragma once

#include "RobotFrame.h"

#include <QString>

// A frame and its back-to-back repeats (the sender sends every frame five
// times), shown as one line. Data frames of commands 1, 4 and 5 count their
// parameter down by 250 per repeat and still belong to one run.
class FrameRun
{
public:
    explicit FrameRun(const RobotFrame& frame);

    bool continuesWith(const RobotFrame& frame) const;
    void add(const RobotFrame& frame);

    const RobotFrame& frame() const { return m_frame; }
    int count() const { return m_nCount; }
    // "chunk    cmd 0x03  index 1            len 128  checksum ok   x5"
    QString describe() const;

private:
    bool isCountdownRepeat(const RobotFrame& frame) const;

    RobotFrame m_frame;
    int m_nCount = 1;
    int m_nLastParam = 0;
};
