#pragma once

#include <QList>
#include <QObject>

#include <functional>

// One ktEvent as it reached the receiver.
struct RecordedPortEvent {
    int nType;
    quint32 nMsgId;
    quint32 nContext;
    quintptr wParam;
    qintptr lParam;
};

// The receiver of a port's events: keeps every ktEvent in arrival order.
class PortEventRecorder : public QObject
{
public:
    QList<RecordedPortEvent> events;
    // Runs on each event after it was recorded.
    std::function<void(const RecordedPortEvent&)> onEvent;

    // The received bytes, in order.
    QByteArray bytes() const;
    int countOf(unsigned int nType) const;

protected:
    bool event(QEvent* pEvent) override;
};
