// What the study model uses of subsystems that come later, as small
// interfaces: the real classes implement them, tests supply fakes.
#pragma once
#include <cstdint>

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

// The archive records a stored copy touches that are not built yet.
class study_archive_service {
public:
    virtual ~study_archive_service() = default;
    // Recounts a study's objects.
    virtual int count_study(norva_database_class* db, int32_t study_ref) = 0;
    // Removes an object's rows when no location refers to it.
    virtual int sweep_object(norva_database_class* db, int32_t object_ref) = 0;
    // The object document stored for an object; non-zero when there is none
    // or it cannot be read.
    virtual int read_object_document(norva_database_class* db, int32_t object_ref,
                                     norva_ref_ptr<dare_object_document_class>& out) = 0;
};

// The undo controller: the tool that makes a change opens an action, and the
// image adds the entry of one attribute with the value it held.
class study_undo_service {
public:
    virtual ~study_undo_service() = default;
    virtual void begin_action() = 0;
    virtual void end_action() = 0;
    virtual int is_action_in_progress() = 0;
    virtual void add_entry_to_current_action(image_tree_class& image, const char* attribute, double old_value) = 0;
};

// What is wired in at start-up; null services are skipped.
struct study_services {
    study_archive_service* archive = nullptr;
    // Where the study's audit events are recorded (null: not recorded).
    norva_database_class* database = nullptr;
    study_undo_service* undo = nullptr;
    // Opens the files of other AEs when requests are planned again: the
    // station's file-server client.
    norva_file_opener_class* file_opener = nullptr;
    // Set when a user logs in; empty before.
    norva_string_class current_user;
};
study_services& study_get_services();
