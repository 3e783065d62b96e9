#pragma once

#include "RobotCmd.h"

#include <QString>
#include <QStringList>

// `tavrelctl cmd TYPE [ARGS...]`: the command catalogue's builder that a
// type and its number of arguments select, with the arguments typed as text.
class CmdFrameParser
{
public:
    // TYPE is hexadecimal ("04", "0xD5"); the arguments are decimal or 0x-hex.
    // False with a one-line reason for an unknown type, a wrong number of
    // arguments or an argument out of range.
    static bool build(const QStringList& args, RobotCmdFrame& frame, QString& strError);
    // One line per builder, for --help.
    static QString describe();
};
