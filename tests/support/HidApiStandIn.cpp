/*
 * Implements hidapi's C functions in memory, so that code linked with it meets devices a test has
 * attached instead of hardware. One mutex-guarded State joins the two sides: tests set it up and
 * read it through HidStandIn, while the hid_ functions record calls and writes in it and take
 * queued input from it. Calls on an open device pass through CallOnDevice, which notes overlapping
 * use and use after closing. Blocked readers and held writers wait on a condition variable that
 * gives up the lock, so tests and other threads can go on meanwhile.
 */
#include "HidApiStandIn.h"

#include <hidapi.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

// hidapi's header only declares this type, so its library side, here this code, defines it. The
// info lies inside the device, which is why hid_get_device_info can return a pointer to it.
struct hid_device_ {
    hid_device_info info{};
    int nCallsInside = 0;
    QString strCallInside;  // the first of the calls inside
    bool bClosed = false;
};

namespace {

struct AttachedDevice {
    unsigned short nVid;
    unsigned short nPid;
    QByteArray path;
};

struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<AttachedDevice> attached;
    // Held by pointer, so that the hid_device* given to a caller stays valid when the vector grows
    // or an earlier entry is erased.
    std::vector<std::unique_ptr<hid_device_>> open;
    // Devices closed while a call was inside: kept so that the call can end.
    std::vector<std::unique_ptr<hid_device_>> closedWhileBusy;
    QStringList calls;
    std::vector<QByteArray> writes;
    // Steady-clock times, one for each entry of writes at the same index.
    std::vector<qint64> writeTimesNs;
    // One queue for all open devices: whichever reader gets there first takes the next report.
    std::deque<QByteArray> input;
    bool bReadFailing = false;
    bool bWriteFailing = false;
    bool bWritesHeld = false;
    int nReadersInside = 0;
    QStringList misuses;
};

State& state()
{
    // Never destroyed: a process may end while a thread still waits inside
    // a held write, on this state's condition variable.
    static State& s_state = *new State;
    return s_state;
}

// With the state locked.
hid_device* openAttached(State& s, const AttachedDevice& device)
{
    auto pDevice = std::make_unique<hid_device_>();
    // Allocated with strdup because hid_close releases it with free.
    pDevice->info.path = strdup(device.path.constData());
    pDevice->info.vendor_id = device.nVid;
    pDevice->info.product_id = device.nPid;
    s.open.push_back(std::move(pDevice));
    return s.open.back().get();
}

// Compares addresses without dereferencing pDevice, so it can be asked about a pointer whose
// device is already gone.
bool isOpen(State& s, hid_device* pDevice)
{
    for (const auto& pOpen : s.open) {
        if (pOpen.get() == pDevice)
            return true;
    }
    return false;
}

// Marks a thread inside a call on the device for the time of the call, so
// that a close from another thread meanwhile is caught.
class CallOnDevice
{
public:
    // The state must be locked here and in the destructor. Callers declare this object after their
    // lock, so that it is destroyed before the lock is released.
    CallOnDevice(State& s, hid_device* pDevice, const char* szName)
        : m_state(s)
        , m_pDevice(pDevice)
    {
        m_state.calls << QString::fromLatin1(szName);
        m_bValid = isOpen(m_state, pDevice);
        if (!m_bValid) {
            m_state.misuses << QStringLiteral("%1 on a device that is not open").arg(QLatin1String(szName));
            return;
        }
        // hidapi keeps per-device state (the last error) without a lock.
        if (m_pDevice->nCallsInside > 0)
            m_state.misuses << QStringLiteral("%1 while another thread is inside %2 on the device")
                                   .arg(QLatin1String(szName), m_pDevice->strCallInside);
        // Only the first call in leaves its name. With hid_read_timeout waiting, a hid_write
        // raises the count from 1 to 2 and is reported as being made while another thread is
        // inside hid_read_timeout.
        if (m_pDevice->nCallsInside++ == 0)
            m_pDevice->strCallInside = QLatin1String(szName);
    }
    // The device may have been closed since the constructor ran; hid_close keeps a busy one in
    // closedWhileBusy, so the count can still be lowered here.
    ~CallOnDevice()
    {
        if (m_bValid)
            --m_pDevice->nCallsInside;
    }
    CallOnDevice(const CallOnDevice&) = delete;
    CallOnDevice& operator=(const CallOnDevice&) = delete;

