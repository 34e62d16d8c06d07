/*
 * Implements the Tcl commands with which wizard scripts read and write station, patient, study,
 * series and image data and handle the tokens that stand for tree nodes. get_info and put_info
 * share one table: the row found for a subcommand decides whether a target token is needed, which
 * tree level it must lead to, which attribute is used and how its value is converted. The commands
 * that list nodes turn source words into nodes and hand back a list of tokens, which destroy_token
 * later removes. In a RUN_PARSE run the commands succeed at once, before they look at their
 * arguments. register_data_commands must run for scripts to find them.
 */
#include "tools/wizards/wizard_data_commands.h"

#include <string>
#include <vector>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/layout/screen_format.h"
#include "shell/seam/display_station.h"
#include "tools/wizards/widget_reference.h"
#include "tools/wizards/wizard_display.h"
#include "tools/wizards/wizard_master_base.h"
#include "tools/wizards/wizard_tokens.h"

// Columns: name, value kind, needs a target, object-store table and
// column, tree level (4: station-wide), access.
const info_subcommand_row info_subcommand_table[] = {
    {"number_of_monitors", INFO_INTEGER, 0, "", "", 4, INFO_READ},
    {"version", INFO_TEXT, 0, "", "", 4, INFO_READ | INFO_WRITE},
    {"screen_formats", INFO_LIST, 0, "", "", 4, INFO_READ},
    {"patient_position", INFO_INTEGER, 0, "", "", 4, INFO_READ},
    {"patient_count", INFO_INTEGER, 0, "", "", 4, INFO_READ},
    {"study_position", INFO_INTEGER, 0, "", "", 4, INFO_READ},
    {"study_count", INFO_INTEGER, 0, "", "", 4, INFO_READ},
    {"monitor_position", INFO_INTEGER, 0, "", "", 4, INFO_READ},
    {"app_window", INFO_TEXT, 0, "", "", 4, INFO_READ},
    {"image_distance_source_to_patient", INFO_TEXT, 1, "object", "distance_source_to_patient", 0, INFO_READ | INFO_WRITE},
    {"image_exposure", INFO_TEXT, 1, "object", "exposure", 0, INFO_READ | INFO_WRITE},
    {"image_has_markup", INFO_TEXT, 1, "object", "has_markup", 0, INFO_READ | INFO_WRITE},
    {"image_has_ortho_template", INFO_TEXT, 1, "object", "has_ortho_template", 0, INFO_READ | INFO_WRITE},
    {"image_number", INFO_TEXT, 1, "object", "image_number", 0, INFO_READ | INFO_WRITE},
    {"image_kvp", INFO_TEXT, 1, "object", "kvp", 0, INFO_READ | INFO_WRITE},
    {"image_has_tabstop", INFO_TEXT, 1, "object", "norva_has_tabstop", 0, INFO_READ | INFO_WRITE},
    {"image_invert", INFO_TEXT, 1, "object", "norva_invert", 0, INFO_READ | INFO_WRITE},
    {"image_object_type", INFO_TEXT, 1, "object", "norva_object_type", 0, INFO_READ | INFO_WRITE},
    {"image_rotation", INFO_INTEGER, 1, "object", "norva_rotation", 0, INFO_READ | INFO_WRITE},
    {"image_smooth_rotation", INFO_INTEGER, 1, "object", "norva_smooth_rotation", 0, INFO_READ | INFO_WRITE},
    {"image_window_center", INFO_TEXT, 1, "object", "norva_window_center", 0, INFO_READ | INFO_WRITE},
    {"image_window_width", INFO_TEXT, 1, "object", "norva_window_width", 0, INFO_READ | INFO_WRITE},
    {"image_number_of_frames", INFO_TEXT, 1, "object", "number_of_frames", 0, INFO_READ | INFO_WRITE},
    {"image_object_ref", INFO_INTEGER, 1, "object", "object_ref", 0, INFO_READ | INFO_WRITE},
    {"image_original_sop_instance_uid", INFO_TEXT, 1, "object", "original_sop_instance_uid", 0, INFO_READ | INFO_WRITE},
    {"image_series_ref", INFO_INTEGER, 1, "object", "series_ref", 0, INFO_READ | INFO_WRITE},
    {"image_sop_class_uid", INFO_TEXT, 1, "object", "sop_class_uid", 0, INFO_READ | INFO_WRITE},
    {"image_sop_instance_uid", INFO_TEXT, 1, "object", "sop_instance_uid", 0, INFO_READ | INFO_WRITE},
    {"image_study_ref", INFO_INTEGER, 1, "object", "study_ref", 0, INFO_READ | INFO_WRITE},
    {"image_acquisition_date", INFO_TEXT, 1, "object_detail", "acquisition_date", 0, INFO_READ | INFO_WRITE},
    {"image_acquisition_number", INFO_TEXT, 1, "object_detail", "acquisition_number", 0, INFO_READ | INFO_WRITE},
    {"image_acquisition_time", INFO_TEXT, 1, "object_detail", "acquisition_time", 0, INFO_READ | INFO_WRITE},
    {"image_bits_allocated", INFO_INTEGER, 1, "object_detail", "bits_allocated", 0, INFO_READ | INFO_WRITE},
    {"image_bits_stored", INFO_INTEGER, 1, "object_detail", "bits_stored", 0, INFO_READ | INFO_WRITE},
    {"image_columns", INFO_INTEGER, 1, "object_detail", "columns", 0, INFO_READ | INFO_WRITE},
    {"image_echo_numbers", INFO_TEXT, 1, "object_detail", "echo_numbers", 0, INFO_READ | INFO_WRITE},
    {"image_echo_time", INFO_TEXT, 1, "object_detail", "echo_time", 0, INFO_READ | INFO_WRITE},
    {"image_elscint_interleaved_tag", INFO_TEXT, 1, "object_detail", "elscint_interleaved_tag", 0, INFO_READ | INFO_WRITE},
    {"image_frame_of_reference_uid", INFO_TEXT, 1, "object_detail", "frame_of_reference_uid", 0, INFO_READ | INFO_WRITE},
    {"image_hanging_protocol", INFO_TEXT, 1, "object_detail", "hanging_protocol", 0, INFO_READ | INFO_WRITE},
    {"image_orientation_patient", INFO_TEXT, 1, "object_detail", "image_orientation_patient", 0, INFO_READ | INFO_WRITE},
    {"image_position_patient", INFO_TEXT, 1, "object_detail", "image_position_patient", 0, INFO_READ | INFO_WRITE},
    {"image_type", INFO_TEXT, 1, "object_detail", "image_type", 0, INFO_READ | INFO_WRITE},
    {"image_detail_object_ref", INFO_INTEGER, 1, "object_detail", "object_ref", 0, INFO_READ | INFO_WRITE},
    {"image_photometric_interpretation", INFO_TEXT, 1, "object_detail", "photometric_interpretation", 0, INFO_READ | INFO_WRITE},
    {"image_pixel_spacing", INFO_TEXT, 1, "object_detail", "pixel_spacing", 0, INFO_READ | INFO_WRITE},
    {"image_rows", INFO_INTEGER, 1, "object_detail", "rows", 0, INFO_READ | INFO_WRITE},
    {"image_slice_location", INFO_TEXT, 1, "object_detail", "slice_location", 0, INFO_READ | INFO_WRITE},
    {"image_slice_spacing", INFO_TEXT, 1, "object_detail", "slice_spacing", 0, INFO_READ | INFO_WRITE},
    {"image_slice_thickness", INFO_TEXT, 1, "object_detail", "slice_thickness", 0, INFO_READ | INFO_WRITE},
    {"series_date_time_created", INFO_INTEGER, 1, "series", "date_time_created", 1, INFO_READ | INFO_WRITE},
    {"series_date_time_modified", INFO_INTEGER, 1, "series", "date_time_modified", 1, INFO_READ | INFO_WRITE},
    {"series_manufacturer", INFO_TEXT, 1, "series", "manufacturer", 1, INFO_READ | INFO_WRITE},
    {"series_manufacturer_model_name", INFO_TEXT, 1, "series", "manufacturer_model_name", 1, INFO_READ | INFO_WRITE},
    {"series_norva_series_type", INFO_TEXT, 1, "series", "norva_series_type", 1, INFO_READ | INFO_WRITE},
    {"series_modality", INFO_TEXT, 1, "series", "modality", 1, INFO_READ | INFO_WRITE},
    {"series_date", INFO_TEXT, 1, "series", "series_date", 1, INFO_READ | INFO_WRITE},
    {"series_description", INFO_TEXT, 1, "series", "series_description", 1, INFO_READ | INFO_WRITE},
    {"series_number", INFO_TEXT, 1, "series", "series_number", 1, INFO_READ | INFO_WRITE},
    {"series_ref", INFO_INTEGER, 1, "series", "series_ref", 1, INFO_READ | INFO_WRITE},
    {"series_time", INFO_TEXT, 1, "series", "series_time", 1, INFO_READ | INFO_WRITE},
    {"series_uid", INFO_TEXT, 1, "series", "series_uid", 1, INFO_READ | INFO_WRITE},
    {"series_station_name", INFO_TEXT, 1, "series", "station_name", 1, INFO_READ | INFO_WRITE},
    {"series_study_ref", INFO_INTEGER, 1, "series", "study_ref", 1, INFO_READ | INFO_WRITE},
    {"study_accession_number", INFO_TEXT, 1, "study", "accession_number", 2, INFO_READ | INFO_WRITE},
    {"study_additional_patient_history", INFO_TEXT, 1, "study", "additional_patient_history", 2, INFO_READ | INFO_WRITE},
    {"study_admitting_diagnosis_description", INFO_TEXT, 1, "study", "admitting_diagnosis_description", 2, INFO_READ | INFO_WRITE},
    {"study_archive_flag", INFO_TEXT, 1, "study", "archive_flag", 2, INFO_READ | INFO_WRITE},
    {"study_archive_multiframe", INFO_TEXT, 1, "study", "archive_multiframe", 2, INFO_READ | INFO_WRITE},
    {"study_body_part", INFO_TEXT, 1, "study", "body_part", 2, INFO_READ | INFO_WRITE},
    {"study_body_part_examined", INFO_TEXT, 1, "study", "body_part_examined", 2, INFO_READ | INFO_WRITE},
    {"study_branch_of_service", INFO_TEXT, 1, "study", "branch_of_service", 2, INFO_READ | INFO_WRITE},
    {"study_confidentiality_code", INFO_TEXT, 1, "study", "confidentiality_code", 2, INFO_READ | INFO_WRITE},
    {"study_date_time_closed", INFO_INTEGER, 1, "study", "date_time_closed", 2, INFO_READ | INFO_WRITE},
    {"study_date_time_created", INFO_INTEGER, 1, "study", "date_time_created", 2, INFO_READ | INFO_WRITE},
    {"study_date_time_modified", INFO_INTEGER, 1, "study", "date_time_modified", 2, INFO_READ | INFO_WRITE},
    {"study_date_time_protected_expires", INFO_INTEGER, 1, "study", "date_time_protected_expires", 2, INFO_READ | INFO_WRITE},
    {"study_date_time_verified", INFO_INTEGER, 1, "study", "date_time_verified", 2, INFO_READ | INFO_WRITE},
    {"study_department_ref", INFO_INTEGER, 1, "study", "department_ref", 2, INFO_READ | INFO_WRITE},
    {"study_department_visit_number", INFO_TEXT, 1, "study", "department_visit_number", 2, INFO_READ | INFO_WRITE},
    {"study_group_ref", INFO_INTEGER, 1, "study", "group_ref", 2, INFO_READ | INFO_WRITE},
    {"study_has_keyword", INFO_TEXT, 1, "study", "has_keyword", 2, INFO_READ | INFO_WRITE},
    {"study_institution_name", INFO_TEXT, 1, "study", "institution_name", 2, INFO_READ | INFO_WRITE},
    {"study_institution_ref", INFO_INTEGER, 1, "study", "institution_ref", 2, INFO_READ | INFO_WRITE},
    {"study_institutional_department_name", INFO_TEXT, 1, "study", "institutional_department_name", 2, INFO_READ | INFO_WRITE},
    {"study_is_cached", INFO_TEXT, 1, "study", "is_cached", 2, INFO_READ | INFO_WRITE},
    {"study_military_rank", INFO_TEXT, 1, "study", "military_rank", 2, INFO_READ | INFO_WRITE},
    {"study_modality", INFO_TEXT, 1, "study", "modality", 2, INFO_READ | INFO_WRITE},
    {"study_name_of_physicians_reading_study", INFO_TEXT, 1, "study", "name_of_physicians_reading_study", 2, INFO_READ | INFO_WRITE},
    {"study_num_images", INFO_INTEGER, 1, "study", "num_images", 2, INFO_READ | INFO_WRITE},
    {"study_num_objects", INFO_INTEGER, 1, "study", "num_objects", 2, INFO_READ | INFO_WRITE},
    {"study_num_tagged_objects", INFO_INTEGER, 1, "study", "num_tagged_objects", 2, INFO_READ | INFO_WRITE},
    {"study_operator_name", INFO_TEXT, 1, "study", "operator_name", 2, INFO_READ | INFO_WRITE},
    {"study_patient_age", INFO_TEXT, 1, "study", "patient_age", 2, INFO_READ | INFO_WRITE},
    {"study_patient_ref", INFO_INTEGER, 1, "study", "patient_ref", 2, INFO_READ | INFO_WRITE},
    {"study_performing_physician_name", INFO_TEXT, 1, "study", "performing_physician_name", 2, INFO_READ | INFO_WRITE},
    {"study_private_study_field1", INFO_TEXT, 1, "study", "private_study_field1", 2, INFO_READ | INFO_WRITE},
    {"study_private_study_field2", INFO_TEXT, 1, "study", "private_study_field2", 2, INFO_READ | INFO_WRITE},
    {"study_reason_for_study", INFO_TEXT, 1, "study", "reason_for_study", 2, INFO_READ | INFO_WRITE},
    {"study_referring_physician_name", INFO_TEXT, 1, "study", "referring_physician_name", 2, INFO_READ | INFO_WRITE},
    {"study_requested_procedure_code", INFO_TEXT, 1, "study", "requested_procedure_code", 2, INFO_READ | INFO_WRITE},
    {"study_requested_procedure_id", INFO_TEXT, 1, "study", "requested_procedure_id", 2, INFO_READ | INFO_WRITE},
    {"study_requesting_physician", INFO_TEXT, 1, "study", "requesting_physician", 2, INFO_READ | INFO_WRITE},
    {"study_requesting_service", INFO_TEXT, 1, "study", "requesting_service", 2, INFO_READ | INFO_WRITE},
    {"study_source_called_title", INFO_TEXT, 1, "study", "source_called_title", 2, INFO_READ | INFO_WRITE},
    {"study_source_calling_title", INFO_TEXT, 1, "study", "source_calling_title", 2, INFO_READ | INFO_WRITE},
    {"study_specialty", INFO_TEXT, 1, "study", "specialty", 2, INFO_READ | INFO_WRITE},
    {"study_specific_character_set", INFO_TEXT, 1, "study", "specific_character_set", 2, INFO_READ | INFO_WRITE},
    {"study_station_name", INFO_TEXT, 1, "study", "station_name", 2, INFO_READ | INFO_WRITE},
    {"study_station_ref", INFO_INTEGER, 1, "study", "station_ref", 2, INFO_READ | INFO_WRITE},
    {"study_status", INFO_TEXT, 1, "study", "status", 2, INFO_READ | INFO_WRITE},
    {"study_comments", INFO_TEXT, 1, "study", "study_comments", 2, INFO_READ | INFO_WRITE},
    {"study_date", INFO_TEXT, 1, "study", "study_date", 2, INFO_READ | INFO_WRITE},
    {"study_description", INFO_TEXT, 1, "study", "study_description", 2, INFO_READ | INFO_WRITE},
    {"study_id", INFO_TEXT, 1, "study", "study_id", 2, INFO_READ | INFO_WRITE},
    {"study_priority_id", INFO_TEXT, 1, "study", "study_priority_id", 2, INFO_READ | INFO_WRITE},
    {"study_ref", INFO_INTEGER, 1, "study", "study_ref", 2, INFO_READ | INFO_WRITE},
    {"study_status_id", INFO_TEXT, 1, "study", "study_status_id", 2, INFO_READ | INFO_WRITE},
    {"study_time", INFO_TEXT, 1, "study", "study_time", 2, INFO_READ | INFO_WRITE},
    {"study_uid", INFO_TEXT, 1, "study", "study_uid", 2, INFO_READ | INFO_WRITE},
    {"study_summary_series_ref", INFO_INTEGER, 1, "study", "summary_series_ref", 2, INFO_READ | INFO_WRITE},
    {"patient_location", INFO_TEXT, 1, "patient", "current_patient_location", 3, INFO_READ | INFO_WRITE},
    {"patient_date_time_created", INFO_INTEGER, 1, "patient", "date_time_created", 3, INFO_READ | INFO_WRITE},
    {"patient_date_time_modified", INFO_INTEGER, 1, "patient", "date_time_modified", 3, INFO_READ | INFO_WRITE},
    {"patient_other_patient_ids", INFO_TEXT, 1, "patient", "other_patient_ids", 3, INFO_READ | INFO_WRITE},
    {"patient_birth_date", INFO_TEXT, 1, "patient", "patient_birth_date", 3, INFO_READ | INFO_WRITE},
    {"patient_id", INFO_TEXT, 1, "patient", "patient_id", 3, INFO_READ | INFO_WRITE},
    {"patient_name", INFO_TEXT, 1, "patient", "patient_name", 3, INFO_READ | INFO_WRITE},
    {"patient_ref", INFO_INTEGER, 1, "patient", "patient_ref", 3, INFO_READ | INFO_WRITE},
    {"patient_sex", INFO_TEXT, 1, "patient", "patient_sex", 3, INFO_READ | INFO_WRITE},
    {"patient_uid", INFO_TEXT, 1, "patient", "patient_uid", 3, INFO_READ | INFO_WRITE},
    {nullptr, 0, 0, nullptr, nullptr, 0, 0},
};
// The last row, with a null name, ends the Tcl search and is not a subcommand, hence the 1 taken
// off.
const int32_t info_subcommand_count = sizeof info_subcommand_table / sizeof info_subcommand_table[0] - 1;

