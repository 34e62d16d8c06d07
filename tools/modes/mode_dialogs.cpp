/*
 * Ties features and their variants to operating modes and the dialogs that serve them, and fills
 * the controller-mode map from two fixed tables. station_mode_dialogs::create makes and publishes
 * a new map, creates the station's standing dialogs and enters their keys; make_tool_dialog does
 * the same for one further dialog and needs a map to be there already. Both rely on
 * enter_tool_dialog_keys, which picks rows by dialog name and edition. The released rows name no
 * dialog, so create enters them on its own after the dialogs.
 */
#include "tools/modes/mode_dialogs.h"

#include <cstring>
#include <utility>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/layout/layout_shell.h"

namespace {
// Each row is a feature and its mode, entered as variant 0 with a null dialog. Each has a partner
// in k_tool_keys with the same feature and mode at variant 1: {2090, 35} here goes with the
// magnify_glass_mode_class_nt row 35, 2090, 1. A mode number changed in one table must be changed
// in the other. Features 2221 and 2222 also have a variant 0 row in k_tool_keys, so their dialogs
// enter that same feature, variant and mode with a real dialog.
const released_button_row k_released[] = {
    {2001, 12},  {2003, 27},  {2004, 1},   {2006, 5},   {2015, 14},  {2016, 15},  {2019, 16},  {2020, 21},
    {2021, 20},  {2022, 28},  {2023, 18},  {2025, 17},  {2026, 38},  {2027, 39},  {2028, 42},  {2029, 40},
    {2030, 41},  {2031, 25},  {2050, 44},  {2051, 45},  {2057, 48},  {2090, 35},  {2095, 34},  {2098, 19},
    {2157, 37},  {2165, 43},  {2166, 22},  {2167, 46},  {2168, 33},  {2184, 53},  {2187, 47},  {2188, 49},
    {2189, 50},  {2190, 56},  {2193, 9},   {2195, 58},  {2196, 73},  {2197, 59},  {2208, 77},  {2209, 76},
    {2211, 80},  {2212, 81},  {2221, 91},  {2222, 92},  {2223, 93},  {2228, 97},  {2229, 103}, {2232, 106},
    {2233, 107}, {2234, 108}, {2261, 126}, {2262, 127}, {2265, 128}, {2266, 129}, {2273, 134}, {2274, 135},
    {2275, 136}, {2276, 137}, {2290, 149}, {2310, 138},
};

// The columns are dialog name, mode, feature, variant and edition. The name is compared as text
// with the one given when the dialog is made, so a spelling that differs leaves the dialog without
// keys and without an error. One dialog may own several rows: cursor_dialog_class serves feature
// 2002 as variant 0 in mode 1, variant 1 in mode 7 and variant 2 in mode 8. One key may also
// appear for two dialogs if their editions exclude each other: feature 2059 in mode 61 belongs to
// orvik_manager_dialog_class in the Vantrel edition and to his_report_dialog_class otherwise.
const tool_dialog_key_row k_tool_keys[] = {
    {"window_level_dialog_class", 1, 2004, 1, TOOL_EDITION_ANY},
    {"scout_mode_dialog_class_nt", 1, 2091, 0, TOOL_EDITION_ANY},
    {"scout_mode_dialog_class_nt", 2, 2091, 1, TOOL_EDITION_ANY},
    {"invert_dialog_class", 5, 2006, 1, TOOL_EDITION_ANY},
    {"wl_preset_dialog_class_nt", 6, 2065, 0, TOOL_EDITION_ANY},
    {"cursor_dialog_class", 1, 2002, 0, TOOL_EDITION_ANY},
    {"cursor_dialog_class", 7, 2002, 1, TOOL_EDITION_ANY},
    {"cursor_dialog_class", 8, 2002, 2, TOOL_EDITION_ANY},
    {"print_dialog_class", 9, 2193, 1, TOOL_EDITION_NOT_VANTREL},
    {"undo_redo_dialog_class", 4, 2207, 0, TOOL_EDITION_ANY},
    {"undo_redo_dialog_class", 10, 2180, 0, TOOL_EDITION_ANY},
    {"undo_redo_dialog_class", 11, 2181, 0, TOOL_EDITION_ANY},
    {"undo_redo_dialog_class", 52, 2185, 0, TOOL_EDITION_ANY},
    {"undo_redo_dialog_class", 74, 2032, 0, TOOL_EDITION_ANY},
    {"undo_redo_dialog_class", 75, 2206, 0, TOOL_EDITION_ANY},
    {"undo_redo_dialog_class", 82, 2213, 0, TOOL_EDITION_ANY},
    {"undo_redo_dialog_class", 96, 2227, 0, TOOL_EDITION_ANY},
    {"undo_redo_dialog_class", 106, 2232, 1, TOOL_EDITION_ANY},
    {"save_dialog_class", 54, 2012, 0, TOOL_EDITION_ANY},
    {"save_dialog_class", 78, 2010, 0, TOOL_EDITION_ANY},
    {"magnify_dialog_class_nt", 12, 2001, 1, TOOL_EDITION_ANY},
    {"markup_caliper_dialog_class", 14, 2015, 1, TOOL_EDITION_ANY},
    {"markup_angle_dialog_class", 15, 2016, 1, TOOL_EDITION_ANY},
    {"markup_ellipse_dialog_class", 16, 2019, 1, TOOL_EDITION_ANY},
    {"markup_annotate_dialog_class_nt", 17, 2025, 1, TOOL_EDITION_ANY},
    {"markup_eraser_dialog_class", 18, 2023, 1, TOOL_EDITION_ANY},
    {"markup_calibrate_dialog_class_nt", 19, 2098, 1, TOOL_EDITION_ANY},
    {"markup_calibrate_dialog_class_nt", 149, 2290, 1, TOOL_EDITION_ANY},
    {"markup_arrow_dialog_class", 20, 2021, 1, TOOL_EDITION_ANY},
    {"markup_roi_dialog_class", 21, 2020, 1, TOOL_EDITION_ANY},
    {"markup_smooth_rotation_dialog_class", 25, 2031, 1, TOOL_EDITION_ANY},
    {"markup_collimation_dialog_class", 27, 2003, 1, TOOL_EDITION_ANY},
    {"markup_freeform_dialog_class", 28, 2022, 1, TOOL_EDITION_ANY},
    {"markup_edit_dialog_class", 44, 2050, 1, TOOL_EDITION_ANY},
    {"markup_rectangle_dialog_class", 45, 2051, 1, TOOL_EDITION_ANY},
    {"markup_histogram_eq_dialog_class", 58, 2195, 1, TOOL_EDITION_ANY},
    {"markup_line_arrow_dialog_class", 76, 2209, 1, TOOL_EDITION_ANY},
    {"markup_line_arrow_dialog_class", 77, 2208, 1, TOOL_EDITION_ANY},
    {"markup_magnify_rectangle_dialog_class", 81, 2212, 1, TOOL_EDITION_ANY},
    {"markup_ortho_caliper_dialog_class", 91, 2221, 0, TOOL_EDITION_ANY},
    {"markup_ortho_caliper_dialog_class", 91, 2221, 1, TOOL_EDITION_ANY},
    {"markup_ortho_angle_dialog_class", 93, 2223, 1, TOOL_EDITION_ANY},
    {"markup_profile_dialog_class", 107, 2233, 1, TOOL_EDITION_ANY},
    {"markup_volume_measurement_dialog_class_nt", 136, 2275, 1, TOOL_EDITION_ANY},
    {"summary_series_dialog_class_nt", 22, 2166, 1, TOOL_EDITION_ANY},
    {"delete_image_dialog_class", 33, 2168, 1, TOOL_EDITION_ANY},
    {"delete_image_dialog_class", 132, 2294, 0, TOOL_EDITION_ANY},
    {"series_rearrange_dialog_class_nt", 34, 2095, 1, TOOL_EDITION_ANY},
    {"magnify_glass_mode_class_nt", 35, 2090, 1, TOOL_EDITION_ANY},
    {"cine_controller_dialog_class_nt", 1, 2092, 0, TOOL_EDITION_ANY},
    {"cine_controller_dialog_class_nt", 36, 2092, 1, TOOL_EDITION_ANY},
    {"series_link_dialog_class", 37, 2157, 1, TOOL_EDITION_ANY},
    {"geometry_dialog_class", 38, 2026, 1, TOOL_EDITION_ANY},
    {"geometry_dialog_class", 39, 2027, 1, TOOL_EDITION_ANY},
    {"geometry_dialog_class", 40, 2029, 1, TOOL_EDITION_ANY},
    {"geometry_dialog_class", 41, 2030, 1, TOOL_EDITION_ANY},
    {"geometry_dialog_class", 42, 2028, 1, TOOL_EDITION_ANY},
    {"image_selection_dialog_class", 43, 2165, 1, TOOL_EDITION_ANY},
    {"hide_image_dialog_class", 46, 2167, 1, TOOL_EDITION_ANY},
    {"zoom_dialog_class", 47, 2187, 1, TOOL_EDITION_ANY},
    {"zoom_dialog_class", 48, 2057, 1, TOOL_EDITION_ANY},
    {"zoom_dialog_class", 49, 2188, 1, TOOL_EDITION_ANY},
    {"image_rearrange_dialog_class", 50, 2189, 1, TOOL_EDITION_ANY},
    {"tab_dialog_class", 53, 2184, 1, TOOL_EDITION_ANY},
    {"dictation_dialog_class_nt", 55, 2096, 0, TOOL_EDITION_ANY},
    {"dictation_dialog_class_nt", 151, 2292, 0, TOOL_EDITION_ANY},
    {"image_enhancement_dialog_class_nt", 56, 2190, 1, TOOL_EDITION_ANY},
    {"keywords_dialog_class_nt", 57, 2191, 0, TOOL_EDITION_ANY},
    {"keywords_dialog_class_nt", 57, 2191, 1, TOOL_EDITION_ANY},
    {"dicom_edit_dialog_class", 59, 2197, 1, TOOL_EDITION_ANY},
    {"vexa_teaching_file_dialog_class_nt", 60, 2192, 0, TOOL_EDITION_ANY},
    {"his_report_dialog_class", 61, 2059, 0, TOOL_EDITION_NOT_VANTREL},
    {"orvik_manager_dialog_class", 61, 2059, 0, TOOL_EDITION_VANTREL},
    {"orvik_manager_dialog_class", 62, 2046, 0, TOOL_EDITION_VANTREL},
    {"orvik_manager_dialog_class", 90, 2204, 0, TOOL_EDITION_VANTREL},
    {"orvik_manager_dialog_class", 143, 2283, 0, TOOL_EDITION_VANTREL},
    {"copy_to_clipboard_dialog_class", 73, 2196, 1, TOOL_EDITION_ANY},
    {"rond_dialog_class", 80, 2211, 1, TOOL_EDITION_NOT_VANTREL},
    {"rond_dialog_class", 126, 2261, 1, TOOL_EDITION_NOT_VANTREL},
    {"show_all_comments_dialog_class", 84, 2215, 0, TOOL_EDITION_NOT_VANTREL},
    {"bookmark_dialog_class_nt", 86, 2217, 0, TOOL_EDITION_ANY},
    {"wysiwyg_print_dialog_class", 1, 2218, 0, TOOL_EDITION_NOT_VANTREL},
    {"wysiwyg_print_dialog_class", 87, 2218, 1, TOOL_EDITION_NOT_VANTREL},
    {"report_dialog_class_nt", 89, 2405, 0, TOOL_EDITION_NOT_VANTREL},
    {"help_dialog_class_nt", 90, 2204, 0, TOOL_EDITION_NOT_VANTREL},
    {"ortho_template_class", 92, 2222, 0, TOOL_EDITION_ANY},
    {"ortho_template_class", 92, 2222, 1, TOOL_EDITION_ANY},
    {"projection_mode_dialog_class_nt", 1, 2224, 0, TOOL_EDITION_ANY},
    {"projection_mode_dialog_class_nt", 94, 2224, 1, TOOL_EDITION_ANY},
    {"nm_palette_dialog_class_nt", 95, 2225, 0, TOOL_EDITION_ANY},
    {"pinnable_study_dialog_class", 97, 2228, 1, TOOL_EDITION_ANY},
    {"jpeg_export_dialog_class", 103, 2229, 1, TOOL_EDITION_ANY},
    {"histogram_dialog_class_nt", 108, 2234, 1, TOOL_EDITION_ANY},
    {"record_wizard_dialog_class_nt", 111, 2237, 1, TOOL_EDITION_ANY},
    {"record_wizard_dialog_class_nt", 112, 2237, 0, TOOL_EDITION_ANY},
    {"dsa_dialog_class", 115, 2248, 0, TOOL_EDITION_ANY},
    {"dsa_dialog_class", 115, 2248, 1, TOOL_EDITION_ANY},
    {"snapshot_dialog_class_nt", 116, 2249, 0, TOOL_EDITION_ANY},
    {"snapshot_dialog_class_nt", 117, 2250, 0, TOOL_EDITION_ANY},
    {"ecg_servlet_dialog_class", 120, 2255, 0, TOOL_EDITION_NOT_VANTREL},
    {"report_servlet_dialog_class", 121, 2256, 0, TOOL_EDITION_NOT_VANTREL},
    {"service_dialog_class_nt", 127, 2262, 1, TOOL_EDITION_ANY},
    {"transmit_study_dialog_class_nt", 128, 2265, 1, TOOL_EDITION_ANY},
    {"avi_export_dialog_class", 129, 2266, 1, TOOL_EDITION_ANY},
    {"hv2250_dialog_class", 130, 2269, 0, TOOL_EDITION_NOT_VANTREL},
    {"hv2250_dialog_class", 130, 2269, 1, TOOL_EDITION_NOT_VANTREL},
    {"hv2250_dialog_class", 131, 2270, 0, TOOL_EDITION_NOT_VANTREL},
    {"hv2250_dialog_class", 131, 2270, 1, TOOL_EDITION_NOT_VANTREL},
    {"link_by_attribute_dialog_class", 134, 2273, 1, TOOL_EDITION_ANY},
    {"multiphasic_splitting_dialog_class", 135, 2274, 1, TOOL_EDITION_ANY},
    {"lut_dialog_class", 137, 2276, 1, TOOL_EDITION_NOT_VANTREL},
    {"ordering_dialog_class", 138, 2310, 1, TOOL_EDITION_ANY},
    {"dicom_sr_dialog_class_nt", 142, 2282, 0, TOOL_EDITION_NOT_VANTREL},
    {"dicom_sr_dialog_class_nt", 143, 2283, 0, TOOL_EDITION_NOT_VANTREL},
    {"dicom_sr_dialog_class_nt", 144, 2284, 0, TOOL_EDITION_NOT_VANTREL},
    {"wizard_menu_dialog_class_nt", 145, 2285, 0, TOOL_EDITION_ANY},
    {"fixup_dialog_class", 148, 2289, 0, TOOL_EDITION_NOT_VANTREL},
    {"fixup_dialog_class", 148, 2289, 1, TOOL_EDITION_NOT_VANTREL},
    {"image_pasting_mode_dialog_class_nt", 1, 2295, 0, TOOL_EDITION_ANY},
    {"image_pasting_mode_dialog_class_nt", 152, 2295, 1, TOOL_EDITION_ANY},
    {"import_image_dialog_class_nt", 153, 2309, 0, TOOL_EDITION_ANY},
    {"projection_compare_dialog_class_nt", 1, 2312, 0, TOOL_EDITION_ANY},
    {"projection_compare_dialog_class_nt", 157, 2312, 1, TOOL_EDITION_ANY},
    {"teaching_file_dialog_class_nt", 158, 2313, 0, TOOL_EDITION_ANY},
    {"teaching_file_dialog_class_nt", 158, 2313, 1, TOOL_EDITION_ANY},
    {"study_list_dialog_class", 1, 2205, 0, TOOL_EDITION_NOT_VANTREL},
};
}  // namespace

