// Generated images and query peers for the network tests: small CT images
// written by dump2dcm, a dcmqrscp loaded with them, a wlmscpfs with worklist
// entries, and the identifiers findscu gets from the same peers.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "tests/support/dicom_peer.h"
#include "tests/support/log_capture.h"

class dicom_base_data_class;

struct rq_image_fields {
    std::string patient_name, patient_id, study_uid, accession, study_date, series_uid, sop_uid;
    int rows = 2, columns = 2;
    std::string modality = "CT";
};

// A DICOM file with meta group (explicit VR little endian) with a gradient in its pixels;
// false when dump2dcm failed.
bool rq_write_image(const std::string& path, const rq_image_fields& fields);
// The dcmdump lines of a file's data set (the meta group left out).
std::vector<std::string> rq_dump_data_set(const std::string& path);

// Values of some tags in one identifier, by "gggg,eeee".
typedef std::map<std::string, std::string> rq_identifier;
// The identifiers findscu gets (one per response), read from its -X files.
std::vector<rq_identifier> rq_findscu(const std::string& folder, int port, const std::string& called,
                                      const std::vector<std::string>& options, const std::vector<std::string>& tags);
// The same tags read from our own identifier.
rq_identifier rq_identifier_of(dicom_base_data_class& d, const std::vector<std::string>& tags);

// dcmqrscp (one process per association) with three patients, two studies each, two images per study.
struct rq_qr_peer {
    rq_temp_dir dir;
    rq_process process;
    int port = 0;
    std::vector<rq_image_fields> images;
    bool start();
    // Loaded with these images instead of the three patients.
    bool start(const std::vector<rq_image_fields>& specs);
};

// wlmscpfs under the called title "WLM" with three scheduled steps.
struct rq_worklist_peer {
    rq_temp_dir dir;
    rq_process process;
    int port = 0;
    bool start();
};