namespace {

// Makes a token for each node and leaves the list as the command's result. The caller passes the
// maker that fits its node type, so patients, studies, series and images share this code.
template <class Node>
void set_token_result(Tcl_Interp* interp, const std::vector<Node>& nodes,
                      int (*make)(Tcl_Interp*, const Node&, norva_string_class&)) {
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (const Node& node : nodes) {
        norva_string_class token;
        // A node whose token cannot be made is left out without an error, so the script may get
        // fewer tokens than there were nodes. The null interpreter is fine here because the target
        // is known to be a list.
        if (make(interp, node, token) == 0) Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(token.text(), -1));
    }
    // Replaces whatever result the token maker may have left in the interpreter, and hands the
    // list over to it; an empty set of nodes gives an empty list.
    Tcl_SetObjResult(interp, list);
}

// The sources of every argument after the command, expanded in order.
template <class Node>
int expand_sources(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[],
                   int (*expand)(Tcl_Interp*, const char*, std::vector<Node>&), std::vector<Node>& out) {
    // Starts at 1 because word 0 is the command itself. Nested lists are flattened, so a list
    // returned by one command can be passed to another as a single word next to plain tokens.
    std::vector<norva_string_class> sources;
    for (int i = 1; i < objc; ++i) unwind_nested_tcl_list(interp, objv[i], sources);
    // The first source that cannot be expanded ends the work with -1. Nodes of earlier sources are
    // then still in out, so a caller must not use it after a failure. Nothing here removes a node
    // that two sources share.
    for (const norva_string_class& source : sources)
        if (expand(interp, source.text(), out) != 0) return -1;
    return 0;
}

