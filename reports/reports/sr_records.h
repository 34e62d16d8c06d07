// The records of structured-report storage: a report or a file a report
// refers to (sr_object_class), the repository configuration, the exam
// templates with their documents, and the interface every store shares.
// All are counted and travel as norva_ref_ptr; their lists hold one
// reference per node and are emptied when the record goes.
#pragma once
#include <cstdint>

#include "base/norva_buffer.h"
#include "base/norva_log.h"
#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "base/norva_wide_string.h"

// An object's bytes. The size is the content's whole length: no terminator
// is counted or written.
class sr_content_class : public norva_refable_class {
public:
    sr_content_class();
    // The data becomes n uninitialised bytes: 0, or -1 (data and size kept)
    // when the memory is not there.
    int resize(int64_t n);
    unsigned char* data() const { return data_.get(); }
    int64_t size() const { return size_; }

private:
    norva_buffer_ptr<unsigned char[]> data_;
    int64_t size_;
};

class sr_config_class : public norva_refable_class {
public:
    // access_type, host and base_path run together.
    void get_base_location(norva_string_class& out) const;

    int32_t config_ref = -1;
    norva_string_class active = "T";
    norva_string_class access_type;
    norva_string_class host;
    norva_string_class base_path;
    norva_string_class cache_path;
    norva_string_class zelto_report_xsl;
    norva_string_class zelto_summary_xsl;
    norva_string_class xhtml_to_zelto_xsl;
    norva_string_class zelto_to_dicom_xsl;
    norva_string_class dicom_to_zelto_xsl;
    norva_string_class username;
    norva_string_class password;  // never logged
};

class sr_document_class : public norva_refable_class {
public:
    int32_t document_ref = -1;
    int32_t exam_ref = -1;
    norva_string_class document_name;
};

class sr_exam_class : public norva_refable_class {
public:
    ~sr_exam_class();
    int32_t exam_ref = -1;
    norva_string_class active;
    norva_string_class modality;
    norva_string_class specialty;
    norva_string_class body_part;
    norva_string_class exam_sub_path;
    norva_string_class exam_description;
    norva_list_class documents;  // of sr_document_class
    int32_t associated = 0;
};

// A name and value the report window attaches to an object.
class sr_attribute_class : public norva_refable_class {
public:
    norva_string_class name;
    norva_string_class value;
};

class sr_object_class : public norva_refable_class {
public:
    sr_object_class();
    ~sr_object_class();
    sr_object_class(const sr_object_class&) = delete;
    sr_object_class& operator=(const sr_object_class&) = delete;

    // Appends a dump for the error log, referenced objects nested; the
    // configuration (and its password) is not in it.
    void describe(norva_string_class& out) const;
    // Describes the object as "Object #n", n its place, and appends it.
    void add_referenced_object(sr_object_class* object);
    // The configuration, the three keys and the path of the source.
    void init_referenced_object(const sr_object_class& source);
    void clear_exams();

    int32_t is_new;
    int32_t in_cache;
    norva_wide_string_class name;
    norva_wide_string_class path;
    norva_wide_string_class id;
    norva_wide_string_class format;
    norva_string_class url;
    norva_string_class extra_text;
    norva_ref_ptr<sr_content_class> content;
    norva_list_class attributes;          // of sr_attribute_class
    norva_list_class referenced_objects;  // of sr_object_class
    int32_t report_ref;
    int32_t study_ref;
    int32_t config_ref;
    norva_string_class description;
    norva_ref_ptr<sr_config_class> config;
    norva_list_class exams;  // of sr_exam_class
};

// The names the report window gives the records it reads and sets.
using sr_report_record = sr_object_class;
using sr_exam_record = sr_exam_class;
using sr_config_record = sr_config_class;

// Calls f on each element of a list of references, in order.
template <class T, class F>
void sr_for_each(const norva_list_class& list, F f) {
    for (norva_listable_class* n = list.first(); n && n != list.sentinel(); n = n->next())
        f(norva_ref_list_element<T>(n));
}

// A store's operation on an object, then on each object it references,
// stopping at the first failure; each failure logged with its line (none
// for a null line).
template <class Own, class Each>
int sr_apply_to_tree(const char* name, sr_object_class* object, Own own, const char* own_failure, Each each,
                     const char* each_failure) {
    if (!object) return -1;
    if (own() != 0) {
        if (own_failure) norva_log_error() << name << own_failure << norva_log_eol;
        return -1;
    }
    int rc = 0;
    sr_for_each<sr_object_class>(object->referenced_objects, [&](sr_object_class* r) {
        if (rc == 0 && each(r) != 0) {
            norva_log_error() << name << each_failure << norva_log_eol;
            rc = -1;
        }
    });
    return rc;
}

// The store interface. store, retrieve and remove reach the object's
// referenced objects too, each store in its own order.
class sr_storage_class : public norva_refable_class {
public:
    virtual ~sr_storage_class() = default;
    virtual int store(sr_object_class* object) = 0;
    virtual int retrieve(sr_object_class* object) = 0;
    virtual int remove(sr_object_class* object) = 0;
    virtual void set_config(sr_config_class* config) { (void)config; }
    virtual int connect() { return 0; }
    virtual int disconnect() { return 0; }
};

// A format: 1 to 16 letters or digits.
bool sr_valid_format(const char* format);
// A stored object's file name: eight hexadecimal digits, a point and a
// format. Names read from rows pass this before any file is touched.
bool sr_valid_object_name(const char* name);
