/*
 * Builds and shows the pointer for each operating mode and lets a tool put its own cursor on top
 * for a while. A fixed table gives each mode its cursor, overlays and mask; set_cursor_for_mode
 * turns one row into a real cursor and keeps it until the mode or state changes. Two messages,
 * wired in the constructor, drive the override: one hands over or withdraws a tool's cursor, the
 * other drops it on a mode change. Cursors built here are owned and destroyed here, while those
 * handed over or saved are only borrowed.
 */
#include "tools/modes/mouse_tracker.h"
#include "port/ui/cursor.h"
#include "shell/seam/display_station.h"

#include "base/norva_log.h"
#include "resources/zeltog32/zeltog32.h"

namespace {
const int32_t k_mask = 10096;
const int32_t k_scopes[4] = {10044, 10081, 10088, 10056};

struct mode_cursor_rows {
    mode_cursor_row rows[MODE_CURSOR_ROWS] = {};

    // Gives every listed mode the same four overlays and mask. The mode is used unchecked as the
    // row index, so it must stay below MODE_CURSOR_ROWS; modes in no list keep an all-zero row.
    void put(std::initializer_list<std::pair<int32_t, int32_t>> modes, int32_t o0, int32_t o1, int32_t o2, int32_t o3,
             int32_t mask) {
        for (const auto& m : modes) rows[m.first] = {m.second, {o0, o1, o2, o3}, mask};
    }
    mode_cursor_rows() {
        put({{1, 10106}, {3, 10106},  {5, 10045},   {6, 11003},   {9, 10068},   {12, 10128},  {14, 10008},
             {15, 11000}, {16, 10029}, {17, 11002},  {18, 10031},  {19, 10007},  {20, 11004},  {21, 10030},
             {22, 10090}, {25, 10083}, {28, 10037},  {33, 10016},  {34, 10072},  {37, 10048},  {38, 10099},
             {39, 10100}, {40, 10104}, {41, 10040},  {42, 10098},  {43, 10055},  {44, 10027},  {45, 10073},
             {46, 10041}, {56, 10082}, {58, 10042},  {71, 10106},  {72, 10106},  {76, 10092},  {77, 10093},
             {79, 10005}, {80, 10075}, {81, 10054},  {85, 10093},  {93, 11000},  {95, 10062},  {103, 10032},
             {107, 10057}, {136, 10105}, {137, 10020}, {149, 10101}},
            k_scopes[0], k_scopes[1], k_scopes[2], k_scopes[3], k_mask);
        put({{2, 10079},   {23, 10013},  {27, 10012},  {32, 10025},  {35, 10053},  {36, 10009},  {47, 10109},
             {48, 10111},  {49, 10110},  {50, 10072},  {51, 10072},  {52, 10074},  {53, 10094},  {57, 10047},
             {61, 10038},  {83, 10059},  {87, 10107},  {88, 10086},  {91, 10065},  {92, 10066},  {94, 10069},
             {97, 10067},  {104, 10018}, {106, 10102}, {108, 10043}, {113, 10070}, {114, 10050}, {115, 10026},
             {126, 10076}, {127, 10071}, {128, 10095}, {129, 10034}, {134, 10049}, {135, 10060}, {138, 10112},
             {146, 10089}, {152, 10113}, {157, 10124}},
            0, 0, 0, 0, k_mask);
        put({{7, 10014}, {8, 10015}}, 0, 0, 0, k_scopes[3], k_mask);
        put({{130, 10087}, {131, 10080}}, k_scopes[0], k_scopes[1], 0, 0, k_mask);
        put({{156, 10009}}, 0, k_scopes[1], 0, 0, k_mask);
        put({{59, 10017}, {60, 10091}, {73, 10013}, {158, 10091}}, 0, 0, 0, 0, 0);
    }
};
}  // namespace

const mode_cursor_row* mode_cursor_table() {
    // Built on the first call and kept until the program ends, so a tracker may hold the pointer
    // without owning it.
    static const mode_cursor_rows table;
    return table.rows;
}

