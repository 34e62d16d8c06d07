// port/'s own pictures: the system cursors (32 x 32) and the pressed scroll
// arrows, drawn from text art: 'X' black, '.' white, anything else
// transparent (a bitmap shows the button face there); the system icons
// (32 x 32), a disc or a triangle with a sign of text art.
#include "port/res/builtin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace port {
namespace res {
namespace {

// Width and height of the cursors and icons; the positions in the tables below are in this grid.
constexpr int side = 32;

// One cursor as text art. rows has room for 23 lines and the nullptr that ends them; paint stops
// at that nullptr, so it must be there.
struct cursor_art {
    int id;
    int hot_x, hot_y;  // in the 32 x 32 picture
    int left, top;     // where the art's first character goes
    const char* rows[24];
};

// The hot spot counts from the picture's corner, not the art's, so moving left or top means moving
// it too. For IDC_CROSS, hot_x 15 with left 14 is column 1 of the art, the black line.
const cursor_art k_cursors[] = {
    {win::IDC_ARROW, 0, 0, 0, 0,
     {"X", "XX", "X.X", "X..X", "X...X", "X....X", "X.....X", "X......X", "X.......X", "X........X",
      "X.........X", "X......XXXXX", "X...X..X", "X..XX..X", "X.X  X..X", "XX   X..X", "X     X..X",
      "      X..X", "       X..X", "       XXX", nullptr}},
    {win::IDC_WAIT, 15, 15, 8, 4,
     {"XXXXXXXXXXXXXXX", "X.............X", "XXXXXXXXXXXXXXX", " X...........X", " X...........X",
      "  X...XXX...X", "   X...X...X", "    X.....X", "     X...X", "      X.X", "     X...X",
      "    X.....X", "   X...X...X", "  X..XXXXX..X", " X..XXXXXXX..X", " X.XXXXXXXXX.X",
      "XXXXXXXXXXXXXXX", "X.............X", "XXXXXXXXXXXXXXX", nullptr}},
    {win::IDC_CROSS, 15, 15, 14, 5,
     {"...", ".X.", ".X.", ".X.", ".X.", ".X.", ".X.", ".X.", ".X.", ".X.", ".X.", ".X.", ".X.",
      ".X.", ".X.", ".X.", ".X.", ".X.", ".X.", ".X.", ".X.", "...", nullptr}},
    {win::IDC_SIZEWE, 15, 15, 5, 11,
     {"    X             X", "   XX             XX", "  X.X             X.X", " X..XXXXXXXXXXXXXX..X",
      "X.....................X", " X..XXXXXXXXXXXXXX..X", "  X.X             X.X", "   XX             XX",
      "    X             X", nullptr}},
    {win::IDC_SIZENS, 15, 15, 11, 4,
     {"    X", "   X.X", "  X...X", " X.....X", "XXXX.XXXX", "   X.X", "   X.X", "   X.X", "   X.X",
      "   X.X", "   X.X", "   X.X", "   X.X", "   X.X", "   X.X", "   X.X", "   X.X", "XXXX.XXXX",
      " X.....X", "  X...X", "   X.X", "    X", nullptr}},
    {win::IDC_SIZEALL, 15, 15, 5, 5,
     {"          X", "         X.X", "        X...X", "       XXX.XXX", "         X.X", "         X.X",
      "   X     X.X     X", "  XX     X.X     XX", " X.XXXXXXX.XXXXXXX.X", "X...................X",
      " X.XXXXXXX.XXXXXXX.X", "  XX     X.X     XX", "   X     X.X     X", "         X.X",
      "         X.X", "       XXX.XXX", "        X...X", "         X.X", "          X", nullptr}},
    {win::IDC_NO, 15, 15, 6, 6,
     {"      XXXXXXX", "    XX.......XX", "   X...XXXXX...X", "  X..XX     XX..X", " X..X        X..X",
      " X.X.X         X.X", "X..X .X        X..X", "X.X   .X        X.X", "X.X    .X       X.X",
      "X.X     .X      X.X", "X.X      .X     X.X", "X..X      .X   X..X", " X.X       .X  X.X",
      " X..X       .XX..X", "  X..XX     XX..X", "   X...XXXXX...X", "    XX.......XX", "      XXXXXXX",
      nullptr}},
    {win::IDC_HAND, 5, 0, 0, 0,
     {"    XX", "   X..X", "   X..X", "   X..X", "   X..X", "   X..XXX", "   X..X..XXX", "   X..X..X..XX",
      "XXXX..X..X..X.X", "X..X........X..X", "X...X..........X", " X............X", "  X...........X",
      "  X..........X", "   X.........X", "   X........X", "    X.......X", "    X.......X", "    XXXXXXXXX",
      nullptr}},
    {win::IDC_HELP, 0, 0, 0, 0,
     {"X", "XX", "X.X", "X..X", "X...X", "X....X", "X.....X", "X......X      XXXXXX",
      "X.......X    X......X", "X........X  X..XXXX..X", "X.........X X..X  X..X", "X......XXXXX XXX  X..X",
      "X...X..X         X..X", "X..XX..X        X..X", "X.X  X..X      X..X", "XX   X..X      X..X",
      "X     X..X     XXXX", "      X..X     X..X", "       X..X    X..X", "       XXX     XXXX", nullptr}},
    // The arrow with a sheet beside it; the copy's sheet carries a plus.
    {drag_move_cursor, 0, 0, 0, 0,
     {"X", "XX", "X.X", "X..X", "X...X", "X....X", "X.....X", "X......X", "X.......X", "X........X", "X.........X",
      "X......XXXXX", "X...X..X", "X..XX..X", "X.X  X..X", "XX   X..X   XXXXXXXXX", "X     X..X  X.......X",
      "      X..X  X.......X", "       X..X X.......X", "       XXX  XXXXXXXXX", nullptr}},
    {drag_copy_cursor, 0, 0, 0, 0,
     {"X", "XX", "X.X", "X..X", "X...X", "X....X", "X.....X", "X......X", "X.......X", "X........X", "X.........X",
      "X......XXXXX", "X...X..X", "X..XX..X", "X.X  X..X", "XX   X..X   XXXXXXXXX", "X     X..X  X...X...X",
      "      X..X  X.XXXXX.X", "       X..X X...X...X", "       XXX  XXXXXXXXX", nullptr}},
};

// Art in a w x h picture of 0xAARRGGBB words; transparent elsewhere.
void paint(const char* const* rows, int left, int top, int w, int h, uint32_t background, uint32_t* out) {
    // Fills the whole picture first, so any character other than 'X' and '.' lets the background
    // through.
    for (int i = 0; i < w * h; ++i) out[i] = background;
    // Art past the right or bottom edge is cut off, but left and top must not be negative. With w
    // 32, left 14 and top 5, the character at row 1, column 1 lands at 6 * 32 + 15 = 207.
    for (int y = 0; rows[y] && top + y < h; ++y) {
        for (int x = 0; rows[y][x] && left + x < w; ++x) {
            char c = rows[y][x];
            if (c == 'X') out[(top + y) * w + left + x] = 0xFF000000u;
            if (c == '.') out[(top + y) * w + left + x] = 0xFFFFFFFFu;
        }
    }
}

// Handles made so far, by id. Cursors and icons need separate maps because their ids overlap: in
// Win32, IDC_ARROW and IDI_APPLICATION are both 32512.
struct cursor_cache {
    std::mutex lock;
    std::map<int, win::HCURSOR> made;
    std::map<int, win::HICON> icons;
};

cursor_cache& cursors() {
    // Never deleted, so the cache can still be used while static objects are being destroyed at
    // exit.
    static cursor_cache* c = new cursor_cache;
    return *c;
}

// The signs of the system icons, drawn in the sign's colour.
const char* const k_cross_sign[] = {"XX      XX", "XXX    XXX", " XXX  XXX", "  XXXXXX", "   XXXX", "   XXXX",
                                    "  XXXXXX", " XXX  XXX", "XXX    XXX", "XX      XX", nullptr};
const char* const k_question_sign[] = {"  XXXXX", " XXXXXXX", "XXX   XXX", "XX     XX", "      XXX", "     XXX",
                                       "    XXX", "   XXX", "   XX", "   XX", "", "   XX", "   XX", nullptr};
const char* const k_exclamation_sign[] = {"XX", "XX", "XX", "XX", "XX", "XX", "XX", "", "XX", "XX", nullptr};
const char* const k_information_sign[] = {" XX", " XX", "", "XXX", " XX", " XX", " XX", " XX", " XX", "XXXX", nullptr};

// An application's window: its title bar drawn as the sign.
const char* const k_title_bar[] = {"XXXXXXXXXXXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXXXXXXXXXXX", "XXXXXXXXXXXXXXXXXXXXXXXX",
                                   "XXXXXXXXXXXXXXXXXXXXXXXX", nullptr};

// Chooses the edge formula in paint_shape.
enum class icon_shape { disc, triangle, window };

// The shape is painted with fill first, then the sign's 'X' characters go over it in the sign
// colour.
struct icon_art {
    int id;
    icon_shape shape;
    uint32_t fill, sign;     // 0xAARRGGBB
    const char* const* rows;
    int left, top;           // where the sign's first character goes
};

// A sign should keep clear of the black rim, as it is drawn after it. The window's rim is at
// column 2 and row 3, so the title bar at 4, 5 leaves one pixel of fill between.
const icon_art k_icons[] = {
    {win::IDI_APPLICATION, icon_shape::window, 0xFFFFFFFFu, 0xFF000080u, k_title_bar, 4, 5},
    {win::IDI_HAND, icon_shape::disc, 0xFFFF0000u, 0xFFFFFFFFu, k_cross_sign, 11, 11},
    {win::IDI_QUESTION, icon_shape::disc, 0xFFFFFFFFu, 0xFF0000FFu, k_question_sign, 11, 9},
    {win::IDI_EXCLAMATION, icon_shape::triangle, 0xFFFFFF00u, 0xFF000000u, k_exclamation_sign, 15, 12},
    {win::IDI_ASTERISK, icon_shape::disc, 0xFFFFFFFFu, 0xFF0000FFu, k_information_sign, 14, 10},
};

// A disc, a triangle standing on its base or a window, with a black rim;
// the rest transparent.
void paint_shape(icon_shape shape, uint32_t fill, uint32_t* out) {
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            double edge;  // how far inside the shape, in pixels
            if (shape == icon_shape::triangle) {
                // Apex at (15.5, 1), base on row 29; the slanted sides rise two rows a column.
                const double half = (y - 1) * 0.5;
                // The least of the distances to the slanted sides, the base and the top. On row 1
                // half is 0, so columns 15 and 16 give 0 and make the black tip; on row 29 the
                // base gives 0.5, a black line, and row 30 gives -0.5, outside.
                edge = std::min({half - std::fabs(x - 15.5) + 0.5, 29.5 - y, y - 0.5});
            } else if (shape == icon_shape::window) {
                // The rim falls on columns 2 and 29 and rows 3 and 28. Column 2 gives -0.5 + 0.5 =
                // 0, black; column 3 gives 1, which is fill already.
                edge = std::min({x - 2.5, 28.5 - x, y - 3.5, 27.5 - y}) + 0.5;
            } else {
                // The centre lies between pixels 15 and 16, the middle of an even width. On row
                // 15, column 0 is 15.51 away and gives -0.51, transparent; column 1 gives 0.49,
                // black; column 2 gives 1.49, fill.
                edge = 15.0 - std::hypot(x - 15.5, y - 15.5);
            }
            // Below 0 is outside, from 0 up to 1 is the rim, and 1 or more is fill, so the rim is
            // about one pixel wide in each shape.
            out[y * side + x] = edge < 0 ? 0u : edge < 1.0 ? 0xFF000000u : fill;
        }
    }
}

