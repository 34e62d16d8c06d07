// The station's part in making a teaching file on the site's teaching-file
// server: the server's DICOM service ("TF_Server", public, DICOM, exactly
// one), the address of the server's page for a new teaching file filled
// with the study's values, and, when the server signals the new file's
// identifier, every image of the study's summary series sent to it, each
// carrying the identifier in Patient Position (0018,5100), the window it was
// seen in, and its rotation in a private block, in implicit VR little
// endian. GUI thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "base/norva_wide_string.h"
#include "dicom/data/dicom_data.h"
#include "dicom/toolkit/dtk_ddo.h"
#include "platform/qeb_service.h"
#include "study/image_tree.h"
#include "study/study_tree.h"

constexpr const char TEACHING_FILE_SERVER[] = "TF_Server";
constexpr const char TEACHING_FILE_URL_TEMPLATE[] =
    "http://<HOSTNAME>/newTF?patName=<PATIENT_NAME>&patID=<PATIENT_ID>&age=<PATIENT_AGE>&ageUnits=<PATIENT_AGE_UNITS>"
    "&sex=<PATIENT_SEX>&history=<PATIENT_HISTORY>&refer=<REFERRING_PHYSICIAN>&accNum=<ACCESSION_NUMBER>";
constexpr const char TEACHING_PRIVATE_CREATOR[] = "NORVA PRESENTATION 1.0";

// The values of the page's address as read from the patient and the study.
struct teaching_url_values {
    std::string patient_name, patient_id, patient_sex;
    std::string patient_age, history, referring_physician, accession_number;
};

// The address for those values on that host: every value but the host
// comes out as URL characters alone ("unavailable" when empty). 0.
int compose_teaching_url(const char* host, const teaching_url_values& values, norva_string_class& url);
// The age text's leading number in decimal, and its unit letter ("Y", "M",
// "D" or "unavailable"); both "unavailable" for an empty text.
void teaching_age(const std::string& age, std::string& number, std::string& units);

class vexa_teaching_file_controller_class : public norva_refable_class {
public:
    vexa_teaching_file_controller_class() = default;
    ~vexa_teaching_file_controller_class() = default;

    // Finds the server's service: 0, or -1 (the feature is off; debug line).
    int initialize_teaching_file();
    // The page's address for the study, which is kept for the send: 0 or -1.
    int build_url(study_tree_ref study, norva_wide_string_class& url);
    // Sends the kept study's summary series to the server, stamped with the
    // identifier: 0 when every readable image went and the association
    // closed, else -1. The AE title is not used.
    int handle_teaching_file_signal(norva_string_class teaching_file_id, norva_string_class ae_title);
    // The image's file into data: 0 with its transfer syntax, or -1.
    int read_ddo(image_tree_ref image, dicom_data_class& data, norva_string_class& transfer_syntax_uid);

    int32_t is_initialized() const { return initialized_; }
    const qeb_service_configuration_record& server() const { return server_; }
    const study_tree_ref& current_study() const { return study_; }

private:
    // One image read and stamped for the send into out: 0, 1 when it is
    // skipped, -1 when the send is to end.
    int prepare_image(const image_tree_ref& image, const norva_string_class& teaching_file_id,
                      std::vector<std::unique_ptr<dtk_ddo_class>>& out);
    // The width and centre the image is shown with: 0, or -1 (the send ends).
    int current_window(image_tree_class& image, int32_t& width, int32_t& center);

    qeb_service_configuration_record server_;
    norva_string_class destination_;
    int32_t ae_ref_ = -1;
    norva_string_class ae_title_;
    int32_t initialized_ = 0;
    study_tree_ref study_;
};
