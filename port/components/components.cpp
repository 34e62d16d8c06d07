/*
 * Fills the factory table with the components, pairing each ProgID and class id from components.h
 * with what creates it. Components with code of their own are entered with a maker function from
 * components_internal.h; the others go through register_recording. Nothing is created here, so
 * this has to run before a component is asked for by name.
 */
#include "port/components/components.h"

#include "port/com/dispatch.h"
#include "port/components/components_internal.h"
#include "port/components/recording.h"

namespace port {
namespace components {

void register_components() {
    com::register_factory(db_connect_progid, db_connect_clsid, make_db_connect);
    com::register_factory(jpeg_tools_progid, jpeg_tools_clsid, make_jpeg_tools);
    com::register_factory(scroll_control_progid, scroll_control_clsid, make_scroll_control);
    com::register_factory(xml_document_progid, xml_document_clsid, make_xml_document);
    com::register_factory(web_browser_progid, web_browser_clsid, make_web_browser);
    // The last argument is false for the components without a placeholder window and true for the
    // controls in the table below.
    register_recording(keywords_progid, keywords_clsid, false);
    register_recording(histogram_progid, histogram_clsid, false);
    // A further recording control needs a row here and its two constants in components.h. The rows
    // hold pointers to those constant arrays, which live as long as the program.
    static const struct {
        const char* progid;
        const char* clsid;
    } controls[] = {
        {study_list_progid, study_list_clsid},
        {study_info_progid, study_info_clsid},
        {show_all_comments_progid, show_all_comments_clsid},
        {lut_control_progid, lut_control_clsid},
        {lut_template_progid, lut_template_clsid},
        {series_description_progid, series_description_clsid},
        {snapshot_manager_progid, snapshot_manager_clsid},
        {report_sb_progid, report_sb_clsid},
        {report_sb_template_progid, report_sb_template_clsid},
        {report_progid, report_clsid},
        {sr_viewer_progid, sr_viewer_clsid},
        {teaching_file_progid, teaching_file_clsid},
        {rond_progid, rond_clsid},
        {template_chooser_progid, template_chooser_clsid},
        {qc_control_progid, qc_control_clsid},
        {fixup_control_progid, fixup_control_clsid},
        {implant_manager_progid, implant_manager_clsid},
    };
    for (const auto& c : controls) register_recording(c.progid, c.clsid, true);
    // The study list's start answers true, as the outside control does when
    // it can run.
    register_recording(study_list_progid, study_list_clsid, true, {{0x6003001f, com::variant::boolean(true)}});
    register_recording(print_progid, print_clsid, false);
}

}  // namespace components
}  // namespace port