// The three leading blanks are part of the placing: together with the left of 3 in builtin_bitmap
// the arrow's base starts at column 6.
const char* const k_up_arrow[] = {"      X", "     XXX", "    XXXXX", "   XXXXXXX", nullptr};
const char* const k_down_arrow[] = {"   XXXXXXX", "    XXXXX", "     XXX", "      X", nullptr};

}  // namespace

win::HCURSOR builtin_cursor(uint32_t id) {
    for (const cursor_art& art : k_cursors) {
        if (static_cast<uint32_t>(art.id) != id) continue;
        cursor_cache& c = cursors();
        // Held while the picture is made, so two threads asking for the same cursor at once cannot
        // make it twice.
        std::lock_guard<std::mutex> hold(c.lock);
        auto it = c.made.find(art.id);
        if (it != c.made.end()) return it->second;
        uint32_t pixels[side * side];
        paint(art.rows, art.left, art.top, side, side, 0, pixels);
        win::HCURSOR h = icon_from_argb(side, side, pixels, art.hot_x, art.hot_y, true, true);
        // A failure is not remembered, so the next call tries again. Callers share the one stored
        // handle; destroying it would leave a dead handle in the cache.
        if (h) c.made[art.id] = h;
        return h;
    }
    return nullptr;
}

win::HICON builtin_icon(uint32_t id) {
    for (const icon_art& art : k_icons) {
        if (static_cast<uint32_t>(art.id) != id) continue;
        cursor_cache& c = cursors();
        std::lock_guard<std::mutex> hold(c.lock);
        auto it = c.icons.find(art.id);
        if (it != c.icons.end()) return it->second;
        uint32_t pixels[side * side];
        paint_shape(art.shape, art.fill, pixels);
        // Unlike paint, this loop does not clip, so each sign has to fit in the 32 x 32 picture
        // from its left and top; a longer one would write past pixels.
        for (int y = 0; art.rows[y]; ++y)
            for (int x = 0; art.rows[y][x]; ++x)
                if (art.rows[y][x] == 'X') pixels[(art.top + y) * side + art.left + x] = art.sign;
        // Made once and shared in the same way as the cursors, under the same lock but in the
        // icons map.
        win::HICON h = icon_from_argb(side, side, pixels, 0, 0, false, true);
        if (h) c.icons[art.id] = h;
        return h;
    }
    return nullptr;
}

