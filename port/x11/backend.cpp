// The X11 backend over plain Xlib, MIT-SHM and XRender.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "port/core/config.h"
#include "port/core/handles.h"
#include "port/core/port_log.h"
#include "port/gdi/surface.h"
#include "port/ui/screens.h"
#include "port/x11/clipboard.h"
#include "port/x11/translate.h"
#include "port/x11/x11.h"

namespace port {
namespace x11 {

using namespace win;

namespace {

// Puts top-level surfaces on an X server and brings its events back to the program. make_backend
// opens and checks the display, works out how its pixels are packed and hands both to an
// x11_backend. A present tries the store's own shared segment, then a shared image kept for the
// surface, then plain puts; in the other direction drain takes events off the queue, translates
// them and passes them to a sink. Calls such as present, configure and drain hold lock_, and a
// lost connection sets gone_, which turns present and configure into no-ops. The tables of shared
// segments are process-wide, under g_stores_lock.
class x11_backend;

// The live backends by connection, for Xlib's process-wide error handlers.
std::mutex g_registry_lock;
// The map is allocated once and not deleted, so an error handler that runs while statics are being
// destroyed still finds a valid map. Callers hold g_registry_lock.
std::map<Display*, x11_backend*>& registry() {
    static auto* r = new std::map<Display*, x11_backend*>;
    return *r;
}

// Stores whose pixels lie in shared segments (while a backend that presents
// through shared memory is in force), by their first byte. A display
// attaches a segment the first time it presents from it; a store that goes
// leaves the detaches it owes to the displays that attached it, which do
// them at their next present (Xlib calls stay under each display's lock).
struct shared_store {
    // The System V segment id; -1 until store_allocate has filled the entry in.
    int shmid = -1;
    bool removed = false;  // marked for removal once a server attached it
    // One entry per display that has attached the segment, with the XShmSegmentInfo its XShmAttach
    // filled in; the same record is needed again for the detach.
    std::vector<std::pair<x11_backend*, XShmSegmentInfo>> attached;
};
std::mutex g_stores_lock;
// Keyed by the address shmat returned, which is also the bits pointer that present_from_store
// looks up. Like the registry it outlives static destruction, so a store freed late can still be
// found.
std::map<const uint8_t*, shared_store>& stores() {
    static auto* s = new std::map<const uint8_t*, shared_store>;
    return *s;
}
std::map<x11_backend*, std::vector<XShmSegmentInfo>>& owed_detaches() {
    static auto* o = new std::map<x11_backend*, std::vector<XShmSegmentInfo>>;
    return *o;
}

// Creates a private segment, maps it and records it under its address. It returns null when either
// step fails, and a segment that could not be mapped is removed at once, since System V segments
// otherwise outlive the process.
void* store_allocate(size_t bytes) {
    int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return nullptr;
    void* p = shmat(id, nullptr, 0);
    // shmat reports failure as -1, not as a null pointer.
    if (p == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(g_stores_lock);
    stores()[static_cast<const uint8_t*>(p)].shmid = id;
    return p;
}

// Takes the entry out of the table before unmapping. Once shmdt has run, another thread's shmat
// may get the same address, and an entry erased after that could be the new store's. It takes no
// backend's lock_, so a store may be freed whatever a display is doing.
void store_release(void* p) {
    shared_store gone;
    {
        std::lock_guard<std::mutex> hold(g_stores_lock);
        auto it = stores().find(static_cast<const uint8_t*>(p));
        // A pointer that is not in the table did not come from store_allocate and is left alone.
        if (it == stores().end()) return;
        gone = std::move(it->second);
        stores().erase(it);
        for (auto& a : gone.attached) owed_detaches()[a.first].push_back(a.second);
    }
    shmdt(p);
    // A segment that a server attached was already marked for removal in present_from_store, and
    // goes with its last detach. One that was not presented from still has to be marked here.
    if (!gone.removed) shmctl(gone.shmid, IPC_RMID, nullptr);
}

// Stores are made in shared segments while any backend that presents from
// them is in force: one that takes over from another comes before the
// other goes.
int g_sharing_backends = 0;  // under g_stores_lock
// Counts rather than sets a flag. When backend B takes over from A the count goes 1, 2, 1, so A's
// share_stores(false) does not switch the allocator off under B. Each share_stores(true) needs one
// share_stores(false).
void share_stores(bool on) {
    std::lock_guard<std::mutex> hold(g_stores_lock);
    g_sharing_backends += on ? 1 : -1;
    gdi::surface_memory_set(g_sharing_backends > 0 ? gdi::surface_memory{store_allocate, store_release}
                                                   : gdi::surface_memory{});
}

// How a store's colours become the visual's pixels (32 bits each).
struct visual_layout {
    // Indexes 0, 1 and 2 are red, green and blue; the defaults describe pixels of the form
    // 0xRRGGBB.
    int shift[3] = {16, 8, 0};
    int bits[3] = {8, 8, 8};
    bool swap = false;    // the server wants the other byte order
    bool direct = false;  // bgrx32 bytes are the pixels as they stand
};

// The position of the lowest set bit, which is the shift of a colour mask: 0xFF00 gives 8. The
// test of mask ends the loop for an empty mask, which gives 0.
int low_bit(unsigned long mask) {
    int n = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++n;
    }
    return n;
}

// The number of set bits, which is the width of a channel when the mask is contiguous: 0xFF00
// gives 8.
int bit_count(unsigned long mask) {
    int n = 0;
    for (; mask; mask >>= 1) n += mask & 1;
    return n;
}

// Looks at the first byte in memory of a 16-bit 1: it holds the 1 on a little-endian host and 0 on
// a big-endian one.
bool host_little_endian() {
    const uint16_t one = 1;
    return *reinterpret_cast<const uint8_t*>(&one) == 1;
}

// Turns 0xRRGGBB into one pixel of the visual. With shifts 16, 8, 0 and 8 bits a channel, 0x123456
// stays 0x123456, and with swap it becomes 0x56341200.
uint32_t pack(const visual_layout& v, uint32_t rgb) {
    uint32_t c[3] = {(rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF};
    uint32_t p = 0;
    for (int i = 0; i < 3; ++i) {
        // Channels wider than 8 bits are shifted up and narrower ones lose their low bits: 0xFF
        // becomes 0x3FC in 10 bits and 0x1F in 5.
        uint32_t value = v.bits[i] >= 8 ? c[i] << (v.bits[i] - 8) : c[i] >> (8 - v.bits[i]);
        p |= value << v.shift[i];
    }
    return v.swap ? __builtin_bswap32(p) : p;
}

// Writes the rectangle r of the store into dst (32-bit pixels, stride
// bytes a row), at r's own place when at_origin is false, else at (0, 0).
void write_pixels(const visual_layout& v, const gdi::surface_pixels& store, RECT r, uint8_t* dst, int64_t stride,
                  bool at_origin, std::vector<uint32_t>* row) {
    int32_t w = r.right - r.left;
    // dx and dy move r from the store's coordinates to those of dst. For r from (10, 20) to (30,
    // 25), row 20 starts at 20 * stride + 40 bytes when at_origin is false and at byte 0 when it
    // is true, where row 24 lands at 4 * stride.
    int32_t dx = at_origin ? 0 : r.left, dy = at_origin ? -r.top : 0;
    bool direct = v.direct && store.format == screen_format::bgrx32 && store.bpp == 32;
    // The scratch row belongs to the caller, so its memory is reused from one present to the next;
    // the direct copy does not need it.
    if (!direct) row->resize(static_cast<size_t>(w));
    for (int32_t y = r.top; y < r.bottom; ++y) {
        uint8_t* out = dst + (y + dy) * stride + static_cast<int64_t>(dx) * 4;
        if (direct) {
            const uint8_t* in = store.bits + y * store.stride + static_cast<int64_t>(r.left) * 4;
            std::memcpy(out, in, static_cast<size_t>(w) * 4);
            continue;
        }
        // Other formats go through a row of RGB values, so pack has a single input form whatever
        // the store's depth.
        gdi::surface_pixels_read_rgb(store, r.left, y, w, row->data());
        uint32_t* o = reinterpret_cast<uint32_t*>(out);
        for (int32_t i = 0; i < w; ++i) o[i] = pack(v, (*row)[i]);
    }
}

// What the backend keeps for one surface. A record made after the connection was lost has window 0
// and no gc, and free_surface skips both.
struct surface_rec {
    Window window = 0;
    GC gc = nullptr;
    ui::toplevel_desc desc;
    // The place last sent to the server or last reported by it; own_configure compares reports
    // with it.
    RECT rect{};
    std::deque<RECT> sent;  // configures of ours the server may still report
    bool framed = false;
    bool topmost = false;
    // The shared image and whether the server still reads it.
    XImage* shm_image = nullptr;
    // shm_image keeps a pointer to this record, so it must stay at the same address for as long as
    // the image exists.
    XShmSegmentInfo shm{};
    // Set after a put that asked for a completion event, and cleared by put_done, by wait_put or
    // when the image is released. Both shared-memory paths use it, so either one waits for the
    // other's last put.
    bool shm_busy = false;
    Cursor cursor = None;
};

int on_x_error(Display* d, XErrorEvent* e);
int on_io_error(Display* d);
void on_io_exit(Display* d, void* data);

class x11_backend final : public ui::backend, private window_map {
public:
    x11_backend(Display* d, Visual* visual, int depth, const visual_layout& layout)
        : dpy_(d), visual_(visual), depth_(depth), layout_(layout) {
        screen_ = DefaultScreen(d);
        root_ = RootWindow(d, screen_);
        // A window's colormap must belong to its visual, so a visual other than the default one
        // needs a map of its own. own_colormap_ records that, because the default colormap is not
        // ours to free.
        colormap_ = visual == DefaultVisual(d, screen_) ? DefaultColormap(d, screen_)
                                                       : XCreateColormap(d, root_, visual, AllocNone);
        own_colormap_ = colormap_ != DefaultColormap(d, screen_);
        tr_.windows = this;
        tr_.root = root_;
        tr_.wm_protocols = XInternAtom(d, "WM_PROTOCOLS", False);
        tr_.wm_delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
        tr_.lookup = [](const XKeyEvent& k) {
            key_meaning m;
            // XLookupKeysym and XLookupString take a pointer to a non-const event, hence the copy.
            // Index 0 is the unshifted keysym, so m.key names the key itself, while m.typed and
            // m.bytes carry what the modifiers make of it.
            XKeyEvent copy = k;
            m.key = XLookupKeysym(&copy, 0);
            // With Num Lock on the keypad gives its digits (its second
            // level), as the platform's numeric keypad keys.
            if (copy.state & Mod2Mask) {
                const KeySym digit = XLookupKeysym(&copy, 1);
                if (digit >= XK_KP_0 && digit <= XK_KP_9) m.key = digit;
            }
            char buf[16];
            int n = XLookupString(&copy, buf, sizeof buf, &m.typed, nullptr);
            m.bytes.assign(buf, static_cast<size_t>(std::max(n, 0)));
            return m;
        };
        motif_hints_ = XInternAtom(d, "_MOTIF_WM_HINTS", False);
        net_wm_state_ = XInternAtom(d, "_NET_WM_STATE", False);
        net_wm_state_above_ = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
        net_wm_name_ = XInternAtom(d, "_NET_WM_NAME", False);
        utf8_string_ = XInternAtom(d, "UTF8_STRING", False);
        clipboard_ = std::make_unique<clipboard_export>(d);
        std::string shm = config_value("x11.shm", "on");
        // Shared memory stays on unless the value is exactly off, 0 or no.
        bool shm_wanted = shm != "off" && shm != "0" && shm != "no";
        int major = 0, minor = 0;
        Bool pixmaps = False;
        if (shm_wanted && XShmQueryExtension(d) && XShmQueryVersion(d, &major, &minor, &pixmaps)) {
            use_shm_ = true;
            // Extension events are numbered from a base the server hands out, so the type of the
            // completion event is known at run time, not at compile time.
            shm_completion_ = XShmGetEventBase(d) + ShmCompletion;
            // Stores made from now on lie in shared segments: presenting
            // one is the server's copy alone.
            shares_stores_ = layout.direct;
            if (shares_stores_) share_stores(true);
        }
        int event = 0, error = 0;
        render_ = XRenderQueryExtension(d, &event, &error) != False;
        // Where the server can, held keys repeat as presses alone; else the
        // translator pairs each release with its press.
        Bool detectable = False;
        XkbSetDetectableAutoRepeat(d, True, &detectable);
        {
            std::lock_guard<std::mutex> hold(g_registry_lock);
            // From here on the process-wide error handlers can find this backend by its Display.
            registry()[d] = this;
        }
        XSetIOErrorExitHandler(d, on_io_exit, this);
        log_line(log_level::info, "port::x11::backend", "display \"%s\": %dx%d, depth %d, %s puts%s",
                 DisplayString(d), DisplayWidth(d, screen_), DisplayHeight(d, screen_), depth,
                 use_shm_ ? "shared-memory" : "plain", render_ ? "" : ", no ARGB cursors");
    }

    // The order matters. The backend leaves the registry first, so X errors raised by the teardown
    // are just logged by on_x_error; then it leaves the shared tables; then it frees its X
    // resources, and closing the connection comes last because the frees before it use it.
    ~x11_backend() override {
        {
            std::lock_guard<std::mutex> hold(g_registry_lock);
            registry().erase(dpy_);
        }
        {
            // Closing the display detaches every segment it attached.
            std::lock_guard<std::mutex> hold(g_stores_lock);
            // The tables hold bare pointers to backends. An entry left behind would dangle, and a
            // later backend at the same address would take the segment for attached on its own
            // connection.
            for (auto& entry : stores()) {
                auto& a = entry.second.attached;
                a.erase(std::remove_if(a.begin(), a.end(), [this](const auto& e) { return e.first == this; }), a.end());
            }
            owed_detaches().erase(this);
        }
        if (shares_stores_) share_stores(false);
        // On a lost connection these only free what the client holds.
        for (auto& entry : surfaces_) free_surface(entry.second);
        for (auto& c : cursors_) XFreeCursor(dpy_, c.second);
        if (blank_cursor_) XFreeCursor(dpy_, blank_cursor_);
        if (confine_) XDestroyWindow(dpy_, confine_);
        // It was made on this display, so it goes before the display is closed.
        clipboard_.reset();
        if (own_colormap_) XFreeColormap(dpy_, colormap_);
        XCloseDisplay(dpy_);
    }

    const char* name() const override { return "x11"; }

    std::vector<ui::monitor> monitors() override { return ui::configured_monitors(); }

    ui::surface_id create_toplevel(const ui::toplevel_desc& desc) override {
        std::lock_guard<std::mutex> hold(lock_);
        // Ids start at 1, which leaves 0 free to mean no surface in capture_ and surface_of.
        ui::surface_id id = ++next_;
        surface_rec& r = surfaces_[id];
        r.desc = desc;
        r.rect = desc.rect;
        // The id is handed out even without a connection, so the caller can go on; calls that look
        // the surface up through live() then do nothing.
        if (gone_) return id;
        XSetWindowAttributes a{};
        // Popups bypass the window manager, which neither places nor decorates an
        // override-redirect window.
        a.override_redirect = desc.kind == ui::toplevel_desc::popup ? True : False;
        a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                       KeyReleaseMask | EnterWindowMask | LeaveWindowMask | FocusChangeMask | StructureNotifyMask;
        // With no background the server does not paint exposed areas before the program does,
        // which would show as flicker.
        a.background_pixmap = None;
        // The border pixel and colormap are given explicitly because a window whose visual or
        // depth differs from its parent's cannot inherit them; creation would fail with BadMatch.
        a.border_pixel = 0;
        a.colormap = colormap_;
        // Keeps the old contents at the top left on a resize instead of discarding them.
        a.bit_gravity = NorthWestGravity;
        RECT rc = sane(desc.rect);
        r.window = XCreateWindow(dpy_, root_, rc.left, rc.top, static_cast<unsigned>(rc.right - rc.left),
                                 static_cast<unsigned>(rc.bottom - rc.top), 0, depth_, InputOutput, visual_,
                                 CWOverrideRedirect | CWEventMask | CWBackPixmap | CWBorderPixel | CWColormap |
                                     CWBitGravity,
                                 &a);
        r.gc = XCreateGC(dpy_, r.window, 0, nullptr);
        if (desc.kind == ui::toplevel_desc::managed) {
            Atom protocols[] = {tr_.wm_delete_window};
            XSetWMProtocols(dpy_, r.window, protocols, 1);
            // port/ draws the frames: no decorations from a window manager.
            long motif[5] = {2 /* decorations given */, 0, 0 /* none */, 0, 0};
            XChangeProperty(dpy_, r.window, motif_hints_, motif_hints_, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(motif), 5);
            XWMHints hints{};
            hints.flags = InputHint;
            hints.input = True;
            XSetWMHints(dpy_, r.window, &hints);
            // An owner that is 0 or already destroyed is not found, and the window then goes
            // without the hint.
            if (surface_rec* owner = find(desc.owner)) XSetTransientForHint(dpy_, r.window, owner->window);
            size_hints(r);
            set_above(r, desc.topmost);
        }
        title(r, desc.title);
        return id;
    }

    // Moves, sizes and restacks in a single request, and notes the rectangle so that the server's
    // later report of it can be told from a move made by the user or the window manager.
    void configure(ui::surface_id s, RECT rect, const ui::z_hint& z) override {
        std::lock_guard<std::mutex> hold(lock_);
        surface_rec* r = live(s);
        if (!r) return;
        RECT rc = sane(rect);
        XWindowChanges ch{};
        ch.x = rc.left;
        ch.y = rc.top;
        ch.width = rc.right - rc.left;
        ch.height = rc.bottom - rc.top;
        unsigned mask = CWX | CWY | CWWidth | CWHeight | CWStackMode;
        // Stacks just under z.below when that surface is still there. A hint of 0 or a surface
        // already destroyed raises the window to the top instead.
        surface_rec* above = z.below ? live(z.below) : nullptr;
        if (above) {
            ch.sibling = above->window;
            ch.stack_mode = Below;
            mask |= CWSibling;
        } else {
            ch.stack_mode = Above;
        }
        // A window manager may have reparented the window into a frame, so that it and the sibling
        // no longer share a parent and a plain restack fails with BadMatch. This call then sends
        // the request to the root window for the window manager to carry out.
        XReconfigureWMWindow(dpy_, r->window, screen_, mask, &ch);
        // Must precede size_hints, which reads r->rect.
        r->rect = rc;
        r->sent.push_back(rc);
        // Bounds the list when reports do not come, as for a configure that changes nothing; the
        // oldest entry goes first.
        if (r->sent.size() > 16) r->sent.pop_front();
        if (r->desc.kind == ui::toplevel_desc::managed) {
            size_hints(*r);
            if (z.topmost != r->topmost) set_above(*r, z.topmost);
        }
    }

    void show(ui::surface_id s, bool shown) override {
        std::lock_guard<std::mutex> hold(lock_);
        surface_rec* r = live(s);
        if (!r) return;
        if (shown)
            XMapWindow(dpy_, r->window);
        else if (r->desc.kind == ui::toplevel_desc::managed)
            XWithdrawWindow(dpy_, r->window, screen_);
        else
            XUnmapWindow(dpy_, r->window);
    }

    void set_title(ui::surface_id s, std::string_view text) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (surface_rec* r = live(s)) title(*r, std::string(text));
    }

    // Clips the dirty rectangles to the store and tries the three ways of putting them, cheapest
    // first. A failure of shared memory clears use_shm_ on the way, so the same call falls through
    // to plain puts and the update is not lost.
    void present(ui::surface_id s, const gdi::surface_pixels& store, const std::vector<RECT>& dirty) override {
        std::lock_guard<std::mutex> hold(lock_);
        surface_rec* r = live(s);
        if (!r || !store.bits) return;
        RECT all{0, 0, store.width, store.height};
        std::vector<RECT> parts;
        for (const RECT& d : dirty) {
            RECT p{};
            // IntersectRect returns false for an empty overlap, so a dirty rectangle outside the
            // store, say from x = 100 in a store 80 wide, adds nothing.
            if (IntersectRect(&p, &d, &all)) parts.push_back(p);
        }
        if (parts.empty()) return;
        if (use_shm_ && present_from_store(*r, store, parts)) return;
        if (use_shm_ && shm_image(*r, store.width, store.height)) {
            // The server may still read the segment for the last put.
            wait_put(*r);
            XImage* img = r->shm_image;
            for (size_t i = 0; i < parts.size(); ++i) {
                const RECT& p = parts[i];
                write_pixels(layout_, store, p, reinterpret_cast<uint8_t*>(img->data), img->bytes_per_line, false,
                             &row_);
                // The server handles requests in order, so its completion of the last put covers
                // those before it. One event per present is enough for the single shm_busy flag.
                bool last = i + 1 == parts.size();
                XShmPutImage(dpy_, r->window, r->gc, img, p.left, p.top, p.left, p.top,
                             static_cast<unsigned>(p.right - p.left), static_cast<unsigned>(p.bottom - p.top),
                             last ? True : False);
            }
            r->shm_busy = true;
            ++shm_puts_;
            return;
        }
        for (const RECT& p : parts) put_plain(*r, store, p);
    }

    void set_cursor(ui::surface_id s, const ui::cursor_image* image) override {
        std::lock_guard<std::mutex> hold(lock_);
        surface_rec* r = live(s);
        if (!r) return;
        // Sweeping first means cursor_for cannot return a cached cursor whose handle has already
        // gone.
        sweep_cursors();
        Cursor c = image ? cursor_for(*image) : blank_cursor();
        // None means the picture could not be made into a cursor, and the window then keeps the
        // one it has.
        if (c == None || c == r->cursor) return;
        XDefineCursor(dpy_, r->window, c);
        r->cursor = c;
    }

    // The coordinates are those of the root window, because the destination window is the root.
    void warp_pointer(POINT p) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (gone_) return;
        XWarpPointer(dpy_, None, root_, 0, 0, 0, 0, p.x, p.y);
        // At once: the next motion the user makes is read from here.
        XFlush(dpy_);
    }

