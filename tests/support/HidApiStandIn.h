#pragma once

// A stand-in for hidapi, linked into the executables of the HID tests: it
// defines hidapi's functions in the executable, which is linked with its
// symbols exported, so the link library's calls land here instead of in the
// real hidapi. It plays attached devices, records every call and serves
// queued input reports.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace HidStandIn {

// Forgets devices, calls, writes, queued input and faults.
void reset();

// A device that hid_open, hid_enumerate and hid_open_path find; sPath is what hid_get_device_info reports
// (a hidraw node such as "/dev/hidraw0").
void attachDevice(unsigned short nVid, unsigned short nPid, const QString& strPath);
// The device is no longer listed or opened (pulled out); an open handle stays
// usable for the calls the test plays on it.
void detachDevice(const QString& strPath);

// Calls in order, as "hid_open 0483:5750", "hid_open_path /dev/hidraw0", "hid_write", "hid_read_timeout",
// "hid_close", "hid_init", ...
QStringList calls();
int countCalls(const QString& strName);

// Every report passed to hid_write, in order.
std::vector<QByteArray> writes();

// When each of those writes reached the device, in nanoseconds on a
// monotonic clock.
std::vector<qint64> writeTimesNs();

// Input reports served, one per read, to hid_read / hid_read_timeout.
void queueInput(const QByteArray& report);
// While set, every read fails with -1 at once.
void setReadFailing(bool bFailing);

// While set, every write fails with -1 (a device gone without a removal).
void setWriteFailing(bool bFailing);
// While set, writes wait inside hid_write (a slow device) until released.
void holdWrites(bool bHeld);

// Waits until a thread is inside a read on an open device, at most nMs.
bool waitUntilReading(int nMs);

// Misuses hidapi forbids, as text: a call on a closed or unknown device,
// a call while another thread is inside a call on that device, or a close
// meanwhile.
QStringList misuses();

} // namespace HidStandIn
