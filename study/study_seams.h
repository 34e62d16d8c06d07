// What the study model uses of subsystems that come later, as small
// interfaces: the real classes implement them, tests supply fakes.
#pragma once
#include <cstdint>

#include "archive/dare_object_document.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "imaging/server/norva_predict_file.h"

// A counted object with a virtual destructor: what display code attaches.
class study_counted_class : public norva_refable_class {
public:
    virtual ~study_counted_class() = default;
};

class norva_database_class;
class norva_file_class;
class image_tree_class;

// The archive's cached copies of an object (the file server brings
// the real lookup over voz_location and voz_volume).
class study_location_service {
public:
    virtual ~study_location_service() = default;
    // The best copy on volumes of the type: its path (volume path, a slash
    // unless it ends in one, the ordinal as eight lower-case hex digits),
    // location, volume and file-server AE references; non-zero on failure.
    virtual int find_best_cache_location(norva_database_class* db, int32_t local_ae_ref, int32_t object_ref,
                                         char volume_type, norva_string_class& path, int32_t& location_ref,
                                         int32_t& volume_ref, int32_t& ae_ref) = 0;
    // A cached copy of the object at an ordinal of a volume held by an AE.
    virtual int add_cache_location(norva_database_class* db, int32_t object_ref, int32_t ordinal, int32_t volume_ref,
                                   int32_t ae_ref) = 0;
};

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

// The file-server client: opens a file held by another AE.
class study_file_client {
public:
    virtual ~study_file_client() = default;
    virtual int open_remote(norva_file_class& file, int32_t ae_ref, const char* path, int32_t first_read_size) = 0;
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
    study_location_service* location = nullptr;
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
