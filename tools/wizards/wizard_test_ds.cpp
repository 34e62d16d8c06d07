/*
 * Adds two Tcl commands, test_ds and wizutil, that let a script drive and inspect the display. The
 * first sends mouse and key events or writes image cells to bitmap files; the second lists command
 * names, redisplays, changes the current context and reports which images, series or studies are
 * visible. The gather functions turn tokens into cells or into references by position, and
 * references go back to the script as text. Both commands look at the current run kind before
 * their arguments, so a parse run has no effect here.
 */
#include "tools/wizards/wizard_test_ds.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "base/norva_log.h"
#include "port/core/paths.h"
#include "tools/wizards/wizard_data_commands.h"
#include "tools/wizards/wizard_display.h"
#include "tools/wizards/wizard_master_base.h"
#include "tools/wizards/wizard_tokens.h"

namespace {

// Where test scripts' bitmaps go; a script names files only below it.
const char k_bitmap_folder[] = "C:\\zelto\\wizard_output";

// Tcl_GetIndexFromObj returns the position in such a table and may keep the table's address in the
// word's object, so the tables need static storage and a closing null. The callback tests
// positions 0 and 1 and takes the rest as dump_bitmap, so a new entry needs its own branch.
const char* const k_test_ds_subcommands[] = {"mouse", "key", "dump_bitmap", nullptr};
// The position becomes the event's action number, from 0 for ldown to 7 for wheel, so reordering
// the names changes what the master receives.
const char* const k_mouse_actions[] = {"ldown", "lup", "mdown", "mup", "rdown", "rup", "move", "wheel", nullptr};
const char* const k_key_actions[] = {"down", "up", nullptr};
// These values must stay in step with the positions in k_wizutil_subcommands: redisplay is the
// sixth name and REDISPLAY is 5.
enum { WIZUTIL_SUBCOMMANDS, WIZARD_SUBCOMMANDS, PUT_INFO_SUBCOMMANDS, GET_INFO_SUBCOMMANDS, TEST_DS_SUBCOMMANDS,
       REDISPLAY, SELECT_AS_CONTEXT, VISIBLE_IMAGES, VISIBLE_SERIES, VISIBLE_STUDIES };
const char* const k_wizutil_subcommands[] = {"wizutil_subcommands", "wizard_subcommands", "put_info_subcommands",
                                             "get_info_subcommands", "test_ds_subcommands", "redisplay",
                                             "select_as_context",   "visible_images",      "visible_series",
                                             "visible_studies",     nullptr};

// The cast gives null for a widget that is not an image cell, and such a widget counts as showing
// nothing.
bool shows_image(const widget_base_ref& cell) {
    auto* typed = dynamic_cast<widget_image_class*>(cell.get());
    return typed && typed->has_image() == 1;
}

// One cell with an image is enough; a series without cells is not visible.
bool series_visible(const widget_base_ref& series) {
    for (const widget_base_ref& cell : series->get_children())
        if (shows_image(cell)) return true;
    return false;
}

bool study_visible(const widget_base_ref& study) {
    for (const widget_base_ref& series : study->get_children())
        if (series_visible(series)) return true;
    return false;
}

// The widget a reference names on the screens now, or null.
widget_base_ref study_widget_of(const widget_reference& reference) {
    // The lookup is made afresh on each call, so a reference whose screen or study can no longer
    // be found gives null, which callers must test.
    widget_screen_ref screen;
    widget_study_ref study;
    if (reference.get_screen_widget(screen) != 0 || !screen ||
        screen->get_study_widget_by_val(study, reference.study_number) != 0)
        return widget_base_ref();
    return study;
}

// The reference of a widget one level below a study or series reference.
widget_reference_ref below(const widget_reference& parent, int32_t number) {
    // Copying the parent keeps its screen and the numbers of the levels above, so only the new
    // level's number and the kind are set.
    widget_reference_ref out(new widget_reference(parent));
    const bool from_study = parent.kind == TOKEN_WIDGET_STUDY || parent.kind == TOKEN_EXTENDED_STUDY;
    (from_study ? out->series_number : out->image_number) = number;
    // Counts on image, series and study being consecutive kinds in both the widget and the
    // extended family: a study reference becomes a series one, a series reference an image one.
    out->kind = parent.kind - 1;
    return out;
}

// Flattens nested lists, so {a {b c}} gives three tokens, and collects the cells of them all. The
// result for a single token is ignored: an unknown one adds nothing, and the call fails only when
// the whole list gave no cell. A token given twice yields its cells twice.
int gather_cells(Tcl_Interp* interp, Tcl_Obj* tokens, widget_list& cells) {
    std::vector<norva_string_class> texts;
    unwind_nested_tcl_list(interp, tokens, texts);
    for (const norva_string_class& text : texts) gather_widget_images_for_token(text.text(), cells);
    return cells.empty() ? -1 : 0;
}

// The file of cell m: the decimal m just before the last point, or at the
// end without one.
std::string numbered_name(const std::string& name, size_t m) {
    // The first cell keeps the name as given; with shot.bmp the next two become shot1.bmp and
    // shot2.bmp.
    if (m == 0) return name;
    const size_t point = name.rfind('.');
    if (point == std::string::npos) return name + std::to_string(m);
    return name.substr(0, point) + std::to_string(m) + name.substr(point);
}

}  // namespace