// Tcl steps through the table by the size of a row and reads the name at the start of each, so the
// name must stay the first field and the null row must stay last. TCL_EXACT refuses abbreviations:
// without it patient_na would be taken for patient_name. On failure Tcl leaves a message with the
// valid names in the interpreter, which the callers keep.
int find_row(Tcl_Interp* interp, Tcl_Obj* word, int& index) {
    return Tcl_GetIndexFromObjStruct(interp, word, info_subcommand_table, sizeof(info_subcommand_row), "subcommand",
                                     TCL_EXACT, &index);
}

// Gives one element per monitor, in monitor order, so that a script can use the list index as the
// monitor's number counted from 0.
Tcl_Obj* screen_format_names() {
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    image_controller_class* controller = the_image_controller();
    const norva_ref_ptr<screen_format_class>& formats = get_controller_companions().screen_formats;
    const int32_t monitors = get_wizard_display_hooks().get_number_of_monitors();
    for (int32_t s = 0; s < monitors; ++s) {
        int32_t format = 0;
        norva_string_class name;
        // A monitor without a readable format still adds an empty element; skipping it would shift
        // the names of the monitors after it. With three monitors and none readable on the second,
        // the list has three elements and the middle one is empty. The name is cleared because a
        // failed call may have written to it.
        if (!controller || !formats || controller->get_current_screen_format(s, format) != 0 ||
            formats->get_format_name(format, name) != 0)
            name.clear();
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(name.text(), -1));
    }
    return list;
}

