// One image of a series: its archive attributes, its presentation, one
// displayable per screen format and the information it shares with its
// copies.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/norva_buffer.h"
#include "imaging/presentation/histogram.h"
#include "imaging/presentation/presentation_record.h"
#include "imaging/presentation/presentation_values.h"
#include "markup/captions/caption_list.h"
#include "markup/captions/gspss.h"
#include "markup/captions/length_units.h"
#include "markup/templates/ortho_overlay.h"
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

// Per-frame integers of the display code: a growable table, zeroed when
// its size is set.
class image_value_table : public norva_refable_class {
public:
    image_value_table();
    // 0, or -1 (logged) for a negative count or no memory; the old table
    // stays then.
    int set_size(int32_t count);
    int32_t get_size() const { return count_; }
    // 0, or -1 for an index outside 0..count-1.
    int set_value(int32_t index, int32_t value);
    int get_value(int32_t index, int32_t& value) const;

private:
    norva_buffer_ptr<int32_t[]> values_;
    int32_t count_ = 0;
};

// Length units of a calibration: markup/captions/length_units.h.

// One user calibration: a caliper's scale factors when it was drawn (below
// 0 unset), its length in them and the length the user typed for it.
class image_user_calibration_class : public study_counted_class {
public:
    // The size of a pixel in calib_units: each factor times the typed length
    // over the caliper's, in 32-bit floats.
    void get_scaled_pixel_size(float& x, float& y) const {
        x = calib_x_pixels * user_measurement / calib_pixels;
        y = calib_y_pixels * user_measurement / calib_pixels;
    }
    float calib_x_pixels = -1.0f;
    float calib_y_pixels = -1.0f;
    float calib_pixels = 0;
    float user_measurement = 0;
    int32_t calib_units = LENGTH_UNITS_NONE;
};

