/*
 * Builds the byte frames the robot understands and sends them through the global controller. A
 * command goes out as one frame, while larger data is cut into numbered chunk frames; both kinds
 * share the seven-byte head and get their checksum and end byte from finishFrame. Each frame is
 * sent up to kSendRepeats times, because one whole copy is enough. Packaging hands heap memory to
 * the caller, and the send methods release what they packaged. Stop requests reach a running file
 * send through two flags, which it reads between chunks and between copies.
 */
#include "qeldataprocessor.h"

#include "private/ByteSum.h"
#include "Robot/RobotController.h"
#include "RobotLogging.h"
#include "RobotProtocol.h"

#include <QDebug>

#include <cstring>

namespace {

// Bytes a frame adds around its payload: a 3-byte payload makes a 12-byte data frame or a 14-byte
// chunk frame.
const int kDataFrameOverhead = 9;     // head 7, checksum, end byte
const int kChunkFrameOverhead = 11;   // head 7, index 2, checksum, end byte
const int kMaxCmdPayload = RobotProtocol::kMaxDataPayloadBytes;
const int kChunkPayload = RobotProtocol::kChunkPayloadBytes;
const qint64 kMaxChunkedBytes = RobotProtocol::kMaxChunkedBytes;
const unsigned short kChunkParam = RobotProtocol::kChunkParam;
const int kSendRepeats = RobotProtocol::kSendsPerFrame;
const int kMaxFileNameLen = RobotProtocol::kMaxNameLengthField;
const unsigned char kFrameEnd = 0xED;

// The detour through unsigned gives negative values a defined result too: -1 becomes 0xFF and 300
// becomes 0x2C.
unsigned char LowByte(int nValue)
{
    return static_cast<unsigned char>(static_cast<unsigned int>(nValue) & 0xFFu);
}

// Low byte first, whatever the host's byte order: 0x1234 is written as 34 12.
void WriteLe16(unsigned char* pDst, unsigned short nValue)
{
    pDst[0] = static_cast<unsigned char>(nValue & 0xFFu);
    pDst[1] = static_cast<unsigned char>(nValue >> 8);
}

void WriteLe32(unsigned char* pDst, qint32 nValue)
{
    // Shifted as unsigned, so that the sign bit is not smeared into the bytes.
    const quint32 nBits = static_cast<quint32>(nValue);
    for (int i = 0; i < 4; ++i)
        pDst[i] = static_cast<unsigned char>((nBits >> (8 * i)) & 0xFFu);
}

// The seven bytes both frame formats start with.
void WriteFrameHead(unsigned char* pFrame, int nFrameLenWithoutEnd, int nCmdId, unsigned short nParam)
{
    pFrame[0] = 0xA5;
    pFrame[1] = 0x5A;
    // The length byte counts the whole frame except its end byte, so a 12-byte frame carries 11
    // here.
    pFrame[2] = LowByte(nFrameLenWithoutEnd);
    pFrame[3] = LowByte(nCmdId);
    pFrame[4] = 0x00;
    WriteLe16(pFrame + 5, nParam);
}

// A null pointer is accepted only together with a length of 0, so the packaging code may read
// nDataLen bytes without checking again.
bool IsChunkable(const unsigned char* pData, qint64 nDataLen)
{
    return nDataLen >= 0 && nDataLen <= kMaxChunkedBytes && (pData || nDataLen == 0);
}

int ChunkCount(int nDataLen)
{
    return static_cast<int>(RobotProtocol::chunkCount(nDataLen));
}

// A length that divides evenly has a full last chunk, not an empty one. If a chunk held 100 bytes,
// 250 would leave 50 for the last one, and 200 would give 100.
int LastChunkLength(int nDataLen)
{
    if (nDataLen <= 0)
        return 0;
    const int nRest = nDataLen % kChunkPayload;
    return nRest ? nRest : kChunkPayload;
}

// True when the frame left the port whole; otherwise false with why in
// failure. Without a controller there is no link for it to leave by.
bool SendToRobot(unsigned char* pData, int nLen, RobotSystemError& failure)
{
    if (!g_pRobotController) {
        failure = RobotSystemError::fromCode(ERROR_DEVICE_NOT_CONNECTED);
        return false;
    }
    return g_pRobotController->sendDataWhole(pData, nLen, 1, &failure);
}

} // namespace

QelDataProcessor::QelDataProcessor(QObject* parent)
    : QObject(parent)
    , m_bStop(false)
{
}

QelDataProcessor::~QelDataProcessor()
{
    clearDataCache();
    clearDataPool();
}

