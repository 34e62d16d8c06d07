/*
 * Shows one scout image in two cells, slot 0 for the base view and slot 1 for the zoom view, and
 * steps through the scouts of its series. Stepping and dragging pick an image and hand it to
 * setup_scout_image, which stores it as current_scout, fills slot 0, sets the scroll position and
 * then fills slot 1. Both fills run through setup_cell, which gathers slice planes, works out a
 * scale, fetches the image into the canvas and positions it. Slot 0 must already hold a cell by
 * then, whereas slot 1 is built on demand inside a private study, series and image widget chain.
 * Failures are mostly logged under the method's name and returned as -1.
 */
#include "tools/scout/scout_controller.h"

#include <cctype>

#include "base/norva_list.h"
#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/controller/summary_images.h"
#include "display/engine/screen_format_engine.h"
#include "display/layout/screen_format.h"
#include "display/widgets/display_image_widget.h"
#include "markup/geometry/image_plane.h"
#include "shell/seam/display_station.h"
#include "shell/seam/user_profile.h"
#include "study/study_tree.h"

namespace {

// The scale algorithm word the controller keeps for the image server.
const int32_t k_scale_state = 2194;

// Gives an empty ref for a null image, a failed parent lookup or a parent that is not a series,
// because the dynamic_cast then yields null. Callers therefore test the result before using it.
series_tree_ref series_of(const image_tree_ref& image) {
    base_tree_ref parent;
    if (!image || image->get_parent(parent) != 0) return series_tree_ref();
    return series_tree_ref(dynamic_cast<series_tree_class*>(parent.get()));
}

}  // namespace

// The zoom cell is created this far down its parent window, so the bar has room above it. A button
// size of 32 gives 40.
int32_t scout_button_bar_height() { return get_display_station().config().button_size() + 8; }

// Returns the first screen of the group that the given screen belongs to, not a number of layouts.
// In two-screen mode screens 2 and 3 both give 2, in all-screen mode everything gives 0, and
// otherwise a screen stands for itself.
int32_t layout_count_for_mode(int32_t study_mode, int32_t screen) {
    switch (study_mode) {
        case STUDY_MODE_TWO_SCREENS: return screen - screen % 2;
        case STUDY_MODE_ALL_SCREENS: return 0;
        default: return screen;
    }
}

bool is_scout_image(const image_tree_ref& image) {
    if (!image) return false;
    const series_tree_ref series = series_of(image);
    // Without a parent series there is no scout list to search, so the image's own mark decides,
    // and zero already counts as a scout.
    if (!series) return image->get_scout_mark() >= 0;
    image_tree_ref scout;
    // The match is by object identity, so another object for the same picture does not count. The
    // current scout is passed as a temporary copy because the same variable receives the next one.
    for (int rc = series->get_first_scout_image(scout); rc == 0 && scout;
         rc = series->get_next_scout_image(image_tree_ref(scout), scout))
        if (scout.get() == image.get()) return true;
    return false;
}

// Gathers what the widget needs for a fetch: the stored scale state, the screen's markup filter,
// the displayable for this format and the target size. The displayable is looked up here, so one
// has to be attached to the image beforehand if the fetch is to carry it; for a null image it
// stays empty.
scout_image_fetch_holder::scout_image_fetch_holder(image_controller_class& controller, const image_tree_ref& image,
                                                   const widget_image_ref& cell, int32_t width, int32_t height,
                                                   int32_t screen_format, int32_t screen) {
    int32_t algorithm = 0;
    controller.get_state(k_scale_state, &algorithm);
    norva_ref_ptr<shown_markup_filter_base_class> filter;
    controller.get_shown_markup_filter(screen, filter);
    norva_ref_ptr<displayable_image_class> displayable;
    if (image) image->get_displayable_by_screen_format(displayable, screen_format);
    params_.reset(new image_fetch_parameters(&controller.get_image_server(), image, width, height, displayable,
                                             &algorithm, 0, 0,
                                             norva_ref_ptr<norva_file_opener_class>(
                                                 get_controller_companions().kavro_client.get()),
                                             get_display_station().config().monitor_type, filter,
                                             current_user_name(), 0, 1, 0, 0, 1.0f, 1.0f, 0, 0, 0, 0));
    params_->cell = cell;
}

scout_image_fetch_holder::~scout_image_fetch_holder() = default;

