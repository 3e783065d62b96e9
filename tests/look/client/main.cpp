// A program outside this source tree that drives the robot through the
// installed link library with one header of it, as a client module would:
// the link creates the controller, opens, sends a data frame and receives
// the bytes the robot sends. Run against robot-sim by with-robot-sim.sh,
// which has the robot send 01 02 03 once this prints "receiving".
// Exit 0 on success.
#include "RobotLink.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

// Runs the event loop until bDone() holds or nMs passed; whether it held.
bool waitFor(const std::function<bool()>& bDone, int nMs)
{
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(nMs);
    QTimer poll;
    QEventLoop loop;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&]() {
        if (bDone() || !deadline.isActive())
            loop.quit();
    });
    poll.start(20);
    loop.exec();
    return bDone();
}

int fail(const char* pWhat, const QString& strWhy = QString())
{
    std::fprintf(stderr, "client: %s%s%s\n", pWhat, strWhy.isEmpty() ? "" : ": ", qUtf8Printable(strWhy));
    return 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);

    RobotLink link;
    QByteArray received;
    QObject::connect(&link, &RobotLink::sigBytesReceived, [&](const QByteArray& bytes) { received += bytes; });
    bool bFinished = false;
    RobotLink::Outcome outcome = RobotLink::Outcome::Stopped;
    QObject::connect(&link, &RobotLink::sigSendFinished, [&](RobotLink::Outcome finished) {
        bFinished = true;
        outcome = finished;
    });

    if (!waitFor([&]() { return link.connectNow(); }, 10000))
        return fail("the link did not open", link.status().text());
    if (!link.setReceiving(true))
        return fail("the open link cannot receive");
    RobotLink::Refusal refusal = RobotLink::Refusal::None;
    if (!link.sendData(0x21, QByteArrayLiteral("hello"), 7, &refusal))
        return fail("the data frame was refused", RobotLink::refusalText(refusal));
    if (!waitFor([&]() { return bFinished; }, 20000) || outcome != RobotLink::Outcome::Done)
        return fail("the data frame did not go out", link.lastSendError().strText);
    // Told only now, when the port's reading thread has long been running:
    // bytes that come while it starts may be dropped with the input it
    // clears then.
    std::printf("client: receiving\n");
    std::fflush(stdout);

    if (!waitFor([&]() { return received.contains(QByteArrayLiteral("\x01\x02\x03")); }, 10000))
        return fail("the robot's bytes did not arrive", QString::fromLatin1(received.toHex(' ')));
    std::printf("client: link opened, data frame sent, robot's bytes received\n");
    return 0;
}
