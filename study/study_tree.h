// One study of a patient: its series in series-number order, its lookups
// and attributes, the open status read back from the archive, its
// presentation states, structured reports and report broker host; its
// completion from the archive, the changes it gathers and saves, and its
// summary series.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "base/norva_list.h"
#include "base/norva_thread.h"
#include "markup/captions/demographics.h"
#include "markup/captions/gspss_factory.h"
#include "study/series_tree.h"

// What saving a summary series takes from its caller: the database, this
// station's AE (its reference, and its title for the associations), the
// image server the copied frames are fetched through and the progress
// caption.
struct summary_save_context {
    norva_database_class* db = nullptr;
    int32_t ae_ref = -1;
    norva_string_class ae_title;
    // The service a public one is chosen for first (0: none).
    int32_t preferred_ae = 0;
    ip_image_server_class* server = nullptr;
    norva_string_class caption;
};

class study_tree_class : public base_tree_class {
public:
    // Set-up rules that reshape the series: two echoes become two series,
    // interleaved scouts one series per interleave tag, localizers move
    // onto the scout lists of the series they localize, repeated image
    // numbers are put in acquisition-time order (scout_rules.cpp).
    int manage_double_echo();
    int manage_elscint_scout_image_interleaving();
    int manage_scout_images();
    int rearrange_elscint_scout_series();
    int rearrange_picker_scout_series();
    // adopted: 1 when some series took the image on its scout list.
    int add_scout_to_study(const image_tree_ref& image, int& adopted);
    int setup_mr_scouts();
    // 1 with the first scout image of the first series that has one, else 0.
    int does_scout_exist(image_tree_ref& out);
    int manage_similar_image_numbering();

    // From the row of the patient-and-study query.
    explicit study_tree_class(qdz_object_class& row);
    // From a STUDY record of a DICOMDIR; drive_root and ae_ref go to each series.
    study_tree_class(dtk_directory_record_class& record, const char* drive_root, int32_t ae_ref);
    ~study_tree_class() override;

    // Series (0 or -1; out references change on success).
    int add_series(series_tree_ref& series);
    int add_series_to_head(const series_tree_ref& s) { return add_child_to_head(s); }
    int add_series_to_tail(const series_tree_ref& s) { return add_child_to_tail(s); }
    int insert_series(const series_tree_ref& s, const series_tree_ref& before) { return insert_child(s, before); }
    int append_series(const series_tree_ref& s, const series_tree_ref& after) { return append_child(s, after); }
    int remove_series(const series_tree_ref& s);
    int get_first_series(series_tree_ref& out);
    int get_last_series(series_tree_ref& out);
    int get_previous_series(const series_tree_ref& current, series_tree_ref& out);
    int get_next_series(const series_tree_ref& current, series_tree_ref& out);
    // The series less the clones a tool window shows beside its series.
    int32_t get_number_of_own_series() const;
    int remove_all_displayables();
    int get_series_by_ref(series_tree_ref& out, long series_ref);
    int get_series_by_uid(series_tree_ref& out, const char* uid);
    int get_series_by_description(series_tree_ref& out, const char* description);
    int get_series_by_position(series_tree_ref& out, int32_t index);
    int32_t get_number_of_unhidden_series();
    int remove_zeroed_series(int& removed);
    int create_display_series_numbers();

    // Attributes: texts empty and numbers -1 when absent.
    const char* get_study_uid();
    const char* get_study_id();
    const char* get_study_description();
    const char* get_study_station_name();
    const char* get_study_accession_number();
    const char* get_study_date();
    const char* get_study_time();
    const char* get_study_referring_physician_name();
    const char* get_study_patient_age();
    const char* get_study_admitting_diagnosis_description();
    const char* get_study_body_part_examined();
    const char* get_study_branch_of_service();
    const char* get_study_institution_name();
    const char* get_study_institutional_department_name();
    const char* get_study_military_rank();
    const char* get_study_name_of_physicians_reading_study();
    long get_study_num_images();
    const char* get_study_operator_name();
    const char* get_study_performing_physician_name();
    const char* get_study_requested_procedure_code();
    const char* get_study_requesting_physician();
    const char* get_study_requesting_service();
    const char* get_study_specialty();
    const char* get_study_priority_id();
    const char* get_study_status_id();
    long get_study_date_time_verified();
    long get_study_summary_series_ref();
    const char* get_study_department_visit_number();
    const char* get_study_modality();
    const char* get_study_comments();
    long get_study_ref();
    // The study's reference; -1 for no study.
    static long get_study_ref_checked(study_tree_class* study) { return study ? study->get_study_ref() : -1; }
    const char* get_study_body_part();
    const char* get_study_reason_for_study();
    const char* get_study_additional_patient_history();

