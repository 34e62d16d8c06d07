/*
 * Converts Basic Text structured reports between DICOM data sets and viewable XML, and edits that
 * XML. Going out, one walk writes a raw text of group and element numbers beside the viewable
 * text; the latter is used directly when the stylesheet is recognised by its hash, otherwise the
 * raw text is parsed and transformed. Coming back, a direct reader is tried first, then a walk
 * over the viewable document, then the stylesheet. The name tables are read once in the
 * constructor, while the compiled sheets, walk buffers and element budget are shared by the calls
 * on one converter, so conversions on it must not overlap.
 */
#include "reports/sr/sr_converter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/tree.h>

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "archive/dare_site.h"
#include "dicom/data/dicom_vr.h"
#include "base/norva_log.h"
#include "platform/qeb_dialect.h"
#include "port/core/config.h"
#include "port/core/file_modes.h"
#include "port/core/paths.h"
#include "port/core/unicode.h"
#include "reports/sr/sr_image_handler.h"
#include "shell/seam/display_station.h"

using port::afx::CString;
using port::components::xml_doc_ptr;
using port::components::xml_parse_error;
using port::components::xml_stylesheet;

// The one class to_xml converts. It is also set on the item object used for walking sequences, and
// written by update_sop_class_uid_to_basic_text.
const char k_sr_basic_text_class[] = "1.2.840.10008.5.1.4.1.1.88.11";

namespace {

const char k_registry_key[] = "SOFTWARE\\Brek\\Zelto 4";

// One to four hexadecimal digits and nothing else.
bool hex16(const char* text, uint32_t& out) {
    // "0040" and "40" both give 0x40, while a fifth digit or an empty text fails. On failure out
    // may hold a partial value ("12G" leaves 0x12), so the result must be tested before out is
    // used.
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

// The mask keeps stray high bits of the element out of the group half: 0x0040 and 0xA730 give
// 0x0040A730.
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
        // Without a closing bracket the uid is taken as empty, not as the rest of the text, which
        // would carry the report's body into the log.
        const std::string uid = text.substr(from, end == std::string::npos ? 0 : end - from);
        if (sr_uid_is_plain(uid.c_str())) out += ", sop_instance_uid " + uid;
    }
    return out + ")";
}

// Does nothing unless diagnostic copies are switched on. A copy that cannot be saved is not
// reported to the caller, so it does not change the outcome of a conversion.
void save_copy(xml_dom_document& doc, const char* file) {
    std::string path;
    if (sr_diagnostic_path(file, path) == 0) doc.save(path.c_str());
}

// The copy goes through the component's document, which writes only under
// the root and never half a file.
void save_copy(xmlDocPtr doc, const char* file) {
    std::string path;
    // Tested first, so that serialising and parsing the document again is paid for only when a
    // copy is wanted.
    if (sr_diagnostic_path(file, path) != 0) return;
    xml_dom_document copy;
    if (copy.create() && copy.loadXML(port::components::xml_text_of(reinterpret_cast<xmlNodePtr>(doc)).c_str()))
        copy.save(path.c_str());
}

bool ascii(const char* text) {
    // Measured first, so that the bytes are or-ed together in wide steps.
    const size_t n = std::strlen(text);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    unsigned char any = 0;
    // A byte of 0x80 or more leaves its top bit set in the result whatever else is or-ed in: 0x41
    // | 0xC3 is 0xC3, so the text is not ASCII.
    for (size_t i = 0; i < n; ++i) any |= p[i];
    return any < 0x80;
}

// A text as the component's wide strings give it back: what is not UTF-8
// becomes U+FFFD, as stored reports have always read.
std::string crossed(const char* text, const char* name) {
    if (ascii(text)) return text;
    bool clean = true;
    std::u16string wide = port::utf16_of(text, &clean);
    // Valid UTF-8 is returned from the original bytes; the wide form is used only when something
    // had to be replaced.
    if (clean) return text;
    norva_log_error() << name << ": a value is not UTF-8: U+FFFD stands for what is not" << norva_log_eol;
    return port::utf8_of(wide);
}

// Escapes as libxml2 writes text: a carriage return kept as a reference so
// that parsing gives it back, not a line feed.
void append_escaped(std::string& out, const char* text, bool attribute) {
    // Text and attribute values need different care. A parser turns a literal tab or line feed
    // inside an attribute into a space, so there they are written as references, while in text
    // they survive as they are. The double quote matters only in attributes, which this code
    // delimits with it.
    for (const char* p = text; *p; ++p) {
        switch (*p) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '\r': out += "&#13;"; break;
        case '"':
            if (attribute) out += "&quot;";
            else out += '"';
            break;
        case '\n':
            if (attribute) out += "&#10;";
            else out += '\n';
            break;
        case '\t':
            if (attribute) out += "&#9;";
            else out += '\t';
            break;
        default: out += *p;
        }
    }
}

std::string content_of(xmlNodePtr n) {
    // libxml2 returns an allocated copy of the text of the node and all its descendants, which has
    // to be freed here. A null result becomes an empty string.
    xmlChar* text = xmlNodeGetContent(n);
    std::string out = text ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    return out;
}

bool named(xmlNodePtr n, const char* tag) {
    return n->name && std::strcmp(reinterpret_cast<const char*>(n->name), tag) == 0;
}

// Four upper-case hexadecimal digits.
void hex4(uint32_t value, char* out) {
    // Filled from the last digit backwards, so small values are padded: 0x8 gives "0008". The
    // buffer needs five characters, and bits above the low sixteen are dropped.
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 3; i >= 0; --i, value >>= 4) out[i] = digits[value & 0xF];
    out[4] = 0;
}

// False when the element has no such attribute.
bool attribute_of(xmlNodePtr n, const char* attribute, std::string& out) {
    // A parsed attribute is one text node: read where it stands.
    for (xmlAttrPtr a = n->properties; a; a = a->next) {
        // The cast works because libxml2's attribute and node structures begin with the same
        // fields, the name among them. Attributes in a namespace are passed over by this quick
        // search.
        if (a->ns || !named(reinterpret_cast<xmlNodePtr>(a), attribute)) continue;
        const xmlNodePtr text = a->children;
        // An attribute that is present but empty has no child node. It counts as found, which
        // raw.has_group and its like depend on.
        if (!text) {
            out.clear();
            return true;
        }
        if (text->type == XML_TEXT_NODE && !text->next && text->content) {
            out = reinterpret_cast<const char*>(text->content);
            return true;
        }
        // The value is in several pieces or holds an entity reference. The search stops and
        // xmlGetProp below puts the pieces together in a copy that is freed here.
        break;
    }
    xmlChar* value = xmlGetProp(n, reinterpret_cast<const xmlChar*>(attribute));
    if (!value) return false;
    out = reinterpret_cast<const char*>(value);
    xmlFree(value);
    return true;
}


// Writes the same lines as print_parse_error, but from the parser's own error record. Of the
// source line only the length is logged, because that line is report text.
void log_parse_error(const xml_parse_error& error, const char* name) {
    norva_log_error() << name << ": error parsing xml." << norva_log_eol;
    norva_log_error() << name << ":             Line: " << static_cast<int32_t>(error.line) << norva_log_eol;
    norva_log_error() << name << ":           Reason: " << error.reason << norva_log_eol;
    norva_log_error() << name << ":         Position: " << static_cast<int32_t>(error.linepos) << norva_log_eol;
    norva_log_error() << name << ":           Source: (" << static_cast<int32_t>(error.src_text.size())
                      << " characters)" << norva_log_eol;
}