// Answers the rows that need no target, choosing by name. A row added to the table without a
// target needs a branch here as well, because a name that matches none falls through to the window
// number at the end.
Tcl_Obj* station_value(const info_subcommand_row& row) {
    const std::string name = row.name;
    image_controller_class* controller = the_image_controller();
    wizard_display_hooks& hooks = get_wizard_display_hooks();
    patient_tree_ref patient;
    // Worked out before the name is looked at, because both the patient's position and the study
    // count depend on it.
    const bool has_patient = hooks.get_current_patient(patient) == 0 && patient;
    if (name == "number_of_monitors") return Tcl_NewIntObj(hooks.get_number_of_monitors());
    if (name == "version") return Tcl_NewStringObj(get_display_station().project_version().text(), -1);
    if (name == "screen_formats") return screen_format_names();
    // Positions are counted from 1 for scripts, leaving 0 to mean that there is no patient. The 1
    // is added only inside the first choice: position 2 from the controller gives 3, and no
    // current patient gives 0.
    if (name == "patient_position")
        return Tcl_NewIntObj(has_patient ? (controller ? controller->get_current_patient_position() : 0) + 1 : 0);
    if (name == "patient_count") return Tcl_NewIntObj(controller ? controller->get_number_of_patients() : 0);
    // A missing controller or a negative position is raised to 0 before the 1 is added, so the
    // lowest answer is 1. Unlike patient_position, this value does not tell a script that nothing
    // is selected.
    if (name == "study_position") {
        const int32_t position = controller ? controller->get_current_study_position() : -1;
        return Tcl_NewIntObj((position < 0 ? 0 : position) + 1);
    }
    // Counts the children of the current patient, not the studies of the whole hierarchy.
    if (name == "study_count") return Tcl_NewIntObj(has_patient ? patient->get_number_of_children() : 0);
    // Comes from the master's remembered screen, counted from 1: screen 0 gives 1. It is 0 when
    // there is no master or no last used study widget to take a screen from.
    if (name == "monitor_position") {
        int32_t screen = 0;
        wizard_master_base_class* master = the_wizard_master();
        return Tcl_NewIntObj(master && master->get_wizard_screen_number(screen) == 0 ? screen + 1 : 0);
    }
    // The window number goes out as decimal text, matching the row's INFO_TEXT kind.
    return Tcl_NewStringObj(std::to_string(hooks.get_app_window()).c_str(), -1);  // app_window
}

}  // namespace

