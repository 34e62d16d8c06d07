// FreeType faces, the face map, metrics from the OS/2 and hhea tables,
// hinted glyphs rotated by quarter turns, and their bounded caches.
#include "port/text/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "port/core/config.h"
#include "port/core/port_log.h"

namespace port {
namespace text {
namespace {

constexpr size_t max_faces = 48;     // sized faces kept (font choosers follow every canvas size)
constexpr size_t max_glyphs = 1024;  // glyphs kept per sized face

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

FT_Library library() {
    // Initialised once; a failed start is kept as null, so it is logged once and each later
    // open_face_file gives null.
    static FT_Library lib = [] {
        static const char name[] = "port::text::library";
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) {
            log_line(log_level::error, name, "FreeType did not start");
            return static_cast<FT_Library>(nullptr);
        }
        return l;
    }();
    return lib;
}

// Guards the face table and every FreeType call on a shared face (the
// library and a face's active size are not safe to share across threads).
std::recursive_mutex& face_lock() {
    // Recursive because locked code locks again: usable holds it while calling open_face, and
    // cache_clear holds it while destructors of sizes and faces take it.
    static std::recursive_mutex m;
    return m;
}

// One FreeType face per file for the whole process: opening a face maps and
// parses the file, and the station asks for the same few files at dozens of
// sizes, so each size is an FT_Size of the one face instead of a face of its own.
struct face_record {
    FT_Face face = nullptr;
    ~face_record() {
        if (!face) return;
        // The last owner may let go outside the lock, so the destructor takes it itself.
        std::lock_guard<std::recursive_mutex> hold(face_lock());
        FT_Done_Face(face);
    }
};
using face_ptr = std::shared_ptr<face_record>;

std::atomic<size_t> files_opened{0};

struct face_table {
    // Keyed by the path as given, so two spellings of one file would be opened twice.
    std::map<std::string, face_ptr> open;  // null: the file is no usable face
};
face_table& faces() {
    static face_table t;
    return t;
}

face_ptr open_face_file(const std::string& file) {
    FT_Library lib = library();
    FT_Face f = nullptr;
    if (!lib || file.empty()) return nullptr;
    // Counts attempts, including files FreeType then rejects.
    ++files_opened;
    if (FT_New_Face(lib, file.c_str(), 0, &f) != 0) return nullptr;
    // Owned from here on, so the early return below closes the face through the record's
    // destructor.
    auto out = std::make_shared<face_record>();
    out->face = f;
    // A face without the Windows metrics or a Unicode map is of no use here.
    if (!FT_Get_Sfnt_Table(f, FT_SFNT_OS2) || !FT_Get_Sfnt_Table(f, FT_SFNT_HHEA) || f->units_per_EM == 0 ||
        FT_Select_Charmap(f, FT_ENCODING_UNICODE) != 0)
        return nullptr;
    return out;
}

// The process's face of a file, opened at its first use; null when unusable.
face_ptr open_face(const std::string& file) {
    std::lock_guard<std::recursive_mutex> hold(face_lock());
    auto& t = faces().open;
    auto it = t.find(file);
    if (it != t.end()) return it->second;
    face_ptr f = open_face_file(file);
    // Failures are stored as null too, so a bad file is tried once until cache_clear.
    t.emplace(file, f);
    return f;
}

// Files of the font folder by lower-case name, sub-folders included.
const std::map<std::string, std::string>& folder_files() {
    static std::map<std::string, std::string> files;
    static std::string scanned_folder;
    std::string folder = config_value("font.folder", "/usr/share/fonts/truetype");
    // Scans again when the setting changes, and on each call while nothing has been found. A
    // rescan empties the map in place, so references into it do not survive a change of folder.
    if (folder == scanned_folder && !files.empty()) return files;
    files.clear();
    scanned_folder = folder;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::string ext = lower(it->path().extension().string());
        if (ext != ".ttf" && ext != ".otf") continue;
        // emplace keeps the first file met when two sub-folders hold the same name.
        files.emplace(lower(it->path().filename().string()), it->path().string());
    }
    return files;
}

std::string find(const std::string& file_name) {
    const auto& files = folder_files();
    auto it = files.find(lower(file_name));
    return it == files.end() ? std::string() : it->second;
}

std::string usable(const std::string& path) {
    static const char name[] = "port::text::face_file";
    if (path.empty()) return path;
    std::lock_guard<std::recursive_mutex> hold(face_lock());
    // Must be read before open_face, which adds the path to the table; this is what limits the
    // message to the first failure of a file.
    const bool known = faces().open.count(path) != 0;
    if (open_face(path)) return path;
    if (!known) log_line(log_level::error, name, "\"%s\" is no usable face; DejaVu Sans stands in", path.c_str());
    return std::string();
}

std::string fallback_file(bool bold) {
    std::string f = usable(find(bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf"));
    // A missing bold file gives the regular one rather than no face at all.
    if (f.empty() && bold) f = usable(find("DejaVuSans.ttf"));
    return f;
}

}  // namespace

std::string face_file(const std::string& face, int weight) {
    std::string n = lower(face);
    bool bold = weight >= 600;
    // A " bold" suffix counts as weight: "Arial Bold" at weight 400 becomes "arial" with bold set.
    // The size test leaves a name that is nothing but the suffix alone.
    if (n.size() > 5 && n.compare(n.size() - 5, 5, " bold") == 0) {
        bold = true;
        n.resize(n.size() - 5);
    }
    std::string family;
    if (n.empty() || n == "arial" || n == "helvetica" || n == "ms sans serif" || n == "ms shell dlg" || n == "system")
        family = "LiberationSans";
    else if (n == "courier new" || n == "courier")
        family = "LiberationMono";
    else if (n == "times new roman")
        family = "LiberationSerif";
    std::string path;
    if (!family.empty()) {
        path = usable(find(family + (bold ? "-Bold.ttf" : "-Regular.ttf")));
    } else {
        // Any other name: the family of that name, spaces left out.
        std::string stem;
        // The stem is already lower case, like the keys of folder_files. "Open Sans" at weight 700
        // tries opensans-bold.ttf, opensansbold.ttf, opensans-regular.ttf, opensans.ttf and
        // opensans-book.ttf, and the first usable one wins.
        for (char c : n)
            if (c != ' ') stem += c;
        const char* styles[] = {"-regular", "", "-book"};
        const char* bold_styles[] = {"-bold", "bold"};
        if (bold)
            for (const char* s : bold_styles)
                if (path.empty()) path = usable(find(stem + s + ".ttf"));
        for (const char* s : styles)
            if (path.empty()) path = usable(find(stem + s + ".ttf"));
    }
    if (path.empty()) path = fallback_file(bold);
    return path;
}

// One size of a shared face; dropped before the face it belongs to.
struct face_size {
    // Keeps the FT_Face alive while size exists: the destructor body frees the size before this
    // member is released.
    face_ptr face;
    FT_Size size = nullptr;
    face_size() = default;
    face_size(const face_size&) = delete;
    face_size& operator=(const face_size&) = delete;
    ~face_size() {
        if (size) {
            std::lock_guard<std::recursive_mutex> hold(face_lock());
            FT_Done_Size(size);
        }
    }
    explicit operator bool() const { return size != nullptr; }
    // The face with this size active; the caller holds face_lock().
    FT_Face use() const {
        FT_Activate_Size(size);
        return face->face;
    }
};
std::vector<std::string> face_names() {
    // The set both sorts the names and drops duplicates.
    std::set<std::string> names = {"Arial", "Courier New", "Times New Roman"};
    for (const auto& f : folder_files()) {
        const std::string& n = f.first;
        // 12 is the length of "-regular.ttf"; a file named just that has no family part and is
        // skipped.
        if (n.size() <= 12 || n.compare(n.size() - 12, 12, "-regular.ttf") != 0) continue;
        face_ptr face = open_face(f.second);
        if (face && face->face->family_name) names.insert(face->face->family_name);
    }
    return std::vector<std::string>(names.begin(), names.end());
}

class sized_face {
public:
    face_size face, fallback;
    metrics m;
    int turns = 0;
    bool mono = false;
    std::unordered_map<uint32_t, glyph> glyphs;
    // Points into glyphs. An unordered_map does not move its elements when it grows, so these stay
    // valid until glyphs is cleared, and both must be cleared together.
    const glyph* ascii[128] = {};  // the common codes without hashing
};

namespace {

struct cache_entry {
    std::string key;
    std::shared_ptr<sized_face> face;
};
std::list<cache_entry>& cache() {
    static std::list<cache_entry> c;
    return c;
}

// A new size of the process's face of a file, made active.
bool new_size(face_size& out, const std::string& file) {
    out.face = open_face(file);
    if (!out.face) return false;
    // On failure both members are reset, so out tests false and holds no face.
    if (FT_New_Size(out.face->face, &out.size) != 0) {
        out.size = nullptr;
        out.face.reset();
        return false;
    }
    FT_Activate_Size(out.size);
    return true;
}

// Quarter turn counter-clockwise on the screen (y down): (x, y) -> (y, -x).
void rotate(glyph& g) {
    std::vector<uint8_t> out(g.coverage.size());
    int32_t w = g.width, h = g.height;
    // Output row r is source column w-1-r, so the rightmost column becomes the top row: a 2 x 1
    // glyph "A B" turns into a 1 x 2 glyph with B above A.
    for (int32_t r = 0; r < w; ++r)
        for (int32_t c = 0; c < h; ++c)
            out[static_cast<size_t>(r) * h + c] = g.coverage[static_cast<size_t>(c) * w + (w - 1 - r)];
    // Old values are saved first because each assignment feeds on the others. With left 1, top 10,
    // width 6 and height 10, the box spans x 1 to 7 and y -10 to 0; turned, it spans x -10 to 0
    // and y -7 to -1, hence left -10 and top 7. An advance of (8, 0) becomes (0, -8), up the
    // screen.
    int32_t left = g.left, top = g.top;
    g.left = -top;
    g.top = left + w;
    g.width = h;
    g.height = w;
    g.coverage.swap(out);
    int32_t ax = g.advance_x, ay = g.advance_y;
    g.advance_x = ay;
    g.advance_y = -ax;
}

}  // namespace

std::shared_ptr<sized_face> open_sized(const size_request& rq) {
    static const char name[] = "port::text::open_sized";
    // Each input that changes the glyphs must be in the key. The mask folds turns into 0 to 3, so
    // 4 shares an entry with 0, and -1 with 3.
    std::string key = rq.file + "|" + std::to_string(rq.lf_height) + "|" + std::to_string(rq.lf_width) + "|" +
                      std::to_string(rq.quarter_turns & 3) + "|" + (rq.mono ? "m" : "g");
    std::lock_guard<std::recursive_mutex> hold(face_lock());
    auto& c = cache();
    for (auto it = c.begin(); it != c.end(); ++it) {
        if (it->key != key) continue;
        c.splice(c.begin(), c, it);  // most recent first
        return c.front().face;
    }
    auto f = std::make_shared<sized_face>();
    if (!new_size(f->face, rq.file)) {
        log_line(log_level::error, name, "\"%s\" cannot be opened as a face", rq.file.c_str());
        return nullptr;
    }
    FT_Face face = f->face.use();
    // Neither table can be null here: open_face_file rejects a face that lacks one of them.
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    double upem = face->units_per_EM;
    double win_asc = os2->usWinAscent, win_desc = os2->usWinDescent;
    // The sum is a divisor below for a positive height.
    if (win_asc + win_desc <= 0) {
        log_line(log_level::error, name, "\"%s\" has no Windows ascent or descent", rq.file.c_str());
        return nullptr;
    }
    // A height of 0 is taken as an em of 13 pixels.
    int32_t h = rq.lf_height == 0 ? -13 : rq.lf_height;
    double em;
    metrics& m = f->m;
    // Negative heights give the em, positive ones the whole cell. With 2048 units per em, ascent
    // 1854 and descent 434, -16 gives ascent 14, descent 3 and height 17. +16 gives an em of about
    // 14.3, ascent 13 and descent 3.
    if (h < 0) {
        em = -static_cast<double>(h);
        m.ascent = static_cast<int32_t>(std::lround(win_asc * em / upem));
        m.descent = static_cast<int32_t>(std::lround(win_desc * em / upem));
    } else {
        em = h * upem / (win_asc + win_desc);
        m.ascent = static_cast<int32_t>(std::lround(win_asc * h / (win_asc + win_desc)));
        // Taken as the remainder, so rounding cannot make the cell differ from the requested
        // height.
        m.descent = h - m.ascent;
    }
    m.height = m.ascent + m.descent;
    m.internal_leading = std::max<int32_t>(0, m.height - static_cast<int32_t>(std::lround(em)));
    m.external_leading = static_cast<int32_t>(std::lround(hhea->Line_Gap * em / upem));
    double xem = em;
    // Scales only the horizontal em, so that the average character comes out at lf_width: with an
    // average of 1024 units in an em of 2048, a width of 10 needs a horizontal em of 20 pixels.
    if (rq.lf_width > 0 && os2->xAvgCharWidth > 0) xem = rq.lf_width * upem / os2->xAvgCharWidth;
    m.ave_width = rq.lf_width > 0 ? rq.lf_width : static_cast<int32_t>(std::lround(os2->xAvgCharWidth * xem / upem));
    m.max_width = static_cast<int32_t>(std::lround((face->bbox.xMax - face->bbox.xMin) * xem / upem));
    if (em < 1 || em > 4096 || xem < 1 || xem > 16384) {
        log_line(log_level::error, name, "size %d x %d out of range", rq.lf_height, rq.lf_width);
        return nullptr;
    }
    auto size = [&](FT_Face fc) {
        // FreeType takes sizes in 1/64 point, and at 72 dpi a point is a pixel: an em of 16 is
        // passed as 1024.
        return FT_Set_Char_Size(fc, static_cast<FT_F26Dot6>(std::lround(xem * 64)),
                                static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72) == 0;
    };
    if (!size(face)) {
        log_line(log_level::error, name, "\"%s\" refuses size %d", rq.file.c_str(), rq.lf_height);
        return nullptr;
    }
    std::string fb = fallback_file(false);
    // No fallback is set up when the face is itself the fallback file. A fallback that fails to
    // open or to take the size is dropped, and the face is still returned without one.
    if (!fb.empty() && fb != rq.file && new_size(f->fallback, fb) && !size(f->fallback.use())) {
        FT_Done_Size(f->fallback.size);
        f->fallback.size = nullptr;
        f->fallback.face.reset();
    }
    f->turns = rq.quarter_turns & 3;
    f->mono = rq.mono;
    c.push_front(cache_entry{key, f});
    // Drops the least recently used entry. Holders of its shared_ptr keep a working face, but a
    // later request for that key builds a second one.
    if (c.size() > max_faces) c.pop_back();
    return f;
}

const metrics& face_metrics(const sized_face& f) { return f.m; }

// The min keeps the unsigned subtraction from wrapping below zero.
size_t face_glyph_room(const sized_face& f) { return max_glyphs - std::min(f.glyphs.size(), max_glyphs); }

const glyph& face_glyph(sized_face& f, uint32_t code) {
    if (code < 128 && f.ascii[code]) return *f.ascii[code];
    auto it = f.glyphs.find(code);
    if (it != f.glyphs.end()) return it->second;
    if (f.glyphs.size() >= max_glyphs) {
        // Ends the life of each glyph reference handed out so far for this face. Callers that hold
        // several must ask face_glyph_room first.
        f.glyphs.clear();
        std::fill(std::begin(f.ascii), std::end(f.ascii), nullptr);
    }
    // Inserted before loading, so a glyph that fails to load is cached as an empty one with
    // present false and is not tried again until the cache is cleared.
    glyph& g = f.glyphs[code];
    if (code < 128) f.ascii[code] = &g;
    std::lock_guard<std::recursive_mutex> hold(face_lock());
    // The FT_Face is shared by all sizes of the file, so another size may have been active since
    // the last call.
    FT_Face face = f.face.use();
    FT_UInt index = FT_Get_Char_Index(face, code);
    if (index == 0 && f.fallback) {
        // Looking up an index does not depend on the size, so the fallback's size is activated
        // only when its glyph is used.
        FT_UInt fb = FT_Get_Char_Index(f.fallback.face->face, code);
        if (fb != 0) {
            face = f.fallback.use();
            index = fb;
        }
    }
    // Index 0 is the face's own missing-glyph shape; it is still rendered below, while present
    // tells the caller that the character was not found.
    g.present = index != 0;
    FT_Int32 load = f.mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL;
    if (FT_Load_Glyph(face, index, load) != 0 ||
        FT_Render_Glyph(face->glyph, f.mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) {
        g.present = false;
        return g;
    }
    FT_GlyphSlot s = face->glyph;
    const FT_Bitmap& bm = s->bitmap;
    // Rounds 26.6 fixed point to whole pixels: 600 is 9.375, and (600 + 32) >> 6 gives 9.
    g.advance_x = static_cast<int32_t>((s->advance.x + 32) >> 6);
    g.left = s->bitmap_left;
    g.top = s->bitmap_top;
    g.width = static_cast<int32_t>(bm.width);
    g.height = static_cast<int32_t>(bm.rows);
    g.coverage.assign(static_cast<size_t>(g.width) * g.height, 0);
    for (int32_t y = 0; y < g.height; ++y) {
        // Rows are pitch bytes apart, which can differ from the width.
        const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
        for (int32_t x = 0; x < g.width; ++x) {
            // Monochrome rows hold eight pixels per byte, leftmost in the high bit: x = 10 is byte
            // 1, shifted right by 5. Set bits become 255, so both modes share one coverage format.
            uint8_t v = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (((row[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0)
                                                            : row[x];
            g.coverage[static_cast<size_t>(y) * g.width + x] = v;
        }
    }
    // Taken before the rotation, which changes left, top, width and height but not these four.
    g.lbearing = g.left;
    g.rbearing = g.left + g.width;
    g.ascent = g.top;
    g.descent = g.height - g.top;
    for (int t = 0; t < f.turns; ++t) rotate(g);
    return g;
}

void cache_clear() {
    std::lock_guard<std::recursive_mutex> hold(face_lock());
    // Sizes go before the face table; a sized face still held elsewhere keeps its file's face
    // through its own face_ptr.
    cache().clear();
    faces().open.clear();  // sized faces still held keep their own face
}

size_t face_files_opened() { return files_opened.load(); }

}  // namespace text
}  // namespace port
