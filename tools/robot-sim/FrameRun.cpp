/*
 * Decides whether a frame repeats the run it follows and renders the run as one line. The first
 * frame stays unchanged as the reference; the count and the last parameter move on with each copy.
 * add() checks nothing, so continuesWith() has to be asked first.
 */
#include "FrameRun.h"

#include "HexBytes.h"

namespace {

// Not RobotProtocol's rule: the simulator plays an independent peer and keeps
// its own copy, so a change of the countdown in the link library shows up as
// copies that no longer make one run.
const int kCountdownStep = 250;

bool countsDown(int nCommand)
{
    return nCommand == 1 || nCommand == 4 || nCommand == 5;
}

QString kindName(RobotFrame::Kind kind)
{
    switch (kind) {
    case RobotFrame::Kind::Data:
        return QStringLiteral("data");
    case RobotFrame::Kind::Chunk:
        return QStringLiteral("chunk");
    case RobotFrame::Kind::Command:
        return QStringLiteral("command");
    }
    return QString();
}

} // namespace

FrameRun::FrameRun(const RobotFrame& frame)
    : m_frame(frame)
    , m_nLastParam(frame.nParam)
{
}

bool FrameRun::continuesWith(const RobotFrame& frame) const
{
    return frame.bytes == m_frame.bytes || isCountdownRepeat(frame);
}

void FrameRun::add(const RobotFrame& frame)
{
    ++m_nCount;
    m_nLastParam = frame.nParam;
}

// Countdown copies differ in their bytes, so the fields are compared instead. The step is taken
// from the last copy: 2000, 1750, 1500 is one run, but if 1750 is lost, 1500 opens a new one. The
// mask wraps below zero, so 100 is followed by 65386.
bool FrameRun::isCountdownRepeat(const RobotFrame& frame) const
{
    return m_frame.kind == RobotFrame::Kind::Data && frame.kind == RobotFrame::Kind::Data
        && countsDown(m_frame.nCommand) && frame.nCommand == m_frame.nCommand && frame.bChecksumOk
        && m_frame.bChecksumOk && frame.payload == m_frame.payload
        && frame.nParam == ((m_nLastParam - kCountdownStep) & 0xFFFF);
}

QString FrameRun::describe() const
{
    QString strDetail;
    switch (m_frame.kind) {
    case RobotFrame::Kind::Data:
        strDetail = QStringLiteral("param %1").arg(m_frame.nParam);
        // Five countdown copies from 2000 show as 2000..1000, identical ones as plain 2000.
        if (m_nLastParam != m_frame.nParam)
            strDetail += QStringLiteral("..%1").arg(m_nLastParam);
        break;
    case RobotFrame::Kind::Chunk:
        strDetail = QStringLiteral("index %1").arg(m_frame.nIndex);
        break;
    case RobotFrame::Kind::Command:
        strDetail = QStringLiteral("data %1").arg(HexBytes::format(m_frame.payload));
        break;
    }
    const QString strCommand = HexBytes::byteText(m_frame.nCommand);
    // Negative widths pad on the right, so the columns line up from line to line.
    return QStringLiteral("%1 cmd 0x%2  %3 len %4 checksum %5 x%6")
        .arg(kindName(m_frame.kind), -8)
        .arg(strCommand)
        .arg(strDetail, -22)
        .arg(m_frame.payload.size(), -4)
        .arg(m_frame.bChecksumOk ? QStringLiteral("ok ") : QStringLiteral("bad"))
        .arg(m_nCount);
}