// Hands out the whole table, rows of both editions included, so a caller that needs only the
// running edition's keys must filter on the edition column itself. The count comes from the
// array's size and follows when rows are added.
const tool_dialog_key_row* tool_dialog_key_rows(size_t& count) {
    count = sizeof k_tool_keys / sizeof k_tool_keys[0];
    return k_tool_keys;
}

// Takes over the dialog, which must come from new: both failure paths delete it, so the caller
// must not touch it after -1. On 0 the object lives on, and the map has been given its address for
// each matching row. The what text is only the log message for a failed creation.
int make_tool_dialog(const char* name, const char* what, controller_mode_skeleton_class* dialog,
                     const char* dialog_name, uint32_t template_id, port::afx::CWnd* parent,
                     tool_dialog_routing routing) {
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    // The map is published by station_mode_dialogs::create; a tool dialog made before that ends
    // here.
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        delete dialog;
        return -1;
    }
    dialog->set_dialog_name(dialog_name);
    if (dialog->create_and_register_dialog_on_demand(template_id, parent, 1) != 0) {
        norva_log_error() << name << ": " << what << norva_log_eol;
        delete dialog;
        return -1;
    }
    // The creation call has registered the dialog with the router. A dialog wanted only while its
    // mode is current is taken off again here; with any other routing it stays registered.
    if (routing == TOOL_DIALOG_WHILE_CURRENT) dialog->unregister_from_router();
    enter_tool_dialog_keys(*map, *dialog, dialog_name);
    return 0;
}

