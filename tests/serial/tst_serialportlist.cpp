// The serial port list made ahead of the port lookup: used when no device
// changed since it was made, never otherwise, and made only when asked for.
#include "Robot/SerialPortList.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

namespace {
// Makes lists whose length tells which call made them (the first call's list
// holds one entry); each call first waits nHoldMs.
struct CountingMaker {
    std::atomic<int> nCalls{0};
    std::atomic<int> nHoldMs{0};

    SerialPortList::ListMaker maker()
    {
        return [this] {
            const int nCall = ++nCalls;
            std::this_thread::sleep_for(std::chrono::milliseconds(nHoldMs.load()));
            QList<QSerialPortInfo> ports;
            for (int i = 0; i < nCall; ++i)
                ports << QSerialPortInfo();
            return ports;
        };
    }
};
} // namespace

class tst_SerialPortList : public QObject
{
    Q_OBJECT

private slots:
    void listMadeAheadIsUsed();
    void changeOfDevicesDropsTheList();
    void lookupWaitsForTheListBeingMade();
    void changeWhileMakingIsNotMissed();
    void nothingIsMadeUnasked();
};

void tst_SerialPortList::listMadeAheadIsUsed()
{
    CountingMaker counter;
    SerialPortList list(counter.maker());
    list.prefetch(0);
    QTRY_COMPARE(counter.nCalls.load(), 1);
    QCOMPARE(SerialPortList::ports().size(), 1);
    QCOMPARE(SerialPortList::ports().size(), 1);
    QCOMPARE(counter.nCalls.load(), 1);
}

void tst_SerialPortList::changeOfDevicesDropsTheList()
{
    CountingMaker counter;
    SerialPortList list(counter.maker());
    list.prefetch(0);
    QTRY_COMPARE(counter.nCalls.load(), 1);
    list.invalidate();
    QCOMPARE(SerialPortList::ports().size(), 2);
    QCOMPARE(counter.nCalls.load(), 2);
}

void tst_SerialPortList::lookupWaitsForTheListBeingMade()
{
    CountingMaker counter;
    counter.nHoldMs = 300;
    SerialPortList list(counter.maker());
    list.prefetch(0);
    QTRY_COMPARE(counter.nCalls.load(), 1);
    QCOMPARE(SerialPortList::ports().size(), 1);
    QCOMPARE(counter.nCalls.load(), 1);
}

void tst_SerialPortList::changeWhileMakingIsNotMissed()
{
    CountingMaker counter;
    counter.nHoldMs = 300;
    SerialPortList list(counter.maker());
    list.prefetch(0);
    QTRY_COMPARE(counter.nCalls.load(), 1);
    list.invalidate();
    // The list being made may miss the change: it is neither waited for nor kept.
    QCOMPARE(SerialPortList::ports().size(), 2);
    QTest::qWait(400);
    QCOMPARE(SerialPortList::ports().size(), 3);
}

void tst_SerialPortList::nothingIsMadeUnasked()
{
    CountingMaker counter;
    SerialPortList list(counter.maker());
    list.prefetch(200);
    list.invalidate();
    QTest::qWait(100);
    QCOMPARE(counter.nCalls.load(), 0);
    QTRY_COMPARE(counter.nCalls.load(), 1);
    QTest::qWait(300);
    QCOMPARE(counter.nCalls.load(), 1);
    QCOMPARE(SerialPortList::ports().size(), 1);
}

QTEST_GUILESS_MAIN(tst_SerialPortList)
#include "tst_serialportlist.moc"
