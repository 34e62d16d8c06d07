// Object store objects: bags of typed attribute values keyed by attribute
// reference, filled from and written into DICOM objects and the database.
// Every table name a statement uses passes through the object's table-name
// mappings, which objects may share.
#pragma once
#include <cstdint>
#include <vector>

#include "archive/qdz_attribute.h"
#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"

class dtk_ddo_class;
class odbc_stmt_class;

// One value. A STRING owns a text buffer; its length is -1 when there is no
// value (also a fetched NULL). The length is the driver's length type because
// fetches write it directly.
class qdz_object_attribute_instance_class : public norva_refable_class {
public:
    // Without content.
    explicit qdz_object_attribute_instance_class(int32_t attribute_ref);
    qdz_object_attribute_instance_class(int32_t attribute_ref, long value);
    // Buffer size: the larger of the text's length + 1 and minimum_size.
    qdz_object_attribute_instance_class(int32_t attribute_ref, const char* text, int32_t minimum_size);
    qdz_object_attribute_instance_class(const qdz_object_attribute_instance_class& other);
    qdz_object_attribute_instance_class& operator=(const qdz_object_attribute_instance_class&) = delete;
    ~qdz_object_attribute_instance_class();
    // A copy as the copy constructor makes it, its text in the same block:
    // nodes copy many short values, and one allocation each is half the
    // work of two.
    static qdz_object_attribute_instance_class* copy_of(const qdz_object_attribute_instance_class& other);
    // Every value is freed as it was allocated, copies of copy_of too.
    static void operator delete(void* p) { ::operator delete(p); }

    int set_value(long value);
    // 0, or 30502 when the buffer cannot be allocated. Trailing blanks go.
    int set_value(const char* text);
    // 0, or 30503 when there is no value or the type does not fit.
    int get_value(long* value);
    int get_value(norva_string_class& value);
    // The text (empty when absent or LONG) and the number (-1 when absent or STRING).
    const char* get_text();
    long get_long();
    void dump();

    int32_t get_attribute_ref() const { return attribute_ref_; }
    int32_t get_type() const { return type_; }
    int32_t get_size() const { return size_; }
    // The length after normalising what a fetch wrote.
    odbc_len get_length();
    bool is_present() { return get_length() >= 0; }

    // What statements bind.
    char* text_buffer() { return text_; }
    int32_t* long_value() { return &long_; }
    odbc_len* length_field() { return &length_; }

private:
    // Keeps a fetched overlong text's length within its buffer and drops
    // trailing blanks.
    void normalize();
    int allocate(int32_t size);
    // The copy constructor's work: the text goes to room, which has room
    // for it, or to a buffer of its own when room is null.
    qdz_object_attribute_instance_class(const qdz_object_attribute_instance_class& other, char* room);
    // The length of the text a copy keeps, -1 for none; the bytes a copy
    // takes for it.
    odbc_len copied_length() const;
    void copy_text(const qdz_object_attribute_instance_class& other, char* room);
    void free_text();

    int32_t attribute_ref_;
    int32_t type_;
    char* text_;
    int32_t long_;
    int32_t size_;
    odbc_len length_;
    bool text_in_block_ = false;  // text_ lies in this value's own block
};

// A table-name mapping record (first the from-name, second the to-name),
// shared between objects.
using qdz_table_mapping = norva_string_pair_class;

typedef std::vector<norva_ref_ptr<qdz_object_attribute_instance_class>> qdz_parameter_list;

// A select as built: its text, the values bound to its markers in order, and
// the references of its result columns in order.
struct qdz_select_statement {
    norva_string_class text;
    qdz_parameter_list parameters;
    std::vector<int32_t> columns;
};

class qdz_object_class : public norva_refable_class {
public:
    qdz_object_class();
    // One value without content per attribute of these classes.
    explicit qdz_object_class(const char* const* class_list);
    virtual ~qdz_object_class();
    qdz_object_class(const qdz_object_class&) = delete;
    qdz_object_class& operator=(const qdz_object_class&) = delete;

    void delete_attributes();
    void clear(const char* const* class_list);

