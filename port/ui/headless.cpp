// The headless backend: monitors from the screens configuration, surfaces
// and pointer warps kept as records of what was asked and presented, and
// the display's own input as a test reports it, handed over through a
// descriptor as a display connection's would be.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <map>
#include <mutex>

#include "port/core/port_log.h"
#include "port/ui/backend.h"
#include "port/ui/screens.h"

namespace port {
namespace ui {
namespace {

using namespace win;

// Callback for the enumeration in monitors(); data carries the address of the vector to fill. A
// monitor whose details can't be read is skipped, and TRUE is still returned because FALSE would
// end the enumeration early.
BOOL add_monitor(HMONITOR m, HDC, RECT*, LPARAM data) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoA(m, &info)) return TRUE;
    auto* out = reinterpret_cast<std::vector<monitor>*>(data);
    out->push_back(monitor{info.rcMonitor, (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
    return TRUE;
}

// lock_ guards the surface, pointer and clipboard records and the queue of reported events. Calls
// that name an unknown or destroyed surface change nothing, and the reading methods hand out
// copies, so a caller holds no reference into the maps once the lock is released.
class headless final : public backend {
public:
    headless() {
        // Non-blocking, so that the read in drain() returns at once when nothing was reported
        // instead of hanging the loop with lock_ held.
        wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wake_ < 0)
            log_line(log_level::error, "port::ui::headless", "no descriptor for reported input (errno %d)", errno);
    }
    ~headless() override {
        if (wake_ >= 0) close(wake_);
    }

    const char* name() const override { return "headless"; }

    std::vector<monitor> monitors() override {
        std::vector<monitor> out;
        EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&out));
        return out;
    }

    surface_id create_toplevel(const toplevel_desc& desc) override {
        std::lock_guard<std::mutex> hold(lock_);
        // Ids start at 1, which keeps 0 free: the input code takes an event with surface 0 as
        // naming no surface.
        surface_id id = ++next_;
        headless_surface& s = surfaces_[id];
        s.live = true;
        s.rect = desc.rect;
        s.title = desc.title;
        s.desc = desc;
        return id;
    }
    void configure(surface_id id, RECT rect, const z_hint& z) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (headless_surface* s = find(id)) {
            s->rect = rect;
            s->z = z;
            ++s->configures;
        }
    }
    void show(surface_id id, bool shown) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (headless_surface* s = find(id)) s->shown = shown;
    }
    void set_title(surface_id id, std::string_view title) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (headless_surface* s = find(id)) s->title = std::string(title);
    }
    // The pixels are ignored. The count grows with each call, but only the newest dirty list is
    // kept.
    void present(surface_id id, const gdi::surface_pixels&, const std::vector<RECT>& dirty) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (headless_surface* s = find(id)) {
            ++s->presents;
            s->last_dirty = dirty;
        }
    }
    void set_cursor(surface_id, const cursor_image*) override {}
    void warp_pointer(POINT p) override {
        std::lock_guard<std::mutex> hold(lock_);
        ++pointer_.warps;
        pointer_.last_warp = p;
    }
    void confine_pointer(const RECT*) override {}
    void grab_pointer(surface_id) override {}
    void ungrab_pointer() override {}
    int wait_fd() override { return wake_; }
    void drain(input_sink& sink) override {
        std::deque<input_event> taken;
        {
            // The counter first: a report made after it wakes the loops again.
            std::lock_guard<std::mutex> hold(lock_);
            uint64_t n;
            // One read takes the whole counter and sets it to zero: after three reports it yields
            // 3, and the swap below takes all three events.
            ssize_t r = wake_ >= 0 ? read(wake_, &n, sizeof n) : 0;
            (void)r;  // an empty counter has nothing to take
            taken.swap(reported_);
        }
        // Delivered after lock_ is released, since the mutex is not recursive: a sink that called
        // back into this backend, say to warp the pointer, would otherwise deadlock.
        for (const input_event& e : taken) sink.event(e);
    }
    void offer_clipboard(const clip_store& clip) override {
        std::lock_guard<std::mutex> hold(lock_);
        ++clipboard_.offers;
        clipboard_.last = clip;
    }
    void destroy(surface_id id) override {
        std::lock_guard<std::mutex> hold(lock_);
        surfaces_.erase(id);
    }

    // An unknown or destroyed id gives a default record, whose live flag was not set by
    // create_toplevel().
    headless_surface state(surface_id id) {
        std::lock_guard<std::mutex> hold(lock_);
        headless_surface* s = find(id);
        return s ? *s : headless_surface{};
    }
    headless_pointer pointer() {
        std::lock_guard<std::mutex> hold(lock_);
        return pointer_;
    }
    headless_clipboard clipboard() {
        std::lock_guard<std::mutex> hold(lock_);
        return clipboard_;
    }
    void report(const input_event& e) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            // Queued before the counter is raised, so a loop woken by the write finds the event.
            // If a drain slips in between, it takes the event and the write causes just one more
            // wake with an empty queue.
            reported_.push_back(e);
        }
        uint64_t one = 1;
        ssize_t r = wake_ >= 0 ? write(wake_, &one, sizeof one) : 0;
        (void)r;  // a full counter already wakes the loops
    }
    // Leaves the counter as it is; the next drain resets it and delivers nothing.
    void discard() {
        std::lock_guard<std::mutex> hold(lock_);
        reported_.clear();
    }

private:
    // The caller holds lock_, and the pointer is good only until it is released, as destroy() may
    // then erase the record.
    headless_surface* find(surface_id id) {
        auto it = surfaces_.find(id);
        return it == surfaces_.end() ? nullptr : &it->second;
    }

    std::mutex lock_;
    int wake_ = -1;
    surface_id next_ = 0;
    std::map<surface_id, headless_surface> surfaces_;
    headless_pointer pointer_;
    headless_clipboard clipboard_;
    std::deque<input_event> reported_;
};

// Null when another kind of backend is current; the functions below then answer with default
// records or false. The pointer is borrowed, not owned.
headless* in_force() { return dynamic_cast<headless*>(&current_backend()); }

}  // namespace

std::unique_ptr<backend> make_headless_backend() { return std::unique_ptr<backend>(new headless); }

headless_surface headless_state(surface_id s) {
    headless* h = in_force();
    return h ? h->state(s) : headless_surface{};
}

headless_pointer headless_pointer_state() {
    headless* h = in_force();
    return h ? h->pointer() : headless_pointer{};
}

headless_clipboard headless_clipboard_state() {
    headless* h = in_force();
    return h ? h->clipboard() : headless_clipboard{};
}

// False means that the event was not queued anywhere.
bool headless_report(const input_event& e) {
    headless* h = in_force();
    if (!h) return false;
    h->report(e);
    return true;
}

void headless_discard() {
    if (headless* h = in_force()) h->discard();
}

}  // namespace ui
}  // namespace port
