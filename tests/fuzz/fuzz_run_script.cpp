// A `run` script is whatever its user wrote (or whatever file they pointed
// at). It is read whole or refused whole: a refusal names a line of the
// script and hands back no lines, so nothing of it runs. What is read keeps
// the script's order and leaves out its blank lines and comments; every
// word read survives being quoted and read again (the words of a line are
// its words, whatever quotes and comment marks they hold); every line's
// bytes survive the way from bytes to text and back. The cmd lines go on
// to the frame builder, whose frames keep to the robot's form.
#include "CmdFrameParser.h"
#include "CtlScript.h"
#include "CtlText.h"

#include "FuzzInput.h"

namespace {

// Quoted for splitWords: three quotes inside quotes stand for one.
QString quoted(const QStringList& words)
{
    QStringList parts;
    for (QString strWord : words)
        parts << QLatin1Char('"') + strWord.replace(QLatin1Char('"'), QStringLiteral("\"\"\"")) + QLatin1Char('"');
    return parts.join(QLatin1Char(' '));
}

void checkFrame(const QStringList& words)
{
    // The option parser would take these, not the frame builder.
    for (const QString& strWord : words) {
        if (strWord.startsWith(QLatin1Char('-')))
            return;
    }
    RobotCmdFrame frame{0x42};
    QString strError;
    if (!CmdFrameParser::build(words.mid(1), frame, strError)) {
        FUZZ_CHECK(frame == RobotCmdFrame{0x42});
        FUZZ_CHECK(!strError.isEmpty() && !CtlText::shown(strError).contains(QLatin1Char('\n')));
        return;
    }
    FUZZ_CHECK(frame.size() >= 4);
    FUZZ_CHECK((frame[0] == 0xFA && frame[1] == 0xAF) || (frame[0] == 0xFC && frame[1] == 0xCF));
    FUZZ_CHECK(frame.back() == 0xED);
    RobotCmdFrame withoutEnd(frame.begin(), frame.end() - 2);
    FUZZ_CHECK(RobotCmdCheckSum(withoutEnd) == frame[frame.size() - 2]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const QByteArray text(reinterpret_cast<const char*>(pData), static_cast<int>(nSize));
    QList<CtlScriptLine> lines{CtlScriptLine{99, {QStringLiteral("stale")}}};
    QString strError;
    const int nTextLines = text.count('\n') + 1;
    if (!CtlScript::read(text, lines, strError)) {
        FUZZ_CHECK(lines.isEmpty());
        FUZZ_CHECK(strError.startsWith(QLatin1String("line ")));
        const int nLine = strError.mid(5).section(QLatin1Char(':'), 0, 0).toInt();
        FUZZ_CHECK(nLine >= 1 && nLine <= nTextLines);
        FUZZ_CHECK(!strError.contains(QLatin1Char('\n')));
        return 0;
    }
    FUZZ_CHECK(!text.contains('\0'));
    int nLastLine = 0;
    for (const CtlScriptLine& line : lines) {
        FUZZ_CHECK(line.nLine > nLastLine && line.nLine <= nTextLines);
        nLastLine = line.nLine;
        FUZZ_CHECK(!line.words.isEmpty());
        const QByteArray raw = text.split('\n').at(line.nLine - 1);
        FUZZ_CHECK(CtlText::toBytes(CtlText::fromBytes(raw)) == raw);
        FUZZ_CHECK(!CtlText::fromBytes(raw).trimmed().startsWith(QLatin1Char('#')));

        QStringList again;
        QString strAgainError;
        FUZZ_CHECK(CtlText::splitWords(quoted(line.words), again, strAgainError));
        FUZZ_CHECK(again == line.words);

        if (line.words.first() == QLatin1String("cmd"))
            checkFrame(line.words);
    }
    return 0;
}