// Returns the frame's length and leaves the frame in pOutData, which the caller frees with
// delete[]. A payload that is too long gives 0 and a null pOutData. A null pData or a length of 0
// or less still makes a valid 9-byte frame without payload.
int QelDataProcessor::Req_PackageCmdData(int nCmdId, unsigned char* pData, int nDataLen, unsigned short nParam,
                                         unsigned char*& pOutData)
{
    pOutData = nullptr;
    if (nDataLen > kMaxCmdPayload) {
        qCWarning(lcRobotProtocol) << "QelDataProcessor::Req_PackageCmdData: refused a payload of" << nDataLen
                   << "bytes; at most" << kMaxCmdPayload << "fit in one frame";
        return 0;
    }
    const int nPayload = (pData && nDataLen > 0) ? nDataLen : 0;
    const int nFrameLen = nPayload + kDataFrameOverhead;
    unsigned char* pFrame = new unsigned char[static_cast<size_t>(nFrameLen)];
    WriteFrameHead(pFrame, nFrameLen - 1, nCmdId, nParam);
    finishFrame(pFrame, nFrameLen, pData, nPayload);
    pOutData = pFrame;
    return nFrameLen;
}

// Differs from a data frame in the two index bytes after the head and in the fixed parameter
// kChunkParam. The payload length is not checked here: PackageData passes at most kChunkPayload
// bytes. The caller frees the frame with delete[].
int QelDataProcessor::PackageFrame(unsigned char* pData, int nDataLen, unsigned short nCmdId, short nIndex,
                                   unsigned char*& pOutData)
{
    const int nPayload = (pData && nDataLen > 0) ? nDataLen : 0;
    const int nFrameLen = nPayload + kChunkFrameOverhead;
    unsigned char* pFrame = new unsigned char[static_cast<size_t>(nFrameLen)];
    WriteFrameHead(pFrame, nFrameLen - 1, nCmdId, kChunkParam);
    WriteLe16(pFrame + 7, static_cast<unsigned short>(nIndex));
    finishFrame(pFrame, nFrameLen, pData, nPayload);
    pOutData = pFrame;
    return nFrameLen;
}

void QelDataProcessor::finishFrame(unsigned char* pFrame, int nFrameLen, const unsigned char* pPayload, int nPayload)
{
    // Counting back from the end serves both formats, since only the bytes before the payload
    // differ. With 3 payload bytes, a 12-byte data frame has them at 7 and a 14-byte chunk frame
    // at 9, behind the index.
    const int nPayloadAt = nFrameLen - 2 - nPayload;
    if (nPayload)
        std::memcpy(pFrame + nPayloadAt, pPayload, static_cast<size_t>(nPayload));
    // The sum leaves out the two start bytes, itself and the end byte. In a 12-byte frame it
    // covers the 8 bytes from 2 to 9 and is stored at 10. It must come after the payload is
    // copied, as it reads those bytes.
    pFrame[nFrameLen - 2] = Check_Sum(pFrame + 2, static_cast<unsigned char>(nFrameLen - 4));
    pFrame[nFrameLen - 1] = kFrameEnd;
}

unsigned char QelDataProcessor::Check_Sum(unsigned char* pData, unsigned char nLen)
{
    return pData ? SumBytesMod256(pData, nLen) : 0;
}

void QelDataProcessor::Print_Data(unsigned char* pData, unsigned char nLen)
{
    qCDebug(lcRobotProtocol) << "Send Data:";
    for (int i = 0; pData && i < nLen; ++i)
        qCDebug(lcRobotProtocol, "%02x ", pData[i]);
    qCDebug(lcRobotProtocol, "\n");
}

void QelDataProcessor::clearDataCache()
{
    m_vecDataCache.clear();
    // Clearing alone would keep the capacity; this asks for the memory back as well.
    m_vecDataCache.shrink_to_fit();
}

void QelDataProcessor::clearDataPool()
{
    m_dataPool.clear();
}