// Looks up the subcommand's row, then either answers from the station or finds the token's node
// and reads the row's attribute from it. It changes nothing, so it also runs fully in a
// RUN_NO_CHANGES run and gives the script real values there.
int get_info_callback_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    static const char name[] = "get_info_callback_cmd";
    if (current_run_kind() == RUN_PARSE) return TCL_OK;
    if (objc < 2) return wrong_command_arguments(interp, name, 1, "subcommand [target_token]", objc, objv);
    int index = 0;
    // The words are logged for the operator, while the script sees the message Tcl already left;
    // calling fail_command here would put another one in its place.
    if (find_row(interp, objv[1], index) != TCL_OK) {
        log_command_words(name, "Invalid get_info sub command:", objc, objv);
        return TCL_ERROR;
    }
    const info_subcommand_row& row = info_subcommand_table[index];
    if (!(row.access & INFO_READ))
        return fail_command(interp, name, std::string("The given subcommand is invalid for the get_info operation:  ") + row.name);
    // Station rows return before the target is asked for, so a third word after such a subcommand
    // is ignored.
    if (!row.needs_target) {
        Tcl_SetObjResult(interp, station_value(row));
        return TCL_OK;
    }
    if (objc < 3) return wrong_command_arguments(interp, name, 2, "target_token", objc, objv);
    base_tree_ref node;
    // The row's level says which kind of node the token has to lead to: 0 for an image, 1 for a
    // series, 2 for a study and 3 for a patient. For study_uid, level 2 is asked for.
    if (get_base_tree_from_token(interp, Tcl_GetString(objv[2]), row.level, node) != 0)
        return fail_command(interp, name, "Could not get required dicom tree object");
    // A value the object store does not hold reads as the empty text.
    if (row.value_kind == INFO_INTEGER) {
        // The kind picks the overload that reads the attribute: a long here, a text below. A wrong
        // kind in a table row would therefore change the call made, not just the format of the
        // answer.
        long value = 0;
        if (node->get_attribute_value_by_name(row.attribute_class, row.attribute_name, &value) == 0)
            Tcl_SetObjResult(interp, Tcl_NewLongObj(value));
    } else {
        norva_string_class value;
        if (node->get_attribute_value_by_name(row.attribute_class, row.attribute_name, value) == 0)
            Tcl_SetObjResult(interp, Tcl_NewStringObj(value.text(), value.length()));
    }
    return TCL_OK;
}

