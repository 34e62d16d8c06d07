/*
 * Runs a subtraction tool that edits the dsa_info_class records held by the images of a series:
 * mask image, pixel shift and weight. The cell in hand is kept as cell_uid and looked up again for
 * each operation. Shift and mask changes build a new record, hand it to the current image and
 * those after it, mirror the values in an embedded toolset window and redisplay the series.
 * Starting registers with the router, makes the toolset and loads its state through reset_dsa;
 * screen messages reload it later. dsa_enabled gates that reload, and active tracks the router
 * registration. Redisplay goes through replaceable hooks.
 */
#include "tools/dialogs/dsa_dialog.h"

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/engine/screen_format_engine.h"
#include "display/widgets/display_image_widget.h"
#include "display/widgets/widget_study.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "tools/dialogs/dsa_property_page.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"

namespace {

// Logs and returns -1 in one expression, so that the hooks below can use it as the other half of a
// conditional.
int engine_missing(const char* what) {
    norva_log_error() << what << ": no screen format engine" << norva_log_eol;
    return -1;
}

// The engine is fetched inside each hook when it runs, not when the hooks are built, so they may
// be set up before there is an engine.
dsa_display_hooks engine_hooks() {
    dsa_display_hooks h;
    h.redisplay_series = [](const widget_series_ref& series) {
        screen_format_engine_controller_class* e = the_screen_format_engine();
        return e ? e->redisplay_entire_series_for_screen(series) : engine_missing("SFEC::redisplay_entire_series");
    };
    h.display_all_studies = [] {
        screen_format_engine_controller_class* e = the_screen_format_engine();
        return e ? e->display_all_studies() : engine_missing("SFEC::display_all_studies");
    };
    return h;
}

// Returns a reference so that the pointer can be assigned through the call. make_dsa_dialog sets
// it and the destructor clears it.
dsa_dialog_class*& the_tool() {
    static dsa_dialog_class* tool = nullptr;
    return tool;
}

series_tree_ref series_of(const widget_series_ref& series_cell) {
    // The conditional yields a temporary, and binding it to a const reference keeps it alive to
    // the end of the function. A null cell gives an empty view and so an empty result.
    const series_view_ref& view = series_cell ? series_cell->get_series_view() : series_view_ref();
    // The cast gives null when the view's model is not a series tree; callers test for that.
    return view ? series_tree_ref(dynamic_cast<series_tree_class*>(view->get_model().get())) : series_tree_ref();
}

// The program's tool lives on the heap and goes with its window.
class heap_dsa_dialog : public dsa_dialog_class {
protected:
    // The deletion comes last, since no member may be used after it.
    void PostNcDestroy() override {
        dsa_dialog_class::PostNcDestroy();
        delete this;
    }
};

// Negative frame numbers count as 0. Callers add 1 for the number shown to the user, so a stored 0
// or -1 shows as 1 and a stored 4 as 5.
int32_t frame_of(const image_tree_class& image) { return image.get_frame_number() > 0 ? image.get_frame_number() : 0; }

}  // namespace

// Built on the first call and returned by reference, so a caller can replace either hook;
// reset_dsa_display_hooks puts the engine's back.
dsa_display_hooks& get_dsa_display_hooks() {
    static dsa_display_hooks hooks = engine_hooks();
    return hooks;
}

void reset_dsa_display_hooks() { get_dsa_display_hooks() = engine_hooks(); }

// Turns a menu or key command into a direction for PixelShiftChange. -1 means that the command is
// not one of the four.
int32_t dsa_keypad_direction(uint32_t command) {
    switch (command) {
    case 33816: return DSA_SHIFT_UP;
    case 33817: return DSA_SHIFT_DOWN;
    case 33818: return DSA_SHIFT_LEFT;
    case 33819: return DSA_SHIFT_RIGHT;
    default: return -1;
    }
}

