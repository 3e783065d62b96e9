// Sleep and the performance counter.
#pragma once

#include "Win32Types.h"

// Linux: nanosleep for the whole interval (resumed after signals); Sleep(0)
// yields the processor.
void Sleep(DWORD dwMilliseconds);

// Linux: CLOCK_MONOTONIC in nanoseconds; the frequency is 10^9.
BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