// Works out which part of the image the canvas shows, in original image pixels, by mapping the
// four canvas corners back to the image and clipping their bounding rectangle to the given image
// rectangle. On failure it returns -1 before out is written.
int determine_scout_area_displayed(NTnorvaImageCanvas* canvas, const region_rect& image, region_rect& out) {
    static const char name[] = "determine_scout_area_displayed";
    int32_t w = 0, h = 0;
    if (!canvas || get_widget_dimensions(canvas, w, h) != 0) {
        norva_log_error() << name << ": can't get widget dimensions for widget id: "
                          << (canvas ? static_cast<int32_t>(canvas->GetDlgCtrlID()) : -1) << norva_log_eol;
        return -1;
    }
    // The corners are the last addressable pixels, hence the minus one: a 512 wide canvas is
    // probed at 0 and 511.
    const int32_t xs[4] = {0, w - 1, 0, w - 1};
    const int32_t ys[4] = {0, 0, h - 1, h - 1};
    float least_x = 0, least_y = 0, most_x = 0, most_y = 0;
    for (int k = 0; k < 4; ++k) {
        float x = 0, y = 0;
        if (get_widget_original_pixel(canvas, xs[k], ys[k], x, y) != 0) {
            norva_log_error() << name << ": cannot get original pixel position for widget pos. (0,0)" << norva_log_eol;
            return -1;
        }
        // Taking the least and most of all corners keeps the rectangle right even when the image
        // is flipped or turned in the canvas. The first corner seeds all four values; starting
        // from zero would leave the left edge at 0 for corners at 100 and 355.
        if (k == 0 || x < least_x) least_x = x;
        if (k == 0 || x > most_x) most_x = x;
        if (k == 0 || y < least_y) least_y = y;
        if (k == 0 || y > most_y) most_y = y;
    }
    // The casts drop fractions, and the size is the plain difference of the corners. Corners from
    // x 100.5 to 355.9 give a left edge of 100 and a width of 255.
    const region_rect seen(static_cast<int32_t>(most_x - least_x), static_cast<int32_t>(most_y - least_y),
                           static_cast<int32_t>(least_x), static_cast<int32_t>(least_y));
    out.intersect(seen, image);
    return 0;
}

// ------------------------------------------------------------------ life

scout_controller_class::scout_controller_class() {}

// Takes things down from the outside in: the cells leave the series, the series leaves the study,
// the study cell lets go of its scout, and only then are the canvases destroyed. Destroying them
// earlier would leave the chain and the study cell pointing at cells without a canvas.
scout_controller_class::~scout_controller_class() {
    navigation_image.release();
    navigated_cell.release();
    handles.clear();
    intersected.clear();
    if (chain_series) {
        for (widget_image_ref& cell : cells)
            if (cell) chain_series->remove_image_widget(cell);
        if (chain_study) chain_study->remove_series_widget(chain_series);
    }
    chain_series.release();
    chain_study.release();
    // The study cell forgets a scout cell whose canvas goes with us.
    if (scout_study_widget) {
        widget_image_ref held;
        scout_study_widget->get_scout_widget_image(held);
        // The test for a held cell comes first because an empty slot would otherwise match an
        // empty ref. A scout cell set by someone else is left in place.
        if (held && (held.get() == cells[0].get() || held.get() == cells[1].get()))
            scout_study_widget->set_scout_widget_image(widget_image_ref());
    }
    scout_study_widget.release();
    for (widget_image_ref& cell : cells) {
        if (cell) cell->destroy_image_widget();
        cell.release();
    }
    current_scout.release();
}

// A good index returns 0 even when the slot is empty, so callers must still test the ref. A bad
// index leaves out as it was.
int scout_controller_class::get_scout_widget_image(int32_t index, widget_image_ref& out) const {
    if (index < 0 || index > 1) return -1;
    out = cells[index];
    return 0;
}

// The study cell has room for one scout cell while there are two slots, so the latest call for
// either slot wins. Passing an empty ref for one slot also clears the study cell's entry, even if
// the other slot is still filled.
int scout_controller_class::set_scout_widget_image(int32_t index, const widget_image_ref& cell) {
    if (index < 0 || index > 1) return -1;
    cells[index] = cell;
    if (scout_study_widget) scout_study_widget->set_scout_widget_image(cell);
    return 0;
}

