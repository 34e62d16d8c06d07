// One series of a study: its images in image-number (or acquisition-time)
// order, the scout, hidden and other-object lists beside them, the walk over
// visible then hidden images, and its tab stops.
#pragma once
#include <cstdint>
#include <vector>

#include "study/image_tree.h"

class dtk_directory_record_class;
class study_tree_class;

typedef norva_ref_ptr<image_tree_class> image_tree_ref;
// A list of counted images beside the child list, kept in insertion order.
typedef std::vector<image_tree_ref> series_image_list;

class series_tree_class : public base_tree_class {
public:
    // From the database object that holds the series row.
    explicit series_tree_class(qdz_object_class& row);
    // From a SERIES record of a DICOMDIR; its images' files lie under
    // drive_root and are read through the AE given (0 or less: locally).
    series_tree_class(dtk_directory_record_class& record, const char* drive_root, int32_t ae_ref);
    series_tree_class(series_tree_class& other, int without_images);
    ~series_tree_class() override;

    int copy_series(series_tree_class& source, int without_images);

    // Images of the child list (0 or -1; out references change on success).
    // add_image keeps number order and with look_for_same 1 may hand back the
    // image already there; -1 when the placing itself fails.
    int add_image(image_tree_ref& image, int look_for_same);
    int add_image_by_image_acquisition_time(const image_tree_ref& image);
    // Reads the series' image rows; 0 or the object store's code.
    int retrieve_images_from_series_ref(norva_database_class* db, int32_t series_ref);
    int add_image_to_head(const image_tree_ref& image) { return add_child_to_head(image); }
    int add_image_to_tail(const image_tree_ref& image) { return add_child_to_tail(image); }
    int remove_image(const image_tree_ref& image) { return remove_child(image); }
    // Takes an image off the walk: the child list, or the hidden list for a
    // hidden image (the child list's removal knows only children).
    int remove_from_walk(const image_tree_ref& image);
    int append_image(const image_tree_ref& new_image, const image_tree_ref& after) {
        return append_child(new_image, after);
    }
    int swap_two_images(const image_tree_ref& a, const image_tree_ref& b) { return swap_two_children(a, b); }
    int move_insert_image(const image_tree_ref& image, const image_tree_ref& target) {
        return move_insert_child(image, target);
    }
    int move_append_image(const image_tree_ref& image, const image_tree_ref& target) {
        return move_append_child(image, target);
    }
    int get_first_visible_image(image_tree_ref& out);
    int get_next_visible_image(const image_tree_ref& current, image_tree_ref& out);
    int get_image_position(const image_tree_ref& image, int32_t& position) {
        return get_child_position(image, position);
    }
    int get_first_image(image_tree_ref& out);
    int get_last_image(image_tree_ref& out);
    int get_image_by_ref(image_tree_ref& out, long object_ref);
    int get_image_by_uid(image_tree_ref& out, const char* uid);
    int get_image_by_position(image_tree_ref& out, int32_t index);
    int get_middle_image(image_tree_ref& out);
    int get_image_with_header(image_tree_ref& out);
    int get_image_position_by_image_uid(const char* uid, int32_t& position);
    int hide_all_images();
    int remove_all_displayables();
    // The user id goes into the archive's audit events.
    int delete_series(norva_database_class* db, const char* user_id);

    // The walk: children, then hidden images.
    int get_next_image(const image_tree_ref& current, image_tree_ref& out);
    int get_previous_image(const image_tree_ref& current, image_tree_ref& out);
    // Tab stops: positions along the walk.
    int get_first_tabstop_position(int32_t& position);
    int get_last_tabstop_position(int32_t& position);
    int get_next_tabstop_position(int32_t from, int32_t& position);
    int get_prev_tabstop_position(int32_t from, int32_t& position);
    int set_for_tabstop();
    int32_t get_current_tabstop_position() const { return current_tabstop_position; }

    // The three lists.
    int add_to_list(const image_tree_ref& image, series_image_list& list);
    int remove_from_list(const image_tree_ref& image, series_image_list& list);
    int get_first_from_list(image_tree_ref& out, series_image_list& list);
    int get_last_from_list(image_tree_ref& out, series_image_list& list);
    int get_next_from_list(const image_tree_ref& current, image_tree_ref& out, series_image_list& list);
    int get_previous_from_list(const image_tree_ref& current, image_tree_ref& out, series_image_list& list);
    int32_t get_number_in_list(const series_image_list& list) const { return static_cast<int32_t>(list.size()); }

