#include "reports/sr/sr_converter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "archive/dare_site.h"
#include "dicom/data/dicom_vr.h"
#include "base/norva_log.h"
#include "platform/qeb_dialect.h"
#include "port/core/file_modes.h"
#include "port/core/paths.h"
#include "reports/sr/sr_image_handler.h"
#include "shell/seam/display_station.h"

using port::afx::CString;

const char k_sr_basic_text_class[] = "1.2.840.10008.5.1.4.1.1.88.11";

namespace {

const char k_registry_key[] = "SOFTWARE\\Brek\\Zelto 4";

bool same(const CString& a, const char* b) { return norva_string_class(a.GetString()) == b; }

// One to four hexadecimal digits and nothing else.
bool hex16(const char* text, uint32_t& out) {
    size_t n = 0;
    out = 0;
    for (const char* p = text; *p; ++p, ++n) {
        const char c = *p;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F'            ? c - 'A' + 10
                                                            : -1;
        if (digit < 0 || n >= 4) return false;
        out = out * 16 + static_cast<uint32_t>(digit);
    }
    return n > 0;
}

uint32_t tag_of(uint32_t group, uint32_t element) { return (group << 16) | (element & 0xFFFF); }

// The length and, when there is one, the SOP instance UID of a report:
// what the log may say of it instead of its body.
std::string describe(const char* xml) {
    std::string text = xml ? xml : "";
    std::string out = "(" + std::to_string(text.size()) + " characters";
    const size_t at = text.find("<sop_instance_uid>");
    if (at != std::string::npos) {
        const size_t from = at + std::strlen("<sop_instance_uid>");
        const size_t end = text.find('<', from);
        const std::string uid = text.substr(from, end == std::string::npos ? 0 : end - from);
        if (sr_uid_is_plain(uid.c_str())) out += ", sop_instance_uid " + uid;
    }
    return out + ")";
}

void save_copy(xml_dom_document& doc, const char* file) {
    std::string path;
    if (sr_diagnostic_path(file, path) == 0) doc.save(path.c_str());
}

}  // namespace

int sr_diagnostic_path(const char* file_name, std::string& path) {
    static const char name[] = "sr_diagnostic_path";
    norva_string_class flag;
    if (get_registry_string(QEB_HKEY_LOCAL_MACHINE, k_registry_key, "sr diagnostic copies", flag) != 0 ||
        flag != "1")
        return -1;
    const std::string folder = port::map_path("\\zelto\\dicom-sr\\diagnostics");
    if (folder.empty()) return -1;
    if (port::make_local_folders(folder.substr(0, folder.rfind('/')), 0700) != 0) return -1;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        norva_log_error() << name << ": could not create " << folder << norva_log_eol;
        return -1;
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0) {
        norva_log_error() << name << ": " << folder << " is not a private folder of this user, no copy written"
                          << norva_log_eol;
        return -1;
    }
    path = folder + "/" + file_name;
    return 0;
}

std::unique_ptr<dtk_ddo_class> sr_report_ddo(dicom_base_data_class* data) {
    if (!data) return nullptr;
    const int32_t vr = data->get_vr_type(), order = data->get_byte_order();
    const char* syntax = vr == DICOM_IMPLICIT_VR        ? "1.2.840.10008.1.2"
                         : order == DICOM_LITTLE_ENDIAN ? "1.2.840.10008.1.2.1"
                                                        : "1.2.840.10008.1.2.2";
    auto* copy = new dicom_data_class(order, vr);
    *static_cast<dicom_base_data_class*>(copy) = *data;
    return std::unique_ptr<dtk_ddo_class>(new dtk_ddo_class(copy, syntax, 1));
}

dicom_sr_converter_class::dicom_sr_converter_class(const char* raw_to_viewable, const char* viewable_to_raw,
                                                   const char* jpeg_folder)
    : raw_to_viewable_(raw_to_viewable ? raw_to_viewable : ""),
      viewable_to_raw_(viewable_to_raw ? viewable_to_raw : ""),
      jpeg_folder_(jpeg_folder ? jpeg_folder : "") {}

dicom_sr_converter_class::~dicom_sr_converter_class() = default;

norva_database_class* dicom_sr_converter_class::database() {
    return db_ ? db_ : get_display_station().database();
}