// Wires the router's messages to the tool. The handlers capture this, so they must not outlive the
// dialog.
dsa_dialog_class::dsa_dialog_class() {
    add_message_handler(cleanup_for_exit_message, [this](shell_word*, int) -> port::win::LRESULT {
        OnCleanupForExit();
        return 0;
    });
    // Answered with 1 and no other work.
    add_message_handler(study_status_change_message, [](shell_word*, int) -> port::win::LRESULT { return 1; });
    add_message_handler(navigation_end_message,
                        [this](shell_word* w, int n) -> port::win::LRESULT { return OnNavigateEnd(w, n); });
    // After any of these six messages the cell in hand may no longer be the right one, so the
    // state is loaded afresh from the screen. The answer is reset_dsa's own result.
    for (uint32_t m : {series_mode_changed_message, study_mode_change_end_message, study_change_end_message,
                       study_positions_changed_message, patient_change_end_message, format_change_end_message})
        add_message_handler(m, [this](shell_word*, int) -> port::win::LRESULT { return reset_dsa(); });
    // Also reloads, but answers 1 whatever reset_dsa returned.
    add_message_handler(series_rearrange_end_message, [this](shell_word*, int) -> port::win::LRESULT {
        reset_dsa();
        return 1;
    });
}

dsa_dialog_class::~dsa_dialog_class() {
    // Tested first, so that destroying some other instance does not clear the pointer to the
    // program's tool.
    if (the_tool() == this) the_tool() = nullptr;
    if (active) unregister_from_router();
    // The toolset was given a pointer to this dialog, so it goes while the dialog's members still
    // exist.
    toolset_.reset();
}

// A negative screen number counts as failure even if the controller reports success. out may then
// hold that negative number, so the caller has to set a value of its own, as start_mode does.
int dsa_dialog_class::screen_from_cursor(int32_t& out) {
    port::win::POINT at{};
    image_controller_class* controller = the_image_controller();
    if (!controller || !get_cursor_pos_in_main_window(&at)) return -1;
    return controller->get_screen_number_from_point(at.x, at.y, out) == 0 && out >= 0 ? 0 : -1;
}

// Keeps a toolset whose window still exists and replaces one whose window is gone. The window is
// made under this dialog's parent, not under the dialog itself.
int dsa_dialog_class::make_toolset() {
    static const char name[] = "dsa_dialog_class::make_toolset";
    if (toolset_ && toolset_->m_hWnd) return 0;
    toolset_.reset(new advanced_toolset_dialog_class_nt(this));
    toolset_->embed_screen = screen;
    if (!toolset_->Create(DSA_TOOLSET_TEMPLATE, GetParent())) {
        norva_log_error() << name << ": could not create the advanced toolset window" << norva_log_eol;
        // Emptied again, because other methods take a non-null toolset_ as one they can use.
        toolset_.reset();
        return -1;
    }
    return 0;
}

int dsa_dialog_class::start_mode(int32_t mode) {
    static const char name[] = "dsa_dialog_class::start_mode";
    if (controller_mode_skeleton_class::start_mode(mode) != 0) {
        norva_log_error() << name << ": could not execute controller_mode_skeleton_class::start_mode() "
                          << norva_log_eol;
        return -1;
    }
    // Starting the mode while it is running works as a toggle: the tool stops and 1 is returned.
    if (active) {
        stop_dsa();
        return 1;
    }
    register_with_router();
    active = 1;
    if (make_toolset() != 0) return -1;
    // Read from the toolset's page, so the toolset has to exist by now. If the page says off,
    // reset_dsa below returns 0 without loading anything.
    dsa_enabled = toolset_->page().get_dsa_on();
    if (screen_from_cursor(screen) != 0) {
        norva_log_error() << name << ": could not determine screen number from coord. " << norva_log_eol;
        norva_log_error() << name << "Defaulting to 0" << norva_log_eol;
        screen = 0;
    }
    // make_toolset ran before the cursor's screen was known, so the number is given again before
    // the window is embedded.
    toolset_->embed_screen = screen;
    toolset_->embed_location = EMBED_RIGHT;
    toolset_->embed_window_now();
    toolset_->ShowWindow(port::win::SW_SHOW);
    // A failure here is returned but does not undo the start: the tool stays active and its
    // toolset visible.
    const int result = reset_dsa();
    norva_log_info() << name << ": started on screen " << screen << ", cell " << cell_uid << ", mask frame "
                     << mask_frame_number << ": " << result << norva_log_eol;
    toolset_->log_controls();
    return result;
}

