// Objects a wait function can wait on. All of them share one lock and one
// condition variable, so that a wait on several objects needs no more than
// one wake-up source.
#pragma once

#include "Win32Handle.h"

#include <condition_variable>
#include <mutex>

class Win32Waitable : public Win32Object
{
public:
    static std::mutex& waitMutex();
    static std::condition_variable& waitCondition();

    // Both called with waitMutex() held.
    virtual bool isSignalled() const = 0;
    virtual void onWaitSatisfied() { }
};

class Win32EventObject : public Win32Waitable
{
public:
    Win32EventObject(bool bManualReset, bool bSignalled);

    void set();
    void reset();

    bool isSignalled() const override;
    void onWaitSatisfied() override;

private:
    const bool m_bManualReset;
    bool m_bSignalled;  // under waitMutex()
};
