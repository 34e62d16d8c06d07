/*
 * Implements three wizard steps, which switch a screen's operating mode, open a web page for a
 * study, and copy a displayed image's stored file to the wizard output folder, and keeps the one
 * shared step host dialog. Registration hands the wizard master a factory and a description for
 * each step, covering parameters, texts and allowed contexts. When a step runs, its specific_apply
 * reads the values held in its parameters, takes the screen from the master or the study and image
 * from the context lists, and returns 0 when done or -1 to fail. Refusals and failures go to the
 * log, and the export also shows a message box when the local file cannot be created or completed.
 */
#include "tools/wizard_windows/wizard_step_host_dialog.h"

#include <cstdio>
#include <string>

#include "base/norva_buffer.h"
#include "base/norva_file.h"
#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "port/core/open_flags.h"
#include "port/core/paths.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/string_table.h"
#include "study/patient_tree.h"
#include "study/study_seams.h"
#include "tools/main_window/main_window_handler.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/web_pages/web_browser_base_dialog.h"
#include "tools/wizards/wizard_display.h"
#include "tools/wizards/wizard_master_base.h"
#include "tools/wizards/wizard_test_ds.h"

namespace {

// Each row pairs a mode number with the string id of its text. Neither side is a unique key: mode
// 18 has two rows (texts 1532 and 1530), while modes 15 and 93 share text 1525. The rows are not
// fully sorted either, as 143 and 0 come last, so a lookup has to scan and cannot use a binary
// search.
const operating_mode_row k_modes[] = {
    {1, 1590}, {2, 1542}, {4, 1520}, {5, 1290}, {6, 1289}, {7, 1518}, {8, 4698}, {9, 449}, {10, 884}, {11, 1552},
    {12, 1264}, {13, 123}, {14, 1601}, {15, 1525}, {16, 1526}, {18, 1532}, {18, 1530}, {19, 1551}, {20, 1528},
    {21, 1527}, {22, 1108}, {25, 1533}, {27, 1519}, {28, 1529}, {33, 1548}, {34, 1544}, {35, 1541}, {36, 1543},
    {37, 1545}, {38, 1268}, {39, 1267}, {40, 1270}, {41, 1271}, {42, 1269}, {43, 1547}, {44, 1534}, {45, 1535},
    {47, 1557}, {48, 4164}, {49, 1558}, {50, 1559}, {52, 4699}, {53, 1555}, {54, 515}, {55, 1608}, {56, 1560},
    {57, 1181}, {58, 1562}, {59, 1564}, {60, 1603}, {61, 4700}, {62, 632}, {73, 1563}, {74, 1512}, {75, 2389},
    {76, 2391}, {77, 2390}, {78, 2393}, {79, 2619}, {80, 2058}, {81, 2623}, {82, 2620}, {83, 2621}, {84, 2615},
    {86, 2622}, {87, 2585}, {88, 2624}, {90, 2606}, {91, 2400}, {92, 2401}, {93, 1525}, {94, 2635}, {95, 2636},
    {96, 4701}, {97, 2683}, {103, 2767}, {105, 2898}, {106, 2899}, {107, 3045}, {108, 2930}, {111, 850}, {113, 3056},
    {114, 3247}, {115, 3607}, {116, 3577}, {117, 3576}, {119, 3767}, {120, 3686}, {121, 3685}, {122, 3777},
    {123, 3768}, {124, 3769}, {126, 3765}, {127, 3770}, {128, 666}, {129, 4429}, {130, 4434}, {131, 1076},
    {132, 4580}, {134, 5003}, {135, 5004}, {136, 5005}, {137, 5006}, {140, 2624}, {146, 5407}, {148, 1364},
    {149, 5544}, {152, 6245}, {153, 286}, {143, 6305}, {0, 825},
};

// The modes here are the ones specific_apply treats apart from the controller map; the features
// are what the main window is given in place of modes 13 and 62.
enum {
    EXIT_MODE = 0,
    CUSTOMIZE_MODE = 13,
    STUDY_INFORMATION_MODE = 62,
    CUSTOMIZE_FEATURE = 2069,
    STUDY_INFORMATION_FEATURE = 2046,
    LOADING_TEXT = 838,
    // Serves both as the piece size passed when the remote file is opened and as the size of the
    // copy buffer, so each read asks for at most 128 KB.
    EXPORT_PIECE = 131072,
};

// The holder is allocated on first use and never deleted, so no destructor runs on the dialog
// during program exit, when other statics may already be gone.
wizard_step_host_dialog_ref& shared_dialog() {
    static wizard_step_host_dialog_ref* dialog = new wizard_step_host_dialog_ref;
    return *dialog;
}

// An empty text counts as missing, just like a failed load, so a box never gets a blank button or
// title as long as the fallback is not empty.
norva_string_class text_of(int32_t id, const char* fallback) {
    norva_string_class out;
    if (get_string_table().load_string(static_cast<uint32_t>(id), out) != 0 || out.length() == 0) out = fallback;
    return out;
}

// Builds the full description first and registers it last, so the master never receives a step
// with its names, types or contexts still unset. Both arrays must hold WIZARD_PARAMETERS entries,
// even when count is smaller.
void register_action(wizard_master_base_class* master, const char* action, int32_t text_id, int16_t count,
                     int16_t uses_context, int16_t redisplay, int16_t listed, const int32_t names[WIZARD_PARAMETERS],
                     const int32_t types[WIZARD_PARAMETERS], std::initializer_list<int32_t> contexts,
                     wizard_change_factory factory) {
    wizard_script_details_ref details(
        new wizard_script_details_class(action, text_id, count, uses_context, 0, 0, 0, redisplay, listed));
    details->set_parameter_name_ids(names);
    details->set_parameter_types(types);
    // Turns the list of contexts into a flag per context: the listed ones become 1, the rest stay
    // 0, and an empty list leaves them all 0. Each value is used directly as an index, so it must
    // lie from 0 to WIZARD_CONTEXTS - 1.
    int32_t allowed[WIZARD_CONTEXTS] = {};
    for (int32_t c : contexts) allowed[c] = 1;
    details->set_allowed_contexts(allowed);
    master->register_wizard_action(factory, details);
}

// The box of a failed export on screen 0.
void export_box(const std::string& message) {
    messagebox_class box;
    box.show(0, MESSAGE_ICON_INFORMATION, text_of(402, "OK").c_str(), text_of(63, "Cancel").c_str(),
             message.c_str(), text_of(288, "Information").c_str());
}

}  // namespace

