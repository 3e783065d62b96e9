// Events, critical sections, threads and waits.
#pragma once

#include "Win32Types.h"

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64
#define CREATE_SUSPENDED 0x00000004u
#define STILL_ACTIVE 0x00000103u

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// The lock behind a critical section; allocated by InitializeCriticalSection.
struct CRITICAL_SECTION {
    void* pImpl;
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID lpParameter);

// Linux: a recursive std::mutex created on the heap.
void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// Linux: frees the mutex; the section must not be held.
void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// Linux: locks the mutex (recursively, as on Windows).
void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// Linux: unlocks the mutex.
void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// Linux: an event object under the layer's wait lock and condition variable;
// names are not supported (an unnamed event only).
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName);
// Linux: marks the event signalled and wakes the waiters.
BOOL SetEvent(HANDLE hEvent);
// Linux: marks the event non-signalled.
BOOL ResetEvent(HANDLE hEvent);

// Linux: a std::thread; with CREATE_SUSPENDED it starts suspended. The stack
// size is the system's default whatever dwStackSize says.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, std::size_t dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                    LPDWORD lpThreadId);
// Linux: raises the suspend count; the thread stops at its next wait (the
// wait functions of this layer) until the count is back to 0. Returns the
// previous count, or (DWORD)-1 on failure.
DWORD SuspendThread(HANDLE hThread);
// Linux: lowers the suspend count and wakes the thread when it reaches 0;
// returns the previous count, or (DWORD)-1 on failure.
DWORD ResumeThread(HANDLE hThread);
// Linux: the value the thread procedure returned, or STILL_ACTIVE.
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);

// Linux: waits on the layer's condition variable for the event (signalled
// while set) or the thread (signalled once ended); an auto-reset event is
// reset by the wait it satisfies.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// Linux: as WaitForSingleObject for the first signalled object, lowest index
// first; only wait-any (bWaitAll FALSE) is supported.
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);

// Linux: releases the object behind any handle of this layer (event, thread,
// comm port). Closing a thread handle joins the thread if it has ended and
// lets it run on otherwise, as on Windows.
BOOL CloseHandle(HANDLE hObject);
