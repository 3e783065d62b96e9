#pragma once

#include <QString>

// The robot's gap between two sends holds across processes too: the end of
// a process's last send to a port is kept in the user's private runtime
// folder, and the next process to send to that port waits out the rest of
// the gap. Without such a folder only the sending process keeps the gap.
class RobotPaceStamp
{
public:
    // nKey names the port ("serial 0403:6001 ttyUSB0").
    explicit RobotPaceStamp(const QString& strKey);

    // Sleeps until nGapMs have passed since the recorded send, if any.
    void waitForGap(int nGapMs) const;
    // Records now as the end of the last send.
    void record() const;

    // Whether stamps are kept at all: false without a private runtime
    // folder (sudo, cron, a bare root shell). A process then keeps the gap
    // for the next one by holding the port, which is opened exclusively,
    // until the gap after its last send has passed.
    static bool isKeptAcrossProcesses();

private:
    QString m_strPath;  // empty: no private folder for stamps
};
