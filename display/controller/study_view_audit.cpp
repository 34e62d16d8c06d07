#include "shell/seam/display_station.h"
#include "display/controller/study_view_audit.h"

#include "base/norva_log.h"
#include "platform/qeb_event.h"

study_view_audit_class& get_study_view_audit() {
    static study_view_audit_class audit;
    return audit;
}

void study_view_audit_class::add_image_statistics(int32_t study_value, int64_t header_ms, int64_t fetch_ms,
                                                  int64_t kilobytes) {
    study_view_statistics& s = studies_[study_value];
    ++s.images;
    s.header_ms += header_ms;
    s.fetch_ms += fetch_ms;
    s.kilobytes += kilobytes;
}

study_view_statistics study_view_audit_class::statistics(int32_t study_value) const {
    const auto it = studies_.find(study_value);
    return it == studies_.end() ? study_view_statistics() : it->second;
}

int study_view_audit_class::patient_viewed(norva_database_class* db, const char* user_id,
                                           patient_tree_class& patient, int64_t elapsed_ms) {
    static const char name[] = "study_view_audit_class::patient_viewed";
    timing_stream() << name << ": patient " << patient.get_patient_id() << " shown in " << elapsed_ms << " ms"
                    << norva_log_eol;
    if (!db) return 0;
    qeb_event_class events(db);
    const int rc = events.record_stat(user_id, "AUDIT", "PATIENT_VIEWED", 0, 0, nullptr, "PATIENT", 0,
                                      patient.get_patient_id(), nullptr, nullptr, 0, 0,
                                      static_cast<int32_t>(elapsed_ms), nullptr);
    if (rc != 0) norva_log_error() << name << ": could not record the event, code is " << rc << norva_log_eol;
    return rc;
}

void study_view_audit_class::slot_display_started(int32_t screen, int32_t slot) {
    slot_screen_ = screen;
    slot_ = slot;
    norva_timer_start(&slot_timer_);
}

void study_view_audit_class::study_shown(study_tree_class& study) {
    norva_timer_stop(&slot_timer_);
    timing_stream() << "study_view_audit_class::study_shown: study " << study.get_study_ref() << " on screen "
                    << slot_screen_ << " slot " << slot_ << " in " << norva_timer_elapsed_ms(&slot_timer_) << " ms"
                    << norva_log_eol;
}

int study_view_audit_class::end_study(norva_database_class* db, const char* user_id, study_tree_class& study) {
    static const char name[] = "study_view_audit_class::end_study";
    const long ref = study.get_study_ref();
    const study_view_statistics s = statistics(slot_);
    studies_.erase(slot_);
    timing_stream() << name << ": study " << ref << " " << study.get_modality() << " images " << s.images
                    << " fetch " << s.fetch_ms << " ms header " << s.header_ms << " ms " << s.kilobytes << " KB"
                    << norva_log_eol;
    if (!db) return 0;
    qeb_event_class events(db);
    const int rc = events.record_stat(user_id, "AUDIT", "STUDY_VIEWED", 0, 0, nullptr, "STUDY",
                                      static_cast<int32_t>(ref), study.get_study_accession_number(),
                                      study.get_modality(), nullptr, s.images, static_cast<int32_t>(s.kilobytes),
                                      static_cast<int32_t>(s.fetch_ms), nullptr);
    if (rc != 0) norva_log_error() << name << ": could not record the event, code is " << rc << norva_log_eol;
    return rc;
}
