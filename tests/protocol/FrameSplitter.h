#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Reads a byte stream of A5 5A frames as the robot would, from the layout
// alone: A5 5A, length L (frame size minus the end byte), L-3 more bytes of
// which the last is the 8-bit sum of bytes 2..L-2, then ED.
struct SplitFrames
{
    explicit SplitFrames(const QByteArray& stream);

    QList<QByteArray> frames;  // each whole, sync to end byte
    QString error;             // where the stream stopped making sense; empty when sound
};

// Little-endian 16-bit field of a frame.
int FrameWord(const QByteArray& frame, int nOffset);