// Resolves a uid to its screen, cell, image, series widget and series tree. Returns 0 with every
// field filled, 1 when the cell fails verification or has no image, and -1 when the cell or its
// series cannot be reached. Callers that return the code pass it on unchanged.
int dsa_dialog_class::find_cell(const char* name, int32_t uid, lookup& out) {
    image_controller_class* controller = the_image_controller();
    // Emptied first, so that a failed lookup holds nothing from an earlier one.
    out = lookup();
    if (!controller || controller->get_widget_image_by_uid(uid, &out.screen, nullptr, out.cell) != 0 || !out.cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return -1;
    }
    if (controller->verify_widget_image(out.screen, out.cell) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return 1;
    }
    if (out.cell->get_associated_image(out.image) != 0 || !out.image) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return 1;
    }
    if (out.cell->get_widget_series_parent(out.series_cell) != 0 || !out.series_cell) {
        norva_log_error() << name << ": could not get series widget." << norva_log_eol;
        return -1;
    }
    // Tested apart from series_of, which gives the same empty result for a missing view and for a
    // view without a series tree; the log can then tell them apart.
    if (!out.series_cell->get_series_view()) {
        norva_log_error() << name << ": could not get series view" << norva_log_eol;
        return -1;
    }
    out.series = series_of(out.series_cell);
    if (!out.series) {
        norva_log_error() << name << ": could not get series tree from view." << norva_log_eol;
        return -1;
    }
    return 0;
}

