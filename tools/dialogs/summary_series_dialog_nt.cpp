/*
 * Lets the user build a study's summary series by clicking images into a tray, with one tray for
 * each base screen. Starting the mode, or a change of patient or study, fills the trays from the
 * stored series; image_left_up appends the clicked image; stop_mode hands each tray's list back to
 * its study and redisplays it. study_refs_ records which study each tray was filled for, and both
 * the click and the save depend on it. Markers on the image canvases mirror the trays: they are
 * worked out by comparing image identifiers, so they have to be updated after the trays are
 * filled.
 */
#include "tools/dialogs/summary_series_dialog_nt.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "display/canvas/image_canvas.h"
#include "display/controller/image_controller.h"
#include "display/controller/mouse_tracker_base.h"
#include "display/controller/summary_images.h"
#include "display/widgets/widget_study.h"
#include "shell/seam/access_control.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"

namespace wk = qdz_well_known;

using namespace port::win;

summary_series_dialog_class_nt::summary_series_dialog_class_nt() {
    // -1 stands for no study: stop_mode saves nothing for such a screen.
    study_refs_.fill(-1);
    // Shared by the five messages below, which all refill the trays from the series stored in the
    // studies.
    const auto refill = [this](shell_word*, int) -> LRESULT {
        UpdateSummarySeriesImageTray();
        return 1;
    };
    for (uint32_t message : {patient_change_end_message, study_mode_change_end_message, study_change_end_message,
                             study_positions_changed_message, selected_study_changed_message})
        add_message_handler(message, refill);
    // Leaves the trays as they are and works out the markers again, for messages after which the
    // cells may show other images.
    const auto remark = [this](shell_word*, int) -> LRESULT {
        update_summary_series_markers();
        return 1;
    };
    add_message_handler(navigation_end_message, remark);
    add_message_handler(format_change_end_message, remark);
    // Markers are taken off before a format change and put back by the end message above, so none
    // is carried over on a canvas that is given another image.
    add_message_handler(format_change_start_message, [this](shell_word*, int) -> LRESULT {
        clear_all_summary_series_markers();
        return 1;
    });
}

summary_series_dialog_class_nt::~summary_series_dialog_class_nt() {
    // The windows are destroyed while their tray objects still exist; the unique pointers free the
    // objects afterwards.
    for (std::unique_ptr<image_tray_dialog_class>& held : trays_)
        if (held && held->m_hWnd) held->DestroyWindow();
}

image_tray_dialog_class* summary_series_dialog_class_nt::tray(int32_t screen) const {
    // Null covers a screen out of range, a tray not made yet and one whose window is gone, so
    // callers need a single test. The tray stays owned by trays_.
    if (screen < 0 || screen >= SUMMARY_SERIES_TRAYS || !trays_[screen] || !trays_[screen]->m_hWnd) return nullptr;
    return trays_[screen].get();
}

int32_t summary_series_dialog_class_nt::tray_study_ref(int32_t screen) const {
    // Out of range gives the same -1 as a screen without a study, so callers need not check the
    // screen first.
    return screen < 0 || screen >= SUMMARY_SERIES_SCREENS ? -1 : study_refs_[screen];
}

int summary_series_dialog_class_nt::tray_images(int32_t base_screen, std::vector<image_tree_ref>& out) {
    // Cleared first, so a screen without a tray gives an empty list and not what the caller had in
    // it. The result is 0 in both cases.
    out.clear();
    if (image_tray_dialog_class* held = tray(base_screen)) held->get_image_tray().get_image_list(out);
    return 0;
}

LRESULT summary_series_dialog_class_nt::WindowProc(UINT message, WPARAM w, LPARAM l) {
    // Enter and Escape never close the window.
    if (message == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) return 0;
    return summary_series_dialog_class::WindowProc(message, w, l);
}

int summary_series_dialog_class_nt::start_mode(int32_t mode) {
    static const char name[] = "summary_series_dialog_class_nt::start_mode";
    if (controller_mode_dialog_class::start_mode(mode) != 0) {
        norva_log_error() << name << ": summmary_series_dialog_class::start_mode() failed " << norva_log_eol;
        return -1;
    }
    // The trays are filled before the markers are worked out, because the markers are read from
    // the trays' contents.
    UpdateSummarySeriesImageTray();
    update_summary_series_markers();
    return 0;
}