// Keeps the raw pointer without owning it; setup_cell uses it later as the parent of the zoom
// canvas, so the window must still exist then. A screen out of range is ignored silently.
void scout_controller_class::set_parent_window(int32_t screen, port::afx::CWnd* window) {
    if (screen >= 0 && screen < CONTROLLER_SCREENS) parent_windows[screen] = window;
}

// Success guarantees a canvas in out, which is emptied first so that no old canvas survives a
// failure. The text is the caller's own message, so the log names the step that needed the canvas.
int scout_controller_class::scout_canvas(const char* name, int32_t index, const char* text,
                                         norva_ref_ptr<NTnorvaImageCanvas>& out) {
    out.release();
    if (index < 0 || index > 1 || !cells[index] || cells[index]->get_image_display_widget(out) != 0 || !out) {
        norva_log_error() << name << text << norva_log_eol;
        return -1;
    }
    return 0;
}

// Prefers the selected series and falls back to all series on the screen only when the selection
// is empty. A failed lookup of the selection is an error and does not fall back. The list may
// still be empty on success.
int scout_controller_class::screen_series(const char* name, int32_t screen, const char* selected_text,
                                          const char* all_text, std::vector<series_tree_ref>& out) {
    out.clear();
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->gather_selected_series(screen, out) != 0) {
        norva_log_error() << name << selected_text << norva_log_eol;
        return -1;
    }
    if (!out.empty()) return 0;
    if (controller->gather_all_series(screen, out) != 0) {
        norva_log_error() << name << all_text << norva_log_eol;
        return -1;
    }
    return 0;
}

// ------------------------------------------------------------------ the private chain

int scout_controller_class::create_widget_objects(int32_t index, int32_t x, int32_t y, int32_t width,
                                                  int32_t height) {
    static const char name[] = "scout_controller_class::create_widget_objects";
    if (index < 0 || index > 1) return -1;
    // One format with a single study, series and image position is made on first use and then
    // shared by the study, series and image widgets of both slots.
    if (!one_cell) {
        one_cell = new screen_format_record_class;
        one_cell->study_rows = one_cell->study_columns = 1;
        one_cell->series_rows = one_cell->series_columns = 1;
        one_cell->image_rows = one_cell->image_columns = 1;
        one_cell->width = 512;
        one_cell->height = 512;
        one_cell->extended = 1;
        one_cell->compute_slots();
    }
    widget_study_ref study = chain_study;
    if (!study) {
        study = new widget_study_class(one_cell, x, y, window_width, window_height);
        study_tree_ref shown;
        // With no study cell the lookup is skipped and the chain's study gets an empty
        // association. The early return here is harmless to the chain, since the members are
        // assigned only at the end.
        if (scout_study_widget && scout_study_widget->get_associated_study(shown) != 0) {
            norva_log_error() << name << ": could not get_associated_study" << norva_log_eol;
            return -1;
        }
        study->set_associated_study(shown);
    }
    widget_series_ref series = chain_series;
    if (!series) series = new widget_series_class(one_cell, x, y, window_width, window_height);
    const widget_image_ref cell(new widget_image_class(one_cell, x, y, width, height));
    // The slot is filled before any canvas exists; setup_cell creates the canvas afterwards
    // through cells[index]. It calls this method only when the slot is empty.
    set_scout_widget_image(index, cell);
    series->add_image_widget(cell);
    // Only a new series is linked to the study, so a second cell does not add the same series
    // twice. A study kept from earlier, after its series was removed, gets the new series here.
    if (!chain_series) study->add_series_widget(series);
    chain_series = series;
    chain_study = study;
    return 0;
}

// Unlinks the cell, destroys its canvas and then empties the slot, in that order because each step
// still needs the cell. An index out of range counts as nothing to remove and returns 0, unlike
// the other slot methods, which return -1.
int scout_controller_class::remove_widget_objects(int32_t index) {
    if (index < 0 || index > 1) return 0;
    if (chain_series && cells[index]) chain_series->remove_image_widget(cells[index]);
    // The series goes only when its last cell has gone, so the other slot keeps working. The study
    // stays for the next create_widget_objects call.
    if (chain_study && chain_series && chain_series->get_child_count() == 0) {
        chain_study->remove_series_widget(chain_series);
        chain_series.release();
    }
    if (cells[index]) cells[index]->destroy_image_widget();
    set_scout_widget_image(index, widget_image_ref());
    return 0;
}

