// The observer pair: subscriptions, delivery, and either side going first.
#include "ktObserverBase.h"
#include "ktObserverSubjectBase.h"

#include <QtTest>

#include <functional>
#include <new>

using ktLib::ktObserverBase;
using ktLib::ktObserverSubjectBase;

namespace {
// One OnNotify call as it came in. The subject is kept as a bare address: it may be compared
// later, but not followed once a test has deleted the subject.
struct Delivery {
    const ktObserverSubjectBase* subject;
    int msgId;
    unsigned long context;
    unsigned int wParam;
    long lParam;
};

// Deleting the subject through its own (final) type.
class Subject final : public ktObserverSubjectBase
{
};

// Keeps each notification, then runs an optional callback from inside the delivery. This lets a
// test unsubscribe observers or delete the subject while NotifyObservers is still running.
class RecordingObserver : public ktObserverBase
{
public:
    void OnNotify(const ktObserverSubjectBase* subject, int msgId, unsigned long context, unsigned int wParam,
                  long lParam) override
    {
        // Stored before the callback runs, so the call that unsubscribes or deletes is itself
        // counted. Nothing after this line uses subject, which the callback may have deleted.
        deliveries.push_back({subject, msgId, context, wParam, lParam});
        if (onNotify)
            onNotify();
    }

    std::vector<Delivery> deliveries;
    // Empty unless a test sets it. Calling an empty std::function throws, hence the check in
    // OnNotify.
    std::function<void()> onNotify;
};
}

class ObserverTest : public QObject
{
    Q_OBJECT

private slots:
    void deliversWhatWasSubscribed_data();
    void deliversWhatWasSubscribed();
    void removeSubscribeStopsDelivery();
    void unsubscribingOthersDuringNotification();
    void subjectDestroyedDuringNotification();
    void eitherSideMayGoFirst();
};

void ObserverTest::deliversWhatWasSubscribed_data()
{
    QTest::addColumn<unsigned long>("subscribedId");
    QTest::addColumn<int>("all");
    QTest::addColumn<int>("sentId");
    QTest::addColumn<bool>("delivered");
    // With all at 1 the subscribed id 0 does not filter, so 1234 arrives. With all at 0 the two
    // ids must be equal.
    QTest::newRow("all messages") << 0ul << 1 << 1234 << true;
    QTest::newRow("matching id") << 1234ul << 0 << 1234 << true;
    // Only one away from the subscribed 1234, so the match has to be exact.
    QTest::newRow("other id") << 1234ul << 0 << 1235 << false;
}

void ObserverTest::deliversWhatWasSubscribed()
{
    QFETCH(unsigned long, subscribedId);
    QFETCH(int, all);
    QFETCH(int, sentId);
    QFETCH(bool, delivered);
    ktObserverSubjectBase subject;
    RecordingObserver observer;
    observer.AddSubscribe(&subject, subscribedId, all);
    subject.NotifyObservers(sentId, 7, 1, -3);
    // A failed QCOMPARE returns from the test, so front() below is reached only when there is one
    // delivery.
    QCOMPARE(observer.deliveries.size(), delivered ? 1u : 0u);
    if (delivered) {
        const Delivery& d = observer.deliveries.front();
        QCOMPARE(d.subject, &subject);
        QCOMPARE(d.msgId, sentId);
        QCOMPARE(d.context, 7ul);
        QCOMPARE(d.wParam, 1u);
        QCOMPARE(d.lParam, -3l);
    }
}

void ObserverTest::removeSubscribeStopsDelivery()
{
    ktObserverSubjectBase subject;
    RecordingObserver observer;
    observer.AddSubscribe(&subject, 0, 1);
    // A null subject has to be tolerated here and in RemoveSubscribe, and must leave the real
    // subscription as it was: message 1 is still delivered once.
    observer.AddSubscribe(nullptr, 0, 1);
    subject.NotifyObservers(1, 0, 0, 0);
    observer.RemoveSubscribe(&subject);
    observer.RemoveSubscribe(nullptr);
    subject.NotifyObservers(2, 0, 0, 0);
    // One delivery whose id is 1 shows both halves: the message before the removal arrived and
    // message 2 after it did not.
    QCOMPARE(observer.deliveries.size(), 1u);
    QCOMPARE(observer.deliveries.front().msgId, 1);
}

void ObserverTest::unsubscribingOthersDuringNotification()
{
    ktObserverSubjectBase subject;
    RecordingObserver first;
    RecordingObserver second;
    first.AddSubscribe(&subject, 0, 1);
    second.AddSubscribe(&subject, 0, 1);
    // Whichever is called first removes both; the other must not be called.
    auto removeBoth = [&] {
        // Runs inside NotifyObservers, so the subject's subscriptions change while it is going
        // through them, including that of the observer being called.
        first.RemoveSubscribe(&subject);
        second.RemoveSubscribe(&subject);
    };
    first.onNotify = removeBoth;
    second.onNotify = removeBoth;
    subject.NotifyObservers(1, 0, 0, 0);
    // The sum is used because the test does not fix which observer is called first. A sum of 2
    // would mean that an observer already removed was still called.
    QCOMPARE(first.deliveries.size() + second.deliveries.size(), 1u);
    // A second message shows that the removals last beyond the notification in which they were
    // made: the sum stays 1.
    subject.NotifyObservers(2, 0, 0, 0);
    QCOMPARE(first.deliveries.size() + second.deliveries.size(), 1u);
}

void ObserverTest::subjectDestroyedDuringNotification()
{
    auto* subject = new Subject;
    RecordingObserver first;
    RecordingObserver second;
    first.AddSubscribe(subject, 0, 1);
    second.AddSubscribe(subject, 0, 1);
    // Captures the pointer by reference, so the null reaches the test's own variable. If the
    // second observer were called too, it would delete null, which does nothing, and the sum below
    // would be 2.
    auto destroy = [&] {
        delete subject;
        subject = nullptr;
    };
    first.onNotify = destroy;
    second.onNotify = destroy;
    // The subject is deleted while this call is still on the stack, so NotifyObservers must not
    // touch its own members or the remaining observer once the callback returns.
    subject->NotifyObservers(1, 0, 0, 0);
    QVERIFY(!subject);
    QCOMPARE(first.deliveries.size() + second.deliveries.size(), 1u);
}

void ObserverTest::eitherSideMayGoFirst()
{
    // The subject first: the observer's own end must not reach back into
    // it. Nothing here can see that but the sanitizers (this part has no
    // check of its own).
    {
        auto* subject = new Subject;
        RecordingObserver observer;
        observer.AddSubscribe(subject, 0, 1);
        // The observer is destroyed at the closing brace, after its subject.
        delete subject;
    }
    // The observer first: the subject must forget it. Another observer made
    // in the same storage would otherwise receive what the first subscribed.
    {
        ktObserverSubjectBase subject;
        // Raw bytes with the observer's alignment, so that two observers can be built one after
        // the other at the same address. Placement new leaves destruction to the test, hence the
        // explicit destructor calls.
        alignas(RecordingObserver) unsigned char storage[sizeof(RecordingObserver)];
        auto* first = new (storage) RecordingObserver;
        first->AddSubscribe(&subject, 0, 1);
        first->~RecordingObserver();
        // Has subscribed to nothing. If the subject still held the address of the first observer,
        // the message would land here and the list would not be empty.
        auto* second = new (storage) RecordingObserver;
        subject.NotifyObservers(1, 0, 0, 0);
        QVERIFY(second->deliveries.empty());
        second->~RecordingObserver();
    }
}

QTEST_GUILESS_MAIN(ObserverTest)
#include "tst_observer.moc"
