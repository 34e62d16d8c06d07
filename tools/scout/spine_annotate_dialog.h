// The spine labelling dialog of a scout window (template 185): a one-line
// list of the vertebra and disc labels and six buttons that apply the
// chosen label to the current axial slice (and move on), skip slices, take
// back the last label, erase the current slice's labels and turn the
// direction of travel. A click on a slice on the scout while spine
// labelling is on labels that slice. The labelling itself is the station's
// one labelling object; the dialog works on its scout window's screen.
// A hidden pop-up owned by the scout window; GUI thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "display/widgets/widget_image.h"
#include "study/image_tree.h"
#include "tools/modes/controller_mode.h"

enum { SPINE_DIALOG_TEMPLATE = 185, SPINE_LABEL_GROUP = 1060, SPINE_LABEL_LIST = 1061 };
enum {
    SPINE_APPLY_NEXT_BUTTON = 10133,
    SPINE_APPLY_BUTTON = 10102,
    SPINE_SKIP_BUTTON = 10103,
    SPINE_UNDO_BUTTON = 10104,
    SPINE_ERASE_BUTTON = 10134,
    SPINE_DIRECTION_BUTTON = 10106,
};

class CMultibutton;
class scout_zoom_dialog_class_nt;

class spine_annotate_scout_dialog_class_nt : public controller_mode_skeleton_class {
public:
    explicit spine_annotate_scout_dialog_class_nt(scout_zoom_dialog_class_nt* scout_window);
    ~spine_annotate_scout_dialog_class_nt() override;

    // The hidden pop-up owned by the scout window: 0 or -1 (logged).
    int create_dialog();

    // The buttons' handlers (the new state of the button).
    int OnClickSpineApplyLabel(int32_t state);
    int OnClickSpineApplyLabelAndNext(int32_t state);
    int OnClickSpineSkipLabel(int32_t state);
    int OnClickSpineUndoLabel(int32_t state);
    int OnClickSpineEraseLabel(int32_t state);
    int OnClickSpineChangeDirection(int32_t state);
    // A button's notification: its handler; 1.
    int on_button(int32_t id, int32_t state);
    // The click on a slice while spine labelling is on: the cell's slice
    // takes the chosen label. 0 or -1.
    int spine_apply_label(const widget_image_ref& cell);
    // The save notice (1198, 65) for the study of the dialog's screen: 0 or -1.
    int update_save();
    // Centred on its screen's area, its size kept: 0 or -1.
    int centre_on_screen();
    void reset_direction();
    // The places of the dialog, its list and its buttons on the screen, in
    // the log for whoever drives it from outside.
    void log_places();
    void set_screen(int32_t value) { screen = value; }
    int32_t get_screen() const { return screen; }
    int32_t get_direction() const { return direction; }

    // The list's scroll (0 past the first line wraps to the last, 48 to the
    // first).
    void OnVScroll(int32_t position);
    // The label the list shows, -1 without the list.
    int32_t chosen_label();
    CMultibutton* button(int32_t id);
    port::win::HWND label_list();

protected:
    port::win::BOOL OnInitDialog() override;
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;
    // The object is the scout window's member.
    void PostNcDestroy() override {}

private:
    void redisplay_image_cells(const char* name, const image_tree_ref& image);
    int navigate_scout(const char* name, const image_tree_ref& image);
    void set_undo_highlight(int flag);
    void on_shown();

    scout_zoom_dialog_class_nt* scout_window;
    port::win::HFONT label_font{};
    int32_t screen = 0;
    int32_t direction = 0;
};

// The axial slices of the scout controller's handles, in the scout's frame
// of reference, head to foot.
class scout_controller_class;
std::vector<image_tree_ref> axial_slices_head_to_foot(const scout_controller_class& scout);
