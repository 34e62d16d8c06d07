// The digital subtraction tool (mode 115, button 2248): it edits the
// subtraction records the image cells draw from (mask frame, mask shift,
// landscaping) and shows them on the "Advanced Toolset" window's DSA page
// (dsa_property_page.h), which calls back its operations. Records are never
// changed in place by a shift or a new mask: a new one goes to the active
// image and every image after it, so that earlier images keep theirs. The
// program-wide switch dsa_enabled decides whether cells subtract at all.
// Made once by the main window's table of tool dialogs; GUI thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "display/widgets/widget_series.h"
#include "tools/modes/controller_mode.h"

class advanced_toolset_dialog_class_nt;

enum {
    DSA_MODE = 115,
    DSA_FEATURE = 2248,
    DSA_DIALOG_TEMPLATE = 141,
    // The numeric keypad's 8, 2, 4 and 6 of the main window.
    DSA_KEYPAD_FIRST_COMMAND = 33816,
    DSA_KEYPAD_LAST_COMMAND = 33819,
};

// PixelShiftChange's direction codes.
enum {
    DSA_SHIFT_LEFT = 0,
    DSA_SHIFT_RIGHT = 1,
    DSA_SHIFT_UP = 2,
    DSA_SHIFT_DOWN = 3,
};

// The keypad command's direction: 8 up, 2 down, 4 left, 6 right (as the
// page's arrows); -1 for any other command.
int32_t dsa_keypad_direction(uint32_t command);

// The engine's redisplays the tool asks for (the program's engine unless a
// test puts its own): each 0, or non-zero on failure.
struct dsa_display_hooks {
    std::function<int(const widget_series_ref&)> redisplay_series;
    std::function<int()> display_all_studies;
};
dsa_display_hooks& get_dsa_display_hooks();
void reset_dsa_display_hooks();

class dsa_dialog_class : public controller_mode_skeleton_class {
public:
    dsa_dialog_class();
    ~dsa_dialog_class() override;

    // Starts the tool, or stops it when it is active (1).
    int start_mode(int32_t mode) override;
    // The page from the first cell of the tool's screen: 0 (also with the
    // switch off, changing nothing), 1 or -1.
    int reset_dsa();
    // The page from the cell's record where it differs: 1, or 1/-1 when
    // the cell cannot be had.
    int update_gui(int32_t cell_uid);
    int PixelShiftChange(int32_t direction);
    // Axis 0 or 1 horizontal, 2 or 3 vertical.
    int SetPixelShift(int32_t axis, double value);
    int SetPercentageLandscaping(int32_t percentage);
    int MaskFrameChange(int32_t frame);
    // -1 to the next series cell, +1 to the previous.
    int ActiveSeriesChange(int32_t step);
    int RedisplaySeries();
    // 1159's words: the third is the cell paging ended on.
    int OnNavigateEnd(shell_word* words, int count);
    int stop_dsa();
    int OnCleanupForExit();

    // Null before the first start.
    advanced_toolset_dialog_class_nt* toolset() const { return toolset_.get(); }
    int32_t is_active() const { return active; }

    int32_t mask_frame_number = 0;
    double horizontal_shift = 0.0;
    double vertical_shift = 0.0;
    int32_t series_number = 0;
    int32_t cell_uid = 0;
    int32_t active = 0;
    int32_t screen = 0;

protected:
    // The screen under the pointer in the main window: 0, else -1.
    virtual int screen_from_cursor(int32_t& out);

private:
    // The tool's cell and what hangs from it.
    struct lookup {
        widget_image_ref cell;
        int32_t screen = 0;
        image_tree_ref image;
        widget_series_ref series_cell;
        series_tree_ref series;
    };
    // 0; -1 when the cell is lost or a link is missing, 1 when the cell
    // fails verification or shows no image (each logged under name).
    int find_cell(const char* name, int32_t uid, lookup& out);
    int first_cell_of_screen(const char* name, lookup& out);
    int redisplay(const char* name, const widget_series_ref& series_cell);
    // The record to the image and every image after it in the series.
    static void hand_out(series_tree_class& series, const image_tree_ref& from,
                         const norva_ref_ptr<dsa_info_class>& record);
    // A copy of the cell's record (which must have a mask) with one change.
    int change_shift(const char* name, const std::function<void(dsa_info_class&)>& change);
    int make_toolset();

    std::unique_ptr<advanced_toolset_dialog_class_nt> toolset_;
};

// The tool's window made under parent, its keys entered into the program's
// map, the keypad's commands answered while it is active. 0 or -1 (logged).
int make_dsa_dialog(port::afx::CWnd* parent);
// The one tool the main window made; null before.
dsa_dialog_class* the_dsa_dialog();