int summary_series_dialog_class_nt::make_tray(int32_t screen) {
    static const char name[] = "summary_series_dialog_class_nt::make_tray";
    if (screen < 0 || screen >= SUMMARY_SERIES_TRAYS) {
        norva_log_error() << name << ": no tray for screen " << screen << norva_log_eol;
        return -1;
    }
    std::unique_ptr<image_tray_dialog_class>& held = trays_[screen];
    // A live tray is reused with its position and size. One whose window is gone is replaced by a
    // new object on the next line.
    if (held && held->m_hWnd) return 0;
    held.reset(new image_tray_dialog_class);
    if (dialog_font().length()) {
        held->set_dialog_font(dialog_font().text());
        held->set_dialog_scale(scale_x(), scale_y());
    }
    // Closing a tray returns the controller to its base operating mode, so the tray does not just
    // vanish while the mode goes on. The function captures nothing, so it holds no pointer to this
    // dialog.
    held->on_close = [] {
        image_controller_class* controller = the_image_controller();
        if (controller) controller->restore_base_operating_mode();
    };
    if (!held->Create(IMAGE_TRAY_DIALOG_TEMPLATE, this)) {
        norva_log_error() << name << ": could not create the image tray" << norva_log_eol;
        // Dropped at once, so no half-made tray stays in the array and a later call tries again
        // from the start.
        held.reset();
        return -1;
    }
    // Six buttons wide.
    held->set_base_size(get_display_station().config().button_size() * 6);
    // The name, screen and study number are set before the stored position is asked for just
    // below.
    held->set_dialog_name("DISPLAY_SUMMARY_SERIES");
    held->screen_number = screen;
    held->study_number = 0;
    if (held->set_stored_window_position() != 0) {
        // The top-left corner of the screen's study area, below its bars.
        held->set_default_window_position(2);
        const screen_area_record& areas = get_screen_area_record();
        // The count is capped at STATION_MAX_SCREENS before it is used as the limit for the areas
        // array. A screen beyond it keeps the default position.
        if (screen < std::min<int32_t>(areas.count, STATION_MAX_SCREENS)) {
            POINT corner{static_cast<LONG>(areas.current[screen].x), static_cast<LONG>(areas.current[screen].y)};
            // The area's corner is relative to its parent window, while the move below wants
            // screen coordinates. A corner of (0, 40) in a parent whose client area starts at
            // (1920, 0) becomes (1920, 40).
            if (areas.parent && areas.parent->m_hWnd) areas.parent->ClientToScreen(&corner);
            RECT r{};
            held->GetWindowRect(&r);
            // Only the corner changes: width and height are taken from the window's present
            // rectangle.
            held->move_window_in_screen_coordinates(corner.x, corner.y, r.right - r.left, r.bottom - r.top, TRUE);
        }
    }
    return 0;
}

