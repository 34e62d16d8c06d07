// Multimedia timers and the performance counter. Every event runs on one
// timer thread of the process, at absolute deadlines on the monotonic clock,
// so a periodic event does not drift. A kill from another thread returns
// only when a running callback of that id has ended; a callback may kill and
// set again its own timer. Ids are never reused. Under a virtual clock
// (port/core's fake clock) events wait for the GUI loop, which hands over
// what is due as it reaches it (port/core's deadline source).
#pragma once
#include <cstdint>

#include "port/core/win_types.h"

namespace port::win {

using MMRESULT = UINT;
using LPTIMECALLBACK = void (*)(UINT id, UINT message, DWORD_PTR user, DWORD_PTR reserved1, DWORD_PTR reserved2);

struct TIMECAPS {
    UINT wPeriodMin;
    UINT wPeriodMax;
};

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    int64_t QuadPart;
};

enum : UINT {
    TIMERR_NOERROR = 0,
    MMSYSERR_INVALPARAM = 11,
    TIMERR_NOCANDO = 97,
    TIME_ONESHOT = 0x0,
    TIME_PERIODIC = 0x1,
    // The periods and delays the timers offer, in milliseconds.
    MM_TIMER_PERIOD_MIN = 1,
    MM_TIMER_PERIOD_MAX = 1000000,
};

MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size);
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);
// The id of the new event, or 0 (a delay outside the offered range, no
// callback).
UINT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags);
MMRESULT timeKillEvent(UINT id);
// Nanoseconds: the frequency is 10^9.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
BOOL QueryPerformanceCounter(LARGE_INTEGER* counter);

}  // namespace port::win

namespace port::mm {
// Events not yet killed (one-shot events that fired are gone).
size_t live_event_count();
}  // namespace port::mm
