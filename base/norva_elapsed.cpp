/*
 * Splits wall-clock readings into seconds and milliseconds and subtracts two of them, so a clock
 * set back between start and stop gives a negative duration.
 */
#include "base/norva_elapsed.h"

#include <ctime>

#include "base/norva_log.h"
#include "port/core/clock.h"

void norva_time_stamp_now(norva_time_stamp* stamp) {
    if (!stamp) return;
    int64_t ms = port::wall_ms();
    int64_t seconds = ms / 1000;
    int64_t rest = ms % 1000;
    // Division truncates toward zero: -1 ms gives 0 and -1, which becomes -1 s and 999 ms.
    if (rest < 0) {
        rest += 1000;
        --seconds;
    }
    stamp->time = seconds;
    stamp->millitm = static_cast<uint16_t>(rest);
    struct tm local {};
    if (norva_localtime(static_cast<time_t>(seconds), &local)) {
        int dst = local.tm_isdst > 0 ? 1 : 0;
        // tm_gmtoff includes summer time: 7200 with dst set gives -120 + 60 = -60.
        stamp->timezone = static_cast<int16_t>(-(local.tm_gmtoff / 60) + (dst ? 60 : 0));
        stamp->dstflag = static_cast<int16_t>(dst);
    } else {
        stamp->timezone = 0;
        stamp->dstflag = 0;
    }
}

void norva_timer_start(norva_timer* timer) {
    if (timer) norva_time_stamp_now(&timer->start);
}

void norva_timer_stop(norva_timer* timer) {
    if (timer) norva_time_stamp_now(&timer->stop);
}

int64_t norva_timer_elapsed_ms(const norva_timer* timer) {
    if (!timer) return 0;
    return (timer->stop.time * 1000 + timer->stop.millitm) - (timer->start.time * 1000 + timer->start.millitm);
}