    void confine_pointer(const RECT* rect) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (gone_) return;
        // The rectangle is replaced by making a new window, not by moving the old one; regrab
        // below then grabs anew with the new window or with none.
        if (confine_) {
            XDestroyWindow(dpy_, confine_);
            confine_ = 0;
        }
        if (rect) {
            // An input-only window of the rectangle, below ours, that the
            // pointer is held to.
            RECT rc = sane(*rect);
            XSetWindowAttributes a{};
            a.override_redirect = True;
            confine_ = XCreateWindow(dpy_, root_, rc.left, rc.top, static_cast<unsigned>(rc.right - rc.left),
                                     static_cast<unsigned>(rc.bottom - rc.top), 0, 0, InputOnly, CopyFromParent,
                                     CWOverrideRedirect, &a);
            // The window has to be mapped before regrab runs, since a grab fails with
            // GrabNotViewable when its confining window is not viewable. Being override-redirect,
            // it is mapped without the window manager stepping in.
            XMapWindow(dpy_, confine_);
            XLowerWindow(dpy_, confine_);
        }
        regrab();
    }

    void grab_pointer(ui::surface_id s) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (!live(s)) return;
        capture_ = s;
        regrab();
    }

    void ungrab_pointer() override {
        std::lock_guard<std::mutex> hold(lock_);
        capture_ = 0;
        // Does not simply let go: while a confining rectangle is set, regrab takes the pointer
        // again on that window.
        if (!gone_) regrab();
    }

