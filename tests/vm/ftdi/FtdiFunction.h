#pragma once

#include <atomic>
#include <string>
#include <thread>

// The device side of an FT232R USB-serial adapter, in user space on a
// FunctionFS function: it writes the adapter's interface and endpoint
// descriptors, answers FTDI's vendor control requests (baud rate, line and
// flow settings, modem status, latency timer, EEPROM reads) as the chip
// does, and carries the serial data between the bulk endpoints and a
// pseudo-terminal, the robot's end of the line. Every packet to the host
// starts with the two modem-status bytes the host driver strips.
class FtdiFunction
{
public:
    FtdiFunction() = default;
    ~FtdiFunction();
    FtdiFunction(const FtdiFunction&) = delete;
    FtdiFunction& operator=(const FtdiFunction&) = delete;

    // strFfsDir: where the function's FunctionFS is mounted. After start()
    // the gadget can be bound; slavePath() is the robot's end.
    bool start(const std::string& strFfsDir, std::string& strError);
    std::string slavePath() const { return m_strSlave; }
    // Serves control requests until stop() (from a signal handler's flag).
    void run(const std::atomic<bool>& stop);

private:
    bool writeDescriptors(std::string& strError);
    bool openPty(std::string& strError);
    void handleEvent();
    void answerSetup(unsigned char nRequestType, unsigned char nRequest, unsigned short nValue, unsigned short nIndex,
                     unsigned short nLength);
    void hostToRobot();
    void robotToHost();

    std::string m_strDir;
    int m_ep0 = -1;
    int m_epIn = -1;
    int m_epOut = -1;
    int m_master = -1;
    std::string m_strSlave;
    std::atomic<bool> m_bStopping {false};
    static std::atomic<bool> s_bHoldHostBytes;
    std::atomic<int> m_nThreads {0};
    // Owned here, joined by the destructor.
    std::thread m_hostToRobot;
    std::thread m_robotToHost;
};