void dicom_sr_converter_class::remember(const char* station_path) {
    const std::string local = port::map_path(station_path);
    if (local.empty()) return;
    for (const std::string& p : written_)
        if (p == local) return;
    written_.push_back(local);
}

void dicom_sr_converter_class::print_parse_error(xml_dom_document& doc, const char* name) {
    xml_dom_parse_error error;
    if (!doc.parseError(error)) return;
    norva_log_error() << name << ": error parsing xml." << norva_log_eol;
    norva_log_error() << name << ":             Line: " << static_cast<int32_t>(error.line()) << norva_log_eol;
    norva_log_error() << name << ":           Reason: " << error.reason().GetString() << norva_log_eol;
    norva_log_error() << name << ":         Position: " << static_cast<int32_t>(error.linepos()) << norva_log_eol;
    // The source line is part of the report: only its length is told.
    norva_log_error() << name << ":           Source: (" << error.srcText().GetLength() << " characters)"
                      << norva_log_eol;
}

int dicom_sr_converter_class::load(const char* xml, xml_dom_document& doc, const char* name) {
    if (!doc.create()) {
        norva_log_error() << name << ": could not create dispatch interface for MSXML2.DOMDocument for source document."
                          << norva_log_eol;
        return -1;
    }
    if (!doc.loadXML(xml)) {
        print_parse_error(doc, name);
        norva_log_error() << name << ": could not load xml from string: " << describe(xml) << norva_log_eol;
        return -1;
    }
    return 0;
}

// ---- data set to XML ----

int dicom_sr_converter_class::to_xml(dtk_ddo_class& ddo, norva_string_class& out) {
    static const char name[] = "dicom_sr_converter_class::to_xml";
    xml_dom_document doc;
    if (!doc.create()) {
        norva_log_error() << name << ": could not create dispatch interface for MSXML.DOMDocument." << norva_log_eol;
        return -1;
    }
    norva_string_class sop_class;
    ddo.get_string(0x00080016, sop_class);
    if (sop_class == "1.2.840.10008.5.1.4.1.1.88.22") {
        norva_log_debug() << name << ": unsupported sop class, dicom sr is 'ENHANCED'." << norva_log_eol;
        return 0;
    }
    if (sop_class == "1.2.840.10008.5.1.4.1.1.88.33") {
        norva_log_error() << name << ": unsupported sop class, dicom sr is 'COMPREHENSIVE', can't continue with conversion."
                          << norva_log_eol;
        return 0;
    }
    if (sop_class != k_sr_basic_text_class) {
        norva_log_error() << name << ": unsupported sop class, dicom sr is unknown '" << sop_class
                          << "', can't continue with conversion." << norva_log_eol;
        return 0;
    }
    norva_log_debug() << name << ": supported sop class, dicom sr is 'BASIC'." << norva_log_eol;
    // The walk names the report's own elements by the class the header gives.
    if (!ddo.get_sop_class_uid()[0]) ddo.set_sop_class_uid(sop_class.text());
    elements_left_ = sr_max_xml_elements;
    xml_dom_element root;
    if (!doc.createElement("dicom_sr", root) || !doc.appendChild(root) ||
        !root.setAttribute("sop_class_uid", sop_class.text()))
        return -1;
    if (iterate_ddo(ddo, false, doc, root) != 0) return -1;
    const CString raw = root.xml();
    if (xml_transform_raw_format_to_viewable_format(raw.GetString(), out) != 0) {
        norva_log_error() << name << ": could not transform xml from raw (gr,el) format to viewable (curator) format."
                          << norva_log_eol;
        return -1;
    }
    if (!doc.loadXML(out.text())) {
        print_parse_error(doc, name);
        norva_log_error() << name << ": could not load xml from string: " << describe(out.text()) << norva_log_eol;
        return -1;
    }
    create_image_paths(doc);
    out = doc.xml().GetString();
    return 0;
}

bool dicom_sr_converter_class::room_for_element(const char* name) {
    if (--elements_left_ >= 0) return true;
    norva_log_error() << name << ": the report has more than " << sr_max_xml_elements
                      << " elements and items: not converted." << norva_log_eol;
    return false;
}

