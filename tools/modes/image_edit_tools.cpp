/*
 * Implements the mouse tools that hide, delete, recombine and rearrange images. Clicks start in
 * verified_cell, which turns a cell id into a checked cell; the tools then change the study
 * through the image controller or the study tree. Hiding, recombining and reversing finish by
 * having the format engine set up and redisplay the patient. Rearranging spans several events: one
 * click picks an image, mouse moves work out where it would go, and a second click carries that
 * out. Its picked image, series and cell, the hovered cell and the drop kind are the state those
 * handlers share.
 */
#include "tools/modes/image_edit_tools.h"

#include <cstring>
#include <set>

#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/controller/image_controller.h"
#include "display/controller/mouse_tracker_base.h"
#include "display/layout/layout_shell.h"
#include "display/views/hanging_protocols.h"
#include "display/views/view_controllers.h"
#include "shell/seam/access_control.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "study/image_mathematics.h"
#include "study/study_tree.h"

namespace wk = qdz_well_known;

namespace {

enum { BOX_COLOUR = 1, HIDE_TOGGLE_STATE = 2169 };

// May be null, so callers test the result before they ask for a redisplay.
screen_format_engine_base_class* format_engine() {
    return get_controller_companions().screen_format_engine.get();
}

// The clicked cell found and verified: 0, or -1 (logged under name).
int verified_cell(const char* name, int32_t uid, int32_t& screen, widget_image_ref& cell) {
    image_controller_class* controller = the_image_controller();
    int32_t index = -1;
    // The reference is tested as well as the status, since a lookup could succeed and still leave
    // it empty. After a 0 from this function both the controller and the cell exist, which is why
    // callers use the_image_controller() without testing it again.
    if (!controller || controller->get_widget_image_by_uid(uid, &screen, &index, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return -1;
    }
    if (controller->verify_widget_image(screen, cell) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return -1;
    }
    return 0;
}

// The tools trust no click handler for the right on the study: 1 when the
// user holds mode's right on it, else 0 with a line.
int user_may(const char* name, int32_t mode, study_tree_class& study) {
    access_control_class rights;
    study_access_view_class view(study);
    // Anything other than 1 counts as a refusal, so a failed check denies the tool.
    if (rights.check_mode_access_for_study(mode, &view) == 1) return 1;
    norva_log_error() << name << ": the user may not use mode " << mode << " on study " << study.get_study_ref()
                      << norva_log_eol;
    return 0;
}

norva_string_class text_of(int32_t id) {
    norva_string_class out;
    display_load_string(id, out);
    return out;
}

}  // namespace

// ---- hiding images

hide_image_dialog_class::hide_image_dialog_class() {
    // The handler captures this and so must not outlive the dialog. A message without words is
    // handled as study 0.
    add_message_handler(study_status_change_message, [this](shell_word* w, int n) -> port::win::LRESULT {
        return study_status_changed(w && n >= 1 ? static_cast<long>(w[0]) : 0);
    });
}

int hide_image_dialog_class::image_left_up(int32_t x, int32_t y, int32_t uid) {
    static const char name[] = "hide_image_dialog_class::image_left_up";
    int32_t screen = -1;
    widget_image_ref cell;
    if (verified_cell(name, uid, screen, cell) != 0) return 1;
    image_controller_class* controller = the_image_controller();
    series_image_list images;
    widget_list cells;
    // Gathered twice through overloads: the images here are what gets hidden, and the cells below
    // are what gets boxed on the screen.
    if (controller->gather_screen_images_given_image(screen, cell, images, 0) != 0 || images.empty()) {
        norva_log_error() << name << ": could not gather all images" << norva_log_eol;
        return 1;
    }
    if (controller->gather_screen_images_given_image(screen, cell, cells, 0) != 0) {
        norva_log_error() << name << ": could not gather screen images" << norva_log_eol;
        return 1;
    }
    int32_t scope = 0;
    if (controller->get_global_scope(&scope) != 0) {
        norva_log_error() << name << ": could not get global scope" << norva_log_eol;
        return 1;
    }
    widget_series_ref series_cell;
    // Captures by reference, because series_cell is filled further down, before the first call.
    // Series scope draws one box round the series; image scope boxes each gathered image cell.
    // After boxes(BOX_COLOUR) has run, each way out of this method has to call boxes(0), or the
    // boxes stay on the screen.
    auto boxes = [&](int16_t colour) {
        if (scope == GLOBAL_SCOPE_SERIES) {
            if (series_cell->select_box(colour) != 0)
                norva_log_error() << name << ": could not set series widget selection box " << norva_log_eol;
            return;
        }
        for (const widget_base_ref& w : cells)
            if (auto* each = dynamic_cast<widget_image_class*>(w.get()))
                if (each->select_box(colour, 1) != 0)
                    norva_log_error() << name << ": could not set image widget selection box " << norva_log_eol;
    };
    // The scope is settled before a box is drawn or an image changed, so an unsupported one
    // returns with nothing to put back.
    if (scope == GLOBAL_SCOPE_SERIES) {
        if (cell->get_widget_series_parent(series_cell) != 0 || !series_cell) {
            norva_log_error() << name << ": could not get widget series" << norva_log_eol;
            return 1;
        }
    } else if (scope != GLOBAL_SCOPE_IMAGE) {
        norva_log_error() << name << ": study scope not supported " << norva_log_eol;
        return 1;
    }
    boxes(BOX_COLOUR);
    int32_t toggle = 0;
    if (controller->get_state(HIDE_TOGGLE_STATE, screen, &toggle) != 0) {
        norva_log_error() << name << ": could not get hide state from hide toggle button" << norva_log_eol;
        boxes(0);
        return 1;
    }
    // The images take the clicked one's state turned over; hidden ones leave
    // their series' shown list, so the shown-series count sees the change.
    image_tree_ref clicked;
    cell->get_associated_image(clicked);
    // One state for the whole group rather than a toggle per image: if the clicked image is shown
    // and a neighbour is already hidden, both end up hidden. Without an associated image the group
    // is hidden.
    const int hide = clicked && clicked->is_hidden() ? 0 : 1;
    // A set, so that a series with many gathered images is updated once in the loop below.
    std::set<series_tree_class*> touched;
    for (const image_tree_ref& image : images) {
        if (!image) continue;
        image->set_hidden(hide);
        if (auto* series = dynamic_cast<series_tree_class*>(image->parent())) touched.insert(series);
    }
    study_tree_ref study;
    if (controller->get_study(screen, 0, study) != 0 || !study) {
        norva_log_error() << name << ": could not get current study for screen " << screen << norva_log_eol;
        boxes(0);
        return -1;
    }
    // Counted before the series update their lists and again afterwards. The change message is
    // sent when the two differ: hiding the last shown image of one of three series takes the count
    // from 3 to 2, while hiding one image of many leaves it alone.
    const int32_t before = study->get_number_of_unhidden_series();
    for (series_tree_class* series : touched)
        if (series->hide_all_images() != 0) norva_log_error() << name << ": could not hide images" << norva_log_eol;
    long study_ref = 0;
    if (controller->get_study_ref_from_image(images.front(), study_ref) != 0) {
        norva_log_error() << name << ": couldn't grab study ref from qdz image " << norva_log_eol;
        boxes(0);
        return -1;
    }
    send_message_words(update_save_state_message, {static_cast<int32_t>(study_ref), HIDE_IMAGE_MODE});
    const int32_t after = study->get_number_of_unhidden_series();
    if (after != before) send_message_words(study_ref_changed_message, {static_cast<int32_t>(study_ref)});
    norva_log_debug() << name << ": " << images.size() << " images " << (hide ? "hidden" : "shown") << ", "
                      << after << " series shown" << norva_log_eol;
    boxes(0);
    screen_format_engine_base_class* engine = format_engine();
    if (!engine || engine->setup_and_redisplay_current_patient(1, 1) != 0)
        norva_log_error() << name << ": could not show the study again" << norva_log_eol;
    return 1;
}

// ---- deleting images, recombining series

const char* delete_image_dialog_class::refusal(int32_t scope, int32_t series, int32_t images) {
    // Here series is the number of series in the study and images the number in the clicked
    // series. In image scope one series with 5 images passes, and so do two series with one image
    // each; one series with one image does not. The texts are literals, so the caller may keep the
    // pointer.
    if (series == 1 && scope == GLOBAL_SCOPE_SERIES)
        return "Deletion not allowed: there is only one series left in this study.";
    if (scope == GLOBAL_SCOPE_IMAGE && series == 1 && images == 1)
        return "Deletion not allowed: there is only one image left in this study.";
    if (scope == GLOBAL_SCOPE_STUDY) return "Deletion not allowed: cannot delete entire study (study scope).";
    return nullptr;
}

bool delete_image_dialog_class::reformatted(const char* description) {
    static const struct {
        int32_t id;
        const char* english;
    } names[] = {{4404, "Axial Reformatted"},   {4405, "Coronal Reformatted"}, {4406, "Sagittal Reformatted"},
                 {4407, "Oblique Reformatted"}, {4408, "Curved Reformatted"},  {4428, "MPR Reformatted"}};
    const norva_string_class given(description ? description : "");
    // The description is compared with the strings of the language loaded now, so a series named
    // under another language is not recognised unless the texts agree. The English name stands in
    // when a string cannot be loaded or is empty.
    for (const auto& n : names) {
        norva_string_class text;
        if (display_load_string(n.id, text) != 0 || text.length() == 0) {
            norva_log_error() << "delete_image_dialog_class::image_left_up"
                              << ": unable to load Language resource string" << norva_log_eol;
            text = n.english;
        }
        if (given == text) return true;
    }
    return false;
}

int delete_image_dialog_class::start_mode(int32_t mode) {
    static const char name[] = "delete_image_dialog_class::start_mode";
    // Recombining is a single command rather than a mode that waits for clicks, so the base class
    // is not asked to start it. Deleting does start a mode and narrows the global scope to single
    // images, so that a click does not take a whole series unless the scope is widened afterwards.
    if (mode != RECOMBINE_SERIES_MODE) {
        controller_mode_dialog_class::start_mode(mode);
        if (image_controller_class* controller = the_image_controller())
            controller->set_global_scope(GLOBAL_SCOPE_IMAGE);
        return 1;
    }
    study_tree_ref study;
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->get_selected_study_tree_for_screen(screen_number, study) != 0 || !study) {
        norva_log_error() << name << ": couldn't get current study " << norva_log_eol;
        return 1;
    }
    // The right is checked before recombine runs, so a refused user leaves no cloned series
    // behind.
    if (user_may(name, RECOMBINE_SERIES_MODE, *study) != 1) return 1;
    if (recombine(study) != 0) return 1;
    screen_format_engine_base_class* engine = format_engine();
    if (!engine || engine->setup_and_redisplay_current_patient(1, 1) != 0)
        norva_log_error() << name << ": could not setup_and_redisplay_current_patient" << norva_log_eol;
    return 1;
}