    int wait_fd() override {
        std::lock_guard<std::mutex> hold(lock_);
        // -1 once the connection is lost; poll ignores a negative descriptor.
        return gone_ ? -1 : ConnectionNumber(dpy_);
    }

    // Collects the translated events under the lock and delivers them after it is released. A
    // handler may call back into this backend, say to present or move a window, and would
    // otherwise deadlock on lock_, which is not recursive.
    void drain(ui::input_sink& sink) override {
        static const char name[] = "port::x11::backend::drain";
        std::vector<input_event> out;
        bool quit = false;
        {
            std::lock_guard<std::mutex> hold(lock_);
            // One flush a turn: the turn's presents go out before the loop sleeps.
            while (!gone_ && XPending(dpy_) > 0) {
                XEvent ev;
                XNextEvent(dpy_, &ev);
                if (use_shm_ && ev.type == shm_completion_) {
                    // Clears shm_busy here, so that the next present of that window need not wait
                    // in wait_put.
                    put_done(reinterpret_cast<const XShmCompletionEvent&>(ev).drawable);
                    continue;
                }
                // The clipboard sees the event first, and one it handles does not reach the
                // translator.
                if (clipboard_->handle(ev)) continue;
                XEvent next;
                // A release may be the first half of an auto-repeat pair
                // whose press is still in the socket.
                bool have_next = XEventsQueued(dpy_, QueuedAlready) > 0 ||
                                 (ev.type == KeyRelease && XEventsQueued(dpy_, QueuedAfterReading) > 0);
                // XPeekEvent blocks on an empty queue, so it is called just when an event is known
                // to be there. The peeked event stays queued and gets its own turn in the loop.
                if (have_next) XPeekEvent(dpy_, &next);
                translate_event(tr_, ev, have_next ? &next : nullptr, &out);
            }
            // quit_posted_ lets this happen once, however often the loop calls drain on a dead
            // connection.
            if (gone_ && !quit_posted_) quit = quit_posted_ = true;
        }
        for (const input_event& e : out) sink.event(e);
        if (quit) {
            log_line(log_level::error, name, "the display is gone; the program ends");
            PostQuitMessage(0);
        }
    }

