/*
 * Builds, fills and releases the report records and checks the names used for cached files. Exams
 * and objects keep their children in lists of counted references, which their destructors release;
 * a released object can in turn release its own children.
 */
#include "reports/reports/sr_records.h"

sr_content_class::sr_content_class() : data_(norva_alloc_buffer<unsigned char>(1, true)), size_(data_ ? 1 : 0) {}

// Bytes already held are not carried over. The new buffer is obtained first, so when n is negative
// or the allocation fails, the old data and size stay.
int sr_content_class::resize(int64_t n) {
    if (n < 0) return -1;
    norva_buffer_ptr<unsigned char[]> fresh = norva_alloc_buffer<unsigned char>(static_cast<size_t>(n));
    if (!fresh) return -1;
    data_ = std::move(fresh);
    size_ = n;
    return 0;
}

void sr_config_class::get_base_location(norva_string_class& out) const {
    out = access_type;
    out += host;
    out += base_path;
}

sr_exam_class::~sr_exam_class() { norva_ref_list_clear<sr_document_class>(documents); }

sr_object_class::sr_object_class()
    : is_new(1), in_cache(0), content(new sr_content_class), report_ref(-1), study_ref(-1), config_ref(-1) {}

sr_object_class::~sr_object_class() {
    norva_ref_list_clear<sr_attribute_class>(attributes);
    norva_ref_list_clear<sr_object_class>(referenced_objects);
    clear_exams();
}

void sr_object_class::describe(norva_string_class& out) const {
    out += "\n<<<<< Begin object >>>>>";
    out += "\nreport_ref=";
    out += report_ref;
    out += "\nstudy_ref=";
    out += study_ref;
    out += "\nconfig_ref=";
    out += config_ref;
    out += "\ndescription=";
    out += description;
    out += "\nname=";
    out += name.text();
    out += "\npath=";
    out += path.text();
    out += "\nid=";
    out += id.text();
    out += "\nformat=";
    out += format.text();
    sr_for_each<sr_object_class>(referenced_objects, [&](sr_object_class* o) {
        o->describe(out);
        out += "\n<<<<<  End object  >>>>>";
    });
    out += "\n<<<<<  End object  >>>>>";
}

void sr_object_class::add_referenced_object(sr_object_class* object) {
    if (!object) return;
    // The number is taken before the object joins the list, hence the + 1: the first one becomes
    // "Object #1".
    object->description = "Object #";
    object->description += referenced_objects.count() + 1;
    norva_ref_list_push_back(referenced_objects, object);
}

// The configuration is shared, not copied. is_new is left alone, so on a fresh object the storage
// replaces this report_ref with a new key.
void sr_object_class::init_referenced_object(const sr_object_class& source) {
    config = source.config;
    config_ref = source.config_ref;
    study_ref = source.study_ref;
    report_ref = source.report_ref;
    path = source.path;
}

void sr_object_class::clear_exams() { norva_ref_list_clear<sr_exam_class>(exams); }

bool sr_valid_format(const char* format) {
    if (!format) return false;
    int n = 0;
    for (; format[n]; ++n) {
        const char c = format[n];
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // The index test allows 16 characters, at 0 to 15; a 17th fails.
        if (!alnum || n >= 16) return false;
    }
    return n >= 1;
}

// Accepts names such as "0000001a.xml". A shorter string fails at its terminator, so nothing
// beyond its end is read.
bool sr_valid_object_name(const char* name) {
    if (!name) return false;
    for (int i = 0; i < 8; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    return name[8] == '.' && sr_valid_format(name + 9);
}
