#pragma once

#include "QelRobotControllerGlobal.h"
#include "DataPool.h"
#include "MySerialData.h"
#include "RobotSystemError.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <vector>

// Wraps payloads, data and files into the robot's A5 5A frames and sends each
// frame five times through the controller's paced SendData.
//
// Data frame (Req_PackageCmdData), payload n <= 247:
//   A5 5A (n+8) cmd 00 param-lo param-hi payload checksum ED
// Chunk frame (PackageFrame), payload n <= 128:
//   A5 5A (n+10) cmd 00 E8 03 index-lo index-hi payload checksum ED
// The checksum is the 8-bit sum from the length byte up to the byte before it.
//
// The send operations block their caller for the pacing (>= 250 ms a send);
// only Req_StopSendFile and Req_StopSendFileNow may be called from another
// thread meanwhile.
class QELROBOTCONTROLLER_EXPORT QelDataProcessor : public QObject
{
    Q_OBJECT

public:
    explicit QelDataProcessor(QObject* parent = 0);
    ~QelDataProcessor() override;

    // One data frame in a new buffer (caller releases it with delete[]);
    // returns its length, or 0 with a null buffer for payloads over 247 bytes.
    int Req_PackageCmdData(int nCmdId, unsigned char* pData, int nDataLen, unsigned short nParam,
                           unsigned char*& pOutData);
    void Print_Data(unsigned char* pData, unsigned char nLen);
    void clearDataCache();
    void clearDataPool();

    // Appends one chunk frame record per 128 bytes to vecOut (caller owns
    // them). False, with nothing appended, for data that would need more than
    // 32767 chunks, a negative length, or a null pointer with a length.
    bool Req_PackageData(int nCmdId, unsigned char* pData, int nDataLen, std::vector<MYSERIALDATA*>& vecOut);
    // Chunks the image: name length (4), UTF-8 name, data length (4), data.
    bool Req_PackageFile(int nCmdId, const QString& strFileName, unsigned char* pData, int nDataLen,
                         std::vector<MYSERIALDATA*>& vecOut);
    // Name length (1), the name bytes, nParam (2) in a new buffer; returns
    // its length, or 0 with a null buffer for a name length outside 0..255.
    int Req_PackageBeginSendFileData(unsigned char* pFileName, int nFileNameLen, unsigned short nParam,
                                     unsigned char*& pOutData);
    // Sends one data frame five times; for command ids 1, 4 and 5 each
    // repetition carries a parameter 250 lower than the one before.
    // A frame that does not leave the port whole ends the sending there.
    bool Req_SendData(int nCmdId, unsigned char* pData, int nDataLen, int nParam);
    // Sends every chunk frame five times, reporting progress after each chunk
    // whose frames all left the port; a frame that does not ends the sending.
    bool Req_SendFile(int nCmdId, unsigned char* pData, int nDataLen);
    // The same two, also telling whether every frame left the port whole:
    // *pFailure has no error then, else why the one that did not (see
    // CRobotController::sendDataWhole). Without a controller nothing is
    // sent, no progress is reported, and the failure is that no robot is
    // connected. The result is as above.
    bool Req_SendData(int nCmdId, unsigned char* pData, int nDataLen, int nParam, RobotSystemError* pFailure);
    bool Req_SendFile(int nCmdId, unsigned char* pData, int nDataLen, RobotSystemError* pFailure);
    // Thread-safe: a running Req_SendFile ends before its next chunk.
    void Req_StopSendFile();
    // As Req_StopSendFile, and the copies of the chunk under way that are
    // still to go are left out too.
    void Req_StopSendFileNow();

signals:
    // Part of the processor's published interface; nothing here emits or connects it.
    void sigReceivePackage(int nCmdId, QByteArray bytesData);
    // nBytesLen: payload bytes of the transfer sent so far.
    void sigUpdateProgress(int nCmdId, int nBytesLen);

private:
    int PackageFrame(unsigned char* pData, int nDataLen, unsigned short nCmdId, short nIndex,
                     unsigned char*& pOutData);
    unsigned char Check_Sum(unsigned char* pData, unsigned char nLen);
    // Fills in the payload (it ends right before the checksum), the checksum
    // and the end byte of a frame whose head is written.
    void finishFrame(unsigned char* pFrame, int nFrameLen, const unsigned char* pPayload, int nPayload);
    bool PackageData(int nCmdId, unsigned char* pData, int nDataLen, std::vector<MYSERIALDATA*>& vecOut);

    CDataPool m_dataPool;
    std::vector<unsigned char> m_vecDataCache;
    std::atomic<bool> m_bStop;
    std::atomic<bool> m_bStopNow{false};
};