// FNV-1a of the station's raw_to_viewable.xsl: the text whose viewable
// form the walk writes itself (a test holds it to the file).
constexpr uint64_t k_station_viewable_sheet = 0x7e264dd1246f1537ull;

uint64_t fnv1a(const char* text) {
    // The 64-bit product is meant to wrap. A sheet with an edited byte, even in its white space,
    // gives another hash, and the conversion then goes through the stylesheet instead of the
    // built-in walk.
    uint64_t h = 0xcbf29ce484222325ull;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        h ^= *p;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Each row of one of a stylesheet's table variables ("|row|row|..."),
// handed to take; false for a variable missing, a row take refuses, or
// no row at all.
bool walk_table_rows(const std::string& sheet, const char* variable,
                     const std::function<bool(const std::string&)>& take) {
    // The match is on the literal text, including attribute order and quotes, so a variable
    // written in another style is not found and the function returns false.
    const std::string head = std::string("<xsl:variable name=\"") + variable + "\" select=\"'";
    const size_t from = sheet.find(head);
    if (from == std::string::npos) return false;
    const size_t start = from + head.size(), end = sheet.find('\'', start);
    if (end == std::string::npos) return false;
    bool any = false;
    size_t at = start;
    while (at < end) {
        size_t bar = sheet.find('|', at);
        // The last row may end at the quote without a bar, and the next bar found may belong to a
        // later variable; in both cases the row ends at the quote.
        if (bar == std::string::npos || bar > end) bar = end;
        const std::string row = sheet.substr(at, bar - at);
        at = bar + 1;
        // The leading bar produces an empty first row. For "|ab|cd|" the loop sees an empty row,
        // then "ab", then "cd", and stops as at passes the end.
        if (row.empty()) continue;
        // Rows taken before the refused one stay in the caller's map, so a table must not be used
        // after a false result.
        if (!take(row)) return false;
        any = true;
    }
    return any;
}

// A table variable of the stylesheet ("|00080016 sop_class_uid|...") by tag.
bool read_table(const std::string& sheet, const char* variable, std::unordered_map<uint32_t, std::string>& out) {
    return walk_table_rows(sheet, variable, [&](const std::string& row) {
        // For "00080016 sop_class_uid" the first four digits give 0x0008, the next four 0x0016,
        // the ninth character must be a space and the name starts at the tenth. The minimum of ten
        // characters therefore asks for a name of at least one.
        uint32_t tag = 0, element = 0;
        if (row.size() < 10 || row[8] != ' ' || !hex16(row.substr(0, 4).c_str(), tag) ||
            !hex16(row.substr(4, 4).c_str(), element))
            return false;
        // emplace keeps the entry already there, so the first name given for a tag wins.
        out.emplace((tag << 16) | element, row.substr(9));
        return true;
    });
}

// FNV-1a of the station's viewable_to_raw.xsl, whose result to_dicom reads
// off the viewable document itself.
constexpr uint64_t k_station_raw_sheet = 0xbb4eb139ea129126ull;

// The rows ("|patient_name 0010 0010 PN|") or names ("|content_item|") of
// one of viewable_to_raw.xsl's tables, by name; the first row of a name.
bool read_rows(const std::string& sheet, const char* variable, std::unordered_map<std::string, std::string>& out) {
    return walk_table_rows(sheet, variable, [&](const std::string& row) {
        const size_t space = row.find(' ');
        // "patient_name 0010 0010 PN" is stored as patient_name with "0010 0010 PN". A row without
        // a space, as in the item names, is stored with an empty value, which raw_of takes to mean
        // that no tag is known.
        out.emplace(row.substr(0, space), space == std::string::npos ? std::string() : row.substr(space + 1));
        return true;
    });
}

// XPath's substring(text, from, length) for plain ASCII rows.
std::string part(const std::string& text, size_t from, size_t length = std::string::npos) {
    // Positions count from 1, as in XPath. A from of 0 wraps to the largest size_t, fails the
    // comparison and gives an empty string.
    return from - 1 < text.size() ? text.substr(from - 1, length) : std::string();
}

// A viewable document whose raw form the walk reads off it: the station's
// top element, and no namespace anywhere (names are matched as written).
bool plain_viewable(xmlDocPtr doc) {
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (!root || !named(root, "structured_report")) return false;
    // Goes through the tree by child, sibling and parent links instead of recursion, so a deeply
    // nested document does not use up the call stack.
    for (xmlNodePtr n = root; n;) {
        if (n->type == XML_ELEMENT_NODE) {
            // A namespace declared or used on an element, or used by an attribute, sends the
            // document to the stylesheet, since matching by bare name would then not be the same
            // thing.
            if (n->ns || n->nsDef) return false;
            for (xmlAttrPtr a = n->properties; a; a = a->next)
                if (a->ns) return false;
        }
        if (n->type == XML_ELEMENT_NODE && n->children) {
            n = n->children;
            continue;
        }
        while (n && n != root && !n->next) n = n->parent;
        // The climb stops at the root, so comments or instructions that follow the root element
        // are not visited.
        if (!n || n == root) break;
        n = n->next;
    }
    return true;
}

// A character XML 1.0 has no place for: the raw form's parse refuses it.
bool xml_refuses(const std::string& text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.c_str());
    // Looks for control characters other than tab, line feed and carriage return, and for the byte
    // triples EF BF BE and EF BF BF, which are U+FFFE and U+FFFF in UTF-8.
    for (size_t i = 0; i < text.size(); ++i) {
        if (p[i] < 0x20 && p[i] != '\t' && p[i] != '\n' && p[i] != '\r') return true;
        if (p[i] == 0xEF && i + 2 < text.size() && p[i + 1] == 0xBF && (p[i + 2] == 0xBE || p[i + 2] == 0xBF))
            return true;
    }
    return false;
}

// The encoded elements into an empty data object's one segment, in
// memory: false, the object left empty, when it has no such segment.
bool fill_empty(dicom_data_class& data, const std::vector<unsigned char>& bytes) {
    dicom_value_list_class* list = data.get_own_list();
    dicom_segment_node* first = list ? list->first_segment() : nullptr;
    // Accepts only a list with a single in-memory segment of length zero. The size test has to
    // precede the narrowing to 32 bits below, which would otherwise cut the length.
    if (!first || list->next_segment(first) || first->ref->storage_kind() != DICOM_STORAGE_LITERAL ||
        first->ref->length() != 0 || bytes.size() >= UINT32_MAX)
        return false;
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    if (first->ref->expand(0, n) != 0) return false;
    // The room is made before the bytes are packed. If packing fails the segment is shrunk again,
    // because to_dicom goes on to fill the same object another way and needs it empty.
    if (first->ref->pack_bytes(0, bytes.data(), n) != 0) {
        first->ref->contract(n, n);
        return false;
    }
    list->reset_search_hints();
    return true;
}

}  // namespace