    int add_scout_image(const image_tree_ref& image);
    int remove_scout_image(const image_tree_ref& image) { return remove_from_list(image, scout_list); }
    int get_first_scout_image(image_tree_ref& out) { return get_first_from_list(out, scout_list); }
    int get_next_scout_image(const image_tree_ref& current, image_tree_ref& out) {
        return get_next_from_list(current, out, scout_list);
    }
    int get_previous_scout_image(const image_tree_ref& current, image_tree_ref& out) {
        return get_previous_from_list(current, out, scout_list);
    }
    int32_t get_number_of_scout_images() const { return get_number_in_list(scout_list); }
    int reparent_scout_images();
    int add_other_object(const image_tree_ref& image);
    int32_t get_number_of_other_objects() const { return get_number_in_list(other_object_list); }
    int add_hidden_image(const image_tree_ref& image) { return add_to_list(image, hidden_list); }
    int get_first_hidden_image(image_tree_ref& out) { return get_first_from_list(out, hidden_list); }
    int get_last_hidden_image(image_tree_ref& out) { return get_last_from_list(out, hidden_list); }
    int get_next_hidden_image(const image_tree_ref& current, image_tree_ref& out) {
        return get_next_from_list(current, out, hidden_list);
    }
    int32_t get_number_of_hidden_images() const { return get_number_in_list(hidden_list); }
    // Gathers: each appends the images it selects along the walk (children,
    // then hidden images) to out; -1 when the series has none.
    // With a step n only the images whose walk index is a multiple of n.
    int gather_all_images(series_image_list& out, int32_t step = 1);
    // Also the changed images of the scout list.
    int gather_all_changed_window_level_lists(series_image_list& out);
    int gather_all_changed_geometry_lists(series_image_list& out);
    int gather_all_changed_image_user_calibration_lists(series_image_list& out);
    int gather_all_changed_markup_lists(series_image_list& out);
    int gather_all_changed_implant_lists(series_image_list& out);
    int gather_all_changed_tabstop_lists(series_image_list& out);
    int gather_all_changed_hidden_images(series_image_list& out);
    int gather_all_selected_images(series_image_list& out);
    // The scout list in its order; -1 when it is empty.
    int gather_all_scout_images(series_image_list& out);
    // Stores the changed tab stops: 0 or the first failing image's code.
    int save_tabstop_info(norva_database_class* db);
    // Writes each image's walk position (from 1) where its number differs
    // and clears reordered; the numbers in memory stay. 0 or -1.
    int save_reordered_info(norva_database_class* db);
    // Smoothly rotated images keep their magnification. 0 or -1.
    int magnify_series(int32_t screen_format, float level, float center_x, float center_y);

    // Attributes: texts empty and numbers -1 when absent.
    const char* get_series_number();
    const char* get_series_uid();
    const char* get_series_modality();
    const char* get_series_description();
    long get_series_ref();
    int set_series_ref(long ref);
    int assign_local_series_ref();
    int is_summary_series();

    // Members.
    int32_t get_display_series_number() const { return display_series_number; }
    int set_display_series_number(int32_t n) {
        display_series_number = n;
        return 0;
    }
    // The description the display made for the series (MR echo type and
    // orientation, XA angulation): empty until one is made.
    const norva_string_class& get_remembered_description() const { return remembered_description; }
    void set_remembered_description(const norva_string_class& text) { remembered_description = text; }
    const norva_string_class& get_display_label() const { return display_label; }
    int set_display_label(const char* label) {
        display_label = label;
        return 0;
    }
    const norva_string_class& get_frame_of_reference_uid() const { return frame_of_reference_uid; }
    int set_frame_of_reference_uid(const char* uid) {
        frame_of_reference_uid = uid;
        return 0;
    }
    int32_t get_localizer() const { return localizer; }
    int set_localizer(int32_t flag) {
        localizer = flag;
        return 0;
    }
    // The order the user last sorted the images in: 1 ascending, 2
    // descending, 0 before any sort.
    int32_t get_order_type() const { return order_type; }
    int set_order_type(int32_t type) {
        order_type = type;
        return 0;
    }
    int32_t is_multiframe() const { return multiframe; }
    int set_multiframe(int32_t flag) {
        multiframe = flag;
        return 0;
    }
    const norva_string_class& get_first_echo_number() const { return first_echo_number; }
    int set_first_echo_number(const char* text) {
        first_echo_number = text;
        return 0;
    }
    int32_t get_double_echo() const { return double_echo; }
    int set_double_echo(int32_t flag) {
        double_echo = flag;
        return 0;
    }
    int32_t get_interleaved() const { return interleaved; }
    int set_interleaved(int32_t flag) {
        interleaved = flag;
        return 0;
    }
    int is_tabstop_series() const { return tabstop_text == "T" ? 1 : 0; }
    const norva_string_class& get_tabstop_text() const { return tabstop_text; }
    int32_t get_reordered() const { return reordered; }
    int set_reordered(int32_t flag) {
        reordered = flag;
        return 0;
    }
    int32_t get_ordering_state() const { return ordering_state; }
    int set_ordering_state(int32_t state) {
        ordering_state = state;
        return 0;
    }
    int32_t is_viewed() const { return viewed; }
    int set_series_to_viewed();
    // A copy a tool window shows beside its series for a while: never
    // counted, played or saved as one of the study's series.
    int32_t is_clone() const { return clone; }
    void set_clone(int32_t flag) { clone = flag ? 1 : 0; }
    void set_max_pixel_value(int32_t value) {
        if (value > max_pixel_value) max_pixel_value = value;
    }
    void set_min_pixel_value(int32_t value) {
        if (value < min_pixel_value) min_pixel_value = value;
    }
    int32_t get_max_pixel_value() const { return max_pixel_value; }
    int32_t get_min_pixel_value() const { return min_pixel_value; }