// The pointer refers to the static table itself, so it stays valid for the whole run and the
// caller must not free it.
const operating_mode_row* operating_mode_rows(size_t& count) {
    count = sizeof k_modes / sizeof k_modes[0];
    return k_modes;
}

// --- the dialog --------------------------------------------------------------------------------------

int wizard_step_host_dialog_class::register_wizard_actions() {
    wizard_master_base_class* master = the_wizard_master();
    // Without a master the method still returns 0, and the base class's registration is skipped as
    // well.
    if (!master) return 0;
    const int32_t I = PARAMETER_INTEGER, S = PARAMETER_STRING;
    // Only the used slots are given; aggregate initialization sets the remaining ones to zero.
    const int32_t mode_names[WIZARD_PARAMETERS] = {367}, mode_types[WIZARD_PARAMETERS] = {I};
    register_action(master, "set_operating_mode", 3541, 1, 0, 1, 1, mode_names, mode_types, {},
                    [] { return wizard_change_ref(new set_operating_mode_wizard_class(1)); });
    const int32_t web_names[WIZARD_PARAMETERS] = {345, 660}, web_types[WIZARD_PARAMETERS] = {S, S};
    register_action(master, "browser", 715, 2, 1, 0, 1, web_names, web_types, {CONTEXT_CLICKED_STUDY, CONTEXT_STUDY},
                    [] { return wizard_change_ref(new show_web_browser_wizard_class("", "")); });
    const int32_t export_names[WIZARD_PARAMETERS] = {345}, export_types[WIZARD_PARAMETERS] = {S};
    // Unlike the other two steps, this one is registered with text id 0 and with listed set to 0.
    register_action(master, "export_dcm_image", 0, 1, 1, 0, 0, export_names, export_types,
                    {CONTEXT_CLICKED_IMAGE, CONTEXT_CLICKED_STUDY, CONTEXT_STUDY},
                    [] { return wizard_change_ref(new export_dcm_image_wizard_class("")); });
    // The base class registers its own actions after these, and its result becomes the result of
    // the whole call.
    return wizard_dialog_class::register_wizard_actions();
}

