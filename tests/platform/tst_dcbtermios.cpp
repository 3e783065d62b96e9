// The DCB <-> termios mapping of the comm layer, case by case.
#include "DcbTermios.h"

#include <QtTest>

namespace {

// Starts from a zeroed DCB, so flow control and parity checking stay off unless a row sets them.
// The arguments go in unchecked, which lets the refusal rows build settings such as 4 data bits.
DCB lineSettings(DWORD nBaud, BYTE nByteSize, BYTE nParity, BYTE nStopBits)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = nBaud;
    dcb.ByteSize = nByteSize;
    dcb.Parity = nParity;
    dcb.StopBits = nStopBits;
    dcb.fBinary = 1;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    return dcb;
}

// A line as a port left it before the settings are applied: cooked, echoing.
termios cookedLine()
{
    termios tio{};
    // IXON and ICRNL start set so that a conversion which merely added flags would fail: most rows
    // expect no IXON afterwards, and the test expects no ICRNL in any row.
    tio.c_iflag = ICRNL | IXON | BRKINT;
    tio.c_oflag = OPOST | ONLCR;
    tio.c_lflag = ICANON | ECHO | ISIG;
    tio.c_cflag = CS8 | CREAD;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    return tio;
}

} // namespace

// Lets QTest carry a DCB in a QVariant for addColumn and QFETCH. It has to stand at global scope
// and before the first use of the column type.
Q_DECLARE_METATYPE(DCB)

class TestDcbTermios : public QObject
{
    Q_OBJECT

private slots:
    void toTermios_data();
    void toTermios();
    void unsupportedSettingsAreRefused_data();
    void unsupportedSettingsAreRefused();
};

void TestDcbTermios::toTermios_data()
{
    QTest::addColumn<DCB>("dcb");
    QTest::addColumn<uint>("speed");
    QTest::addColumn<uint>("cflag");  // within CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS
    QTest::addColumn<uint>("iflag");  // within IXON | IXOFF | INPCK

    QTest::newRow("robot: 115200 8N1") << lineSettings(115200, 8, NOPARITY, ONESTOPBIT) << uint(B115200) << uint(CS8) << 0u;
    QTest::newRow("9600 7E1") << lineSettings(9600, 7, EVENPARITY, ONESTOPBIT) << uint(B9600) << uint(CS7 | PARENB) << 0u;
    QTest::newRow("odd parity") << lineSettings(19200, 8, ODDPARITY, ONESTOPBIT) << uint(B19200) << uint(CS8 | PARENB | PARODD) << 0u;
    // Mark and space parity share PARENB and CMSPAR; PARODD alone tells them apart, set for mark
    // and clear for space.
    QTest::newRow("mark parity") << lineSettings(9600, 8, MARKPARITY, ONESTOPBIT) << uint(B9600)
                                 << uint(CS8 | PARENB | CMSPAR | PARODD) << 0u;
    QTest::newRow("space parity") << lineSettings(9600, 8, SPACEPARITY, ONESTOPBIT) << uint(B9600)
                                  << uint(CS8 | PARENB | CMSPAR) << 0u;
    QTest::newRow("5 bits, two stop bits") << lineSettings(300, 5, NOPARITY, TWOSTOPBITS) << uint(B300) << uint(CS5 | CSTOPB) << 0u;
    QTest::newRow("6 bits") << lineSettings(1200, 6, NOPARITY, ONESTOPBIT) << uint(B1200) << uint(CS6) << 0u;

    // Two DCB fields, CTS output flow and RTS handshake, meet in the one flag CRTSCTS, so reading
    // the line back must restore both from it.
    DCB handshake = lineSettings(3000000, 8, NOPARITY, ONESTOPBIT);
    handshake.fOutxCtsFlow = 1;
    handshake.fRtsControl = RTS_CONTROL_HANDSHAKE;
    QTest::newRow("hardware handshake") << handshake << uint(B3000000) << uint(CS8 | CRTSCTS) << 0u;

    DCB xonXoff = lineSettings(57600, 8, EVENPARITY, ONESTOPBIT);
    xonXoff.fOutX = 1;
    xonXoff.fInX = 1;
    xonXoff.fParity = 1;
    // These differ from the 0x11 and 0x13 that lineSettings fills in, so a conversion with fixed
    // characters would fail this row.
    xonXoff.XonChar = 0x21;
    xonXoff.XoffChar = 0x23;
    QTest::newRow("XON/XOFF both ways, parity checked") << xonXoff << uint(B57600) << uint(CS8 | PARENB)
                                                         << uint(IXON | IXOFF | INPCK);
}