// Appends to vecOut without emptying it, and the records then belong to the caller. A refusal
// comes before anything is appended, so vecOut is then unchanged.
bool QelDataProcessor::PackageData(int nCmdId, unsigned char* pData, int nDataLen,
                                   std::vector<MYSERIALDATA*>& vecOut)
{
    if (!IsChunkable(pData, nDataLen)) {
        qCWarning(lcRobotProtocol) << "QelDataProcessor::PackageData: refused" << nDataLen << "bytes at" << pData
                   << "; at most" << kMaxChunkedBytes << "bytes, present unless empty, can be chunked";
        return false;
    }
    const int nChunks = ChunkCount(nDataLen);
    // Reserved up front so that appending a created record cannot throw.
    vecOut.reserve(vecOut.size() + static_cast<size_t>(nChunks));
    int nOffset = 0;
    for (int i = 0; i < nChunks; ++i) {
        const int nChunkLen = (i == nChunks - 1) ? LastChunkLength(nDataLen) : kChunkPayload;
        unsigned char* pFrame = nullptr;
        // Chunk indexes start at 1. The casts through short keep the low 16 bits, so index 40000
        // still reaches the frame as 40000.
        const int nFrameLen = PackageFrame(nChunkLen ? pData + nOffset : nullptr, nChunkLen,
                                           static_cast<unsigned short>(nCmdId), static_cast<short>(i + 1), pFrame);
        MYSERIALDATA* pRecord = new MYSERIALDATA(pFrame, nFrameLen);
        delete[] pFrame;
        vecOut.push_back(pRecord);
        nOffset += nChunkLen;
    }
    return true;
}

bool QelDataProcessor::Req_PackageData(int nCmdId, unsigned char* pData, int nDataLen,
                                       std::vector<MYSERIALDATA*>& vecOut)
{
    return PackageData(nCmdId, pData, nDataLen, vecOut);
}

bool QelDataProcessor::Req_PackageFile(int nCmdId, const QString& strFileName, unsigned char* pData, int nDataLen,
                                       std::vector<MYSERIALDATA*>& vecOut)
{
    const QByteArray name = strFileName.toUtf8();
    const int nNameLen = name.size();
    // Added up in 64 bits, since a data length near the int limit would overflow before the check
    // below could refuse it. The name counts in UTF-8 bytes, not in characters.
    const qint64 nImageLen = qint64(nNameLen) + nDataLen + 8;
    if (!IsChunkable(pData, nDataLen) || nImageLen > kMaxChunkedBytes) {
        qCWarning(lcRobotProtocol) << "QelDataProcessor::Req_PackageFile: refused" << strFileName << "with" << nDataLen
                   << "bytes; name and data together may take at most" << kMaxChunkedBytes << "bytes";
        return false;
    }
    // Layout: name length (4 bytes), name, data length (4 bytes), data. A 5-byte name with 100
    // data bytes gives 113 bytes, with the data length at 9 and the data at 13. The chunks are cut
    // from this image, so name and data may share one.
    std::vector<unsigned char> image(static_cast<size_t>(nImageLen));
    WriteLe32(image.data(), nNameLen);
    std::memcpy(image.data() + 4, name.constData(), static_cast<size_t>(nNameLen));
    WriteLe32(image.data() + 4 + nNameLen, nDataLen);
    if (nDataLen > 0)
        std::memcpy(image.data() + 8 + nNameLen, pData, static_cast<size_t>(nDataLen));
    return PackageData(nCmdId, image.data(), static_cast<int>(nImageLen), vecOut);
}

// Builds only a payload, without head, checksum or end byte: one length byte, the name, then
// nParam low byte first. A 5-byte name gives 8 bytes, with nParam at 6 and 7. The caller frees it
// with delete[]; a refused length returns 0 and a null pOutData.
int QelDataProcessor::Req_PackageBeginSendFileData(unsigned char* pFileName, int nFileNameLen, unsigned short nParam,
                                                   unsigned char*& pOutData)
{
    pOutData = nullptr;
    if (nFileNameLen < 0 || nFileNameLen > kMaxFileNameLen) {
        qCWarning(lcRobotProtocol) << "QelDataProcessor::Req_PackageBeginSendFileData: refused a file name length of"
                   << nFileNameLen << "; it must lie in 0.." << kMaxFileNameLen;
        return 0;
    }
    const int nOutLen = nFileNameLen + 3;
    qCDebug(lcRobotProtocol) << "123:len" << nFileNameLen;
    qCDebug(lcRobotProtocol) << "123:nFileNameLen" << int(LowByte(nFileNameLen));
    qCDebug(lcRobotProtocol) << "nOutLen :" << nOutLen;
    // Value-initialised: a missing name is sent as zero bytes, not as
    // whatever the heap held.
    unsigned char* pOut = new unsigned char[static_cast<size_t>(nOutLen)]();
    pOut[0] = LowByte(nFileNameLen);
    if (pFileName && nFileNameLen > 0)
        std::memcpy(pOut + 1, pFileName, static_cast<size_t>(nFileNameLen));
    WriteLe16(pOut + 1 + nFileNameLen, nParam);
    qCDebug(lcRobotProtocol) << "QelDataProcessor::Req_PackageBeginSendFileData :";
    pOutData = pOut;
    return nOutLen;
}

