// The mode cursors: each operating mode's cursor over the image cells, made
// from a cursor, an overlay for the state (the global scope, or 3) and a
// mask of the graphics library, built once per mode and state. A tool may
// hand a cursor of its own (1233), shown instead until it withdraws it or
// the mode changes.
#pragma once
#include <cstdint>

#include "display/controller/mouse_tracker_base.h"
#include "port/gdi/icon.h"

// Cursor id, overlay ids for states 0 to 3, mask id; 0 is none.
struct mode_cursor_row {
    int32_t cursor, overlay[4], mask;
};
enum { MODE_CURSOR_ROWS = 159, MODE_CURSOR_MAX_MODES = 200 };
// The station's table, one row per operating mode 0 to 158.
const mode_cursor_row* mode_cursor_table();

class mouse_tracker_class_nt : public mouse_tracker_base_class {
public:
    // The table is the caller's; a row is read only for modes below the
    // count.
    mouse_tracker_class_nt(int32_t mode_count, const mode_cursor_row* table);
    ~mouse_tracker_class_nt() override;

    void set_cursor_for_mode(int32_t mode, int32_t state) override;
    void show_cursor() override;
    int show_cursor_if_any() override;

    // 1233: the tool's cursor, or none to bring back the one it replaced. 1.
    int on_set_cursor_message(port::win::HCURSOR cursor);
    // 1139: the tool's cursor forgotten, the mode's built. 1.
    int on_mode_changed();

    port::win::HCURSOR current_cursor() const { return mode_cursor_; }
    port::win::HCURSOR provided_cursor() const { return provided_cursor_; }
    int32_t cursor_size() const { return size_; }

private:
    port::win::HCURSOR mode_cursor_{};
    port::win::HCURSOR fixed_cursors_[2]{};
    port::win::HCURSOR provided_cursor_{};
    port::win::HCURSOR saved_cursor_{};
    int32_t last_mode_ = -1;
    int32_t last_state_ = -1;
    int32_t size_;
    int32_t mode_count_;
    const mode_cursor_row* table_;
};