int summary_series_dialog_class_nt::UpdateSummarySeriesImageTray(int32_t, int32_t) {
    static const char name[] = "summary_series_dialog_class_nt::UpdateSummarySeriesImageTray";
    image_controller_class* c = the_image_controller();
    if (!c) return 1;
    // Capped at the number of trays, so a station with more screens does not index past the array.
    const int32_t screens = std::min<int32_t>(get_display_station().screen_count(), SUMMARY_SERIES_TRAYS);
    for (int32_t s = 0; s < screens; ++s) {
        // Hidden before anything is decided, so a screen skipped below does not go on showing its
        // old tray.
        if (image_tray_dialog_class* held = tray(s)) held->ShowWindow(SW_HIDE);
        int32_t base = s, offset = 0;
        // A screen that belongs to another's base has no tray of its own. If screens 0 and 1 share
        // base 0, the pass for 1 gets base 0 and moves on, and tray 0 serves both.
        if (c->get_base_screen_for_screen(s, base, offset) != 0 || base != s) continue;
        study_tree_ref study;
        if (c->get_selected_study_tree_for_screen(s, study) != 0) {
            norva_log_info() << name << ": no study for this screen" << norva_log_eol;
            return 1;
        }
        // Dropped before the new study is known, so an empty answer leaves -1 and not the number
        // of the study shown before.
        study_refs_[s] = -1;
        if (!study) {
            norva_log_info() << name << ": no study for this screen" << norva_log_eol;
            return 1;
        }
        series_tree_ref summary;
        if (study->get_summary_series(summary) != 0 || !summary) {
            norva_log_info() << name << ": no summary series" << norva_log_eol;
            // A study without a summary series is no error: with the reference empty the filling
            // below is skipped, and the tray is shown empty, ready for the first click.
            summary.release();
        }
        if (make_tray(s) != 0) return -1;
        image_tray_dialog_class& held = *trays_[s];
        // Recorded only once the tray exists. image_left_up compares this number with the clicked
        // image's study, and stop_mode uses it to find the study to save.
        study_refs_[s] = static_cast<int32_t>(study->get_study_ref());
        const char* accession = study->get_study_accession_number();
        held.SetWindowText(accession ? accession : "");
        image_tray_class& list = held.get_image_tray();
        if (list.initialize_image_tray(held.get_base_size()) != 0) {
            norva_log_error() << name << ": could not initialize the image tray" << norva_log_eol;
            return -1;
        }
        // atoi gives 0 for a text that is empty or does not start with a number, so the slider
        // then starts at 0.
        held.set_slider_position(std::atoi(held.window_data.text()));
        if (summary) {
            image_tree_ref image;
            if (summary->get_first_image(image) != 0 || !image) {
                norva_log_error() << name << ": could not get first image" << norva_log_eol;
                return -1;
            }
            int32_t position = 0;
            do {
                // A new label for each image, so if tray_label fails the image goes in with an
                // empty label and not the previous one's.
                norva_string_class label;
                tray_label(image, study, label);
                // Positions count up from 0 in the order of the series. The number moves on even
                // when an add fails, so the images after it keep their order, with a gap.
                if (list.add_image_from_tray(image, label.text(), "", nullptr, position++, nullptr, 0) != 0)
                    norva_log_error() << name << ": could not add image to tray, continuing..." << norva_log_eol;
            } while (summary->get_next_image(image, image) == 0 && image);
            // Sorted once after the loop, not after each image.
            list.sort_by_position();
        }
        // Shown without being activated, so the window the user is working in keeps the keyboard
        // focus.
        held.ShowWindow(SW_SHOWNOACTIVATE);
        log_tray(s);
    }
    return 1;
}

void summary_series_dialog_class_nt::log_tray(int32_t screen) {
    static const char name[] = "summary_series_dialog_class_nt::log_tray";
    image_tray_dialog_class* held = tray(screen);
    if (!held) return;
    image_tray_class& list = held->get_image_tray();
    RECT window{};
    held->GetWindowRect(&window);
    norva_log_info() << name << ": tray of screen " << screen << " holds " << list.GetItemCount() << " at "
                     << window.left << "," << window.top << " (" << (window.right - window.left) << " x "
                     << (window.bottom - window.top) << ")" << norva_log_eol;
    for (int i = 0; i < list.GetItemCount(); ++i) {
        RECT r{};
        // An entry that gives no rectangle is left out of the log, and the rest are still listed.
        if (!list.GetItemRect(i, &r, LVIR_ICON)) continue;
        // Item rectangles are relative to the list. They are converted so that entries and the
        // tray's window are logged in the same screen coordinates.
        list.ClientToScreen(&r);
        norva_log_info() << name << ": entry " << i << " of screen " << screen << " at " << r.left << "," << r.top
                         << " (" << (r.right - r.left) << " x " << (r.bottom - r.top) << ")" << norva_log_eol;
    }
}

int summary_series_dialog_class_nt::tray_label(const image_tree_ref& image, const study_tree_ref& study,
                                               norva_string_class& label) {
    static const char name[] = "summary_series_dialog_class_nt::tray_label";
    norva_string_class image_number, series_number;
    // An image on screen is its own source: only a copy is looked up.
    const bool copy =
        image && norva_string_class(image->get_string_attribute(wk::object.original_sop_instance_uid)).length();
    // For a copy, the numbers of its source are wanted. If the source cannot be found, the copy's
    // own series and image numbers are used, so the tray still shows a label.
    if (!copy || get_original_image_and_series_numbers(image, study, image_number, series_number) != 0) {
        series_tree_ref parent;
        if (!image || get_series_parent(image, parent) != 0 || !parent) {
            norva_log_error() << name << " : could not get parent series" << norva_log_eol;
            return -1;
        }
        series_number = parent->get_series_number();
        image_number = image->get_image_number();
    }
    // Series number first: image 12 of series 3 reads "3 : 12".
    label = series_number;
    label += " : ";
    label += image_number;
    return 0;
}

