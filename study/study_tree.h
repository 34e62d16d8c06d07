// One study of a patient: its series in series-number order, its lookups
// and attributes, the open status read back from the archive, its
// presentation states, structured reports and report broker host.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_list.h"
#include "base/norva_thread.h"
#include "markup/captions/demographics.h"
#include "study/series_tree.h"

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
    int set_fetch_state(int32_t state) {
        fetch_state = state;
        return 0;
    }
    int32_t get_fetch_state() const { return fetch_state; }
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
    int get_gspss_list_for_image_uid(std::vector<norva_ref_ptr<study_gspss>>& out, const char* sop_instance_uid,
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
    const norva_ref_ptr<study_gspss_factory>& get_gspss_factory() const { return gspss_factory; }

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
    int32_t diagram_series_modified = 0;
    norva_semaphore_class fetch_lock{1};
    std::vector<image_tree_ref> gspss_objects;
    std::vector<norva_ref_ptr<dicom_base_data_class>> sr_documents;
    norva_ref_ptr<demographic_layout_list_class> caption_layout{new demographic_layout_list_class};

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

private:
    void start_open_status_timer();
    // The series at an index, or null.
    series_tree_class* series_at(int32_t index) const;

    int32_t series_retrieved = 0;
    int32_t summary_series_modified = 0;
    int32_t fetch_state = 0;
    int32_t is_open = 1;
    // Start of the elapsed time of the cached open status, in monotonic ms.
    uint64_t open_status_timer = 0;
    int32_t viewed = 0;
    int32_t in_most_recent_stay = 0;
    norva_string_class broker_host;
    int32_t broker_host_updated = 0;
    int32_t from_database = 1;
    int32_t study_setup_triggered = 0;
    norva_ref_ptr<study_gspss_factory> gspss_factory;
    int32_t gspss_factory_initialized = 0;
};

typedef norva_ref_ptr<study_tree_class> study_tree_ref;

int get_study_parent(const series_tree_ref& node, study_tree_ref& out);

// Reads an image's whole file as a data set, with its transfer syntax UID;
// 0 or -1.
int read_image_ddo(image_tree_ref image, norva_ref_ptr<dicom_base_data_class>& out,
                   norva_string_class& transfer_syntax_uid);
