// Structured reports between their data sets and XML: the raw form (one
// dicom_attribute per element, by group, element and the toolkit's VR
// name; sequence_item per item) and the viewable form the viewer works on,
// turned into each other by two stylesheets whose texts the owner gives.
// The edits storing a report needs work on the viewable text in place: on
// success the text is replaced by the edited document, on failure it stays.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "dicom/toolkit/dtk_ddo.h"
#include "port/components/xml_document.h"
#include "reports/sr/sr_view_reader.h"
#include "reports/sr/xml_dom.h"
#include "study/study_tree.h"

extern const char k_sr_basic_text_class[];

// The diagnostic copies of a report's XML and data set: written only when
// the registry value "sr diagnostic copies" is "1", into the private folder
// "\zelto\dicom-sr\diagnostics\" (made 0700, refused when it is a link, not
// a folder, someone else's or open to others). path receives the local path
// of the file name there: 0, or -1 when none should be written.
int sr_diagnostic_path(const char* file_name, std::string& path);

// A report data set of a study's list as the toolkit's object: a data
// object over the same values (shared, not copied), in its own syntax so
// that nothing is encoded again; null for no data set.
std::unique_ptr<dtk_ddo_class> sr_report_ddo(dicom_base_data_class* data);

// The elements and items to_xml writes of one report at most: a report past
// it is refused rather than hold the thread that shows it.
constexpr int32_t sr_max_xml_elements = 50000;

// What a walk of a data set writes (sr_converter.cpp).
struct sr_walk;

// An element as the raw form has it: its tag, and its group, element and
// vr when it has them.
struct sr_raw_element {
    std::string tag, group, element, vr;
    bool has_group = false, has_element = false, has_vr = false;
};

// True for the text of the station's own raw_to_viewable.xsl, whose
// viewable form to_xml writes itself, beside the raw one, instead of
// running it.
bool sr_is_station_viewable_sheet(const char* text);
// The same for viewable_to_raw.xsl, whose result to_dicom reads off the
// viewable document.
bool sr_is_station_raw_sheet(const char* text);

class dicom_sr_converter_class : public norva_refable_class {
public:
    dicom_sr_converter_class(const char* raw_to_viewable, const char* viewable_to_raw, const char* jpeg_folder);
    ~dicom_sr_converter_class();

    void set_screen_number(int32_t screen) { screen_number_ = screen; }
    // The database the UIDs are drawn from (the station's when unset).
    void set_database(norva_database_class* db) { db_ = db; }

    int to_xml(dtk_ddo_class& ddo, norva_string_class& out);
    int to_dicom(const char* xml, dtk_ddo_class& ddo);
    int update_predecessor_documents_sequence(study_tree_ref study, norva_string_class& xml);
    int generate_new_uid(const char* xpath, norva_string_class& xml);
    int generate_new_sop_instance_uid(norva_string_class& xml);
    int generate_new_series_instance_uid(norva_string_class& xml);
    int update_sop_class_uid(const char* uid, norva_string_class& xml);
    int update_sop_class_uid_to_basic_text(norva_string_class& xml);
    // 1 finalised, 0 not, -1 when the text is not a document.
    int get_is_finalized(const char* xml);
    int edit_report(norva_string_class& xml);
    int convert_image(const char* uid, norva_string_class& path);
    int transform(const char* source, const char* stylesheet, norva_string_class& out);
    int xml_transform_raw_format_to_viewable_format(const char* source, norva_string_class& out);
    int xml_transform_viewable_format_to_raw_format(const char* source, norva_string_class& out);
    // The thumbnail path of each image item of the viewable document.
    int create_image_paths(_xmlDoc* doc);
    // The same for the viewable text the walk wrote.
    void image_paths(sr_walk& walk);
    void print_parse_error(xml_dom_document& doc, const char* name);

    // The JPEG files this converter wrote (local paths), for the owner's clean-up.
    const std::vector<std::string>& written_files() const { return written_; }

    // The raw form's elements of a data set or item, appended to the
    // walk's raw text (and, beside it, to its viewable text).
    int iterate_ddo(dtk_ddo_class& ddo, bool item, sr_walk& walk);
    int iterate_ddo_sequence(dtk_seq_class& sequence, uint32_t tag, sr_walk& walk);
    // The raw form's element into target: an element of the raw text, or
    // (viewable) of the viewable text as the station's own viewable_to_raw.xsl
    // makes it raw.
    int iterate_xml(_xmlNode* element, bool viewable, dtk_ddo_class& target);
    int iterate_xml_sequence(_xmlNode* element, bool viewable, dtk_seq_class& sequence);

private:
    // The source text parsed: 0, or -1 (logged).
    int parse(const char* source, port::components::xml_doc_ptr& doc);
    // The same with the text as the parser takes it (prepared).
    int parse(const char* source, std::string_view prepared, port::components::xml_doc_ptr& doc);
    // The document transformed by the stylesheet, compiled once per
    // converter: 0 with the result, or -1 (logged).
    int apply(_xmlDoc* doc, const norva_string_class& stylesheet,
              std::unique_ptr<port::components::xml_stylesheet>& compiled, port::components::xml_doc_ptr& out);
    // What an element is in the raw form: false when the stylesheet leaves
    // it out (top: the document's element).
    bool raw_of(_xmlNode* n, bool viewable, bool top, sr_raw_element& out);
    // The raw element's text: its own and its kept descendants'.
    void raw_text(_xmlNode* n, bool viewable, std::string& out);
    int iterate_xml(_xmlNode* element, bool viewable, const sr_raw_element& raw, dtk_ddo_class& target);
    // A new document holding the text: 0, or -1 with the lines of name.
    int load(const char* xml, xml_dom_document& doc, const char* name);
    norva_database_class* database();
    void remember(const char* station_path);
    // One more element or item for to_xml: false, logged as name's, past the limit.
    bool room_for_element(const char* name);

    norva_string_class raw_to_viewable_;
    norva_string_class viewable_to_raw_;
    norva_string_class jpeg_folder_;
    std::unique_ptr<port::components::xml_stylesheet> to_viewable_, to_raw_;
    // The viewable names of raw_to_viewable.xsl's tables when it is the
    // station's own, by group and element: elements', and their items'.
    bool station_view_ = false;
    std::unordered_map<uint32_t, std::string> view_names_, view_items_;
    std::unique_ptr<sr_walk> walk_;
    bool station_raw_ = false;
    std::unordered_map<std::string, std::string> raw_rows_, raw_items_;
    // Reads the viewable text of the station's own stylesheet into the
    // data set's bytes, kept here from one report to the next.
    sr_view_reader view_reader_;
    std::vector<unsigned char> encoded_;
    int32_t screen_number_ = 0;
    int32_t elements_left_ = sr_max_xml_elements;
    norva_database_class* db_ = nullptr;
    std::vector<std::string> written_;
};