int summary_series_dialog_class_nt::image_left_up(int32_t, int32_t, int32_t uid) {
    static const char name[] = "summary_series_dialog_class_nt::image_left_up";
    image_controller_class* c = the_image_controller();
    int32_t screen = -1;
    widget_image_ref cell;
    // The lookup also fills in the screen the cell is on, which is needed later to find the tray.
    if (!c || c->get_widget_image_by_uid(uid, &screen, nullptr, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return 1;
    }
    // The user's right on the image's study as well as the image's own.
    static access_control_class access;
    study_tree_ref owner;
    // An image whose study cannot be found counts as not allowed.
    bool allowed = get_associated_study_grandparent(cell, owner) == 0 && owner;
    if (allowed) {
        const study_access_view_class view(*owner);
        allowed = access.check_mode_access_for_study(SUMMARY_SERIES_MODE, &view) == 1;
    }
    // The image's own right is asked for only if the study's was granted. A refusal returns 0,
    // while a click that goes through returns 1.
    if (!allowed || access.check_image_specific_access(SUMMARY_SERIES_MODE, uid, nullptr) != 1) {
        norva_log_debug() << name << ": will not add this image to summary series" << uid << norva_log_eol;
        return 0;
    }
    image_tree_ref image;
    if (cell->get_associated_image(image) != 0) {
        norva_log_debug() << name << ": no associtated image for widget" << norva_log_eol;
        return 1;
    }
    if (!image) return 1;
    // The first argument is 1 here and 0 in the call at the end, so the cell is selected while its
    // image is being added.
    if (cell->select_box(1, 1) != 0) {
        norva_log_error() << name << ": could select image widget" << norva_log_eol;
        return 1;
    }
    // Trays are kept by base screen, so a click on another screen of the same study has to be led
    // back to it. base starts as the clicked screen and keeps that value if the call does not set
    // it.
    int32_t base = screen, offset = 0;
    c->get_base_screen_for_screen(screen, base, offset);
    widget_study_ref study_cell;
    if (cell->get_widget_study_grandparent(study_cell) != 0 || !study_cell) {
        norva_log_error() << name << ": could not get study grandparent" << norva_log_eol;
        return 1;
    }
    study_tree_ref study;
    if (study_cell->get_associated_study(study) != 0 || !study) {
        norva_log_error() << name << ": could not get associated study" << norva_log_eol;
        return 1;
    }
    // An image is added only to the tray filled for its own study. With another study in the tray,
    // or no tray, the list stays as it is and the click still returns 1.
    if (study->get_study_ref() == tray_study_ref(base) && tray(base)) {
        norva_string_class label;
        if (tray_label(image, study, label) != 0) return -1;
        image_tray_class& list = tray(base)->get_image_tray();
        // The item count serves as the new position, which puts the image at the end: with entries
        // at 0 to 4 it gets 5.
        if (list.add_image_from_tray(image, label.text(), "", nullptr, list.GetItemCount(), nullptr, 1) != 0) {
            norva_log_error() << name << ": could not add image to tray" << norva_log_eol;
        } else {
            list.sort_by_position();
            NTnorvaImageCanvas* canvas = cell->canvas_of();
            if (!canvas) {
                norva_log_error() << name << ": could not get image_control, continuing" << norva_log_eol;
            } else if (!canvas->canvas_is_marker_shown(SUMMARY_SERIES_MARKER)) {
                canvas->canvas_show_marker(SUMMARY_SERIES_MARKER);
                canvas->canvas_invalidate();
            }
            log_tray(base);
        }
    }
    if (cell->select_box(0, 1) != 0) norva_log_error() << name << ": could select image widget" << norva_log_eol;
    return 1;
}

int summary_series_dialog_class_nt::stop_mode() {
    static const char name[] = "summary_series_dialog_class_nt::stop_mode";
    image_controller_class* c = the_image_controller();
    const int32_t screens = std::min<int32_t>(get_display_station().screen_count(), SUMMARY_SERIES_TRAYS);
    for (int32_t s = 0; s < screens; ++s) {
        if (image_tray_dialog_class* held = tray(s)) {
            // Done before the base screen test below, so each live tray is hidden and its position
            // recorded, whether or not it has anything to save.
            held->ShowWindow(SW_HIDE);
            held->update_window_position();
        }
        int32_t base = s, offset = 0;
        if (!c || c->get_base_screen_for_screen(s, base, offset) != 0 || base != s) continue;
        series_image_list images;
        // Hiding the tray does not empty its list, so the images can still be read here.
        tray_images(s, images);
        patient_tree_ref patient;
        if (c->get_current_patient(patient) != 0 || !patient) {
            norva_log_error() << name << ": could not get current patient" << norva_log_eol;
            return 0;
        }
        const int32_t ref = study_refs_[s];
        if (ref == -1) continue;
        study_tree_ref study;
        // The study is looked up among those of the current patient. If the patient has changed
        // since the tray was filled, the number is not found and the tray is not saved.
        if (patient->get_study_by_ref(study, ref) != 0 || !study) {
            norva_log_error() << name << ": could not get study by ref, study_ref=" << ref << norva_log_eol;
            continue;
        }
        if (add_images_to_summary_series(study, images) != 0) {
            norva_log_error() << name << "could not add image list to summary series, continuing..."
                              << norva_log_eol;
            continue;
        }
        widget_study_ref study_cell;
        if (c->get_currently_selected_study(s, study_cell) != 0 || !study_cell) {
            norva_log_debug() << name << " : no study for screen" << norva_log_eol;
            continue;
        }
        // The view is rebuilt before the study is redisplayed, so that the redisplay works from a
        // view that takes in the added images.
        if (const study_view_ref& view = study_cell->get_study_view()) view->rebuild_view_if_needed();
        const screen_format_engine_ref& engine = get_controller_companions().screen_format_engine;
        if (!engine || engine->redisplay_widget_study(study_cell, 0) != 0)
            norva_log_error() << name << ": unable to redisplay study " << norva_log_eol;
        // Sent only for a study whose images were taken over: the failures above go on to the next
        // screen before reaching this line.
        send_message_words(update_save_state_message, {ref, CHANGE_KIND_SUMMARY_IMAGE});
        send_message_words(summary_series_changed_message, {ref});
    }
    // Runs after the saving loop, because outside this mode the images carry no summary markers.
    clear_all_summary_series_markers();
    return summary_series_dialog_class::stop_mode();
}

std::string summary_series_dialog_class_nt::cell_key(image_tree_class& image) {
    const char* uid = image.get_image_sop_instance_uid();
    std::string key = uid ? uid : "";
    // A frame shares its image's identifier with the other frames, so its number is appended,
    // without a separator: identifier 1.2.3 as frame 4 gives 1.2.34. A null identifier counts as
    // empty text.
    if (image.get_is_frame() == 1) key += std::to_string(image.get_frame_number());
    return key;
}

std::string summary_series_dialog_class_nt::source_reference(image_tree_class& summary_image) {
    const norva_string_class original = summary_image.get_string_attribute(wk::object.original_sop_instance_uid);
    // A stored copy names the image it was made from, and that name is what matches the cell on
    // screen. An image just clicked in has no such name and is matched by its own identifier.
    if (original.length()) return original.text();
    const char* own = summary_image.get_image_sop_instance_uid();
    return own ? own : "";
}

int summary_series_dialog_class_nt::get_original_image_and_series_numbers(const image_tree_ref& summary_image,
                                                                          const study_tree_ref& study,
                                                                          norva_string_class& image_number,
                                                                          norva_string_class& series_number) {
    static const char name[] = "summary_series_dialog_class_nt::get_original_image_and_series_numbers";
    if (!summary_image || !study) return -1;
    const norva_string_class reference = summary_image->get_string_attribute(wk::object.original_sop_instance_uid);
    series_image_list images;
    if (study->gather_all_images(images) != 0) {
        norva_log_error() << name << " : could not gather all images for study" << norva_log_eol;
        return -1;
    }
    image_tree_ref source;
    for (const image_tree_ref& image : images)
        if (image && norva_string_class(image->get_image_sop_instance_uid()) == reference) {
            source = image;
            break;
        }
    if (!source) {
        norva_log_error() << name << " : could not find original image" << norva_log_eol;
        return -1;
    }
    series_tree_ref series;
    if (get_series_parent(source, series) != 0 || !series) {
        norva_log_error() << name << " : could not get parent series" << norva_log_eol;
        return -1;
    }
    // The results are written only after each lookup has succeeded, so a caller that gets -1 finds
    // its two texts unchanged.
    series_number = series->get_series_number();
    image_number = source->get_image_number();
    return 0;
}

int summary_series_dialog_class_nt::update_summary_series_markers() {
    static const char name[] = "summary_series_dialog_class_nt::update_summary_series_markers";
    image_controller_class* c = the_image_controller();
    if (!c) return 0;
    const int32_t screens = get_display_station().screen_count();
    for (int32_t screen = 0; screen < screens; ++screen) {
        widget_study_ref study_cell;
        int32_t base = screen, offset = 0;
        // The cells are those of this screen, but the tray is that of its base, so both screens of
        // a shared study are marked from one list. base keeps the screen's own number if the call
        // does not set it.
        c->get_base_screen_for_screen(screen, base, offset);
        widget_list cells;
        if (c->get_currently_selected_study(screen, study_cell) != 0 || !study_cell ||
            study_cell->gather_widget_images(cells, 1) != 0) {
            norva_log_error() << name << ": could not get list of widget images" << norva_log_eol;
            return -1;
        }
        std::vector<std::string> references;
        std::vector<image_tree_ref> images;
        tray_images(base, images);
        // Gathered once per screen, so the loop over the cells compares ready-made texts and does
        // not read each tray image again.
        for (const image_tree_ref& image : images)
            if (image) references.push_back(source_reference(*image));
        for (const widget_base_ref& base_cell : cells) {
            // The cast is not checked at run time. It relies on gather_widget_images putting
            // nothing but image widgets in the list.
            auto* cell = static_cast<widget_image_class*>(base_cell.get());
            NTnorvaImageCanvas* canvas = cell ? cell->canvas_of() : nullptr;
            if (!canvas) {
                norva_log_error() << name << ": could not get image_control, continuing" << norva_log_eol;
                continue;
            }
            const bool shown = canvas->canvas_is_marker_shown(SUMMARY_SERIES_MARKER) != 0;
            image_tree_ref image;
            bool held = false;
            // A cell without an image leaves held false, so a marker still on its canvas is taken
            // off below.
            if (cell->get_associated_image(image) == 0 && image) {
                const std::string key = cell_key(*image);
                for (const std::string& reference : references)
                    if (reference == key) {
                        held = true;
                        break;
                    }
            }
            // Only a difference leads to a change and a repaint. A cell in the tray without a
            // marker gets one, a marked cell no longer in the tray loses it, and the rest are not
            // redrawn.
            if (held == shown) continue;
            if (held)
                canvas->canvas_show_marker(SUMMARY_SERIES_MARKER);
            else
                canvas->canvas_hide_marker(SUMMARY_SERIES_MARKER);
            canvas->canvas_invalidate();
        }
    }
    return 0;
}

int summary_series_dialog_class_nt::clear_all_summary_series_markers() {
    static const char name[] = "summary_series_dialog_class_nt::clear_all_summary_series_markers";
    image_controller_class* c = the_image_controller();
    if (!c) return 0;
    const int32_t screens = get_display_station().screen_count();
    for (int32_t screen = 0; screen < screens; ++screen) {
        widget_list cells;
        // Gathers the cells of the whole screen, where the update looks at the selected study
        // only, so markers left on another study are removed too. A screen that fails is skipped
        // and the others are still cleared.
        if (c->gather_all_widget_images(screen, cells, 1) != 0) {
            norva_log_error() << name << ": could not gather images for screen: " << screen << ", continuing..."
                              << norva_log_eol;
            continue;
        }
        for (const widget_base_ref& base_cell : cells) {
            auto* cell = static_cast<widget_image_class*>(base_cell.get());
            NTnorvaImageCanvas* canvas = cell ? cell->canvas_of() : nullptr;
            if (!canvas) {
                norva_log_error() << name << ": could not get image_control, continuing" << norva_log_eol;
                continue;
            }
            if (!canvas->canvas_is_marker_shown(SUMMARY_SERIES_MARKER)) continue;
            canvas->canvas_hide_marker(SUMMARY_SERIES_MARKER);
            canvas->canvas_invalidate();
        }
    }
    return 0;
}

int make_summary_series_dialog(port::afx::CWnd* parent) {
    // Program-long: it lives as long as the main window's tools.
    static std::vector<summary_series_dialog_class_nt*>* made = new std::vector<summary_series_dialog_class_nt*>;
    auto* dialog = new summary_series_dialog_class_nt;
    if (make_tool_dialog("make_summary_series_dialog", "could not create the summary series window", dialog,
                         "summary_series_dialog_class_nt", MODE_DIALOG_TEMPLATE, parent) != 0)
        return -1;
    // Reached only for a dialog that was created. The list holds plain pointers: it keeps the
    // dialogs reachable and does not delete them.
    made->push_back(dialog);
    return 0;
}