// Judges a name first by its text, then by where the folders that already exist on disk lead. The
// text part refuses an empty name, a leading slash of either kind and any colon, which would name
// a drive.
bool wizard_output_name_allowed(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos) return false;
    size_t start = 0;
    // Checks one path part at a time, splitting at either slash. Only a part that is exactly two
    // dots is refused, so a..b passes and a/../b does not.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    // The disk checks need mapped paths, since realpath, stat and lstat work on the local file
    // system.
    const std::string folder = port::map_path(k_bitmap_folder);
    std::string path = port::map_path((std::string(k_bitmap_folder) + "\\" + name).c_str());
    // The deepest folder that exists must resolve inside the bitmap folder.
    char resolved_folder[PATH_MAX], resolved[PATH_MAX];
    if (!realpath(folder.c_str(), resolved_folder)) return true;  // nothing there yet, so no link either
    // Drops one part at a time from the end until a folder exists. For a/b/shot.bmp with only a
    // present, stat fails on a/b and a is the folder resolved.
    for (size_t cut = path.rfind('/'); cut != std::string::npos && cut > 0; cut = path.rfind('/', cut - 1)) {
        const std::string parent = path.substr(0, cut);
        struct stat st;
        if (stat(parent.c_str(), &st) != 0) continue;
        if (!realpath(parent.c_str(), resolved)) return false;
        const std::string inside = resolved, base = resolved_folder;
        // The slash after the base keeps a sibling whose name merely starts the same, such as
        // wizard_output2, from counting as inside. Equality covers a file directly in the bitmap
        // folder.
        if (inside != base && inside.compare(0, base.size() + 1, base + "/") != 0) return false;
        // The file itself must not be a link.
        struct stat file;
        // lstat looks at the link itself, where stat would follow it; a file that does not exist
        // yet is accepted.
        return lstat(path.c_str(), &file) != 0 || !S_ISLNK(file.st_mode);
    }
    return false;
}

// Only joins folder and name. Nothing is checked here, so a caller has to ask
// wizard_output_name_allowed first.
std::string wizard_output_path(const std::string& name) { return std::string(k_bitmap_folder) + "\\" + name; }