// The raw text, and the viewable one the station's stylesheet makes of it:
// its names for elements and items, their attributes as they are, an
// element without content closed at once, as libxml2 writes the result.
struct sr_walk {
    // An image item's place for its thumbnail path.
    struct image_item {
        // Offsets into sr_walk::view: start is where the item's own tag begins, at is where a
        // thumbnail element is to be inserted. They hold until image_paths replaces the text.
        size_t start = 0, at = 0;
        // has_uid tells an item with an empty uid from one without the element; only the latter is
        // skipped by image_paths.
        bool empty = false, has_uid = false;
        std::string uid;
    };
    // What a content item's own elements tell of its images.
    struct content_item {
        // Collected while one content item is walked, and judged when that item ends, as the value
        // type may come after the images.
        std::string value_type;
        std::vector<image_item> items;
    };
    // raw holds numbered elements for the parser; view holds the named form and is usable only
    // when viewable is set.
    std::string raw, view;
    bool viewable = false;
    // False when a value or the nesting is left to the parser and stylesheet.
    bool fits = true;
    // Element nesting of the raw form, with the document element at level 1. to_xml compares
    // deepest with a limit before it trusts the text written without a parser.
    int depth = 1, deepest = 1;
    // Set for the level of the item that the next iterate_ddo walks.
    content_item* content = nullptr;
    // image is the image item whose uid the next iterate_ddo is to note; images_of is the content
    // item that receives the images of the sequence about to be walked. Both point into the
    // callers' stack frames, so each is read and cleared on entry.
    image_item* image = nullptr;
    content_item* images_of = nullptr;
    // Image items of the content items whose value type is IMAGE, in the order those content items
    // end, which is not their order in the text when they are nested.
    std::vector<image_item> images;
};

namespace {

// The viewable element's start: its name and the raw attributes.
void open_view(sr_walk& walk, const std::string& name, const char* group, const char* element, const char* vr) {
    // The name goes in unescaped because it comes from the stylesheet's table or is a fixed word;
    // the vr comes from the data set and is escaped.
    walk.view += '<';
    walk.view += name;
    walk.view += " group=\"";
    walk.view += group;
    walk.view += "\" element=\"";
    walk.view += element;
    walk.view += "\" vr=\"";
    append_escaped(walk.view, vr, true);
    walk.view += "\">";
}

// Closes what open_view or an item started at mark: at once when nothing
// was written inside.
void close_view(sr_walk& walk, size_t mark, const std::string& name) {
    // mark must be the length of the text right after the start tag. If nothing was added, the
    // last character is that tag's closing bracket, which is overwritten by a slash and then
    // written again; otherwise a full end tag is appended.
    if (walk.view.size() == mark) {
        walk.view.back() = '/';
        walk.view += '>';
    } else {
        walk.view += "</";
        walk.view += name;
        walk.view += '>';
    }
}

}  // namespace

// The null test comes first, so a converter made without a stylesheet simply does not match.
bool sr_is_station_viewable_sheet(const char* text) { return text && fnv1a(text) == k_station_viewable_sheet; }
bool sr_is_station_raw_sheet(const char* text) { return text && fnv1a(text) == k_station_raw_sheet; }

int sr_diagnostic_path(const char* file_name, std::string& path) {
    static const char name[] = "sr_diagnostic_path";
    norva_string_class flag;
    // Copies are off unless the registry value is exactly "1". The resulting -1 is an ordinary
    // answer, which to_dicom also uses to learn that no copy is wanted.
    if (get_registry_string(QEB_HKEY_LOCAL_MACHINE, k_registry_key, "sr diagnostic copies", flag) != 0 ||
        flag != "1")
        return -1;
    const std::string folder = port::map_path("\\zelto\\dicom-sr\\diagnostics");
    if (folder.empty()) return -1;
    // Creates the parent, the path up to its last slash, before the folder itself. Both are asked
    // for with mode 0700, open to the owner alone.
    if (port::make_local_folders(folder.substr(0, folder.rfind('/')), 0700) != 0) return -1;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        norva_log_error() << name << ": could not create " << folder << norva_log_eol;
        return -1;
    }
    struct stat st {};
    // A folder that already existed is examined too. lstat does not follow a symbolic link, so a
    // link fails the directory test. The mode test refuses access for group or others: 0750 & 077
    // is 050 and fails, 0700 gives 0 and passes.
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
    // The transfer syntax is derived from the data itself: implicit VR gives 1.2.840.10008.1.2
    // whatever the byte order, explicit VR gives the one ending in .1 for little endian and the
    // one ending in .2 otherwise.
    const char* syntax = vr == DICOM_IMPLICIT_VR        ? "1.2.840.10008.1.2"
                         : order == DICOM_LITTLE_ENDIAN ? "1.2.840.10008.1.2.1"
                                                        : "1.2.840.10008.1.2.2";
    // The copy is created with the source's byte order and VR type, the same two values the syntax
    // was chosen from, so that the label and the encoding agree.
    auto* copy = new dicom_data_class(order, vr);
    *static_cast<dicom_base_data_class*>(copy) = *data;
    return std::unique_ptr<dtk_ddo_class>(new dtk_ddo_class(copy, syntax, 1));
}

dicom_sr_converter_class::dicom_sr_converter_class(const char* raw_to_viewable, const char* viewable_to_raw,
                                                   const char* jpeg_folder)
    : raw_to_viewable_(raw_to_viewable ? raw_to_viewable : ""),
      viewable_to_raw_(viewable_to_raw ? viewable_to_raw : ""),
      jpeg_folder_(jpeg_folder ? jpeg_folder : "") {
    // A null or unrecognised sheet fails the hash test, so the tables are never read from a null
    // pointer. Both tables must be read for the direct way to be used.
    if (sr_is_station_raw_sheet(viewable_to_raw))
        station_raw_ = read_rows(viewable_to_raw, "names", raw_rows_) && read_rows(viewable_to_raw, "items", raw_items_);
    if (station_raw_) view_reader_.set_tables(raw_rows_, raw_items_);
    if (!sr_is_station_viewable_sheet(raw_to_viewable)) return;
    const std::string sheet = raw_to_viewable;
    // The walk recognises images by fixed tags, and image_paths and create_image_paths use fixed
    // element names. The table has to agree with these names, or the built-in walk is not used. A
    // tag absent from the table yields an empty name here and so fails its comparison.
    station_view_ = read_table(sheet, "names", view_names_) && read_table(sheet, "items", view_items_) &&
                    view_names_[0x00081199] == "referenced_sop_sequence" &&
                    view_names_[0x00081155] == "referenced_sop_instance_uid" &&
                    view_names_[0x0040A040] == "value_type" && view_items_[0x00081199] == "referenced_sop_item" &&
                    view_items_[0x0040A730] == "content_item";
}

dicom_sr_converter_class::~dicom_sr_converter_class() = default;

norva_database_class* dicom_sr_converter_class::database() {
    return db_ ? db_ : get_display_station().database();
}

void dicom_sr_converter_class::remember(const char* station_path) {
    // The path is kept in local form and once, even if several items show the same image. A path
    // that cannot be mapped is not recorded.
    const std::string local = port::map_path(station_path);
    if (local.empty()) return;
    for (const std::string& p : written_)
        if (p == local) return;
    written_.push_back(local);
}