// The dialog is created on the first call and later calls hand out the same one, so the result is
// always 0.
int wizard_step_host_dialog_singleton(wizard_step_host_dialog_ref& out) {
    wizard_step_host_dialog_ref& shared = shared_dialog();
    if (!shared) shared = new wizard_step_host_dialog_class;
    out = shared;
    return 0;
}

void release_wizard_step_host_dialog() { shared_dialog().release(); }

// --- set_operating_mode ------------------------------------------------------------------------------

int set_operating_mode_wizard_class::get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) {
    // The step has a single parameter, so only index 0 has a list of values.
    if (index != 0) return -1;
    // Offers every table row in table order, with the mode both as decimal text and as a number.
    // Mode 18 therefore appears twice, under different texts but with the same value. Sixteen
    // characters hold any 32-bit number, since the longest takes 11 and the terminator.
    for (const operating_mode_row& row : k_modes) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", row.mode);
        internal_add(row.text_id, text, row.mode, out);
    }
    return 0;
}

int set_operating_mode_wizard_class::specific_apply(wizard_object_lists_ref) {
    static const char name[] = "set_operating_mode_wizard_class::specific_apply";
    const int32_t mode = parameters[0].integer_value;
    wizard_master_base_class* master = the_wizard_master();
    // Leaving the display is handled before the study check, so it works with no study selected.
    // It returns -1 although the exit was carried out: the evaluation mode and the last error tell
    // the master that the script cannot go on.
    if (mode == EXIT_MODE) {
        close_all_modal_dialogs();
        if (message_router_class* router = get_message_router()) router->post_message(hide_dialogs_message, 0, 0);
        if (master) {
            master->set_last_error("Wizard is exiting display, cannot proceed with script evaluation.");
            master->set_evaluation_mode(EVALUATION_EXITING);
        }
        return -1;
    }
    // Screen 0 is used when there is no master to name the screen.
    int32_t screen = 0;
    if (master) master->get_wizard_screen_number(screen);
    // The user's rights on the selected study, as a toolbar click would ask.
    study_tree_ref study;
    get_selected_study_tree_for_screen(screen, study);
    const wizard_display_hooks& hooks = get_wizard_display_hooks();
    // The check fails closed: no selected study, no installed hook, or any answer other than 1
    // refuses the mode. It stands ahead of both ways of starting a mode below, so neither can
    // bypass it.
    if (!study || !hooks.check_mode_access_for_study || hooks.check_mode_access_for_study(mode, study.get()) != 1) {
        norva_log_error() << name << ": mode " << mode << " refused on the selected study of screen " << screen
                          << norva_log_eol;
        return -1;
    }
    // These two modes go through the main window's click handling instead of the controller map:
    // mode 13 is sent as feature 2069 and mode 62 as feature 2046.
    if (mode == CUSTOMIZE_MODE || mode == STUDY_INFORMATION_MODE) {
        main_window_handler_class* main = the_main_window();
        if (!main) {
            norva_log_error() << name << ": no main window for mode " << mode << norva_log_eol;
            return -1;
        }
        main->handle_multibutton_click_event(screen, 0, 0,
                                             mode == CUSTOMIZE_MODE ? CUSTOMIZE_FEATURE : STUDY_INFORMATION_FEATURE, 0);
        return 0;
    }
    controller_mode_map_class* map = the_controller_mode_map().get();
    controller_mode_skeleton_class* dialog = nullptr;
    // This lookup reports success with 1, unlike the calls in this code that return 0 for success.
    if (!map || map->get_controller_mode_dialog(mode, dialog) != 1 || !dialog) {
        norva_log_error() << name << ": no tool serves mode " << mode << norva_log_eol;
        return -1;
    }
    // The screen is set before start_mode, which takes only the mode and so has no other way here
    // of being told the screen.
    dialog->screen_number = screen;
    dialog->start_mode(mode);
    return 0;
}