    const char* get_modality();
    const char* get_first_series_manufacturer();
    const char* get_first_series_model_name();
    long get_num_conflicts();
    norva_string_class get_status_letter();
    int get_status_category();
    long get_study_date_number();
    long get_study_time_number();
    int32_t get_summary_series_modified() const { return summary_series_modified; }
    int set_summary_series_modified(int32_t flag) {
        summary_series_modified = flag;
        return 0;
    }
    int is_summary_study();
    // Read by both threads outside the lock, hence atomic.
    int set_fetch_state(int32_t state) {
        fetch_state = state;
        return 0;
    }
    int32_t get_fetch_state() const { return fetch_state.load(); }
    int32_t get_series_retrieved() const { return series_retrieved; }
    void set_series_retrieved(int32_t flag) { series_retrieved = flag; }
    int32_t get_from_database() const { return from_database; }
    int32_t get_in_most_recent_stay() const { return in_most_recent_stay; }
    void set_in_most_recent_stay(int32_t flag) { in_most_recent_stay = flag; }
    int32_t is_viewed() const { return viewed; }
    int set_study_to_viewed();

    // Open status, results and operator in the archive.
    int get_open_status(norva_database_class* db, int& became_closed);
    int read_study_open_status_from_database(norva_database_class* db);
    int update_results(norva_database_class* db);
    int modify_operator_name(norva_database_class* db, norva_string_class name);

    // Presentation states, structured reports and the report broker.
    int get_gspss_list_for_image_uid(std::vector<norva_ref_ptr<gspss_class>>& out, const char* sop_instance_uid,
                                     int32_t frame);
    int intialize_gspss_factory();
    int retrieve_sr_ddo_objects(norva_database_class* db, norva_file_opener_class* opener, int32_t local_ae_ref);
    norva_string_class get_broker_host(norva_database_class* db);
    int update_broker_host(norva_database_class* db);
    int32_t get_study_setup_triggered() const { return study_setup_triggered; }
    int set_study_setup_triggered(int32_t flag) {
        study_setup_triggered = flag;
        return 0;
    }
    const norva_ref_ptr<gspss_factory_class>& get_gspss_factory() const { return gspss_factory; }

    // The demographic caption layout of the study's modality, maker and
    // station into caption_layout: 0 (also when loaded before), -1 when an
    // item cannot be made, the list's code when it refuses one, 22004 on a
    // database error.
    int load_caption_quadrant_layout(norva_database_class* db);
    // Sets the ultrasound diagram series aside into diagram_series: 0, or -1
    // when the study has none.
    int manage_diagrams();

    std::vector<series_tree_ref> current_contents;
    series_tree_ref diagram_series;
    int32_t awaiting_first_image = 0;
    int32_t has_waveforms = 0;
    // The scout window's dock state (0 not decided, 1 undocked, 2 docked)
    // and whether it shows; the display keeps a docked scout's cell free.
    int32_t scout_dock_state = 0;
    int32_t scout_shown = 0;
    // Set when the study must be read again from the database before it is
    // next shown; the screen layout clears it once it has.
    int32_t delayed_refresh = 0;
    int32_t diagram_series_modified = 0;
    norva_semaphore_class fetch_lock{1};
    std::vector<image_tree_ref> gspss_objects;
    std::vector<norva_ref_ptr<dicom_base_data_class>> sr_documents;
    norva_ref_ptr<demographic_layout_list_class> caption_layout{new demographic_layout_list_class};

    // The summary series: made from the last series (number + 1, UID +
    // ".zux") at the tail; -1 when there is one already or no series.
    int create_summary_series(series_tree_ref& out);
    // The series described "Summary Series" (also while unsaved): 0 or -1.
    int get_summary_series(series_tree_ref& out);
    // Writes its row (or reconciles the stored one), stores its new images
    // (copied frames as Secondary Capture objects sent to the public DICOM
    // service) and records "SUMMARY_SAVED", also after a cancel. Without a
    // summary series the stored one's objects are deleted. 0, -1 or the
    // row insert's code.
    int save_summary_series(const summary_save_context& context);
    // One copied frame as a Secondary Capture object: 0, -1 or the failing
    // call's code.
    int save_summary_series_image(image_tree_class& image, const summary_save_context& context);

    // Completion: the series and images read and set up once, by whichever
    // thread (by_main_thread non-zero for the GUI thread) takes fetch_lock
    // first; state 2 leaves the study to the GUI thread. 0 when the study is
    // complete on return or another thread owns it; -1 when reading or
    // set-up failed (what they added is taken out again) or the original
    // order could not be set. regroup_modalities is a list of
    // norva_string_class.
    int get_ready(norva_database_class* db, int by_main_thread, norva_list_class& regroup_modalities);
    // All series and image rows of the study, or with one_series 1 only
    // those of the series with that UID: 0 or the object store's code.
    int retrieve_series_and_images_from_study_ref(norva_database_class* db, long study_ref,
                                                  norva_string_class series_uid, int one_series);
    // Only the rows of that series whose instance UID is listed.
    int retrieve_series_and_images_from_study_ref(norva_database_class* db, long study_ref,
                                                  norva_string_class series_uid,
                                                  const std::vector<norva_string_class>& sop_uids);
    // Image and series set-up, echoes, scouts, diagrams, numbering and
    // regrouping in that order; -1 only when regrouping fails.
    int setup_series_and_images_for_study(norva_database_class* db, norva_list_class& regroup_modalities);
    // Puts the images stored by a refresh in place of their fresh copies;
    // -1 only when a fresh image's series cannot be found.
    int reapply_current_contents_to_study();
    // Each image's place in its series' walk, from 1, as original_order.
    int set_image_original_order();
    // One image row (and its series when new) into a study not fetched yet;
    // series may come back as the series already there. Always 0.
    int add_image_to_tree(qdz_object_class& row, series_tree_ref& series);
    // Moves every series into current_contents (in reverse order) and marks
    // the study not fetched, for a refresh.
    int flush_and_store_current_contents();

