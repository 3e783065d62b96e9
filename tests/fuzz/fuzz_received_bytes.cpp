// The robot, or anything on its line, chooses the bytes we receive, and the
// receiver chooses when to stop taking them. The input is a run of what the
// transport and the receiver do: hand over bytes (from the transport's
// thread or another), let the event loop run, hold and resume, drop what
// waits, hold or run the event loop from inside the handling of a byte, and
// at last let the relay go. Throughout, what the receiver got is a prefix
// of what was handed over and not dropped; a drop drops exactly what had
// not been delivered; and at the end every byte handed over and not dropped
// has been delivered once, in order, unless a hold kept the rest back.
#include "Robot/PortEvents.h"
#include "ktEvent.h"
#include "private/ReceivedBytesRelay.h"

#include "FuzzInput.h"

#include <QCoreApplication>

#include <thread>

namespace {

QCoreApplication& application()
{
    static int nArgc = 1;
    static char szName[] = "fuzz_received_bytes";
    static char* argv[] = {szName, nullptr};
    static QCoreApplication app(nArgc, argv);
    return app;
}

// Takes each byte, checking it against what was handed over, and now and
// then does what a receiver may do while handling one.
class Receiver : public QObject
{
public:
    QByteArray expected;  // handed over and not dropped
    QByteArray delivered;
    CReceivedBytesRelay* pRelay = nullptr;
    int nHoldAfter = -1;  // bytes until the receiver holds, or -1
    int nNestAfter = -1;  // bytes until it runs the event loop, or -1

protected:
    bool event(QEvent* pEvent) override
    {
        if (pEvent->type() != static_cast<QEvent::Type>(WM_MSG_PORT_BYTE_RECEIVED))
            return QObject::event(pEvent);
        const auto* pByte = static_cast<ktLib::ktEvent*>(pEvent);
        FUZZ_CHECK(pByte->m_nContext == 7 && pByte->m_wParam == 1);
        delivered.append(static_cast<char>(pByte->m_lParam));
        FUZZ_CHECK(expected.startsWith(delivered));
        if (nHoldAfter >= 0 && nHoldAfter-- == 0)
            pRelay->hold();
        if (nNestAfter >= 0 && nNestAfter-- == 0)
            QCoreApplication::processEvents();
        return true;
    }
};

void handOver(Receiver& receiver, const QByteArray& bytes, bool bOtherThread)
{
    receiver.expected.append(bytes);
    const auto* pBytes = reinterpret_cast<const unsigned char*>(bytes.constData());
    if (!bOtherThread) {
        receiver.pRelay->handOver(pBytes, bytes.size());
        return;
    }
    std::thread transport([&] { receiver.pRelay->handOver(pBytes, bytes.size()); });
    transport.join();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    application();
    Receiver receiver;
    CReceivedBytesRelay* pRelay = CReceivedBytesRelay::create(&receiver, 7);
    receiver.pRelay = pRelay;
    bool bHeld = false;
    FuzzInput input(pData, nSize);
    while (!input.atEnd()) {
        const uint8_t op = input.takeByte();
        switch (op % 9) {
        case 0:
        case 1:
            handOver(receiver, input.takeBytes(1 + input.takeByte() % 64), op % 9 == 1);
            break;
        case 2:
            QCoreApplication::processEvents();
            break;
        case 3:
            pRelay->hold();
            bHeld = true;
            break;
        case 4:
            pRelay->resume();
            bHeld = false;
            break;
        case 5: {
            const qint64 nDropped = pRelay->dropPending();
            FUZZ_CHECK(nDropped == receiver.expected.size() - receiver.delivered.size());
            receiver.expected.chop(static_cast<int>(nDropped));
            break;
        }
        case 6:
            receiver.nHoldAfter = input.takeByte() % 16;
            bHeld = true;
            break;
        case 7:
            receiver.nNestAfter = input.takeByte() % 16;
            break;
        default: {
            // A few hand-overs' worth of bytes at once.
            const QByteArray bytes = input.takeBytes(input.takeByte() * 16);
            handOver(receiver, bytes, false);
            break;
        }
        }
    }
    // Whatever the receiver's last word, it takes the rest before the end.
    receiver.nHoldAfter = -1;
    if (!bHeld || (nSize & 1)) {
        pRelay->resume();
        bHeld = false;
    }
    QCoreApplication::processEvents();
    if (!bHeld)
        FUZZ_CHECK(receiver.delivered == receiver.expected);
    pRelay->release();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FUZZ_CHECK(receiver.expected.startsWith(receiver.delivered));
    return 0;
}
