/*
 * Builds colour lookup tables, one red, green and blue byte per index 0 to 255, from compact
 * descriptions or short formulas. A caller's palette number selects a catalogue row, and that
 * row's function writes straight into the caller's three arrays. Most of these functions hold
 * constant tables and pass them to one of three expanders: runs for a single channel, bands for
 * flat colours, or anchors joined by straight lines. A few palettes first call another palette's
 * function and then patch its result, so there the patch has to come second. No mutable state is
 * kept between calls.
 */
#include "imaging/presentation/pseudo_color_palette.h"

#include <cstring>

namespace {

// ------------------------------------------------------------ notation
// A channel is a list of runs over inclusive entry ranges; k counts from 0
// at a run's first entry.
enum run_kind : uint8_t {
    RUN_VALUE,  // a
    RUN_RAMP,   // a + step * k
    RUN_LIST,   // list[k]
    RUN_PAIRS,  // entry first + 2k: a + step * k; first + 2k + 1: b + step * k
    RUN_LINE,   // a to b in a straight line, halves rounded upward
    RUN_INDEX,  // the entry's own index
};

// One stretch of a channel. The kind decides which of the remaining fields are read; the builders
// below set the others to zero or null. The signed 16-bit numbers leave room for falling steps
// such as -16.
struct palette_run {
    uint8_t first;
    uint8_t last;
    run_kind kind;
    int16_t a;
    int16_t b;
    int16_t step;
    // Read for RUN_LIST alone. It needs last - first + 1 values, and because no length travels
    // with the pointer, the expander cannot check that.
    const uint8_t* list;
};

// The one-letter builders keep the tables short and fix which fields belong to which kind. Their
// explicit casts are required, since braces reject an int parameter narrowed to a smaller type. A
// number outside the field's range would be changed by the cast without any message.
constexpr palette_run V(int f, int l, int v) {
    return {uint8_t(f), uint8_t(l), RUN_VALUE, int16_t(v), 0, 0, nullptr};
}
constexpr palette_run R(int f, int l, int v, int s) {
    return {uint8_t(f), uint8_t(l), RUN_RAMP, int16_t(v), 0, int16_t(s), nullptr};
}
constexpr palette_run L(int f, int l, const uint8_t* list) {
    return {uint8_t(f), uint8_t(l), RUN_LIST, 0, 0, 0, list};
}
// The odd entries have a start value of their own but share the step with the even ones. This
// expresses slopes of half a unit, which a plain ramp with its whole-number step cannot.
constexpr palette_run P(int f, int l, int v, int w, int s) {
    return {uint8_t(f), uint8_t(l), RUN_PAIRS, int16_t(v), int16_t(w), int16_t(s), nullptr};
}
// Both end values are reached exactly, because the line is measured from the first entry to the
// last and not to the one after it.
constexpr palette_run N(int f, int l, int v, int w) {
    return {uint8_t(f), uint8_t(l), RUN_LINE, int16_t(v), int16_t(w), 0, nullptr};
}
constexpr palette_run I(int f, int l) { return {uint8_t(f), uint8_t(l), RUN_INDEX, 0, 0, 0, nullptr}; }

// The straight line from v at entry 0 to w at entry n, entry k rounded to the
// nearest whole value, halves upward.
int line_value(int v, int w, int k, int n) {
    // A one-entry line has no length to divide by, so it yields its start value and the end value
    // is ignored.
    if (n == 0) return v;
    // Adding n, half of the divisor 2n, turns the floor division below into rounding to nearest.
    // From 0 to 3 over 30 entries, k = 5 gives (30 + 30) / 60 = 1, so the exact 0.5 goes up. At k
    // = 0 and k = n the result is exactly v and w.
    const int num = 2 * k * (w - v) + n;
    const int den = 2 * n;
    // Floor division: num may be negative.
    const int q = num >= 0 ? num / den : -((-num + den - 1) / den);
    // For a line from 126 to 2 over 63 entries, k = 1 gives num = -185 and den = 126. The floor is
    // -2, so the value is 124, the nearest to 124.03. C++ division alone would cut to -1 and
    // return 125.
    return v + q;
}

// Limits instead of wrapping: without it 256 would be stored as 0 and -1 as 255. The Hot Blue
// formulas depend on this, as they run past both ends.
uint8_t clamp_byte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Taking the array by reference lets the compiler supply the run count. Entries that no run covers
// keep whatever the caller's array held, so a channel's runs together have to reach from 0 to 255.
template <size_t n>
void apply_runs(const palette_run (&runs)[n], uint8_t* out) {
    // Runs are written in list order, and a later run replaces what an earlier one wrote. "Step 5"
    // depends on this to place single entries inside wider runs.
    for (const palette_run& r : runs) {
        // This is the last offset, one less than the number of entries, hence the inclusive loop.
        // The counter is an int because an 8-bit one could never pass a last entry of 255.
        const int count = r.last - r.first;
        for (int k = 0; k <= count; ++k) {
            int v = 0;
            switch (r.kind) {
            case RUN_VALUE:
                v = r.a;
                break;
            case RUN_RAMP:
                v = r.a + r.step * k;
                break;
            case RUN_LIST:
                // The list is indexed from the start of the run, not by palette entry: a run over
                // 232 to 255 reads elements 0 to 23.
                v = r.list[k];
                break;
            case RUN_PAIRS:
                // k / 2 numbers the pair and the low bit of k picks its half. With a = 134, b =
                // 136 and step = 5 the entries are 134, 136, 139, 141, 144, 146.
                v = (k & 1 ? r.b : r.a) + r.step * (k / 2);
                break;
            case RUN_LINE:
                // The last offset serves as the length of the line, which makes the run's final
                // entry equal to b.
                v = line_value(r.a, r.b, k, count);
                break;
            case RUN_INDEX:
                v = r.first + k;
                break;
            }
            out[r.first + k] = clamp_byte(v);
        }
    }
}

// Bands set all three channels over an inclusive range.
struct palette_band {
    // The range includes its last entry, which is how a byte can describe a band that reaches 255.
    uint8_t first, last, r, g, b;
};

template <size_t n>
void apply_bands(const palette_band (&bands)[n], uint8_t* red, uint8_t* green, uint8_t* blue) {
    // Bands follow the same rule as runs: they are applied in order, the later one wins on
    // overlap, and uncovered entries are left untouched.
    for (const palette_band& band : bands) {
        // An int counter is needed here as well, because a byte would wrap from 255 to 0 and the
        // final band would never end.
        for (int i = band.first; i <= band.last; ++i) {
            red[i] = band.r;
            green[i] = band.g;
            blue[i] = band.b;
        }
    }
}

// Anchored tables: exact values at the anchors, straight lines between them.
struct palette_anchor {
    // Indexes have to ascend within a table, starting at 0 and finishing at 255 to fill the
    // channel. A pair in descending order would make the loop below skip that segment.
    uint8_t index, value;
};

template <size_t n>
void apply_anchors(const palette_anchor (&anchors)[n], uint8_t* out) {
    static_assert(n >= 2, "a table is anchored at both ends");
    // n anchors bound n - 1 segments. Writing the test as a + 1 < n keeps the read of the
    // following anchor inside the array.
    for (size_t a = 0; a + 1 < n; ++a) {
        const int first = anchors[a].index;
        const int last = anchors[a + 1].index;
        // Both ends are included, so an inner anchor is written twice, once as an end and once as
        // a start. The line is exact at both ends, so the two writes agree. Anchors at
        // neighbouring indexes have no entries between them and therefore make a hard jump; two
        // anchors of equal value make a flat stretch.
        for (int i = first; i <= last; ++i)
            out[i] = clamp_byte(line_value(anchors[a].value, anchors[a + 1].value, i - first, last - first));
    }
}

// ------------------------------------------------------------ palettes

void grayscale(uint8_t* r, uint8_t* g, uint8_t* b) {
    for (int i = 0; i < 256; ++i) r[i] = g[i] = b[i] = static_cast<uint8_t>(i);
}

// Entry 0 becomes white and entry 255 black, with the three channels equal throughout.
void inverse(uint8_t* r, uint8_t* g, uint8_t* b) {
    for (int i = 0; i < 256; ++i) r[i] = g[i] = b[i] = static_cast<uint8_t>(255 - i);
}

// Black covers the first 26 entries, then bands of 13 follow up to 233. Entry 245 stands alone: it
// has the red and green of the band before it and the blue of the band after it.
void five_percent(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_band bands[] = {
        {0, 25, 0, 0, 0},        {26, 38, 19, 0, 60},     {39, 51, 37, 0, 118},    {52, 64, 0, 12, 153},
        {65, 77, 0, 23, 188},    {78, 90, 0, 46, 138},    {91, 103, 0, 115, 88},   {104, 116, 0, 165, 54},
        {117, 129, 0, 165, 20},  {130, 142, 92, 214, 0},  {143, 155, 183, 214, 0}, {156, 168, 219, 198, 0},
        {169, 181, 255, 183, 0}, {182, 194, 255, 138, 0}, {195, 207, 255, 93, 0},  {208, 220, 255, 49, 3},
        {221, 233, 255, 5, 5},   {234, 244, 255, 89, 107}, {245, 245, 255, 89, 209}, {246, 255, 255, 172, 209}};
    apply_bands(bands, r, g, b);
}

// Bands are 26 entries wide, except the last, which takes the 22 that remain.
void ten_percent(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_band bands[] = {{0, 25, 0, 0, 0},        {26, 51, 37, 0, 118},   {52, 77, 0, 23, 188},
                                         {78, 103, 0, 115, 88},   {104, 129, 0, 214, 20}, {130, 155, 183, 214, 0},
                                         {156, 181, 255, 183, 0}, {182, 207, 255, 93, 0}, {208, 233, 255, 5, 5},
                                         {234, 255, 255, 172, 209}};
    apply_bands(bands, r, g, b);
}

// The channels change at different entries, so each has its own runs. From 192 to 223 green and
// blue stay at 190 while red falls from 255 to 224, which makes that step a slight shade and not
// one flat colour.
void eight_colour(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_run red[] = {V(0, 95, 0), V(96, 191, 255), R(192, 223, 255, -1), V(224, 255, 255)};
    static const palette_run green[] = {V(0, 31, 0),      V(32, 63, 168),  V(64, 95, 255),   V(96, 127, 220),
                                        V(128, 159, 128), V(160, 191, 0),  V(192, 223, 190), V(224, 255, 255)};
    static const palette_run blue[] = {V(0, 1, 0),     V(2, 31, 84),     V(32, 63, 255),
                                       V(64, 191, 0),  V(192, 223, 190), V(224, 255, 255)};
    apply_runs(red, r);
    apply_runs(green, g);
    apply_runs(blue, b);
}

// Colours change every 16 entries, apart from the first group, which is split three ways: 0 and 1
// are black, 2 to 14 have blue 87, and entry 15 has blue 84.
void sixteen_colour(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_band bands[] = {
        {0, 1, 0, 0, 0},         {2, 14, 0, 0, 87},       {15, 15, 0, 0, 84},       {16, 31, 0, 0, 171},
        {32, 47, 0, 0, 255},     {48, 63, 0, 87, 255},    {64, 79, 0, 171, 255},    {80, 95, 0, 255, 255},
        {96, 111, 0, 255, 0},    {112, 127, 131, 255, 0}, {128, 143, 255, 223, 0},  {144, 159, 255, 183, 0},
        {160, 175, 255, 131, 0}, {176, 191, 255, 67, 0},  {192, 207, 255, 0, 0},    {208, 223, 223, 191, 191},
        {224, 239, 223, 223, 223}, {240, 255, 255, 255, 255}};
    apply_bands(bands, r, g, b);
}

// Red stays at zero until its list begins at 232, and blue is full from 128. Green equals the
// entry's index from 24 to 231, with short lists and ramps bending it at both ends.
void blue_palette(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const uint8_t red_top[] = {2,  4,  7,  11,  16,  22,  28,  35,  43,  52,  61,  71,
                                      82, 94, 107, 120, 134, 149, 165, 181, 199, 217, 236, 255};
    static const uint8_t green_low[] = {11, 12, 13, 15, 16, 17, 19, 20, 21, 22};
    static const uint8_t green_high[] = {233, 234, 235, 236, 238, 239, 240, 242, 243, 244};
    static const uint8_t blue_low[] = {0,  9,  19, 29,  38,  47,  55,  63,  71,  79,  87,  94, 100,
                                       107, 113, 118, 124, 128, 133, 137, 141, 144, 147, 149, 151};
    // These sizes have to match the entry ranges used below, for example 24 values for 232 to 255.
    // Changing a list or its range means changing both, since a short list would be read past its
    // end.
    static_assert(sizeof red_top == 24 && sizeof green_low == 10 && sizeof green_high == 10 && sizeof blue_low == 25,
                  "each list fills its run");
    static const palette_run red[] = {V(0, 231, 0), L(232, 255, red_top)};
    static const palette_run green[] = {V(0, 3, 0),      V(4, 5, 1),         R(6, 13, 2, 1),
                                        L(14, 23, green_low), I(24, 231),    L(232, 241, green_high),
                                        R(242, 249, 246, 1),  V(250, 251, 254), V(252, 255, 255)};
    static const palette_run blue[] = {L(0, 24, blue_low), R(25, 127, 153, 1), V(128, 255, 255)};
    apply_runs(red, r);
    apply_runs(green, g);
    apply_runs(blue, b);
}

// Green climbs to 63, holds it for entries 63 and 64, falls to 0 at 127 and then rises by 2 per
// entry to 254. Blue peaks at 127 on entry 127, drops to 0 at 191 and climbs again to 255, by
// which time red is full.
void blue_orange(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_run red[] = {V(0, 63, 0), R(64, 190, 1, 2), V(191, 255, 255)};
    static const palette_run green[] = {R(0, 63, 0, 1), R(64, 127, 63, -1), R(128, 255, 0, 2)};
    static const palette_run blue[] = {V(0, 63, 0), R(64, 126, 1, 2), R(127, 190, 127, -2), V(191, 191, 0),
                                       R(192, 255, 3, 4)};
    apply_runs(red, r);
    apply_runs(green, g);
    apply_runs(blue, b);
}

// Blue is zero from 72 to 218 and returns only near the top, where all three channels meet at 255.
void blue_red_yellow(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_anchor red[] = {{0, 0},     {28, 0},    {55, 159},  {60, 216},
                                         {64, 216},  {72, 252},  {220, 148}, {255, 255}};
    static const palette_anchor green[] = {{0, 2}, {76, 1}, {184, 216}, {196, 250}, {255, 255}};
    static const palette_anchor blue[] = {{0, 0},   {1, 24}, {2, 72},    {12, 108},  {28, 252}, {39, 204},
                                          {72, 0},  {218, 0}, {223, 19}, {252, 252}, {255, 255}};
    apply_anchors(red, r);
    apply_anchors(green, g);
    apply_anchors(blue, b);
}

// Entry 0 is white in all channels, ahead of the ramps. Red falls by 4 per entry but is cut into
// three runs because it drops by 5 at two places: from 174 to 169 at entry 21, and from 89 to 84
// at entry 42. A single ramp would miss those values.
void blue_green_red(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_run red[] = {V(0, 0, 255),      R(1, 20, 250, -4), R(21, 41, 169, -4), R(42, 62, 84, -4),
                                      V(63, 128, 0),     R(129, 191, 3, 4), V(192, 255, 255)};
    static const palette_run green[] = {V(0, 0, 255),      R(1, 63, 252, -2), V(64, 64, 125),
                                        R(65, 127, 128, 2), V(128, 191, 255), R(192, 255, 255, -4)};
    static const palette_run blue[] = {V(0, 63, 255), R(64, 127, 255, -4), R(128, 191, 0, 2), R(192, 255, 128, -2)};
    apply_runs(red, r);
    apply_runs(green, g);
    apply_runs(blue, b);
}

// Band records of their own: first entry, end entry (excluded), colour.
struct corvane_band {
    // The end is excluded here, unlike in palette_band, so the last band ends at 256, a number
    // that does not fit in a byte.
    int32_t first, end, r, g, b;
};

void corvane(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const corvane_band bands[10] = {{0, 25, 0, 0, 0},         {25, 50, 160, 160, 160}, {50, 75, 150, 135, 0},
                                           {75, 100, 0, 0, 215},     {100, 125, 0, 195, 0},   {125, 150, 0, 240, 240},
                                           {150, 175, 240, 0, 240},  {175, 200, 255, 175, 0}, {200, 225, 255, 252, 0},
                                           {225, 256, 255, 255, 255}};
    for (const corvane_band& band : bands) {
        // Each band stops where the next one starts, so no entry is written twice. The colour
        // numbers are cast without clamping and therefore have to stay within 0 to 255.
        for (int32_t i = band.first; i < band.end; ++i) {
            r[i] = static_cast<uint8_t>(band.r);
            g[i] = static_cast<uint8_t>(band.g);
            b[i] = static_cast<uint8_t>(band.b);
        }
    }
}

// Six flat rings of colour: five bands of 42 entries and a last one of 46.
void bullseye(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_band bands[] = {{0, 41, 0, 0, 0},       {42, 83, 160, 32, 240},  {84, 125, 0, 0, 255},
                                         {126, 167, 0, 255, 0},  {168, 209, 255, 255, 0}, {210, 255, 255, 222, 173}};
    apply_bands(bands, r, g, b);
}

// Neighbouring anchors put breaks into the curves. Red, for instance, drops from 189 at 127 to 175
// at 128, and blue from 169 at 207 to 148 at 208; moving one anchor of such a pair away would turn
// the break into a slope.
void cequal(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_anchor red[] = {{0, 0},     {64, 0},    {79, 44},   {96, 112}, {127, 189},
                                         {128, 175}, {144, 222}, {176, 255}, {255, 255}};
    static const palette_anchor green[] = {{0, 0},    {32, 0},    {48, 106},  {64, 115},  {96, 112},
                                           {112, 0},  {127, 0},   {144, 87},  {160, 113}, {191, 228},
                                           {192, 213}, {208, 246}, {255, 255}};
    static const palette_anchor blue[] = {{0, 0},     {32, 0},    {48, 114},  {95, 255},  {112, 255},
                                          {128, 221}, {144, 146}, {160, 104}, {176, 0},   {192, 0},
                                          {207, 169}, {208, 148}, {240, 255}, {255, 255}};
    apply_anchors(red, r);
    apply_anchors(green, g);
    apply_anchors(blue, b);
}

void ceretec(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_run red[] = {V(0, 63, 0), R(64, 126, 3, 4), V(127, 255, 255)};
    // The pairs carry a slope of 2.5 in whole numbers. Entries 115 to 118 are 134, 136, 139, 141,
    // while from 123 the larger half-step comes first: 154, 157, 159, 162. On the way down 187 to
    // 191 are 10, 7, 5, 2, 0, which ends exactly at zero.
    static const palette_run green[] = {V(0, 63, 0),            N(64, 114, 3, 131),    P(115, 122, 134, 136, 5),
                                        P(123, 127, 154, 157, 5), N(128, 178, 161, 33), P(179, 186, 30, 28, -5),
                                        P(187, 191, 10, 7, -5),   R(192, 255, 3, 4)};
    static const palette_run blue[] = {V(0, 0, 0), R(1, 63, 3, 4), R(64, 127, 255, -4), V(128, 191, 0),
                                       R(192, 255, 3, 4)};
    apply_runs(red, r);
    apply_runs(green, g);
    apply_runs(blue, b);
}

void white_ceretec(uint8_t* r, uint8_t* g, uint8_t* b) {
    ceretec(r, g, b);
    // Has to follow the call above, which writes these two entries as well. Entries from 2 upward
    // remain as Ceretec makes them, so an edit there changes this palette too.
    for (int i = 0; i < 2; ++i) r[i] = g[i] = b[i] = 255;
}

// Green and blue share their first five anchors and both stay at 255 up to entry 51, so they are
// equal over that range. After it green falls to 0 at 153, while blue stays full until 153.
void colder(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_anchor red[] = {{0, 0},    {4, 68},  {7, 104},   {15, 150},
                                         {23, 139}, {51, 0},  {152, 253}, {255, 255}};
    static const palette_anchor green[] = {{0, 0},   {6, 106},  {11, 173},  {17, 227}, {24, 255},
                                           {51, 255}, {153, 0}, {245, 240}, {255, 255}};
    static const palette_anchor blue[] = {{0, 0},     {6, 106},  {11, 173},  {17, 227},  {24, 255}, {153, 255},
                                          {233, 58},  {238, 66}, {244, 101}, {249, 155}, {255, 255}};
    apply_anchors(red, r);
    apply_anchors(green, g);
    apply_anchors(blue, b);
}

// The ramps move by 5 over about a fifth of the table each: blue rises first, then red, then blue
// falls, green rises, and blue returns to reach 255 at the end. Blue's fall starts at 249 just
// after a flat 255, so its first drop is 6.
void colour_temperature(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_run red[] = {V(0, 50, 0), R(51, 101, 0, 5), V(102, 255, 255)};
    static const palette_run green[] = {V(0, 152, 0), R(153, 203, 0, 5), V(204, 255, 255)};
    static const palette_run blue[] = {R(0, 50, 0, 5), V(51, 102, 255), R(103, 152, 249, -5), V(153, 203, 0),
                                       R(204, 255, 0, 5)};
    apply_runs(red, r);
    apply_runs(green, g);
    apply_runs(blue, b);
}

// Lines are used where the slope is not a whole number. Green's last line covers 255 in 127 steps,
// so it moves by 2 everywhere except once by 3: entry 191 is 126 and entry 192 is 129.
void ge_colour(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_run red[] = {V(0, 62, 0), N(63, 192, 0, 255), V(193, 255, 255)};
    static const palette_run green[] = {N(0, 63, 0, 128), N(64, 127, 126, 2), N(128, 255, 0, 255)};
    static const palette_run blue[] = {N(0, 128, 0, 255), N(129, 191, 251, 4), N(192, 255, 0, 255)};
    apply_runs(red, r);
    apply_runs(green, g);
    apply_runs(blue, b);
}

// Entry 0 is black on its own, which shifts the following 16-entry bands to start at 1, 17, 33 and
// so on. The white band at the top has 15 entries as a result.
void ge_16(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_band bands[] = {
        {0, 0, 0, 0, 0},          {1, 16, 0, 8, 16},        {17, 32, 0, 16, 32},       {33, 48, 0, 24, 48},
        {49, 64, 0, 32, 64},      {65, 80, 31, 24, 80},     {81, 96, 63, 16, 96},      {97, 112, 95, 8, 112},
        {113, 128, 127, 0, 127},  {129, 144, 159, 25, 95},  {145, 160, 191, 50, 63},   {161, 176, 223, 74, 31},
        {177, 192, 255, 98, 3},   {193, 208, 255, 138, 67}, {209, 224, 255, 178, 131}, {225, 240, 255, 218, 195},
        {241, 255, 255, 255, 255}};
    apply_bands(bands, r, g, b);
}

void ge_256(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_run red[] = {V(0, 64, 0), R(65, 191, 1, 2), V(192, 255, 255)};
    static const palette_run green[] = {P(0, 62, 0, 1, 1), P(63, 126, 32, 32, -1), P(127, 190, 0, 2, 3),
                                        P(191, 255, 95, 98, 5)};
    static const palette_run blue[] = {R(0, 127, 0, 1), R(128, 190, 127, -2), V(191, 191, 0), R(192, 255, 3, 4)};
    apply_runs(red, r);
    apply_runs(green, g);
    apply_runs(blue, b);
}

void hot(uint8_t* r, uint8_t* g, uint8_t* b) {
    for (int i = 0; i < 256; ++i) {
        // The product is formed in int before dividing, so only the quotient is cut: entry 1 gives
        // 255 / 96 = 2. The test for i < 96 keeps the quotient below 255, and the cast needs no
        // clamp.
        r[i] = static_cast<uint8_t>(i < 96 ? 255 * i / 96 : 255);
        g[i] = static_cast<uint8_t>(i < 96 ? 0 : (i < 192 ? 255 * (i - 96) / 96 : 255));
        // Blue starts at 3 on entry 193 and gains 4 per entry, so entry 255 has 251 and not full
        // white.
        b[i] = static_cast<uint8_t>(i <= 192 ? 0 : 3 + 4 * (i - 193));
    }
}

void hot_blue(uint8_t* r, uint8_t* g, uint8_t* b) {
    for (int i = 0; i < 256; ++i) {
        // Quotients cut toward zero, then held within 0..255.
        b[i] = clamp_byte(3 * i / 2);
        // The numerator is 256 * (i - 112), so green is negative before 112 and clamped to 0;
        // entry 255 gives 36608 / 144 = 254. Blue, in contrast, passes 255 from entry 171 and is
        // held there.
        g[i] = clamp_byte((256 * i - 28672) / 144);
        // Red follows the same pattern from 180 and finishes at 19200 / 76 = 252.
        r[i] = clamp_byte((256 * i - 46080) / 76);
    }
}

// The arguments are rotated on purpose of the order hot_blue expects, which is red, green, blue.
// Its early blue curve lands in green, its green curve in red and its red curve in blue.
void hot_green(uint8_t* r, uint8_t* g, uint8_t* b) {
    // Hot Blue's curves on other channels.
    hot_blue(b, r, g);
}

// Blue makes an early hump, reaching 255 at entries 64 and 65 and fading to 3 at 128, and then
// starts again at 193. That second rise is slower up to 234 and ends at 250.
void hot_iron(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_run red[] = {V(0, 65, 0), R(66, 128, 3, 4), V(129, 255, 255)};
    static const palette_run green[] = {V(0, 129, 0), R(130, 192, 3, 4), V(193, 255, 255)};
    static const palette_run blue[] = {V(0, 0, 0),     R(1, 64, 3, 4),       R(65, 128, 255, -4),
                                       V(129, 192, 0), N(193, 234, 0, 165),  R(235, 255, 170, 4)};
    apply_runs(red, r);
    apply_runs(green, g);
    apply_runs(blue, b);
}

// The channels start one after another, green at 128 and blue at 192. Blue divides by 64 but has
// only 63 steps left, so entry 255 gets 255 * 63 / 64 = 251.
void hot_metal(uint8_t* r, uint8_t* g, uint8_t* b) {
    for (int i = 0; i < 256; ++i) {
        r[i] = static_cast<uint8_t>(i < 182 ? 255 * i / 182 : 255);
        g[i] = static_cast<uint8_t>(i < 128 ? 0 : (i < 219 ? 255 * (i - 128) / 91 : 255));
        b[i] = static_cast<uint8_t>(i < 192 ? 0 : 255 * (i - 192) / 64);
    }
}

// Red is full from 24 to 102 and falls to 0 at 204, while green bottoms out at 102 and climbs to
// 253 by 203. All three then come together at 255.
void hotter(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_anchor red[] = {{0, 0},    {6, 106},  {11, 173}, {17, 227},  {24, 255},
                                         {102, 255}, {204, 0}, {231, 135}, {245, 224}, {255, 255}};
    static const palette_anchor green[] = {{0, 0},    {4, 71},  {9, 135},   {15, 181}, {20, 196},
                                           {24, 195}, {102, 0}, {203, 253}, {255, 255}};
    static const palette_anchor blue[] = {{0, 0}, {7, 8}, {102, 255}, {255, 255}};
    apply_anchors(red, r);
    apply_anchors(green, g);
    apply_anchors(blue, b);
}

// Green and blue rise as one to 254 at entry 127. From there blue stays almost level, red starts
// from 0, and green dips to 48 at 234 before its steep return.
void ice(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_anchor red[] = {{0, 0}, {127, 0}, {255, 255}};
    static const palette_anchor green[] = {{0, 0},    {127, 254}, {234, 48},  {238, 58},
                                           {244, 97}, {249, 154}, {255, 255}};
    static const palette_anchor blue[] = {{0, 0}, {127, 254}, {255, 255}};
    apply_anchors(red, r);
    apply_anchors(green, g);
    apply_anchors(blue, b);
}

// The saw-tooth edges are one entry wide: green falls from 255 at 63 to 0 at 64, and both red and
// green drop to 0 at 96.
void isocontour(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_anchor red[] = {{0, 0},    {64, 0},    {78, 104},  {95, 252}, {96, 0},
                                         {120, 37}, {170, 216}, {182, 244}, {255, 255}};
    static const palette_anchor green[] = {{0, 2},    {32, 0}, {63, 255},  {64, 0},   {95, 154},
                                           {96, 0},   {212, 2}, {224, 29}, {233, 73}, {255, 249}};
    static const palette_anchor blue[] = {{0, 0},   {1, 6},   {2, 73},   {5, 182},   {6, 255},   {28, 49},
                                          {32, 0},  {195, 1}, {224, 68}, {237, 128}, {255, 250}};
    apply_anchors(red, r);
    apply_anchors(green, g);
    apply_anchors(blue, b);
}

// The red and green tables hold the same numbers as those in ice, but as separate copies, so an
// edit to one palette does not reach the other. Only blue differs.
void linear_colour(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_anchor red[] = {{0, 0}, {127, 0}, {255, 255}};
    static const palette_anchor green[] = {{0, 0},    {127, 254}, {234, 48},  {238, 58},
                                           {244, 97}, {249, 154}, {255, 255}};
    static const palette_anchor blue[] = {{0, 0},   {6, 101},  {11, 158}, {17, 197},  {21, 207},
                                          {127, 1}, {231, 0},  {236, 16}, {243, 71},  {248, 134}, {255, 255}};
    apply_anchors(red, r);
    apply_anchors(green, g);
    apply_anchors(blue, b);
}

void multi(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_anchor red[] = {{0, 0}, {127, 0}, {170, 255}, {255, 255}};
    static const palette_anchor green[] = {{0, 0},     {42, 0},    {85, 255},  {170, 255}, {213, 3},
                                           {231, 111}, {245, 218}, {251, 249}, {255, 255}};
    static const palette_anchor blue[] = {{0, 0},    {7, 19},  {24, 144},  {43, 255},  {85, 255},
                                          {128, 0},  {212, 0}, {231, 111}, {248, 236}, {255, 255}};
    apply_anchors(red, r);
    apply_anchors(green, g);
    apply_anchors(blue, b);
}

// The single assignment to green after the expansion has to stay last. The line from 0 at 225 to
// 198 at 239 gives 99 at entry 232, and the assignment lowers it to 98.
void ostrevia(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_anchor red[] = {{0, 0},     {97, 0},    {129, 255}, {146, 255}, {155, 206}, {184, 206},
                                         {193, 255}, {228, 255}, {236, 206}, {248, 206}, {255, 234}};
    static const palette_anchor green[] = {{0, 0},     {18, 0},    {33, 121},  {50, 121},  {65, 224},  {81, 224},
                                           {97, 255},  {114, 255}, {129, 224}, {146, 224}, {161, 51},  {178, 52},
                                           {193, 0},   {225, 0},   {239, 198}, {255, 246}};
    static const palette_anchor blue[] = {{0, 101},   {33, 255},  {65, 128},  {79, 0},    {101, 0},   {113, 66},
                                          {129, 66},  {141, 0},   {161, 0},   {162, 17},  {164, 0},   {190, 0},
                                          {206, 128}, {222, 205}, {245, 205}, {255, 235}};
    apply_anchors(red, r);
    apply_anchors(green, g);
    apply_anchors(blue, b);
    // The one entry where "Sopha" differs.
    g[232] = 98;
}

void sopha(uint8_t* r, uint8_t* g, uint8_t* b) {
    ostrevia(r, g, b);
    // This puts back the 99 that the straight line gives at this entry. Everything else is
    // inherited, so changes to the Ostrevia anchors show up here as well.
    g[232] = 99;
}

void tesk(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_anchor red[] = {{0, 0},    {37, 148},  {48, 104},  {50, 82},   {53, 80},   {72, 2},
                                         {112, 0},  {201, 158}, {209, 174}, {210, 195}, {218, 188}, {255, 254}};
    static const palette_anchor green[] = {{0, 0}, {47, 0}, {127, 254}, {255, 0}};
    static const palette_anchor blue[] = {{0, 0}, {42, 230}, {57, 254}, {78, 246}, {149, 0}, {255, 0}};
    apply_anchors(red, r);
    apply_anchors(green, g);
    apply_anchors(blue, b);
}

// The closing assignment replaces a value the anchors give: halfway between 128 at 178 and 152 at
// 180 the line has 140 at entry 179, and it is set to 136. An assignment ahead of the expansion
// would be overwritten.
void pixef(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_anchor red[] = {{0, 0}, {127, 0}, {133, 33}, {160, 252}, {255, 252}};
    static const palette_anchor green[] = {{0, 0},     {110, 252}, {128, 0},   {160, 252}, {163, 179}, {164, 128},
                                           {178, 128}, {180, 152}, {210, 152}, {211, 185}, {212, 252}, {255, 252}};
    static const palette_anchor blue[] = {{0, 0},   {110, 252}, {128, 0},   {178, 0},   {179, 24},
                                          {180, 72}, {210, 72}, {211, 132}, {212, 252}, {255, 252}};
    apply_anchors(red, r);
    apply_anchors(green, g);
    apply_anchors(blue, b);
    // Below the line between its neighbours, as "PIXRED" shows it.
    g[179] = 136;
}

void pixred(uint8_t* r, uint8_t* g, uint8_t* b) {
    pixef(r, g, b);
    for (int i = 0; i < 256; ++i) {
        // Entries 161 to 211 keep their red and green, including the special value at 179. Outside
        // them the channels are exchanged, so entry 110 turns from (0, 252, 252) into (252, 0,
        // 252). At 160 and from 212 upward red and green are both 252, and the exchange leaves no
        // visible edge there.
        if (i >= 161 && i <= 211) continue;
        const uint8_t t = r[i];
        r[i] = g[i];
        g[i] = t;
    }
}

// Red has 64 entries between 254 at 191 and 255 at 255, and rounding makes the change at the
// midpoint, entry 223.
void prism(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_anchor red[] = {{0, 0}, {127, 0}, {191, 254}, {255, 255}};
    static const palette_anchor green[] = {{0, 0},     {8, 16},   {24, 96},  {64, 255},  {191, 255}, {231, 96},
                                           {236, 87},  {241, 96}, {245, 119}, {250, 172}, {255, 255}};
    static const palette_anchor blue[] = {{0, 0},    {6, 106},  {11, 173}, {17, 227}, {24, 255},  {64, 254},
                                          {128, 0},  {231, 0},  {236, 16}, {243, 71}, {248, 134}, {255, 255}};
    apply_anchors(red, r);
    apply_anchors(green, g);
    apply_anchors(blue, b);
}

// All channels run from 0 to 100 together, so entries 0 to 100 are grey. Near the top green falls
// from 253 to 1 and blue from 253 to 128 between entries 253 and 254.
void prism_kqx(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_anchor red[] = {{0, 0}, {100, 100}, {121, 107}, {173, 221}, {220, 253}, {255, 255}};
    static const palette_anchor green[] = {{0, 0},     {100, 100}, {109, 51},  {138, 14}, {170, 76},
                                           {206, 221}, {245, 253}, {253, 253}, {254, 1},  {255, 0}};
    static const palette_anchor blue[] = {{0, 0},    {100, 100}, {115, 52},  {138, 38},  {153, 3},
                                          {239, 0},  {244, 153}, {245, 205}, {253, 253}, {254, 128}, {255, 128}};
    apply_anchors(red, r);
    apply_anchors(green, g);
    apply_anchors(blue, b);
}

// Segment records of their own: entry count, start colour, per-entry increment.
struct rainbow_segment {
    // Increments are per entry and signed. The starting entry is not stored: it follows from the
    // counts of the segments before it, so changing one count moves all later segments.
    int32_t count, r, g, b, dr, dg, db;
};

void rainbow(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const rainbow_segment segments[6] = {{32, 0, 0, 0, 2, 0, 4},        {32, 64, 0, 128, -2, 0, 4},
                                                {32, 0, 0, 255, 0, 8, -8},     {64, 0, 255, 0, 4, 0, 0},
                                                {32, 255, 255, 0, 0, -2, 0},   {64, 255, 192, 0, 0, -3, 0}};
    int i = 0;
    for (const rainbow_segment& s : segments) {
        // k restarts for each segment while i runs on through the table. The counts 32, 32, 32,
        // 64, 32 and 64 add up to 256; the second test stops writes past the arrays should they
        // ever add up to more. The first segment ends on (62, 0, 124), and the next continues with
        // (64, 0, 128).
        for (int k = 0; k < s.count && i < 256; ++k, ++i) {
            r[i] = clamp_byte(s.r + s.dr * k);
            g[i] = clamp_byte(s.g + s.dg * k);
            b[i] = clamp_byte(s.b + s.db * k);
        }
    }
}

// Entries 0 to 50 are grey, rising by 2 per entry to 100. The colours begin with the jump to (79,
// 47, 79) at 51.
void rainbow_2(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_anchor red[] = {{0, 0},    {50, 100}, {51, 79},   {76, 159},  {101, 0},
                                         {127, 0},  {153, 255}, {178, 204}, {204, 255}, {255, 252}};
    static const palette_anchor green[] = {{0, 0},    {50, 100}, {51, 47},  {76, 95},   {102, 0},
                                           {127, 255}, {153, 0}, {178, 50}, {204, 255}, {255, 252}};
    static const palette_anchor blue[] = {{0, 0},    {50, 100}, {51, 79},  {70, 136}, {102, 255}, {127, 0},
                                          {152, 0},  {178, 50}, {204, 0},  {224, 120}, {255, 255}};
    apply_anchors(red, r);
    apply_anchors(green, g);
    apply_anchors(blue, b);
}

// Green and blue have the same anchors from 192 onward, so they are equal over the top quarter.
void royal(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_anchor red[] = {{0, 0},     {96, 0},    {127, 255}, {191, 255},
                                         {207, 223}, {223, 223}, {239, 255}, {255, 255}};
    static const palette_anchor green[] = {{0, 0},     {32, 0},  {79, 255},  {112, 255}, {128, 223}, {160, 131},
                                           {192, 0},   {206, 178}, {209, 193}, {239, 255}, {255, 255}};
    static const palette_anchor blue[] = {{0, 0},    {47, 255},  {95, 255},  {111, 0},  {192, 0},
                                          {206, 178}, {209, 193}, {239, 255}, {255, 255}};
    apply_anchors(red, r);
    apply_anchors(green, g);
    apply_anchors(blue, b);
}

// Green has a narrow notch: 254 at 133, 0 at 134, 2 at 135 and 255 at 136. It takes an anchor at
// each of these entries to keep the notch from spreading.
void s_pet(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_anchor red[] = {{0, 0}, {30, 68}, {61, 1}, {108, 0}, {136, 255}, {255, 255}};
    static const palette_anchor green[] = {{0, 0},   {63, 0},   {107, 204}, {133, 254}, {134, 0},
                                           {135, 2}, {136, 255}, {224, 82},  {255, 0}};
    static const palette_anchor blue[] = {{0, 0}, {62, 255}, {125, 1}, {255, 0}};
    apply_anchors(red, r);
    apply_anchors(green, g);
    apply_anchors(blue, b);
}

// Red has a spike one entry wide, 189 at entry 167 between 166 and 173.
void smart(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_anchor red[] = {{0, 0},     {140, 102}, {156, 133}, {166, 166}, {167, 189},
                                         {168, 173}, {189, 221}, {215, 249}, {255, 255}};
    static const palette_anchor green[] = {{0, 0},     {100, 74},  {121, 26},  {159, 15},  {174, 33},
                                           {188, 67},  {200, 113}, {210, 185}, {219, 211}, {255, 255}};
    static const palette_anchor blue[] = {{0, 0},    {102, 75}, {109, 42}, {117, 25}, {148, 3},  {188, 0},
                                          {219, 13}, {235, 58}, {239, 89}, {251, 242}, {255, 255}};
    apply_anchors(red, r);
    apply_anchors(green, g);
    apply_anchors(blue, b);
}

void step_4(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_band bands[] = {{0, 63, 0, 0, 0},
                                         {64, 127, 165, 42, 42},
                                         {128, 191, 219, 147, 112},
                                         {192, 255, 255, 255, 255}};
    apply_bands(bands, r, g, b);
}

// The order of the runs matters here. Blue is first set to 255 over 1 to 51 and then to 254 at
// entries 1, 3, 7, 15 and 31; green does the same at 63. Putting the wide run after the single
// ones would erase them.
void step_5(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_run red[] = {V(0, 102, 0), V(103, 255, 255)};
    static const palette_run green[] = {V(0, 51, 0),     V(52, 102, 255), V(63, 63, 254),
                                        V(103, 153, 0),  V(154, 204, 192), V(205, 255, 255)};
    static const palette_run blue[] = {V(0, 0, 0),   V(1, 51, 255), V(1, 1, 254),   V(3, 3, 254),   V(7, 7, 254),
                                       V(15, 15, 254), V(31, 31, 254), V(52, 204, 0), V(205, 255, 255)};
    apply_runs(red, r);
    apply_runs(green, g);
    apply_runs(blue, b);
}

// Blue drops to 254 at entry 31 alone. Here the surrounding band is split into 26 to 30 and 32 to
// 51 instead of being overwritten, so the bands do not overlap.
void step_10(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_band bands[] = {
        {0, 0, 0, 0, 0},       {1, 25, 0, 0, 128},      {26, 30, 0, 0, 255},     {31, 31, 0, 0, 254},
        {32, 51, 0, 0, 255},   {52, 76, 0, 128, 0},     {77, 102, 0, 255, 0},    {103, 127, 128, 0, 0},
        {128, 153, 255, 0, 0}, {154, 178, 128, 96, 0},  {179, 204, 255, 192, 0}, {205, 229, 128, 128, 128},
        {230, 255, 255, 255, 255}};
    apply_bands(bands, r, g, b);
}

// Bands are 13 entries wide, which leaves 9 for the white one at the top.
void step_20(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_band bands[] = {
        {0, 12, 0, 0, 0},        {13, 25, 0, 0, 127},     {26, 38, 0, 0, 191},     {39, 51, 0, 0, 255},
        {52, 64, 0, 127, 0},     {65, 77, 0, 191, 0},     {78, 90, 0, 255, 0},     {91, 103, 127, 0, 0},
        {104, 116, 191, 0, 0},   {117, 129, 255, 0, 0},   {130, 142, 127, 0, 127}, {143, 155, 191, 0, 191},
        {156, 168, 255, 0, 255}, {169, 181, 0, 127, 127}, {182, 194, 0, 191, 191}, {195, 207, 0, 255, 255},
        {208, 220, 127, 63, 0},  {221, 233, 191, 127, 0}, {234, 246, 255, 191, 0}, {247, 255, 255, 255, 255}};
    apply_bands(bands, r, g, b);
}

// After 12 black entries the bands are 4 or 8 wide. Red fades from 255 to 204 between 228 and 251,
// and then the last four entries return to full red.
void quorbel(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_band bands[] = {
        {0, 11, 0, 0, 0},         {12, 15, 85, 0, 102},     {16, 23, 119, 0, 136},    {24, 27, 136, 0, 136},
        {28, 35, 136, 0, 153},    {36, 39, 102, 0, 153},    {40, 47, 68, 0, 153},     {48, 51, 0, 0, 170},
        {52, 55, 0, 0, 187},      {56, 63, 0, 0, 204},      {64, 67, 0, 0, 221},      {68, 75, 0, 51, 221},
        {76, 79, 0, 85, 221},     {80, 87, 0, 119, 221},    {88, 91, 0, 136, 221},    {92, 95, 0, 153, 221},
        {96, 103, 0, 153, 187},   {104, 107, 0, 170, 170},  {108, 115, 0, 170, 153},  {116, 119, 0, 170, 136},
        {120, 127, 0, 170, 119},  {128, 131, 0, 170, 85},   {132, 135, 0, 170, 71},   {136, 143, 0, 185, 0},
        {144, 147, 0, 204, 0},    {148, 155, 0, 221, 0},    {156, 159, 0, 238, 0},    {160, 167, 0, 255, 0},
        {168, 171, 102, 255, 0},  {172, 175, 187, 255, 0},  {176, 183, 204, 238, 0},  {184, 187, 238, 221, 0},
        {188, 195, 238, 204, 0},  {196, 199, 255, 187, 0},  {200, 207, 255, 170, 0},  {208, 211, 255, 153, 0},
        {212, 215, 255, 119, 0},  {216, 223, 255, 85, 0},   {224, 227, 255, 51, 0},   {228, 235, 255, 0, 0},
        {236, 239, 238, 0, 0},    {240, 247, 221, 0, 0},    {248, 251, 204, 0, 0},    {252, 255, 255, 0, 0}};
    apply_bands(bands, r, g, b);
}

// Widths grow along the table, from 6 entries for the band at 30 to 46 for the white one, so low
// indexes are told apart more finely than high ones.
void systothick(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_band bands[] = {{0, 29, 0, 0, 0},         {30, 35, 0, 64, 192},     {36, 43, 60, 100, 255},
                                         {44, 53, 0, 255, 255},    {54, 65, 0, 255, 0},      {66, 79, 185, 255, 0},
                                         {80, 95, 255, 255, 0},    {96, 117, 255, 170, 0},   {118, 141, 255, 85, 0},
                                         {142, 173, 255, 0, 0},    {174, 209, 255, 170, 255}, {210, 255, 255, 255, 255}};
    apply_bands(bands, r, g, b);
}

void thal_16(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_band bands[] = {
        {0, 15, 0, 0, 0},       {16, 31, 0, 0, 128},    {32, 47, 0, 0, 192},     {48, 63, 0, 0, 255},
        {64, 79, 0, 64, 0},     {80, 95, 0, 128, 0},    {96, 111, 0, 192, 0},    {112, 127, 0, 255, 0},
        {128, 143, 64, 0, 0},   {144, 159, 128, 0, 0},  {160, 175, 192, 0, 0},   {176, 191, 255, 0, 0},
        {192, 207, 200, 64, 0}, {208, 223, 200, 128, 0}, {224, 239, 255, 192, 0}, {240, 255, 255, 255, 255}};
    apply_bands(bands, r, g, b);
}

// Blue, green and red peak in turn, each with a slow rise of 4 per entry and, for blue and green,
// a quick fall of 16. Green reaches 252 at 111, 255 at 112 and 240 at 113. Red instead dips from
// 255 at 176 to 200 over 192 to 208 and is full again at 224.
void thal_256(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_run red[] = {V(0, 111, 0),        R(112, 175, 0, 4), N(176, 187, 255, 215),
                                      N(188, 190, 211, 206), V(191, 191, 202), V(192, 208, 200),
                                      N(209, 211, 202, 209), V(212, 212, 211), N(213, 224, 215, 255),
                                      V(225, 255, 255)};
    static const palette_run green[] = {V(0, 47, 0),      R(48, 111, 0, 4),  V(112, 112, 255), R(113, 127, 240, -16),
                                        V(128, 175, 0),   R(176, 239, 0, 4), V(240, 255, 255)};
    static const palette_run blue[] = {R(0, 15, 0, 8), R(16, 47, 128, 4), V(48, 48, 255),  R(49, 63, 240, -16),
                                       V(64, 223, 0),  R(224, 239, 0, 16), V(240, 255, 255)};
    apply_runs(red, r);
    apply_runs(green, g);
    apply_runs(blue, b);
}

// The four green values assigned at the end lie slightly above the anchored lines: entry 72 goes
// from 44 to 46, for example. The expansion writes these entries too, so it has to run first. The
// top colour is 252 in all channels, not 255.
void thermal(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_anchor red[] = {{0, 0}, {28, 84}, {91, 178}, {152, 252}, {255, 252}};
    static const palette_anchor green[] = {{0, 0}, {27, 4}, {83, 54}, {152, 126}, {216, 217}, {255, 252}};
    static const palette_anchor blue[] = {{0, 0},     {60, 0},    {168, 24},  {211, 102},
                                          {235, 173}, {252, 252}, {255, 252}};
    apply_anchors(red, r);
    apply_anchors(green, g);
    apply_anchors(blue, b);
    // Where the green curve leaves its line, as "White Thermal" shows it.
    g[72] = 46;
    g[88] = 60;
    g[108] = 82;
    g[128] = 103;
}

void thermal_sp(uint8_t* r, uint8_t* g, uint8_t* b) {
    thermal(r, g, b);
    for (int k = 0; k < 128; ++k) {
        // The odd entry takes the thermal colour of its even neighbour before that neighbour is
        // replaced by grey; in the other order the grey would be copied. For k = 50, entry 101
        // gets the colour of entry 100, and entry 100 becomes (100, 100, 100). The original odd
        // colours are lost.
        r[2 * k + 1] = r[2 * k];
        g[2 * k + 1] = g[2 * k];
        b[2 * k + 1] = b[2 * k];
        r[2 * k] = g[2 * k] = b[2 * k] = static_cast<uint8_t>(2 * k);
    }
}

void white_thermal(uint8_t* r, uint8_t* g, uint8_t* b) {
    thermal(r, g, b);
    // 252 is also the value at the top of the thermal scale, so both ends of this palette have the
    // same white.
    for (int i = 0; i < 2; ++i) r[i] = g[i] = b[i] = 252;
    static const uint8_t lower[] = {72, 88, 96, 97, 98, 99, 108, 128};
    // These greens are lowered relative to what thermal just wrote, so entry 72 becomes 45. A
    // change to the thermal greens therefore carries over. The smallest value touched is 46, well
    // clear of wrapping below zero.
    for (uint8_t i : lower) --g[i];
}

// Blue rises and falls first, reaching 192 at 62 and 0 at 124, while red climbs to 255 at 160.
// Green and then blue follow, ending in white.
void warm(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_anchor red[] = {{0, 0},     {30, 3},    {62, 28},   {86, 78},
                                         {118, 191}, {142, 243}, {160, 255}, {255, 255}};
    static const palette_anchor green[] = {{0, 0},     {86, 8},    {124, 62},  {152, 129},
                                           {173, 201}, {191, 239}, {207, 254}, {255, 255}};
    static const palette_anchor blue[] = {{0, 0},    {17, 23},  {27, 58},   {44, 152},  {62, 192},  {78, 169},
                                          {90, 114}, {92, 85},  {95, 66},   {109, 14},  {124, 0},   {164, 9},
                                          {195, 57}, {215, 124}, {235, 218}, {243, 242}, {255, 255}};
    apply_anchors(red, r);
    apply_anchors(green, g);
    apply_anchors(blue, b);
}

// Small breaks in slope are kept as separate runs. Green gains 3 per entry from 101 but jumps by 4
// at 107, from 15 to 19, and blue goes from 0 at entry 1 to 124 at entry 2. Red finishes at 254
// and blue at 250, so the top entry is just short of white.
void yellow_qtb(uint8_t* r, uint8_t* g, uint8_t* b) {
    static const palette_run red[] = {V(0, 1, 0),           N(2, 62, 106, 3),  V(63, 63, 1),
                                      V(64, 65, 0),         R(66, 150, 2, 3),  V(151, 201, 255),
                                      N(202, 219, 253, 223), V(220, 220, 221), R(221, 255, 220, 1)};
    static const palette_run green[] = {V(0, 100, 0),      R(101, 106, 0, 3),   R(107, 108, 19, 3),
                                        N(109, 178, 25, 245), R(179, 180, 248, 3), V(181, 255, 255)};
    static const palette_run blue[] = {V(0, 1, 0),        R(2, 4, 124, 2),    N(5, 59, 130, 244), R(60, 63, 246, 2),
                                       V(64, 64, 255),    R(65, 128, 255, -4), V(129, 201, 0),    N(202, 222, 4, 97),
                                       V(223, 223, 101),  N(224, 255, 106, 250)};
    apply_runs(red, r);
    apply_runs(green, g);
    apply_runs(blue, b);
}

// The three pointers have the same type, so the compiler will not notice swapped channels; a new
// palette has to take them as red, green, blue.
typedef void (*palette_maker)(uint8_t*, uint8_t*, uint8_t*);

// Ties a palette's name, identifier and function together, so the three lookups below cannot
// disagree about which palette a number means.
struct catalogue_entry {
    const char* name;
    int32_t string_id;
    palette_maker make;
};

// A row's position is its palette number, so inserting or reordering rows renumbers the palettes
// after it. The identifiers do not follow that order and cannot be computed from it. The size
// comes from the header constant: surplus rows fail to compile, but missing ones would leave
// zeroed rows with a null name and function.
const catalogue_entry k_catalogue[PSEUDO_COLOR_PALETTE_COUNT] = {
    {"Grayscale", 3566, grayscale},
    {"Inverse", 3569, inverse},
    {"5 Percent", 4535, five_percent},
    {"10 Percent", 4534, ten_percent},
    {"8 Color", 4536, eight_colour},
    {"16 Color", 4478, sixteen_colour},
    {"Blue", 4537, blue_palette},
    {"Blue-Orange", 4539, blue_orange},
    {"Blue-Red-Yellow", 4538, blue_red_yellow},
    {"Blue Green Red", 4573, blue_green_red},
    {"Corvane", 3570, corvane},
    {"Bullseye", 4540, bullseye},
    {"CEqual", 4541, cequal},
    {"Ceretec", 4542, ceretec},
    {"White Ceretec", 4574, white_ceretec},
    {"Colder", 4543, colder},
    {"Color Temperature", 3575, colour_temperature},
    {"GE Color", 4497, ge_colour},
    {"GE 16", 4545, ge_16},
    {"GE 256", 4544, ge_256},
    {"Hot", 4546, hot},
    {"Hot Blue", 3573, hot_blue},
    {"Hot Green", 3574, hot_green},
    {"Hot Iron", 4547, hot_iron},
    {"Hot Metal", 3567, hot_metal},
    {"Hotter", 4548, hotter},
    {"Ice", 4549, ice},
    {"Isocontour", 4550, isocontour},
    {"Linear Color", 4551, linear_colour},
    {"Multi", 4552, multi},
    {"Ostrevia", 4553, ostrevia},
    {"Tesk", 4554, tesk},
    {"PIXEF", 4555, pixef},
    {"PIXRED", 4556, pixred},
    {"Prism", 4557, prism},
    {"Prism-kqx", 4558, prism_kqx},
    {"Rainbow", 3568, rainbow},
    {"Rainbow 2", 3572, rainbow_2},
    {"Royal", 4559, royal},
    {"S-Pet", 4560, s_pet},
    {"Smart", 4561, smart},
    {"Sopha", 4562, sopha},
    {"Step 4", 4565, step_4},
    {"Step 5", 4566, step_5},
    {"Step 10", 4563, step_10},
    {"Step 20", 4564, step_20},
    {"Quorbel", 3571, quorbel},
    {"Systothick-12-25", 4567, systothick},
    {"Thal 16", 4568, thal_16},
    {"Thal 256", 4569, thal_256},
    {"Thermal", 4570, thermal},
    {"Thermal-SP", 4571, thermal_sp},
    {"White Thermal", 4575, white_thermal},
    {"Warm", 4572, warm},
    {"Yellow QTB", 4576, yellow_qtb},
};

// A number beyond the table selects row 0, Grayscale, so the callers need no error path. A
// negative argument converts to a large unsigned number and ends up there as well.
const catalogue_entry& entry_of(uint32_t number) {
    return k_catalogue[number < PSEUDO_COLOR_PALETTE_COUNT ? number : 0];
}

}  // namespace

// Each pointer has to refer to 256 writable bytes, and the three arrays have to be separate.
// Nothing is checked here and no failure is reported; an unknown number fills the arrays with the
// grey scale.
void get_pseudo_color_palette(uint32_t number, uint8_t* red, uint8_t* green, uint8_t* blue) {
    entry_of(number).make(red, green, blue);
}

// The result points at a string literal, so it stays valid for the whole run and must not be
// freed. For an unknown number it is "Grayscale", which matches the colours that number produces.
const char* pseudo_color_palette_name(uint32_t number) { return entry_of(number).name; }

// An unknown number gives the identifier of row 0, so the result alone does not tell a caller that
// the number was out of range.
int32_t pseudo_color_palette_string_id(uint32_t number) { return entry_of(number).string_id; }