    // Gathers over the series in order: images (or series, where said) are
    // appended to out; -1 without a first series or when a series fails.
    int gather_all_changed_window_level_lists(series_image_list& out);
    int gather_all_changed_geometry_lists(series_image_list& out);
    int gather_all_changed_image_user_calibration_lists(series_image_list& out);
    int gather_all_changed_markup_lists(series_image_list& out);
    int gather_all_changed_implant_lists(series_image_list& out);
    // The series with changed tab stops, and those reordered.
    int gather_all_changed_tabstop_lists(std::vector<series_tree_ref>& out);
    int gather_all_changed_reorder_lists(std::vector<series_tree_ref>& out);
    int gather_all_changed_hidden_images(series_image_list& out);
    int gather_all_selected_images(series_image_list& out);
    // Every step-th image of each series, counted from its first.
    int gather_all_images(series_image_list& out, int32_t step = 1);
    int gather_all_series(std::vector<series_tree_ref>& out);
    // The changed hidden states: 0, or -1 at the first failing image.
    int save_all_changed_hidden_images(norva_database_class* db);
    // The windows of the gathered images: one update for each group of
    // images sharing width, centre and inversion; 0, or -1 at the first
    // failing group (earlier groups stay written).
    int save_window_level_list(norva_database_class* db, series_image_list list);

    // Regrouping: the series of each modality in regroup_modalities (a list
    // of norva_string_class) merge into one series, or two when single- and
    // multi-frame images mix; CT studies of the PQ scanner models instead
    // merge by series time when two series share a number. In memory only;
    // 0 (also with nothing to do), -1 with the study as far as it had come.
    int manage_series_regrouping(norva_list_class& regroup_modalities);
    // One modality's merge; pq_key 1 places plain image numbers by number.
    int regroup_modality_series(const norva_string_class& modality, int pq_key);
    // The PQ studies' merge of series in two runs of rising series number,
    // ordered by series time; 0 unchanged when a series time is missing.
    int regroup_series_by_series_time(uint64_t start_ms);

    // Sends one file to the site's public DICOM service: 0 or the failing
    // step's code, logged under log_name (the summary save's by default).
    int send_to_public_service(const char* path, const summary_save_context& context,
                               const char* log_name = nullptr);

private:
    // Whether the study is complete (the line said), tested without the lock.
    bool fetched_already(const char* name);
    // Under fetch_lock: whether the caller is to complete the study; else
    // the line why not.
    bool completion_is_callers(const char* name, int by_main_thread);
    // The select of the study's series and image rows, bound to row.
    int select_series_and_images(const char* name, norva_database_class* db, long study_ref, odbc_stmt_class& stmt,
                                 qdz_object_class& row);
    // Runs step on each series but the clones; failure (after the name)
    // when one fails.
    template <class Step>
    int gather_series(const char* name, const char* failure, Step step);
    void start_open_status_timer();
    // The series at an index, or null.
    series_tree_class* series_at(int32_t index) const;

    int32_t series_retrieved = 0;
    int32_t summary_series_modified = 0;
    std::atomic<int32_t> fetch_state{0};
    int32_t is_open = 1;
    // Start of the elapsed time of the cached open status, in monotonic ms.
    uint64_t open_status_timer = 0;
    int32_t viewed = 0;
    int32_t in_most_recent_stay = 0;
    norva_string_class broker_host;
    int32_t broker_host_updated = 0;
    int32_t from_database = 1;
    int32_t study_setup_triggered = 0;
    norva_ref_ptr<gspss_factory_class> gspss_factory;
    int32_t gspss_factory_initialized = 0;
};

typedef norva_ref_ptr<study_tree_class> study_tree_ref;

int get_study_parent(const series_tree_ref& node, study_tree_ref& out);

// The stream of the timing lines: audit while the station's timing switch
// is on, else service.
norva_log_stream_class& study_timing_stream();

// Reads an image's whole file as a data set, with its transfer syntax UID;
// 0 or -1.
int read_image_ddo(image_tree_ref image, norva_ref_ptr<dicom_base_data_class>& out,
                   norva_string_class& transfer_syntax_uid);