namespace {

// Builds one event and hands it to the master for each cell the target names. The argument count
// is tested in stages, so the usage message names just the words still lacking. The first failure
// ends the command, and cells earlier in the list have then already received the event.
int test_ds_mouse(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    static const char name[] = "test_ds_callback_cmd";
    if (objc < 3) return wrong_command_arguments(interp, name, 2, "mouse_action target_token x_val y_val [delta]", objc, objv);
    int action = 0;
    if (Tcl_GetIndexFromObj(interp, objv[2], k_mouse_actions, "mouse_action", 0, &action) != TCL_OK) {
        log_command_words(name, "Invalid test_ds mouse subcommand:", objc, objv);
        return TCL_ERROR;
    }
    if (objc < 4) return wrong_command_arguments(interp, name, 3, "target_token x_val y_val [delta]", objc, objv);
    widget_list cells;
    if (gather_cells(interp, objv[3], cells) != 0)
        return fail_command(interp, name, "Unable to get any widget images from the given token(s)");
    if (objc < 6) return wrong_command_arguments(interp, name, 4, "x_val y_val [delta]", objc, objv);
    wizard_mouse_event_ref event(new wizard_mouse_event);
    event->action = action;
    // atoi gives 0 for text that is not a number, so a mistyped coordinate is not reported.
    event->x = std::atoi(Tcl_GetString(objv[4]));
    event->y = std::atoi(Tcl_GetString(objv[5]));
    event->wheel_amount = objc > 6 ? std::atoi(Tcl_GetString(objv[6])) : 0;
    event->extra_value = objc > 7 ? std::atoi(Tcl_GetString(objv[7])) : 0;
    wizard_master_base_class* master = the_wizard_master();
    for (const widget_base_ref& cell : cells) {
        auto* typed = static_cast<widget_image_class*>(cell.get());
        if (!master || master->handle_mouse_event(event, typed->get_cell_value()) != 0)
            return fail_command(interp, name, "Error handling wizard mouse event.");
    }
    return TCL_OK;
}

// Sends a key press, a release or both through the display hooks; unlike the mouse command it
// takes no target.
int test_ds_key(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    static const char name[] = "test_ds_callback_cmd";
    if (objc < 3) return wrong_command_arguments(interp, name, 2, "vkey_code [action]", objc, objv);
    long code = std::atol(Tcl_GetString(objv[2]));
    // Keeps the code within 1 to 254: 0 becomes 1 and 300 becomes 254.
    code = code < 1 ? 1 : code > 254 ? 254 : code;
    // Without an action word the key is pressed and released. Once a word is given, only the named
    // halves are sent.
    bool press = objc == 3, release = objc == 3;
    for (int i = 3; i < objc; ++i) {
        int action = 0;
        if (Tcl_GetIndexFromObj(interp, objv[i], k_key_actions, "action", 0, &action) != TCL_OK) {
            log_command_words(name, "Invalid test_ds key modifier:", objc, objv);
            return TCL_ERROR;
        }
        (action == 0 ? press : release) = true;
    }
    wizard_display_hooks& hooks = get_wizard_display_hooks();
    // The press goes first whatever the order of the words, so "up down" still sends down and then
    // up.
    if (press) hooks.send_key_event(static_cast<int32_t>(code), 0);
    if (release) hooks.send_key_event(static_cast<int32_t>(code), 1);
    return TCL_OK;
}

// Writes each cell of the target to its own file and returns the list of file names.
int test_ds_dump_bitmap(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    static const char name[] = "test_ds_callback_cmd";
    if (objc < 3) return wrong_command_arguments(interp, name, 2, "target_token output_filename", objc, objv);
    widget_list cells;
    if (gather_cells(interp, objv[2], cells) != 0)
        return fail_command(interp, name, "Unable to get any widget images from the given token(s)");
    if (objc < 4) return wrong_command_arguments(interp, name, 3, "output_filename", objc, objv);
    const std::string given = Tcl_GetString(objv[3]);
    std::vector<std::string> names;
    // Every name is built and checked before the first file is written, so one refused name leaves
    // no partial set behind.
    for (size_t m = 0; m < cells.size(); ++m) {
        names.push_back(numbered_name(given, m));
        if (!wizard_output_name_allowed(names.back()))
            return fail_command(interp, name,
                        "Bitmap files are written below " + std::string(k_bitmap_folder) + " only: " + names.back());
    }
    wizard_master_base_class* master = the_wizard_master();
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    std::string failed;
    size_t m = 0;
    for (const widget_base_ref& cell : cells) {
        const std::string& file = names[m++];
        const std::string path = std::string(k_bitmap_folder) + "\\" + file;
        // A failed write is remembered and the loop goes on, so the error at the end can name each
        // file that failed.
        if (!master || master->write_bitmap_file(static_cast<widget_image_class*>(cell.get()), path.c_str()) != 0)
            failed += " " + file;
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(file.c_str(), -1));
    }
    Tcl_SetObjResult(interp, list);
    if (!failed.empty()) return fail_command(interp, name, "Unable to write bitmap file:" + failed);
    return TCL_OK;
}

Tcl_Obj* name_list(const char* const* names) {
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (; *names; ++names) Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(*names, -1));
    return list;
}

// The access field is a set of bits, so an entry with both the read and the write bit appears in
// both lists.
Tcl_Obj* info_names(int32_t access) {
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (int32_t i = 0; i < info_subcommand_count; ++i)
        if (info_subcommand_table[i].access & access)
            Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(info_subcommand_table[i].name, -1));
    return list;
}

