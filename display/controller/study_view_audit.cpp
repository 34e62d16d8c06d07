/*
 * Gathers the times and sizes of images per study cell, and turns a shown patient or a finished
 * study into one event row for the database. The totals and the slot timer have no lock and belong
 * to the calling thread. A row passes through a single gate that either queues it for the writer
 * thread or writes it at once. The queue and the finishing flag are shared with that thread under
 * rows_lock_. A slot has to be started before its study is reported shown or ended, since both use
 * the slot last started.
 */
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
    // The first image of a cell creates a zeroed entry; images of 300 and 500 KB then leave images
    // 2 and kilobytes 800.
    study_view_statistics& s = studies_[study_value];
    ++s.images;
    s.header_ms += header_ms;
    s.fetch_ms += fetch_ms;
    s.kilobytes += kilobytes;
}

study_view_statistics study_view_audit_class::statistics(int32_t study_value) const {
    const auto it = studies_.find(study_value);
    // Looks up with find, so asking about an unknown cell adds no entry, and returns a copy that
    // outlives a later erase.
    return it == studies_.end() ? study_view_statistics() : it->second;
}

namespace {

// What the event store makes of a missing text.
std::string text_of(const char* text) { return text ? text : " "; }

}  // namespace

// Touches no member, so the writer thread and a caller can both use it without rows_lock_, each on
// its own connection.
int study_view_audit_class::write(norva_database_class* db, const event_row& row) {
    qeb_event_class events(db);
    return events.record_stat(row.user_id.c_str(), "AUDIT", row.event_type.c_str(), 0, 0, nullptr,
                              row.object_type.c_str(), row.object_ref, row.identifier.c_str(),
                              row.source.c_str(), nullptr, row.num_objects,
                              row.quantity, row.elapsed_time, nullptr);
}

int study_view_audit_class::record(const char* name, norva_database_class* db, const event_row& row) {
    {
        std::lock_guard<std::mutex> hold(rows_lock_);
        // A row is queued only while the writer is sure to look at the queue again. The 0 then
        // means queued, not stored; a later failure shows only in the writer's log line.
        if (writer_.joinable() && !finishing_) {
            rows_.push_back(row);
            rows_waiting_.notify_one();
            return 0;
        }
    }
    const int rc = write(db, row);
    if (rc != 0) norva_log_error() << name << ": could not record the event, code is " << rc << norva_log_eol;
    return rc;
}

int study_view_audit_class::start_writer(norva_database_class* db) {
    static const char name[] = "study_view_audit_class::start_writer";
    // A second start is refused: assigning to a std::thread that is still joinable would terminate
    // the program.
    if (!db || writer_.joinable()) return -1;
    std::unique_ptr<norva_database_class> own(new norva_database_class);
    own->set_data_source(db->data_source());
    own->set_user(db->user());
    own->set_password(db->password());
    if (own->connect() != 0) {
        norva_log_error() << name << ": no connection of its own, the events are written as they come"
                          << norva_log_eol;
        return -1;
    }
    // The connection and the flag must be in place before the thread starts, as it reads both.
    // Resetting the flag lets a writer start again after finish_writer.
    writer_db_ = std::move(own);
    finishing_ = false;
    writer_ = std::thread([this] { writer_main(); });
    return 0;
}

void study_view_audit_class::writer_main() {
    static const char name[] = "study_view_audit_class::writer_main";
    std::unique_lock<std::mutex> hold(rows_lock_);
    for (;;) {
        rows_waiting_.wait(hold, [this] { return finishing_ || !rows_.empty(); });
        // Being woken with no rows means finishing, so the queue drains first: with three rows
        // waiting, three writes come before this return.
        if (rows_.empty()) return;
        const event_row row = rows_.front();
        rows_.pop_front();
        // The row was copied out so that the lock can be dropped here, and record can go on
        // queueing during the database call.
        hold.unlock();
        const int rc = write(writer_db_.get(), row);
        if (rc != 0)
            norva_log_error() << name << ": could not record the event " << row.event_type << ", code is " << rc
                              << norva_log_eol;
        hold.lock();
    }
}

void study_view_audit_class::finish_writer() {
    if (!writer_.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(rows_lock_);
        finishing_ = true;
        rows_waiting_.notify_one();
    }
    // Joined after the lock is released, because the writer needs it to drain the queue; joining
    // under it would deadlock. The connection closes only afterwards, since the last rows still
    // use it.
    writer_.join();
    writer_db_->disconnect();
    writer_db_.reset();
}

study_view_audit_class::~study_view_audit_class() { finish_writer(); }

int study_view_audit_class::patient_viewed(norva_database_class* db, const char* user_id,
                                           patient_tree_class& patient, int64_t elapsed_ms) {
    static const char name[] = "study_view_audit_class::patient_viewed";
    timing_stream() << name << ": patient " << patient.get_patient_id() << " shown in " << elapsed_ms << " ms"
                    << norva_log_eol;
    if (!db) return 0;
    event_row row;
    row.user_id = text_of(user_id);
    row.event_type = "PATIENT_VIEWED";
    row.object_type = "PATIENT";
    row.identifier = text_of(patient.get_patient_id());
    row.source = text_of(nullptr);
    row.elapsed_time = static_cast<int32_t>(elapsed_ms);
    return record(name, db, row);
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
    // The next study in this slot starts from zero; the totals were copied just before.
    studies_.erase(slot_);
    timing_stream() << name << ": study " << ref << " " << study.get_modality() << " images " << s.images
                    << " fetch " << s.fetch_ms << " ms header " << s.header_ms << " ms " << s.kilobytes << " KB"
                    << norva_log_eol;
    if (!db) return 0;
    event_row row;
    row.user_id = text_of(user_id);
    row.event_type = "STUDY_VIEWED";
    row.object_type = "STUDY";
    row.object_ref = static_cast<int32_t>(ref);
    row.identifier = text_of(study.get_study_accession_number());
    row.source = text_of(study.get_modality());
    row.num_objects = s.images;
    row.quantity = static_cast<int32_t>(s.kilobytes);
    // The event carries the fetch time alone; the header time appears only in the timing line.
    row.elapsed_time = static_cast<int32_t>(s.fetch_ms);
    return record(name, db, row);
}