    void offer_clipboard(const ui::clip_store& clip) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (!gone_) clipboard_->offer(clip);
    }

    void destroy(ui::surface_id s) override {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = surfaces_.find(s);
        if (it == surfaces_.end()) return;
        // Forgets the capture before the record goes, so that a later regrab does not look for it.
        // The server itself ends a grab whose window is destroyed.
        if (capture_ == s) capture_ = 0;
        free_surface(it->second);
        surfaces_.erase(it);
    }

    // For tests and tools.
    unsigned long window_of(ui::surface_id s) {
        std::lock_guard<std::mutex> hold(lock_);
        surface_rec* r = live(s);
        return r ? r->window : 0;
    }
    bool shared() {
        std::lock_guard<std::mutex> hold(lock_);
        return use_shm_;
    }
    long from_stores() {
        std::lock_guard<std::mutex> hold(lock_);
        return store_puts_;
    }
    void round_trip() {
        std::lock_guard<std::mutex> hold(lock_);
        if (!gone_) XSync(dpy_, False);
    }

    // From the error handlers, inside an Xlib call (the lock is held).
    void x_error(const XErrorEvent& e) {
        static const char name[] = "port::x11::backend::x_error";
        // present_from_store and shm_image compare this count before and after an XSync to learn
        // whether their attach was refused, so it must be raised for every error that reaches this
        // method.
        ++errors_;
        char text[128] = "";
        // An error handler must not make requests of the server; the text is looked up on the
        // client's side.
        XGetErrorText(dpy_, e.error_code, text, sizeof text);
        log_line(log_level::error, name, "X error %d (%s) on request %d.%d, resource %#lx", e.error_code, text,
                 e.request_code, e.minor_code, e.resourceid);
    }
    // Takes no lock, because it can run inside an Xlib call made by a method that holds lock_.
    void lost() { gone_ = true; }

