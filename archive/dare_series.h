// The archive's series (dare_series) and objects (dare_object): loads by
// key and UID, the series of a received object found or created (submit,
// safe against another station inserting the same series), sends through
// transfer jobs, deletes that hide the copies on one AE, and the sweep that
// removes an object's rows once no location refers to it.
#pragma once
#include <cstdint>

#include "archive/dare_study.h"
#include "archive/qdz_object.h"
#include "base/norva_database.h"
#include "base/norva_string.h"

class dare_series_object_class : public qdz_object_class {
public:
    // A table name other than "dare_series" is read instead of it.
    explicit dare_series_object_class(const char* table_name = nullptr);

    // The row of the key unless the object holds it. 0; 22003 for a key
    // below 1, an empty uid or no row; 22004; the store's code.
    int load_series(norva_database_class* db, int32_t series_ref);
    int load_series(norva_database_class* db, const char* series_uid);
    int32_t series_ref();
};

class dare_series_class : public dare_series_object_class {
public:
    explicit dare_series_class(norva_database_class* db) : db_(db) {}

    // Finds or creates the series of a received object (series and object
    // classes) and sets its two series_refs (0 without a series uid). 0,
    // 22112 for a series of another study, or the counter's or insert's
    // code.
    int submit(qdz_object_class& stored);
    // A transfer job for the series. 0 or a code.
    int send(const char* user_id, int32_t series_ref, int32_t source_ae_ref, int32_t priority, const char* source,
             const char* destination, const char* queue_title, int32_t service_ref_to_notify);
    // Hides the series' visible copies on the AE's volumes of the type,
    // recounts the study there and signals "SERIES_DELETED". 0 or a code.
    int delete_series(const char* user_id, int32_t series_ref, int32_t ae_ref, char volume_type);

private:
    norva_database_class* db_;
};

class dare_object_object_class : public qdz_object_class {
public:
    explicit dare_object_object_class(const char* table_name = nullptr);
    int load_object(norva_database_class* db, int32_t object_ref);
    int32_t object_ref();
};

class dare_object_class : public dare_object_object_class {
public:
    explicit dare_object_class(norva_database_class* db) : study_(db), db_(db) {}

    int send(const char* user_id, int32_t object_ref, int32_t source_ae_ref, int32_t priority, const char* source,
             const char* destination, const char* queue_title, int32_t service_ref_to_notify);
    // Hides every visible copy of the object, recounting and signalling
    // "OBJECT_DELETED" per copy. 0 or a code.
    int delete_object(const char* user_id, int32_t object_ref);
    // Removes the object's rows when no location is left, then recounts the
    // study (removing it when remove_empty_study is set and it is empty).
    // 0, the load's code or 22004.
    int sweep(int32_t object_ref, int remove_empty_study);

private:
    dare_study_class study_;
    norva_database_class* db_;
};

// The kept GENERAL / ORTHO_IMPLANT_EXISTS is read again at the next sweep.
void dare_forget_ortho_implant_setting();