// A copy of a caption item of a kind the markup keeps; null for others.
norva_ref_ptr<base_caption_item_class> study_copy_caption_item(const base_caption_item_class& item);
// The kind's equality test: 1 equal, 0 not, -1 for a kind without one.
int study_caption_items_equal(const base_caption_item_class& a, const base_caption_item_class& b);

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
    // Checks a newly built image against its series and applies what the
    // database says of it: 0, or -1 when it is not usable there (an MR
    // localizer leaves its series).
    int setup_image(norva_database_class* db);
    // Reads the header and writes the archive's patient and series values
    // into it in memory, once; 0 or the read's status.
    int read_image_header(norva_database_class* db, int32_t local_ae_ref, norva_file_opener_class* opener);
    int set_min_max_image_pixel_value(int minimum, int maximum);
    // Clears the undo history, deletes the archive object (not for an
    // unsaved copy; the user id goes into its audit event) and removes the
    // image from its series.
    int delete_image(norva_database_class* db, const char* user_id);
    int get_image_plane_class(norva_ref_ptr<image_plane_class>& out);
    int get_displayable_by_screen_format(norva_ref_ptr<displayable_image_class>& out, int32_t screen_format);
    int add_displayable(const norva_ref_ptr<displayable_image_class>& d) { return add_child_to_tail(d); }
    int remove_displayable(const norva_ref_ptr<displayable_image_class>& d) { return remove_child(d); }
    int renumber_displayables() { return renumber_children(); }
    // The short form leaves the displayable's minimum as it is.
    int set_magnification(int32_t screen_format, float level, float center_x, float center_y);
    int set_magnification(int32_t screen_format, float minimum, float level, float center_x, float center_y);
    int get_acquisition_time(norva_string_class& out, int& from_database);
    // Stores a copy put into another series as a new archive object with
    // its own reference and UID; 0, -1 or the failing step's status.
    int save_image_to_database(norva_database_class* db);
    int is_same_image(norva_ref_ptr<image_tree_class> other) const { return other.get() == this ? 1 : 0; }
    int assign_temporary_object_ref();

    // Attributes: texts are empty and numbers -1 when absent.
    long get_image_object_ref();
    int set_image_object_ref(long ref);
    const char* get_image_echo_numbers();
    int set_image_echo_numbers(const char* value);
    int set_image_has_markup(const char* value);
    const char* get_image_type();
    const char* get_image_photometric_interpretation();
    const char* get_image_sop_class_uid();
    const char* get_image_number();
    int set_image_number(const char* value);
    const char* get_image_sop_instance_uid();
    const char* get_image_frame_of_reference_uid();

    // Members.
    int get_frame_number() const { return frame_number; }
    int set_frame_number(int number) {
        frame_number = number;
        return 0;
    }
    int get_is_frame() const { return is_frame; }
    int set_is_frame(int flag) {
        is_frame = flag;
        return 0;
    }
    int get_scout_mark() const { return scout_mark; }
    int set_scout_mark(int mark) {
        scout_mark = mark;
        return 0;
    }
    int get_localizer() const { return localizer; }
    int set_localizer(int flag) {
        localizer = flag;
        return 0;
    }
    int get_selected() const { return selected; }
    int set_selected() {
        selected = 1;
        return 0;
    }
    int toggle_selected() {
        selected = selected ? 0 : 1;
        return 0;
    }
    int clear_selected() {
        selected = 0;
        return 0;
    }
    const norva_string_class& get_display_note() const { return display_note; }
    void set_display_note(const norva_string_class& note) { display_note = note; }
    const norva_string_class& get_information_label() const { return information_label; }
    void set_information_label(const norva_string_class& label) { information_label = label; }
    const norva_string_class& get_series_description() const { return series_description; }
    void set_series_description(const norva_string_class& text) { series_description = text; }
    int get_rotation() const { return rotation; }
    int get_stored_rotation() const { return stored_rotation; }
    float get_stored_smooth_angle() const { return stored_smooth_angle; }
    int get_tabstop() const { return tabstop; }
    int get_stored_tabstop() const { return stored_tabstop; }
    int get_smooth_rotation_on() const { return smooth_rotation_on; }
    // The names the geometry operations use for the two above.
    int is_smooth_rotated() const { return smooth_rotation_on; }
    int get_original_geometry() const { return stored_rotation; }
    int set_smooth_rotation_on(int on) {
        smooth_rotation_on = on;
        return 0;
    }
    // The second of the three smooth-rotation words; the words are the
    // display code's, index 0..2.
    int get_smooth_rotation_word() const { return smooth_rotation_words[1]; }
    int get_smooth_rotation_word(int index) const { return smooth_rotation_words[index]; }
    void set_smooth_rotation_word(int index, int value) { smooth_rotation_words[index] = value; }
    int get_presentation_word_1() const { return presentation_word_1; }
    void set_presentation_word_1(int value) { presentation_word_1 = value; }
    int get_presentation_word_2() const { return presentation_word_2; }
    void set_presentation_word_2(int value) { presentation_word_2 = value; }
    int get_presentation_word() const { return presentation_word; }
    void set_presentation_word(int value) { presentation_word = value; }
    int get_presentation_flags() const { return presentation_flags; }
    void set_presentation_flags(int value) { presentation_flags = value; }
    int get_markup_changed() const { return markup_changed; }
    int set_markup_changed(int flag) {
        markup_changed = flag;
        return 0;
    }
    int get_window_level_changed() const { return image_window_level_changed; }
    int set_window_level_changed(int flag) {
        image_window_level_changed = flag;
        return 0;
    }
    int get_implant_changed() const { return implant_changed; }
    int set_implant_changed(int flag) {
        implant_changed = flag;
        return 0;
    }
    int get_user_calibration_changed() const { return user_calibration_changed; }
    int set_user_calibration_changed(int flag) {
        user_calibration_changed = flag;
        return 0;
    }
    int get_collimation_changed() const { return collimation_changed; }
    int set_collimation_changed(int flag) {
        collimation_changed = flag;
        return 0;
    }
    int get_user_calibration_loaded() const { return user_calibration_loaded; }
    void set_user_calibration_loaded(int flag) { user_calibration_loaded = flag; }
    int get_gspss_list_ready() const { return gspss_list_ready; }
    void set_gspss_list_ready(int flag) { gspss_list_ready = flag; }
    int get_min_max_set() const { return min_max_set; }
    void get_min_max_pixel_value(int& minimum, int& maximum) const {
        minimum = min_pixel_value;
        maximum = max_pixel_value;
    }
    void set_min_max_pixel_value(int minimum, int maximum) {
        min_pixel_value = minimum;
        max_pixel_value = maximum;
        min_max_set = 1;
    }

    // The value table of the display code.
    int set_table_size(int32_t count);
    int32_t get_table_size() const;
    int set_table_value(int32_t index, int32_t value);
    int get_table_value(int32_t index, int32_t& value) const;

    // Counted members the display subsystems set; the node holds, shares
    // or releases them as its copy and end say.
    const norva_ref_ptr<shared_info_class>& get_shared_info() const { return shared_info; }
    void set_shared_info(const norva_ref_ptr<shared_info_class>& info) { shared_info = info; }
    const norva_ref_ptr<displayable_image_attributes>& get_displayable_image_attributes() const {
        return attributes;
    }
    void set_displayable_image_attributes(const norva_ref_ptr<displayable_image_attributes>& a) { attributes = a; }
    const norva_ref_ptr<presentation_lut_class>& get_presentation_lut() const { return presentation_lut; }
    void set_presentation_lut(const norva_ref_ptr<presentation_lut_class>& table) { presentation_lut = table; }
    // A copy of the record as its first set-up left it, for restoring.
    const norva_ref_ptr<presentation_lut_class>& get_initial_presentation_lut() const {
        return initial_presentation_lut;
    }
    // The curve the lookup graph chose; the next set-up takes it over.
    const norva_ref_ptr<dicom_presentation_lut_class>& get_user_presentation_lut() const {
        return user_presentation_lut;
    }
    void set_user_presentation_lut(const norva_ref_ptr<dicom_presentation_lut_class>& stage) {
        user_presentation_lut = stage;
    }
    // The subtraction record the image cell sets up (null until then).
    const norva_ref_ptr<dsa_info_class>& get_dsa_info() const { return dsa_info; }
    void set_dsa_info(const norva_ref_ptr<dsa_info_class>& record) { dsa_info = record; }
    // The display attributes the image shows with while subtraction is on,
    // and those it goes back to when it is off (null until the set-up).
    const norva_ref_ptr<displayable_image_attributes>& get_dsa_attributes() const { return dsa_attributes; }
    void set_dsa_attributes(const norva_ref_ptr<displayable_image_attributes>& a) { dsa_attributes = a; }
    const norva_ref_ptr<displayable_image_attributes>& get_plain_attributes() const { return plain_attributes; }
    void set_plain_attributes(const norva_ref_ptr<displayable_image_attributes>& a) { plain_attributes = a; }
    const norva_ref_ptr<caption_class>& get_markup_list() const { return markup_list; }
    void set_markup_list(const norva_ref_ptr<caption_class>& list) { markup_list = list; }
    const norva_ref_ptr<caption_class>& get_stored_markup_list() const { return stored_markup_list; }
    void set_stored_markup_list(const norva_ref_ptr<caption_class>& list) { stored_markup_list = list; }
    const norva_ref_ptr<study_counted_class>& get_extra_reference() const { return extra_reference; }
    void set_extra_reference(const norva_ref_ptr<study_counted_class>& r) { extra_reference = r; }
    const norva_ref_ptr<study_counted_class>& get_presentation_object() const { return presentation_object; }
    void set_presentation_object(const norva_ref_ptr<study_counted_class>& r) { presentation_object = r; }
    const norva_ref_ptr<image_user_calibration_class>& get_user_calibration() const { return user_calibration; }
    // Marks the calibration loaded and changed.
    void set_user_calibration(const norva_ref_ptr<image_user_calibration_class>& r);
    // 1 with the loaded calibration handed out, 0 when there is none.
    int get_user_calibration(const char* user, norva_ref_ptr<image_user_calibration_class>& out);
    // The newest state once the list is fetched (may be null); -1 when the
    // list cannot be fetched.
    int get_current_gspss(norva_ref_ptr<gspss_class>& out);
    // -1 (logged) before the list was fetched.
    int set_current_gspss(const norva_ref_ptr<gspss_class>& state);
    const norva_ref_ptr<gspss_class>& current_gspss_value() const { return current_gspss; }
    std::vector<norva_ref_ptr<gspss_class>>& get_gspss_list() { return gspss_list; }
    int copy_gspss_list(std::vector<norva_ref_ptr<gspss_class>>& out) const;
    int initialize_gspss_list();
    int empty_data_list() {
        data_list.clear();
        return 0;
    }
    int pop_data_list(norva_ref_ptr<dicom_base_data_class>& out);

    // Markup from and into the object document, its undo records and reset.
    int setup_image_with_object_document_info(norva_database_class* db);
    int check_if_caption_list_changed();
    int replace_markup_caption_item_for_undo(int32_t index, norva_ref_ptr<base_caption_item_class> item,
                                             int32_t mode);
    static int store_caption_item_for_undo(image_tree_class& image, int32_t index,
                                           const norva_ref_ptr<base_caption_item_class>& item, int own_action,
                                           int32_t change);
    int reset_markup_list();
    int contains_uncalculated_markup();
    // The markup into the object document in memory. Items another user
    // owns change only for a user who holds the right (study_rights): else
    // nothing is saved (-1, a line naming the user).
    int save_markup_to_document();
    int save_implants_to_document();
    int save_user_calibration_to_document(const char* user);
    const norva_ref_ptr<study_counted_class>& get_display_object() const { return display_object; }
    void set_display_object(const norva_ref_ptr<study_counted_class>& r) { display_object = r; }
    const norva_ref_ptr<presentation_values_class>& get_presentation_values() const { return presentation_values; }
    void set_presentation_values(const norva_ref_ptr<presentation_values_class>& r) { presentation_values = r; }
    const norva_ref_ptr<study_counted_class>& get_further_reference(int index) const {
        return index == 0 ? further_reference_1 : further_reference_2;
    }
    void set_further_reference(int index, const norva_ref_ptr<study_counted_class>& r) {
        (index == 0 ? further_reference_1 : further_reference_2) = r;
    }
    std::vector<norva_ref_ptr<dicom_base_data_class>>& get_data_list() { return data_list; }

    // Presentation (each setter records its undo entry first).
    int set_rotation(int32_t code);
    int set_geometry(int32_t operation, int32_t screen_formats);
    // The rotation and flip of the code and every displayable's own
    // magnification dropped, as one undo step (a presentation state's
    // geometry).
    int reset_geometry(int32_t code);
    int determine_rotation_and_flip(float& angle, int& flip) const;
    int set_smooth_rotation_angle(float angle, int on);
    int reset_smooth_rotation();
    int clear_smooth_rotation();
    float get_smooth_rotation_angle() const { return smooth_angle; }
    int apply_window_level(int32_t center, int32_t width);
    // Both negative on a frame of a multi-frame object: the record and the
    // set's template go, for the next set-up to rebuild from the header.
    int set_window_level_and_region(int32_t center, int32_t width, int32_t region_x, int32_t region_y,
                                    int32_t region_width, int32_t region_height, int32_t window_mode);
    // The window as fractions of the image's value range, applied by the
    // next set-up too.
    int set_window_level_for_ratio_image(float centre_fraction, float width_fraction);
    // The same window named by what the cine controls move: brightness is
    // the centre fraction, contrast the width fraction.
    int apply_window_level_values(float brightness_fraction, float contrast_fraction) {
        return set_window_level_for_ratio_image(brightness_fraction, contrast_fraction);
    }
    // The histogram the image is equalised by (null: none).
    int set_histogram_equalization(const norva_ref_ptr<histogram_class>& histogram);
    int get_histogram_equalization(norva_ref_ptr<histogram_class>& out) const;
    // Makes the node ready to draw: its presentation record built (from the
    // set's template or the header) or reused, and the window by its order
    // of precedence. 0; 1 when the automatic window failed; -1 when no
    // record could be set up.
    // measure_value_range, when given, is asked for the pixels' range only
    // when the window must come from it (none in the header or a preset):
    // 0 once set_min_max_image_pixel_value has run.
    int setup_presentation(const std::function<int()>& measure_value_range = {});
    int set_invert(int32_t invert);
    int toggle_invert();
    // The names the window-level tools use for the two above.
    int apply_presentation_lut(int32_t invert) { return set_invert(invert); }
    int toggle_presentation_lut() { return toggle_invert(); }
    int set_palette(int32_t palette);
    int set_tabstop(int flag);
    int set_sharpen_level(int32_t level);
    int get_sharpen_level() const { return sharpen_level; }
    int set_collimation(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float angle, int32_t mode, int undo);
    int get_collimation(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, float& angle) const;
    int get_collimation_mode() const { return collimation_mode; }
    int set_collimation_mode(int32_t mode) {
        collimation_mode = mode;
        return 0;
    }
    // The collimation as stored, which set_collimation compares with.
    void set_stored_collimation(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float angle);
    int check_attribute_changed_enum_for_window_level();
    int is_hidden() const { return hidden_text == "T" ? 1 : 0; }
    // 1 when the hidden state differs from the stored is_hidden, else 0.
    int hidden_state_changed();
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

    // The implant templates placed on the image, in order; the object
    // documents fill it.
    std::vector<norva_ref_ptr<orthopedic_vector_overlay_class>>& get_implant_overlays() { return implant_overlays; }
    // While set, the shown-markup filters leave the image's shown list alone.
    int get_markup_filter_suppressed() const { return markup_filter_suppressed; }
    void set_markup_filter_suppressed(int flag) { markup_filter_suppressed = flag; }
    // Set, the navigation window's drag paging passes the image by.
    int get_drag_paging_excluded() const { return drag_paging_excluded; }
    void set_drag_paging_excluded(int flag) { drag_paging_excluded = flag; }
    // Off while an undo entry puts a value of the image back.
    int get_undo_recording() const { return undo_recording; }

