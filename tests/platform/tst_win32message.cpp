// System error texts of the Linux layer.
#include "TavrelWin32.h"

#include <QtTest>

class TestWin32Message : public QObject
{
    Q_OBJECT

private slots:
    void formatMessageDescribesErrors();
};

void TestWin32Message::formatMessageDescribesErrors()
{
    WCHAR buffer[256];
    const DWORD nChars = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_ACCESS_DENIED,
                                        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, 256, nullptr);
    // The count leaves out the terminator, so more than 2 means there is text besides the closing
    // line break.
    QVERIFY(nChars > 2);
    const QString strText = QString::fromUtf16(buffer, int(nChars));
    QVERIFY(strText.endsWith(QLatin1String("\r\n")));
    QVERIFY(strText.size() > 4);
    // The text was just shown to be longer than 4 characters, so it cannot fit into 3. The call
    // must return 0 and not a shortened text.
    QCOMPARE(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buffer, 3, nullptr), DWORD(0));
    QCOMPARE(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

QTEST_GUILESS_MAIN(TestWin32Message)
#include "tst_win32message.moc"