// Fills in just the cell and its screen; image and series are left empty for the caller to find.
// out is not touched on failure.
int dsa_dialog_class::first_cell_of_screen(const char* name, lookup& out) {
    image_controller_class* controller = the_image_controller();
    widget_image_ref cell;
    if (!controller || controller->get_top_left_widget_image(screen, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get first widget in study 0" << norva_log_eol;
        return -1;
    }
    if (controller->verify_widget_image(screen, cell) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return 1;
    }
    out = lookup();
    out.cell = cell;
    out.screen = screen;
    return 0;
}

// An unset hook counts as a failure. The callers ignore the result, as their records are already
// changed by then, so the log line is the trace of it.
int dsa_dialog_class::redisplay(const char* name, const widget_series_ref& series_cell) {
    const dsa_display_hooks& hooks = get_dsa_display_hooks();
    if (!hooks.redisplay_series || hooks.redisplay_series(series_cell) != 0) {
        norva_log_error() << name << ": could not redisplay the series" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Gives one and the same record to from and to the images after it, until the series reports no
// next one. Called with the fifth of ten images, it reaches the fifth to the tenth; the first four
// keep theirs. As the record is shared, a later change to it shows in each image that holds it.
void dsa_dialog_class::hand_out(series_tree_class& series, const image_tree_ref& from,
                                const norva_ref_ptr<dsa_info_class>& record) {
    image_tree_ref image = from;
    while (image) {
        image->set_dsa_info(record);
        image_tree_ref next;
        if (series.get_next_image(image, next) != 0) break;
        image = next;
    }
}

// Loads the tool's state from the top left cell of its screen. While the subtraction is off it
// returns 0 and leaves the members alone.
int dsa_dialog_class::reset_dsa() {
    static const char name[] = "dsa_dialog_class::reset_dsa";
    if (!dsa_enabled) return 0;
    // Cleared before anything can fail, so that an early return does not leave the values of the
    // previous cell behind.
    mask_frame_number = 0;
    horizontal_shift = vertical_shift = 0.0;
    series_number = 0;
    cell_uid = 0;
    lookup at;
    const int found = first_cell_of_screen(name, at);
    if (found != 0) return found;
    cell_uid = at.cell->get_uid();
    if (at.cell->get_widget_series_parent(at.series_cell) != 0 || !at.series_cell) {
        norva_log_error() << name << ": could not get series widget." << norva_log_eol;
        return -1;
    }
    const dsa_display_hooks& hooks = get_dsa_display_hooks();
    // A failure here is logged and the loading goes on, since the record can still be read.
    if (!hooks.display_all_studies || hooks.display_all_studies() != 0)
        norva_log_error() << name << ": could not display all studies" << norva_log_eol;
    if (at.cell->get_associated_image(at.image) != 0 || !at.image) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return 1;
    }
    if (!at.series_cell->get_series_view()) {
        norva_log_error() << name << ": could not get series view" << norva_log_eol;
        return -1;
    }
    at.series = series_of(at.series_cell);
    if (!at.series) {
        norva_log_error() << name << ": could not get series tree from view." << norva_log_eol;
        return -1;
    }
    const norva_ref_ptr<dsa_info_class>& record = at.image->get_dsa_info();
    if (!record) {
        norva_log_error() << name << ": the dsa info class of this image has not been set up correctly"
                          << norva_log_eol;
        return -1;
    }
    const image_tree_ref mask = record->get_mask_image<image_tree_class>();
    // With a mask, its frame and the stored shift are shown. Without one, the image's own frame
    // stands in and the shifts stay at the zeros set above.
    if (mask) {
        mask_frame_number = frame_of(*mask) + 1;
        record->get_pixel_shift(horizontal_shift, vertical_shift);
    } else {
        mask_frame_number = frame_of(*at.image) + 1;
    }
    series_number = at.series->get_display_series_number();
    if (toolset_) {
        // Hidden while the controls are filled, so that the user does not watch them change one
        // after another.
        toolset_->ShowWindow(port::win::SW_HIDE);
        toolset_->set_frame_count(at.series->get_number_of_children());
        toolset_->set_mask_frame(mask_frame_number);
        toolset_->set_horizontal_shift(horizontal_shift);
        toolset_->set_vertical_shift(vertical_shift);
        toolset_->set_series_position(series_number);
        toolset_->ShowWindow(port::win::SW_SHOW);
    }
    return 0;
}

// Brings the toolset in line with the record of the given cell. Unlike reset_dsa it returns 1 on
// success. cell_uid and series_number are not changed here; that is left to the callers.
int dsa_dialog_class::update_gui(int32_t uid) {
    static const char name[] = "dsa_dialog_class::update_gui";
    lookup at;
    const int found = find_cell(name, uid, at);
    if (found != 0) return found;
    const norva_ref_ptr<dsa_info_class>& record = at.image->get_dsa_info();
    if (!record) {
        norva_log_error() << name << ": the dsa info class of this image has not been set up corrently"
                          << norva_log_eol;
        return -1;
    }
    const image_tree_ref mask = record->get_mask_image<image_tree_class>();
    const int32_t frame = frame_of(mask ? *mask : *at.image) + 1;
    double h = 0.0, v = 0.0;
    record->get_pixel_shift(h, v);
    if (toolset_) toolset_->set_frame_count(at.series->get_number_of_children());
    // The members hold what was last shown, so a control is set just when its value differs. Exact
    // comparison of the shifts below works because they are copies of stored values, not results
    // computed again.
    if (frame != mask_frame_number) {
        mask_frame_number = frame;
        if (toolset_) toolset_->set_mask_frame(frame);
    }
    if (h != horizontal_shift) {
        horizontal_shift = h;
        if (toolset_) toolset_->set_horizontal_shift(h);
    }
    if (v != vertical_shift) {
        vertical_shift = v;
        if (toolset_) toolset_->set_vertical_shift(v);
    }
    if (toolset_) toolset_->set_series_position(at.series->get_display_series_number());
    return 1;
}

// Common path of both shift methods: finds the current image, requires a mask, replaces the record
// and lets change edit the new one. Returns 1 on success, otherwise the lookup's code or -1.
int dsa_dialog_class::change_shift(const char* name, const std::function<void(dsa_info_class&)>& change) {
    lookup at;
    const int found = find_cell(name, cell_uid, at);
    if (found != 0) return found;
    const norva_ref_ptr<dsa_info_class>& record = at.image->get_dsa_info();
    if (!record) {
        norva_log_error() << name << ": the dsa info class of this image has not been set up corrently"
                          << norva_log_eol;
        return -1;
    }
    if (!record->has_mask_image()) {
        norva_log_error() << name << ": mask image tree is null.  Cannot set pixel shift." << norva_log_eol;
        return -1;
    }
    // A copy is changed instead of the record itself, since earlier images may share it. If frames
    // 1 to 10 hold one record and the shift is made at frame 4, frames 4 to 10 get the copy and 1
    // to 3 keep the old shift.
    norva_ref_ptr<dsa_info_class> copy(new dsa_info_class(*record));
    hand_out(*at.series, at.image, copy);
    // Done after the handing out, which works because those images hold this same object and not
    // copies of it.
    change(*copy);
    norva_log_info() << name << ": shift " << horizontal_shift << ", " << vertical_shift << " from frame "
                     << frame_of(*at.image) + 1 << norva_log_eol;
    redisplay(name, at.series_cell);
    return 1;
}

// Moves the mask by a tenth in one direction. Record and toolset are stepped by the same amount,
// with up and right as the positive directions.
int dsa_dialog_class::PixelShiftChange(int32_t direction) {
    static const char name[] = "dsa_dialog_class::PixelShiftChange";
    return change_shift(name, [this, direction](dsa_info_class& r) {
        // The record's horizontal shift is its second, the vertical its first.
        switch (direction) {
        case DSA_SHIFT_UP:
            r.add_to_first_shift(0.1);
            if (toolset_) toolset_->step_vertical_shift(0.1);
            break;
        case DSA_SHIFT_DOWN:
            r.subtract_from_first_shift(0.1);
            if (toolset_) toolset_->step_vertical_shift(-0.1);
            break;
        case DSA_SHIFT_LEFT:
            r.subtract_from_second_shift(0.1);
            if (toolset_) toolset_->step_horizontal_shift(-0.1);
            break;
        case DSA_SHIFT_RIGHT:
            r.add_to_second_shift(0.1);
            if (toolset_) toolset_->step_horizontal_shift(0.1);
            break;
        // An unknown direction leaves the shift values alone and skips the read below.
        default: return;
        }
        // Read back from the record rather than added up here, so the members hold exactly what
        // the record does.
        r.get_pixel_shift(horizontal_shift, vertical_shift);
    });
}

// Sets one axis to a given value; axis 2 or 3 means vertical, any other horizontal.
int dsa_dialog_class::SetPixelShift(int32_t axis, double value) {
    static const char name[] = "dsa_dialog_class::SetPixelShift";
    return change_shift(name, [this, axis, value](dsa_info_class& r) {
        double h = 0.0, v = 0.0;
        // Both shifts are read because they can only be set here as a pair. With 0.3 across and
        // 0.2 down stored, axis 2 and value 1.5 give 0.3 and 1.5.
        r.get_pixel_shift(h, v);
        if (axis == 2 || axis == 3) {
            r.set_pixel_shift(h, value);
            vertical_shift = value;
            if (toolset_) toolset_->set_vertical_shift(value);
        } else {
            r.set_pixel_shift(value, v);
            horizontal_shift = value;
            if (toolset_) toolset_->set_horizontal_shift(value);
        }
    });
}

// Sets the weight for the whole series, starting at its first image, whereas shift and mask
// changes start at the current one. The records are changed in place, not copied.
int dsa_dialog_class::SetPercentageLandscaping(int32_t percentage) {
    static const char name[] = "dsa_dialog_class::SetPercentageLandscaping";
    lookup at;
    const int found = find_cell(name, cell_uid, at);
    if (found != 0) return found;
    image_tree_ref image;
    if (at.series->get_first_image(image) != 0 || !image) {
        norva_log_error() << name << ": could not get first image in series" << norva_log_eol;
        return -1;
    }
    // Every record first, so that a series with a gap changes nothing.
    std::vector<norva_ref_ptr<dsa_info_class>> records;
    while (image) {
        if (!image->get_dsa_info()) {
            norva_log_error() << name << ": serious error!! cannot set percent landcaping because DSA info is null"
                              << norva_log_eol;
            return -1;
        }
        // Images that share a record put it in the list several times. Setting the same weight
        // again changes nothing, and the size logged below is then the number of images, not of
        // records.
        records.push_back(image->get_dsa_info());
        image_tree_ref next;
        if (at.series->get_next_image(image, next) != 0) break;
        image = next;
    }
    for (const norva_ref_ptr<dsa_info_class>& r : records) r->set_weight(percentage);
    norva_log_info() << name << ": landscaping " << percentage << " on " << static_cast<int32_t>(records.size())
                     << " images" << norva_log_eol;
    redisplay(name, at.series_cell);
    return 0;
}

// Makes another frame of the series the mask for the current image and those after it. frame
// counts from 1, the series' positions from 0.
int dsa_dialog_class::MaskFrameChange(int32_t frame) {
    static const char name[] = "dsa_dialog_class::MaskFrameChange";
    lookup at;
    const int found = find_cell(name, cell_uid, at);
    if (found != 0) return found;
    // Logged as a warning; the change still goes ahead.
    if (!at.series->is_multiframe())
        norva_log_error() << name << ": this series isn't from a multiframe.  There may be problem." << norva_log_eol;
    const norva_ref_ptr<dsa_info_class>& record = at.image->get_dsa_info();
    if (!record) {
        norva_log_error() << name << ": the dsa info class of this image has not been set up correctly"
                          << norva_log_eol;
        return -1;
    }
    // A mask must already be set: this method replaces one but does not introduce the first.
    if (!record->has_mask_image()) {
        norva_log_error() << name << ": mask image tree is null." << norva_log_eol;
        return -1;
    }
    image_tree_ref mask;
    // Frame 3 asks for position 2. Testing for less than 1 first keeps a negative position from
    // reaching the series.
    if (frame < 1 || at.series->get_image_by_position(mask, frame - 1) != 0 || !mask) {
        norva_log_error() << name << ": could not get image with image number " << frame - 1 << norva_log_eol;
        norva_log_error() << name << ": the new mask that is requested is not valid" << norva_log_eol;
        return -1;
    }
    // A new record instead of a copy, so the shift made for the old mask is not carried over to
    // the new one.
    norva_ref_ptr<dsa_info_class> fresh(new dsa_info_class);
    fresh->set_mask_image(mask);
    hand_out(*at.series, at.image, fresh);
    mask_frame_number = frame;
    // Takes the new record's starting shift into the members, from where the toolset gets it too.
    fresh->get_pixel_shift(horizontal_shift, vertical_shift);
    if (toolset_) {
        toolset_->set_mask_frame(frame);
        toolset_->set_horizontal_shift(horizontal_shift);
        toolset_->set_vertical_shift(vertical_shift);
    }
    norva_log_info() << name << ": mask frame " << frame << " from frame " << frame_of(*at.image) + 1
                     << norva_log_eol;
    redisplay(name, at.series_cell);
    return 0;
}

// Moves the tool to the neighbouring series widget of the same study. It walks up from the cell
// itself instead of using find_cell, because it needs the study widget as well and no image.
int dsa_dialog_class::ActiveSeriesChange(int32_t step) {
    static const char name[] = "dsa_dialog_class::ActiveSeriesChange";
    image_controller_class* controller = the_image_controller();
    widget_image_ref cell;
    int32_t cell_screen = 0;
    if (!controller || controller->get_widget_image_by_uid(cell_uid, &cell_screen, nullptr, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << cell_uid << norva_log_eol;
        return -1;
    }
    if (controller->verify_widget_image(cell_screen, cell) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return 1;
    }
    widget_series_ref series_cell;
    if (cell->get_widget_series_parent(series_cell) != 0 || !series_cell) {
        norva_log_error() << name << ": could not get series widget." << norva_log_eol;
        return -1;
    }
    widget_study_ref study_cell;
    if (series_cell->get_widget_study_parent(study_cell) != 0 || !study_cell) {
        norva_log_error() << name << ": could not get study widget." << norva_log_eol;
        return -1;
    }
    widget_series_ref next;
    if (step == -1 || step == 1) {
        // The step runs against the widget numbering: from widget 2, a step of -1 leads to 3 and a
        // step of 1 to 1.
        const int32_t wanted = series_cell->get_val() + (step == -1 ? 1 : -1);
        // Running past either end comes out here too, so it is logged as information and not as an
        // error, though -1 is still returned.
        if (study_cell->get_series_widget_by_val(next, wanted) != 0 || !next) {
            norva_log_info() << name << ": unable to get next series widget" << norva_log_eol;
            return -1;
        }
    } else {
        norva_log_error() << name << ": next series widget is NULL" << norva_log_eol;
        return -1;
    }
    if (!next->get_series_view()) {
        norva_log_error() << name << ": could not get series view" << norva_log_eol;
        return -1;
    }
    const series_tree_ref series = series_of(next);
    if (!series) {
        norva_log_error() << name << ": could not get series tree from view." << norva_log_eol;
        return -1;
    }
    // The tool lands on the first image widget of the new series.
    widget_image_ref first;
    if (next->get_image_widget_by_val(first, 0) != 0 || !first) {
        norva_log_error() << name << ": could not get image widget of new series" << norva_log_eol;
        return -1;
    }
    // Members change from here on, after each lookup in the new series has succeeded, so a failure
    // above leaves the tool on the old one. OnNavigateEnd compares against this number.
    series_number = series->get_display_series_number();
    if (toolset_) toolset_->set_series_position(series_number);
    cell_uid = first->get_uid();
    redisplay(name, next);
    // Called after cell_uid is set, to load mask frame and shifts of the new cell. Its result is
    // not passed on.
    update_gui(cell_uid);
    return 1;
}

// Redisplays the series of the cell in hand. If that cell is gone or fails verification, the top
// left cell of the tool's screen takes its place, which is why the misses are logged as
// information.
int dsa_dialog_class::RedisplaySeries() {
    static const char name[] = "dsa_dialog_class::RedisplaySeries";
    image_controller_class* controller = the_image_controller();
    widget_image_ref cell;
    int32_t cell_screen = 0;
    if (!controller || controller->get_widget_image_by_uid(cell_uid, &cell_screen, nullptr, cell) != 0 || !cell ||
        controller->verify_widget_image(cell_screen, cell) != 0) {
        norva_log_info() << name << ": could not find active image widget, uid = " << cell_uid << norva_log_eol;
        norva_log_info() << name << ": Getting first widget in study instead." << norva_log_eol;
        lookup at;
        const int found = first_cell_of_screen(name, at);
        if (found != 0) return found;
        cell = at.cell;
    }
    widget_series_ref series_cell;
    if (cell->get_widget_series_parent(series_cell) != 0 || !series_cell) {
        norva_log_error() << name << ": could not get series widget." << norva_log_eol;
        return -1;
    }
    redisplay(name, series_cell);
    // Stored again because the fallback may have chosen another cell.
    cell_uid = cell->get_uid();
    update_gui(cell_uid);
    return 0;
}

// The third word carries the uid of the cell navigated to, so shorter messages are answered with 1
// and dropped, as is a cell that cannot be resolved.
int dsa_dialog_class::OnNavigateEnd(shell_word* words, int count) {
    static const char name[] = "dsa_dialog_class::OnNavigateEnd";
    if (!words || count < 3) return 1;
    const int32_t uid = static_cast<int32_t>(words[2]);
    lookup at;
    if (find_cell(name, uid, at) != 0) return 1;
    // Navigation in another series is ignored, so the toolset goes on showing the series it was
    // set to.
    if (at.series->get_display_series_number() != series_number) return 1;
    return update_gui(uid);
}

// Takes down what start_mode set up and gives control back to the previous mode. The toolset is
// hidden and unembedded but not destroyed, so make_toolset can use it again at the next start.
int dsa_dialog_class::stop_dsa() {
    if (toolset_) {
        if (toolset_->m_hWnd) toolset_->ShowWindow(port::win::SW_HIDE);
        toolset_->unembed_window_now();
    }
    // Guards the unregistering, so that a second stop does not repeat it.
    if (active) {
        unregister_from_router();
        active = 0;
    }
    // Cleared before the studies are displayed again, so that a reset_dsa reached from that
    // redisplay returns at once.
    dsa_enabled = 0;
    const dsa_display_hooks& hooks = get_dsa_display_hooks();
    if (!hooks.display_all_studies || hooks.display_all_studies() != 0)
        norva_log_error() << "dsa_dialog_class::stop_dsa: could not display all studies" << norva_log_eol;
    if (image_controller_class* controller = the_image_controller()) controller->restore_previous_mode();
    norva_log_info() << "dsa_dialog_class::stop_dsa: stopped" << norva_log_eol;
    return 1;
}

// Shorter form of stop_dsa for the program's exit: it restores the image area instead of
// unembedding the toolset and redisplays no studies.
int dsa_dialog_class::OnCleanupForExit() {
    if (toolset_) {
        if (toolset_->m_hWnd) toolset_->ShowWindow(port::win::SW_HIDE);
        toolset_->restore_image_area();
    }
    if (active) {
        unregister_from_router();
        active = 0;
    }
    dsa_enabled = 0;
    if (image_controller_class* controller = the_image_controller()) controller->restore_previous_mode();
    return 0;
}

// Null until make_dsa_dialog has succeeded, and again once the tool is destroyed.
dsa_dialog_class* the_dsa_dialog() { return the_tool(); }

// Creates the tool's window and enters its keys in the mode map, without starting the mode.
// Returns 0, or -1 after logging.
int make_dsa_dialog(port::afx::CWnd* parent) {
    static const char name[] = "make_dsa_dialog";
    static const char dialog_name[] = "dsa_dialog_class";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    // Held by a unique_ptr so that the failure return below frees it. After success, release hands
    // it over to the window, whose destruction deletes it.
    std::unique_ptr<dsa_dialog_class> tool(new heap_dsa_dialog);
    tool->set_dialog_name(dialog_name);
    if (tool->create_and_register_dialog_on_demand(DSA_DIALOG_TEMPLATE, parent, 1) != 0) {
        norva_log_error() << name << ": could not create the subtraction tool" << norva_log_eol;
        return -1;
    }
    // Registered while active only.
    tool->unregister_from_router();
    enter_tool_dialog_keys(*map, *tool, dialog_name);
    // Its window owns it from here.
    the_tool() = tool.release();
    return 0;
}
