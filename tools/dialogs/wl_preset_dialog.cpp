/*
 * Applies stored or automatically computed window width and centre values to images, from a mouse
 * click or from a wizard. Presets are read per user, by modality and body part, with MR going
 * through its own query. A click is steered by pending_action: it hands over the clicked image's
 * window, applies the selected preset, or derives a window from a histogram, working through the
 * lists of the shared window level object. The wizard actions find the registered dialog and call
 * automate, which works on a given image list instead and needs no click or pending action.
 */
#include "tools/dialogs/wl_preset_dialog.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/widgets/widget_series.h"
#include "display/widgets/widget_study.h"
#include "imaging/presentation/histogram.h"
#include "imaging/server/ip_image_server.h"
#include "imaging/server/returned_pixel_helpers.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "study/displayable_image.h"
#include "study/presentation_window.h"
#include "study/study_seams.h"
#include "study/study_tree.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/window_level_base.h"
#include "tools/wizards/wizard_master_base.h"

const char WL_PRESET_DIALOG_NAME[] = "wl_preset_dialog_class_nt";

namespace {
// The DICOM SOP class UID of CT images; it selects the histogram's lower bound further down.
const char k_ct_image_storage[] = "1.2.840.10008.5.1.4.1.1.2";

// The pair of a clicked image the save dialog is told about.
void announce_change(long study_ref) {
    send_message_words(update_save_state_message, {static_cast<int32_t>(study_ref), WL_PRESET_CHANGE_KIND});
}
}  // namespace

// A null modality is not MR. The click path compares exactly and automate ignores case, so "mr"
// reads the MR presets only through a wizard.
bool wl_preset_is_mr(const char* modality, bool ignore_case) {
    if (!modality) return false;
    return ignore_case ? strcasecmp(modality, "MR") == 0 : std::strcmp(modality, "MR") == 0;
}