// Takes the same steps as get_info but writes. The argument checks come before the test for
// RUN_NO_CHANGES, so such a run still reports an unknown subcommand, a read-only one or missing
// words, and stops short of storing anything.
int put_info_callback_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    static const char name[] = "put_info_callback_cmd";
    const int32_t kind = current_run_kind();
    if (kind == RUN_PARSE) return TCL_OK;
    if (objc < 2) return wrong_command_arguments(interp, name, 1, "subcommand [target_token] new_value", objc, objv);
    int index = 0;
    if (find_row(interp, objv[1], index) != TCL_OK) {
        log_command_words(name, "Invalid put_info sub command:", objc, objv);
        return TCL_ERROR;
    }
    const info_subcommand_row& row = info_subcommand_table[index];
    // Among the rows without a target only version may be written. This test turns the others
    // away, and the branch below relies on that to treat each such row as the version.
    if (!(row.access & INFO_WRITE))
        return fail_command(interp, name, std::string("The given subcommand is invalid for the put_info operation:  ") + row.name);
    if (!row.needs_target) {  // version: told, never stored
        if (objc < 3) return wrong_command_arguments(interp, name, 2, "new_value", objc, objv);
        if (kind == RUN_NO_CHANGES) return TCL_OK;
        // The new value is word 2 here, since there is no target token; in the rows with a target
        // it is word 3. A differing version is logged and the script goes on.
        const norva_string_class value = Tcl_GetString(objv[2]);
        const norva_string_class& ours = get_display_station().project_version();
        if (value != ours)
            norva_log_info() << name << " running a script created with version '" << value.text()
                             << "' of display.  We are using version '" << ours.text() << "' of display."
                             << norva_log_eol;
        return TCL_OK;
    }
    if (objc < 4) return wrong_command_arguments(interp, name, 2, "target_token new_value", objc, objv);
    // Returns before the token is resolved and the value converted, so a run without changes does
    // not report an unknown token or a text given for an integer.
    if (kind == RUN_NO_CHANGES) return TCL_OK;
    base_tree_ref node;
    if (get_base_tree_from_token(interp, Tcl_GetString(objv[2]), row.level, node) != 0)
        return fail_command(interp, name, "Could not get required dicom tree object");
    // Stays 0 on success for either kind of value, so one test below covers both calls.
    int set = 0;
    if (row.value_kind == INFO_INTEGER) {
        long value = 0;
        // Tcl puts its own message in the interpreter when the word is not an integer, for example
        // 12a, so the error is returned without adding another.
        if (Tcl_GetLongFromObj(interp, objv[3], &value) != TCL_OK) return TCL_ERROR;
        set = node->set_attribute_by_name(row.attribute_class, row.attribute_name, value);
    } else {
        set = node->set_attribute_by_name(row.attribute_class, row.attribute_name, Tcl_GetString(objv[3]));
    }
    if (set != 0) return fail_command(interp, name, "QDZ object attribute could not be set");
    return TCL_OK;
}

