// One image of a series: its archive attributes, its presentation, one
// displayable per screen format and the information it shares with its
// copies.
#pragma once
#include <cstdint>

#include "study/base_tree.h"
#include "study/displayable_image.h"
#include "study/shared_info.h"

class odbc_stmt_class;
class dtk_directory_record_class;

// The file of a DICOMDIR File ID under the DICOMDIR's folder; false (and
// no path) when a component is empty, ".." or holds a separator.
bool study_dicomdir_file_path(const char* drive_root, const char* file_id, norva_string_class& path);

// Status of the geometry and tab-stop saves on a database failure.
enum { STUDY_DATABASE_FAILURE = 22004 };

// Orientation codes: flip when 4 or more, then (code mod 4) quarter turns
// to the right. Applying operation o to code c gives G[c][o].
int study_compose_geometry(int32_t code, int32_t operation);
// The audit text of a code; codes outside 1..7 give the no-rotation text.
const char* study_geometry_text(int32_t code);

// The window and level an image is shown with, beside the stored values.
class image_window_level_record : public norva_refable_class {
public:
    int32_t width = -1, center = -1;
    int32_t word = 0;
    int32_t region[4] = {0, 0, 0, 0};
    int32_t stored_width = -1, stored_center = -1;
    float ratio_1 = -1.0f, ratio_2 = -1.0f;
    int32_t invert = 0, stored_invert = 0;
    int32_t palette = 0;
    int32_t ratio_image = 0;
};

class image_tree_class : public base_tree_class {
public:
    // From the image's row: its object and object_detail attributes.
    explicit image_tree_class(qdz_object_class& row);
    // From an IMAGE record of the DICOMDIR in the folder drive_root; its file
    // is read through the AE given (0 or less: locally).
    image_tree_class(dtk_directory_record_class& record, const char* drive_root, int32_t ae_ref);
    // A copy of another node; the flag only notes a copy made for a clone.
    image_tree_class(image_tree_class& other, int flag);
    ~image_tree_class() override;

    int copy_image(image_tree_class& source, int flag);
    int initialize_rest_of_image_variables(norva_string_class width, norva_string_class center,
                                           const norva_string_class& invert);
    int read_header_at_known_path(norva_database_class* db, int32_t local_ae_ref, norva_file_opener_class* opener);
    int get_image_plane_class(norva_ref_ptr<image_plane_class>& out);
    int get_displayable_by_screen_format(norva_ref_ptr<displayable_image_class>& out, int32_t screen_format);
    int add_displayable(const norva_ref_ptr<displayable_image_class>& d) { return add_child_to_tail(d); }
    int remove_displayable(const norva_ref_ptr<displayable_image_class>& d) { return remove_child(d); }
    int renumber_displayables() { return renumber_children(); }
    int set_magnification(int32_t screen_format, float level, float center_x, float center_y);
    int set_magnification(int32_t screen_format, float minimum, float level, float center_x, float center_y);
    int get_acquisition_time(norva_string_class& out, int& from_database);
    // Stores a copy put into another series as a new archive object with
    // its own reference and UID; 0, -1 or the failing step's status.
    int save_image_to_database(norva_database_class* db);
    int is_same_image(norva_ref_ptr<image_tree_class> other) const { return other.get() == this ? 1 : 0; }
    int assign_temporary_object_ref();

    // Attributes.
    long get_image_object_ref();
    int set_image_object_ref(long ref);
    const char* get_image_sop_instance_uid();
    const char* get_image_sop_class_uid();
    const char* get_image_number();
    const char* get_image_type();

