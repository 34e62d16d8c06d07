// Choosing the presentation backend, and changing it under a test.
#include "port/ui/backend.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "port/core/port_log.h"
#include "port/ui/store.h"

namespace port {
namespace ui {
namespace {

std::atomic<backend_maker> g_display_maker{nullptr};

std::unique_ptr<backend> choose() {
    static const char name[] = "port::ui::choose_backend";
    const char* asked = std::getenv("PORT_DISPLAY");
    bool under_ctest = std::getenv("DASHBOARD_TEST_FROM_CTEST") != nullptr;
    const char* display = std::getenv("DISPLAY");
    // PORT_DISPLAY decides alone when set, even to an empty string, which counts as an unknown
    // value and gives headless. Otherwise x11 needs a DISPLAY that is not empty and a run outside
    // CTest.
    bool want_x11 = asked ? std::strcmp(asked, "x11") == 0 : !under_ctest && display && *display;
    if (asked && std::strcmp(asked, "x11") != 0 && std::strcmp(asked, "headless") != 0)
        log_line(log_level::error, name, "PORT_DISPLAY \"%s\" is neither \"headless\" nor \"x11\"; headless is used", asked);
    if (want_x11) {
        backend_maker make = g_display_maker.load();
        if (!make) {
            log_line(log_level::info, name, "no x11 backend is built in; headless is used");
        } else if (std::unique_ptr<backend> b = make()) {
            return b;
        } else {
            log_line(log_level::info, name, "the x11 backend cannot start; headless is used");
        }
    }
    return make_headless_backend();
}

std::mutex g_choose_lock;
// The backend in force; it lives until a test takes it back with set_backend.
std::atomic<backend*> g_in_force{nullptr};
// Set while this thread chooses one: what the making reads of the window
// system must not choose again.
thread_local bool t_choosing = false;

}  // namespace

void set_display_backend_maker(backend_maker make) { g_display_maker.store(make); }

backend& current_backend() {
    // The usual path takes no lock; the acquire load pairs with the release store, so the backend
    // is seen fully made.
    if (backend* b = g_in_force.load(std::memory_order_acquire)) return *b;
    std::lock_guard<std::mutex> hold(g_choose_lock);
    // Checked again under the lock, since another thread may have chosen one while this one
    // waited.
    backend* b = g_in_force.load(std::memory_order_acquire);
    if (!b) {
        // Lets ensure_backend return at once if the making reaches it; otherwise it would lock
        // g_choose_lock a second time on this thread, and that mutex is not recursive.
        t_choosing = true;
        b = choose().release();
        t_choosing = false;
        g_in_force.store(b, std::memory_order_release);
    }
    return *b;
}

void ensure_backend() {
    if (!t_choosing && !g_in_force.load(std::memory_order_acquire)) current_backend();
}

std::unique_ptr<backend> set_backend(std::unique_ptr<backend> b) {
    static const char name[] = "port::ui::set_backend";
    if (!b) b = choose();
    // Called before the lock below because current_backend may take the same mutex. If none was in
    // force, one is chosen here, so there is always an old backend to give back.
    backend& old = current_backend();
    log_line(log_level::info, name, "the %s backend takes over from the %s backend", b->name(), old.name());
    // The stores move while the old backend is still in force; b takes over only afterwards.
    store_move_backend(old, *b);
    std::lock_guard<std::mutex> hold(g_choose_lock);
    g_in_force.store(b.release(), std::memory_order_release);
    // Ownership returns to the caller, so references from earlier current_backend calls last only
    // as long as this pointer.
    return std::unique_ptr<backend>(&old);
}

}  // namespace ui
}  // namespace port
