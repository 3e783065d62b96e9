/*
 * Orders USB serial ports by the letters of their names, then by the trailing number as a value,
 * so that ttyUSB2 comes before ttyUSB10.
 */
#include "private/UsbSerialPorts.h"

namespace {
// "ttyUSB10" gives "ttyUSB" and 10; a name without a number gives -1.
QString lettersOf(const QString& strName, long long& nNumber)
{
    int nDigits = strName.size();
    while (nDigits > 0 && strName.at(nDigits - 1).isDigit())
        --nDigits;
    bool bOk = false;
    nNumber = strName.mid(nDigits).toLongLong(&bOk);
    // Digits too large for the type also end here.
    if (!bOk)
        nNumber = -1;
    return strName.left(nDigits);
}
} // namespace

bool UsbSerialPortBefore(const UsbSerialPort& a, const UsbSerialPort& b)
{
    long long nA = 0;
    long long nB = 0;
    const QString strA = lettersOf(a.strPort, nA);
    const QString strB = lettersOf(b.strPort, nB);
    if (strA != strB)
        return strA < strB;
    return nA < nB;
}
