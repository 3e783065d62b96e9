/*
 * Checks the common helpers: composed constants, number and time formatting, text conversion,
 * byte-vector operations, file lookup, delay and cross-thread event posting. Qt Test pairs a slot
 * with the one of the same name ending in _data, runs it once per row and hands it the columns
 * through QFETCH; the other slots run once. Buffers allocated by the converters are owned by a
 * small guard, and posted events are copied by a catcher object, so that the checks can look at
 * them afterwards.
 */
#include "TavrelCommon.h"

#include "ktEvent.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace {

// Owns an array that a converter allocated and returned through its pointer argument. A failing
// QCOMPARE returns from the test function at once, and the destructor still frees the array then.
struct OwnedBuffer
{
    char* p = nullptr;
    ~OwnedBuffer() { delete[] p; }
};

struct CapturedEvent
{
    int nType;
    qint32 nFlag;
    QObject* pReceiver;
    quint32 nContext;
    quint32 nMsgId;
    quintptr wParam;
    qintptr lParam;
    QString strText;
};

// Records each ktEvent by value, because Qt deletes a posted event once it has been delivered.
// Other events go on to QObject as usual.
class EventCatcher : public QObject
{
public:
    std::vector<CapturedEvent> events;
    bool event(QEvent* pEvent) override
    {
        if (auto* pKt = dynamic_cast<ktLib::ktEvent*>(pEvent)) {
            events.push_back({int(pKt->type()), pKt->m_nFlag, pKt->m_pReceiver, pKt->m_nContext, pKt->m_nMsgId,
                              pKt->m_wParam, pKt->m_lParam, pKt->m_strText});
            return true;
        }
        return QObject::event(pEvent);
    }
};

} // namespace

class TestTavrelCommon : public QObject
{
    Q_OBJECT

private slots:
    void composedConstants_data();
    void composedConstants();

    void formatByteSize_data();
    void formatByteSize();
    void roundToDigits_data();
    void roundToDigits();
    void formatHms_data();
    void formatHms();

    void utf16LE_data();
    void utf16LE();
    void utf16LEDecoding_data();
    void utf16LEDecoding();
    void gb2312RoundTrip_data();
    void gb2312RoundTrip();
    void emptyTextGivesTerminatedBuffer();
    void utf16Length();

    void appendBytes();
    void writeBytesAtStaysInsideVector_data();
    void writeBytesAtStaysInsideVector();
    void copyBytesOut();
    void widenAndNarrow();
    void isFileExist();

    void delayWaitsAtLeastTheGivenTime();
    void postMsgEventFromAnotherThread();
};

// Pins the exact text of the constants, spelling included: actionDesciber is expected just as it
// stands.
void TestTavrelCommon::composedConstants_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("URL_ACTION") << URL_ACTION << "/qel/action";
    QTest::newRow("URL_ACTION_DETAIL") << URL_ACTION_DETAIL << "/qel/action/detail";
    QTest::newRow("URL_ACTION_DELETE") << URL_ACTION_DELETE << "/qel/action/delete";
    QTest::newRow("ICON_TYPE_DEFAULT") << ICON_TYPE_DEFAULT << ":/res/images/icon_type_dance.png";
    QTest::newRow("JSON_KEY_STATUS") << JSON_KEY_STATUS << "Status";
    QTest::newRow("JSON_KEY_ACTION_DESCIBER") << JSON_KEY_ACTION_DESCIBER << "actionDesciber";
    QTest::newRow("JSON_KEY_REPLY_COUNT") << JSON_KEY_REPLY_COUNT << "count";
    QTest::newRow("JSON_KEY_REPLY_TOTAL_PAGE") << JSON_KEY_REPLY_TOTAL_PAGE << "totalPage";
    QTest::newRow("JSON_KEY_UP_REPLY_ID") << JSON_KEY_UP_REPLY_ID << "upReplyId";
    QTest::newRow("DATE_TIME_FORMAT") << DATE_TIME_FORMAT << "yyyy-MM-dd hh:mm:ss";
    QTest::newRow("LANG_ZH_CN") << LANG_ZH_CN << "zh_CN";
}

void TestTavrelCommon::composedConstants()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(value, expected);
}

void TestTavrelCommon::formatByteSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0B";
    QTest::newRow("negative") << qint64(-5) << "-5B";
    QTest::newRow("below KB") << qint64(1023) << "1023B";
    QTest::newRow("1 KB") << qint64(1024) << "1.0KB";
    QTest::newRow("1.5 KB") << qint64(1536) << "1.5KB";
    // The unit is chosen from the exact byte count and rounding comes later: 1048575 is one byte
    // short of a MB, and 1048575 / 1024 = 1023.999 shows as 1024.0.
    QTest::newRow("top of KB") << qint64(1048575) << "1024.0KB";
    QTest::newRow("1 MB") << qint64(1048576) << "1.0MB";
    QTest::newRow("top of MB") << qint64(1073741823) << "1024.0MB";
    QTest::newRow("1 GB") << qint64(1073741824) << "1.0GB";
    QTest::newRow("top of GB") << qint64(1099511627775) << "1024.0GB";
    // There is no unit above GB, so from 2^40 on the plain byte count is expected again.
    QTest::newRow("2^40 as bytes") << qint64(1099511627776) << "1099511627776B";
    QTest::newRow("int64 max") << std::numeric_limits<qint64>::max() << "9223372036854775807B";
}