// The limit counts bytes, not characters, and the result never exceeds it. With a maximum of 4,
// "abc" followed by a two-byte character is 5 bytes long; byte 4 is a continuation byte
// (10xxxxxx), so the cut moves back to 3 and gives "abc" rather than half a character. Null gives
// an empty string.
norva_string_class wl_preset_cut(const char* text, size_t maximum) {
    if (!text) return norva_string_class("");
    size_t length = std::strlen(text);
    if (length <= maximum) return norva_string_class(text);
    // Back to the start of the character the cut falls in (at most three
    // bytes: bytes that never had a start are cut where they are).
    size_t cut = maximum;
    while (cut > 0 && cut + 3 > maximum && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut = maximum;
    return norva_string_class(std::string(text, cut).c_str());
}

// Gives two texts: entry, the bare label held to 31 bytes, and item, the same label with its
// window. Name "Lung", second name "Sharp", width 1500 and centre -600 give "Lung - Sharp" and
// "Lung - Sharp W:1500 L: -600".
void wl_preset_menu_texts(const wl_preset_values& preset, norva_string_class& entry, std::string& item) {
    std::string text = preset.name.c_str();
    if (preset.second_name.length()) text += std::string(" - ") + preset.second_name.c_str();
    entry = wl_preset_cut(text.c_str(), 31);
    char line[96];
    // The buffer holds the longest case: 31 bytes of entry, 12 of the nonlinear tag, 7 of fixed
    // text and two numbers of up to 11 characters make 72.
    std::snprintf(line, sizeof line, "%s%s W:%4d L: %4d", entry.c_str(), preset.non_linear ? " - NONLINEAR" : "",
                  static_cast<int>(preset.width), static_cast<int>(preset.center));
    item = line;
}

// The star belongs to the first row of a list that is not MR. A first row "Lung" becomes "Lung*"
// and an already starred one is left alone, so repeated calls do not add stars; a later row
// "Bone*" loses its star, as does any row of an MR list.
std::string wl_preset_marked_row(const std::string& text, bool first, bool mr) {
    const bool marked = !text.empty() && text.back() == '*';
    if (first && !mr) return marked ? text : text + "*";
    return marked ? text.substr(0, text.size() - 1) : text;
}

// Splits at the first " - " only: "Lung - Sharp - 2" gives "Lung" and "Sharp - 2". A label without
// the separator goes whole into first and leaves second empty.
void wl_preset_split_label(const std::string& label, std::string& first, std::string& second) {
    const size_t split = label.find(" - ");
    first = split == std::string::npos ? label : label.substr(0, split);
    second = split == std::string::npos ? std::string() : label.substr(split + 3);
}

// The key under which presets are read for a study. Modality is held to 16 bytes and body part to
// 32; a null study gives an empty modality with body part "DEFAULT".
void wl_preset_pair_of(study_tree_class* study, norva_string_class& modality, norva_string_class& body_part) {
    modality = wl_preset_cut(study ? study->get_modality() : "", 16);
    body_part = wl_preset_cut(study ? study->get_study_body_part() : "", 32);
    // The store refuses an empty body part; the modality's own presets
    // are the ones such a study gets.
    if (!body_part.length()) body_part = "DEFAULT";
}

wl_preset_dialog_class::wl_preset_dialog_class() {
    add_message_handler(initialize_user_message,
                        [this](shell_word* w, int n) -> port::win::LRESULT { return OnInitializeUser(w, n); });
    add_message_handler(cleanup_for_exit_message,
                        [this](shell_word* w, int n) -> port::win::LRESULT { return OnZeltoExit(w, n); });
}

wl_preset_dialog_class::~wl_preset_dialog_class() = default;

// Keeps the preset set for as long as the user id stays the same and builds a new one when it
// changes, which makes it cheap to call before each use. preset_user is stored only once a
// database is at hand, so a failed attempt is tried again by the next call.
int wl_preset_dialog_class::initialize_wl_preset() {
    static const char name[] = "wl_preset_dialog_class::initialize_wl_preset";
    image_controller_class* controller = the_image_controller();
    norva_string_class user;
    if (controller) controller->get_user_id(user);
    if (preset_set_ && std::strcmp(user.c_str(), preset_user.c_str()) == 0) return 0;
    norva_database_class* db = get_display_station().database();
    if (!db) {
        norva_log_error() << name << ": Could not construct wl_preset_class" << norva_log_eol;
        return -1;
    }
    preset_user = user;
    preset_set_ = new wl_preset_object_class(db);
    preset_set_->set_user_name(user.c_str());
    return 0;
}

// Answers 1 even on failure, since image_left_up and automate call initialize_wl_preset again
// before they read presets.
int wl_preset_dialog_class::OnInitializeUser(shell_word*, int) {
    if (initialize_wl_preset() != 0)
        norva_log_error() << "wl_preset_dialog_class::OnInitializeUser"
                          << ": could not initialize WL preset, must continue..." << norva_log_eol;
    return 1;
}

// Leaving takes the same way as a right click: a pending action is dropped and the base mode
// restored; the coordinates and cell are not used there.
int wl_preset_dialog_class::OnZeltoExit(shell_word*, int) { return image_right_up(0, 0, 0); }

// Registers the two wizard actions. Without a wizard master there is nothing to register with,
// which counts as success. A failure of the first does not keep the second from being registered;
// either one makes the result -1.
int wl_preset_dialog_class::register_wizard_actions() {
    wizard_master_base_class* master = the_wizard_master();
    if (!master) return 0;
    int failed = 0;
    {
        wizard_script_details_ref details(
            new wizard_script_details_class("window_level_preset", 1289, 3, 1, WL_PRESET_MODE, 0, 0, 1, 1));
        // The slots must match the parameters of wl_preset_mb_wizard_class by position: 0 the
        // preset number, 1 the modality, 2 the body part. Unused slots are 0.
        const int32_t names[WIZARD_PARAMETERS] = {1037, 364, 53, 0, 0};
        const int32_t types[WIZARD_PARAMETERS] = {PARAMETER_INTEGER, PARAMETER_STRING, PARAMETER_STRING, 0, 0};
        int32_t contexts[WIZARD_CONTEXTS];
        for (int32_t& c : contexts) c = 1;
        details->set_parameter_name_ids(names);
        details->set_parameter_types(types);
        details->set_allowed_contexts(contexts);
        failed |= master->register_wizard_action([] { return wizard_change_ref(new wl_preset_mb_wizard_class(0)); },
                                                 details) != 0;
    }
    {
        wizard_script_details_ref details(
            new wizard_script_details_class("window_level_preset_number", 3530, 1, 1, WL_PRESET_MODE, 0, 0, 1, 1));
        // Only the preset number is declared here, because wl_preset_wizard_class takes modality
        // and body part from the study when it runs.
        const int32_t names[WIZARD_PARAMETERS] = {1037, 0, 0, 0, 0};
        const int32_t types[WIZARD_PARAMETERS] = {PARAMETER_INTEGER, 0, 0, 0, 0};
        // Neither "Every Nth Image in All Studies" nor "All studies".
        int32_t contexts[WIZARD_CONTEXTS];
        for (int32_t i = 0; i < WIZARD_CONTEXTS; ++i) contexts[i] = i < 11 ? 1 : 0;
        details->set_parameter_name_ids(names);
        details->set_parameter_types(types);
        details->set_allowed_contexts(contexts);
        failed |= master->register_wizard_action([] { return wizard_change_ref(new wl_preset_wizard_class(0)); },
                                                 details) != 0;
    }
    return failed ? -1 : 0;
}

// The preset editor counts as part of this tool, so going to it does not stop the mode; a change
// to any other mode does. The mode being left is not looked at.
int wl_preset_dialog_class::mode_change(int32_t, int32_t new_current, int32_t, int32_t) {
    if (new_current != WL_PRESET_MODE && new_current != WL_PRESET_EDITOR_MODE) stop_mode();
    return 1;
}

// With no action pending it does nothing, so the base mode is not restored a second time. The
// action is cleared even when the switch back fails, so the next right click returns at once.
int wl_preset_dialog_class::image_right_up(int32_t, int32_t, int32_t) {
    if (pending_action == WL_PRESET_NOTHING) return 1;
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->restore_base_operating_mode() != 0)
        norva_log_error() << "wl_preset_dialog_class::image_right_up"
                          << ": Unable to switch to reset to base operating mode" << norva_log_eol;
    pending_action = WL_PRESET_NOTHING;
    return 1;
}

