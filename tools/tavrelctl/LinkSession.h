#pragma once

#include "DeviceChangeForwarder.h"

#include "ktObserverBase.h"

#include <QObject>

// The controller singleton for the life of one command: created as the
// program creates it (so it connects by itself about 1.5 s later and follows
// hot-plug), observed, and released at the end.
class LinkSession : public QObject, public ktLib::ktObserverBase
{
    Q_OBJECT

public:
    explicit LinkSession(QObject* parent = nullptr);
    ~LinkSession() override;

    bool isConnected() const { return m_bConnected; }
    // Until the first notification, nothing is known about the link.
    bool hasState() const { return m_bHasState; }

    void OnNotify(const ktLib::ktObserverSubjectBase* pSubject, int nMsgId, unsigned long nContext,
                  unsigned int wParam, long lParam) override;

signals:
    void sigLinkState(bool bConnected);
    void sigByteReceived(quint8 nByte);

private:
    DeviceChangeForwarder m_forwarder;
    bool m_bConnected = false;
    bool m_bHasState = false;
};