    series_image_list scout_list;
    series_image_list other_object_list;
    series_image_list hidden_list;

    // Set-up after the images are read and the rules that reshape a series:
    // multi-frame objects become series of their frames, phases and echoes
    // are split off, interleave tags and repeated numbers are found.
    int setup_images_and_series_for_series(norva_database_class* db);
    int setup_series(norva_database_class* db);
    int check_for_complex_multiframe_series();
    int manage_multiframe_images(norva_database_class* db);
    // The series holds only image as its child when this is called.
    int create_multiframe_series(const image_tree_ref& image, norva_database_class* db);
    int perform_multiphasic_splitting();
    int remove_first_echo();
    int remove_second_echo();
    // 1 when a child's echo numbers differ from the first image's, else 0.
    int more_than_one_echo_in_series();
    // Adds each new interleave tag of the series' images to tags.
    int manage_elscint_scout_image_interleaving(std::vector<norva_string_class>& tags);
    int check_for_distinct_image_numbers(int& repeated);
    int check_for_shared_uid(const char* frame_of_reference_uid, int& shared);
    // out is the new image, handed out as soon as it is made.
    int copy_image_into_series(const image_tree_ref& source, image_tree_ref& out);

private:
    series_tree_class();
    // The image at a place of the walk (children, then hidden), or null.
    image_tree_class* walk_at(int32_t index) const;
    int32_t walk_length() const {
        return get_number_of_children() + static_cast<int32_t>(hidden_list.size());
    }
    // The walk index of an image: the child itself, then the hidden image
    // itself, then the first with its list key; -1 when none.
    int32_t walk_index_of(const image_tree_class* image) const;
    template <class Test>
    int gather_walk(const char* name, series_image_list& out, Test test);
    int step_walk(const char* name, const image_tree_ref& current, image_tree_ref& out, int forward);
    int tabstop_search(const char* name, int32_t start, int step, int32_t& position, int log_failures);
    int tabstop_from_end(const char* name, int last, int32_t& position);
    int tabstop_beside(const char* name, int32_t from, int step, int32_t& position);
    int add_copy_to_list(const image_tree_ref& image, series_image_list& list);
    // get_next_from_list (forward 1) and get_previous_from_list (0).
    int step_in_list(const image_tree_ref& current, image_tree_ref& out, series_image_list& list, int forward);

    int32_t list_key_counter = 0;
    int32_t display_series_number = 0;
    norva_string_class frame_of_reference_uid;
    int32_t localizer = 0;
    int32_t multiframe = 0;
    int32_t order_type = 0;
    norva_string_class first_echo_number;
    int32_t double_echo = 0;
    int32_t interleaved = 0;
    norva_string_class display_label;
    norva_string_class remembered_description;
    norva_string_class tabstop_text;
    int32_t current_tabstop_position = -1;
    int32_t reordered = 0;
    int32_t ordering_state = 0;
    int32_t viewed = 0;
    int32_t clone = 0;
    int32_t max_pixel_value = -65535;
    int32_t min_pixel_value = 65535;
};

typedef norva_ref_ptr<series_tree_class> series_tree_ref;

int get_series_parent(const image_tree_ref& node, series_tree_ref& out);
