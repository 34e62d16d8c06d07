// Messages of the site's programs: named, typed attributes kept in
// case-blind name order, where a sequence attribute holds items that are
// attribute sets again. The text form (written by print, read by
// parse_text) is what goes over the wire and into files.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_buffer.h"
#include "base/norva_io.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"

enum : int32_t {
    QVY_KIND_STRING = 1,
    QVY_KIND_INTEGER = 2,
    QVY_KIND_SEQUENCE = 3,
    QVY_KIND_REAL = 4,
    QVY_KIND_BINARY = 5,
};

// Attributes deeper than this are neither written nor read.
const int32_t QVY_MAX_DEPTH = 16;

// A block of bytes owned by the value.
struct qvy_binary_struct : public norva_refable_class {
    // Drops the old block and allocates size bytes: 0, or 11001 (then empty).
    int reserve(int32_t size);
    // Reserves and copies: 0 or the reservation's code.
    int set_data(const void* bytes, int32_t size);

    norva_buffer_ptr<unsigned char[]> data;
    int32_t size = 0;
};

struct qvy_object_struct;

// Items in the order they were added.
struct qvy_sequence_struct : public norva_refable_class {
    std::vector<norva_ref_ptr<qvy_object_struct>> items;
};

// The sinks print writes into: NUL-terminated texts and counted raw bytes.
class qvy_text_writer {
public:
    virtual ~qvy_text_writer() = default;
    virtual void write_text(const char* text) = 0;
    virtual void write_bytes(const void* bytes, int32_t count) = 0;
};

// Appends to a string (raw bytes with their NULs).
class qvy_string_writer : public qvy_text_writer {
public:
    explicit qvy_string_writer(norva_string_class& out) : out_(out) {}
    void write_text(const char* text) override;
    void write_bytes(const void* bytes, int32_t count) override;

private:
    norva_string_class& out_;
};

// A block that starts at 1 byte and grows by the larger of what is added
// and 1024 bytes, counting exactly. A failed growth is logged once and
// leaves failed() set; the bytes written before stay.
class qvy_memory_writer : public qvy_text_writer {
public:
    qvy_memory_writer();
    void write_text(const char* text) override;
    void write_bytes(const void* bytes, int32_t count) override;

    const char* data() const { return reinterpret_cast<const char*>(block_.get()); }
    int32_t size() const { return size_; }
    bool failed() const { return failed_; }

private:
    norva_buffer_ptr<unsigned char[]> block_;
    int32_t size_ = 0;
    int32_t capacity_ = 0;
    bool failed_ = false;
};

struct qvy_attribute_struct : public norva_refable_class {
    // Writes the attribute's text form at an indentation and depth.
    void print(qvy_text_writer& writer, const norva_string_class& indentation, int32_t depth) const;

    norva_string_class name;
    int32_t kind = QVY_KIND_STRING;
    norva_string_class string_value;
    int32_t integer_value = 0;
    double real_value = 0.0;
    norva_ref_ptr<qvy_sequence_struct> sequence_value;
    norva_ref_ptr<qvy_binary_struct> binary_value;
};

// Attributes in ascending case-blind name order, names unique that way.
struct qvy_object_struct : public norva_refable_class {
    // Adds the attribute, or gives the one of that name its value (texts and
    // numbers in place, sequences and binaries by replacing the entry).
    void set_attribute(qvy_attribute_struct* attribute);
    // The attribute of that name, or null.
    qvy_attribute_struct* find(const char* name) const;
    void print(qvy_text_writer& writer, const norva_string_class& indentation, int32_t depth) const;

    std::vector<norva_ref_ptr<qvy_attribute_struct>> attributes;
};

class qvy_object_class;

// A shared list of items: copies of the class see each other's appends.
class qvy_sequence_class {
public:
    qvy_sequence_class();
    explicit qvy_sequence_class(qvy_sequence_struct* items) : items_(items) {}

    // Shares the item's attribute set.
    void append_item(const qvy_object_class& item);
    int is_empty() const { return items_->items.empty() ? 1 : 0; }
    int32_t count() const { return static_cast<int32_t>(items_->items.size()); }
    qvy_object_struct* item(int32_t i) const { return items_->items[static_cast<size_t>(i)].get(); }
    qvy_sequence_struct* items() const { return items_.get(); }

private:
    norva_ref_ptr<qvy_sequence_struct> items_;
};

class qvy_object_class : public norva_refable_class {
public:
    qvy_object_class();
    // An object over an existing attribute set (a sequence's item), shared.
    explicit qvy_object_class(qvy_object_struct* attributes) : set_(attributes) {}
    // Objects are copied with copy_from, never by accident.
    qvy_object_class(const qvy_object_class&) = delete;
    qvy_object_class& operator=(const qvy_object_class&) = delete;

    // Each adds the attribute or replaces its value: 0, or 11001.
    int set_string_attribute(const char* name, const char* text);
    int set_string_attribute(const char* name, const norva_string_class& text);
    int set_integer_attribute(const char* name, int32_t value);
    int set_integer_attribute(const char* name, int16_t value);
    int set_real_attribute(const char* name, double value);
    // Shared, not copied; an empty sequence is ignored (0).
    int set_sequence_attribute(const char* name, const qvy_sequence_class& sequence);
    int set_binary_attribute(const char* name, qvy_binary_struct* value);

    // 0 with the value, or 11007 (out unchanged) when there is no attribute
    // of that name and kind.
    int get_string_attribute(const char* name, norva_string_class& out) const;
    int get_integer_attribute(const char* name, int32_t& out) const;
    int get_real_attribute(const char* name, double& out) const;
    int get_sequence_attribute(const char* name, qvy_sequence_class& out) const;
    int get_binary_attribute(const char* name, norva_ref_ptr<qvy_binary_struct>& out) const;

    // Appends the item's attribute set (shared) to the sequence of that
    // name, creating it when missing: 0; 11007 when the name holds another
    // kind; 11001 for an object without attribute set.
    int add_sequence_item(const char* name, const qvy_object_class& item);

    // The text form at the indentation.
    void print(qvy_text_writer& writer, const char* indentation) const;
    void to_text(norva_string_class& out) const;
    // Writes the exact text form: 0 when every byte went, else -4.
    int send(norva_io_class& connection) const;
    // Reads to the end of the source, bytes kept with their count, and
    // parses what came: 0, 11005 on a read error, or the parse's code;
    // 11013 with nothing parsed once more than port.conf's
    // qvy.message_limit bytes (16 MiB) came.
    int read(norva_io_class& connection);
    // Adds the attributes of a text (to its first NUL, or length bytes
    // where binary values may hold NULs): 0 or 11013, keeping what was read
    // before an error.
    int parse_text(const char* text);
    int parse_text(const char* text, int32_t length);
    // Sets every attribute of the other object here: values copied, binary
    // values shared, sequences rebuilt with copied items.
    int copy_from(const qvy_object_class& other);

    int32_t attribute_count() const { return set_ ? static_cast<int32_t>(set_->attributes.size()) : 0; }
    qvy_object_struct* attribute_set() const { return set_.get(); }

private:
    qvy_attribute_struct* find(const char* name) const { return set_ ? set_->find(name) : nullptr; }
    int set(const char* method, qvy_attribute_struct* attribute);

    norva_ref_ptr<qvy_object_struct> set_;
};