    bool valid() const { return m_bValid; }

private:
    State& m_state;
    hid_device* m_pDevice;
    bool m_bValid = false;
};

// Enter with the lock held; it is held again on return, though released while waiting. Gives the
// number of bytes copied, 0 when nMs runs out, or -1 on failure or closing. A negative nMs waits
// without limit.
int serveInput(State& s, std::unique_lock<std::mutex>& lock, hid_device* pDevice, unsigned char* pData,
               size_t nLength, int nMs)
{
    ++s.nReadersInside;
    // Wakes a test in waitUntilReading, which waits for the count just raised.
    s.changed.notify_all();
    auto ready = [&s, pDevice] { return s.bReadFailing || pDevice->bClosed || !s.input.empty(); };
    bool bReady = true;
    if (nMs < 0)
        s.changed.wait(lock, ready);
    else
        bReady = s.changed.wait_for(lock, std::chrono::milliseconds(nMs), ready);
    --s.nReadersInside;
    if (!bReady)
        return 0;
    // Comes before the queue is looked at, so a failing or closed device returns -1 even with
    // reports waiting, and they stay queued.
    if (s.bReadFailing || pDevice->bClosed)
        return -1;
    const QByteArray report = s.input.front();
    s.input.pop_front();
    // The report has already left the queue, so what doesn't fit is lost: a 64-byte report read
    // into 8 bytes returns 8 and drops the other 56.
    const size_t nCopied = qMin(nLength, static_cast<size_t>(report.size()));
    std::memcpy(pData, report.constData(), nCopied);
    return static_cast<int>(nCopied);
}

int unsupportedCall(hid_device* dev, const char* szName)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Made for its side effects: it records the call and any misuse, although the result is -1
    // either way.
    CallOnDevice call(s, dev, szName);
    return -1;
}

} // namespace

namespace HidStandIn {

// Open devices and the count of waiting readers stay as they are, because threads may still be
// inside calls that use them.
void reset()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.attached.clear();
    s.calls.clear();
    s.writes.clear();
    s.writeTimesNs.clear();
    s.input.clear();
    s.bReadFailing = false;
    s.bWriteFailing = false;
    s.bWritesHeld = false;
    s.misuses.clear();
}

void attachDevice(unsigned short nVid, unsigned short nPid, const QString& strPath)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Order matters: hid_open takes the first attached device whose ids match.
    s.attached.push_back({nVid, nPid, strPath.toLocal8Bit()});
}

// Affects later opening and listing only. A device that is already open stays open, and a test
// that wants its reads or writes to fail sets that separately.
void detachDevice(const QString& strPath)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const QByteArray path = strPath.toLocal8Bit();
    s.attached.erase(std::remove_if(s.attached.begin(), s.attached.end(),
                                    [&path](const AttachedDevice& device) { return device.path == path; }),
                     s.attached.end());
}

QStringList calls()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.calls;
}

// Matches whole entries. hid_open and hid_open_path are recorded with their ids or path, as in
// "hid_open 0012:00ab", so the bare name "hid_open" counts 0.
int countCalls(const QString& strName)
{
    return calls().count(strName);
}

std::vector<QByteArray> writes()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.writes;
}

std::vector<qint64> writeTimesNs()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.writeTimesNs;
}

void queueInput(const QByteArray& report)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.input.push_back(report);
    // Wakes all waiters because they wait for different things on the same variable; waking just
    // one could pick a held writer and leave the reader asleep.
    s.changed.notify_all();
}

void setReadFailing(bool bFailing)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.bReadFailing = bFailing;
    s.changed.notify_all();
}

void setWriteFailing(bool bFailing)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.bWriteFailing = bFailing;
}