private:
    // window_map, asked by the translator while the lock is held.
    ui::surface_id surface_of(Window w) override {
        for (const auto& entry : surfaces_)
            if (entry.second.window == w) return entry.first;
        return 0;
    }
    // Tells the server's echo of our own configure from a change made elsewhere. An unknown
    // surface counts as an echo, and a rectangle that is new is stored as the surface's place
    // before false is returned.
    bool own_configure(ui::surface_id s, RECT rect) override {
        surface_rec* r = find(s);
        if (!r) return true;
        auto it = std::find_if(r->sent.begin(), r->sent.end(), [&](const RECT& x) { return EqualRect(&x, &rect); });
        if (it != r->sent.end()) {
            // Reports arrive in the order the configures were sent, so a match also settles those
            // before it: with A, B and C sent, a report of B leaves only C.
            r->sent.erase(r->sent.begin(), it + 1);
            return true;
        }
        if (EqualRect(&r->rect, &rect)) return true;
        r->rect = rect;
        return false;
    }
    void set_framed(ui::surface_id s, bool framed) override {
        if (surface_rec* r = find(s)) r->framed = framed;
    }
    bool framed(ui::surface_id s) override {
        surface_rec* r = find(s);
        return r && r->framed;
    }

    surface_rec* find(ui::surface_id s) {
        auto it = surfaces_.find(s);
        return it == surfaces_.end() ? nullptr : &it->second;
    }
    // For calls that make requests: null for an unknown surface and also once the connection is
    // lost, so one test covers both.
    surface_rec* live(ui::surface_id s) { return gone_ ? nullptr : find(s); }

    // X refuses windows of no size.
    static RECT sane(RECT r) {
        // Raises an empty or inverted extent to one pixel: left 10 with right 10 or 5 gives right
        // 11. The top left corner stays where it is.
        r.right = std::max(r.right, r.left + 1);
        r.bottom = std::max(r.bottom, r.top + 1);
        return r;
    }

    // Sets both names: WM_NAME for older window managers, and _NET_WM_NAME, whose type says that
    // the bytes are UTF-8.
    void title(surface_rec& r, const std::string& text) {
        XStoreName(dpy_, r.window, text.c_str());
        XChangeProperty(dpy_, r.window, net_wm_name_, utf8_string_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    }

    // The place is the program's own (USPosition), not a window manager's to choose.
    void size_hints(surface_rec& r) {
        XSizeHints h{};
        h.flags = USPosition | USSize | PPosition | PSize;
        h.x = r.rect.left;
        h.y = r.rect.top;
        h.width = r.rect.right - r.rect.left;
        h.height = r.rect.bottom - r.rect.top;
        XSetWMNormalHints(dpy_, r.window, &h);
    }

    void set_above(surface_rec& r, bool above) {
        r.topmost = above;
        // Before mapping a property; a mapped window asks the window manager.
        XWindowAttributes wa{};
        // Asks the server rather than keeping a flag, at the cost of a round trip; a failed query
        // counts as not mapped.
        bool mapped = XGetWindowAttributes(dpy_, r.window, &wa) && wa.map_state != IsUnmapped;
        if (!mapped) {
            if (above)
                XChangeProperty(dpy_, r.window, net_wm_state_, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(&net_wm_state_above_), 1);
            else
                XDeleteProperty(dpy_, r.window, net_wm_state_);
            return;
        }
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = r.window;
        e.xclient.message_type = net_wm_state_;
        e.xclient.format = 32;
        // The window manager protocol takes 1 here to add the state and 0 to remove it. l[2] would
        // name a second state and stays 0, and the 1 in l[3] says that the request comes from an
        // ordinary application.
        e.xclient.data.l[0] = above ? 1 : 0;
        e.xclient.data.l[1] = static_cast<long>(net_wm_state_above_);
        e.xclient.data.l[3] = 1;
        XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    }

    // Presents the parts straight from the store's own shared segment, which
    // this display attaches the first time; false for a store in no segment
    // (or one in a format the server does not take as it stands).
    bool present_from_store(surface_rec& r, const gdi::surface_pixels& store, const std::vector<RECT>& parts) {
        if (!layout_.direct || store.format != screen_format::bgrx32 || store.bpp != 32 ||
            store.stride != static_cast<int64_t>(store.width) * 4)
            return false;
        XShmSegmentInfo segment{};
        {
            std::lock_guard<std::mutex> hold(g_stores_lock);
            // The debts left by store_release are paid before the lookup, on the thread that holds
            // this display's lock_. The server needs just the segment's id for a detach, so it
            // does not matter that the store's memory is already unmapped here.
            for (const XShmSegmentInfo& owed : owed_detaches()[this]) XShmDetach(dpy_, const_cast<XShmSegmentInfo*>(&owed));
            owed_detaches().erase(this);
            auto it = stores().find(store.bits);
            if (it == stores().end()) return false;
            shared_store& s = it->second;
            auto mine = std::find_if(s.attached.begin(), s.attached.end(), [this](const auto& e) { return e.first == this; });
            if (mine != s.attached.end()) {
                segment = mine->second;
            } else {
                segment.shmid = s.shmid;
                segment.shmaddr = const_cast<char*>(reinterpret_cast<const char*>(store.bits));
                segment.readOnly = True;
                // XShmAttach returns before the server has tried to attach. XSync waits for its
                // answer, and a refusal raises errors_ through x_error in the meantime.
                int errors_before = errors_;
                if (!XShmAttach(dpy_, &segment) || (XSync(dpy_, False), errors_ != errors_before))
                    return shm_failed("the server cannot attach a store's shared segment");
                s.attached.emplace_back(this, segment);
                // Freed once both sides let it go.
                if (!s.removed) shmctl(s.shmid, IPC_RMID, nullptr);
                s.removed = true;
            }
        }
        // The image is a short-lived header around the store's memory. It points at the local
        // segment record, which therefore has to live until the puts are made.
        XImage* img = XShmCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap, segment.shmaddr, &segment,
                                      static_cast<unsigned>(store.width), static_cast<unsigned>(store.height));
        if (!img) return false;
        // The server may still read the segment for the last put.
        wait_put(r);
        for (size_t i = 0; i < parts.size(); ++i) {
            const RECT& p = parts[i];
            XShmPutImage(dpy_, r.window, r.gc, img, p.left, p.top, p.left, p.top,
                         static_cast<unsigned>(p.right - p.left), static_cast<unsigned>(p.bottom - p.top),
                         i + 1 == parts.size() ? True : False);
        }
        // The pixels belong to the store, so the image is cut off from them before it is
        // destroyed.
        img->data = nullptr;
        XDestroyImage(img);
        r.shm_busy = true;
        ++shm_puts_;
        ++store_puts_;
        return true;
    }

    // The surface's shared image of the store's size, made (or made again)
    // as needed; false when shared memory fails, which ends its use.
    bool shm_image(surface_rec& r, int width, int height) {
        static const char name[] = "port::x11::backend::shm_image";
        if (r.shm_image && r.shm_image->width == width && r.shm_image->height == height) return true;
        if (r.shm_image) {
            // The server may still be reading the old segment, and its completion has to be taken
            // before release_shm_memory clears the flag that tracks it.
            wait_put(r);
            XShmDetach(dpy_, &r.shm);
            release_shm_memory(r);
        }
        // Made without data first, because the size of the segment follows from the row length
        // Xlib chooses: 400 bytes a row and 50 rows make 20000.
        XImage* img = XShmCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &r.shm,
                                      static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (!img) return shm_failed("no shared image");
        size_t bytes = static_cast<size_t>(img->bytes_per_line) * static_cast<size_t>(height);
        r.shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (r.shm.shmid < 0) {
            XDestroyImage(img);
            return shm_failed("no shared segment");
        }
        r.shm.shmaddr = static_cast<char*>(shmat(r.shm.shmid, nullptr, 0));
        if (r.shm.shmaddr == reinterpret_cast<char*>(-1)) {
            shmctl(r.shm.shmid, IPC_RMID, nullptr);
            XDestroyImage(img);
            return shm_failed("the shared segment cannot be mapped");
        }
        img->data = r.shm.shmaddr;
        r.shm.readOnly = True;
        // Stored before the attach is tried, so that release_shm_memory can clean up when it is
        // refused.
        r.shm_image = img;
        int errors_before = errors_;
        bool attached = XShmAttach(dpy_, &r.shm) && (XSync(dpy_, False), errors_ == errors_before);
        // Freed once both sides let it go.
        shmctl(r.shm.shmid, IPC_RMID, nullptr);
        // No XShmDetach on this path, as the server has nothing attached; dropping our own mapping
        // is enough to free the segment marked above.
        if (!attached) {
            release_shm_memory(r);
            return shm_failed("the server cannot attach the shared segment");
        }
        log_line(log_level::debug, name, "shared image of %dx%d for window %#lx", width, height, r.window);
        return true;
    }

    // Returns false so that callers can return its result directly. It ends shared puts for the
    // whole backend, not for one surface, but leaves shares_stores_ set, so that the destructor
    // still balances the count in share_stores.
    bool shm_failed(const char* why) {
        log_line(log_level::error, "port::x11::backend::shm_image", "%s (errno %d); plain puts from now on", why,
                 errno);
        use_shm_ = false;
        return false;
    }

    // Frees the client's side alone; a caller whose segment is attached sends XShmDetach first. It
    // does nothing without an image, so r.shm is not touched after a failure that left no image
    // behind.
    void release_shm_memory(surface_rec& r) {
        if (!r.shm_image) return;
        r.shm_image->data = nullptr;
        XDestroyImage(r.shm_image);
        r.shm_image = nullptr;
        shmdt(r.shm.shmaddr);
        r.shm = XShmSegmentInfo{};
        r.shm_busy = false;
    }

    // Matches the completion for one window and leaves the rest of the queue in place and in order
    // for drain. Xlib runs it with the display locked, so it must not call Xlib itself.
    static Bool is_completion(Display*, XEvent* e, XPointer arg) {
        auto* self = reinterpret_cast<std::pair<int, Window>*>(arg);
        return e->type == self->first && reinterpret_cast<XShmCompletionEvent*>(e)->drawable == self->second;
    }

    // Waits for the server's word that it read the segment of the last put.
    void wait_put(surface_rec& r) {
        static const char name[] = "port::x11::backend::wait_put";
        std::pair<int, Window> which{shm_completion_, r.window};
        // Checks the queue, then sleeps in poll for at most 10 ms, and gives up after 500 rounds
        // so that a lost completion cannot hang the program. It ends at once when nothing is
        // outstanding or the connection is gone.
        for (int waited = 0; r.shm_busy && !gone_;) {
            XEvent e;
            // Also flushes the output buffer when there is no match, so the put being waited for
            // does reach the server.
            if (XCheckIfEvent(dpy_, &e, is_completion, reinterpret_cast<XPointer>(&which))) {
                r.shm_busy = false;
                break;
            }
            if (waited >= 5000) {
                log_line(log_level::error, name, "no completion for window %#lx in 5 s; going on", r.window);
                r.shm_busy = false;
                break;
            }
            pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
            ::poll(&p, 1, 10);
            waited += 10;
        }
    }

    // A completion for a window already destroyed matches no surface and is dropped.
    void put_done(Drawable d) {
        for (auto& entry : surfaces_)
            if (entry.second.window == d) entry.second.shm_busy = false;
    }

    void put_plain(surface_rec& r, const gdi::surface_pixels& store, RECT p) {
        static const char name[] = "port::x11::backend::put_plain";
        unsigned w = static_cast<unsigned>(p.right - p.left), h = static_cast<unsigned>(p.bottom - p.top);
        if (layout_.direct && store.format == screen_format::bgrx32 && store.bpp == 32) {
            // The store's rows as they stand; XPutImage copies them out at once.
            XImage* img = XCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                                       const_cast<char*>(reinterpret_cast<const char*>(store.bits)),
                                       static_cast<unsigned>(store.width), static_cast<unsigned>(store.height), 32,
                                       static_cast<int>(store.stride));
            if (!img) return;
            XPutImage(dpy_, r.window, r.gc, img, p.left, p.top, p.left, p.top, w, h);
            // Without this XDestroyImage would free the store's own memory.
            img->data = nullptr;
            XDestroyImage(img);
            return;
        }
        size_t bytes = static_cast<size_t>(w) * h * 4;
        // Has to come from malloc, because XDestroyImage hands the buffer to free. A part of 20 by
        // 5 pixels takes 400 bytes.
        char* data = static_cast<char*>(std::malloc(bytes));
        if (!data) {
            log_line(log_level::error, name, "no memory for %ux%u pixels; window %#lx is not updated", w, h, r.window);
            return;
        }
        write_pixels(layout_, store, p, reinterpret_cast<uint8_t*>(data), static_cast<int64_t>(w) * 4, true, &row_);
        XImage* img = XCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, data, w, h, 32,
                                   static_cast<int>(w * 4));
        if (!img) {
            std::free(data);
            return;
        }
        // pack has already put the bytes in the server's order; naming that order here keeps Xlib
        // from swapping them a second time. On a little-endian host with swap set this gives
        // MSBFirst.
        img->byte_order = host_little_endian() != layout_.swap ? LSBFirst : MSBFirst;
        XPutImage(dpy_, r.window, r.gc, img, 0, 0, p.left, p.top, w, h);
        XDestroyImage(img);  // frees data
    }

    // The window and gc are cleared afterwards, so a second call would find nothing left to free.
    void free_surface(surface_rec& r) {
        if (r.shm_image) {
            XShmDetach(dpy_, &r.shm);
            release_shm_memory(r);
        }
        if (r.gc) XFreeGC(dpy_, r.gc);
        if (r.window) XDestroyWindow(dpy_, r.window);
        r.gc = nullptr;
        r.window = 0;
    }

    // Brings the pointer grab in line with capture_ and confine_: a grab on the capturing window
    // if there is one, else on the confining window, else none. Callers change those two fields
    // and then call this; a new grab replaces the one this client already holds.
    void regrab() {
        static const char name[] = "port::x11::backend::regrab";
        surface_rec* cap = capture_ ? find(capture_) : nullptr;
        if (!cap && !confine_) {
            XUngrabPointer(dpy_, CurrentTime);
            // Freed now, not at the loop's next turn: other clients may
            // take the pointer the moment the capture ends.
            XFlush(dpy_);
            return;
        }
        Window on = cap ? cap->window : confine_;
        // The True is owner_events: the pointer over another of our windows is reported to that
        // window as usual, and elsewhere the events go to the grab window.
        int r = XGrabPointer(dpy_, on, True,
                             ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                                 LeaveWindowMask,
                             GrabModeAsync, GrabModeAsync, confine_ ? confine_ : None, None, CurrentTime);
        if (r != GrabSuccess) log_line(log_level::error, name, "the pointer grab on %#lx failed (%d)", on, r);
    }

    // Cursors made from pictures, one per cursor handle, freed once the
    // handle is gone.
    void sweep_cursors() {
        for (auto it = cursors_.begin(); it != cursors_.end();) {
            // A handle that no longer names an icon has been closed. Windows still showing its
            // cursor are reset first, and their record becomes None so that the next set_cursor
            // defines a cursor even if its id happens to be the same.
            if (handle_kind_of(it->first) != handle_kind::icon) {
                for (auto& entry : surfaces_)
                    if (entry.second.cursor == it->second) {
                        XUndefineCursor(dpy_, entry.second.window);
                        entry.second.cursor = None;
                    }
                XFreeCursor(dpy_, it->second);
                it = cursors_.erase(it);
            } else {
                ++it;
            }
        }
    }

    Cursor cursor_for(const ui::cursor_image& image) {
        if (image.cursor) {
            auto it = cursors_.find(image.cursor);
            if (it != cursors_.end()) return it->second;
        }
        // The size test guards the loops and the image below, which read width * height pixels
        // from argb.
        if (!render_ || image.width <= 0 || image.height <= 0 ||
            image.argb.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
            return None;
        // XRender takes premultiplied alpha.
        std::vector<uint32_t> pre(image.argb.size());
        for (size_t i = 0; i < pre.size(); ++i) {
            uint32_t p = image.argb[i], a = p >> 24;
            // Scales by alpha and rounds: a channel of 200 at alpha 128 gives (25600 + 127) / 255
            // = 100, and at alpha 255 a channel comes out unchanged.
            auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
            pre[i] = (a << 24) | (mul((p >> 16) & 0xFF) << 16) | (mul((p >> 8) & 0xFF) << 8) | mul(p & 0xFF);
        }
        XRenderPictFormat* format = XRenderFindStandardFormat(dpy_, PictStandardARGB32);
        if (!format) return None;
        unsigned w = static_cast<unsigned>(image.width), h = static_cast<unsigned>(image.height);
        Pixmap pm = XCreatePixmap(dpy_, root_, w, h, 32);
        GC gc = XCreateGC(dpy_, pm, 0, nullptr);
        XImage* img = XCreateImage(dpy_, visual_, 32, ZPixmap, 0, reinterpret_cast<char*>(pre.data()), w, h, 32,
                                   static_cast<int>(w * 4));
        Cursor c = None;
        if (img) {
            // The pixels are whole 32-bit values in the host's order, so Xlib is told that and
            // swaps them if the server's order differs.
            img->byte_order = host_little_endian() ? LSBFirst : MSBFirst;
            XPutImage(dpy_, pm, gc, img, 0, 0, 0, 0, w, h);
            // pre owns these pixels, so the image must not free them.
            img->data = nullptr;
            XDestroyImage(img);
            Picture pic = XRenderCreatePicture(dpy_, pm, format, 0, nullptr);
            // A hot spot left of or above the picture is moved to 0, since the server takes it as
            // unsigned.
            c = XRenderCreateCursor(dpy_, pic, static_cast<unsigned>(std::max<LONG>(image.hot.x, 0)),
                                    static_cast<unsigned>(std::max<LONG>(image.hot.y, 0)));
            XRenderFreePicture(dpy_, pic);
        }
        // The cursor keeps its own hold on the picture, so everything used to build it can go now.
        XFreeGC(dpy_, gc);
        XFreePixmap(dpy_, pm);
        // Cached under the handle, so setting the same cursor again costs no upload. A picture
        // without a handle has no key and is built on each call.
        if (c != None && image.cursor) cursors_[image.cursor] = c;
        return c;
    }

    Cursor blank_cursor() {
        if (blank_cursor_) return blank_cursor_;
        char none = 0;
        // One zero bit serves as both shape and mask. The mask lets nothing through, so no pixel
        // is drawn and the colours do not matter.
        Pixmap pm = XCreateBitmapFromData(dpy_, root_, &none, 1, 1);
        XColor black{};
        blank_cursor_ = XCreatePixmapCursor(dpy_, pm, pm, &black, &black, 0, 0);
        XFreePixmap(dpy_, pm);
        return blank_cursor_;
    }

    std::mutex lock_;
    Display* dpy_;
    Visual* visual_;
    int depth_;
    visual_layout layout_;
    int screen_ = 0;
    Window root_ = 0;
    Colormap colormap_ = 0;
    bool own_colormap_ = false;
    translator tr_;
    Atom motif_hints_, net_wm_state_, net_wm_state_above_, net_wm_name_, utf8_string_;
    bool use_shm_ = false;
    int shm_completion_ = -1;
    bool render_ = false;
    ui::surface_id next_ = 0;
    // A map rather than a vector: its records keep their addresses when others come and go, which
    // the pointer from a shared image to its surface's shm depends on.
    std::map<ui::surface_id, surface_rec> surfaces_;
    std::map<uint32_t, Cursor> cursors_;
    Cursor blank_cursor_ = None;
    Window confine_ = 0;
    ui::surface_id capture_ = 0;
    // Scratch for write_pixels, used by present and put_plain while lock_ is held.
    std::vector<uint32_t> row_;
    int errors_ = 0;
    long shm_puts_ = 0;
    long store_puts_ = 0;
    bool shares_stores_ = false;
    std::atomic<bool> gone_{false};
    bool quit_posted_ = false;
    std::unique_ptr<clipboard_export> clipboard_;
};