int dicom_sr_converter_class::iterate_ddo(dtk_ddo_class& ddo, bool item, xml_dom_document& doc,
                                          xml_dom_element& parent) {
    static const char name[] = "dicom_sr_converter_class::iterate_ddo";
    std::unique_ptr<dtk_ddo_iterator_class> it;
    if (item) {
        it.reset(new dtk_ddo_iterator_class(static_cast<dtk_item_class&>(ddo)));
        // An item the walk cannot enter is written empty.
        if (it->descend() != 0) return 0;
    } else {
        it.reset(new dtk_ddo_iterator_class(ddo));
    }
    uint32_t tag = 0;
    char vr[32];
    while (it->over(tag, vr, sizeof vr) == DTK_OK) {
        // Item and delimitation tags belong to the walk, not to the report.
        if ((tag >> 16) == 0xFFFE) continue;
        if (!room_for_element(name)) return -1;
        char group[8], element[8];
        std::snprintf(group, sizeof group, "%04X", tag >> 16);
        std::snprintf(element, sizeof element, "%04X", tag & 0xFFFF);
        xml_dom_element node;
        if (!doc.createElement("dicom_attribute", node) || !parent.appendChild(node) ||
            !node.setAttribute("group", group) || !node.setAttribute("element", element) ||
            !node.setAttribute("vr", vr))
            return -1;
        const std::string v = vr;
        char text[64] = "";
        if (v == "SQ") {
            dtk_seq_class sequence;
            if (ddo.get_sequence(tag, sequence) != DTK_OK || iterate_ddo_sequence(sequence, doc, node) != 0) {
                norva_log_error() << name << ": could not iterate over ddo sequence." << norva_log_eol;
                return -1;
            }
            continue;
        }
        if (v == "UNKNOWN") {
            norva_log_error() << name << ": unknown vr, can't get value, tag is (" << group << "," << element << ")."
                              << norva_log_eol;
            continue;
        }
        if (v == "FD") {
            double d = 0;
            ddo.get_double(tag, d);
            std::snprintf(text, sizeof text, "%g", d);
            node.put_text(text);
        } else if (v == "FL") {
            float f = 0;
            ddo.get_float(tag, f);
            std::snprintf(text, sizeof text, "%g", static_cast<double>(f));
            node.put_text(text);
        } else if (v == "SL" || v == "UL") {
            int32_t l = 0;
            ddo.get_long(tag, l);
            std::snprintf(text, sizeof text, "%u", static_cast<uint32_t>(l));
            node.put_text(text);
        } else if (v == "SS" || v == "US" || v == "US_OR_SS") {
            uint16_t s = 0;
            ddo.get_ushort(tag, s);
            std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(s));
            node.put_text(text);
        } else {
            norva_string_class s;
            ddo.get_binary_string(tag, s);
            node.put_text(s.text());
        }
    }
    return 0;
}