void dicom_sr_converter_class::print_parse_error(xml_dom_document& doc, const char* name) {
    xml_dom_parse_error error;
    // A document without a parse error logs nothing here, so a caller still has to write its own
    // line about the failure.
    if (!doc.parseError(error)) return;
    norva_log_error() << name << ": error parsing xml." << norva_log_eol;
    norva_log_error() << name << ":             Line: " << static_cast<int32_t>(error.line()) << norva_log_eol;
    norva_log_error() << name << ":           Reason: " << error.reason().GetString() << norva_log_eol;
    norva_log_error() << name << ":         Position: " << static_cast<int32_t>(error.linepos()) << norva_log_eol;
    // The source line is part of the report: only its length is told.
    norva_log_error() << name << ":           Source: (" << error.srcText().GetLength() << " characters)"
                      << norva_log_eol;
}

// Entry step of the edit methods. On failure the parser's reason is logged with a description of
// the report, its length and uid, in place of its text.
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
    // The unsupported classes below return 0 and leave out untouched, so a result of 0 alone does
    // not tell a caller that XML was produced.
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
    // The budget is per report and has to be refilled here, because room_for_element counts it
    // down through all levels of the walk.
    elements_left_ = sr_max_xml_elements;
    // The raw form is written as text and parsed once: what the parser
    // refuses of a value is refused as it always was. The station's own
    // stylesheet's result is written beside it, unless the parse would
    // refuse the raw text.
    // The walk's texts keep their room from one report to the next.
    if (!walk_) walk_.reset(new sr_walk);
    sr_walk& walk = *walk_;
    walk.raw.clear();
    walk.view.clear();
    walk.images.clear();
    walk.fits = true;
    walk.depth = walk.deepest = 1;
    // A walk that ended early can leave these pointing at items whose stack frames are gone, so
    // they are cleared before the buffers are used again.
    walk.content = nullptr;
    walk.image = nullptr;
    walk.images_of = nullptr;
    // Without the recognised sheet the named form is not written at all, and the conversion
    // depends on the raw text.
    walk.viewable = station_view_;
    walk.raw = "<dicom_sr sop_class_uid=\"";
    append_escaped(walk.raw, sop_class.text(), true);
    walk.raw += "\">";
    walk.view = "<structured_report sop_class_uid=\"";
    append_escaped(walk.view, sop_class.text(), true);
    walk.view += "\">";
    // Taken right after the start tag, as close_view requires, so that a report without elements
    // is closed at once.
    const size_t top = walk.view.size();
    if (iterate_ddo(ddo, false, walk) != 0) return -1;
    walk.raw += "</dicom_sr>";
    close_view(walk, top, "structured_report");
    // The text written directly is used only if no value holds a character the parser refuses, the
    // nesting stays below the limit and the raw text is within the parser's size. Otherwise the
    // general way below decides, with the parser's own errors.
    if (walk.viewable && walk.fits && walk.deepest < 990 &&
        static_cast<long long>(walk.raw.size()) <= port::xml_max_bytes()) {
        std::string path;
        // The parser is skipped on this path, so the copy that parse would save as debug.xml is
        // made here, when copies are on.
        if (sr_diagnostic_path("debug.xml", path) == 0) {
            xml_dom_document copy;
            if (copy.create() && copy.loadXML(walk.raw.c_str())) copy.save(path.c_str());
        }
        // Has to run before the text is handed out, since it replaces walk.view with a version
        // that holds the thumbnail paths.
        image_paths(walk);
        out = walk.view.c_str();
        return 0;
    }
    xml_doc_ptr raw, view;
    // General way: the raw text is parsed and transformed, and the thumbnail paths are then added
    // as nodes to the resulting tree, not spliced into text.
    if (parse(walk.raw.c_str(), raw) != 0 || apply(raw.get(), raw_to_viewable_, to_viewable_, view) != 0) {
        norva_log_error() << name << ": could not transform xml from raw (gr,el) format to viewable (curator) format."
                          << norva_log_eol;
        return -1;
    }
    create_image_paths(view.get());
    out = port::components::xml_text_of(reinterpret_cast<xmlNodePtr>(view.get())).c_str();
    return 0;
}

bool dicom_sr_converter_class::room_for_element(const char* name) {
    // Decrements before testing, so a budget of 3 admits three calls (2, 1, 0) and refuses the
    // fourth (-1). Elements and sequence items draw on the same budget.
    if (--elements_left_ >= 0) return true;
    norva_log_error() << name << ": the report has more than " << sr_max_xml_elements
                      << " elements and items: not converted." << norva_log_eol;
    return false;
}

int dicom_sr_converter_class::iterate_ddo(dtk_ddo_class& ddo, bool item, sr_walk& walk) {
    static const char name[] = "dicom_sr_converter_class::iterate_ddo";
    // What this level is to the thumbnails: a content item, an image item.
    sr_walk::content_item* content = walk.content;
    sr_walk::image_item* image = walk.image;
    // Taken over and cleared at once, so that levels further down do not mistake themselves for
    // the content or image item meant here.
    walk.content = nullptr;
    walk.image = nullptr;
    std::unique_ptr<dtk_ddo_iterator_class> it;
    if (item) {
        // The cast requires that item is true only for a dtk_item_class, which is what
        // iterate_ddo_sequence passes.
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
        hex4(tag >> 16, group);
        hex4(tag & 0xFFFF, element);
        const std::string vr_text = crossed(vr, name);
        walk.raw += "<dicom_attribute group=\"";
        walk.raw += group;
        walk.raw += "\" element=\"";
        walk.raw += element;
        walk.raw += "\" vr=\"";
        append_escaped(walk.raw, vr_text.c_str(), true);
        walk.raw += "\">";
        const std::string* view_name = nullptr;
        size_t mark = 0;
        if (walk.viewable) {
            const auto named_row = view_names_.find(tag);
            static const std::string plain = "dicom_attribute";
            // A tag without a row keeps the generic element name. view_name points at a table
            // entry or a static string, so it remains valid across the nested walk until
            // close_view uses it.
            view_name = named_row == view_names_.end() ? &plain : &named_row->second;
            open_view(walk, *view_name, group, element, vr_text.c_str());
            mark = walk.view.size();
        }
        const std::string v = vr;
        char number[64] = "";
        std::string text;
        if (v == "SQ") {
            dtk_seq_class sequence;
            // Only a (0008,1199) sequence that stands directly in a content item hands its images
            // to that item. For other sequences the pointer is set to null, so their items are not
            // collected.
            walk.images_of = content && tag == 0x00081199 ? content : nullptr;
            ++walk.depth;
            if (ddo.get_sequence(tag, sequence) != DTK_OK || iterate_ddo_sequence(sequence, tag, walk) != 0) {
                norva_log_error() << name << ": could not iterate over ddo sequence." << norva_log_eol;
                return -1;
            }
            --walk.depth;
        } else if (v == "UNKNOWN") {
            // The element is still written, without content, so its tag and vr remain visible in
            // the XML.
            norva_log_error() << name << ": unknown vr, can't get value, tag is (" << group << "," << element << ")."
                              << norva_log_eol;
        } else if (v == "FD") {
            double d = 0;
            ddo.get_double(tag, d);
            // The %g format keeps six significant digits, so 1234567 is written as 1.23457e+06.
            // iterate_xml reads such text back with strtod.
            std::snprintf(number, sizeof number, "%g", d);
            text = number;
        } else if (v == "FL") {
            float f = 0;
            ddo.get_float(tag, f);
            std::snprintf(number, sizeof number, "%g", static_cast<double>(f));
            text = number;
        } else if (v == "SL" || v == "UL") {
            int32_t l = 0;
            ddo.get_long(tag, l);
            // Signed values are written as their unsigned bit pattern: -1 becomes 4294967295.
            // iterate_xml reads this as unsigned and casts it back, which gives -1 again, so the
            // two sides must be changed together.
            std::snprintf(number, sizeof number, "%u", static_cast<uint32_t>(l));
            text = number;
        } else if (v == "SS" || v == "US" || v == "US_OR_SS") {
            uint16_t s = 0;
            ddo.get_ushort(tag, s);
            // The 16-bit counterpart: a signed -1 is written as 65535, and set_ushort stores the
            // same bits on the way back.
            std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(s));
            text = number;
        } else {
            norva_string_class s;
            ddo.get_binary_string(tag, s);
            text = crossed(s.text(), name);
        }
        // For a sequence text is empty here, as its items were already written by the nested walk.
        append_escaped(walk.raw, text.c_str(), false);
        walk.raw += "</dicom_attribute>";
        if (!walk.viewable) continue;
        // The walk goes on after an unfit character, because the raw text is still needed: the
        // parser then refuses it and logs the reason.
        if (xml_refuses(text)) walk.fits = false;
        append_escaped(walk.view, text.c_str(), false);
        close_view(walk, mark, *view_name);
        // Both notes apply to the elements directly in this item; the pointers are null at other
        // levels. Of several uids in one image item the first counts, even an empty one.
        if (content && tag == 0x0040A040) content->value_type = text;
        if (image && tag == 0x00081155 && !image->has_uid) {
            image->has_uid = true;
            image->uid = text;
        }
    }
    return 0;
}

