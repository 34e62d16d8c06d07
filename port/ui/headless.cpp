// The headless backend: monitors from the screens configuration, surfaces
// and pointer warps kept as records of what was asked and presented, no
// input of its own (the test kit's script feeds the input queue directly).
#include <map>
#include <mutex>

#include "port/ui/backend.h"
#include "port/ui/screens.h"

namespace port {
namespace ui {
namespace {

using namespace win;

BOOL add_monitor(HMONITOR m, HDC, RECT*, LPARAM data) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoA(m, &info)) return TRUE;
    auto* out = reinterpret_cast<std::vector<monitor>*>(data);
    out->push_back(monitor{info.rcMonitor, (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
    return TRUE;
}

class headless final : public backend {
public:
    const char* name() const override { return "headless"; }

    std::vector<monitor> monitors() override {
        std::vector<monitor> out;
        EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&out));
        return out;
    }

    surface_id create_toplevel(const toplevel_desc& desc) override {
        std::lock_guard<std::mutex> hold(lock_);
        surface_id id = ++next_;
        headless_surface& s = surfaces_[id];
        s.live = true;
        s.rect = desc.rect;
        s.title = desc.title;
        return id;
    }
    void configure(surface_id id, RECT rect, surface_id) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (headless_surface* s = find(id)) s->rect = rect;
    }
    void show(surface_id id, bool shown) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (headless_surface* s = find(id)) s->shown = shown;
    }
    void set_title(surface_id id, std::string_view title) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (headless_surface* s = find(id)) s->title = std::string(title);
    }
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
    int wait_fd() override { return -1; }
    void drain(input_sink&) override {}
    void offer_clipboard(const clip_store&) override {}
    void destroy(surface_id id) override {
        std::lock_guard<std::mutex> hold(lock_);
        surfaces_.erase(id);
    }

    headless_surface state(surface_id id) {
        std::lock_guard<std::mutex> hold(lock_);
        headless_surface* s = find(id);
        return s ? *s : headless_surface{};
    }
    headless_pointer pointer() {
        std::lock_guard<std::mutex> hold(lock_);
        return pointer_;
    }

private:
    headless_surface* find(surface_id id) {
        auto it = surfaces_.find(id);
        return it == surfaces_.end() ? nullptr : &it->second;
    }

    std::mutex lock_;
    surface_id next_ = 0;
    std::map<surface_id, headless_surface> surfaces_;
    headless_pointer pointer_;
};

}  // namespace

std::unique_ptr<backend> make_headless_backend() { return std::unique_ptr<backend>(new headless); }

headless_surface headless_state(surface_id s) {
    auto* h = dynamic_cast<headless*>(&current_backend());
    return h ? h->state(s) : headless_surface{};
}

headless_pointer headless_pointer_state() {
    auto* h = dynamic_cast<headless*>(&current_backend());
    return h ? h->pointer() : headless_pointer{};
}

}  // namespace ui
}  // namespace port