// Walks the monitors and redisplays the selected study of each. A screen without one is logged and
// skipped; a failed redisplay ends the walk, leaving later screens as they were.
int wizutil_redisplay(Tcl_Interp* interp) {
    static const char name[] = "wizutil_callback_cmd";
    wizard_display_hooks& hooks = get_wizard_display_hooks();
    const int32_t monitors = hooks.get_number_of_monitors();
    for (int32_t screen = 0; screen < monitors; ++screen) {
        widget_study_ref study;
        if (hooks.get_currently_selected_study(screen, study) != 0 || !study) {
            norva_log_debug() << name << " : no study for screen" << norva_log_eol;
            continue;
        }
        // The rebuild is requested before the redisplay, so that the redisplay works with the
        // layout already marked.
        if (const study_view_ref& layout = study->get_series_layout()) layout->force_rebuild();
        if (hooks.redisplay_widget_study(study, 1) == -1) return fail_command(interp, name, "Unable to redisplay study");
    }
    return TCL_OK;
}

// Makes the token's target the current context. A widget token goes through the last clicked
// state, a model token through its study; a token of neither sort changes nothing and still
// returns an empty list.
int wizutil_select_as_context(Tcl_Interp* interp, const char* token) {
    static const char name[] = "wizutil_callback_cmd";
    wizard_master_base_class* master = the_wizard_master();
    const int32_t kind = get_token_kind(token);
    // Both this range and the one below depend on the numeric order of the token kinds.
    if (kind >= TOKEN_WIDGET_IMAGE && kind <= TOKEN_WIDGET_STUDY) {
        widget_list cells;
        if (gather_widget_images_for_token(token, cells) != 0)
            return fail_command(interp, name, "Unable to get widget image from given token.");
        // A series or study token stands for its first cell. A token that resolves to no cell
        // leaves the context alone without an error.
        if (!cells.empty() && master)
            master->update_last_clicked_state(widget_image_ref(static_cast<widget_image_class*>(cells.front().get())));
    } else if (kind <= TOKEN_MODEL_PATIENT) {
        base_tree_ref study;
        if (get_base_tree_from_token(interp, token, TREE_LEVEL_STUDY, study) != 0)
            return fail_command(interp, name, "Error getting dicom study from given token.");
        if (master) master->limited_update_of_current_context(static_cast<study_tree_class*>(study.get()));
    }
    Tcl_SetObjResult(interp, Tcl_NewListObj(0, nullptr));
    return TCL_OK;
}

}  // namespace

// Appends the cells below a widget token, whether or not they hold an image. It returns -1 only
// for a kind that is not a widget; a widget token that cannot be resolved adds nothing and returns
// 0, so callers must also test for an empty list.
int gather_widget_images_for_token(const char* token, widget_list& out) {
    switch (get_token_kind(token)) {
        case TOKEN_WIDGET_IMAGE:
        case TOKEN_EXTENDED_IMAGE: {
            widget_image_ref cell;
            if (get_widget_image_from_token(token, cell) == 0) out.push_back(cell);
            return 0;
        }
        case TOKEN_WIDGET_SERIES:
        case TOKEN_EXTENDED_SERIES: {
            widget_series_ref series;
            if (get_widget_series_from_token(token, series) == 0)
                for (const widget_base_ref& cell : series->get_children()) out.push_back(cell);
            return 0;
        }
        case TOKEN_WIDGET_STUDY:
        case TOKEN_EXTENDED_STUDY: {
            widget_study_ref study;
            if (get_widget_study_from_token(token, study) == 0)
                for (const widget_base_ref& series : study->get_children())
                    for (const widget_base_ref& cell : series->get_children()) out.push_back(cell);
            return 0;
        }
        default: return -1;
    }
}

int gather_visible_widget_studies_for_screen(int32_t screen, widget_reference_list& out) {
    widget_screen_ref screen_widget;
    if (get_wizard_display_hooks().get_screen_widget(screen, screen_widget) != 0 || !screen_widget) return -1;
    int32_t index = 0;
    for (const widget_base_ref& study : screen_widget->get_children()) {
        // The index is the study's place among all children of the screen, so it also advances for
        // hidden ones: if only the second study shows, its reference carries 1.
        if (study_visible(study)) out.emplace_back(new widget_reference(TOKEN_WIDGET_STUDY, screen, index, 0, 0));
        ++index;
    }
    return 0;
}