    // Presentation (each setter records its undo entry first).
    int set_rotation(int32_t code);
    int set_geometry(int32_t operation, int32_t screen_formats);
    int determine_rotation_and_flip(float& angle, int& flip) const;
    int set_smooth_rotation_angle(float angle, int on);
    int reset_smooth_rotation();
    int clear_smooth_rotation();
    float get_smooth_rotation_angle() const { return smooth_angle; }
    int apply_window_level(int32_t center, int32_t width);
    // Both negative on a frame of a multi-frame object: the display rebuilds
    // its tables.
    int set_window_level_values(int32_t center, int32_t width, const int32_t region[4], int32_t word);
    int set_window_level_for_ratio_image(float ratio_2, float ratio_1);
    int set_histogram_equalization(const norva_ref_ptr<study_counted_class>& state);
    int get_histogram_equalization(norva_ref_ptr<study_counted_class>& out) const;
    int set_invert(int32_t invert);
    int toggle_invert();
    int set_palette(int32_t palette);
    int set_tabstop(int flag);
    int set_sharpen_level(int32_t level);
    int get_sharpen_level() const { return sharpen_level; }
    int set_collimation(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float angle, int32_t mode, int undo);
    int check_attribute_changed_enum_for_window_level();
    int is_hidden() const { return hidden_text == "T" ? 1 : 0; }
    int set_hidden(int hidden) {
        hidden_text = hidden ? "T" : "F";
        return 0;
    }

    // Saves: 0, 22004 (geometry, tab stop) or -1.
    int save_geometry(norva_database_class* db);
    int save_tabstop(norva_database_class* db);
    int save_is_hidden(norva_database_class* db);
    int modify_kvp(norva_database_class* db, const char* value);
    int modify_exposure(norva_database_class* db, const char* value);
    int modify_distance(norva_database_class* db, const char* value);
    int audit_geometry_event(const char* event);
    int audit_smooth_rotation_event(const char* event);

    norva_ref_ptr<shared_info_class> shared_info;
    norva_ref_ptr<image_window_level_record> window_level;
    norva_ref_ptr<study_presentation_lut> presentation_lut;
    norva_ref_ptr<study_counted_class> histogram_lut;

    int is_frame = 0;
    int frame_number = -1;
    norva_string_class display_note;
    norva_string_class information_label;
    int scout_mark = -1;
    int rotation = 0;
    int stored_rotation = 0;
    float stored_smooth_angle = 0.0f;
    int selected = 0;
    int presentation_word_1 = 0;
    int localizer = 0;
    int presentation_word_2 = 0;
    int tabstop = 0;
    int stored_tabstop = 0;
    int smooth_rotation_on = 0;
    float smooth_angle = 0.0f;
    int smooth_words[3] = {0, 0, 0};
    int32_t collimation[4] = {0, 0, 0, 0};
    float collimation_angle = 0.0f;
    int collimation_mode = 0;
    int32_t stored_collimation[4] = {0, 0, 0, 0};
    float stored_collimation_angle = 0.0f;
    int presentation_word = 0;
    norva_ref_ptr<study_counted_class> presentation_object;
    int sharpen_level = 0;
    norva_string_class hidden_text;
    int markup_changed = 0;
    int implant_changed = 0;
    int collimation_changed = 0;
    int user_calibration_changed = 0;
    norva_string_class series_description;
    int image_window_level_changed = 0;
    int presentation_flags = 0;
    int min_max_set = 0;
    int min_pixel_value = 0, max_pixel_value = 0;
    norva_ref_ptr<study_counted_class> markup_list;

private:
    image_tree_class();
    void common_initialization();
    image_plane_texts plane_texts();
    void record_undo(const char* attribute, double old_value);
    // Runs one update with its bound values and commits: 0 or the failing
    // step's -1, with its line under the caller's name.
    int run_update(const char* name, norva_database_class* db, const char* text, const char* value,
                   const long* number, const char* key_text, const long* key_number, int log_failures);
    int modify_technique(const char* name, norva_database_class* db, const char* column, int32_t attribute_ref,
                         const char* value);
};

// The image a displayable belongs to; info line and -1 without one.
int get_image_parent(const norva_ref_ptr<displayable_image_class>& node, norva_ref_ptr<image_tree_class>& out);
