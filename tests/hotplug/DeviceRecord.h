#pragma once

#include "TavrelWin32.h"

#include <QString>

#include <vector>

// Device-change records as Windows sends them, for the tests of their
// decoding and of the controller's answer to them.
namespace DeviceRecord {

const QString kUsbClass = QStringLiteral("{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
const QString kHidClass = QStringLiteral("{4d1e55b2-f16f-11cf-88cb-001111000030}");

// A device-interface record. With nSize >= 0 the record claims that size
// and holds only that many bytes (so a name may have no terminator inside
// it). The record starts the returned storage.
std::vector<DWORD> interfaceRecord(const QString& strPath, int nSize = -1);

}  // namespace DeviceRecord
