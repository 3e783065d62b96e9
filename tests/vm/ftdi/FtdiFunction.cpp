#include "FtdiFunction.h"

#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <csignal>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

namespace {

// FTDI's vendor requests, as the host driver sends them.
const unsigned char kGetModemStatus = 0x05;
const unsigned char kGetLatencyTimer = 0x0A;
const unsigned char kReadEeprom = 0x90;
// CTS and DSR up, the low nibble set as the chip sets it; line status: the
// transmitter empty.
const unsigned char kModemStatus[2] = {0x31, 0x60};
const unsigned char kLatencyMs = 16;
const int kPollMs = 100;
const auto kRetryPause = std::chrono::milliseconds(50);

void put16(std::vector<unsigned char>& out, unsigned n)
{
    out.push_back(static_cast<unsigned char>(n & 0xFF));
    out.push_back(static_cast<unsigned char>((n >> 8) & 0xFF));
}

void put32(std::vector<unsigned char>& out, unsigned n)
{
    put16(out, n & 0xFFFF);
    put16(out, n >> 16);
}

// The adapter's one interface: vendor class, bulk IN 0x81 and bulk OUT 0x02.
void putInterface(std::vector<unsigned char>& out, unsigned nMaxPacket)
{
    const unsigned char interface[] = {9, USB_DT_INTERFACE, 0, 0, 2, 0xFF, 0xFF, 0xFF, 1};
    out.insert(out.end(), interface, interface + sizeof interface);
    for (const unsigned char nAddress : {static_cast<unsigned char>(0x81), static_cast<unsigned char>(0x02)}) {
        const unsigned char endpoint[] = {7, USB_DT_ENDPOINT, nAddress, USB_ENDPOINT_XFER_BULK};
        out.insert(out.end(), endpoint, endpoint + sizeof endpoint);
        put16(out, nMaxPacket);
        out.push_back(0);
    }
}

std::string systemError(const std::string& strWhat)
{
    return strWhat + ": " + std::strerror(errno);
}

bool writeAll(int fd, const unsigned char* pBytes, size_t nCount)
{
    while (nCount > 0) {
        // EINTR too ends it: the wake-up signal of a thread being stopped.
        const ssize_t n = ::write(fd, pBytes, nCount);
        if (n <= 0)
            return false;
        pBytes += n;
        nCount -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

FtdiFunction::~FtdiFunction()
{
    m_bStopping = true;
    // A transfer waits for the host as long as it takes; a signal without
    // SA_RESTART ends the wait with EINTR. Repeated, since one may come
    // just before a thread starts waiting.
    while (m_nThreads > 0) {
        for (std::thread* pThread : {&m_hostToRobot, &m_robotToHost}) {
            if (pThread->joinable())
                pthread_kill(pThread->native_handle(), SIGUSR1);
        }
        std::this_thread::sleep_for(kRetryPause);
    }
    if (m_hostToRobot.joinable())
        m_hostToRobot.join();
    if (m_robotToHost.joinable())
        m_robotToHost.join();
    for (int fd : {m_epIn, m_epOut, m_ep0, m_master}) {
        if (fd >= 0)
            ::close(fd);
    }
}

// SIGUSR2 holds the line from the host to the robot, or lets it go again: the
// robot stops taking bytes (see hostToRobot).
std::atomic<bool> FtdiFunction::s_bHoldHostBytes {false};

bool FtdiFunction::start(const std::string& strFfsDir, std::string& strError)
{
    m_strDir = strFfsDir;
    m_ep0 = ::open((m_strDir + "/ep0").c_str(), O_RDWR | O_CLOEXEC);
    if (m_ep0 < 0) {
        strError = systemError(m_strDir + "/ep0");
        return false;
    }
    if (!writeDescriptors(strError) || !openPty(strError))
        return false;
    m_epIn = ::open((m_strDir + "/ep1").c_str(), O_RDWR | O_CLOEXEC);
    m_epOut = ::open((m_strDir + "/ep2").c_str(), O_RDWR | O_CLOEXEC);
    if (m_epIn < 0 || m_epOut < 0) {
        strError = systemError(m_strDir + "/ep1, ep2");
        return false;
    }
    struct sigaction wake {};
    wake.sa_handler = [](int) {};
    sigaction(SIGUSR1, &wake, nullptr);
    struct sigaction hold {};
    hold.sa_handler = [](int) { s_bHoldHostBytes = !s_bHoldHostBytes; };
    sigaction(SIGUSR2, &hold, nullptr);
    m_nThreads = 2;
    m_hostToRobot = std::thread(&FtdiFunction::hostToRobot, this);
    m_robotToHost = std::thread(&FtdiFunction::robotToHost, this);
    return true;
}

bool FtdiFunction::writeDescriptors(std::string& strError)
{
    std::vector<unsigned char> body;
    put32(body, 3);  // full-speed descriptors
    put32(body, 3);  // high-speed descriptors
    putInterface(body, 64);
    putInterface(body, 512);
    std::vector<unsigned char> descriptors;
    put32(descriptors, FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
    put32(descriptors, static_cast<unsigned>(12 + body.size()));
    // The vendor requests go to the device, not to the interface: without
    // this flag FunctionFS would not pass them on.
    put32(descriptors, FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC | FUNCTIONFS_ALL_CTRL_RECIP);
    descriptors.insert(descriptors.end(), body.begin(), body.end());

    const char szInterface[] = "FT232R USB UART";
    std::vector<unsigned char> strings;
    put32(strings, FUNCTIONFS_STRINGS_MAGIC);
    put32(strings, static_cast<unsigned>(16 + 2 + sizeof szInterface));
    put32(strings, 1);  // strings
    put32(strings, 1);  // languages
    put16(strings, 0x0409);
    strings.insert(strings.end(), szInterface, szInterface + sizeof szInterface);

    if (!writeAll(m_ep0, descriptors.data(), descriptors.size()) || !writeAll(m_ep0, strings.data(), strings.size())) {
        strError = systemError("writing the descriptors to ep0");
        return false;
    }
    return true;
}

bool FtdiFunction::openPty(std::string& strError)
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        strError = systemError("pseudo-terminal");
        return false;
    }
    termios settings {};
    if (tcgetattr(m_master, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(m_master, TCSANOW, &settings);
    }
    const char* pszSlave = ptsname(m_master);
    if (!pszSlave) {
        strError = systemError("ptsname");
        return false;
    }
    m_strSlave = pszSlave;
    return true;
}

void FtdiFunction::run(const std::atomic<bool>& stop)
{
    while (!stop) {
        pollfd pfd {m_ep0, POLLIN, 0};
        const int n = ::poll(&pfd, 1, kPollMs);
        if (n > 0 && (pfd.revents & POLLIN))
            handleEvent();
    }
}

void FtdiFunction::handleEvent()
{
    usb_functionfs_event events[4];
    const ssize_t n = ::read(m_ep0, events, sizeof events);
    if (n <= 0)
        return;
    for (size_t i = 0; i < static_cast<size_t>(n) / sizeof events[0]; ++i) {
        if (events[i].type != FUNCTIONFS_SETUP)
            continue;
        const usb_ctrlrequest& setup = events[i].u.setup;
        answerSetup(setup.bRequestType, setup.bRequest, setup.wValue, setup.wIndex, setup.wLength);
    }
}

void FtdiFunction::answerSetup(unsigned char nRequestType, unsigned char nRequest, unsigned short nValue,
                               unsigned short nIndex, unsigned short nLength)
{
    std::printf("request %02x %02x value %04x index %04x length %u\n", nRequestType, nRequest, nValue, nIndex, nLength);
    std::fflush(stdout);
    if (!(nRequestType & USB_DIR_IN)) {
        // Settings are taken as given: a read of the data stage (or of
        // nothing) acknowledges them.
        std::vector<unsigned char> data(nLength + 1u);
        static_cast<void>(::read(m_ep0, data.data(), nLength));
        return;
    }
    std::vector<unsigned char> reply(nLength, 0);
    switch (nRequest) {
    case kGetModemStatus:
        reply.assign(kModemStatus, kModemStatus + 2);
        break;
    case kGetLatencyTimer:
        reply.assign(1, kLatencyMs);
        break;
    case kReadEeprom:
        // A blank EEPROM word.
        reply.assign(2, 0xFF);
        break;
    default:
        break;
    }
    reply.resize(std::min<size_t>(reply.size(), nLength));
    static_cast<void>(::write(m_ep0, reply.data(), reply.size()));
}

void FtdiFunction::hostToRobot()
{
    std::vector<unsigned char> buffer(4096);
    while (!m_bStopping) {
        const ssize_t n = ::read(m_epOut, buffer.data(), buffer.size());
        if (n > 0) {
            // A held line keeps the transfer it took and takes no other:
            // what the host sends next waits in the host's adapter driver.
            while (s_bHoldHostBytes && !m_bStopping)
                std::this_thread::sleep_for(kRetryPause);
            writeAll(m_master, buffer.data(), static_cast<size_t>(n));
            continue;
        }
        // Not bound or just unbound: the endpoint works again once the host
        // configures the device.
        std::this_thread::sleep_for(kRetryPause);
    }
    --m_nThreads;
}

void FtdiFunction::robotToHost()
{
    // Each packet carries the two status bytes and at most 62 data bytes,
    // as the chip's 64-byte packets do.
    unsigned char packet[64];
    packet[0] = kModemStatus[0];
    packet[1] = kModemStatus[1];
    while (!m_bStopping) {
        pollfd pfd {m_master, POLLIN, 0};
        if (::poll(&pfd, 1, kPollMs) <= 0)
            continue;
        if (!(pfd.revents & POLLIN)) {
            // No one has the robot's end open (a hang-up): nothing to read yet.
            std::this_thread::sleep_for(kRetryPause);
            continue;
        }
        const ssize_t n = ::read(m_master, packet + 2, sizeof packet - 2);
        if (n <= 0)
            continue;
        while (!m_bStopping && !writeAll(m_epIn, packet, static_cast<size_t>(n) + 2))
            std::this_thread::sleep_for(kRetryPause);
    }
    --m_nThreads;
}
