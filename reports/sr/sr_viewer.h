// The station's structured-report viewer control: it keeps one report in
// its viewable form and shows it through the web browser control, turned
// into a page by the read-only stylesheet (Display) or the editable one
// (Edit, where each TEXT item's value is an edit box above the page).
// InsertImage adds an IMAGE item; NewReport starts an empty report of the
// study SetStudyRef named, from its archive rows. Registered under the
// viewer's ProgID and both class ids by register_sr_viewer (start-up).
#pragma once
#include <string>

#include "port/com/dispatch.h"

// Replaces the recording stand-in with the station's viewer.
void register_sr_viewer();

// The viewable text of a new report of a study: patient, study and a new
// container with one empty text item; UIDs left for storing to make.
std::string sr_new_report_text(const char* patient_id, const char* patient_name, const char* study_uid,
                               const char* accession, const char* date, const char* time);

// The page's picture sources turned from station paths ("\zelto\...")
// into file URLs under the root folder; other sources are kept.
std::string sr_page_with_local_pictures(const std::string& html);