// While held, hid_write blocks inside its device call with the lock released, so a call on that
// device from another thread is recorded as a misuse.
void holdWrites(bool bHeld)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.bWritesHeld = bHeld;
    s.changed.notify_all();
}

bool waitUntilReading(int nMs)
{
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    // Returns at once if a reader is already waiting, and false if none has come within nMs.
    return s.changed.wait_for(lock, std::chrono::milliseconds(nMs), [&s] { return s.nReadersInside > 0; });
}

QStringList misuses()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.misuses;
}

} // namespace HidStandIn

// ---- hidapi ----

extern "C" {

int HID_API_EXPORT HID_API_CALL hid_init(void)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls << QStringLiteral("hid_init");
    return 0;
}

int HID_API_EXPORT HID_API_CALL hid_exit(void)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls << QStringLiteral("hid_exit");
    return 0;
}

// The serial number is ignored. Opening the same attached device again gives a second, independent
// hid_device.
hid_device* HID_API_EXPORT HID_API_CALL hid_open(unsigned short vendor_id, unsigned short product_id,
                                                 const wchar_t* /*serial_number*/)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls << QString::asprintf("hid_open %04x:%04x", vendor_id, product_id);
    for (const AttachedDevice& device : s.attached) {
        if (device.nVid != vendor_id || device.nPid != product_id)
            continue;
        return openAttached(s, device);
    }
    return nullptr;
}

void HID_API_EXPORT HID_API_CALL hid_close(hid_device* dev)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls << QStringLiteral("hid_close");
    // Searches by address first; dev is dereferenced only once it is known to be open.
    for (auto it = s.open.begin(); it != s.open.end(); ++it) {
        if (it->get() != dev)
            continue;
        // Set before the waiters are notified: a reader blocked on this device wakes, sees it and
        // returns -1.
        dev->bClosed = true;
        if (dev->nCallsInside > 0) {
            s.misuses << QStringLiteral("hid_close while another thread is inside a call on the device");
            // Moves the device itself out of the list, so the erase below removes only an empty
            // pointer and the call still inside keeps a live object.
            s.closedWhileBusy.push_back(std::move(*it));
        } else {
            std::free(dev->info.path);
        }
        // For an idle device this destroys the object, and dev must not be used afterwards.
        s.open.erase(it);
        s.changed.notify_all();
        return;
    }
    s.misuses << QStringLiteral("hid_close on a device that is not open");
}

int HID_API_EXPORT HID_API_CALL hid_write(hid_device* dev, const unsigned char* data, size_t length)
{
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    // Registered before the wait below, so a held write counts as being inside the device.
    CallOnDevice call(s, dev, "hid_write");
    if (!call.valid())
        return -1;
    s.changed.wait(lock, [&s] { return !s.bWritesHeld; });
    // Read after the wait, so a failure set while the write was held applies to it. A failed write
    // leaves no entry in writes or writeTimesNs.
    if (s.bWriteFailing)
        return -1;
    s.writeTimesNs.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count());
    // Copies the caller's bytes, since the buffer belongs to the caller and may be reused after
    // the return.
    s.writes.push_back(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(length)));
    return static_cast<int>(length);
}

int HID_API_EXPORT HID_API_CALL hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds)
{
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    CallOnDevice call(s, dev, "hid_read_timeout");
    if (!call.valid())
        return -1;
    return serveInput(s, lock, dev, data, length, milliseconds);
}

int HID_API_EXPORT HID_API_CALL hid_read(hid_device* dev, unsigned char* data, size_t length)
{
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    CallOnDevice call(s, dev, "hid_read");
    if (!call.valid())
        return -1;
    // The -1 makes it wait without limit; hid_set_nonblocking has no effect on this.
    return serveInput(s, lock, dev, data, length, -1);
}

struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_get_device_info(hid_device* dev)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    CallOnDevice call(s, dev, "hid_get_device_info");
    // Points into the device, so it is valid until hid_close and not for the caller to free.
    return call.valid() ? &dev->info : nullptr;
}

// The rest of hidapi's interface: present so that nothing can reach the real
// library, and each records its call and fails.