// Accepts exactly the words all and selected and reads only the first argument. The two differ
// when there is nothing to list: all gives an empty list and succeeds, selected fails.
int get_patients_callback_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    static const char name[] = "get_patients_callback_cmd";
    if (current_run_kind() == RUN_PARSE) return TCL_OK;
    if (objc < 2) return wrong_command_arguments(interp, name, 1, "target_token", objc, objv);
    const norva_string_class source = Tcl_GetString(objv[1]);
    std::vector<patient_tree_ref> patients;
    if (source == "all") {
        base_tree_ref top;
        // A hierarchy that cannot be had is treated like an empty one. Children that are not
        // patients fail the cast and are passed over.
        if (get_wizard_display_hooks().get_image_hierarchy(top) == 0 && top)
            for (int32_t i = 0; i < top->get_number_of_children(); ++i)
                if (auto* patient = dynamic_cast<patient_tree_class*>(top->child_at(i))) patients.emplace_back(patient);
    } else if (source == "selected") {
        patient_tree_ref patient;
        if (get_wizard_display_hooks().get_current_patient(patient) != 0 || !patient)
            return fail_command(interp, name, "Could not get current patient");
        patients.push_back(patient);
    } else {
        return fail_command(interp, name, "Unrecognized source token.  Valid tokens are 'all' and 'selected'");
    }
    set_token_result(interp, patients, make_patient_token);
    return TCL_OK;
}