void TestDcbTermios::toTermios()
{
    QFETCH(DCB, dcb);
    QFETCH(uint, speed);
    QFETCH(uint, cflag);
    QFETCH(uint, iflag);

    QVERIFY(DcbTermios::isSupported(dcb));
    // Converting over a cooked line, not a zeroed one, proves that old flags are cleared as well
    // as new ones set.
    termios tio = cookedLine();
    QVERIFY(DcbTermios::toTermios(dcb, &tio));
    QCOMPARE(uint(cfgetispeed(&tio)), speed);
    QCOMPARE(uint(cfgetospeed(&tio)), speed);
    // The mask limits the comparison to the flags a row describes; CLOCAL and CREAD are checked
    // separately below. For 7E1 the result must be exactly CS7 | PARENB, so a leftover CS8 or
    // CSTOPB fails.
    QCOMPARE(uint(tio.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS)), cflag);
    QCOMPARE(uint(tio.c_iflag & (IXON | IXOFF | INPCK)), iflag);
    // Raw: no line editing, echo, signals or output processing survive.
    QCOMPARE(uint(tio.c_lflag & (ICANON | ECHO | ISIG)), 0u);
    QCOMPARE(uint(tio.c_oflag & OPOST), 0u);
    QCOMPARE(uint(tio.c_iflag & ICRNL), 0u);
    QVERIFY(tio.c_cflag & CLOCAL);
    QVERIFY(tio.c_cflag & CREAD);
    // With VMIN 1 and VTIME 0 a blocking read waits for at least one byte and has no timer of its
    // own.
    QCOMPARE(int(tio.c_cc[VMIN]), 1);
    QCOMPARE(int(tio.c_cc[VTIME]), 0);
    QCOMPARE(char(tio.c_cc[VSTART]), dcb.XonChar);
    QCOMPARE(char(tio.c_cc[VSTOP]), dcb.XoffChar);

    // Read back, the line gives the same settings.
    DCB back{};
    // CRTSCTS says only whether RTS does handshaking, not whether it is otherwise on or off, so
    // the plain value is preset here. The handshake row still needs fromTermios to replace it with
    // RTS_CONTROL_HANDSHAKE.
    back.fRtsControl = RTS_CONTROL_ENABLE;
    DcbTermios::fromTermios(tio, &back);
    QCOMPARE(back.BaudRate, dcb.BaudRate);
    QCOMPARE(int(back.ByteSize), int(dcb.ByteSize));
    QCOMPARE(int(back.Parity), int(dcb.Parity));
    QCOMPARE(int(back.StopBits), int(dcb.StopBits));
    QCOMPARE(back.fOutxCtsFlow, dcb.fOutxCtsFlow);
    QCOMPARE(back.fRtsControl, dcb.fRtsControl);
    QCOMPARE(back.fOutX, dcb.fOutX);
    QCOMPARE(back.fInX, dcb.fInX);
    QCOMPARE(back.fParity, dcb.fParity);
    QCOMPARE(back.XonChar, dcb.XonChar);
    QCOMPARE(back.XoffChar, dcb.XoffChar);
    QCOMPARE(back.fBinary, 1u);
}

void TestDcbTermios::unsupportedSettingsAreRefused_data()
{
    QTest::addColumn<DCB>("dcb");
    QTest::newRow("baud rate the line does not have") << lineSettings(12345, 8, NOPARITY, ONESTOPBIT);
    QTest::newRow("4 data bits") << lineSettings(9600, 4, NOPARITY, ONESTOPBIT);
    QTest::newRow("9 data bits") << lineSettings(9600, 9, NOPARITY, ONESTOPBIT);
    // One past the highest parity value, 4 + 1 = 5. Like the other rows it spoils a single field,
    // so the refusal can be put down to that field.
    QTest::newRow("unknown parity") << lineSettings(9600, 8, SPACEPARITY + 1, ONESTOPBIT);
    QTest::newRow("unknown stop bits") << lineSettings(9600, 8, NOPARITY, TWOSTOPBITS + 1);
}

void TestDcbTermios::unsupportedSettingsAreRefused()
{
    QFETCH(DCB, dcb);
    // Only the check is asked here; toTermios is not called with refused settings.
    QVERIFY(!DcbTermios::isSupported(dcb));
}

QTEST_APPLESS_MAIN(TestDcbTermios)
#include "tst_dcbtermios.moc"