    int set_attribute(int32_t attribute_ref, const char* text);
    int set_attribute(int32_t attribute_ref, long value);
    int set_attribute(int32_t attribute_ref, int value) { return set_attribute(attribute_ref, static_cast<long>(value)); }
    int set_attribute_by_name(const char* attribute_class, const char* attribute_name, const char* text);
    int set_attribute_by_name(const char* attribute_class, const char* attribute_name, long value);
    // 0 when a value of the reference exists (present or not), else 30503.
    int has_attribute(int32_t attribute_ref) const;
    int get_attribute_value(int32_t attribute_ref, norva_string_class& value);
    int get_attribute_value(int32_t attribute_ref, long* value);
    int get_attribute_value_by_name(const char* attribute_class, const char* attribute_name,
                                    norva_string_class& value);
    int get_attribute_value_by_name(const char* attribute_class, const char* attribute_name, long* value);
    // Empty text or -1 when absent.
    const char* get_string_attribute(int32_t attribute_ref);
    long get_long_attribute(int32_t attribute_ref);
    const char* get_string_attribute_by_name(const char* attribute_class, const char* attribute_name);
    long get_long_attribute_by_name(const char* attribute_class, const char* attribute_name);
    int remove_attribute(int32_t attribute_ref);
    // The value itself, or null.
    qdz_object_attribute_instance_class* find_attribute(int32_t attribute_ref) const;
    int32_t attribute_count() const { return static_cast<int32_t>(values_.size()); }

    int copy(qdz_object_class& other);
    int copy_object_attribute_classes(qdz_object_class& other, const char* const* class_list);

    // 0 or 30510.
    int load_attribute_classes(dtk_ddo_class& ddo, const char* const* class_list = nullptr);
    int save_attribute_classes(dtk_ddo_class& ddo, const char* const* class_list, int include_empty);
    int save_attribute_classes(dtk_ddo_class& ddo, int include_empty = 0) {
        return save_attribute_classes(ddo, nullptr, include_empty);
    }
    void dump();

    // 0, 30502, or 30503 when either name is not a plain identifier.
    int set_database_table_name_mapping(const char* from, const char* to);
    // 0 with the mapped name, else 30503 with the name itself.
    int get_database_table_name(const char* name, norva_string_class& out) const;
    int copy_database_table_name_mappings(const qdz_object_class& other);

    // Selects by the query object, binding the result columns to new values
    // of this object; the caller fetches. The extra condition text is fixed
    // text of the caller.
    int execute_and_bind_attribute_classes(odbc_stmt_class& stmt, qdz_object_class& query,
                                           const char* const* class_list, const char* extra_condition);
    int execute_and_bind_attribute_classes(odbc_stmt_class& stmt, qdz_object_class& query,
                                           const char* extra_condition) {
        return execute_and_bind_attribute_classes(stmt, query, nullptr, extra_condition);
    }
    // The select text and its parameters without running it.
    int build_select(qdz_object_class& query, const char* const* class_list, const char* extra_condition,
                     qdz_select_statement& out) const;

    int insert_database_table(odbc_stmt_class& stmt, const char* table);
    int insert_database_table(norva_database_class* db, int32_t key_attribute_ref, const char* table);
    int update_database_table(odbc_stmt_class& stmt, qdz_object_class& stored, int32_t key_attribute_ref,
                              const char* table, int32_t* changed);
    int update_database_table(norva_database_class* db, qdz_object_class& stored, int32_t key_attribute_ref,
                              const char* table, int32_t* changed);

    static int qdz_object_bind_input_parameters(odbc_stmt_class& stmt, qdz_parameter_list& parameters);

private:
    // Index of the first value whose reference is not below attribute_ref.
    size_t lower_bound(int32_t attribute_ref) const;
    int prepare_and_run(const char* name, odbc_stmt_class& stmt, const norva_string_class& text,
                        qdz_parameter_list& parameters);

    std::vector<norva_ref_ptr<qdz_object_attribute_instance_class>> values_;
    std::vector<norva_ref_ptr<qdz_table_mapping>> mappings_;
};