int dicom_sr_converter_class::iterate_ddo_sequence(dtk_seq_class& sequence, uint32_t tag, sr_walk& walk) {
    static const char name[] = "dicom_sr_converter_class::iterate_ddo_sequence";
    sr_walk::content_item* images_of = walk.images_of;
    // Cleared before the items are walked, so that a sequence nested inside an image item does not
    // add to the same content item.
    walk.images_of = nullptr;
    const std::string* item_name = nullptr;
    if (walk.viewable) {
        // The item element's name depends on the sequence that holds it, so it is looked up once
        // by the sequence's tag and used for each item.
        const auto row = view_items_.find(tag);
        static const std::string plain = "sequence_item";
        item_name = row == view_items_.end() ? &plain : &row->second;
    }
    dtk_item_class item;
    item.set_sop_class_uid(k_sr_basic_text_class);
    while (sequence.next_item(item) == DTK_OK) {
        if (!room_for_element(name)) return -1;
        walk.raw += "<sequence_item>";
        size_t mark = 0;
        // Fresh for each item, so a value type or uid does not carry over from the item before.
        // The pointers put into walk below are valid only within this round.
        sr_walk::content_item content;
        sr_walk::image_item image;
        if (walk.viewable) {
            image.start = walk.view.size();
            walk.view += '<';
            walk.view += *item_name;
            walk.view += '>';
            mark = walk.view.size();
            walk.content = tag == 0x0040A730 ? &content : nullptr;
            walk.image = images_of ? &image : nullptr;
        }
        // A top-level sequence raises depth from 1 to 2 and its item to 3; the elements inside the
        // item are at level 4, hence the extra 1 in deepest.
        walk.deepest = std::max(walk.deepest, ++walk.depth + 1);
        if (iterate_ddo(item, true, walk) != 0) {
            norva_log_error() << name << ": could not iterate sequence item." << norva_log_eol;
            return -1;
        }
        --walk.depth;
        walk.raw += "</sequence_item>";
        if (!walk.viewable) continue;
        walk.content = nullptr;
        walk.image = nullptr;
        image.empty = walk.view.size() == mark;
        // Must be computed before close_view writes the end. For an item with content this is
        // where its end tag will start; for an empty one it is the bracket that close_view
        // overwrites with a slash.
        image.at = image.empty ? walk.view.size() - 1 : walk.view.size();
        close_view(walk, mark, *item_name);
        if (images_of) images_of->items.push_back(image);
        // In ascending tag order the image sequence (0008,1199) comes before the value type
        // (0040,A040), so whether the images count is known only once the whole item has been
        // walked.
        if (tag == 0x0040A730 && content.value_type == "IMAGE")
            walk.images.insert(walk.images.end(), content.items.begin(), content.items.end());
    }
    return 0;
}

// ---- XML to data set ----

int dicom_sr_converter_class::to_dicom(const char* xml, dtk_ddo_class& ddo) {
    static const char name[] = "dicom_sr_converter_class::to_dicom";
    xml_doc_ptr view, raw;
    std::string copy_path;
    // The station's own stylesheet's result is read off the viewable
    // document; a diagnostic copy of it needs it made.
    const bool own = station_raw_ && sr_diagnostic_path("after_transform_to_raw.xml", copy_path) != 0;
    // The text as the parser takes it: what is not UTF-8 crossed once.
    const char* source = xml ? xml : "";
    // Owns the characters that text may view, so it has to live as long as text does.
    std::string crossed_text;
    std::string_view text = source;
    if (!ascii(source)) {
        crossed_text = crossed(source, "dicom_sr_converter_class::transform");
        text = crossed_text;
    }
    // A plain viewable text goes straight into an empty data set's bytes;
    // any other is parsed, and refused, as the general way has it.
    dicom_data_class* data = ddo.get_data_object();
    // The reader's bytes are put into the object unchanged, so the object must be empty and of the
    // matching encoding, implicit VR and little endian. If reading or filling fails, the object is
    // still empty and the general way below starts afresh.
    if (own && data && !data->is_window() && data->get_length() == 0 && data->get_vr_type() == DICOM_IMPLICIT_VR &&
        data->get_byte_order() == DICOM_LITTLE_ENDIAN &&
        static_cast<unsigned long long>(text.size()) <= static_cast<unsigned long long>(port::xml_max_bytes()) &&
        view_reader_.read(text, encoded_) && fill_empty(*data, encoded_))
        return 0;
    // raw stays null when the viewable document can be walked directly; otherwise the stylesheet
    // fills it. The test on raw below tells the two cases apart.
    if (parse(source, text, view) != 0 || (!(own && plain_viewable(view.get())) &&
                                           apply(view.get(), viewable_to_raw_, to_raw_, raw) != 0)) {
        norva_log_error() << name << ": could not transform xml from viewable format to raw (gr,el) format."
                          << norva_log_eol;
        return -1;
    }
    if (!raw) return iterate_xml(xmlDocGetRootElement(view.get()), true, ddo);
    save_copy(raw.get(), "after_transform_to_raw.xml");
    xmlNodePtr root = xmlDocGetRootElement(raw.get());
    // A stylesheet may yield a document without an element, and iterate_xml reads the node it is
    // given without a test for null.
    if (!root) {
        norva_log_error() << name << ": the raw document has no element" << norva_log_eol;
        return -1;
    }
    return iterate_xml(root, false, ddo);
}