// Takes a single source, unlike the series and image commands: words after the first are ignored,
// and nested lists are not unwound here.
int get_studies_callback_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    static const char name[] = "get_studies_callback_cmd";
    if (current_run_kind() == RUN_PARSE) return TCL_OK;
    if (objc < 2) return wrong_command_arguments(interp, name, 1, "target_token", objc, objv);
    std::vector<study_tree_ref> studies;
    // No message is added here; the interpreter is passed in, so the error text is left to the
    // function that resolves the token.
    if (get_study_list_for_token(interp, Tcl_GetString(objv[1]), studies) != 0) return TCL_ERROR;
    set_token_result(interp, studies, make_study_token);
    return TCL_OK;
}

// Accepts several sources, and the result follows their order. One bad source fails the whole
// command, and the series found up to then are dropped, so a script never gets a partial list
// because of it.
int get_series_callback_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    static const char name[] = "get_series_callback_cmd";
    if (current_run_kind() == RUN_PARSE) return TCL_OK;
    if (objc < 2) return wrong_command_arguments(interp, name, 1, "target_token [target_token ...]", objc, objv);
    std::vector<series_tree_ref> series;
    if (expand_sources(interp, objc, objv, get_series_list_for_token, series) != 0) return TCL_ERROR;
    set_token_result(interp, series, make_series_token);
    return TCL_OK;
}

// Works as get_series does, with the image expander and token maker in place of the series ones.
int get_images_callback_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    static const char name[] = "get_images_callback_cmd";
    if (current_run_kind() == RUN_PARSE) return TCL_OK;
    if (objc < 2) return wrong_command_arguments(interp, name, 1, "target_token [target_token ...]", objc, objv);
    std::vector<image_tree_ref> images;
    if (expand_sources(interp, objc, objv, get_image_list_for_token, images) != 0) return TCL_ERROR;
    set_token_result(interp, images, make_image_token);
    return TCL_OK;
}

// Deletes the tokens named by the arguments, which may be nested lists such as the other commands
// return. Only a RUN_PARSE run is skipped: in a RUN_NO_CHANGES run the tokens are really deleted,
// so later commands of the script cannot count on them.
int destroy_token_callback_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    static const char name[] = "destroy_token_callback_cmd";
    if (current_run_kind() == RUN_PARSE) return TCL_OK;
    if (objc < 2) return wrong_command_arguments(interp, name, 1, "target_token [target_token ...]", objc, objv);
    std::vector<norva_string_class> tokens;
    for (int i = 1; i < objc; ++i) unwind_nested_tcl_list(interp, objv[i], tokens);
    // Unknown tokens are gathered and reported together after the loop, so one of them does not
    // stop the rest from being deleted. For a, x and b with x unknown, a and b are deleted and the
    // command then fails naming x.
    std::string unrecognized;
    for (const norva_string_class& token : tokens) {
        // The word all empties the whole table and the loop goes on. Order matters: a token named
        // before it is deleted first, while one named after it is looked up when the table has
        // already been emptied. Without a table there is nothing to destroy, and that is no error.
        if (token == "all") {
            if (Tcl_HashTable* table = get_token_table(interp)) destroy_all_tokens(table);
            continue;
        }
        // Looked up afresh for each word, because an entry found earlier may have been deleted by
        // a word before it. A token given twice is therefore searched for again after its own
        // deletion.
        Tcl_HashEntry* entry = get_tcl_hash_entry(interp, token.text());
        if (entry)
            delete_token_entry(token.text(), entry);
        else
            unrecognized += std::string(token.text()) + " ";
    }
    if (!unrecognized.empty()) return fail_command(interp, name, "Encountered unrecognized token(s): " + unrecognized);
    return TCL_OK;
}

// Adds these commands to the program's shared list of script commands. Nothing checks for entries
// already there, so a second call would list each command twice.
void register_data_commands() {
    static const wizard_script_command commands[] = {
        {"get_info", get_info_callback_cmd},         {"put_info", put_info_callback_cmd},
        {"get_patients", get_patients_callback_cmd}, {"get_studies", get_studies_callback_cmd},
        {"get_series", get_series_callback_cmd},     {"get_images", get_images_callback_cmd},
        {"destroy_token", destroy_token_callback_cmd}};
    for (const wizard_script_command& command : commands) wizard_script_commands().push_back(command);
}
