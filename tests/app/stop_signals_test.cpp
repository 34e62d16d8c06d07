// SIGTERM while the GUI thread is held in one long command that no script
// limit interrupts (a big integer printed, say): after the grace the
// watchdog lets the signal end the program, with its line.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <thread>

#include "app/stop_signals.h"

namespace {

TEST(StopSignals, a_held_gui_thread_is_ended_by_the_signal_after_the_grace) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("PORT_STATION_STOP_GRACE", "300", 1);
            watch_stop_signals();
            std::thread([] { kill(getpid(), SIGTERM); }).detach();
            // Should the watchdog not act, the alarm ends the child instead.
            alarm(30);
            for (;;) pause();
        },
        ::testing::KilledBySignal(SIGTERM),
        "stop_signals_watchdog: the station did not close down within 300 ms of SIGTERM: the signal ends it");
}

}  // namespace
