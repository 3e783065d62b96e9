/*
 * Cuts a script into lines and those into words, keeping each command's line number; the first bad
 * line ends the reading.
 */
#include "CtlScript.h"

#include "CtlText.h"

bool CtlScript::read(const QByteArray& text, QList<CtlScriptLine>& lines, QString& strError)
{
    lines.clear();
    QList<QByteArray> rawLines = text.split('\n');
    // split() gives at least one piece, so last() is valid even for empty text; "a\n" gives "a"
    // and "", and the "" is no line.
    if (rawLines.last().isEmpty())
        rawLines.removeLast();
    // Filled apart from lines, which stays empty if a later line is refused.
    QList<CtlScriptLine> read;
    int nLine = 0;
    for (const QByteArray& line : rawLines) {
        ++nLine;
        // Text after a NUL would be lost on the way to a QString's users.
        if (line.contains('\0')) {
            strError = QStringLiteral("line %1: contains a NUL byte; a script is text").arg(nLine);
            return false;
        }
        const QString strLine = CtlText::fromBytes(line).trimmed();
        if (strLine.isEmpty() || strLine.startsWith(QLatin1Char('#')))
            continue;
        CtlScriptLine scriptLine;
        scriptLine.nLine = nLine;
        QString strWordsError;
        // A line that yields no words is refused even without an error text.
        if (!CtlText::splitWords(strLine, scriptLine.words, strWordsError) || scriptLine.words.isEmpty()) {
            strError = QStringLiteral("line %1: cannot read the command%2")
                           .arg(QString::number(nLine),
                                strWordsError.isEmpty() ? QString() : QStringLiteral(": ") + strWordsError);
            return false;
        }
        read.append(scriptLine);
    }
    lines = read;
    return true;
}