bool dicom_sr_converter_class::raw_of(_xmlNode* n, bool viewable, bool top, sr_raw_element& out) {
    // Reset first, because only the fields that apply are set below. False means that the raw form
    // has no such element, and the callers then drop it together with its content.
    out = sr_raw_element{};
    if (!viewable) {
        out.tag = n->name ? reinterpret_cast<const char*>(n->name) : "";
        out.has_group = attribute_of(n, "group", out.group);
        out.has_element = attribute_of(n, "element", out.element);
        out.has_vr = attribute_of(n, "vr", out.vr);
        return true;
    }
    const std::string tag = reinterpret_cast<const char*>(n->name);
    // The document element becomes dicom_sr whatever its name; plain_viewable has already checked
    // that name.
    if (top) {
        out.tag = "dicom_sr";
        return true;
    }
    // The thumbnail path is added for display by image_paths or create_image_paths and has no
    // place in the data set.
    if (tag == "referenced_thumbnail_path") return false;
    if (raw_items_.count(tag)) {
        out.tag = "sequence_item";
        return true;
    }
    out.tag = "dicom_attribute";
    // Attributes on the element take precedence over the table. Once group is present, element and
    // vr are read from the attributes too, and if one is missing iterate_xml skips the element.
    if (xmlHasProp(n, reinterpret_cast<const xmlChar*>("group"))) {
        out.has_group = attribute_of(n, "group", out.group);
        out.has_element = attribute_of(n, "element", out.element);
        out.has_vr = attribute_of(n, "vr", out.vr);
        return true;
    }
    const auto row = raw_rows_.find(tag);
    // A name that the table does not know, or knows without a tag, is left out of the data set.
    if (row == raw_rows_.end() || row->second.empty()) return false;
    out.has_group = out.has_element = out.has_vr = true;
    // For patient_name the row is "0010 0010 PN": characters 1 to 4 are the group, 6 to 9 the
    // element, and what follows from 11 is the vr.
    out.group = part(row->second, 1, 4);
    out.element = part(row->second, 6, 4);
    out.vr = part(row->second, 11);
    return true;
}

void dicom_sr_converter_class::raw_text(_xmlNode* n, bool viewable, std::string& out) {
    if (!viewable) {
        out += content_of(n);
        return;
    }
    // Child elements are followed only if the raw form keeps them. Taking the whole content as
    // content_of does would bring dropped text, such as a thumbnail path, into the value.
    for (xmlNodePtr c = n->children; c; c = c->next) {
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
            if (c->content) out += reinterpret_cast<const char*>(c->content);
        } else if (c->type == XML_ELEMENT_NODE) {
            sr_raw_element child;
            if (raw_of(c, true, false, child)) raw_text(c, true, out);
        }
    }
}

int dicom_sr_converter_class::iterate_xml(_xmlNode* element, bool viewable, dtk_ddo_class& target) {
    sr_raw_element raw;
    // The result can be ignored: raw_of returns true for any element of a raw document, and for
    // the top element of a viewable one.
    raw_of(element, viewable, viewable, raw);
    return iterate_xml(element, viewable, raw, target);
}

int dicom_sr_converter_class::iterate_xml(_xmlNode* element, bool viewable, const sr_raw_element& raw,
                                          dtk_ddo_class& target) {
    static const char name[] = "dicom_sr_converter_class::iterate_xml";
    const char* tag_name = raw.tag.c_str();
    norva_log_debug() << name << ": current tag name is " << tag_name << norva_log_eol;
    // These two are containers without a value of their own; for them the loop at the end passes
    // the children on to the same target.
    if (strcasecmp(tag_name, "dicom_sr") != 0 && strcasecmp(tag_name, "sequence_item") != 0) {
        // An unusable element is logged and skipped with 0, so that it does not fail the rest of
        // the report.
        if (!raw.has_group || !raw.has_element || !raw.has_vr) {
            norva_log_error() << name << ": a " << tag_name << " without group, element or vr is skipped"
                              << norva_log_eol;
            return 0;
        }
        const std::string& group_text = raw.group;
        const std::string& element_text = raw.element;
        const std::string& vr_text = raw.vr;
        uint32_t group = 0, number = 0;
        // Only a data set's own elements: no command, file-meta or item tags.
        if (!hex16(group_text.c_str(), group) || !hex16(element_text.c_str(), number) || group == 0x0000 ||
            group == 0x0002 || group == 0xFFFE) {
            norva_log_error() << name << ": a " << tag_name
                              << " whose group or element names no data set element is skipped" << norva_log_eol;
            return 0;
        }
        char g[16], e[16];
        hex4(group & 0xFFFF, g);
        hex4(number & 0xFFFF, e);
        norva_log_debug() << name << ": (group,el) is (" << g << "," << e << ")" << norva_log_eol;
        const uint32_t tag = tag_of(group & 0xFFFF, number);
        // A representation is told in any case, as the stored reports wrote it.
        const char* vr = vr_text.c_str();
        auto is = [vr](const char* t) { return strcasecmp(vr, t) == 0; };
        if (is("SQ")) {
            dtk_seq_class sequence;
            if (iterate_xml_sequence(element, viewable, sequence) != 0) {
                norva_log_error() << name << ": could not iterate xml sequence for element (" << g << "," << e << ")"
                                  << norva_log_eol;
                return -1;
            }
            // Set once its items are complete. The return matters: the children have been taken as
            // items, and the loop at the end would otherwise put them into target a second time.
            target.set_sequence(tag, sequence);
            return 0;
        }
        std::string value;
        raw_text(element, viewable, value);
        const char* text = value.c_str();
        if (is("UNKNOWN")) {
            norva_log_error() << name << ": unknown vr, can't set value, tag is (" << g << "," << e << ")."
                              << norva_log_eol;
        } else if (is("FD")) {
            // Text that does not start with a number gives 0 from strtod, and strtoul below
            // behaves the same way.
            target.set_double(tag, std::strtod(text, nullptr));
        } else if (is("FL")) {
            target.set_float(tag, static_cast<float>(std::strtod(text, nullptr)));
        } else if (is("SL") || is("UL")) {
            // Reverses the unsigned form written by iterate_ddo: "4294967295" becomes -1. A text
            // with a minus sign comes out right as well, since strtoul negates and the casts keep
            // the low 32 bits.
            target.set_long(tag, static_cast<int32_t>(static_cast<uint32_t>(std::strtoul(text, nullptr, 10))));
        } else if (is("SS") || is("US") || is("US_OR_SS")) {
            target.set_ushort(tag, static_cast<uint16_t>(std::strtoul(text, nullptr, 10)));
        } else if (is("UI")) {
            target.set_uid(tag, text);
        } else {
            // These representations are stored as text. One that is in neither this list nor the
            // cases above sets nothing.
            static const char* const texts[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "IS", "LO", "LT",
                                                "OB", "OW", "OW_OB", "PN", "SH", "ST", "TM", "UT"};
            for (const char* t : texts)
                if (is(t)) {
                    target.set_string(tag, text);
                    break;
                }
        }
    }
    // Counts the child elements handled, for the log line alone. A child that fails ends the walk,
    // and target keeps what was set before it.
    long i = 0;
    for (xmlNodePtr child = element->children; child; child = child->next) {
        sr_raw_element raw_child;
        if (child->type != XML_ELEMENT_NODE || !raw_of(child, viewable, false, raw_child)) continue;
        if (iterate_xml(child, viewable, raw_child, target) != 0) {
            norva_log_error() << name << ": could not recurse over child element " << static_cast<int32_t>(i)
                              << norva_log_eol;
            return -1;
        }
        ++i;
    }
    return 0;
}

