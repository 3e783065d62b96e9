#pragma once

#include <QString>

// The robot's end of a pseudo-terminal. The slave side is what the link
// opens as the robot's serial port.
class PseudoTerminal
{
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Opens a new pair in raw mode. The slave stays open here too, so that
    // reading the master does not fail while no client has the port open.
    bool open(QString& strError);
    // Hangs up: a client holding the slave sees end of line and I/O errors.
    void close();

    bool isOpen() const { return m_nMaster >= 0; }
    int masterFd() const { return m_nMaster; }
    int slaveFd() const { return m_nSlave; }
    QString slavePath() const { return m_strSlavePath; }

private:
    int m_nMaster = -1;
    int m_nSlave = -1;
    QString m_strSlavePath;
};
