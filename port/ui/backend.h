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
    // Managed: the desktop's window manager places it and may ask it to
    // close; a pop-up (WS_POPUP without a caption, unless WS_EX_APPWINDOW
    // makes it an application's window) is placed by port/ alone.
    enum kind_t { managed, popup } kind = managed;
    std::string title;
    bool topmost = false;
    surface_id owner = 0;
};

// A cursor's picture as a display takes it: 32-bit ARGB rows, top-down.
struct cursor_image {
    uint32_t cursor = 0;  // the HCURSOR's id, for a display that keeps its cursors made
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

// Forwards to the one input queue (port::input_feed), which hands an event
// naming another thread's surface to that thread.
class queue_sink : public input_sink {
public:
    void event(const input_event& e) override { input_feed(e); }
};

// Where a top-level window stands among the shown ones: the surface just
// above it (0: it is the topmost), whether it is in the topmost band, and
// its owner's surface, which it stays above.
struct z_hint {
    surface_id below = 0;
    bool topmost = false;
    surface_id owner = 0;
    bool operator==(const z_hint& o) const { return below == o.below && topmost == o.topmost && owner == o.owner; }
    bool operator!=(const z_hint& o) const { return !(*this == o); }
};

// A backend is called from every thread that has top-level windows (each
// presents its own stores), so it keeps its own state thread-safe.
struct backend {
    virtual ~backend() = default;
    virtual const char* name() const = 0;
    virtual std::vector<monitor> monitors() = 0;
    virtual surface_id create_toplevel(const toplevel_desc& desc) = 0;
    // The window's place (the whole window on the screen) and its place in
    // the stacking of the shown surfaces; called when either changed, and
    // before a surface is first shown.
    virtual void configure(surface_id s, win::RECT rect, const z_hint& z) = 0;
    virtual void show(surface_id s, bool shown) = 0;
    virtual void set_title(surface_id s, std::string_view title) = 0;
    // Shows what changed of a top-level window's store since the last
    // present: dirty, in store coordinates, never empty. The view stays
    // valid until the surface is hidden, configured to another size (or
    // reported resized by the display) or destroyed, so a backend may keep
    // it (or a copy of the pixels) and answer a
    // display's expose itself, without asking the window system; else it
    // reports the expose and the window system presents that part again
    // from the store, with no WM_PAINT.
    virtual void present(surface_id s, const gdi::surface_pixels& store, const std::vector<win::RECT>& dirty) = 0;
    virtual void set_cursor(surface_id s, const cursor_image* image) = 0;
    virtual void warp_pointer(win::POINT p) = 0;
    virtual void confine_pointer(const win::RECT* r) = 0;
    virtual void grab_pointer(surface_id s) = 0;
    virtual void ungrab_pointer() = 0;
    // A descriptor that becomes readable when the display has input (-1:
    // none). It joins the poll set of every wait of a thread with windows:
    // the message loops, WaitMessage, modal loops, and sends and waits that
    // serve other threads meanwhile.
    virtual int wait_fd() = 0;
    // Hands pending input to sink, never blocking. Called when wait_fd is
    // readable, and once before each wait (after the turn's presents), for
    // a connection that read events into a buffer of its own meanwhile.
    virtual void drain(input_sink& sink) = 0;
    virtual void offer_clipboard(const clip_store& clip) = 0;
    virtual void destroy(surface_id s) = 0;
};

// The backend in force, made on first use: PORT_DISPLAY "headless" or
// "x11"; without it, headless under CTest or when DISPLAY is unset.
backend& current_backend();
// Chooses the backend now when none is in force yet (not while this thread
// is choosing one): a real display's backend gives the monitors its
// screen's size as it starts, so it must be chosen before they are read.
void ensure_backend();
// The maker of the backend for a real display, put in by a program that
// links one (port/x11) before its first window. Without it, or when it
// gives null (it logs why), the choice above falls back to headless.
using backend_maker = std::unique_ptr<backend> (*)();
void set_display_backend_maker(backend_maker make);
// For tests: puts b in force (null: one chosen anew as above) and gives
// back the one that was. The stores of live windows move over: their
// surfaces are made again on b, placed, shown and presented whole. Called
// while no other thread uses windows.
std::unique_ptr<backend> set_backend(std::unique_ptr<backend> b);

// Shows the cursor (null: none) on the surface under the pointer, as an
// ARGB picture; the cursor module's default listener.
void backend_show_cursor(win::HCURSOR cursor);
// Capture holds the pointer to the top-level surface of the window (null:
// lets it go).
void backend_capture_pointer(win::HWND window);

// The monitors the window system was configured with ("display.monitors",
// or the test kit's), primary first.
std::vector<monitor> configured_monitors();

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
    int configures = 0;
    z_hint z;
    toplevel_desc desc;  // as it was made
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
// What the headless backend in force was offered of the clipboard: how many
// offers and the formats of the last with their sizes (none when the
// backend is not headless). The bytes are not kept: the store's blocks
// can be large, and nothing here passes them on.
struct headless_clipboard {
    int offers = 0;
    std::vector<std::pair<win::UINT, size_t>> formats;
};
headless_clipboard headless_clipboard_state();
// Reports e as the display's own input would come: queued in the headless
// backend in force, which wakes the loops through its descriptor and hands
// it over when drained. false when the backend in force is not headless.
bool headless_report(const input_event& e);
// Drops what the headless backend in force holds reported and not drained.
void headless_discard();

}  // namespace ui
}  // namespace port
