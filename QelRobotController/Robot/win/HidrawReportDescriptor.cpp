#include "private/HidReportDescriptor.h"

// Windows pads every output report to the device's report length by itself
// and has no hidraw nodes, so there is nothing to read.
QByteArray CHidReportDescriptor::readForHidrawNode(const QString&)
{
    return QByteArray();
}