// Only a missing canvas makes this fail. A caption kind that cannot be cleared is logged and the
// next one is still tried.
int scout_controller_class::clear_demographic_captions(int32_t index) {
    static const char name[] = "scout_controller_class::clear_demographic_captions";
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (scout_canvas(name, index, ": could not get image display widget", canvas) != 0) return -1;
    for (int32_t kind : {0, 5})
        if (set_widget_caption_cleared(canvas.get(), kind, 1) != 0)
            norva_log_error() << name << ": error clearing all widget captions" << norva_log_eol;
    return 0;
}

// ------------------------------------------------------------------ set-up

int scout_controller_class::setup_cell(const char* name, int32_t screen, int32_t index, int32_t fit_whole,
                                       int32_t new_scout, int32_t base_form) {
    image_controller_class* controller = the_image_controller();
    // A reference of its own keeps the scout alive for the whole set-up, even if current_scout
    // changes meanwhile.
    const image_tree_ref scout = current_scout;
    int32_t base = 0, offset = 0;
    if (!controller || controller->get_base_screen_for_screen(screen, base, offset) != 0) {
        norva_log_error() << name << ": could not get study screen position" << norva_log_eol;
        return -1;
    }
    if (!scout) {
        norva_log_error() << name << ": current scout image NULL" << norva_log_eol;
        return -1;
    }
    int32_t format = 0;
    if (controller->get_current_screen_format(screen, format) != 0) {
        norva_log_error() << name << (base_form ? ": could not get current screen mode" : ": could not get current screen format")
                          << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<displayable_image_class> displayable;
    // The scout needs a displayable for this screen format before the fetch parameters are built
    // below, because the holder looks it up by the same format.
    if (scout->get_displayable_by_screen_format(displayable, format) != 0 || !displayable) {
        displayable = new displayable_image_class(format);
        scout->add_displayable(displayable);
        norva_log_info() << name
                         << (base_form ? "new displayable image added for screen mode "
                                       : "new displayable image added for screen format ")
                         << screen << norva_log_eol;
    }
    study_tree_ref study;
    if (controller->get_selected_study_tree_for_screen(screen, study) != 0 || !study) {
        norva_log_error() << name << ": could not get currently selected study" << norva_log_eol;
        return -1;
    }
    const series_tree_ref scout_series = series_of(scout);
    if (!scout_series) {
        norva_log_error() << name << ": current series was NULL" << norva_log_eol;
        return -1;
    }
    const norva_string_class frame(scout_series->get_frame_of_reference_uid());
    // The slice planes of the scout's frame of reference.
    norva_list_class planes;
    // The list holds counted planes, and the code below has many early returns. Clearing it in a
    // destructor covers all of them.
    struct plane_list_guard {
        norva_list_class& list;
        ~plane_list_guard() { norva_ref_list_clear<image_plane_class>(list); }
    } guard{planes};
    series_tree_ref series;
    if (study->get_first_series(series) != 0) {
        norva_log_error() << name << ": could not get first series" << norva_log_eol;
        return -1;
    }
    // Walks every series of the study but opens only those that share the scout's frame of
    // reference, since positions in different frames cannot be compared. A non-zero result from
    // the next-item calls simply ends the walk, whereas failing to get a first item is an error.
    for (; series; ) {
        if (frame == series->get_frame_of_reference_uid()) {
            image_tree_ref image;
            if (series->get_first_image(image) != 0) {
                norva_log_error() << name << ": could not get first image" << norva_log_eol;
                return -1;
            }
            for (; image;) {
                norva_ref_ptr<image_plane_class> plane;
                // The frame is checked again per image, so an image that differs from its series
                // is left out. An image without a plane is skipped with a debug line and does not
                // stop the set-up.
                if (frame == image->get_image_frame_of_reference_uid()) {
                    if (image->get_image_plane_class(plane) != 0 || !plane)
                        norva_log_debug() << name << ": could not get image plane class" << norva_log_eol;
                    else
                        norva_ref_list_push_back(planes, plane.get());
                }
                image_tree_ref next;
                if (series->get_next_image(image, next) != 0) break;
                image = next;
            }
        }
        series_tree_ref next;
        if (study->get_next_series(series, next) != 0) break;
        series = next;
    }
    norva_ref_ptr<image_plane_class> scout_plane;
    // The scout's size, the bounding box, the scaling and the final position all come from this
    // plane, so nothing can go on without an initialised one.
    if (scout->get_image_plane_class(scout_plane) != 0 || !scout_plane || !scout_plane->is_initialized()) {
        norva_log_error() << name << (base_form ? ": scout can't support an image_plane" : ": scout cannot support an image_plane")
                          << norva_log_eol;
        return -1;
    }
    const int32_t bar = scout_button_bar_height();
    if (!cells[index]) {
        if (base_form) {
            norva_log_error() << name << ": could not get scout image widget" << norva_log_eol;
            return -1;
        }
        if (create_widget_objects(index, 0, bar, window_width, window_height) != 0) {
            norva_log_error() << name << ": could not create_widget_objects" << norva_log_eol;
            return -1;
        }
        // A screen out of range, or one whose window was not set, gives a null parent.
        port::afx::CWnd* parent = screen >= 0 && screen < CONTROLLER_SCREENS ? parent_windows[screen] : nullptr;
        if (cells[index]->create_image_widget(parent, 1) != 0) {
            norva_log_error() << name << ": could not create image widget" << norva_log_eol;
            return -1;
        }
    }
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (scout_canvas(name, index, base_form ? ": could not get scout image widget" : ": could not get image display widget",
                     canvas) != 0)
        return -1;
    // Both boxes start as the whole scout, so a failed bounding box fits
    // the whole scout.
    int32_t columns = 0, rows = 0;
    scout_plane->get_width_height(columns, rows);
    region_rect whole(columns, rows, 0, 0), important(columns, rows, 0, 0);
    int32_t desired_w = 0, desired_h = 0;
    // The canvas size is the requested image size when the whole scout is to fit; otherwise the
    // scaling step below replaces it.
    get_widget_dimensions(canvas.get(), desired_w, desired_h);
    if (!fit_whole) {
        if (get_scout_bounding_box(scout_plane, planes, 1.4f, whole, important) != 0) {
            if (base_form)
                norva_log_info() << name << ": could not get scout bounding box" << norva_log_eol;
            else
                norva_log_error() << name << ": could not get scout bounding box" << norva_log_eol;
            // Both boxes are set back in case the failed call had already changed one of them.
            whole.set(columns, rows, 0, 0);
            important.set(columns, rows, 0, 0);
        }
        // The important part must lie inside the box it is scaled with, so anything beyond that is
        // cut off.
        important.intersect(important, whole);
        region_rect desired;
        if (find_desired_scout_scaling(scout_plane, whole, important, desired_w, desired_h, desired) != 0) {
            norva_log_error() << name << ": could not find desired scout scaling" << norva_log_eol;
            return -1;
        }
        desired_w = desired.width;
        desired_h = desired.height;
    }
    norva_log_debug() << name << ": window width " << desired_w << " window height " << desired_h << norva_log_eol;
    // The "Pi" maker's scouts read best in this window; a refresh keeps
    // the user's own.
    const norva_string_class maker(study->get_first_series_manufacturer());
    // The length is tested before the letters are read, and case does not matter, so "PI" and "pi"
    // both match. The cast is needed because tolower is undefined for negative char values.
    if ((new_scout || base_form) && maker.length() >= 2 && std::tolower(static_cast<unsigned char>(maker.c_str()[0])) == 'p' &&
        std::tolower(static_cast<unsigned char>(maker.c_str()[1])) == 'i')
        scout->apply_window_level(800, 2200);
    cells[index]->set_associated_image(scout);
    // A local holder owns the parameters until the method returns, so they outlast the
    // setup_widget call that reads them.
    scout_image_fetch_holder holder(*controller, scout, cells[index], desired_w, desired_h, format, screen);
    norva_ref_ptr<display_image_widget_class> widget;
    if (cells[index]->get_display_image_widget(widget) != 0 || !widget) {
        norva_log_error() << name << ": could not setup scout widget" << norva_log_eol;
        return -1;
    }
    widget->set_font_name(get_display_station().config().font_name.text());
    if (widget->setup_widget(holder.params()) != 0) {
        norva_log_error() << name << ": could not setup scout widget" << norva_log_eol;
        return -1;
    }
    clear_demographic_captions(index);
    pixel_info_class info;
    if (fit_whole && !base_form) {
        set_widget_position_centered(canvas.get(), 1, 0);
    } else if (get_widget_pixel_info_object(canvas.get(), info) == 0) {
        int32_t x = 0, y = 0;
        int32_t window_w = 0, window_h = 0;
        // The canvas size is read again because desired_w and desired_h may by now hold the scaled
        // image size.
        get_widget_dimensions(canvas.get(), window_w, window_h);
        if (determine_final_scout_position(scout_plane, whole, important, window_w, window_h, info.x_scale_factor,
                                           info.y_scale_factor, 0, 0, x, y) != 0) {
            norva_log_error() << name << ": could not determine final scout position" << norva_log_eol;
            return -1;
        }
        set_widget_position_centered(canvas.get(), base_form ? 0 : 2, 0);
        set_widget_position(canvas.get(), x, y, 0);
    }
    if (set_widget_caption_cleared(canvas.get(), SCOUT_LINE_CAPTION, 1) != 0)
        norva_log_error() << name << ": error clearing all widget captions" << norva_log_eol;
    norva_log_debug() << name << ": width " << columns << " height " << rows << norva_log_eol;
    region_rect area;
    // The area is used only for the log line, yet failing to work it out still fails the whole
    // call, after the image has been loaded and placed.
    if (determine_scout_area_displayed(canvas.get(), region_rect(columns, rows, 0, 0), area) != 0) {
        norva_log_error() << name << ": could not determine scout area displayed" << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": width " << area.width << " height " << area.height << " x " << area.x << " y "
                      << area.y << norva_log_eol;
    force_widget_redraw(canvas.get());
    norva_log_debug() << name << ": Leaving" << norva_log_eol;
    return 0;
}

// A non-zero fit_whole shows the entire scout centred, and zero scales to the part the slices
// cover. Pass zero for new_scout on a refresh, so that the user's window and level are kept.
int scout_controller_class::setup_scout_zoom_image(int32_t screen, int32_t fit_whole, int32_t new_scout) {
    return setup_cell("scout_controller_class::setup_scout_zoom_image", screen, 1, fit_whole, new_scout, 0);
}

int scout_controller_class::setup_scout_image(int32_t screen, const image_tree_ref& image) {
    static const char name[] = "scout_controller_class::setup_scout_image";
    // Stored first because setup_cell reads the scout from the member, not from an argument. It
    // stays stored if a later step fails, and a null image empties it and makes setup_cell return
    // -1, so the code below can use image freely.
    current_scout = image;
    if (image) norva_log_debug() << name << ": scout uid " << image->get_image_sop_instance_uid() << norva_log_eol;
    if (setup_cell(name, screen, 0, 0, 1, 1) != 0) return -1;
    const series_tree_ref series = series_of(image);
    if (!series) {
        norva_log_error() << name << ": could not get series parent " << norva_log_eol;
        return -1;
    }
    // The scroll range is set between the two views, so it already matches the new scout even if
    // the zoom view then fails.
    set_scroll(screen, series->get_number_of_scout_images(), image->get_scout_mark());
    if (setup_scout_zoom_image(screen, 0, 1) != 0) {
        norva_log_error() << name << ": could not setup scout zoom image" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Only lets go of references: the scout, slot 0 and the study cell's entry. Slot 1 and the widget
// chain stay, and no canvas is destroyed explicitly. Stepping then fails until setup_scout_image
// sets a new scout, which in turn needs a cell in slot 0.
int scout_controller_class::clear_scout(int32_t) {
    current_scout.release();
    set_scout_widget_image(0, widget_image_ref());
    return 0;
}

// ------------------------------------------------------------------ stepping

int scout_controller_class::next_scout(int32_t screen) {
    static const char name[] = "scout_controller_class::next_scout";
    if (!current_scout) {
        norva_log_error() << name << ": current scout image NULL" << norva_log_eol;
        return -1;
    }
    const series_tree_ref series = series_of(current_scout);
    if (!series) {
        norva_log_error() << name << ": could not get parent series of scout image " << norva_log_eol;
        return -1;
    }
    image_tree_ref next;
    // There is no wrap-around here. At the last scout the lookup yields nothing, the call returns
    // -1 and the current scout stays on display.
    if (series->get_next_scout_image(current_scout, next) != 0 || !next) {
        norva_log_error() << name << ": could not get next scout image" << norva_log_eol;
        return -1;
    }
    if (setup_scout_image(screen, next) != 0) {
        norva_log_error() << name << ": could not setup scout image" << norva_log_eol;
        return -1;
    }
    return 0;
}

int scout_controller_class::prev_scout(int32_t screen) {
    static const char name[] = "scout_controller_class::prev_scout";
    if (!current_scout) {
        norva_log_error() << name << ": current scout image NULL" << norva_log_eol;
        return -1;
    }
    const series_tree_ref series = series_of(current_scout);
    if (!series) {
        norva_log_error() << name << ": could not get series parent of scout image" << norva_log_eol;
        return -1;
    }
    image_tree_ref previous;
    // As when stepping forward, the first scout is a hard stop: -1 is returned before anything on
    // display has changed.
    if (series->get_previous_scout_image(current_scout, previous) != 0 || !previous) {
        norva_log_error() << name << ": could not get previous scout image" << norva_log_eol;
        return -1;
    }
    if (setup_scout_image(screen, previous) != 0) {
        norva_log_error() << name << ": could not setup scout image" << norva_log_eol;
        return -1;
    }
    return 0;
}

// The steps count from the first scout of the series, not from the current one, so the same value
// leads to the same image wherever the drag began. A value of 3 selects the fourth scout, and zero
// or less selects the first.
int scout_controller_class::drag_scout(int32_t screen, int32_t steps) {
    static const char name[] = "scout_controller_class::drag_scout";
    norva_log_debug() << name << ": scout scroll bar value = " << steps << norva_log_eol;
    if (!current_scout) {
        norva_log_error() << name << ": current scout image was NULL" << norva_log_eol;
        return -1;
    }
    const series_tree_ref series = series_of(current_scout);
    if (!series) {
        norva_log_error() << name << ": could not get series parent of scout image" << norva_log_eol;
        return -1;
    }
    image_tree_ref image;
    if (series->get_first_scout_image(image) != 0 || !image) {
        norva_log_error() << name << ": unable to get first scout image" << norva_log_eol;
        return -1;
    }
    for (int32_t i = 0; i < steps; ++i) {
        image_tree_ref next;
        // Running past the last scout fails before setup_scout_image is reached, so the display
        // keeps its image.
        if (series->get_next_scout_image(image, next) != 0 || !next) {
            norva_log_error() << name << ": could not get next scout image" << norva_log_eol;
            return -1;
        }
        image = next;
    }
    // A drag can report the same position repeatedly; stopping here avoids fetching and laying out
    // the same image again.
    if (image.get() == current_scout.get()) return 0;
    if (setup_scout_image(screen, image) != 0) {
        norva_log_error() << name << ": could not setup scout image" << norva_log_eol;
        return -1;
    }
    return 0;
}

// The widget argument is unused: the image added is current_scout, though a filled zoom slot is
// required as well. The screen serves only to check that its base position can be found.
int scout_controller_class::add_current_scout_image_to_summary_series(int32_t screen, widget_image_ref) {
    static const char name[] = "scout_controller_class::add_current_scout_image_to_summary_series";
    image_controller_class* controller = the_image_controller();
    int32_t base = 0, offset = 0;
    if (!controller || controller->get_base_screen_for_screen(screen, base, offset) != 0) {
        norva_log_error() << name << ": could not get study screen position" << norva_log_eol;
        return -1;
    }
    if (!cells[1]) {
        norva_log_error() << name << ": current scout widget image was NULL" << norva_log_eol;
        return -1;
    }
    if (!current_scout || add_image_to_summary_series(current_scout) != 0) {
        norva_log_error() << name << ": could not add scout image to summary series" << norva_log_eol;
        return -1;
    }
    auto* engine = dynamic_cast<screen_format_engine_controller_class*>(
        get_controller_companions().screen_format_engine.get());
    // By now the image is already in the summary series, so a failure here means only that the
    // display was not refreshed. Calling again after such a failure would repeat the add.
    if (!engine || engine->setup_and_redisplay_current_patient(1, 0) != 0) {
        norva_log_error() << name << ": could not redisplay study for screen" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Touches no slot and no scout; the mode is set on the image controller, and a missing controller
// is reported just like a refused mode.
int scout_controller_class::perform_scout_window_level_select() {
    static const char name[] = "scout_controller_class::perform_scout_window_level_select";
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->set_current_operating_mode(1) != 0) {
        norva_log_error() << name << ": could not set minor operating mode " << norva_log_eol;
        return -1;
    }
    return 0;
}