void TestTavrelCommon::formatByteSize()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(FormatByteSize(bytes), text);
}

void TestTavrelCommon::roundToDigits_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("digits");
    QTest::addColumn<float>("expected");
    // 1.25 * 10 = 12.5 goes up to 13, which gives 1.3.
    QTest::newRow("half goes up") << 1.25f << 1 << 1.3f;
    QTest::newRow("two digits") << 3.14159f << 2 << 3.14f;
    QTest::newRow("no digits") << 7.6f << 0 << 8.0f;
    QTest::newRow("zero") << 0.0f << 3 << 0.0f;
    QTest::newRow("negative value") << -1.0f << 2 << -1.0f;
    // Here -1.0 is the failure result, although the row above shows that it can also be a proper
    // value.
    QTest::newRow("negative digits") << 2.5f << -1 << -1.0f;
    QTest::newRow("nine digits fit") << 1.0f << 9 << 1.0f;
    // The scale 10^9 fits in a 32-bit int, whose largest value is 2147483647, while 10^10 does
    // not.
    QTest::newRow("ten digits overflow the scale") << 1.0f << 10 << -1.0f;
    // The scale itself fits, but 5 * 10^9 = 5000000000 lies beyond the 32-bit range.
    QTest::newRow("scaled value overflows") << 5.0f << 9 << -1.0f;
    QTest::newRow("large value") << 3.0e9f << 0 << -1.0f;
    QTest::newRow("infinity") << std::numeric_limits<float>::infinity() << 0 << -1.0f;
    QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << 2 << -1.0f;
}

void TestTavrelCommon::roundToDigits()
{
    QFETCH(float, value);
    QFETCH(int, digits);
    QFETCH(float, expected);
    QCOMPARE(RoundToDigits(value, digits), expected);
}

void TestTavrelCommon::formatHms_data()
{
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("m");
    QTest::addColumn<int>("s");
    QTest::addColumn<QString>("text");
    QTest::newRow("single digits") << 1 << 2 << 3 << "01:02:03";
    QTest::newRow("two digits") << 12 << 34 << 56 << "12:34:56";
    QTest::newRow("three-digit hours") << 100 << 0 << 5 << "100:00:05";
    QTest::newRow("ten has no leading zero") << 10 << 9 << 10 << "10:09:10";
    // Any part below 10 gets a leading zero, and -1 is below 10; the row fixes this result for
    // negative input.
    QTest::newRow("negative gets the zero too") << -1 << 0 << 0 << "0-1:00:00";
}

void TestTavrelCommon::formatHms()
{
    QFETCH(int, h);
    QFETCH(int, m);
    QFETCH(int, s);
    QFETCH(QString, text);
    QCOMPARE(FormatHms(h, m, s), text);
}

void TestTavrelCommon::utf16LE_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("AB") << "AB" << QByteArray::fromHex("41004200");
    // Low byte first: U+4E2D is stored as 2d 4e.
    QTest::newRow("CJK") << QString::fromUtf8("中文") << QByteArray::fromHex("2d4e8765");
    // The mark must survive both directions as an ordinary character, so its bytes ff fe appear in
    // the output and decode back to U+FEFF.
    QTest::newRow("leading U+FEFF is text, not a mark") << QString(QChar(0xFEFF)) + "A"
                                                        << QByteArray::fromHex("fffe4100");
    // U+1F600 lies outside the 16-bit range and takes two units, D83D and DE00, hence four bytes.
    QTest::newRow("surrogate pair") << QString::fromUtf8("\xF0\x9F\x98\x80") << QByteArray::fromHex("3dd800de");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestTavrelCommon::utf16LE()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    // Filled with a marker and four bytes longer than the text needs, so that the check below can
    // show that the byte after the text is untouched and no terminator is written.
    QByteArray buffer(text.size() * 2 + 4, '\x55');
    QCOMPARE(QStringToUtf16LE(buffer.data(), text), bytes.size());
    QCOMPARE(buffer.left(bytes.size()), bytes);
    QCOMPARE(buffer.at(bytes.size()), '\x55');
    QCOMPARE(Utf16LEToQString(bytes.constData(), static_cast<unsigned int>(bytes.size())), text);
}

