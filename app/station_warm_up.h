// What the first display request after start-up would pay and no later
// request pays again, done once the main window is up, one step a timer
// turn: the loop serves the listener and posted messages between steps, so
// a request that comes meanwhile waits for one step at most, and every step
// is work that request would have done itself. A display request or a login
// ends the warm-up: what is left is theirs, as it was before. GUI thread.
#pragma once
#include <cstddef>
#include <functional>
#include <vector>

// port.conf's station.warm_up: "off" leaves everything to the first request.
bool station_warm_up_wanted();

// The GUI thread's heap grown to what a request uses and its pages touched,
// so that a request's cells, trees and tables land on pages already mapped;
// large blocks (cell bitmaps, frames) come from that heap rather than from
// fresh mappings, which the first request would fault in page by page. 0.
int station_warm_heap();

class station_warm_up {
public:
    // A step answers 0, or -1 after its own line; the next step runs anyway.
    void add(const char* what, std::function<int()> run);
    // Runs the next step (its time logged): true while steps remain.
    bool run_next();
    // Drops the steps not yet run, and what they hold; why is logged when
    // any were left.
    void stop(const char* why);
    bool finished() const { return next_ >= steps_.size(); }

private:
    struct step {
        const char* what;
        std::function<int()> run;
    };
    std::vector<step> steps_;
    size_t next_ = 0;
    bool running_ = false;
};
