#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The command lines of a `run` script, read whole before anything runs:
// either every line is read or the script is refused, so that a bad line
// near the end cannot leave the robot with half a script done.
struct CtlScriptLine {
    int nLine = 0;  // counted from 1, blank and comment lines included
    QStringList words;  // never empty
};

class CtlScript
{
public:
    // The lines that hold a command, in order; blank lines and comments are
    // left out. False, with nothing in lines and a reason naming the line
    // ("line 3: ..."), for a line with a NUL byte or an open quote.
    static bool read(const QByteArray& text, QList<CtlScriptLine>& lines, QString& strError);
};