int delete_image_dialog_class::recombine(const study_tree_ref& study) {
    static const char name[] = "delete_image_dialog_class::start_mode";
    series_tree_ref series;
    if (!study || study->get_first_series(series) != 0 || !series) {
        norva_log_error() << name << ": could not get first series" << norva_log_eol;
        return -1;
    }
    // [0]: the multi-frame series' (A), [1]: the others' (B).
    series_tree_ref made[2];
    while (series) {
        // The first series of each kind serves as the pattern for the new one, and later series of
        // that kind add their images to it. Two multi-frame and three plain series therefore
        // become two new series.
        series_tree_ref& into = made[series->is_multiframe() ? 0 : 1];
        if (!into && image_mathematics_class::clone_series(series, into, 0) != 0) {
            norva_log_error() << name << ": cloned the multiframe series " << norva_log_eol;
            return -1;
        }
        // A series whose images cannot be copied is logged and passed over; the walk goes on with
        // the next one.
        if (image_mathematics_class::clone_every_nth_image_in_series(series, 1, 1, into) != 0)
            norva_log_error() << name << ": could not copy the images of a series" << norva_log_eol;
        series_tree_ref next;
        // A non-zero status marks the end of the walk: the empty reference then ends the loop.
        if (study->get_next_series(series, next) != 0) next.release();
        series = next;
    }
    // Added after the walk is over, so that the loop above never meets its own results. A study
    // with series of one kind leaves the other entry empty, and it is skipped.
    for (series_tree_ref& each : made) {
        if (!each) continue;
        each->set_attribute(wk::series.series_description, "Recombined Series (A+B)");
        if (study->add_series_to_head(each) != 0) {
            norva_log_error() << name << ": could not add the recombined series" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

int delete_image_dialog_class::image_left_up(int32_t x, int32_t y, int32_t uid) {
    static const char name[] = "delete_image_dialog_class::image_left_up";
    int32_t screen = -1;
    widget_image_ref cell;
    if (verified_cell(name, uid, screen, cell) != 0) return 1;
    if (cell->select_box(BOX_COLOUR, 1) != 0) {
        norva_log_error() << name << ": could not set image widget selection box " << norva_log_eol;
        return 1;
    }
    // Clears the selection box on each of the many returns below. It is created after the box was
    // drawn, and it holds its own reference to the cell, so the cell still exists when the
    // destructor runs, even after its image has been deleted.
    struct unbox {
        widget_image_ref cell;
        ~unbox() {
            if (cell->select_box(0, 1) != 0)
                norva_log_error() << "delete_image_dialog_class::image_left_up"
                                  << ": could not set image widget selection box " << norva_log_eol;
        }
    } boxed{cell};
    image_tree_ref image;
    if (cell->get_associated_image(image) != 0 || !image) return 1;
    // The tree is climbed by parent pointers, image to series to study. A null parent also makes
    // dynamic_cast give null, so one test covers a missing parent and one of the wrong type.
    auto* series = dynamic_cast<series_tree_class*>(image->parent());
    if (!series) {
        norva_log_error() << name << ": could not get series parent" << norva_log_eol;
        return 1;
    }
    auto* study = dynamic_cast<study_tree_class*>(series->parent());
    if (!study) {
        norva_log_error() << name << ": could not get study grandparent" << norva_log_eol;
        return 1;
    }
    image_controller_class* controller = the_image_controller();
    int32_t scope = 0;
    if (controller->get_global_scope(&scope) != 0) {
        norva_log_error() << name << ": could not get global scope" << norva_log_eol;
        return 1;
    }
    const int32_t images = series->get_number_of_children();
    // Judged before the rights check and the question, so the user is not asked to confirm
    // something that would then be refused.
    if (const char* refused = refusal(scope, study->get_number_of_children(), images)) {
        const norva_string_class text =
            norva_string_class(refused) + "  To permanently delete study see your system administrator.";
        norva_log_info() << name << ": " << refused << norva_log_eol;
        messagebox_class box;
        box.show(screen, MESSAGE_ICON_INFORMATION, text_of(402).c_str(), text_of(63).c_str(), text.c_str(),
                 text_of(288).c_str());
        return 1;
    }
    if (user_may(name, DELETE_IMAGE_MODE, *study) != 1) return 1;
    // 0 deletes the image, 1 the series. Image scope on the last image of a series becomes 1, so
    // that no empty series is left: with two series of one image each, a click removes the clicked
    // series, and the question asked is the one for a series.
    const int32_t what = scope == GLOBAL_SCOPE_IMAGE && images > 1 ? 0 : 1;
    const int32_t question = what == 0 ? 1604 : reformatted(series->get_series_description()) ? 2935 : 3662;
    norva_log_info() << name << ": asking " << question << " for cell " << uid << norva_log_eol;
    messagebox_class box;
    // Deletion goes on for the answer 1 alone; any other result, a failed box included, leaves the
    // study as it was.
    if (box.show(screen, MESSAGE_ICON_QUESTION, text_of(707).c_str(), text_of(383).c_str(),
                 text_of(question).c_str(), text_of(288).c_str()) != 1)
        return 1;
    norva_log_info() << name << ": deleting the " << (what == 0 ? "image" : "series") << " of cell " << uid
                     << norva_log_eol;
    if (controller->delete_selected_images(cell, what) != 0)
        norva_log_error() << name << ": could not delete image " << norva_log_eol;
    return 1;
}

// ---- moving images within their series

int32_t image_rearrange_dialog_class::drop_kind_of_side(int32_t side) {
    // The sign alone counts: -1 gives before, 0 swap and 1 after.
    return side < 0 ? DROP_BEFORE : side > 0 ? DROP_AFTER : DROP_SWAP;
}

int image_rearrange_dialog_class::start_mode(int32_t mode) {
    // Reversing acts once and returns, without the base class starting a mode, so the tool in use
    // stays as it was.
    if (mode == REVERSE_IMAGE_ORDER_MODE) {
        reverse_order();
        return 1;
    }
    return controller_mode_dialog_class::start_mode(mode);
}

int image_rearrange_dialog_class::reverse_order() {
    static const char name[] = "image_rearrange_dialog_class::start_mode";
    widget_study_ref study_cell;
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->get_currently_selected_study(screen_number, study_cell) != 0 || !study_cell) return 1;
    const study_view_ref& view = study_cell->get_study_view();
    if (!view) return 1;
    // The study's series turn together: the first series' protocol decides.
    bool inverse = false;
    for (const view_controller_ref& child : view->get_children())
        if (auto* series_view = dynamic_cast<series_view_controller_class*>(child.get())) {
            const hanging_protocol_ref& now = series_view->get_image_hanging_protocol();
            // The present order is recognised by the name the protocol reports, so this text has
            // to match it for the command to toggle. A series view without a protocol counts as
            // not reversed, and the first use then reverses it.
            inverse = now && now->get_name() == "inverse_image_hanging_protocol_base_class";
            break;
        }
    // One protocol object is shared by all series views of the study, which keeps their order the
    // same.
    hanging_protocol_ref next(inverse ? new image_hanging_protocol_base_class
                                      : new inverse_image_hanging_protocol_base_class);
    // The image views are made anew from the series' own order: the
    // display numbers the views as it shows them, so sorting the old ones
    // would keep the shown order.
    for (const view_controller_ref& child : view->get_children())
        if (auto* series_view = dynamic_cast<series_view_controller_class*>(child.get())) {
            // Set before the rebuild, so that the new image views are made under the new protocol.
            series_view->set_image_hanging_protocol(next);
            series_view->force_rebuild();
        }
    norva_log_debug() << name << ": image order " << (inverse ? "stored" : "reversed") << " on screen "
                      << screen_number << norva_log_eol;
    send_message_words(image_mouse_track_message, {0, 0, 0});
    screen_format_engine_base_class* engine = format_engine();
    if (!engine || engine->setup_and_redisplay_current_patient(1, 1) != 0)
        norva_log_error() << name << ":problems display study " << norva_log_eol;
    return 1;
}

int image_rearrange_dialog_class::reset_mode() {
    if (hovered_) {
        // On failure hovered_ is kept, so a later call can try to clear the same cell again.
        if (hovered_->select_box(0, 1) != 0) {
            norva_log_error() << "image_rearrange_dialog_class::reset_mode" << ": could unselect image widget"
                              << norva_log_eol;
            return 1;
        }
        hovered_.release();
    }
    return 0;
}

int image_rearrange_dialog_class::mode_change(int32_t, int32_t new_current, int32_t, int32_t) {
    // Selecting and moving are two halves of one tool, and image_left_up switches between them
    // itself. Stopping on those switches would end the tool in the middle of a move.
    if (new_current != REARRANGE_IMAGES_SELECT_MODE && new_current != IMAGE_MOVE_MODE) stop_mode();
    return 1;
}

// Ends the pick. A box that cannot be cleared is logged, but the references are released all the
// same, so no stale image can be dropped later. Callers switch the mode back to selecting first.
void image_rearrange_dialog_class::let_go(const char* name) {
    if (picked_cell_ && picked_cell_->select_box(0, 1) != 0)
        norva_log_error() << name << ": could unselect image widget" << norva_log_eol;
    picked_image_.release();
    picked_series_.release();
    picked_cell_.release();
}

int image_rearrange_dialog_class::image_right_up(int32_t x, int32_t y, int32_t cell) {
    static const char name[] = "image_rearrange_dialog_class::image_right_up";
    image_controller_class* controller = the_image_controller();
    // Without a controller -1 matches neither mode, and the click does nothing.
    const int32_t mode = controller ? controller->get_current_mode() : -1;
    if (mode == IMAGE_MOVE_MODE) {
        // While an image is picked, a right click cancels the pick and stays in the tool; in
        // select mode it goes to the base class instead. If the switch fails, the pick is kept so
        // that mode and selection still agree.
        if (controller->set_current_operating_mode(REARRANGE_IMAGES_SELECT_MODE) != 0)
            norva_log_error() << name << ": Unable to switch to CONTROLLER_MODE_REARRANGE_IMAGES_SELECT"
                              << norva_log_eol;
        else
            let_go(name);
        if (message_router_class* router = get_message_router()) router->set_message_consumed(image_right_up_message);
    } else if (mode == REARRANGE_IMAGES_SELECT_MODE) {
        controller_mode_dialog_class::image_right_up(x, y, cell);
    }
    return 1;
}

int image_rearrange_dialog_class::image_left_up(int32_t x, int32_t y, int32_t uid) {
    static const char name[] = "image_rearrange_dialog_class::OnImageLeftUp";
    int32_t screen_of_cell = -1;
    widget_image_ref cell;
    if (verified_cell(name, uid, screen_of_cell, cell) != 0) return 1;
    send_message_words(image_mouse_track_message, {x, y, uid});
    widget_series_ref series_cell;
    if (cell->get_widget_series_parent(series_cell) != 0 || !series_cell) {
        norva_log_error() << name << ": could not get widget series parent" << norva_log_eol;
        return 1;
    }
    image_tree_ref image;
    if (cell->get_associated_image(image) != 0) norva_log_error() << name << ": could not get associated image" << norva_log_eol;
    series_tree_ref series;
    if (series_cell->get_associated_series(series) != 0)
        norva_log_error() << name << ": could not get associated series" << norva_log_eol;
    if (!image || !series) return 1;
    image_controller_class* controller = the_image_controller();
    const int32_t mode = controller->get_current_mode();
    // First click: the cell is boxed and remembered before the mode changes, so that move mode
    // finds a picked image from its start. If the box cannot be drawn, nothing is picked.
    if (mode == REARRANGE_IMAGES_SELECT_MODE) {
        if (cell->select_box(BOX_COLOUR, 1) != 0) {
            norva_log_error() << name << ": could select image widget" << norva_log_eol;
            return 1;
        }
        picked_image_ = image;
        picked_series_ = series;
        picked_cell_ = cell;
        if (controller->set_current_operating_mode(IMAGE_MOVE_MODE) != 0)
            norva_log_error() << name << ": Unable to switch to CONTROLLER_MODE_IMAGE_MOVE" << norva_log_eol;
        else
            norva_log_debug() << name << ": picked cell " << uid << norva_log_eol;
        return 1;
    }
    if (mode != IMAGE_MOVE_MODE) return 1;
    int status = 0;
    // The drop kind was set by the last image_mouse_move; the click does not work it out from x
    // and y. A pointer on the left side of an image gives DROP_BEFORE, so the picked image is
    // inserted with a last argument of 0, and on the right side with 1.
    switch (drop_kind_) {
        case DROP_SWAP:
            // Dropping an image on itself skips the swap and leaves status at 0, so it counts as
            // done and ends the pick.
            if (image != picked_image_ && (status = controller->swap_images(image, picked_image_)) != 0)
                norva_log_error() << name << ": Unable to swap image" << norva_log_eol;
            break;
        case DROP_BEFORE:
            if ((status = controller->insert_image(picked_image_, image, 0)) != 0)
                norva_log_error() << name << ": Unable to insert image before" << norva_log_eol;
            break;
        case DROP_AFTER:
            if ((status = controller->insert_image(picked_image_, image, 1)) != 0)
                norva_log_error() << name << ": Unable to insert image after" << norva_log_eol;
            break;
        // DROP_NONE arrives here, for example after the pointer moved over another series. Status
        // stays 0, so the click puts the picked image down without moving it.
        default: break;
    }
    // A failed move keeps the image picked for another try.
    if (status != 0) return 1;
    norva_log_debug() << name << ": placed with drop kind " << drop_kind_ << " at cell " << uid << norva_log_eol;
    // Cleared so that the next pick starts without a target: a second click before any mouse move
    // then changes nothing.
    drop_kind_ = DROP_NONE;
    if (controller->set_current_operating_mode(REARRANGE_IMAGES_SELECT_MODE) != 0)
        norva_log_error() << name << ": Unable to switch to CONTROLLER_MODE_REARRANGE_IMAGES_SELECT" << norva_log_eol;
    let_go(name);
    return 1;
}

int image_rearrange_dialog_class::image_mouse_move(int32_t x, int32_t y, int32_t uid) {
    static const char name[] = "image_rearrange_dialog_class::image_mouse_move";
    int32_t screen_of_cell = -1;
    widget_image_ref cell;
    if (verified_cell(name, uid, screen_of_cell, cell) != 0) return 1;
    widget_series_ref series_cell;
    if (cell->get_widget_series_parent(series_cell) != 0 || !series_cell) {
        norva_log_error() << name << ": could not get image widget parent series" << norva_log_eol;
        return 1;
    }
    image_tree_ref image;
    series_tree_ref series;
    cell->get_associated_image(image);
    if (series_cell->get_associated_series(series) != 0)
        norva_log_error() << name << ": could not get associated series" << norva_log_eol;
    if (!image || !series) {
        norva_log_error() << name << ": image or series null" << norva_log_eol;
        return 1;
    }
    if (hovered_) {
        // The cell left behind loses its mark. If that fails hovered_ is unchanged, so the next
        // move tries again.
        if (hovered_ != cell && hovered_->select_box(0, 1) != 0) {
            norva_log_error() << name << ": could unselect image widget" << norva_log_eol;
            return 1;
        }
        // The cell just cleared may have been the picked one, so its box is drawn again to keep
        // the picked image visible during the move.
        if (picked_cell_) picked_cell_->select_box(BOX_COLOUR, 1);
    }
    image_controller_class* controller = the_image_controller();
    const int32_t mode = controller->get_current_mode();
    if (mode == REARRANGE_IMAGES_SELECT_MODE) {
        // While selecting, the box simply follows the pointer, and there is no drop target yet.
        if (cell->select_box(BOX_COLOUR, 1) != 0) norva_log_error() << name << ": could select image widget" << norva_log_eol;
        hovered_ = cell;
        drop_kind_ = DROP_NONE;
        return 1;
    }
    if (mode != IMAGE_MOVE_MODE) return 1;
    if (!picked_series_) {
        norva_log_debug() << name << ": m_current_selected_series = null" << norva_log_eol;
        return 1;
    }
    // Images move within their own series alone. Both the object and its uid must match; otherwise
    // the target is dropped, so a click there cannot place the image in a foreign series.
    if (series != picked_series_ || std::strcmp(series->get_series_uid(), picked_series_->get_series_uid()) != 0) {
        drop_kind_ = DROP_NONE;
        hovered_.release();
        return 1;
    }
    int32_t side = 0;
    if (cell->get_insert_position(x, y, side, 0) != 0) {
        norva_log_error() << name << ": could not determine image insert position" << norva_log_eol;
        return 1;
    }
    // Stored before the marks are drawn, so a click acts on the computed position even when
    // drawing fails.
    drop_kind_ = drop_kind_of_side(side);
    int status = 0;
    if (drop_kind_ == DROP_SWAP) {
        status = cell->select_box(BOX_COLOUR, 1);
    } else {
        // The full box, which stands for a swap, is taken off before the edge mark is drawn.
        // Otherwise a cell that changed from swap to insert would show both.
        status = cell->select_box(0, 0);
        if (status == 0) status = drop_kind_ == DROP_BEFORE ? cell->insert_left(BOX_COLOUR, 1) : cell->insert_right(BOX_COLOUR, 1);
    }
    if (status != 0) norva_log_error() << name << ": could select image widget" << norva_log_eol;
    // Remembered even when drawing failed, so that the next move to another cell clears whatever
    // was drawn here.
    hovered_ = cell;
    return 1;
}