// Receiver of a captured window, centre first and width second. This version only logs and
// refuses; a derived dialog has to override it for capture to have an effect.
int wl_preset_dialog_class::set_window_center_and_level_values(int32_t, int32_t) {
    norva_log_error() << "wl_preset_dialog_class::set_window_center_and_level_values"
                      << ": must be implemented at interface " << norva_log_eol;
    return -1;
}

// Reads one modality and body part into list: 0, or -1 without a preset set or when the query
// fails. Callers check their index against list.count, so that count must stay within the array.
int wl_preset_dialog_class::read_presets(const char* modality_text, const char* body_part_text, bool mr,
                                         wl_preset_list& list) {
    if (!preset_set_) return -1;
    int32_t count = 0;
    const int result = mr ? preset_set_->get_mr_window_values(modality_text, body_part_text, WL_PRESET_MAXIMUM,
                                                              count, list.values)
                          : preset_set_->get_window_values(modality_text, body_part_text, WL_PRESET_MAXIMUM, count,
                                                           list.values);
    if (result != 0) return -1;
    // Held between 0 and WL_PRESET_MAXIMUM whatever the query reports: -1 becomes 0, and a count
    // above the maximum becomes the maximum.
    list.count = count < 0 ? 0 : count > WL_PRESET_MAXIMUM ? WL_PRESET_MAXIMUM : count;
    // Second names are kept for MR only. They are blanked in the whole array, past count too, so
    // wl_preset_menu_texts adds no second part for other modalities.
    if (!mr)
        for (int32_t i = 0; i < WL_PRESET_MAXIMUM; ++i) list.values[i].second_name = "";
    return 0;
}

