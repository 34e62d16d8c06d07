// What the station records of a viewing: per study cell (by its value),
// the images shown with their fetch and header times and sizes; the patient-viewed event with the
// time the patient took to show; and, as the display log of each study,
// "STUDY_VIEWED" once the study's group of screens has shown it. Timing
// lines follow the timing switch (audit stream on, service stream off).
// GUI thread only, but for the writer: once started, the events go to the
// database on a thread and connection of their own, so that a display never
// waits for their commit.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/norva_database.h"
#include "base/norva_elapsed.h"
#include "base/norva_string.h"
#include "study/patient_tree.h"
#include "study/study_tree.h"

struct study_view_statistics {
    int32_t images = 0;
    int64_t fetch_ms = 0;
    int64_t header_ms = 0;
    int64_t kilobytes = 0;
};

class study_view_audit_class {
public:
    // One image of the study cell shown; other cells' entries are left
    // alone.
    void add_image_statistics(int32_t study_value, int64_t header_ms, int64_t fetch_ms, int64_t kilobytes);
    // The cell's entry (empty when it has none).
    study_view_statistics statistics(int32_t study_value) const;

    // "PATIENT_VIEWED" with the milliseconds the patient took: 0, or the
    // event store's code (logged). Queued while the writer runs.
    int patient_viewed(norva_database_class* db, const char* user_id, patient_tree_class& patient, int64_t elapsed_ms);

    // The timing log of a study's display: a slot starts, the study is
    // first shown, and its group has shown it: "STUDY_VIEWED" with the
    // modality, the fetch time and the image count of the slot last
    // started, whose entry then goes.
    void slot_display_started(int32_t screen, int32_t slot);
    void study_shown(study_tree_class& study);
    int end_study(norva_database_class* db, const char* user_id, study_tree_class& study);

    // Starts the writer on a connection of its own to db's data source: 0,
    // or -1 (logged), the events then written at once on the caller's
    // database as before.
    int start_writer(norva_database_class* db);
    // Writes the events queued and ends the writer; later events are
    // written at once. The station calls it before its database closes.
    void finish_writer();
    ~study_view_audit_class();

private:
    struct event_row {
        std::string user_id, event_type, object_type, identifier, source;
        int32_t object_ref = 0, num_objects = 0, quantity = 0, elapsed_time = 0;
    };
    // Queues the row for the writer, or writes it on db: 0, or the event
    // store's code (logged under the caller's name).
    int record(const char* name, norva_database_class* db, const event_row& row);
    static int write(norva_database_class* db, const event_row& row);
    void writer_main();

    std::map<int32_t, study_view_statistics> studies_;
    norva_timer slot_timer_ = {};
    int32_t slot_screen_ = -1, slot_ = -1;

    std::unique_ptr<norva_database_class> writer_db_;
    std::thread writer_;
    std::mutex rows_lock_;
    std::condition_variable rows_waiting_;
    std::deque<event_row> rows_;
    bool finishing_ = false;
};

// The program's one recorder.
study_view_audit_class& get_study_view_audit();