void TestTavrelCommon::utf16LEDecoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // The units are 0041, 0000 and 0042; decoding stops at the second, and the B after it is
    // dropped.
    QTest::newRow("ends at the first zero unit") << QByteArray::fromHex("410000004200") << "A";
    // The lone 42 is completed with a zero high byte and becomes U+0042.
    QTest::newRow("odd last byte is a low byte") << QByteArray::fromHex("410042") << "AB";
    QTest::newRow("single byte") << QByteArray::fromHex("43") << "C";
    QTest::newRow("no bytes") << QByteArray() << "";
}

void TestTavrelCommon::utf16LEDecoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(Utf16LEToQString(bytes.constData(), static_cast<unsigned int>(bytes.size())), text);
}

void TestTavrelCommon::gb2312RoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("gb2312");
    QTest::newRow("CJK") << QString::fromUtf8("中文") << QByteArray::fromHex("d6d0cec4");
    QTest::newRow("mixed") << QString::fromUtf8("A已连接1") << QByteArray::fromHex("41d2d1c1acbdd331");
    QTest::newRow("ASCII") << "abc" << QByteArray("abc");
    // The wire has always carried GBK's additions to GB2312.
    QTest::newRow("GBK additions") << QString::fromUtf8("\u20AC\u00E9") << QByteArray::fromHex("80a8a6");
}

// Follows one text through the whole chain, QString to GB2312 to UTF-8 and back to GB2312, with
// each step fed from the buffer the previous one made.
void TestTavrelCommon::gb2312RoundTrip()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, gb2312);

    OwnedBuffer encoded;
    QCOMPARE(QStringToGB2312(text, &encoded.p), gb2312.size());
    // Built without a length, so it reads up to the first zero; equality therefore also proves
    // that the buffer is terminated where the returned count says.
    QCOMPARE(QByteArray(encoded.p), gb2312);
    QCOMPARE(GB2312ToQString(encoded.p), text);

    OwnedBuffer utf8;
    QCOMPARE(GB2312ToUtf8(encoded.p, &utf8.p), text.toUtf8().size());
    QCOMPARE(QByteArray(utf8.p), text.toUtf8());
    QCOMPARE(Utf8ToQString(utf8.p), text);

    OwnedBuffer back;
    QCOMPARE(Utf8ToGB2312(utf8.p, &back.p), gb2312.size());
    QCOMPARE(QByteArray(back.p), gb2312);
    QCOMPARE(QByteArray::fromStdString(Utf8ToGB2312String(utf8.p)), gb2312);
}

// Length 0 still means an allocated buffer holding just the terminator, so callers can use it as a
// C string.
void TestTavrelCommon::emptyTextGivesTerminatedBuffer()
{
    OwnedBuffer gb;
    QCOMPARE(QStringToGB2312(QString(), &gb.p), 0);
    QVERIFY(gb.p);
    QCOMPARE(gb.p[0], '\0');
    OwnedBuffer utf8;
    QCOMPARE(QStringToUtf8(QString(), &utf8.p), 0);
    QCOMPARE(utf8.p[0], '\0');
    QVERIFY(Utf8ToGB2312String("").empty());
}

void TestTavrelCommon::utf16Length()
{
    // Three units stand before the first zero, and the c after it must not be counted. Starting at
    // units + 3 puts the zero first and gives 0.
    const unsigned short units[] = {'a', 0x4E2D, 'b', 0, 'c', 0};
    QCOMPARE(Utf16Length(units), 3);
    QCOMPARE(Utf16Length(units + 3), 0);
    QCOMPARE(Utf16Length(nullptr), 0);
}

void TestTavrelCommon::appendBytes()
{
    std::vector<char> vec{'x'};
    // A null vector or null source gives 0 and changes nothing, as the unchanged x confirms.
    QCOMPARE(AppendBytes(nullptr, "ab", 2), 0);
    QCOMPARE(AppendBytes(&vec, nullptr, 2), 0);
    QCOMPARE(vec, std::vector<char>{'x'});
    // The result is the new size of the vector, 1 + 4 = 5, not the number of bytes added. The zero
    // inside the data is copied like any other byte.
    QCOMPARE(AppendBytes(&vec, "ab\0c", 4), 5);
    QCOMPARE(vec, (std::vector<char>{'x', 'a', 'b', '\0', 'c'}));
}

void TestTavrelCommon::writeBytesAtStaysInsideVector_data()
{
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("inside") << 1 << 2 << QByteArray("aXYd");
    QTest::newRow("up to the end") << 2 << 2 << QByteArray("abXY");
    // Position 3 plus 2 bytes would end at 5 in a vector of 4. The write is refused as a whole;
    // not even the byte that would fit is stored.
    QTest::newRow("past the end is refused") << 3 << 2 << QByteArray("abcd");
    QTest::newRow("negative position is refused") << -1 << 2 << QByteArray("abcd");
    QTest::newRow("nothing to write") << 0 << 0 << QByteArray("abcd");
}

