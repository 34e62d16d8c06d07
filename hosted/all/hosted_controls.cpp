/*
 * Ties each control class to the ProgID and class id that port::components defines for it. Each
 * entry goes through register_control, whose maker holds its own copy of the database provider and
 * makes a fresh control per request, so registering builds no control and asks for no connection.
 * The study and report families add theirs through functions of their own, given the same
 * provider.
 */
#include "hosted/all/hosted_controls.h"

#include "hosted/core/hosted_registry.h"
#include "hosted/histogram/histogram_control.h"
#include "hosted/implant/implant_manager.h"
#include "hosted/lut/lut_control.h"
#include "hosted/notes/comments_control.h"
#include "hosted/notes/keywords_component.h"
#include "hosted/qc/fixup_control.h"
#include "hosted/qc/qc_control.h"
#include "hosted/report/report_worksheet.h"
#include "hosted/snaps/series_descriptions.h"
#include "hosted/snaps/snapshot_manager.h"
#include "hosted/study/study_controls.h"
#include "hosted/teach/rond_control.h"
#include "hosted/teach/teaching_file_control.h"
#include "port/components/components.h"

namespace hosted {

namespace pc = port::components;

// A class listed here must be constructible from a database_provider alone, since register_control
// makes it with new T(database). The ProgID and class id of an entry belong together: the control
// is registered under both, so a mismatched pair would tie one class to the names of two.
void register_hosted_controls(const database_provider& database) {
    register_control<snaps::snapshot_manager>(pc::snapshot_manager_progid, pc::snapshot_manager_clsid, database);
    register_control<snaps::series_descriptions>(pc::series_description_progid, pc::series_description_clsid, database);
    register_control<comments_control>(pc::show_all_comments_progid, pc::show_all_comments_clsid, database);
    register_control<keywords_component>(pc::keywords_progid, pc::keywords_clsid, database);
    register_study_controls(database);
    register_control<teach::teaching_file_control>(pc::teaching_file_progid, pc::teaching_file_clsid, database);
    register_control<teach::rond_control>(pc::rond_progid, pc::rond_clsid, database);
    register_control<lut::lut_curve_control>(pc::lut_control_progid, pc::lut_control_clsid, database);
    register_control<lut::lut_template_control>(pc::lut_template_progid, pc::lut_template_clsid, database);
    register_control<implant::implant_manager>(pc::implant_manager_progid, pc::implant_manager_clsid, database);
    register_control<histogram_control>(pc::histogram_progid, pc::histogram_clsid, database);
    register_control<qc::qc_control>(pc::qc_control_progid, pc::qc_control_clsid, database);
    register_control<qc::fixup_control>(pc::fixup_control_progid, pc::fixup_control_clsid, database);
    report::register_report_controls(database);
}

}  // namespace hosted
