// What every tool that moves a series or a study's series pages through:
// the navigation tool's interface and the program's one reference to it,
// the NavigateController. The navigation library installs its tool here
// when the tool is made; the controller, the main window and the tools
// page through this header without knowing the tool. GUI thread only.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "display/widgets/widget_image.h"
#include "display/widgets/widget_series.h"
#include "display/widgets/widget_study.h"

// The paging flags word.
struct navigate_flag {
    enum : int32_t {
        // After the move the series (or the moved cells) is shown again.
        redisplay_series = 1,
        // A target past the last full page goes back to it, below 0 to 0.
        clamp_to_last_page = 2,
        // A linked series moves by itself; its offset to the others is kept.
        move_alone = 4,
        // Nothing happens when the target is already shown.
        skip_if_displayed = 8,
        // The keys', the trays' and the cine controller's word; the
        // wizards'; the scout's and the cross-reference cursor's.
        keys = redisplay_series | clamp_to_last_page,
        wizard = clamp_to_last_page,
        scout = 15,
    };
};

// The user's navigate toggle (state 2164), or -1 to read it.
enum navigate_mode : int32_t {
    NAVIGATE_MODE_TOGGLE = -1,
    NAVIGATE_MODE_PAGE = 0,
    NAVIGATE_MODE_IMAGE = 1,
    NAVIGATE_MODE_TABSTOP = 2,
    NAVIGATE_MODE_SERIES = 3,
};

enum { STATE_NAVIGATE_TOGGLE = 2164, LINK_SERIES_PAGING_BIT = 2 };

// Results are 0 for success and -1 for failure unless said.
class navigate_controller_interface : public norva_refable_class {
public:
    virtual ~navigate_controller_interface() = default;

    // To a position, linked or not; 0 whatever the outcome.
    virtual int page_series(const widget_series_ref& series, int32_t position, int32_t flags) = 0;
    // The same for the series widget holding the cell.
    virtual int page_series(const widget_image_ref& cell, int32_t position, int32_t flags) = 0;
    // One step: an image or, by_page 1, a page; backward 1 goes back.
    virtual int page_series(const widget_series_ref& series, int32_t backward, int32_t by_page, int32_t flags) = 0;
    // To percent (held to 0..100) of the series.
    virtual int page_series_by_percentage(const widget_series_ref& series, int32_t percent, int32_t flags) = 0;
    virtual int page_series_by_percentage(const widget_image_ref& cell, int32_t percent, int32_t flags) = 0;
    // To the next (previous) tab stop, wrapping at the ends.
    virtual int page_tabstop(const widget_image_ref& cell, int32_t backward, int32_t flags) = 0;
    // A step of the navigate mode from the cell of that identifier,
    // bracketed by 1142 and 1159 with (x, y, uid).
    virtual int page_forward(int32_t x, int32_t y, int32_t uid, int32_t mode, int32_t flags) = 0;
    virtual int page_backward(int32_t x, int32_t y, int32_t uid, int32_t mode, int32_t flags) = 0;
    // The cell's series to its last (first) image.
    virtual int page_to_end(int32_t uid, int32_t flags) = 0;
    virtual int page_to_start(int32_t uid, int32_t flags) = 0;
    // The study cell's series from a series position; only flag 1 counts.
    virtual int page_study_to_position(const widget_study_ref& study, int32_t position, int32_t flags) = 0;
    // One series (step 1) or one page of series cells (step 2).
    virtual int page_study(int32_t screen, const widget_study_ref& study, int32_t backward, int32_t step,
                           int32_t flags) = 0;
    // The window half's answers: whether wheel paging and drag paging are
    // on.
    virtual int is_wheel_paging_enabled() = 0;
    virtual int is_drag_paging_enabled() = 0;
    // As page_series, into the caller's list; an empty list then takes
    // every cell that shows the series.
    virtual int page_series_and_gather_image_list(int32_t screen, const widget_series_ref& series,
                                                  int32_t position, widget_list& cells, int32_t flags) = 0;

    // The window half's names of page_to_start and page_to_end.
    int page_to_first_image(int32_t uid, int32_t flags) { return page_to_start(uid, flags); }
    int page_to_last_image(int32_t uid, int32_t flags) { return page_to_end(uid, flags); }
};
typedef norva_ref_ptr<navigate_controller_interface> navigate_controller_ref;

// The release that ends a drag paging is no click: drag paging notes it,
// and a tool acting on the left button's release takes the note (read and
// cleared), so the release that ends the drag is its only one swallowed.
void note_drag_paged();
int32_t take_drag_paged();

// The NavigateController: null until the navigation tool is made; a new
// tool replaces (and releases) the one before.
navigate_controller_ref& the_navigate_controller();