mouse_tracker_class_nt::mouse_tracker_class_nt(int32_t mode_count, const mode_cursor_row* table)
    : size_(get_display_station().config().high_resolution() ? 96 : 32), mode_count_(mode_count), table_(table) {
    // Too many modes is only logged; construction goes on, and the lookup in set_cursor_for_mode
    // is bounded by the table's own row count.
    if (mode_count > MODE_CURSOR_MAX_MODES)
        norva_log_error() << "mouse_tracker_class_nt::mouse_tracker_class_nt"
                          << ":you have exceeding the number of operating modes defined as max for cursor handles "
                             "array "
                          << norva_log_eol;
    fixed_cursors_[0] = get_cursor_with_mask(10006, size_, size_, k_mask);
    fixed_cursors_[1] = get_cursor_with_mask(10019, size_, size_, k_mask);
    add_message_handler(override_cursor_message, [this](shell_word* w, int n) -> port::win::LRESULT {
        // A message without words becomes an empty handle, which withdraws the tool's cursor.
        return on_set_cursor_message(w && n >= 1 ? port::win::HCURSOR(static_cast<uint32_t>(w[0]))
                                                 : port::win::HCURSOR());
    });
    add_message_handler(operating_mode_changed_message,
                        [this](shell_word*, int) -> port::win::LRESULT { return on_mode_changed(); });
}

mouse_tracker_class_nt::~mouse_tracker_class_nt() {
    for (port::win::HCURSOR c : {mode_cursor_, fixed_cursors_[0], fixed_cursors_[1]})
        if (c) port::win::DestroyCursor(c);
    table_ = nullptr;
}

void mouse_tracker_class_nt::set_cursor_for_mode(int32_t mode, int32_t state) {
    // The same mode and state again skips the costly build and merely sets the cursor already
    // made.
    if (mode != last_mode_ || state != last_state_) {
        last_mode_ = mode;
        last_state_ = state;
        if (mode_cursor_) port::win::DestroyCursor(mode_cursor_);
        mode_cursor_ = port::win::HCURSOR();
        // A mode past the table's rows has no cursor.
        const mode_cursor_row row =
            table_ && mode >= 0 && mode < mode_count_ && mode < MODE_CURSOR_ROWS ? table_[mode] : mode_cursor_row{};
        // An overlay of 0 falls back to the plain masked cursor. Mode 7, for instance, has an
        // overlay only in state 3, so states 0 to 2 show 10014 alone.
        if (state >= 0 && state <= 3 && row.overlay[state] != 0)
            mode_cursor_ = get_cursor_with_mask_and_overlay(row.cursor, size_, size_, row.overlay[state], row.mask);
        else
            mode_cursor_ = get_cursor_with_mask(row.cursor, size_, size_, row.mask);
    }
    if (mode_cursor_) port::win::SetCursor(mode_cursor_);
}

void mouse_tracker_class_nt::show_cursor() {
    if (mode_cursor_) port::win::SetCursor(mode_cursor_);
}

int mouse_tracker_class_nt::show_cursor_if_any() {
    // The 0 tells the caller that no tool cursor is in force.
    if (!provided_cursor_) return 0;
    port::win::SetCursor(provided_cursor_);
    return 1;
}

int mouse_tracker_class_nt::on_set_cursor_message(port::win::HCURSOR cursor) {
    const port::win::HCURSOR previous = provided_cursor_;
    provided_cursor_ = cursor;
    // The provided cursors are their sender's: shown here, never freed.
    // The cursor saved under them comes back once, and only when one was
    // shown: a 0 with none shown leaves the pointer as it is.
    if (!cursor) {
        if (previous && saved_cursor_) port::win::SetCursor(saved_cursor_);
        saved_cursor_ = port::win::HCURSOR();
        return 1;
    }
    // Saved only for the first of several cursors in a row: if a tool hands over A, then B, then
    // none, the pointer from before A returns, not A.
    if (!previous) saved_cursor_ = port::win::GetCursor();
    port::win::SetCursor(provided_cursor_);
    return 1;
}

int mouse_tracker_class_nt::on_mode_changed() {
    // Both handles are cleared without touching the pointer, so a late withdrawal from the old
    // mode's tool finds nothing to restore over the new mode's cursor.
    provided_cursor_ = port::win::HCURSOR();
    saved_cursor_ = port::win::HCURSOR();
    rebuild_cursor();
    return 1;
}