// --- browser -----------------------------------------------------------------------------------------

show_web_browser_wizard_class::show_web_browser_wizard_class(const char* location, const char* title) {
    // A null argument becomes an empty string, so the parameter always holds a text.
    parameters[0].set_string(location ? location : "");
    parameters[1].set_string(title ? title : "");
}

int show_web_browser_wizard_class::specific_apply(wizard_object_lists_ref context) {
    static const char name[] = "show_web_browser_wizard_class::specific_apply";
    norva_string_class location, title;
    parameters[0].get_string(location);
    parameters[1].get_string(title);
    // The window deletes itself when it is closed.
    auto* page = new web_browser_base_dialog_class(1, 0);
    if (page->create_and_register_dialog_on_demand(web_page_template, nullptr, 1) != 0 || !page->m_hWnd) {
        norva_log_error() << name << ": could not create web browser control." << norva_log_eol;
        // With no window there is nothing that would later delete the page, so it is deleted here.
        // If a window does exist, the page is left to its own deletion on closing, and deleting it
        // here too would free it twice.
        if (!page->m_hWnd) delete page;
        return -1;
    }
    norva_string_class waiting;
    if (get_string_table().load_string(LOADING_TEXT, waiting) != 0 || waiting.length() == 0) {
        norva_log_error() << name << " : unable to load language resource : " << int32_t{LOADING_TEXT}
                          << norva_log_eol;
        waiting = "Loading";
    }
    // The dots are added to the loaded text and the fallback alike, so the fallback reads
    // "Loading...".
    waiting += "...";
    page->set_page_context(norva_wide_string_class(title), norva_wide_string_class(waiting));
    norva_string_class patient_id, accession;
    // Only the first study of the context is used. A missing study, patient or number is no error:
    // the value stays empty and the page is still shown.
    if (context && !context->studies.empty() && context->studies[0]) {
        const study_tree_ref& study = context->studies[0];
        accession = study->get_study_accession_number() ? study->get_study_accession_number() : "";
        patient_tree_ref patient;
        if (get_patient_parent(study, patient) == 0 && patient)
            patient_id = patient->get_patient_id() ? patient->get_patient_id() : "";
    }
    // The page's own substitution encodes the values (without a study they
    // are empty).
    norva_string_class url;
    page->substitute_url_placeholders(location, get_display_station().config().broker_host, patient_id, accession,
                                      url);
    // The window is placed before it is shown, so it does not first appear somewhere else, and the
    // page is loaded last.
    page->move_to_screen(0);
    page->ShowWindow(port::win::SW_SHOW);
    page->show_web_page(url);
    norva_log_info() << name << ": showing " << url << norva_log_eol;
    return 0;
}

// --- export_dcm_image --------------------------------------------------------------------------------

export_dcm_image_wizard_class::export_dcm_image_wizard_class(const char* location) {
    parameters[0].set_string(location ? location : "");
}

