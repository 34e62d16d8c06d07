// What the study model uses of subsystems that come later, as small
// interfaces: the real classes implement them, tests supply fakes.
#pragma once
#include <cstdint>
#include <vector>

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
class base_caption_item_class;
// One undo entry: the whole value of one attribute as it was. Applying it
// puts that value back and keeps the one it replaced, so the same entry,
// applied again, reverses itself (undo, then redo).
class study_undo_entry : public norva_refable_class {
public:
    virtual ~study_undo_entry() = default;
    // The attribute the entry holds ("window_level", "caption", ...).
    virtual const char* get_attribute() const = 0;
    virtual int apply() = 0;
};
typedef norva_ref_ptr<study_undo_entry> study_undo_entry_ref;

// The undo controller: the tool that makes a change opens an action, and the
// image adds the entry of each attribute it changes.
class study_undo_service {
public:
    virtual ~study_undo_service() = default;
    virtual void begin_action() = 0;
    virtual void end_action() = 0;
    virtual int is_action_in_progress() = 0;
    virtual void add_entry_to_current_action(const study_undo_entry_ref& entry) = 0;
    // To the last action ended (a change that belongs with it).
    virtual void add_entry_to_previous_action(const study_undo_entry_ref& entry) = 0;
    // Forgets every action, ending the one in progress.
    virtual void clear_history() = 0;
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

// The logged-in user's rights on what other users own.
class study_rights {
public:
    virtual ~study_rights() = default;
    // 1 when the user may change or delete the markup other users own on
    // the image's study; else 0 (logged).
    virtual int may_change_others_markup(image_tree_class& image) = 0;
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
    // The station's edition and timing switches, set at start-up.
    int32_t vantrel_edition = 0;
    int32_t timing_switch = 0;
    study_presentation_host* presentation = nullptr;
    // The station's series and image sort, once its rules are loaded.
    study_sorting_class* sorting = nullptr;
    study_progress* progress = nullptr;
    // Null: nobody holds a right.
    study_rights* rights = nullptr;
};
study_services& study_get_services();