// The pointer is used after g_registry_lock is released, so a backend must not be destroyed while
// another thread is inside an Xlib call on its display.
x11_backend* backend_of(Display* d) {
    std::lock_guard<std::mutex> hold(g_registry_lock);
    auto it = registry().find(d);
    return it == registry().end() ? nullptr : it->second;
}

// Replaces Xlib's default handler, which ends the process. An error on a display that is not in
// the registry, as during a backend's destruction, is only logged.
int on_x_error(Display* d, XErrorEvent* e) {
    if (x11_backend* b = backend_of(d)) {
        b->x_error(*e);
    } else {
        log_line(log_level::error, "port::x11::on_x_error", "X error %d on request %d.%d, resource %#lx",
                 e->error_code, e->request_code, e->minor_code, e->resourceid);
    }
    return 0;
}

// Xlib does not resume the connection after this returns; it goes on to the exit handler, which
// for a display with a backend is on_io_exit.
int on_io_error(Display* d) {
    log_line(log_level::error, "port::x11::on_io_error", "the connection to display \"%s\" is lost (errno %d)",
             DisplayString(d), errno);
    if (x11_backend* b = backend_of(d)) b->lost();
    return 0;
}

// Instead of ending the process: the loops end it through WM_QUIT.
void on_io_exit(Display*, void* data) { static_cast<x11_backend*>(data)->lost(); }

