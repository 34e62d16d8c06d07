// What the tools share of the controller: the automation forms of states
// and formats, the clearing before a new patient, the cells taking text
// drags, and finding cells by screen, study, canvas and point.
#include "display/controller/image_controller.h"
#include "shell/seam/display_station.h"

#include <set>

#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/views/view_controllers.h"
#include "display/widgets/widget_study.h"
#include "markup/captions/roi_statistics.h"
#include "study/study_seams.h"

int image_controller_class::automate_set_state(int32_t key, int32_t value) {
    set_state_for_all_screens(key, value);
    return 0;
}

int image_controller_class::automate_set_state_on_screen(int32_t key, int32_t value, int32_t screen) {
    set_screen_state(key, value, screen);
    return 0;
}

// Unlike the two state setters above, this hands the result of change_view_format back, so an
// automation caller can tell a refused format from an accepted one.
int image_controller_class::automate_view_format(int32_t format, int32_t screen) {
    return change_view_format(format, screen, 1, 1);
}

// Safe to repeat only in the sense of replacing: the hierarchy and each screen's tree are
// overwritten with default-made references, so nothing that must outlive the patient may be held
// solely by them.
int image_controller_class::clear_for_new_patient() {
    // The replaced tree takes its cells' windows with it (set_widget_hierarchy).
    set_widget_hierarchy(widget_topnode_ref());
    // Runs over CONTROLLER_SCREENS and not the station's screen count, so every slot the
    // controller keeps is reset, including those of screens the station does not have at the
    // moment.
    for (int32_t s = 0; s < CONTROLLER_SCREENS; ++s) set_screen_tree(s, widget_base_ref());
    // The undo service is optional; where none is registered there is no history to clear and the
    // rest goes on.
    if (study_undo_service* undo = study_get_services().undo) undo->clear_history();
    // Both belong to the patient that goes: the mark to its save prompt,
    // the kept trees to its screens.
    m_bookmark_saved = 0;
    forget_auto_zoom_formats();
    return 0;
}

namespace {

// The views order a series' images when they are made, and the cells take
// their images from the views while each cell's number is the image's place
// now: after an image moved or went, the shown studies' views are made
// again from their series, keeping each view's protocol (a reversed order
// stays reversed).
void remake_shown_views(image_controller_class& controller, const char* name) {
    widget_list studies;
    // With no hierarchy nothing is shown, which is a normal state here and not logged as an error.
    if (!controller.get_widget_hierarchy()) return;
    // A failure is only logged, since the function returns nothing: redisplay_all_screens then
    // still shows its screens, with the views as they were.
    if (controller.gather_all_widget_studies(studies, 0, 1) != 0) {
        norva_log_error() << name << ": could not gather the shown studies to order their images again"
                          << norva_log_eol;
        return;
    }
    // Several study widgets may point to the same view. The set lets each view be rebuilt once: if
    // widgets A and B share a view, A's insert succeeds and B's returns false, so B is skipped.
    std::set<study_view_controller_class*> done;
    for (const widget_base_ref& node : studies) {
        auto* study_widget = dynamic_cast<widget_study_class*>(node.get());
        study_view_controller_class* view = study_widget ? study_widget->get_study_view().get() : nullptr;
        if (!view || !done.insert(view).second) continue;
        // The study view goes first and its children are read afterwards, so the loop below walks
        // the series views that are there after any rebuild.
        view->rebuild_view_if_needed();
        for (const view_controller_ref& child : view->get_children()) {
            auto* series_view = dynamic_cast<series_view_controller_class*>(child.get());
            // Series views without a model or without images are passed over. The others are
            // rebuilt unconditionally, because a moved image leaves the number of images the same.
            if (series_view && series_view->get_model() && series_view->get_model()->get_number_of_children() > 0)
                series_view->force_rebuild();
        }
    }
}

}  // namespace

