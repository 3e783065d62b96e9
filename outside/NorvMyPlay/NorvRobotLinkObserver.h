#pragma once

#include "NorvMyPlayGlobal.h"

#include "ktObserverBase.h"

#include <functional>

// A panel's subscription to the robot controller: link-state changes and the
// bytes the robot sends back, as the controller notifies them.
class NORVMYPLAY_EXPORT NorvRobotLinkObserver : public ktLib::ktObserverBase
{
public:
    std::function<void(bool bConnected)> onLinkState;
    std::function<void(unsigned char nByte)> onByteReceived;

    // Subscribes to the current controller, if there is one. Safe to repeat:
    // a controller created after the panel is picked up on the next call.
    void Attach();
    // Whether the current controller has its link open.
    static bool IsLinkOpen();

    void OnNotify(const ktLib::ktObserverSubjectBase* pSubject, int nMsgId, unsigned long nContext,
                  unsigned int wParam, long lParam) override;
};