int gather_visible_extended_widget_studies(widget_reference_list& out) {
    widget_list studies;
    if (get_wizard_display_hooks().gather_extended_widget_studies(studies) != 0) return -1;
    int32_t index = 0;
    for (const widget_base_ref& study : studies) {
        widget_screen_ref screen;
        auto* typed = dynamic_cast<widget_study_class*>(study.get());
        // Entries left out here take no number, because the continue skips the increment. A hidden
        // study that passes this test does take one.
        if (!typed || get_widget_screen_parent(typed, screen) != 0 ||
            screen->get_screen_format() < WIDGET_EXTENDED_FORMAT_FIRST)
            continue;
        if (study_visible(study)) {
            widget_reference_ref reference(
                new widget_reference(TOKEN_EXTENDED_STUDY, screen->get_screen_number(), index, 0, 0));
            // The format goes along with the reference because extended studies are told apart by
            // more than the screen number.
            reference->screen_widget_identity = screen->get_screen_format();
            out.push_back(reference);
        }
        ++index;
    }
    return 0;
}

// Reads the source as "all", "extended" or a screen number counted from 1, and appends to the list
// without clearing it.
int gather_visible_widget_studies(const char* source, widget_reference_list& out) {
    const norva_string_class text = source ? source : "";
    const int32_t monitors = get_wizard_display_hooks().get_number_of_monitors();
    if (text == "all") {
        // The result for each screen is ignored, so one that cannot be reached does not spoil the
        // others.
        for (int32_t screen = 0; screen < monitors; ++screen) gather_visible_widget_studies_for_screen(screen, out);
        return 0;
    }
    if (text == "extended") return gather_visible_extended_widget_studies(out);
    char* end = nullptr;
    const long n = std::strtol(text.text(), &end, 10);
    // The whole text has to be a number of at least 1; "2x" and "0" are refused.
    if (text.empty() || *end || n < 1) return -1;
    // A number past the last screen means the last one: with two monitors, 5 gives screen 1. The
    // comparison comes before the cast, so a huge value never reaches it.
    const int32_t screen = n > monitors ? monitors - 1 : static_cast<int32_t>(n) - 1;
    return gather_visible_widget_studies_for_screen(screen < 0 ? 0 : screen, out);
}

// Takes a study token, or otherwise anything gather_visible_widget_studies accepts. For "all" the
// studies are found first and then searched for visible series.
int gather_visible_widget_series(const char* source, widget_reference_list& out) {
    const int32_t kind = get_token_kind(source);
    widget_reference_list studies;
    if (kind == TOKEN_WIDGET_STUDY || kind == TOKEN_EXTENDED_STUDY)
        studies.emplace_back(new widget_reference(norva_string_class(source)));
    else if (gather_visible_widget_studies(source, studies) != 0)
        return -1;
    for (const widget_reference_ref& study : studies) {
        const widget_base_ref widget = study_widget_of(*study);
        // A study that is gone from the screens is passed over and the call still succeeds.
        if (!widget) continue;
        int32_t index = 0;
        for (const widget_base_ref& series : widget->get_children()) {
            if (series_visible(series)) out.push_back(below(*study, index));
            ++index;
        }
    }
    return 0;
}

// Adds the last level to the chain: a series token is used directly, and other sources go through
// the series function, which in turn handles study tokens and screens.
int gather_visible_widget_images(const char* source, widget_reference_list& out) {
    const int32_t kind = get_token_kind(source);
    widget_reference_list series_list;
    if (kind == TOKEN_WIDGET_SERIES || kind == TOKEN_EXTENDED_SERIES)
        series_list.emplace_back(new widget_reference(norva_string_class(source)));
    else if (gather_visible_widget_series(source, series_list) != 0)
        return -1;
    for (const widget_reference_ref& series : series_list) {
        const widget_base_ref study = study_widget_of(*series);
        widget_series_ref widget;
        if (!study || static_cast<widget_study_class*>(study.get())->get_series_widget_by_val(
                          widget, series->series_number) != 0)
            continue;
        // Counts empty cells too, so the number stays the cell's position in the series.
        int32_t index = 0;
        for (const widget_base_ref& cell : widget->get_children()) {
            if (shows_image(cell)) out.push_back(below(*series, index));
            ++index;
        }
    }
    return 0;
}

