// The bundles of the loaded modules and the loaders over them.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "port/core/handles.h"
#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/core/unicode.h"
#include "port/res/builtin.h"
#include "port/res/bundle.h"
#include "port/res/res.h"
#include "port/sys/modules.h"

namespace port {
namespace res {
namespace {

using namespace win;

// Larger requested sizes are refused rather than allocated.
constexpr int max_requested_side = 4096;

// One stored size of a bitmap, icon or cursor. png points into the module's bundle data, and w and
// h come from the index until the first decode confirms them.
struct picture {
    const uint8_t* png = nullptr;
    size_t size = 0;
    int w = 0, h = 0, hot_x = 0, hot_y = 0;
    bool decoded = false;
    std::vector<uint32_t> argb;  // decoded once, on first load
};

// Identifies a shared image by kind, key_of name and the size as asked for, not the size
// delivered. A load with 0 x 0 and one with 32 x 32 are separate entries even when both give the
// same pixels.
struct shared_key {
    uint32_t kind;
    std::string key;
    int w, h;
    bool operator==(const shared_key& o) const { return kind == o.kind && w == o.w && h == o.h && key == o.key; }
};

// The shifts only spread the fields over the hash; keys that collide are told apart by operator==.
struct shared_key_hash {
    size_t operator()(const shared_key& k) const {
        return std::hash<std::string>()(k.key) ^ (size_t(k.kind) << 1) ^ (size_t(k.w) << 8) ^ (size_t(k.h) << 20);
    }
};

// The object behind an HACCEL. It owns its entries, so it does not depend on the bundle they were
// loaded from.
struct accel_obj {
    std::vector<ACCEL> entries;
    // DestroyAcceleratorTable accepts a table only when this is set; a loaded one goes away in
    // unregister_bundle.
    bool created = false;  // by CreateAcceleratorTable, not loaded
};

// What one module registered, along with what has been made from it so far. The string_views and
// picture::png point into the module's own data, so that data must stay in place until
// unregister_bundle. While the bundle is registered, its maps are read and changed under
// module_bundles::lock.
struct bundle {
    std::string module_name;
    uint32_t module_id = 0;
    const unsigned char* data = nullptr;
    // By kind and key ("#5" or an upper-case name); the vector holds the stored sizes in index
    // order.
    std::map<std::pair<uint32_t, std::string>, std::vector<picture>> pictures;
    std::unordered_map<uint32_t, std::string_view> strings;
    std::map<uint32_t, std::string_view> dialogs;
    // Templates already parsed by dialog_template; a form owns its strings and can outlive the
    // bundle.
    std::unordered_map<uint32_t, std::shared_ptr<const dialog_form>> parsed;
    std::unordered_map<uint32_t, std::vector<ACCEL>> accelerators;
    // The handle already made for a table id, so that repeated loads return the same one.
    std::unordered_map<uint32_t, uint32_t> accel_handles;
    std::map<std::string, std::string_view> versions;
    // The images made with LR_SHARED. An id here may have gone stale, so LoadImage asks still_live
    // before reusing it.
    std::unordered_map<shared_key, uint32_t, shared_key_hash> shared;
};

// The bundle each loaded module registered, by module and by bundle data.
struct module_bundles {
    std::mutex lock;
    std::unordered_map<uint32_t, std::shared_ptr<bundle>> by_module;
    // unregister_bundle is given just the data pointer, and this leads it back to the module. Both
    // maps must change together.
    std::unordered_map<const unsigned char*, uint32_t> by_data;
};

// Made on first use: libraries register before the program's own statics
// are constructed, and unregister after they are gone.
module_bundles& bundles() {
    static module_bundles* b = new module_bundles;
    return *b;
}

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes of 0x80 and above can be as plain char.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The lookup key of a picture: id 5 becomes "#5" and "logo" becomes "LOGO", so names match in any
// case. register_bundle_for builds its keys the same way, and the two must stay in step.
std::string key_of(resource_name n) { return n.is_id() ? "#" + std::to_string(n.id()) : upper(n.name()); }

// The name as log messages show it: an id plain, a name in quotes and in its given case.
std::string shown(resource_name n) { return n.is_id() ? std::to_string(n.id()) : std::string("\"") + n.name() + "\""; }

// A null module stands for the program itself, as on the platform. LoadImage and mapped_bitmap
// handle null before they get here and give the built-in pictures instead.
uint32_t module_id_of(HMODULE module) { return module ? module.id() : GetModuleHandle(nullptr).id(); }

// The bundle of a module, with the bundles lock held; null with 1813.
bundle* find_bundle(module_bundles& r, HMODULE module) {
    static const char name[] = "port::res::find_bundle";
    auto it = r.by_module.find(module_id_of(module));
    if (it == r.by_module.end()) {
        log_line(log_level::debug, name, "module %#x has no resources", module.id());
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    // A plain pointer: it holds only while the caller keeps the lock, since unregister_bundle may
    // drop the bundle afterwards.
    return it->second.get();
}

// 0 marks a type that is no picture; entry kinds start at 1, so it cannot be mistaken for one.
uint32_t kind_of_type(UINT type) {
    switch (type) {
        case IMAGE_BITMAP: return static_cast<uint32_t>(entry_kind::bitmap);
        case IMAGE_ICON: return static_cast<uint32_t>(entry_kind::icon);
        case IMAGE_CURSOR: return static_cast<uint32_t>(entry_kind::cursor);
        default: return 0;
    }
}

const char* kind_word(uint32_t kind) {
    switch (static_cast<entry_kind>(kind)) {
        case entry_kind::bitmap: return "bitmap";
        case entry_kind::icon: return "icon";
        case entry_kind::cursor: return "cursor";
        default: return "resource";
    }
}

// A picture scaled to the size asked for (0: the stored size), with its hot spot.
struct scaled {
    int w = 0, h = 0, hot_x = 0, hot_y = 0;
    std::vector<uint32_t> argb;
};

// Nearest-neighbour scaling. from must hold fw * fh pixels and no side may be 0. Source positions
// round down: from 16 to 32 columns, column 31 reads 31 * 16 / 32 = 15, so an index stays inside
// the source. The hot spot scales the same way: 8 of 16 becomes 16 of 32.
void scale_into(const std::vector<uint32_t>& from, int fw, int fh, int hx, int hy, int w, int h, scaled* out) {
    out->w = w;
    out->h = h;
    out->hot_x = static_cast<int>(int64_t(hx) * w / fw);
    out->hot_y = static_cast<int>(int64_t(hy) * h / fh);
    // The common case of an unchanged size is a plain copy; the picture keeps its own pixels for
    // later loads.
    if (w == fw && h == fh) {
        out->argb = from;
        return;
    }
    out->argb.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        size_t sy = static_cast<size_t>(int64_t(y) * fh / h);
        for (int x = 0; x < w; ++x)
            out->argb[static_cast<size_t>(y) * w + x] = from[sy * fw + static_cast<size_t>(int64_t(x) * fw / w)];
    }
}

// Finds, decodes (once) and scales a picture; the bundles lock is held.
bool load_picture(bundle& b, uint32_t kind, resource_name n, int w, int h, scaled* out) {
    static const char name[] = "port::res::load_picture";
    // Caps one result at 4096 * 4096 * 4 bytes, 64 MiB, and keeps negative sizes away from the
    // unsigned arithmetic in scale_into.
    if (w < 0 || h < 0 || w > max_requested_side || h > max_requested_side) {
        log_line(log_level::error, name, "size %d x %d refused", w, h);
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    auto it = b.pictures.find({kind, key_of(n)});
    if (it == b.pictures.end()) {
        log_line(log_level::debug, name, "module %s has no %s %s", b.module_name.c_str(), kind_word(kind),
                 shown(n).c_str());
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return false;
    }
    // The stored size nearest to the one asked for; the first for size 0.
    picture* best = &it->second.front();
    if (w || h) {
        long best_distance = -1;
        for (picture& p : it->second) {
            // A side given as 0 counts as a match, so only the other side decides. On a tie the
            // wider picture wins: asked for 24 x 24 with 16 x 16 and 32 x 32 stored, both are 16
            // away and 32 x 32 is shrunk, which loses less than enlarging.
            long d = std::labs(long(w ? w : p.w) - p.w) + std::labs(long(h ? h : p.h) - p.h);
            if (best_distance < 0 || d < best_distance || (d == best_distance && p.w > best->w)) {
                best = &p;
                best_distance = d;
            }
        }
    }
    // A failed decode is not remembered, so each later load of that picture tries again and logs
    // again.
    if (!best->decoded) {
        int dw = 0, dh = 0;
        std::string why;
        std::vector<uint32_t> argb;
        if (!png_decode(best->png, best->size, &dw, &dh, &argb, &why)) {
            log_line(log_level::error, name, "module %s %s %s: %s", b.module_name.c_str(), kind_word(kind),
                     shown(n).c_str(), why.c_str());
            SetLastError(ERROR_INVALID_DATA);
            return false;
        }
        // scale_into indexes the pixels by the size in the index; a picture that differs from it
        // could be read past its end.
        if (dw != best->w || dh != best->h) {
            log_line(log_level::error, name, "module %s %s %s: picture of %d x %d, indexed as %d x %d",
                     b.module_name.c_str(), kind_word(kind), shown(n).c_str(), dw, dh, best->w, best->h);
            SetLastError(ERROR_INVALID_DATA);
            return false;
        }
        best->argb = std::move(argb);
        best->decoded = true;
    }
    // A side of 0 takes the stored one on its own, so 48 x 0 from a 32 x 32 picture gives 48 x 32
    // and does not keep the proportions.
    scale_into(best->argb, best->w, best->h, best->hot_x, best->hot_y, w ? w : best->w, h ? h : best->h, out);
    return true;
}

// Clears the alpha byte for bitmap_from_rgb. It also lets mapped_bitmap compare a whole pixel with
// a plain colour.
std::vector<uint32_t> rgb_of(const std::vector<uint32_t>& argb) {
    std::vector<uint32_t> rgb(argb.size());
    for (size_t i = 0; i < argb.size(); ++i) rgb[i] = argb[i] & 0xFFFFFFu;
    return rgb;
}

// A bitmap loses its alpha and hot spot here and takes no notice of shared; icons and cursors
// carry all three into icon_from_argb.
uint32_t make_image(uint32_t kind, const scaled& s, bool shared) {
    if (kind == static_cast<uint32_t>(entry_kind::bitmap))
        return bitmap_from_rgb(s.w, s.h, rgb_of(s.argb).data()).id();
    return icon_from_argb(s.w, s.h, s.argb.data(), s.hot_x, s.hot_y, kind == static_cast<uint32_t>(entry_kind::cursor),
                          shared)
        .id();
}

// The program can delete a bitmap whose id is still in bundle::shared. Cursors count as icons
// because both use the same handle kind.
bool still_live(uint32_t kind, uint32_t id) {
    handle_kind want = kind == static_cast<uint32_t>(entry_kind::bitmap) ? handle_kind::bitmap : handle_kind::icon;
    return handle_kind_of(id) == want;
}

// A bitmap of the picture with exact colours mapped; a null module gives port/'s own.
HBITMAP mapped_bitmap(HMODULE module, resource_name n, const COLORMAP* maps, int count) {
    static const char name[] = "port::res::mapped_bitmap";
    std::vector<uint32_t> rgb;
    int w = 0, h = 0;
    if (!module) {
        std::vector<uint32_t> argb;
        // Built-in bitmaps have ids and no names, so a named request fails here.
        if (!n.is_id() || !builtin_bitmap(n.id(), &w, &h, &argb)) {
            log_line(log_level::debug, name, "no built-in bitmap %s", shown(n).c_str());
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
        rgb = rgb_of(argb);
    } else {
        module_bundles& r = bundles();
        // The lock covers the lookup and the decode and ends with this block. The pixels are
        // copied out first, so mapping colours and making the bitmap run without it.
        std::lock_guard<std::mutex> hold(r.lock);
        bundle* b = find_bundle(r, module);
        scaled s;
        if (!b || !load_picture(*b, static_cast<uint32_t>(entry_kind::bitmap), n, 0, 0, &s)) return nullptr;
        rgb = rgb_of(s.argb);
        w = s.w;
        h = s.h;
    }
    // The mappings are applied one after another to the whole picture, so a pixel changed by one
    // can match a later one. With a count of 0, as from LoadBitmap, the loop does nothing and maps
    // may be null.
    for (int i = 0; i < count; ++i) {
        // A select rather than a conditional store, which the compiler
        // vectorises: toolbar pictures are mapped by the hundred.
        const uint32_t from = gdi::rgb_of(maps[i].from), to = gdi::rgb_of(maps[i].to);
        for (uint32_t& c : rgb) c = c == from ? to : c;
    }
    return bitmap_from_rgb(w, h, rgb.data());
}

}  // namespace

// Checks and collects everything in a local bundle first and publishes it as the last step. One
// bad entry therefore leaves the module with no resources at all, and nobody sees a half-filled
// bundle. PNG data and dialog texts are not examined yet; their errors show up on first load.
bool register_bundle_for(HMODULE module, const unsigned char* data, std::size_t size, const char* module_name) {
    static const char name[] = "port::res::register_bundle";
    std::string shown_name = module_name ? module_name : "?";
    std::vector<bundle_entry> entries;
    std::string why;
    if (!module) {
        log_line(log_level::error, name, "module %s: no module handle; it has no resources", shown_name.c_str());
        return false;
    }
    if (!bundle_read(data, size, &entries, &why)) {
        log_line(log_level::error, name, "module %s: %s; it has no resources", shown_name.c_str(), why.c_str());
        return false;
    }
    auto b = std::make_shared<bundle>();
    b->module_name = shown_name;
    b->module_id = module.id();
    b->data = data;
    for (const bundle_entry& e : entries) {
        uint32_t kind = static_cast<uint32_t>(e.kind);
        switch (e.kind) {
            case entry_kind::bitmap:
            case entry_kind::icon:
            case entry_kind::cursor: {
                picture p;
                p.png = e.data;
                p.size = e.size;
                p.w = e.w;
                p.h = e.h;
                // Pulls a hot spot outside the picture back to its edge: x 40 in a width of 32
                // becomes 31. The inner max keeps the limit from going to -1 for a width of 0,
                // which is refused just below.
                p.hot_x = std::min<int>(e.hot_x, std::max(0, e.w - 1));
                p.hot_y = std::min<int>(e.hot_y, std::max(0, e.h - 1));
                // scale_into divides by these sides, so 0 must not get through. The upper limit is
                // the one png_decode applies.
                if (p.w <= 0 || p.h <= 0 || p.w > max_picture_side || p.h > max_picture_side) {
                    log_line(log_level::error, name, "module %s: %s of %d x %d refused; it has no resources",
                             shown_name.c_str(), kind_word(kind), p.w, p.h);
                    return false;
                }
                std::string key = e.name.empty() ? "#" + std::to_string(e.id) : upper(e.name);
                // Entries with the same kind and key are further sizes of one picture, and index
                // order decides which is first, the one load_picture takes for size 0.
                b->pictures[{kind, key}].push_back(std::move(p));
                break;
            }
            case entry_kind::string:
                // emplace keeps the first entry when an id appears twice. Dialogs and version
                // values below do the same.
                b->strings.emplace(e.id, std::string_view(reinterpret_cast<const char*>(e.data), e.size));
                break;
            case entry_kind::dialog:
                b->dialogs.emplace(e.id, std::string_view(reinterpret_cast<const char*>(e.data), e.size));
                break;
            case entry_kind::accelerators: {
                // An accelerator takes three u16 values, 6 bytes, so any other remainder means a
                // damaged table.
                if (e.size % 6 != 0) {
                    log_line(log_level::error, name, "module %s: accelerator table %u of %zu bytes; it has no resources",
                             shown_name.c_str(), e.id, e.size);
                    return false;
                }
                // The index operator creates the table even when it has no entries, so an empty
                // one can still be loaded. A second entry with the same id adds to the first.
                std::vector<ACCEL>& table = b->accelerators[e.id];
                for (size_t at = 0; at < e.size; at += 6) {
                    // Only the low byte of the flags is used. The bytes 09 00 43 00 2A 01 give
                    // flags 9, key 0x43 and command 0x12A.
                    const uint8_t* p = e.data + at;
                    table.push_back(ACCEL{static_cast<BYTE>(p[0]), static_cast<WORD>(p[2] | (p[3] << 8)),
                                          static_cast<WORD>(p[4] | (p[5] << 8))});
                }
                break;
            }
            case entry_kind::version:
                // The key is copied as written, so version lookups depend on case, unlike picture
                // names.
                b->versions.emplace(std::string(e.name), std::string_view(reinterpret_cast<const char*>(e.data), e.size));
                break;
        }
    }
    // Taken only now, as nothing above touches shared state.
    module_bundles& r = bundles();
    std::lock_guard<std::mutex> hold(r.lock);
    // A second registration fails and leaves the first in place, whether the module or the data is
    // the one repeated.
    if (r.by_module.count(module.id()) || r.by_data.count(data)) {
        log_line(log_level::error, name, "module %s already has resources", shown_name.c_str());
        return false;
    }
    r.by_module[module.id()] = b;
    r.by_data[data] = module.id();
    return true;
}

// For a caller that knows only its data: module_of finds the module from that address. If it gives
// none, register_bundle_for logs that and returns false.
bool register_bundle(const unsigned char* data, std::size_t size, const char* module) {
    return register_bundle_for(module_of(data), data, size, module);
}

// Takes the bundle out of both maps under the lock, then releases its handles without it. From the
// removal on, loads for this module find nothing, so no new handle can be added while the maps are
// walked. Unknown data is ignored, so calling it after a failed registration does no harm.
void unregister_bundle(const unsigned char* data) {
    // Keeps the bundle alive after it has left the map, until its handles are released.
    std::shared_ptr<bundle> gone;
    {
        module_bundles& r = bundles();
        std::lock_guard<std::mutex> hold(r.lock);
        auto it = r.by_data.find(data);
        if (it == r.by_data.end()) return;
        auto b = r.by_module.find(it->second);
        if (b != r.by_module.end()) {
            gone = b->second;
            r.by_module.erase(b);
        }
        r.by_data.erase(it);
    }
    if (!gone) return;
    // Its shared images and tables go with it: later calls on them fail.
    for (const auto& s : gone->shared) {
        if (s.first.kind == static_cast<uint32_t>(entry_kind::bitmap)) {
            // The program may have deleted the bitmap itself, so the id is checked before it is
            // used.
            if (handle_kind_of(s.second) == handle_kind::bitmap) DeleteObject(HGDIOBJ(s.second));
        } else {
            icon_release_shared(HICON(s.second));
        }
    }
    for (const auto& a : gone->accel_handles) handle_remove(a.second, handle_kind::accelerator);
}

// Returns a copy, because the stored view points into the module's data and would dangle once the
// module is gone. With no value, the last error tells a module without resources from a missing
// id.
std::optional<std::string> string(HMODULE module, UINT id) {
    static const char name[] = "port::res::string";
    module_bundles& r = bundles();
    std::lock_guard<std::mutex> hold(r.lock);
    bundle* b = find_bundle(r, module);
    if (!b) return std::nullopt;
    auto it = b->strings.find(id);
    if (it == b->strings.end()) {
        log_line(log_level::debug, name, "module %s has no string %u", b->module_name.c_str(), id);
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return std::nullopt;
    }
    return std::string(it->second);
}

// Parses a template on its first request and hands out the same read-only form from then on. The
// parse runs under the lock, so two threads cannot both do it. The caller's shared_ptr keeps the
// form valid after the module unregisters.
std::shared_ptr<const dialog_form> dialog_template(HMODULE module, UINT id) {
    static const char name[] = "port::res::dialog_template";
    module_bundles& r = bundles();
    std::lock_guard<std::mutex> hold(r.lock);
    bundle* b = find_bundle(r, module);
    if (!b) return nullptr;
    auto done = b->parsed.find(id);
    if (done != b->parsed.end()) return done->second;
    auto it = b->dialogs.find(id);
    if (it == b->dialogs.end()) {
        log_line(log_level::debug, name, "module %s has no dialog %u", b->module_name.c_str(), id);
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    auto form = std::make_shared<dialog_form>();
    int line = 0;
    std::string why;
    if (!dialog_parse(it->second, form.get(), &line, &why)) {
        log_line(log_level::error, name, "module %s dialog %u line %d: %s", b->module_name.c_str(), id, line,
                 why.c_str());
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // Only a good parse is kept; a broken template is parsed and logged again on each request.
    b->parsed[id] = form;
    return form;
}

std::optional<std::string> version_value(HMODULE module, const char* key) {
    static const char name[] = "port::res::version_value";
    module_bundles& r = bundles();
    std::lock_guard<std::mutex> hold(r.lock);
    bundle* b = find_bundle(r, module);
    if (!b) return std::nullopt;
    // A null key is looked up as the empty one.
    auto it = b->versions.find(key ? key : "");
    if (it == b->versions.end()) {
        log_line(log_level::debug, name, "module %s has no version value \"%s\"", b->module_name.c_str(),
                 key ? key : "");
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return std::nullopt;
    }
    return std::string(it->second);
}

// The ids come in ascending order because dialogs is a std::map. A module without a bundle gives
// an empty list, with the last error set by find_bundle.
std::vector<UINT> dialog_ids(HMODULE module) {
    module_bundles& r = bundles();
    std::lock_guard<std::mutex> hold(r.lock);
    std::vector<UINT> ids;
    bundle* b = find_bundle(r, module);
    if (b)
        for (const auto& d : b->dialogs) ids.push_back(d.first);
    return ids;
}

}  // namespace res

namespace win {

// With a null module it serves the built-in pictures and ignores size and flags. Otherwise it
// looks for a shared image first, then lets load_picture find, decode and scale, and make_image
// create the handle. Without LR_SHARED each call makes a new image.
image_handle LoadImage(HMODULE module, resource_name n, UINT type, int w, int h, UINT flags) {
    static const char name[] = "port::LoadImage";
    uint32_t kind = res::kind_of_type(type);
    if (!kind || (!n.is_id() && !n.name())) {
        log_line(log_level::error, name, "image type %u or its name refused", type);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!module) {
        // mapped_bitmap with no mappings takes the built-in route for a null module and sets the
        // last error itself.
        if (type == IMAGE_BITMAP) return image_handle(res::mapped_bitmap(module, n, nullptr, 0).id());
        // The icon and cursor numbers overlap (IDI_QUESTION, IDC_WAIT): the type tells.
        const bool icon = type == IMAGE_ICON;
        uint32_t made = !n.is_id() ? 0 : icon ? res::builtin_icon(n.id()).id() : res::builtin_cursor(n.id()).id();
        if (!made) {
            log_line(log_level::debug, name, "no built-in %s %s", icon ? "icon" : "cursor", res::shown(n).c_str());
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        }
        return image_handle(made);
    }
    bool shared = (flags & LR_SHARED) != 0;
    res::module_bundles& r = res::bundles();
    // Held to the end, so two threads asking for the same shared image cannot both make one.
    std::lock_guard<std::mutex> hold(r.lock);
    res::bundle* b = res::find_bundle(r, module);
    if (!b) return nullptr;
    res::shared_key key{kind, res::key_of(n), w, h};
    if (shared) {
        auto it = b->shared.find(key);
        // A stale id is passed over, and the new one replaces it under the same key below.
        if (it != b->shared.end() && res::still_live(kind, it->second)) return image_handle(it->second);
    }
    res::scaled s;
    if (!res::load_picture(*b, kind, n, w, h, &s)) return nullptr;
    uint32_t id = res::make_image(kind, s, shared);
    // A failed creation gives 0 and is not stored, so the next call tries again.
    if (id && shared) b->shared[key] = id;
    return image_handle(id);
}

// Each call makes a new bitmap that the caller must delete, unlike the shared results of LoadIcon
// and LoadCursor.
HBITMAP LoadBitmap(HMODULE module, resource_name n) {
    return res::mapped_bitmap(module, n, nullptr, 0);
}

// Size 0 x 0 takes the first stored size. Being shared, repeated calls return the same handle,
// which the caller must not destroy.
HICON LoadIcon(HMODULE module, resource_name n) { return HICON(LoadImage(module, n, IMAGE_ICON, 0, 0, LR_SHARED)); }

HCURSOR LoadCursor(HMODULE module, resource_name n) {
    return HCURSOR(LoadImage(module, n, IMAGE_CURSOR, 0, 0, LR_SHARED));
}

HBITMAP CreateMappedBitmap(HMODULE module, int id, UINT flags, const COLORMAP* maps, int count) {
    static const char name[] = "port::CreateMappedBitmap";
    // No mappings with a null pointer is allowed and gives the picture unchanged.
    if (count < 0 || (count > 0 && !maps)) {
        log_line(log_level::error, name, "%d colour mappings refused", count);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return res::mapped_bitmap(module, MAKEINTRESOURCE(id), maps, count);
}

// Copies a string into the caller's buffer and returns its length without the closing zero. 0
// means failure, but also a stored string that is empty; the last error is not touched in that
// case. On failure the buffer is left as it was.
int LoadString(HMODULE module, UINT id, char* buffer, int max) {
    static const char name[] = "port::LoadString";
    if (!buffer || max <= 0) {
        log_line(log_level::error, name, "no buffer for string %u", id);
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    res::module_bundles& r = res::bundles();
    std::lock_guard<std::mutex> hold(r.lock);
    res::bundle* b = res::find_bundle(r, module);
    if (!b) return 0;
    auto it = b->strings.find(id);
    if (it == b->strings.end()) {
        log_line(log_level::debug, name, "module %s has no string %u", b->module_name.c_str(), id);
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    std::string_view text = it->second;
    // One byte is kept for the closing zero, so max 8 leaves 7 bytes of text. The views are not
    // zero-terminated, so the length must come from here and the zero is added by hand.
    size_t n = port::utf8_cut(text, static_cast<size_t>(max) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

// Returns one handle per table of a module and makes it on the first call. The entries are copied
// into the handle's object.
HACCEL LoadAccelerators(HMODULE module, resource_name n) {
    static const char name[] = "port::LoadAccelerators";
    res::module_bundles& r = res::bundles();
    std::lock_guard<std::mutex> hold(r.lock);
    res::bundle* b = res::find_bundle(r, module);
    if (!b) return nullptr;
    // Tables are stored by id alone, so a name ends in the not-found path, and n.id() is used
    // below only for a real id.
    auto table = n.is_id() ? b->accelerators.find(n.id()) : b->accelerators.end();
    if (table == b->accelerators.end()) {
        log_line(log_level::debug, name, "module %s has no accelerator table %s", b->module_name.c_str(),
                 res::shown(n).c_str());
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // The handle is tested as well as the map entry; if it is no longer an accelerator handle, a
    // new one is made and replaces it.
    auto made = b->accel_handles.find(n.id());
    if (made != b->accel_handles.end() && handle_kind_of(made->second) == handle_kind::accelerator)
        return HACCEL(made->second);
    auto object = std::make_shared<res::accel_obj>();
    object->entries = table->second;
    uint32_t id = handle_insert(handle_kind::accelerator, std::move(object));
    if (!id) {
        log_line(log_level::error, name, "no handle for accelerator table %u", n.id());
        return nullptr;
    }
    b->accel_handles[n.id()] = id;
    return HACCEL(id);
}

int CopyAcceleratorTable(HACCEL table, ACCEL* out, int count) {
    static const char name[] = "port::CopyAcceleratorTable";
    // The returned pointer keeps the table alive during the copy even if another thread removes
    // the handle.
    auto object = handle_get<res::accel_obj>(table.id(), handle_kind::accelerator);
    if (!object) {
        log_line(log_level::error, name, "no such accelerator table %#x", table.id());
        return 0;
    }
    int n = static_cast<int>(object->entries.size());
    // A null buffer asks for the number of entries, so a caller can size its array first.
    if (!out) return n;
    // Copies what fits: of 5 entries, a count of 3 gives 3 and a negative count gives 0.
    n = std::min(n, std::max(count, 0));
    std::copy(object->entries.begin(), object->entries.begin() + n, out);
    return n;
}

// Copies the entries, so the caller's array may go away after the call. The caller owns the handle
// and releases it with DestroyAcceleratorTable.
HACCEL CreateAcceleratorTable(const ACCEL* entries, int count) {
    static const char name[] = "port::CreateAcceleratorTable";
    if (!entries || count <= 0) {
        log_line(log_level::error, name, "no entries (%d)", count);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_shared<res::accel_obj>();
    object->entries.assign(entries, entries + count);
    // Set before the object is handed to the handle table, so it is complete when the handle
    // becomes visible.
    object->created = true;
    uint32_t id = handle_insert(handle_kind::accelerator, std::move(object));
    if (!id) log_line(log_level::error, name, "no handle for a table of %d entries", count);
    return HACCEL(id);
}

// Removes only tables made by CreateAcceleratorTable. A loaded one is shared by all its callers
// through bundle::accel_handles, so destroying it for one would break it for the others.
BOOL DestroyAcceleratorTable(HACCEL table) {
    static const char name[] = "port::DestroyAcceleratorTable";
    auto object = handle_get<res::accel_obj>(table.id(), handle_kind::accelerator);
    if (!object) {
        log_line(log_level::error, name, "no such accelerator table %#x", table.id());
        SetLastError(ERROR_INVALID_ACCEL_HANDLE);
        return FALSE;
    }
    if (!object->created) {
        log_line(log_level::error, name, "table %#x belongs to its module and stays", table.id());
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    handle_remove(table.id(), handle_kind::accelerator);
    return TRUE;
}

}  // namespace win
}  // namespace port