int image_controller_class::refresh_widget_images_for_entire_study(int32_t screen) {
    static const char name[] = "image_controller_class::refresh_widget_images_for_entire_study";
    screen_format_engine_base_class* e = engine(name);
    int32_t base = 0, end = 0;
    // The given screen may be any member of a group; screen_group turns it into the group's base,
    // and it is the base that the engine is asked to show again.
    if (!e || screen_group(name, screen, base, end) != 0) return -1;
    if (e->screen_format_changed(base) != 0) {
        norva_log_error() << name << ": could not show screen " << base << " again" << norva_log_eol;
        return -1;
    }
    return 0;
}

int image_controller_class::redisplay_all_screens(const char* name) {
    screen_format_engine_base_class* e = engine(name);
    if (!e) return -1;
    // Must come before the screens are shown, because the cells take their images from these
    // views. The name is the caller's, so that log lines point to the operation that asked for the
    // redisplay.
    remake_shown_views(*this, name);
    for (int32_t s = 0; s < get_display_station().screen_count(); ++s) {
        int32_t base = 0, end = 0;
        if (screen_group(name, s, base, end) != 0) return -1;
        // Shows each group once, through its base. If screens 0 and 1 both give base 0, the pass
        // for 0 redisplays the group and the pass for 1 does nothing. The first failure ends the
        // loop, leaving earlier screens already redisplayed.
        if (base == s && e->screen_format_changed(s) != 0) {
            norva_log_error() << name << ": could not show screen " << s << " again" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

namespace {

// Each cell's canvas on the screens first to last into visit.
template <class Visit>
int each_canvas(image_controller_class& controller, const char* name, int32_t first, int32_t last, Visit visit) {
    // Both ends are inclusive. On a station with two screens, 0 to 1 is accepted, while 0 to 2 and
    // 1 to 0 are refused before any canvas is touched.
    if (first < 0 || last < first || last >= get_display_station().screen_count()) {
        norva_log_error() << name << ": screens " << first << " to " << last << " are not the station's"
                          << norva_log_eol;
        return -1;
    }
    for (int32_t s = first; s <= last; ++s) {
        widget_list cells;
        if (controller.gather_all_widget_images(s, cells, 1) != 0) {
            norva_log_error() << name << ": could not gather the cells of screen " << s << norva_log_eol;
            return -1;
        }
        for (const widget_base_ref& cell : cells) {
            auto* image = dynamic_cast<widget_image_class*>(cell.get());
            // A cell without a canvas is skipped and is no failure. A non-zero result from visit
            // stops the whole walk, and canvases visited before it keep their change, as nothing
            // is rolled back.
            if (image && image->canvas_of() && visit(*image->canvas_of()) != 0) {
                norva_log_error() << name << ": a canvas of screen " << s << " refused" << norva_log_eol;
                return -1;
            }
        }
    }
    return 0;
}

}  // namespace

int image_controller_class::start_all_images_to_accept_drag(int32_t first_screen, int32_t last_screen) {
    return each_canvas(*this, "image_controller_class::start_all_images_to_accept_drag", first_screen, last_screen,
                       [](NTnorvaImageCanvas& canvas) { return canvas.canvas_accept_drag(); });
}

int image_controller_class::end_all_images_to_accept_drag(int32_t first_screen, int32_t last_screen) {
    return each_canvas(*this, "image_controller_class::end_all_images_to_accept_drag", first_screen, last_screen,
                       [](NTnorvaImageCanvas& canvas) { return canvas.canvas_end_accept_drag(); });
}

int image_controller_class::get_first_widget_image_in_study(const widget_study_ref& study, widget_image_ref& out) {
    static const char name[] = "image_controller_class::get_first_widget_image_in_study";
    // Released first, so the caller holds an empty reference after any failure and not a cell from
    // an earlier call.
    out.release();
    if (!study) {
        norva_log_error() << name << ": study widget is NULL" << norva_log_eol;
        return -1;
    }
    // Goes through the series in child order and takes the first image cell, so a leading series
    // without cells is passed over and the next one is tried.
    for (const widget_base_ref& series : study->get_children())
        for (const widget_base_ref& cell : series->get_children())
            if (auto* image = dynamic_cast<widget_image_class*>(cell.get())) {
                out = image;
                return 0;
            }
    norva_log_error() << name << ": the study widget has no image cell" << norva_log_eol;
    return -1;
}

int image_controller_class::get_top_left_widget_image(int32_t screen, widget_image_ref& out) {
    static const char name[] = "image_controller_class::get_top_left_widget_image";
    out.release();
    widget_list studies;
    if (gather_widget_studies_for_screen(screen, studies) != 0 || studies.empty()) {
        norva_log_error() << name << ": no study widget on screen " << screen << norva_log_eol;
        return -1;
    }
    // Top left here means the first cell of the first study gathered, with no positions compared,
    // so it depends on the gathering order. The static_cast relies on the gathered list holding
    // study widgets only.
    return get_first_widget_image_in_study(widget_study_ref(static_cast<widget_study_class*>(studies.front().get())),
                                           out);
}

int image_controller_class::get_screen_number_from_point(int32_t x, int32_t y, int32_t& screen) {
    screen = -1;
    for (int32_t s = 0; s < get_display_station().screen_count(); ++s) {
        screen_rectangle r;
        if (get_display_station().get_screen(s, r) != 0) continue;
        // Left and top edges count as inside, right and bottom do not. With screens 1000 wide
        // starting at 0 and 1000, x = 999 is on the first and x = 1000 on the second, so adjoining
        // screens never both claim a point.
        if (x >= r.left && x < r.left + r.width && y >= r.top && y < r.top + r.height) {
            screen = s;
            return 0;
        }
    }
    norva_log_debug() << "image_controller_class::get_screen_number_from_point: no screen holds " << x << ", " << y
                      << norva_log_eol;
    return -1;
}

int image_controller_class::screen_point_to_main_window(port::win::POINT& point) {
    widget_screen_ref first;
    // The order of the tests matters: each one makes sure of the pointer that the next one uses.
    // On failure the point is left unchanged.
    if (!m_widget_hierarchy ||
        m_widget_hierarchy->get_screen_widget_by_val(first, 0, m_current_screen_format[0]) != 0 ||
        !first->get_screen_layout_window() || !first->get_screen_layout_window()->m_hWnd) {
        norva_log_error() << "image_controller_class::screen_point_to_main_window: could not get the screens' window"
                          << norva_log_eol;
        return -1;
    }
    // Converts in place, always against the layout window of screen 0, whichever screen holds the
    // point. If that window's client area starts at (100, 50), the point (130, 70) becomes (30,
    // 20).
    port::win::ScreenToClient(first->get_screen_layout_window()->m_hWnd, &point);
    return 0;
}

int image_controller_class::get_true_pixel_value(int32_t x, int32_t y, const widget_image_ref& cell, int32_t& value,
                                                 norva_string_class& unit) {
    // Starts as grey, so a cell that reports a value without setting a kind gets the unit OTHER.
    // On failure the unit is not written.
    int32_t kind = ROI_VALUE_GREY;
    if (!cell || cell->get_modality_pixel_value(x, y, value, kind) != 0) return -1;
    unit = kind == ROI_VALUE_GREY ? "OTHER" : roi_value_kind_text(kind);
    return 0;
}

int image_controller_class::clear_link_markers_on_widget_study(const widget_study_ref& study) {
    static const char name[] = "image_controller_class::clear_link_markers_on_widget_study";
    widget_list cells;
    if (!study || study->gather_widget_images(cells, 1) != 0) {
        norva_log_error() << name << ": could not gather the study's cells" << norva_log_eol;
        return -1;
    }
    for (const widget_base_ref& cell : cells) {
        auto* image = dynamic_cast<widget_image_class*>(cell.get());
        NTnorvaImageCanvas* canvas = image ? image->canvas_of() : nullptr;
        if (!canvas) continue;
        canvas->canvas_clear_markers();
        // Clearing changes the canvas's markers; the redraw is then forced so that the screen
        // follows. Cells without a canvas have been skipped by this point.
        force_widget_redraw(canvas);
    }
    return 0;
}