bool QelDataProcessor::Req_SendData(int nCmdId, unsigned char* pData, int nDataLen, int nParam)
{
    return Req_SendData(nCmdId, pData, nDataLen, nParam, nullptr);
}

bool QelDataProcessor::Req_SendFile(int nCmdId, unsigned char* pData, int nDataLen)
{
    return Req_SendFile(nCmdId, pData, nDataLen, nullptr);
}

// The result tells only whether the payload was accepted. A port failure still returns true and is
// reported in pFailure, which a refusal leaves untouched.
bool QelDataProcessor::Req_SendData(int nCmdId, unsigned char* pData, int nDataLen, int nParam,
                                    RobotSystemError* pFailure)
{
    RobotSystemError failure;
    qCDebug(lcRobotProtocol) << "QelDataProcessor::Req_SendData : nDataLen" << nDataLen;
    if (nDataLen > kMaxCmdPayload) {
        qCWarning(lcRobotProtocol) << "QelDataProcessor::Req_SendData: refused a payload of" << nDataLen
                   << "bytes; nothing was sent";
        return false;
    }
    // Only the low 16 bits travel, so the countdown wraps there and never
    // overflows an int.
    unsigned short nFrameParam = static_cast<unsigned short>(nParam);
    for (int i = 0; i < kSendRepeats; ++i) {
        m_bStop = false;
        unsigned char* pFrame = nullptr;
        // Built anew for every copy, because the parameter may have counted down and the checksum
        // covers it.
        const int nFrameLen = Req_PackageCmdData(nCmdId, pData, nDataLen, nFrameParam, pFrame);
        const bool bLeft = SendToRobot(pFrame, nFrameLen, failure);
        delete[] pFrame;
        if (!bLeft)
            break;
        if (RobotProtocol::countsDownParam(nCmdId))
            nFrameParam = static_cast<unsigned short>(nFrameParam - RobotProtocol::kParamCountdownStep);
    }
    if (pFailure)
        *pFailure = failure;
    return true;
}

// As in Req_SendData, false means the data was refused. A stop or a port failure returns true, so
// the caller learns how far the send got from sigUpdateProgress and why the port failed from
// pFailure.
bool QelDataProcessor::Req_SendFile(int nCmdId, unsigned char* pData, int nDataLen, RobotSystemError* pFailure)
{
    std::vector<MYSERIALDATA*> vecChunks;
    // Cleared so that a stop meant for an earlier file does not end this one.
    m_bStop = false;
    m_bStopNow = false;
    if (!Req_PackageData(nCmdId, pData, nDataLen, vecChunks))
        return false;
    RobotSystemError failure;
    int nBytesSent = 0;
    for (MYSERIALDATA* pChunk : vecChunks) {
        if (m_bStop || failure.isError())
            break;
        // The robot has the chunk once one of its copies arrived whole, even
        // if the line failed under a later one. A stop now ends the copies
        // too: the others only guard against a lost one.
        bool bArrived = false;
        // The send stands left of the "or" on purpose: the other way round, one copy that arrived
        // would keep the later ones from being sent. If copy 1 arrives and copy 2 fails, the chunk
        // still counts, and the check at the top of the outer loop ends the send before the next
        // chunk.
        for (int i = 0; i < kSendRepeats && !failure.isError() && !(i > 0 && m_bStopNow); ++i)
            bArrived = SendToRobot(pChunk->pData, pChunk->nLen, failure) || bArrived;
        if (!bArrived)
            break;
        // Counts payload only, so after the last chunk the progress equals nDataLen. The signal
        // carries the running total, not the size of this chunk.
        nBytesSent += pChunk->nLen - kChunkFrameOverhead;
        emit sigUpdateProgress(nCmdId, nBytesSent);
    }
    // The loop is left by break and not by return, so the records are released after a stop or a
    // failure too.
    ReleaseSerialDataList(vecChunks);
    if (pFailure)
        *pFailure = failure;
    return true;
}

// Lets the chunk under way finish all its copies; the send ends before the next chunk.
void QelDataProcessor::Req_StopSendFile()
{
    m_bStop = true;
}

void QelDataProcessor::Req_StopSendFileNow()
{
    // Both flags are needed: this one cuts short the copies of the current chunk, but the loop
    // over the chunks looks only at m_bStop. With this one alone, the remaining chunks would still
    // go out, one copy each.
    m_bStopNow = true;
    m_bStop = true;
}