void TestTavrelCommon::writeBytesAtStaysInsideVector()
{
    QFETCH(int, pos);
    QFETCH(int, count);
    QFETCH(QByteArray, expected);
    std::vector<char> vec{'a', 'b', 'c', 'd'};
    WriteBytesAt(&vec, pos, "XY", count);
    QCOMPARE(QByteArray(vec.data(), static_cast<int>(vec.size())), expected);
}

void TestTavrelCommon::copyBytesOut()
{
    std::vector<char> vec{'a', '\0', 'b'};
    // One byte larger than the data: the last dash must still be there after the copy, which shows
    // that no terminator is added.
    char out[4] = {'-', '-', '-', '-'};
    QCOMPARE(CopyBytesOut(&vec, nullptr), 0);
    QCOMPARE(CopyBytesOut(&vec, out), 3);
    QCOMPARE(QByteArray(out, 4), QByteArray("a\0b-", 4));
}

void TestTavrelCommon::widenAndNarrow()
{
    unsigned char units[8];
    std::memset(units, 0xEE, sizeof(units));
    // Three characters fill three 16-bit units, so 6 bytes are reported. The 0xEE filling makes
    // untouched bytes visible.
    QCOMPARE(WidenBytes("ab\xFF", 3, units), 6);
    // Only the low byte of each unit is written.
    QCOMPARE(QByteArray(reinterpret_cast<char*>(units), 8), QByteArray::fromHex("61ee62eeffeeeeee"));

    char narrow[4] = {'-', '-', '-', '-'};
    // Five bytes hold two whole units; the odd fifth byte is ignored, and the low bytes 61 and 62
    // come out as ab.
    QCOMPARE(NarrowBytes(units, 5, narrow), 2);
    QCOMPARE(QByteArray(narrow, 4), QByteArray("ab--"));
}

void TestTavrelCommon::isFileExist()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("present"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(IsFileExist(file.fileName()));
    // A directory counts as existing too, while an empty path does not.
    QVERIFY(IsFileExist(dir.path()));
    QVERIFY(!IsFileExist(dir.filePath("absent")));
    QVERIFY(!IsFileExist(QString()));
}

void TestTavrelCommon::delayWaitsAtLeastTheGivenTime()
{
    QElapsedTimer timer;
    timer.start();
    // 3000 microseconds are the 3000000 nanoseconds tested next. There is no upper bound, as a
    // busy machine may take longer.
    DelayMicroseconds(3000);
    QVERIFY2(timer.nsecsElapsed() >= 3000000, qPrintable(QString::number(timer.nsecsElapsed())));
    // Nothing to wait for: no wait, not a negative count taken as a huge
    // one. The bound only tells "at once" from a wait.
    timer.restart();
    DelayMicroseconds(0);
    DelayMicroseconds(-5);
    QVERIFY2(timer.elapsed() < 100, qPrintable(QString::number(timer.elapsed())));
}

void TestTavrelCommon::postMsgEventFromAnotherThread()
{
    const int nMsgId = QEvent::registerEventType();
    EventCatcher receiver;
    std::thread poster([&receiver, nMsgId] {
        // wParam carries the running number, which shows the order of arrival, and lParam runs -1,
        // -2, -3 to show that the sign is kept.
        for (unsigned int i = 0; i < 3; ++i)
            PostMsgEvent(&receiver, nMsgId, 7, i, -1L - static_cast<long>(i));
        // A null receiver must be tolerated; the count of three below shows that the receiver gets
        // nothing extra from it.
        PostMsgEvent(nullptr, nMsgId, 0, 0, 0);
    });
    // Joined before delivery, so that all posts are queued by then and the check does not depend
    // on timing.
    poster.join();
    // Delivers the queued events directly in this thread, the receiver's own, without running an
    // event loop.
    QCoreApplication::sendPostedEvents(&receiver);

    QCOMPARE(receiver.events.size(), size_t(3));
    for (unsigned int i = 0; i < 3; ++i) {
        const CapturedEvent& event = receiver.events[i];
        QCOMPARE(event.nType, nMsgId);
        QCOMPARE(event.nFlag, 1);
        QCOMPARE(event.pReceiver, &receiver);
        QCOMPARE(event.nContext, 7u);
        QCOMPARE(event.nMsgId, quint32(nMsgId));
        QCOMPARE(event.wParam, quintptr(i));
        QCOMPARE(event.lParam, qintptr(-1 - int(i)));
        QVERIFY(event.strText.isEmpty());
    }
}

// Supplies main() with a QCoreApplication, so no display is needed. The moc file is included after
// it because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestTavrelCommon)
#include "tst_tavrelcommon.moc"