private:
    friend class image_value_undo_entry;
    friend class caption_undo_entry;
    friend class displayables_undo_entry;

    image_tree_class();
    void common_initialization();
    image_plane_texts plane_texts();
    // The entry of the attribute's present value (an image_undo_kind).
    void record_undo(int32_t kind);
    // Runs one update with its bound values and commits: 0 or the failing
    // step's -1, with its line under the caller's name.
    int run_update(const char* name, norva_database_class* db, const char* text, const char* value,
                   const long* number, const char* key_text, const long* key_number, int log_failures);
    int modify_technique(const char* name, norva_database_class* db, const char* column, int32_t attribute_ref,
                         const char* value);
    // Both forms of set_magnification; a null minimum leaves it alone.
    int set_magnification_level_and_center(int32_t screen_format, const float* minimum, float level,
                                           float center_x, float center_y);

    // In the order the node releases them backwards.
    norva_ref_ptr<study_counted_class> extra_reference;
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
    int smooth_rotation_words[3] = {0, 0, 0};
    int32_t collimation[4] = {0, 0, 0, 0};
    float collimation_angle = 0.0f;
    int collimation_mode = 0;
    int32_t stored_collimation[4] = {0, 0, 0, 0};
    float stored_collimation_angle = 0.0f;
    int presentation_word = 0;
    norva_ref_ptr<study_counted_class> presentation_object;
    int sharpen_level = 0;
    norva_ref_ptr<caption_class> stored_markup_list;
    norva_string_class hidden_text;
    norva_ref_ptr<histogram_class> histogram_lut;
    int markup_changed = 0;
    int implant_changed = 0;
    int collimation_changed = 0;
    int user_calibration_changed = 0;
    norva_string_class series_description;
    norva_ref_ptr<image_value_table> value_table;
    norva_ref_ptr<image_user_calibration_class> user_calibration;
    int user_calibration_loaded = 0;
    int image_window_level_changed = 0;
    norva_ref_ptr<gspss_class> current_gspss;
    std::vector<norva_ref_ptr<gspss_class>> gspss_list;
    int gspss_list_ready = 0;
    int min_max_set = 0;
    int min_pixel_value = 0, max_pixel_value = 0;
    norva_ref_ptr<shared_info_class> shared_info;
    norva_ref_ptr<presentation_lut_class> presentation_lut;
    norva_ref_ptr<study_counted_class> display_object;
    norva_ref_ptr<displayable_image_attributes> attributes;
    norva_ref_ptr<presentation_lut_class> initial_presentation_lut;
    norva_ref_ptr<dicom_presentation_lut_class> user_presentation_lut;
    norva_ref_ptr<dsa_info_class> dsa_info;
    norva_ref_ptr<displayable_image_attributes> dsa_attributes;
    norva_ref_ptr<displayable_image_attributes> plain_attributes;
    int presentation_flags = 0;
    norva_ref_ptr<presentation_values_class> presentation_values;
    norva_ref_ptr<study_counted_class> further_reference_1;
    norva_ref_ptr<study_counted_class> further_reference_2;
    norva_ref_ptr<caption_class> markup_list;
    std::vector<norva_ref_ptr<dicom_base_data_class>> data_list;
    std::vector<norva_ref_ptr<orthopedic_vector_overlay_class>> implant_overlays;
    int markup_filter_suppressed = 0;
    int drag_paging_excluded = 0;
    int undo_recording = 1;
};

// Records an audit event of the image (kind "IMAGE", class "AUDIT") for the
// current user, its UID as the text ("IM#" and its reference without one);
// -1 (logged under name) when no user is known, else 0 (a failed record is
// logged and passed over).
int study_audit_image_event(const char* name, image_tree_class& image, const char* event, const char* description);
// The image a displayable belongs to; info line and -1 without one.
int get_image_parent(const norva_ref_ptr<displayable_image_class>& node, norva_ref_ptr<image_tree_class>& out);