int dicom_sr_converter_class::iterate_ddo_sequence(dtk_seq_class& sequence, xml_dom_document& doc,
                                                   xml_dom_element& parent) {
    static const char name[] = "dicom_sr_converter_class::iterate_ddo_sequence";
    dtk_item_class item;
    item.set_sop_class_uid(k_sr_basic_text_class);
    while (sequence.next_item(item) == DTK_OK) {
        if (!room_for_element(name)) return -1;
        xml_dom_element node;
        if (!doc.createElement("sequence_item", node) || !parent.appendChild(node) ||
            iterate_ddo(item, true, doc, node) != 0) {
            norva_log_error() << name << ": could not iterate sequence item." << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

// ---- XML to data set ----

int dicom_sr_converter_class::to_dicom(const char* xml, dtk_ddo_class& ddo) {
    static const char name[] = "dicom_sr_converter_class::to_dicom";
    norva_string_class raw;
    if (xml_transform_viewable_format_to_raw_format(xml, raw) != 0) {
        norva_log_error() << name << ": could not transform xml from viewable format to raw (gr,el) format."
                          << norva_log_eol;
        return -1;
    }
    xml_dom_document doc;
    if (!doc.create()) {
        norva_log_error() << name << ": could not create dispatch interface for MSXML2.DOMDocument." << norva_log_eol;
        return -1;
    }
    if (!doc.loadXML(raw.text())) {
        print_parse_error(doc, name);
        norva_log_error() << name << ": could not load xml from string: " << describe(raw.text()) << norva_log_eol;
        return -1;
    }
    save_copy(doc, "after_transform_to_raw.xml");
    xml_dom_element root;
    if (!doc.documentElement(root)) {
        norva_log_error() << name << ": the raw document has no element" << norva_log_eol;
        return -1;
    }
    return iterate_xml(root, ddo);
}

int dicom_sr_converter_class::iterate_xml(xml_dom_element& element, dtk_ddo_class& target) {
    static const char name[] = "dicom_sr_converter_class::iterate_xml";
    const CString tag_name = element.tagName();
    norva_log_debug() << name << ": current tag name is " << tag_name.GetString() << norva_log_eol;
    if (!same(tag_name, "dicom_sr") && !same(tag_name, "sequence_item")) {
        CString group_text, element_text, vr_text;
        if (!element.getAttribute("group", group_text) || !element.getAttribute("element", element_text) ||
            !element.getAttribute("vr", vr_text)) {
            norva_log_error() << name << ": a " << tag_name.GetString()
                              << " without group, element or vr is skipped" << norva_log_eol;
            return 0;
        }
        uint32_t group = 0, number = 0;
        // Only a data set's own elements: no command, file-meta or item tags.
        if (!hex16(group_text, group) || !hex16(element_text, number) || group == 0x0000 || group == 0x0002 ||
            group == 0xFFFE) {
            norva_log_error() << name << ": a " << tag_name.GetString()
                              << " whose group or element names no data set element is skipped" << norva_log_eol;
            return 0;
        }
        char g[16], e[16];
        std::snprintf(g, sizeof g, "%04X", group & 0xFFFF);
        std::snprintf(e, sizeof e, "%04X", number & 0xFFFF);
        norva_log_debug() << name << ": (group,el) is (" << g << "," << e << ")" << norva_log_eol;
        const uint32_t tag = tag_of(group & 0xFFFF, number);
        const norva_string_class vr(vr_text.GetString());
        if (vr == "SQ") {
            dtk_seq_class sequence;
            if (iterate_xml_sequence(element, sequence) != 0) {
                norva_log_error() << name << ": could not iterate xml sequence for element (" << g << "," << e << ")"
                                  << norva_log_eol;
                return -1;
            }
            target.set_sequence(tag, sequence);
            return 0;
        }
        const CString text = element.text();
        if (vr == "UNKNOWN") {
            norva_log_error() << name << ": unknown vr, can't set value, tag is (" << g << "," << e << ")."
                              << norva_log_eol;
        } else if (vr == "FD") {
            target.set_double(tag, std::strtod(text, nullptr));
        } else if (vr == "FL") {
            target.set_float(tag, static_cast<float>(std::strtod(text, nullptr)));
        } else if (vr == "SL" || vr == "UL") {
            target.set_long(tag, static_cast<int32_t>(static_cast<uint32_t>(std::strtoul(text, nullptr, 10))));
        } else if (vr == "SS" || vr == "US" || vr == "US_OR_SS") {
            target.set_ushort(tag, static_cast<uint16_t>(std::strtoul(text, nullptr, 10)));
        } else if (vr == "UI") {
            target.set_uid(tag, text);
        } else {
            static const char* const texts[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "IS", "LO", "LT",
                                                "OB", "OW", "OW_OB", "PN", "SH", "ST", "TM", "UT"};
            for (const char* t : texts)
                if (vr == t) {
                    target.set_string(tag, text);
                    break;
                }
        }
    }
    if (!element.hasChildNodes()) return 0;
    xml_dom_node_list children;
    if (!element.selectNodes("./*", children)) return -1;
    const long n = children.length();
    for (long i = 0; i < n; ++i) {
        xml_dom_element child;
        if (!children.item(i, child)) return -1;
        const long type = child.nodeType();
        if (type != 1) {
            norva_log_debug() << name << ": child node is NOT an element " << static_cast<int32_t>(type)
                              << norva_log_eol;
            continue;
        }
        if (iterate_xml(child, target) != 0) {
            norva_log_error() << name << ": could not recurse over child element " << static_cast<int32_t>(i)
                              << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

int dicom_sr_converter_class::iterate_xml_sequence(xml_dom_element& element, dtk_seq_class& sequence) {
    static const char name[] = "dicom_sr_converter_class::iterate_xml_sequence";
    xml_dom_node_list children;
    if (!element.selectNodes("./*", children)) return -1;
    const long n = children.length();
    for (long i = 0; i < n; ++i) {
        xml_dom_element child;
        if (!children.item(i, child)) return -1;
        const long type = child.nodeType();
        if (type != 1) {
            norva_log_debug() << name << ": child node is NOT an element " << static_cast<int32_t>(type)
                              << norva_log_eol;
            continue;
        }
        dtk_item_class item;
        if (iterate_xml(child, item) != 0) {
            norva_log_error() << name << ": could not recurse over child element " << static_cast<int32_t>(i)
                              << norva_log_eol;
            return -1;
        }
        sequence.add_item(item);
    }
    return 0;
}

// ---- transformations ----

int dicom_sr_converter_class::transform(const char* source, const char* stylesheet, norva_string_class& out) {
    static const char name[] = "dicom_sr_converter_class::transform";
    xml_dom_document doc, xsl;
    if (!doc.create()) {
        norva_log_error() << name << ": could not create dispatch interface for MSXML2.DOMDocument for source document."
                          << norva_log_eol;
        return -1;
    }
    if (!xsl.create()) {
        norva_log_error() << name << ": could not create dispatch interface for MSXML2.DOMDocument for stylesheet."
                          << norva_log_eol;
        return -1;
    }
    if (!doc.loadXML(source)) {
        print_parse_error(doc, name);
        norva_log_error() << name << ": could not load xml document from string: " << describe(source)
                          << norva_log_eol;
        return -1;
    }
    save_copy(doc, "debug.xml");
    if (!xsl.loadXML(stylesheet)) {
        print_parse_error(xsl, name);
        norva_log_error() << name << ": could not load xsl document from string: ("
                          << static_cast<int32_t>(stylesheet ? std::strlen(stylesheet) : 0) << " characters)"
                          << norva_log_eol;
        return -1;
    }
    CString result;
    if (!doc.transformNode(xsl, result)) {
        const port::afx::COleDispatchException* e = doc.GetDispatchException();
        norva_log_error() << name << ": dispatch exception occured." << norva_log_eol;
        norva_log_error() << name << ": ^^ error description is: " << (e ? e->m_strDescription.GetString() : "")
                          << norva_log_eol;
        norva_log_error() << name << ": ^^        error code is: " << static_cast<int32_t>(e ? e->m_scError : 0)
                          << norva_log_eol;
        return -1;
    }
    out = result.GetString();
    return 0;
}

int dicom_sr_converter_class::xml_transform_raw_format_to_viewable_format(const char* source,
                                                                        norva_string_class& out) {
    static const char name[] = "dicom_sr_converter_class::xml_transform_raw_format_to_viewable_format";
    if (transform(source, raw_to_viewable_.text(), out) != 0) {
        norva_log_error() << name << ": could not transform raw to viewable dicom format xml." << norva_log_eol;
        return -1;
    }
    return 0;
}

int dicom_sr_converter_class::xml_transform_viewable_format_to_raw_format(const char* source,
                                                                        norva_string_class& out) {
    static const char name[] = "dicom_sr_converter_class::xml_transform_viewable_format_to_raw_format";
    if (transform(source, viewable_to_raw_.text(), out) != 0) {
        norva_log_error() << name << ": could not transform viewable to raw dicom format xml." << norva_log_eol;
        return -1;
    }
    return 0;
}

// ---- edits ----

int dicom_sr_converter_class::generate_new_uid(const char* xpath, norva_string_class& xml) {
    static const char name[] = "dicom_sr_converter_class::generate_new_uid";
    norva_string_class uid;
    // Without a new UID the report would go out under its old ones.
    if (dare_generate_uid(database(), uid) != 0) {
        norva_log_error() << name << ": could not generate a new uid for xpath string '" << xpath << "'."
                          << norva_log_eol;
        return -1;
    }
    xml_dom_document doc;
    if (load(xml.text(), doc, name) != 0) return -1;
    xml_dom_node_list nodes;
    const long count = doc.selectNodes(xpath, nodes) ? nodes.length() : 0;
    if (count != 1) {
        norva_log_error() << name << ": instance uid number of elements=" << static_cast<int32_t>(count)
                          << ", but should be 1 for xpath string '" << xpath << "'." << norva_log_eol;
        return -1;
    }
    xml_dom_element node;
    if (!nodes.item(0, node) || !node.put_text(uid.text())) return -1;
    xml = doc.xml().GetString();
    return 0;
}

int dicom_sr_converter_class::generate_new_sop_instance_uid(norva_string_class& xml) {
    return generate_new_uid("//structured_report/sop_instance_uid", xml);
}

int dicom_sr_converter_class::generate_new_series_instance_uid(norva_string_class& xml) {
    return generate_new_uid("//structured_report/series_instance_uid", xml);
}

int dicom_sr_converter_class::update_sop_class_uid(const char* uid, norva_string_class& xml) {
    static const char name[] = "dicom_sr_converter_class::update_sop_class_uid";
    static const char xpath[] = "//structured_report/sop_class_uid";
    xml_dom_document doc;
    if (load(xml.text(), doc, name) != 0) return -1;
    xml_dom_node_list nodes;
    const long count = doc.selectNodes(xpath, nodes) ? nodes.length() : 0;
    if (count != 1) {
        norva_log_error() << name << ": sop class uid number of elements=" << static_cast<int32_t>(count)
                          << ", but should be 1 for xpath string '" << xpath << "'." << norva_log_eol;
        return -1;
    }
    xml_dom_element node;
    if (!nodes.item(0, node) || !node.put_text(uid)) return -1;
    xml = doc.xml().GetString();
    return 0;
}

int dicom_sr_converter_class::update_sop_class_uid_to_basic_text(norva_string_class& xml) {
    return update_sop_class_uid(k_sr_basic_text_class, xml);
}

int dicom_sr_converter_class::get_is_finalized(const char* xml) {
    static const char name[] = "dicom_sr_converter_class::get_is_finalized";
    xml_dom_document doc;
    if (load(xml, doc, name) != 0) return -1;
    xml_dom_node_list completion, verification;
    if (!doc.selectNodes("//structured_report/completion_flag", completion) ||
        !doc.selectNodes("//structured_report/verification_flag", verification))
        return 0;
    if (completion.length() != 1 || verification.length() != 1) return 0;
    xml_dom_element c, v;
    if (!completion.item(0, c) || !verification.item(0, v)) return 0;
    return c.text().str() == "COMPLETE" && v.text().str() == "VERIFIED" ? 1 : 0;
}

int dicom_sr_converter_class::edit_report(norva_string_class& xml) {
    static const char name[] = "dicom_sr_converter_class::edit_report";
    xml_dom_document doc;
    if (load(xml.text(), doc, name) != 0) return -1;
    xml_dom_node_list nodes;
    if (doc.selectNodes("//verifying_observer_sequence", nodes) && nodes.length() == 1) {
        xml_dom_element node, parent;
        if (nodes.item(0, node) && node.parentNode(parent)) parent.removeChild(node);
    }
    const struct {
        const char* path;
        const char* text;
    } flags[] = {{"//completion_flag", "PARTIAL"}, {"//verification_flag", "UNVERIFIED"}};
    for (const auto& f : flags) {
        xml_dom_node_list found;
        xml_dom_element first;
        if (doc.selectNodes(f.path, found) && found.length() > 0 && found.item(0, first)) first.put_text(f.text);
    }
    xml = doc.xml().GetString();
    return 0;
}

int dicom_sr_converter_class::update_predecessor_documents_sequence(study_tree_ref study, norva_string_class& xml) {
    static const char name[] = "dicom_sr_converter_class::update_predecessor_documents_sequence";
    if (!study || study->sr_documents.empty()) return 0;
    xml_dom_document doc;
    if (load(xml.text(), doc, name) != 0) return -1;
    xml_dom_node_list old;
    if (doc.selectNodes("//predecessor_documents_sequence", old) && old.length() == 1) {
        xml_dom_element node, parent;
        if (old.item(0, node) && node.parentNode(parent)) parent.removeChild(node);
    }
    std::unique_ptr<dtk_ddo_class> wrapped = sr_report_ddo(study->sr_documents.back().get());
    if (!wrapped) {
        norva_log_error() << name << ": the study's last report has no data set" << norva_log_eol;
        return -1;
    }
    dtk_ddo_class& last = *wrapped;
    norva_string_class study_uid, sop_class, sop_instance, series_uid;
    last.get_string(0x0020000D, study_uid);
    last.get_string(0x00080016, sop_class);
    last.get_string(0x00080018, sop_instance);
    last.get_string(0x0020000E, series_uid);
    xml_dom_element root;
    if (!doc.documentElement(root)) return -1;
    struct step {
        const char* tag;
        int parent;  // index into made, -1 for the document element
        const char* text;
    };
    const step steps[] = {
        {"predecessor_documents_sequence", -1, nullptr},
        {"predecessor_document_item", 0, nullptr},
        {"study_instance_uid", 1, study_uid.text()},
        {"referenced_study_sequence", 1, nullptr},
        {"referenced_study_item", 3, nullptr},
        {"referenced_sop_class_uid", 4, sop_class.text()},
        {"referenced_sop_instance_uid", 4, sop_instance.text()},
        {"referenced_series_sequence", 1, nullptr},
        {"referenced_series_item", 7, nullptr},
        {"series_instance_uid", 8, series_uid.text()},
    };
    xml_dom_element made[sizeof steps / sizeof steps[0]];
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        xml_dom_element& parent = steps[i].parent < 0 ? root : made[steps[i].parent];
        if (!doc.createElement(steps[i].tag, made[i]) || !parent.appendChild(made[i])) return -1;
        if (steps[i].text && !made[i].put_text(steps[i].text)) return -1;
    }
    xml = doc.xml().GetString();
    return 0;
}

// ---- images ----

int dicom_sr_converter_class::create_image_paths(xml_dom_document& doc) {
    static const char name[] = "dicom_sr_converter_class::create_image_paths";
    xml_dom_node_list items;
    if (!doc.selectNodes("//content_item[value_type='IMAGE']/referenced_sop_sequence/referenced_sop_item", items))
        return 0;
    dicom_sr_image_handler_class handler(jpeg_folder_.text(), screen_number_);
    const long n = items.length();
    for (long i = 0; i < n; ++i) {
        xml_dom_element item;
        if (!items.item(i, item)) continue;
        if (item.nodeType() != 1) {
            norva_log_debug() << name << ": child node is NOT an element " << static_cast<int32_t>(item.nodeType())
                              << norva_log_eol;
            continue;
        }
        xml_dom_element uid_node;
        if (!item.selectSingleNode("referenced_sop_instance_uid", uid_node)) {
            norva_log_error() << name << ": an image item without referenced_sop_instance_uid is skipped"
                              << norva_log_eol;
            continue;
        }
        const CString uid = uid_node.text();
        norva_string_class path;
        if (handler.write_jpeg_file_for_uid(uid.GetString(), path) == 0) {
            remember(path.text());
        } else {
            norva_log_debug() << name << ": could not get jpeg file for sop_instance_uid '"
                              << (sr_uid_is_plain(uid.GetString()) ? uid.GetString() : "(not a plain uid)") << "'."
                              << norva_log_eol;
            path = (std::string(jpeg_folder_.text()) + "image_not_available.jpg").c_str();
        }
        xml_dom_element node;
        if (!doc.createElement("referenced_thumbnail_path", node) || !item.appendChild(node)) continue;
        node.setAttribute("id", path.text());
        node.put_text(path.text());
    }
    return 0;
}

int dicom_sr_converter_class::convert_image(const char* uid, norva_string_class& path) {
    static const char name[] = "dicom_sr_converter_class::convert_image";
    dicom_sr_image_handler_class handler(jpeg_folder_.text(), screen_number_);
    if (handler.write_jpeg_file_for_uid(uid, path) != 0) {
        norva_log_error() << name << ": could not convert jpeg file for sop_instance_uid '"
                          << (sr_uid_is_plain(uid) ? uid : "(not a plain uid)") << "'." << norva_log_eol;
        return -1;
    }
    remember(path.text());
    return 0;
}
