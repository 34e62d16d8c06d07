// What the study model uses of subsystems that come later, as small
// interfaces: the real classes implement them, tests supply fakes.
#pragma once
#include <cstdint>
#include <vector>

#include "archive/dare_object_document.h"
#include "base/norva_file_opener.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"

// A counted object with a virtual destructor: what display code attaches.
class study_counted_class : public norva_refable_class {
public:
    virtual ~study_counted_class() = default;
};

class norva_database_class;
class image_tree_class;
class ip_image_server_class;
class query_image_parameters_class;
class image_user_calibration_class;
class base_caption_item_class;
class dicom_base_data_class;
// The undo controller: the tool that makes a change opens an action, and the
// image adds the entry of one attribute with the value it held.
class study_undo_service {
public:
    virtual ~study_undo_service() = default;
    virtual void begin_action() = 0;
    virtual void end_action() = 0;
    virtual int is_action_in_progress() = 0;
    virtual void add_entry_to_current_action(image_tree_class& image, const char* attribute, double old_value) = 0;
    // Forgets every action, ending the one in progress.
    virtual void clear_history() = 0;
    // One caption item's entry: its index, its copy (null for none) and the
    // change kind; to the action in progress, or with previous 1 to the last
    // one ended.
    virtual void add_caption_entry(image_tree_class& image, int32_t index,
                                   const norva_ref_ptr<base_caption_item_class>& copy, int32_t change,
                                   int previous) = 0;
};

// One grey-scale presentation state that the factory read.
class study_gspss : public study_counted_class {
public:
    virtual const char* get_presentation_creation_date() = 0;
    virtual const char* get_presentation_creation_time() = 0;
};

// A study's presentation states: each data set handed in is read and kept.
class study_gspss_factory : public norva_refable_class {
public:
    virtual ~study_gspss_factory() = default;
    // 0, or non-zero (the factory's own line) when it is no readable state.
    virtual int add_gspss(dicom_base_data_class& data_set) = 0;
    // Appends the kept states that reference the instance with all frames
    // or with this frame (counted from 1).
    virtual int get_gspss_for_image(const char* sop_instance_uid, int32_t frame,
                                    std::vector<norva_ref_ptr<study_gspss>>& out) = 0;
};

// Reads and writes an image's part of its object document.
class study_document_handler {
public:
    virtual ~study_document_handler() = default;
    // Fills the image from the document's element for the frame: markup
    // items into its stored markup list, collimation and implants.
    virtual int fill_image(dare_object_document_class& document, image_tree_class& image, int32_t frame) = 0;
    virtual int save_markup(dare_object_document_class& document, image_tree_class& image) = 0;
    virtual int save_implants(dare_object_document_class& document, image_tree_class& image) = 0;
    virtual int save_user_calibration(dare_object_document_class& document, image_tree_class& image,
                                      const char* user) = 0;
    virtual int get_image_user_calibration(dare_object_document_class& document, image_tree_class& image,
                                           const char* user, norva_ref_ptr<image_user_calibration_class>& out) = 0;
    // Writes the source image's values kept in the document's summary-study
    // element into a header in memory; 0, or non-zero when it could not.
    virtual int write_summary_values(dare_object_document_class& document, dicom_base_data_class& header) {
        return -1;
    }
};

// What an image's presentation set-up asks of the image controller.
class study_presentation_host {
public:
    virtual ~study_presentation_host() = default;
    // The display parameters of the logged-in user; null when there are none.
    virtual query_image_parameters_class* get_query_image_parameters() = 0;
    virtual ip_image_server_class* get_image_server() = 0;
    // The screen formats an image's cell may be shown in: the current one
    // first.
    virtual void get_screen_formats(std::vector<int32_t>& out) = 0;
    // The user's "apply presets" for a modality and body part: 1 or 0, -1
    // when they cannot be resolved.
    virtual int apply_presets(const char* modality, const char* body_part) = 0;
};

// The main window's progress dialog, for long saves on the GUI thread.
class study_progress {
public:
    virtual ~study_progress() = default;
    virtual void open(int32_t steps, const char* caption) = 0;
    virtual void show_text(const char* text) = 0;
    // One step, keeping the window messages flowing: 1 when the user
    // cancelled, else 0.
    virtual int step() = 0;
    virtual void close() = 0;
};

class study_sorting_class;

// What is wired in at start-up; null services are skipped.
struct study_services {
    // Where the study's audit events are recorded (null: not recorded).
    norva_database_class* database = nullptr;
    study_undo_service* undo = nullptr;
    // Opens the files of other AEs when requests are planned again: the
    // station's file-server client.
    norva_file_opener_class* file_opener = nullptr;
    // Set when a user logs in; empty before.
    norva_string_class current_user;
    // This station's AE reference.
    int32_t local_ae_ref = -1;
    // Makes each database study's presentation-state factory (null: none).
    norva_ref_ptr<study_gspss_factory> (*make_gspss_factory)() = nullptr;
    study_document_handler* document_handler = nullptr;
    // The station's edition and timing switches, set at start-up.
    int32_t vantrel_edition = 0;
    int32_t timing_switch = 0;
    study_presentation_host* presentation = nullptr;
    // The station's series and image sort, once its rules are loaded.
    study_sorting_class* sorting = nullptr;
    study_progress* progress = nullptr;
};
study_services& study_get_services();