// The attached devices with these ids (0 matches any), as hidapi lists them.
struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_enumerate(unsigned short vendor_id, unsigned short product_id)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls << QStringLiteral("hid_enumerate");
    hid_device_info* pFirst = nullptr;
    // Always points at the link to fill next, first pFirst and then the last entry's next, so
    // entries are added in attached order with no special case for the first.
    hid_device_info** ppNext = &pFirst;
    for (const AttachedDevice& device : s.attached) {
        if ((vendor_id && device.nVid != vendor_id) || (product_id && device.nPid != product_id))
            continue;
        // calloc leaves next null, which ends the list, and the strings that aren't filled in null
        // as well.
        auto* pInfo = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
        pInfo->path = strdup(device.path.constData());
        pInfo->vendor_id = device.nVid;
        pInfo->product_id = device.nPid;
        *ppNext = pInfo;
        ppNext = &pInfo->next;
    }
    // Null when nothing matches. The caller owns the list and gives it back through
    // hid_free_enumeration.
    return pFirst;
}

void HID_API_EXPORT HID_API_CALL hid_free_enumeration(struct hid_device_info* devs)
{
    while (devs) {
        // Read before the entry holding it is freed. A null list skips the loop.
        hid_device_info* pNext = devs->next;
        std::free(devs->path);
        std::free(devs);
        devs = pNext;
    }
}

hid_device* HID_API_EXPORT HID_API_CALL hid_open_path(const char* path)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls << QStringLiteral("hid_open_path %1").arg(QString::fromLocal8Bit(path));
    for (const AttachedDevice& device : s.attached) {
        // Compares the path byte for byte, in the local 8-bit form that attachDevice stored.
        if (device.path != QByteArray(path))
            continue;
        return openAttached(s, device);
    }
    return nullptr;
}

int HID_API_EXPORT HID_API_CALL hid_set_nonblocking(hid_device* dev, int)
{
    return unsupportedCall(dev, "hid_set_nonblocking");
}

int HID_API_EXPORT HID_API_CALL hid_send_feature_report(hid_device* dev, const unsigned char*, size_t)
{
    return unsupportedCall(dev, "hid_send_feature_report");
}

int HID_API_EXPORT HID_API_CALL hid_get_feature_report(hid_device* dev, unsigned char*, size_t)
{
    return unsupportedCall(dev, "hid_get_feature_report");
}

int HID_API_EXPORT HID_API_CALL hid_get_input_report(hid_device* dev, unsigned char*, size_t)
{
    return unsupportedCall(dev, "hid_get_input_report");
}

int HID_API_EXPORT_CALL hid_get_manufacturer_string(hid_device* dev, wchar_t*, size_t)
{
    return unsupportedCall(dev, "hid_get_manufacturer_string");
}

int HID_API_EXPORT_CALL hid_get_product_string(hid_device* dev, wchar_t*, size_t)
{
    return unsupportedCall(dev, "hid_get_product_string");
}

int HID_API_EXPORT_CALL hid_get_serial_number_string(hid_device* dev, wchar_t*, size_t)
{
    return unsupportedCall(dev, "hid_get_serial_number_string");
}

int HID_API_EXPORT_CALL hid_get_indexed_string(hid_device* dev, int, wchar_t*, size_t)
{
    return unsupportedCall(dev, "hid_get_indexed_string");
}

// Takes no lock and records nothing, so asking for the error text never shows up among the calls
// or misuses.
const wchar_t* HID_API_EXPORT HID_API_CALL hid_error(hid_device*)
{
    return L"hidapi stand-in: call failed";
}

const struct hid_api_version* HID_API_EXPORT HID_API_CALL hid_version(void)
{
    // Taken from the header this is compiled with, so a caller comparing the header's version with
    // the library's finds them equal when built with the same header.
    static const hid_api_version s_version = {HID_API_VERSION_MAJOR, HID_API_VERSION_MINOR, HID_API_VERSION_PATCH};
    return &s_version;
}

const char* HID_API_EXPORT HID_API_CALL hid_version_str(void)
{
    return HID_API_VERSION_STR;
}

} // extern "C"
