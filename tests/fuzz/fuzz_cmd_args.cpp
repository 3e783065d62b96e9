// tavrelctl's arguments as a user types them (or a script passes them on):
// the frame builder either refuses, with one line saying why and the frame
// untouched, or builds a frame of the robot's form for the type asked; a
// number read is in its range and reads back from its own digits; hex
// bytes read print as hex that reads back to the same bytes; text shown on
// the terminal carries no control character; and whatever bytes a name
// holds, shown or sent to the robot it is whole characters.
#include "CmdFrameParser.h"
#include "CtlText.h"
#include "HexBytes.h"

#include "FuzzInput.h"

namespace {

// Words separated by NUL bytes, as the system hands over a command line.
QStringList wordsOf(const QByteArray& bytes)
{
    QStringList words;
    for (const QByteArray& word : bytes.split('\0'))
        words << CtlText::fromBytes(word);
    return words;
}

void checkFrame(const QStringList& args)
{
    RobotCmdFrame frame{0x42};
    QString strError;
    if (!CmdFrameParser::build(args, frame, strError)) {
        FUZZ_CHECK(frame == RobotCmdFrame{0x42});
        // It may quote the argument; printed, it is one line.
        FUZZ_CHECK(!strError.isEmpty() && !CtlText::shown(strError).contains(QLatin1Char('\n')));
        return;
    }
    FUZZ_CHECK(frame.size() >= 4 && frame.back() == 0xED);
    const bool bLong = frame[0] == 0xFA && frame[1] == 0xAF && frame[2] == 0x00;
    FUZZ_CHECK(bLong || (frame[0] == 0xFC && frame[1] == 0xCF));
    int nType = -1;
    QString strTypeError;
    FUZZ_CHECK(CtlText::parseHexNumber(args.first(), 0, 0xFF, nType, strTypeError));
    FUZZ_CHECK(frame[bLong ? 3 : 2] == nType);
    const RobotCmdFrame withoutEnd(frame.begin(), frame.end() - 2);
    FUZZ_CHECK(RobotCmdCheckSum(withoutEnd) == frame[frame.size() - 2]);
}

void checkNumber(const QString& strText, int nMax)
{
    int nValue = -1;
    QString strError;
    if (!CtlText::parseNumber(strText, 0, nMax, nValue, strError)) {
        FUZZ_CHECK(!strError.isEmpty());
        return;
    }
    FUZZ_CHECK(nValue >= 0 && nValue <= nMax);
    int nAgain = -1;
    FUZZ_CHECK(CtlText::parseNumber(QString::number(nValue), 0, nMax, nAgain, strError) && nAgain == nValue);
    FUZZ_CHECK(CtlText::parseNumber(QStringLiteral("0x") + QString::number(nValue, 16), 0, nMax, nAgain, strError)
               && nAgain == nValue);
}

void checkHex(const QString& strText)
{
    QByteArray bytes("untouched");
    QString strError;
    if (!HexBytes::parse(strText, bytes, strError)) {
        FUZZ_CHECK(!strError.isEmpty() && !CtlText::shown(strError).contains(QLatin1Char('\n')));
        return;
    }
    FUZZ_CHECK(!bytes.isEmpty());
    const QString strShown = HexBytes::format(bytes);
    FUZZ_CHECK(strShown.size() == bytes.size() * 3 - 1);
    QByteArray again;
    FUZZ_CHECK(HexBytes::parse(strShown, again, strError) && again == bytes);
}

// Whole characters only: no half of a surrogate pair left alone.
bool isWholeText(const QString& strText)
{
    return QString::fromUtf8(strText.toUtf8()) == strText;
}

void checkShown(const QString& strText)
{
    const QString strShown = CtlText::shown(strText);
    for (const QChar ch : strShown)
        FUZZ_CHECK(!CtlText::isControl(ch) && ch.unicode() >= 0x20 && ch.unicode() != 0x7F);
    FUZZ_CHECK(isWholeText(strShown));
    FUZZ_CHECK(isWholeText(CtlText::withReplacementChars(strText)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzInput input(pData, nSize);
    const int nMax = input.takeByte() | (input.takeByte() << 8);
    const QStringList args = wordsOf(input.takeRestBytes());
    checkFrame(args);
    for (const QString& strArg : args) {
        checkNumber(strArg, nMax);
        checkHex(strArg);
        checkShown(strArg);
        FUZZ_CHECK(CtlText::fromBytes(CtlText::toBytes(strArg)) == strArg);
    }
    return 0;
}