int dicom_sr_converter_class::iterate_xml_sequence(_xmlNode* element, bool viewable, dtk_seq_class& sequence) {
    static const char name[] = "dicom_sr_converter_class::iterate_xml_sequence";
    long i = 0;
    for (xmlNodePtr child = element->children; child; child = child->next) {
        sr_raw_element raw_child;
        if (child->type != XML_ELEMENT_NODE || !raw_of(child, viewable, false, raw_child)) continue;
        // A new item for each child element, whatever its name, added in document order. A
        // sequence without child elements comes back empty and is still set by the caller.
        dtk_item_class item;
        if (iterate_xml(child, viewable, raw_child, item) != 0) {
            norva_log_error() << name << ": could not recurse over child element " << static_cast<int32_t>(i)
                              << norva_log_eol;
            return -1;
        }
        sequence.add_item(item);
        ++i;
    }
    return 0;
}

// ---- transformations ----

int dicom_sr_converter_class::transform(const char* source, const char* stylesheet, norva_string_class& out) {
    static const char name[] = "dicom_sr_converter_class::transform";
    // Serves the two text-to-text conversions. Unlike parse and apply it loads the stylesheet anew
    // at each call and keeps nothing in the converter.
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
        // May be null, which is why description and code are each guarded below.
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

int dicom_sr_converter_class::parse(const char* source, xml_doc_ptr& doc) {
    // The log lines of parse and apply go out under the name of transform, so a failure reads the
    // same whichever way it came about.
    static const char name[] = "dicom_sr_converter_class::transform";
    // Most reports are plain ASCII and are parsed where they stand.
    const char* text = source ? source : "";
    // The string made by crossed is a temporary that lives until the inner call returns, which is
    // long enough for the view taken of it.
    return ascii(text) ? parse(source, text, doc) : parse(source, crossed(text, name), doc);
}

int dicom_sr_converter_class::parse(const char* source, std::string_view prepared, xml_doc_ptr& doc) {
    static const char name[] = "dicom_sr_converter_class::transform";
    xml_parse_error error;
    // prepared is what gets parsed; source serves only to describe the report in the log when
    // parsing fails.
    doc.reset(port::components::xml_parse_guarded(prepared, &error));
    if (!doc) {
        log_parse_error(error, name);
        norva_log_error() << name << ": could not load xml document from string: " << describe(source)
                          << norva_log_eol;
        return -1;
    }
    save_copy(doc.get(), "debug.xml");
    return 0;
}

int dicom_sr_converter_class::apply(_xmlDoc* doc, const norva_string_class& stylesheet,
                                    std::unique_ptr<xml_stylesheet>& compiled, xml_doc_ptr& out) {
    static const char name[] = "dicom_sr_converter_class::transform";
    xml_parse_error error;
    // Compiled at the first use of the converter; one that fails is tried
    // again the next time.
    if (!compiled) compiled.reset(new xml_stylesheet);
    const int compiled_rc = compiled->compiled() ? 0 : compiled->compile(crossed(stylesheet.text(), name), &error);
    if (compiled_rc != 0) {
        // A result of -1 is treated as a sheet that is not well-formed, with a line and position
        // to report; for other codes only the reason is logged.
        if (compiled_rc == -1) {
            log_parse_error(error, name);
            norva_log_error() << name << ": could not load xsl document from string: ("
                              << static_cast<int32_t>(std::strlen(stylesheet.text())) << " characters)"
                              << norva_log_eol;
        } else {
            norva_log_error() << name << ": dispatch exception occured." << norva_log_eol;
            norva_log_error() << name << ": ^^ error description is: " << error.reason << norva_log_eol;
        }
        return -1;
    }
    std::string why;
    out = compiled->apply(doc, &why);
    if (!out) {
        norva_log_error() << name << ": dispatch exception occured." << norva_log_eol;
        norva_log_error() << name << ": ^^ error description is: " << why << norva_log_eol;
        return -1;
    }
    return 0;
}

int dicom_sr_converter_class::xml_transform_raw_format_to_viewable_format(const char* source,
                                                                        norva_string_class& out) {
    static const char name[] = "dicom_sr_converter_class::xml_transform_raw_format_to_viewable_format";
    // Gives the stylesheet's bare result: no thumbnail paths are added here, unlike in to_xml.
    if (transform(source, raw_to_viewable_.text(), out) != 0) {
        norva_log_error() << name << ": could not transform raw to viewable dicom format xml." << norva_log_eol;
        return -1;
    }
    return 0;
}

int dicom_sr_converter_class::xml_transform_viewable_format_to_raw_format(const char* source,
                                                                        norva_string_class& out) {
    static const char name[] = "dicom_sr_converter_class::xml_transform_viewable_format_to_raw_format";
    // Stops at the raw text; to_dicom is the way that goes on to a data set.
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
    // No match and several matches are both refused, so a uid is replaced only where its place is
    // unambiguous. xml is assigned at the very end and is unchanged after a failure.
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
    // The path names a direct child of the report element, so a uid of the same name deeper in the
    // report, such as in a predecessor item, is not counted.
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
    // The same rule as in generate_new_uid: exactly one element, and xml is left alone on failure.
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
    // A flag that is missing or occurs twice makes the report count as not finalized (0); -1 is
    // kept for XML that cannot be loaded.
    if (completion.length() != 1 || verification.length() != 1) return 0;
    xml_dom_element c, v;
    if (!completion.item(0, c) || !verification.item(0, v)) return 0;
    // Both flags are needed, and the comparison is exact: "complete" in lower case gives 0.
    return c.text().str() == "COMPLETE" && v.text().str() == "VERIFIED" ? 1 : 0;
}

int dicom_sr_converter_class::edit_report(norva_string_class& xml) {
    static const char name[] = "dicom_sr_converter_class::edit_report";
    xml_dom_document doc;
    if (load(xml.text(), doc, name) != 0) return -1;
    xml_dom_node_list nodes;
    // Takes the verifying observer out together with the verified state. With none or several such
    // elements nothing is removed, and the flags are still reset.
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
        // Changes the first match only and does not add a flag that is absent. Once both flags are
        // reset, get_is_finalized returns 0 for the report.
        if (doc.selectNodes(f.path, found) && found.length() > 0 && found.item(0, first)) first.put_text(f.text);
    }
    xml = doc.xml().GetString();
    return 0;
}

