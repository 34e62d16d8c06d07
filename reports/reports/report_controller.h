// The one object through which the report windows of the five screens
// reach report storage: per screen a manager and the study it was last
// loaded for, each request logged uniformly and answered 0 or -1.
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "base/norva_wide_string.h"
#include "reports/reports/sr_records.h"
#include "reports/reports/sr_report_manager.h"

enum { REPORT_SCREEN_COUNT = 5 };

// What the controller asks of the image controller: the study with a
// reference, and its modality (that of its first series, else its own).
class report_study_source_class {
public:
    virtual ~report_study_source_class() = default;
    // 0 with the modality, -1 when no such study is loaded.
    virtual int get_study_by_ref(int32_t study_ref, norva_string_class& modality) = 0;
};

// What a screen's report window answers the controller: 0, or non-zero on
// failure.
class report_window_class : public norva_refable_class {
public:
    virtual ~report_window_class() = default;
    virtual int get_currently_displayed_report(norva_string_class& report) = 0;
    virtual int update_currently_displayed_report(norva_string_class report) = 0;
    virtual int create_new_report(norva_string_class& report) = 0;
};

// A user-interface text by number: 0 with the text. The program's string
// table unless a test sets another; null puts it back.
using report_text_source = int (*)(uint32_t id, norva_string_class& out);
void set_report_text_source(report_text_source source);

class report_controller_class : public norva_refable_class {
public:
    report_controller_class(norva_database_class* database, report_study_source_class* studies);
    virtual ~report_controller_class();
    report_controller_class(const report_controller_class&) = delete;
    report_controller_class& operator=(const report_controller_class&) = delete;

    virtual int get_currently_displayed_report(int32_t screen, norva_string_class& report);
    virtual int update_currently_displayed_report(int32_t screen, norva_string_class report);
    virtual int create_new_report(int32_t screen, norva_string_class& report);
    virtual int set_report_dialog(int32_t screen, report_window_class* dialog) = 0;

    int study_changed(int32_t screen, int32_t study_ref);
    int get_exams(int32_t screen, norva_list_class& exams);
    int get_reports(int32_t screen, norva_list_class& reports);
    int set_exam_associated_by_ref(int32_t screen, int32_t exam_ref, int32_t associated);
    void clear_exam_associations(int32_t screen);
    int store_report(int32_t screen, norva_ref_ptr<sr_object_class> report);
    int retrieve_report(int32_t screen, sr_object_class* report);
    int remove_report(int32_t screen, sr_object_class* report);
    int get_current_config(int32_t screen, norva_ref_ptr<sr_config_class>& config);
    int create_report_description(int32_t screen, norva_wide_string_class& description);
    int copy_referenced_object_to_cache(int32_t screen, norva_ref_ptr<sr_object_class> object);
    // Every screen's cache, in order 0 to 4: the sum of their results.
    int clear_local_caches();

    int32_t reportable_observation[REPORT_SCREEN_COUNT] = {};
    int32_t current_study_ref(int32_t screen) const;

private:
    // The screen's manager, or null (logged) for a screen outside 0 to 4.
    sr_report_manager_class* manager(const char* name, int32_t screen);

    int32_t current_study_refs_[REPORT_SCREEN_COUNT];
    norva_ref_ptr<sr_report_manager_class> managers_[REPORT_SCREEN_COUNT];
    report_study_source_class* studies_;
};
