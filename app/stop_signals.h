// SIGTERM and SIGINT close the station down. The handler asks any running
// script to stop (its limits look at the request on their next tick) and
// tells the GUI thread's loops through a pipe they watch, which then close
// the station down as the main window's close does. Should the GUI thread
// never get there (held in one long command no limit interrupts), a
// watchdog thread lets the signal take its default action once port.conf's
// station.stop_grace (milliseconds, default 10000) has passed.
#pragma once

// Once per start-up; without a pipe the signals keep their default action,
// which ends the program at once.
void watch_stop_signals();
// The signals' default action back, the watchdog gone.
void unwatch_stop_signals();
