// A start and a stop mark in wall-clock milliseconds, for the log's timing
// lines.
#pragma once
#include <cstdint>

// Seconds and milliseconds since the epoch, with the local zone's offset in
// minutes west of UTC and whether summer time was in force.
struct norva_time_stamp {
    int64_t time;
    uint16_t millitm;
    int16_t timezone;
    int16_t dstflag;
};

struct norva_timer {
    norva_time_stamp start;
    norva_time_stamp stop;
};

void norva_timer_start(norva_timer* timer);
void norva_timer_stop(norva_timer* timer);
// Stop minus start in milliseconds; 0 for a null timer.
int64_t norva_timer_elapsed_ms(const norva_timer* timer);
// Fills a stamp from the clock seam.
void norva_time_stamp_now(norva_time_stamp* stamp);