// Carries out the pending action on the clicked cell. Capture only reads; the other actions
// resolve the cell's study and series, gather the images in scope, find a window, apply it, and
// then record, announce and redraw. The pending action is not reset, so further clicks repeat it.
// Many failures are logged and still answer 1; the caller cannot tell success from the return
// value alone.
int wl_preset_dialog_class::image_left_up(int32_t, int32_t, int32_t uid) {
    static const char name[] = "wl_preset_dialog_class::image_left_up";
    const int32_t action = pending_action;
    if (action < WL_PRESET_CAPTURE || action > WL_PRESET_AUTO_SERIES) return 1;
    image_controller_class* controller = the_image_controller();
    int32_t screen = -1, index = -1;
    widget_image_ref cell;
    if (!controller || controller->get_widget_image_by_uid(uid, &screen, &index, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return 1;
    }
    // Capture ends here, before the shared lists are touched. The values are handed on as whole
    // numbers, and an image without a presentation record hands on nothing.
    if (action == WL_PRESET_CAPTURE) {
        image_tree_ref image;
        if (cell->get_associated_image(image) != 0) {
            norva_log_error() << name << ": could not get associated image" << norva_log_eol;
            return 1;
        }
        if (!image) {
            norva_log_debug() << name << ": associated image is null" << norva_log_eol;
            return 1;
        }
        const presentation_lut_class* record = image->get_presentation_lut().get();
        if (record)
            set_window_center_and_level_values(static_cast<int32_t>(record->window_center),
                                               static_cast<int32_t>(record->window_width));
        return 1;
    }

    widget_study_ref widget_study;
    if (cell->get_widget_study_grandparent(widget_study) != 0 || !widget_study) {
        norva_log_error() << name << ": could not get study grandparent" << norva_log_eol;
        return -1;
    }
    study_tree_ref study;
    if (widget_study->get_associated_study(study) != 0 || !study) {
        norva_log_error() << name << ": could not get associated study" << norva_log_eol;
        return -1;
    }
    widget_series_ref widget_series;
    if (cell->get_widget_series_parent(widget_series) != 0 || !widget_series) {
        norva_log_error() << name << ": could not get series parent" << norva_log_eol;
        return -1;
    }
    series_tree_ref series;
    if (widget_series->get_associated_series(series) != 0 || !series) {
        norva_log_error() << name << ": could not get parent of image tree" << norva_log_eol;
        return -1;
    }
    // The scope of a multi-frame series is switched before the gathering below; if the switch
    // fails the click ends with no image changed.
    if (series->is_multiframe() == 1 && controller->set_global_scope(GLOBAL_SCOPE_SERIES) != 0) {
        norva_log_error() << name << ": could not set geometry state" << norva_log_eol;
        return -1;
    }
    // The same call is made twice and the type of the list picks the overload: first the study
    // tree's images, which carry the window, then the screen cells, which show it.
    series_image_list images;
    if (controller->gather_screen_images_given_image(screen, cell, images, 0) != 0) {
        norva_log_error() << name << ": could not gather all images" << norva_log_eol;
        return 1;
    }
    widget_list cells;
    if (controller->gather_screen_images_given_image(screen, cell, cells, 0) != 0) {
        norva_log_error() << name << ": could not gather screen images" << norva_log_eol;
        return 1;
    }
    window_level_base_class* wl = the_window_level();
    if (!wl) {
        norva_log_error() << name << ": could not create_all_image_list" << norva_log_eol;
        return 1;
    }
    // The lists belong to the shared window level object, so leftovers of an earlier use would be
    // windowed along with these images. From here on, each failing exit clears them again.
    wl->clear_lists();
    wl->add_qdz_images(images);
    wl->add_screen_images(cells);

    // The starting values of exponent, alpha and the two flags are what an automatic window is
    // applied with; only a stored preset replaces them.
    int32_t centre = 0, width = 0, exponent_flag = 0, non_linear = 0;
    float exponent = 1.0f, alpha = 1.0f;
    if (action == WL_PRESET_APPLY) {
        norva_string_class study_modality, study_body_part;
        wl_preset_pair_of(study.get(), study_modality, study_body_part);
        // The result is not checked here: without a preset set read_presets answers -1 and the
        // click ends below.
        initialize_wl_preset();
        wl_preset_list list;
        if (read_presets(study_modality.c_str(), study_body_part.c_str(), wl_preset_is_mr(study_modality.c_str(), false),
                         list) != 0) {
            norva_log_error() << name << "Unable to get preset list, modality: " << study_modality
                              << ", body part: " << study_body_part << norva_log_eol;
            wl->clear_lists();
            return -1;
        }
        // The clicked study's list may be shorter than the menu's.
        if (selected_preset < 0 || selected_preset >= list.count) {
            norva_log_error() << name << ": requested preset_index is greater than the number of available presets"
                              << norva_log_eol;
            wl->clear_lists();
            return 1;
        }
        const wl_preset_values& v = list.values[selected_preset];
        centre = v.center;
        width = v.width;
        exponent_flag = v.exponent_flag;
        exponent = v.exponent;
        alpha = v.alpha;
        non_linear = v.non_linear;
    } else {
        // The histogram comes from one image, the clicked one or the middle one of its series, but
        // the window found is applied to all the gathered images.
        image_tree_ref source;
        if (action == WL_PRESET_AUTO_IMAGE) {
            cell->get_associated_image(source);
            if (!source) {
                norva_log_error() << name << ": no image to get histogram frm" << norva_log_eol;
                wl->clear_lists();
                return 1;
            }
        } else if (series->get_middle_image(source) != 0 || !source) {
            norva_log_error() << name << ": could not get middle image" << norva_log_eol;
            wl->clear_lists();
            return -1;
        }
        // Width goes before centre in this call, the reverse of the apply call below. Both are
        // plain int32_t, so a swap would compile without complaint.
        if (get_window_level_values_from_image(source, width, centre, this) != 0) {
            norva_log_error() << name << ": could not get window level values from image" << norva_log_eol;
            wl->clear_lists();
            return 1;
        }
    }
    if (wl->apply_absolute_window_level_to_list(centre, width, exponent_flag, exponent, alpha, non_linear) != 0) {
        norva_log_error() << name << ": could not update_window_level_absolute_for_all_image_list" << norva_log_eol;
        wl->clear_lists();
        return 1;
    }
    wizard_master_base_class* master = the_wizard_master();
    // Reached only after the window was applied, so a refused preset or a failed histogram is not
    // recorded.
    if (master && master->recording_flag == 1) {
        // An automatic window is recorded as the window it gave, so the
        // replay shows the same picture.
        if (action == WL_PRESET_APPLY)
            master->record_action(new wl_preset_wizard_class(selected_preset), 0);
        else
            master->record_action(new window_level_wizard_class(width, centre), 0);
    }
    // Sent before the redraw: the images already carry the new window, and a failed redraw does
    // not take it back.
    announce_change(study->get_study_ref());
    norva_log_info() << name << ": window " << centre << "/" << width << " (action " << action << ") on "
                     << images.size() << " images" << norva_log_eol;
    if (wl->redraw_list() != 0) {
        norva_log_error() << name << ": could not redraw_screen_image_list" << norva_log_eol;
        wl->clear_lists();
        return 1;
    }
    wl->flush_lists();
    return 1;
}

// The wizards' way to a preset: 0, or -1 when the presets cannot be read, the number is out of
// range or the update fails. Numbers count from 0, so a list of 4 takes 0 to 3 and refuses 4. It
// bypasses the shared lists used by a click and neither redraws nor announces the change; that is
// left to the caller.
int wl_preset_dialog_class::automate(const std::vector<image_tree_ref>& images, const char* modality_text,
                                     const char* body_part_text, int32_t preset_number) {
    static const char name[] = "wl_preset_dialog_class::automate";
    initialize_wl_preset();
    wl_preset_list list;
    if (read_presets(modality_text, body_part_text, wl_preset_is_mr(modality_text, true), list) != 0) {
        norva_log_error() << name << "Unable to get preset list, modality: " << (modality_text ? modality_text : "")
                          << ", body part: " << (body_part_text ? body_part_text : "") << norva_log_eol;
        return -1;
    }
    if (preset_number < 0 || preset_number >= list.count) {
        norva_log_error() << name << ": requested preset_index is greater than the number of available presets"
                          << norva_log_eol;
        return -1;
    }
    const wl_preset_values& v = list.values[preset_number];
    if (window_level_base_class::update_window_level_absolute_for_list(images, v.center, v.width, v.exponent_flag,
                                                                       v.exponent, v.alpha, v.non_linear) != 0) {
        norva_log_error() << name << ": could not update_window_level_absolute_for_all_image_list" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Derives a window from the histogram of the full size image: 0, or -1 on failure. It borrows the
// request of an already prepared size, turns it into a full size request, fetches that and lets
// the histogram choose the values. The outputs are not written before the histogram step, so
// earlier failures leave them as they were. The dialog argument is not used.
int get_window_level_values_from_image(const image_tree_ref& image, int32_t& width, int32_t& centre,
                                       wl_preset_dialog_class*) {
    static const char name[] = "get_window_level_values_from_image";
    if (!image) return -1;
    // The series itself is not used afterwards; an image without a parent series is merely
    // refused.
    series_tree_ref series;
    if (get_series_parent(image, series) != 0 || !series) {
        norva_log_error() << name << " could not get series parent" << norva_log_eol;
        return -1;
    }
    // The request of a shown size names the file and frame.
    const ip_image_server_request_class* source = nullptr;
    // Takes the first child that is a displayable image and holds a request. The pointer is
    // borrowed from that child, so the image has to keep its children until the full request has
    // been made.
    for (int32_t i = 0; i < image->get_number_of_children() && !source; ++i) {
        auto* shown = dynamic_cast<displayable_image_class*>(image->child_at(i));
        if (shown && shown->request) source = shown->request.get();
    }
    if (!source) {
        norva_log_error() << name << ": couldn't get header path for image...not in cache? " << norva_log_eol;
        return -1;
    }
    // The server the images' set-up fetches through.
    study_presentation_host* host = study_get_services().presentation;
    // The presentation host's server comes first; the controller's own is used only when the host
    // is absent or has none.
    ip_image_server_class* server = host ? host->get_image_server() : nullptr;
    image_controller_class* controller = the_image_controller();
    if (!server && controller) server = &controller->get_image_server();
    norva_ref_ptr<ip_image_server_request_class> full;
    if (is_get_histogram_image_request(source, full) != 0 || !full) {
        norva_log_error() << name << ": could not get full size request" << norva_log_eol;
        return -1;
    }
    // The buffer is read straight after this call, so the fetch has to be complete when it
    // returns.
    if (!server || server->fetch_now(full.get()) != 0) {
        norva_log_error() << name << ": could not fetch full size request" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<ip_returned_data_class> data;
    norva_ref_ptr<base_memory_class> memory;
    int32_t frame = 0, error = 0;
    full->get_returned_buffer_frame(&data, &memory, &frame, &error);
    // The error flag alone does not stop the work; missing data or a missing presentation record
    // does.
    if (error) norva_log_info() << name << ": problem with image. Proceed." << norva_log_eol;
    const presentation_lut_class* record = image->get_presentation_lut().get();
    if (!record || !data) {
        norva_log_error() << name << ": could not get histogram, just returning" << norva_log_eol;
        return -1;
    }
    // The region is the whole frame: a 512 by 512 image gives the box 0, 0, 512, 512.
    region_rect box;
    box.x = 0;
    box.y = 0;
    box.width = data->width;
    box.height = data->height;
    norva_ref_ptr<histogram_class> histogram;
    if (is_get_histogram(data.get(), frame, box, histogram) != 0 || !histogram) {
        norva_log_debug() << name << ": could not get histogram, just returning" << norva_log_eol;
        return -1;
    }
    const char* sop_class = image->get_image_sop_class_uid();
    // An image without a SOP class UID takes the bound of the non-CT images, -65535.
    const int32_t lowest = sop_class && std::strcmp(sop_class, k_ct_image_storage) == 0 ? -2048 : -65535;
    if (histogram->return_window_level(record->rescale_slope, record->rescale_intercept, centre, width, lowest, 0) !=
        0) {
        norva_log_error() << name << ": could not get window and level values from histogram" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Finds the dialog registered under the preset mode, or logs under the caller's name and gives
// null. The map answers 1 for found, unlike the 0 for success used elsewhere here. Both the dialog
// name and the type must match before the pointer is handed out; the caller does not own it.
wl_preset_dialog_class* find_wl_preset_dialog(const char* name) {
    controller_mode_map_class* map = the_controller_mode_map().get();
    controller_mode_skeleton_class* found = nullptr;
    if (map && map->get_controller_mode_dialog(WL_PRESET_MODE, found) == 1 && found &&
        std::strcmp(found->dialog_name().c_str(), WL_PRESET_DIALOG_NAME) == 0)
        if (auto* dialog = dynamic_cast<wl_preset_dialog_class*>(found)) return dialog;
    norva_log_error() << name << ": unable to get controller mode dialog." << norva_log_eol;
    return nullptr;
}

// Only the number is known at this point; modality and body part stay blank until specific_apply
// fills them in from the study.
wl_preset_wizard_class::wl_preset_wizard_class(int32_t number) {
    parameters[0].set_integer(number);
    parameters[1].set_string("");
    parameters[2].set_string("");
}

// Needs at least one study in the context. The first study's modality and body part choose the
// preset list for all the images, including those of other studies, so the same number can mean a
// different window from one study to the next.
int wl_preset_wizard_class::specific_apply(wizard_object_lists_ref context) {
    static const char name[] = "wl_preset_wizard_class::specific_apply";
    const int32_t number = parameters[0].integer_value;
    wl_preset_dialog_class* dialog = find_wl_preset_dialog(name);
    if (!dialog) return -1;
    if (!context || context->studies.empty() || !context->studies.front()) {
        norva_log_error() << name << ": error getting study tree." << norva_log_eol;
        return -1;
    }
    study_tree_class* study = context->studies.front().get();
    norva_string_class modality, body_part;
    wl_preset_pair_of(study, modality, body_part);
    // Stored before the preset is applied, so the parameters show which list was asked for even
    // when automate fails.
    parameters[1].set_string(modality);
    parameters[2].set_string(body_part);
    if (dialog->automate(context->images, modality.c_str(), body_part.c_str(), number) != 0) {
        norva_log_error() << name << ": error doing automate." << norva_log_eol;
        return -1;
    }
    return 0;
}

wl_preset_mb_wizard_class::wl_preset_mb_wizard_class(int32_t number) {
    parameters[0].set_integer(number);
    parameters[1].set_string("");
    parameters[2].set_string("");
}

// Uses the modality and body part held in its parameters, not those of the study, so the number
// picks from the same list whatever study is open. A study is not required.
int wl_preset_mb_wizard_class::specific_apply(wizard_object_lists_ref context) {
    static const char name[] = "wl_preset_mb_wizard_class::specific_apply";
    wl_preset_dialog_class* dialog = find_wl_preset_dialog(name);
    if (!dialog) return -1;
    // Stands in for the images when there is no context; automate still checks the preset number
    // then.
    static const std::vector<image_tree_ref> none;
    norva_string_class modality, body_part;
    parameters[1].get_string(modality);
    parameters[2].get_string(body_part);
    if (dialog->automate(context ? context->images : none, modality.c_str(), body_part.c_str(),
                         parameters[0].integer_value) != 0) {
        norva_log_error() << name << ": error doing automate." << norva_log_eol;
        return -1;
    }
    long study_ref = 0;
    if (context && !context->studies.empty() && context->studies.front())
        study_ref = context->studies.front()->get_study_ref();
    // Sent with study 0 when the context has no study. A failed automate returns earlier and
    // announces nothing.
    announce_change(study_ref);
    return 0;
}
