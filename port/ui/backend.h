// The presentation backend: what shows the top-level windows' backing
// stores on a display and reports what the user does there. The window
// system speaks to the one backend in force; the headless backend keeps
// everything in memory for tests and for runs without a display.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "port/gdi/gdi.h"
#include "port/gdi/surface.h"
#include "port/ui/input.h"

namespace port {
namespace ui {

using surface_id = uint32_t;  // 0: none

struct monitor {
    win::RECT rect{};
    bool primary = false;
};

struct toplevel_desc {
    win::RECT rect{};  // the whole window on the screen
    enum kind_t { managed, popup } kind = managed;
    std::string title;
    bool topmost = false;
    surface_id owner = 0;
};

// A cursor's picture as a display takes it: 32-bit ARGB rows, top-down.
struct cursor_image {
    int width = 0, height = 0;
    win::POINT hot{};
    std::vector<uint32_t> argb;
};

// What a backend offers when the station owns the clipboard: the formats
// and their bytes (only a display shared with other programs acts on it).
struct clip_store {
    std::vector<std::pair<win::UINT, std::vector<uint8_t>>> formats;
};

// Where a backend's translated input goes.
class input_sink {
public:
    virtual ~input_sink() = default;
    virtual void event(const input_event& e) = 0;
};

// Forwards to the one input queue (port::input_feed).
class queue_sink : public input_sink {
public:
    void event(const input_event& e) override { input_feed(e); }
};

struct backend {
    virtual ~backend() = default;
    virtual const char* name() const = 0;
    virtual std::vector<monitor> monitors() = 0;
    virtual surface_id create_toplevel(const toplevel_desc& desc) = 0;
    // z_hint: the surface this one goes below (0: top).
    virtual void configure(surface_id s, win::RECT rect, surface_id z_hint) = 0;
    virtual void show(surface_id s, bool shown) = 0;
    virtual void set_title(surface_id s, std::string_view title) = 0;
    // Shows what changed of a top-level window's store since the last
    // present: dirty, in store coordinates, never empty.
    virtual void present(surface_id s, const gdi::surface_pixels& store, const std::vector<win::RECT>& dirty) = 0;
    virtual void set_cursor(surface_id s, const cursor_image* image) = 0;
    virtual void warp_pointer(win::POINT p) = 0;
    virtual void confine_pointer(const win::RECT* r) = 0;
    virtual void grab_pointer(surface_id s) = 0;
    virtual void ungrab_pointer() = 0;
    // A descriptor to wait on for input (-1: none).
    virtual int wait_fd() = 0;
    // Hands pending input to sink.
    virtual void drain(input_sink& sink) = 0;
    virtual void offer_clipboard(const clip_store& clip) = 0;
    virtual void destroy(surface_id s) = 0;
};

// The backend in force, made on first use: PORT_DISPLAY "headless" or
// "x11"; without it, headless under CTest or when DISPLAY is unset.
backend& current_backend();

// Shows the cursor (null: none) on the surface under the pointer, as an
// ARGB picture; the cursor module's default listener.
void backend_show_cursor(win::HCURSOR cursor);
// Capture holds the pointer to the top-level surface of the window (null:
// lets it go).
void backend_capture_pointer(win::HWND window);

// The headless backend.
std::unique_ptr<backend> make_headless_backend();

// What the headless backend saw of a surface.
struct headless_surface {
    bool live = false;
    bool shown = false;
    win::RECT rect{};
    std::string title;
    int presents = 0;
    std::vector<win::RECT> last_dirty;
};
// The record of a surface of the headless backend in force; live false when
// the backend is not headless or knows no such surface.
headless_surface headless_state(surface_id s);
// What the headless backend in force was asked of the pointer (none when
// the backend is not headless).
struct headless_pointer {
    int warps = 0;
    win::POINT last_warp{};
};
headless_pointer headless_pointer_state();

}  // namespace ui
}  // namespace port
