// What each AE of the site may do over DICOM (table dare_ae beside qeb_ae),
// read from the cache "DARE_AES", and the choice of the AE that sends a
// study to a destination: the destination pulling it through the archive's
// file server, the local AE, or the AE of the site that holds the study and
// that the destination prefers most.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "platform/qeb_service.h"

// One AE's capabilities; the defaults are those of an AE without a row.
class dare_dicom_capability_record : public norva_refable_class {
public:
    int32_t ae_ref = 0;
    norva_string_class ae_title;
    int32_t selected = 0;
    int32_t can_transmit = 0;
    int32_t send_multiframe = 1;
    int32_t send_storage_commit = 0;
    int32_t send_key_images_only = 0;
    int32_t can_query_retrieve = 0;
    int32_t query_cache_only = 1;
    int32_t can_print = 0;
    norva_string_class printer_type;
    int32_t can_his = 0;
    int32_t can_query_users = 0;
    int32_t allow_cstore = 1;
    norva_string_class dicom_validation = "NONE";
    int32_t allow_cfind = 1;
    int32_t allow_cmove = 1;
    int32_t is_pacs = 0;
    int32_t is_acquisition = 1;
    int32_t station_ref = 0;
    int32_t open_study_timeout = 0;
    int32_t is_review = 0;
    // False only when stored "F" or "f": an empty column keeps it true.
    int32_t communicate_lei_only = 1;
};

class dare_ae_class {
public:
    // The record starts as the defaults and becomes the AE's row. 0; 22003
    // for an ae_ref not cached, 20003 when it is the one missed last time;
    // or the loader's code. A missing row is never created.
    static int get_dicom_capability_parameters(norva_database_class* db, int32_t ae_ref,
                                               dare_dicom_capability_record& record);
};

// Reads the capabilities when "DARE_AES" is no longer valid: 0 or 22004.
int freshen_dicom_capabilitys(norva_database_class* db);

// Who runs the send of a study: on entry source_ae_ref is the local AE; on
// return it is the AE whose queue gets the job, and job_type is "COPY" when
// the destination pulls the study. 0, 22001 when the study is nowhere, the
// destination is not configured or no AE can send it, or the code of a
// lookup. A failure leaves job_type as it was.
int find_better_job_parameters(norva_database_class* db, int32_t study_ref, const char* queue_title,
                               const char* destination_title, int32_t* source_ae_ref, norva_string_class& job_type);
// The first SCU service of an AE in the set, replaced only by one that the
// destination prefers more: 0, or 22001 when none is in the set.
int assign_to_remote_ae(norva_database_class* db, const qeb_service_configuration_list& services,
                        const std::vector<int32_t>& set, int32_t* ae_ref, int32_t destination_ae_ref);
// The AE whose queue updates a linked database for the study; 0 when none
// qualifies. 0 or the code of a lookup.
int find_best_parameters_for_linked_update(norva_database_class* db, int32_t study_ref,
                                           const char* destination_title, int32_t* ae_ref);
// The first service of the host with a process and an AE title: 0, or
// 22001 with ae_ref 0.
int dare_get_host_ae(norva_database_class* db, const char* host, int32_t* ae_ref, norva_string_class& ae_title);
// 0, 20003 when no AE has the title, 20004.
int dare_get_ae_ref_by_title(norva_database_class* db, const char* ae_title, int32_t* ae_ref);
// Appends the first column of every row of the statement; the study_ref
// form appends a marker to the text and binds the study_ref to it. 0 or
// 22004.
int dare_load_ae_ref_set(norva_database_class* db, const char* text, std::vector<int32_t>& out);
int dare_load_ae_ref_set(norva_database_class* db, const char* text, int32_t study_ref, std::vector<int32_t>& out);