// Null when the current backend is of another kind, in which case the functions built on it return
// 0 or false or do nothing.
x11_backend* in_force() { return dynamic_cast<x11_backend*>(&ui::current_backend()); }

std::once_flag g_handlers_once;

}  // namespace

// Returns null, after logging why, when there is no display or when its pixels are not 32-bit
// TrueColor; each refusal after the open closes the display again. On success the backend owns the
// connection and closes it.
std::unique_ptr<ui::backend> make_backend() {
    static const char name[] = "port::x11::make_backend";
    // Xlib's error handlers belong to the process, not to a display, so one call serves every
    // backend made later. They are set before the first connection is opened.
    std::call_once(g_handlers_once, [] {
        XSetErrorHandler(on_x_error);
        XSetIOErrorHandler(on_io_error);
    });
    const char* display = std::getenv("DISPLAY");
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        log_line(log_level::error, name, "display \"%s\" cannot be reached; the station runs headless",
                 display ? display : "");
        return nullptr;
    }
    int screen = DefaultScreen(d);
    int depth = DefaultDepth(d, screen);
    Visual* visual = DefaultVisual(d, screen);
    XVisualInfo vi{};
    // A default visual that is not TrueColor is replaced by a TrueColor one of the same depth if
    // the screen has one; the backend then makes its own colormap for it.
    if (visual->c_class != TrueColor && (depth == 24 || depth == 32) &&
        XMatchVisualInfo(d, screen, depth, TrueColor, &vi))
        visual = vi.visual;
    if ((depth != 24 && depth != 32) || visual->c_class != TrueColor) {
        log_line(log_level::error, name,
                 "display \"%s\" has depth %d, not a TrueColor depth of 24 or 32; the station runs headless",
                 DisplayString(d), depth);
        XCloseDisplay(d);
        return nullptr;
    }
    int formats = 0;
    int bpp = 0;
    // Depth is not storage size: a server may keep depth 24 in 24 or in 32 bits. The writers here
    // step 4 bytes a pixel, so anything but 32 is refused. bpp stays 0 if the depth is not listed,
    // and that is refused too.
    if (XPixmapFormatValues* f = XListPixmapFormats(d, &formats)) {
        for (int i = 0; i < formats; ++i)
            if (f[i].depth == depth) bpp = f[i].bits_per_pixel;
        XFree(f);
    }
    if (bpp != 32) {
        log_line(log_level::error, name, "display \"%s\" stores depth %d in %d bits, not 32; the station runs headless",
                 DisplayString(d), depth, bpp);
        XCloseDisplay(d);
        return nullptr;
    }
    visual_layout layout;
    unsigned long masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
    for (int i = 0; i < 3; ++i) {
        layout.shift[i] = low_bit(masks[i]);
        layout.bits[i] = bit_count(masks[i]);
    }
    // True when the server and the host differ in byte order.
    layout.swap = (ImageByteOrder(d) == LSBFirst) != host_little_endian();
    // With these masks a pixel is 0x00RRGGBB, which a little-endian host stores as the bytes B, G,
    // R, x: just the layout of bgrx32. 0x123456 lies in memory as 56 34 12 00.
    layout.direct = !layout.swap && host_little_endian() && masks[0] == 0xFF0000 && masks[1] == 0xFF00 &&
                    masks[2] == 0xFF;
    // Without monitors of its own the station takes the X screen as one.
    if (config_value("display.monitors").empty())
        set_monitors({monitor_rect{0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)}});
    return std::unique_ptr<ui::backend>(new x11_backend(d, visual, depth, layout));
}

// Registers the maker without connecting; the display is opened when the maker is called.
void install() { ui::set_display_backend_maker(make_backend); }

unsigned long window_of(ui::surface_id s) {
    x11_backend* b = in_force();
    return b ? b->window_of(s) : 0;
}

bool presents_shared() {
    x11_backend* b = in_force();
    return b && b->shared();
}

long store_puts() {
    x11_backend* b = in_force();
    return b ? b->from_stores() : 0;
}

void sync() {
    if (x11_backend* b = in_force()) b->round_trip();
}

}  // namespace x11
}  // namespace port