int dicom_sr_converter_class::update_predecessor_documents_sequence(study_tree_ref study, norva_string_class& xml) {
    static const char name[] = "dicom_sr_converter_class::update_predecessor_documents_sequence";
    // Without an earlier report there is no predecessor to name; that is a success, and xml stays
    // as it is.
    if (!study || study->sr_documents.empty()) return 0;
    xml_dom_document doc;
    if (load(xml.text(), doc, name) != 0) return -1;
    xml_dom_node_list old;
    // The old reference is taken out first so that the new one does not stand beside it.
    if (doc.selectNodes("//predecessor_documents_sequence", old) && old.length() == 1) {
        xml_dom_element node, parent;
        if (old.item(0, node) && node.parentNode(parent)) parent.removeChild(node);
    }
    // The last document in the study's list is the one named as predecessor.
    std::unique_ptr<dtk_ddo_class> wrapped = sr_report_ddo(study->sr_documents.back().get());
    if (!wrapped) {
        norva_log_error() << name << ": the study's last report has no data set" << norva_log_eol;
        return -1;
    }
    dtk_ddo_class& last = *wrapped;
    // The step table below holds pointers into these strings, so they have to outlive it.
    norva_string_class study_uid, sop_class, sop_instance, series_uid;
    last.get_string(0x0020000D, study_uid);
    last.get_string(0x00080016, sop_class);
    last.get_string(0x00080018, sop_instance);
    last.get_string(0x0020000E, series_uid);
    xml_dom_element root;
    if (!doc.documentElement(root)) return -1;
    // One element to create. Its parent must be an earlier entry, since the loop has to have made
    // it already; a null text marks a pure container. The elements get no group or vr attributes,
    // as raw_of finds those by name.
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
        // Entry 5, referenced_sop_class_uid, has parent 4 and so goes into made[4], the
        // referenced_study_item. Inserting a row in the table shifts these indices.
        xml_dom_element& parent = steps[i].parent < 0 ? root : made[steps[i].parent];
        if (!doc.createElement(steps[i].tag, made[i]) || !parent.appendChild(made[i])) return -1;
        if (steps[i].text && !made[i].put_text(steps[i].text)) return -1;
    }
    xml = doc.xml().GetString();
    return 0;
}

// ---- images ----

void dicom_sr_converter_class::image_paths(sr_walk& walk) {
    static const char name[] = "dicom_sr_converter_class::create_image_paths";
    if (walk.images.empty()) return;
    // The handler is asked in the order of the items, the paths put in
    // where each item ends.
    std::vector<sr_walk::image_item>& items = walk.images;
    // A nested content item ends before the one around it, so its images were collected first.
    // Sorting by start brings back document order.
    std::stable_sort(items.begin(), items.end(),
                     [](const sr_walk::image_item& a, const sr_walk::image_item& b) { return a.start < b.start; });
    std::vector<std::pair<size_t, std::string>> inserts;
    dicom_sr_image_handler_class handler(jpeg_folder_.text(), screen_number_);
    for (const sr_walk::image_item& item : items) {
        // Without a uid there is no image to ask for, so the item stays as it is, with no path at
        // all.
        if (!item.has_uid) {
            norva_log_error() << name << ": an image item without referenced_sop_instance_uid is skipped"
                              << norva_log_eol;
            continue;
        }
        norva_string_class path;
        if (handler.write_jpeg_file_for_uid(item.uid.c_str(), path) == 0) {
            remember(path.text());
        } else {
            norva_log_debug() << name << ": could not get jpeg file for sop_instance_uid '"
                              << (sr_uid_is_plain(item.uid.c_str()) ? item.uid.c_str() : "(not a plain uid)") << "'."
                              << norva_log_eol;
            path = (std::string(jpeg_folder_.text()) + "image_not_available.jpg").c_str();
        }
        const std::string text = crossed(path.text(), name);
        std::string element = item.empty ? ">" : "";
        element += "<referenced_thumbnail_path id=\"";
        // The path appears twice, as the id attribute and as text, each escaped by its own rules.
        append_escaped(element, text.c_str(), true);
        element += "\">";
        append_escaped(element, text.c_str(), false);
        element += "</referenced_thumbnail_path>";
        // An item written closed at once ("/>") opens for the path.
        if (item.empty) element += "</referenced_sop_item";
        inserts.emplace_back(item.at, element);
    }
    // The splice below copies forward only, so the inserts must be in order of position, which is
    // where items end and not where they start.
    std::stable_sort(inserts.begin(), inserts.end(),
                     [](const std::pair<size_t, std::string>& a, const std::pair<size_t, std::string>& b) {
                         return a.first < b.first;
                     });
    // Built beside the old text, so the noted offsets remain valid throughout. With inserts at 40
    // and 70, it takes characters 0 to 39, the first path, 40 to 69, the second path and then the
    // rest.
    std::string view;
    view.reserve(walk.view.size() + inserts.size() * 128);
    size_t from = 0;
    for (const auto& insert : inserts) {
        view.append(walk.view, from, insert.first - from);
        view += insert.second;
        from = insert.first;
        // "/>" becomes ">" + path + "</referenced_sop_item" + ">".
        if (walk.view.compare(from, 2, "/>") == 0) ++from;
    }
    view.append(walk.view, from, std::string::npos);
    walk.view.swap(view);
}

int dicom_sr_converter_class::create_image_paths(_xmlDoc* doc) {
    static const char name[] = "dicom_sr_converter_class::create_image_paths";
    std::vector<xmlNodePtr> items;
    std::string why;
    // The counterpart of image_paths for a parsed document. If the selection fails the report goes
    // out without thumbnails instead of failing.
    if (port::components::xml_select(reinterpret_cast<xmlNodePtr>(doc),
                                      "//content_item[value_type='IMAGE']/referenced_sop_sequence/referenced_sop_item",
                                      items, &why) != 0)
        return 0;
    if (items.empty()) return 0;
    dicom_sr_image_handler_class handler(jpeg_folder_.text(), screen_number_);
    for (xmlNodePtr item : items) {
        if (item->type != XML_ELEMENT_NODE) {
            norva_log_debug() << name << ": child node is NOT an element " << static_cast<int32_t>(item->type)
                              << norva_log_eol;
            continue;
        }
        xmlNodePtr uid_node = item->children;
        // Looks at the item's direct children and takes the first match; text nodes between
        // elements are passed over.
        while (uid_node && !(uid_node->type == XML_ELEMENT_NODE && named(uid_node, "referenced_sop_instance_uid")))
            uid_node = uid_node->next;
        if (!uid_node) {
            norva_log_error() << name << ": an image item without referenced_sop_instance_uid is skipped"
                              << norva_log_eol;
            continue;
        }
        const std::string uid = content_of(uid_node);
        norva_string_class path;
        if (handler.write_jpeg_file_for_uid(uid.c_str(), path) == 0) {
            remember(path.text());
        } else {
            norva_log_debug() << name << ": could not get jpeg file for sop_instance_uid '"
                              << (sr_uid_is_plain(uid.c_str()) ? uid.c_str() : "(not a plain uid)") << "'."
                              << norva_log_eol;
            path = (std::string(jpeg_folder_.text()) + "image_not_available.jpg").c_str();
        }
        const std::string text = crossed(path.text(), name);
        const xmlChar* value = reinterpret_cast<const xmlChar*>(text.c_str());
        xmlNodePtr node = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>("referenced_thumbnail_path"),
                                        nullptr);
        // The path is made as a separate text node because xmlNewDocNode would interpret an
        // ampersand in its content argument. Both nodes exist before the first is attached, so a
        // failed allocation leaves nothing half-made in the document.
        xmlNodePtr content = node ? xmlNewDocTextLen(doc, value, static_cast<int>(text.size())) : nullptr;
        if (!content) {
            xmlFreeNode(node);
            continue;
        }
        // From here the document owns the node and frees it with the tree.
        xmlAddChild(item, node);
        xmlSetProp(node, reinterpret_cast<const xmlChar*>("id"), value);
        xmlAddChild(node, content);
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
