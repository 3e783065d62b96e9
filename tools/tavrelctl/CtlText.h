#pragma once

#include <QString>
#include <QStringList>

// Parsing of the numbers people type, and tavrelctl's way of talking back.
namespace CtlText {

// Decimal, or hexadecimal with 0x; false with a reason when not a number in
// [nMin, nMax].
bool parseNumber(const QString& strText, int nMin, int nMax, int& nValue, QString& strError);
// Hexadecimal with or without 0x ("04", "0xD5").
bool parseHexNumber(const QString& strText, int nMin, int nMax, int& nValue, QString& strError);

// What to say for a usage error where an argument was a negative number
// ("-1"), which the option parser took for an unknown option; empty when
// none of args was.
QString negativeNumberError(const QStringList& unknownOptions, const QStringList& args);

// A script line's words, split as a shell would by blanks and double quotes
// ("" inside quotes is one quote), up to a comment (a word starting with #
// outside quotes); false when a quote is left open.
bool splitWords(const QString& strLine, QStringList& words, QString& strError);

// Bytes from the command line or a script: UTF-8 where they are, and each
// byte that is not valid UTF-8 kept as a lone surrogate (U+DC80..U+DCFF), so
// that toBytes() gives the very bytes back (a file name is opened by them).
QString fromBytes(const QByteArray& bytes);
QByteArray toBytes(const QString& strText);
// For messages: the kept bytes as \xFF, and control characters (a newline,
// ESC, a tab) as \x0A, \x1B, \x09, so that a device's or a file's name
// cannot break a line or reach the terminal as a command.
QString shown(const QString& strText);
bool isControl(QChar c);
// For the robot: the kept bytes as U+FFFD.
QString withReplacementChars(const QString& strText);

// Qt's and the link library's log messages: shown as they are with
// --verbose (setVerbose); otherwise only critical ones, in tavrelctl's
// voice. tavrelctl prints its own one line for every failure.
void setVerbose(bool bVerbose);
bool isVerbose();
void handleLogMessage(QtMsgType type, const QMessageLogContext& context, const QString& strMessage);

// "tavrelctl: <message>" on stderr, as one line (shown()).
void printError(const QString& strMessage);
// One flushed line on stdout.
void printLine(const QString& strLine);
// Text on stderr as it is, flushed (progress display).
void printStatus(const QString& strText);

} // namespace CtlText
