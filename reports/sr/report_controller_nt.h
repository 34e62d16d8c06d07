// The report controller's window side: per screen the report window through
// which the report logic reaches what the user sees. Made once at start-up;
// each report window registers itself for its screen as it initialises.
// GUI thread only.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "reports/reports/report_controller.h"

class report_controller_class_nt : public report_controller_class {
public:
    report_controller_class_nt(norva_database_class* database, report_study_source_class* studies);
    ~report_controller_class_nt() override;

    int get_currently_displayed_report(int32_t screen, norva_string_class& report) override;
    // Carries nothing yet: 0, no effect.
    virtual int idle_operation(int32_t screen, const norva_string_class& text);
    int create_new_report(int32_t screen, norva_string_class& report) override;
    // Holds the window for the screen, letting go of the one before; -1
    // (logged) for a screen outside 0 to 4.
    int set_report_dialog(int32_t screen, report_window_class* dialog) override;
    virtual int register_dialog(int32_t screen, report_window_class* dialog);
    int update_currently_displayed_report(int32_t screen, norva_string_class report) override;

    report_window_class* dialog(int32_t screen) const;

private:
    // The screen's window, or null (logged under name) when the screen has
    // none.
    report_window_class* window_for(const char* name, int32_t screen);

    norva_ref_ptr<report_window_class> dialogs_[REPORT_SCREEN_COUNT];
};

// The program's one report controller; null before start-up makes it.
report_controller_class_nt*& the_report_controller();

// The image controller's loaded studies as the report logic asks for them.
class controller_study_source_class : public report_study_source_class {
public:
    int get_study_by_ref(int32_t study_ref, norva_string_class& modality) override;
};

// Start-up's maker: the controller over the station's database and the
// image controller's studies, held as the program's one controller; null
// (logged) without a database.
norva_ref_ptr<report_controller_class> make_station_report_controller();