int test_ds_callback_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    static const char name[] = "test_ds_callback_cmd";
    const int32_t kind = current_run_kind();
    // These runs report success before any argument is read, so even a malformed command passes
    // here.
    if (kind == RUN_PARSE || kind == RUN_NO_CHANGES) return TCL_OK;
    if (kind == RUN_STUDY_SETUP) return refuse_in_evaluation_mode(interp, name, objc, objv);
    if (objc < 2) return wrong_command_arguments(interp, name, 1, "subcommand [param ...]", objc, objv);
    int subcommand = 0;
    if (Tcl_GetIndexFromObj(interp, objv[1], k_test_ds_subcommands, "subcommand", 0, &subcommand) != TCL_OK) {
        log_command_words(name, "Invalid test_ds subcommand:", objc, objv);
        return TCL_ERROR;
    }
    if (subcommand == 0) return test_ds_mouse(interp, objc, objv);
    if (subcommand == 1) return test_ds_key(interp, objc, objv);
    return test_ds_dump_bitmap(interp, objc, objv);
}

// The name lists and select_as_context work in every run but a parse run. In a study setup run
// redisplay and the visible queries are refused, as they deal with the screens.
int wizutil_callback_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    static const char name[] = "wizutil_callback_cmd";
    const int32_t kind = current_run_kind();
    if (kind == RUN_PARSE) return TCL_OK;
    if (objc < 2) return wrong_command_arguments(interp, name, 1, "subcommand [param ...]", objc, objv);
    int subcommand = 0;
    if (Tcl_GetIndexFromObj(interp, objv[1], k_wizutil_subcommands, "subcommand", 0, &subcommand) != TCL_OK) {
        log_command_words(name, "Invalid wizutil subcommand:", objc, objv);
        return TCL_ERROR;
    }
    switch (subcommand) {
        case WIZUTIL_SUBCOMMANDS: Tcl_SetObjResult(interp, name_list(k_wizutil_subcommands)); return TCL_OK;
        case WIZARD_SUBCOMMANDS: {
            std::vector<norva_string_class> names;
            if (wizard_master_base_class* master = the_wizard_master()) master->get_registered_action_names(names);
            Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
            for (const norva_string_class& n : names)
                Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(n.text(), -1));
            Tcl_SetObjResult(interp, list);
            return TCL_OK;
        }
        case PUT_INFO_SUBCOMMANDS: Tcl_SetObjResult(interp, info_names(INFO_WRITE)); return TCL_OK;
        case GET_INFO_SUBCOMMANDS: Tcl_SetObjResult(interp, info_names(INFO_READ)); return TCL_OK;
        case TEST_DS_SUBCOMMANDS: Tcl_SetObjResult(interp, name_list(k_test_ds_subcommands)); return TCL_OK;
        case REDISPLAY:
            if (kind == RUN_STUDY_SETUP) return refuse_in_evaluation_mode(interp, name, objc, objv);
            return wizutil_redisplay(interp);
        case SELECT_AS_CONTEXT:
            if (objc < 3) return wrong_command_arguments(interp, name, 2, "new_context", objc, objv);
            return wizutil_select_as_context(interp, Tcl_GetString(objv[2]));
        default: {
            if (kind == RUN_STUDY_SETUP) return refuse_in_evaluation_mode(interp, name, objc, objv);
            if (objc < 3) return wrong_command_arguments(interp, name, 2, "source_handles ...", objc, objv);
            std::vector<norva_string_class> sources;
            for (int i = 2; i < objc; ++i) unwind_nested_tcl_list(interp, objv[i], sources);
            widget_reference_list references;
            // Results are ignored, so a source that is not understood adds nothing. Overlapping
            // sources give repeated entries, since duplicates are not removed.
            for (const norva_string_class& source : sources) {
                if (subcommand == VISIBLE_IMAGES)
                    gather_visible_widget_images(source.text(), references);
                else if (subcommand == VISIBLE_SERIES)
                    gather_visible_widget_series(source.text(), references);
                else
                    gather_visible_widget_studies(source.text(), references);
            }
            Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
            for (const widget_reference_ref& reference : references) {
                norva_string_class text;
                // A reference that cannot be put into text is left out of the result.
                if (reference->to_text(text) == 0)
                    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(text.text(), -1));
            }
            Tcl_SetObjResult(interp, list);
            return TCL_OK;
        }
    }
}

// Each call appends both entries again, so it is meant to run once.
void register_test_ds_commands() {
    wizard_script_commands().push_back({"test_ds", test_ds_callback_cmd});
    wizard_script_commands().push_back({"wizutil", wizutil_callback_cmd});
}