bool builtin_bitmap(uint32_t id, int* w, int* h, std::vector<uint32_t>* argb) {
    // An id other than the two arrows returns before w, h or argb is touched.
    if (id != static_cast<uint32_t>(win::OBM_UPARROWD) && id != static_cast<uint32_t>(win::OBM_DNARROWD)) return false;
    // A pressed scroll button: the face, a shadow frame, the arrow moved down
    // and right by one pixel.
    const int size = 16;
    argb->assign(size * size, 0);
    // The up arrow's tip is column 6 of its art, so it lands at x 3 + 6 = 9 on row 6, and the base
    // covers x 6 to 12 on row 9. The down arrow takes the same rows with its base on top.
    paint(id == static_cast<uint32_t>(win::OBM_UPARROWD) ? k_up_arrow : k_down_arrow, 3, 6, size, size,
          0xFFC0C0C0u, argb->data());
    // One pass draws all four sides: for i = 2 it sets index 2 on the top row, 242 on the bottom,
    // and 32 and 47 at the ends of row 2. The arrow stays inside the frame, so nothing of it is
    // overwritten.
    for (int i = 0; i < size; ++i) {
        (*argb)[i] = (*argb)[size * (size - 1) + i] = 0xFF808080u;
        (*argb)[i * size] = (*argb)[i * size + size - 1] = 0xFF808080u;
    }
    *w = size;
    *h = size;
    return true;
}

}  // namespace res
}  // namespace port