// Enters one map key for each row that bears this name and fits the edition. A name without rows
// enters nothing and reports nothing.
void enter_tool_dialog_keys(controller_mode_map_class& map, controller_mode_skeleton_class& dialog,
                            const char* dialog_name) {
    // Holds the edition to leave out, not the one to keep, so that TOOL_EDITION_ANY rows pass with
    // a single comparison. In the Vantrel edition the NOT_VANTREL rows drop out, so
    // print_dialog_class gets no key there.
    const int32_t skipped = display_vantrel_edition() ? TOOL_EDITION_NOT_VANTREL : TOOL_EDITION_VANTREL;
    for (const tool_dialog_key_row& row : k_tool_keys)
        if (row.edition != skipped && std::strcmp(row.dialog, dialog_name) == 0)
            map.insert_controller_mode(row.feature, row.variant, row.mode, &dialog);
}

// Gives the table in place with its row count; the rows carry no edition and apply to both.
const released_button_row* released_button_rows(size_t& count) {
    count = sizeof k_released / sizeof k_released[0];
    return k_released;
}

// Returns the number of windows that failed, 0 when all stand. A failure does not stop the work:
// the dialog concerned gets no keys and the next one is tried. The highest result is 16 (window
// level, invert, undo, eleven tools, notice and tracker), or 15 in the Vantrel edition, which has
// no notice.
int station_mode_dialogs::create(port::afx::CWnd* parent) {
    static const char name[] = "station_mode_dialogs::create";
    norva_ref_ptr<controller_mode_map_class> map(new controller_mode_map_class);
    // Published before the first dialog is made, so that code reached during the creations below
    // already finds the new map. It replaces whatever map was there before.
    the_controller_mode_map() = map;
    int failed = 0;

    static const char window_level_name[] = "window_level_dialog_class";
    window_level.set_dialog_name(window_level_name);
    if (window_level.create_and_register_dialog_on_demand(MODE_DIALOG_TEMPLATE, parent, 1) == 0) {
        enter_tool_dialog_keys(*map, window_level, window_level_name);
        // Window level becomes the starting mode. Its keys are entered first, and the controller,
        // if there is one, is told the mode before the dialog starts it. Without a controller the
        // dialog is started all the same.
        if (image_controller_class* controller = the_image_controller())
            controller->set_operating_mode(WINDOW_LEVEL_MODE);
        window_level.start_mode(WINDOW_LEVEL_MODE);
    } else {
        ++failed;
    }

    static const char invert_name[] = "invert_dialog_class";
    invert.set_dialog_name(invert_name);
    if (invert.create_and_register_dialog_on_demand(MODE_DIALOG_TEMPLATE, parent, 0) == 0)
        enter_tool_dialog_keys(*map, invert, invert_name);
    else
        ++failed;

    static const char undo_name[] = "undo_redo_dialog_class";
    undo_redo.set_dialog_name(undo_name);
    if (undo_redo.create_and_register_dialog_on_demand(MODE_DIALOG_TEMPLATE, parent, 1) == 0) {
        enter_tool_dialog_keys(*map, undo_redo, undo_name);
        // Done only once the dialog has its window and its keys; after a failed creation the
        // buttons are left as they are.
        undo_redo.update_undo_redo_buttons();
    } else {
        ++failed;
    }

    // Must come before the array below, which copies the raw pointer from cursor.get(); the loop
    // calls through that pointer without a null check.
    cursor.reset(new cursor_dialog_class);
    const std::pair<controller_mode_dialog_class*, const char*> tools[] = {
        {&selection, "image_selection_dialog_class"},
        {&pin, "pinnable_study_dialog_class"},
        {&tab, "tab_dialog_class"},
        {&link, "link_by_attribute_dialog_class"},
        {&splitting, "multiphasic_splitting_dialog_class"},
        {&ordering, "ordering_dialog_class"},
        {&geometry, "geometry_dialog_class"},
        {cursor.get(), "cursor_dialog_class"},
        {&hide, "hide_image_dialog_class"},
        {&deletion, "delete_image_dialog_class"},
        {&rearrange, "image_rearrange_dialog_class"},
    };
    // The text beside each dialog serves both as its name and as the search key for its rows.
    // geometry_dialog_class, for instance, picks up five rows, modes 38 to 42.
    for (const auto& tool : tools) {
        tool.first->set_dialog_name(tool.second);
        if (tool.first->create_and_register_dialog_on_demand(MODE_DIALOG_TEMPLATE, parent, 0) == 0)
            enter_tool_dialog_keys(*map, *tool.first, tool.second);
        else
            ++failed;
    }

    notice.set_dialog_name("demographics_notice_dialog_class");
    // The notice has no rows in the key table and is reached through the router alone, so it is
    // created and registered in two steps. Registration is tried only if Create succeeded. In the
    // Vantrel edition the whole step is passed over and does not count as a failure.
    if (!display_vantrel_edition() &&
        (!notice.Create(MODE_DIALOG_TEMPLATE, parent) || notice.register_with_router() != 0)) {
        norva_log_error() << name << ": could not create the demographics notice" << norva_log_eol;
        ++failed;
    }

    size_t count = 0;
    const released_button_row* rows = released_button_rows(count);
    // These rows go in whatever happened above and whatever the edition: {2193, 9} is entered even
    // in the Vantrel edition, where the print dialog's own row is left out.
    for (size_t i = 0; i < count; ++i) map->insert_controller_mode(rows[i].feature, 0, rows[i].mode, nullptr);

    // The tracker receives the cursor table and its row count together, so MODE_CURSOR_ROWS must
    // match the length of what mode_cursor_table() returns. Like the notice, it is registered with
    // the router and given no mode keys.
    tracker.reset(new mouse_tracker_class_nt(MODE_CURSOR_ROWS, mode_cursor_table()));
    tracker->set_dialog_name("mouse_tracker_class_nt");
    if (!tracker->Create(MODE_DIALOG_TEMPLATE, parent) || tracker->register_with_router() != 0) {
        norva_log_error() << name << ": could not create the mode cursors' tracker" << norva_log_eol;
        ++failed;
    }
    return failed;
}