int export_dcm_image_wizard_class::specific_apply(wizard_object_lists_ref context) {
    static const char name[] = "export_dcm_image_wizard_class::specific_apply";
    norva_string_class location;
    parameters[0].get_string(location);
    // Only the first image area of the context is exported. The area may exist without an image in
    // it, which the next check catches.
    if (!context || context->widget_images.empty() || !context->widget_images[0]) {
        norva_log_error() << name << ":function won't work no images displayed can't export image" << norva_log_eol;
        return -1;
    }
    image_tree_ref image;
    if (context->widget_images[0]->get_associated_image(image) != 0 || !image) {
        norva_log_error() << name << ": Could not get associated image because an empty image area was clicked."
                          << norva_log_eol;
        return -1;
    }
    // Only below the wizards' output folder.
    if (!wizard_output_name_allowed(location.text())) {
        norva_log_error() << name << ": refused the location \"" << location
                          << "\": not a name below the wizard output folder" << norva_log_eol;
        return -1;
    }
    norva_file_opener_class* opener = study_get_services().file_opener;
    if (!opener) {
        norva_log_error() << name << ": no file server client: the image cannot be fetched for the outside program"
                          << norva_log_eol;
        return -1;
    }
    int32_t ae_ref = 0;
    opener->get_local_ae_ref(&ae_ref);
    norva_string_class header;
    // The header path is looked up for the station's own AE, whose reference was fetched just
    // above; a nonzero result is treated as the image not being in the cache.
    if (!image->get_shared_info() ||
        image->get_shared_info()->get_header_path(get_display_station().database(), ae_ref, header) != 0) {
        norva_log_error() << name << ":image is not in cache!" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<norva_file_class> remote;
    // The AE whose copy the location names: the station's own or an archive's.
    const int32_t holder = image->get_shared_info()->get_ae_ref() > 0 ? image->get_shared_info()->get_ae_ref() : ae_ref;
    // The image's own AE reference wins when it is positive, otherwise the station's is used: with
    // the station at 3, an image at 7 is opened from 7 and an image at 0 from 3. Opening the
    // source before the local file means a failure here leaves nothing on disk.
    if (opener->open(holder, header.text(), &remote, EXPORT_PIECE) != 0 || !remote) {
        norva_log_error() << name << ": could not open remote header file" << norva_log_eol;
        return -1;
    }
    // Written beside the target and renamed into place: a reader never
    // sees part of a file.
    const std::string target = wizard_output_path(location.text()), partial = target + ".part";
    norva_file_class local;
    // Truncation discards whatever an interrupted export left in the same partial file, and binary
    // mode keeps the bytes from being translated as text.
    if (local.open(partial.c_str(), port::crt_o_wronly | port::crt_o_creat | port::crt_o_trunc | port::crt_o_binary,
                   port::crt_s_iread | port::crt_s_iwrite) != 0) {
        remote->close();
        norva_log_error() << name << ": could not create " << target << norva_log_eol;
        export_box("Unable to create image file " + std::string(location.text()) +
                   " (permission denied?) Please contact system administrator.");
        return -1;
    }
    norva_buffer_ptr<char[]> buffer = norva_alloc_buffer<char>(EXPORT_PIECE);
    // A missing buffer skips the loop but not the code after it, so both files are still closed
    // and the partial one is removed.
    bool failed = !buffer;
    if (failed) norva_log_error() << name << ": no buffer of " << int32_t{EXPORT_PIECE} << " bytes" << norva_log_eol;
    int64_t copied = 0;
    // Runs until a read returns 0 or something fails. A file of 300000 bytes read in full pieces
    // gives 131072, 131072 and 37856 bytes, then 0. A short read is fine, since only the bytes
    // received are written.
    while (!failed) {
        const int32_t got = remote->read(buffer.get(), EXPORT_PIECE);
        if (got == 0) break;
        // A read error fails the copy: a short file is no copy.
        if (got < 0) {
            norva_log_error() << name << ": could not read the remote header file" << norva_log_eol;
            failed = true;
            break;
        }
        // A short write counts as a failure and ends the loop at its condition.
        if (local.write(buffer.get(), got) != got) failed = true;
        copied += got;
    }
    remote->close();
    // The close result matters because a write error may surface only then. Closing must also come
    // before the rename, so that the finished file is what gets moved.
    if (local.close() != 0) failed = true;
    // The standard rename and remove calls are given mapped paths, while local.open above received
    // the unmapped one.
    const std::string mapped_partial = port::map_path(partial.c_str()), mapped_target = port::map_path(target.c_str());
    if (!failed && std::rename(mapped_partial.c_str(), mapped_target.c_str()) != 0) failed = true;
    if (failed) {
        // Removing the partial file keeps a failed export from leaving an incomplete copy in the
        // output folder.
        std::remove(mapped_partial.c_str());
        norva_log_error() << name << ":could not write file properly " << norva_log_eol;
        export_box("Error occured while writing image file " + std::string(location.text()) +
                   " (disk full?).  Please contact system administrator.");
        return -1;
    }
    norva_log_info() << name << ": wrote " << copied << " bytes to " << target << norva_log_eol;
    return 0;
}
