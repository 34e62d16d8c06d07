// The toolkit data object ("ddo"): a data object with the header fields of
// a DICOM file, read from and written to files, with typed access by tag
// number (group * 65536 + element), strings in private blocks, sequences and
// items through wrappers, and a walk over every element. Results are the
// toolkit status codes of dtk_status.h.
#pragma once
#include <cstdint>
#include <memory>

#include "base/norva_string.h"
#include "dicom/data/dicom_data.h"
#include "dicom/toolkit/dtk_status.h"

class norva_file_class;
class norva_io_class;
class dtk_seq_class;
class dtk_item_class;

class dtk_ddo_class {
public:
    // An implicit VR little endian data object of its own.
    dtk_ddo_class();
    // Wraps a data object, re-encoding it to the syntax.
    dtk_ddo_class(dicom_data_class* data, const char* transfer_syntax_uid, int32_t owns_data);
    ~dtk_ddo_class();
    dtk_ddo_class(const dtk_ddo_class&) = delete;
    dtk_ddo_class& operator=(const dtk_ddo_class&) = delete;

    void set_sop_class_uid(const char* uid);
    void set_sop_instance_uid(const char* uid);
    void set_implementation_class_uid(const char* uid);
    void set_implementation_version_name(const char* name);
    void set_source_ae_title(const char* title);
    // Stores the UID and re-encodes the data object to it; 0 or -1.
    int set_transfer_syntax_uid(const char* uid);
    const char* get_sop_class_uid() const { return sop_class_uid_; }
    const char* get_sop_instance_uid() const { return sop_instance_uid_; }
    const char* get_transfer_syntax_uid() const { return transfer_syntax_uid_; }
    const char* get_implementation_class_uid() const { return implementation_class_uid_; }
    const char* get_implementation_version_name() const { return implementation_version_name_; }
    const char* get_source_ae_title() const { return source_ae_title_; }
    unsigned char* get_preamble() { return preamble_; }

    dicom_data_class* get_data_object() const { return data_; }
    // Takes the object (deleting an owned one it replaces); the SOP UIDs of
    // its meta elements, when present, become the header fields.
    void set_data_object(dicom_data_class* data, int32_t owns_data);

    // 0, 1 (read failed), 82 (cannot open). The whole data set into memory.
    int read(const char* path);
    // 0, 1, 7 or 82. The pixel data stays in the file, which the ddo keeps
    // open until the next read_smart or its destruction.
    int read_smart(const char* path);
    // 0, 1 or 82. A DICOM file with preamble, prefix and data set.
    int write(const char* path, const char* transfer_syntax_uid = nullptr);

    // Typed access: 0, or 113 when the data object's operation fails.
    int set_string(uint32_t tag, const char* text);
    int set_uid(uint32_t tag, const char* text);
    int set_short(uint32_t tag, int16_t v);
    int set_ushort(uint32_t tag, uint16_t v);
    // A text value with the dictionary's VR for the tag.
    int set_text(uint32_t tag, const char* text);
    int set_long(uint32_t tag, int32_t v);
    int set_float(uint32_t tag, float v);
    int set_double(uint32_t tag, double v);
    int set_sequence(uint32_t tag, dtk_seq_class& sequence);
    int get_string(uint32_t tag, norva_string_class& out);
    int get_binary_string(uint32_t tag, norva_string_class& out);
    // Copies at most size - 1 characters and a terminating zero; a null
    // buffer receives nothing; on failure the buffer is unchanged.
    int get_string(uint32_t tag, char* buffer, int32_t size);
    int get_binary_string(uint32_t tag, char* buffer, int32_t size);
    int get_short(uint32_t tag, int16_t& v);
    int get_ushort(uint32_t tag, uint16_t& v);
    int get_long(uint32_t tag, int32_t& v);
    int get_float(uint32_t tag, float& v);
    int get_double(uint32_t tag, double& v);
    int get_sequence(uint32_t tag, dtk_seq_class& sequence);
    int remove_element(uint32_t tag);

    // Strings in private blocks: tag is (odd group, element below 256); the
    // block of the creator is found or allocated. 0, 113 or 123.
    int set_private_string(uint32_t tag, const char* creator, const char* value, const char* vr_text);
    int get_private_string(uint32_t tag, const char* creator, norva_string_class& out);

protected:
    unsigned char preamble_[128];
    dicom_data_class* data_;
    int32_t owns_data_;
    std::unique_ptr<norva_file_class> open_file_;
    char sop_class_uid_[65];
    char sop_instance_uid_[65];
    char transfer_syntax_uid_[65];
    char implementation_class_uid_[65];
    char implementation_version_name_[17];
    char source_ae_title_[17];

private:
    friend int dtk_ddo_internal_write(dtk_ddo_class& ddo, const char* path, norva_io_class& file,
                                      const char* transfer_syntax_uid);
    int read_prefix(norva_file_class& file, const char* name, const char* path);
};

// The body of write on an already opened file.
int dtk_ddo_internal_write(dtk_ddo_class& ddo, const char* path, norva_io_class& file, const char* transfer_syntax_uid);
// 1 for the JPEG syntaxes 1.2.840.10008.1.2.4.50 to .66 and .70.
int dtk_is_encapsulated_transfer_syntax(const char* uid);
// 1 for the four SR storage classes.
int dtk_is_sr_storage_class(const char* uid);
// 6 for a null ddo, else the buffer form of get_binary_string.
int dtk_get_string(dtk_ddo_class* ddo, uint32_t tag, char* buffer, int32_t size);
// The block (0x10 to 0xFE) of a private creator in a group: 0 or -1.
int allocate_private_blocknumber(dicom_data_class* data, uint16_t group, const char* creator, uint16_t& block);
int find_private_blocknumber(dicom_data_class* data, uint16_t group, const char* creator, uint16_t& block);

int dtk_set_debug_flags(int32_t bits);
int dtk_clear_debug_flags(int32_t bits);
// The trace log's global level from the low 16 bits.
int dtk_set_log_level(int32_t level);

class dtk_seq_class {
public:
    dtk_seq_class();
    explicit dtk_seq_class(const char* transfer_syntax_uid);
    ~dtk_seq_class();
    dtk_seq_class(const dtk_seq_class&) = delete;
    dtk_seq_class& operator=(const dtk_seq_class&) = delete;

    // 0 while the item stands on an item, 13 at the end.
    int next_item(dtk_item_class& item);
    // 0, or 113.
    int add_item(dtk_item_class& item);
    dicom_sq_class* get_sequence() const { return sequence_; }
    const char* get_transfer_syntax_uid() const { return transfer_syntax_uid_; }

private:
    dicom_sq_class* sequence_;
    char transfer_syntax_uid_[65];
};

class dtk_item_class : public dtk_ddo_class {
public:
    dtk_item_class();
    ~dtk_item_class();
    dicom_sq_item_class* get_item() const { return item_; }

protected:
    // Stands the item part on another item, deleting an owned one it
    // replaces; the data part is the caller's to point (set_data_object).
    void set_item(dicom_sq_item_class* item, int32_t owns_item) {
        if (owns_item_ && item_ != item) delete item_;
        item_ = item;
        owns_item_ = owns_item;
    }

private:
    dicom_sq_item_class* item_;
    int32_t owns_item_;
};

// One level of an iterator's walk.
struct dtk_level_class {
    uint32_t resume;  // where the enclosing level goes on after this one
    uint32_t end;     // the first position beyond this level
    dtk_level_class* next;
    // Inside the content of an undefined-length UN: implicit VR little endian.
    bool implicit;
};

void dtk_stack_push(dtk_level_class** top);
// 0; 128 when only the outermost level is left; 1 when there is none.
int dtk_stack_pop(dtk_level_class** top);

class dtk_ddo_iterator_class {
public:
    explicit dtk_ddo_iterator_class(dtk_ddo_class& ddo);
    // Stands on the item's own Item element; descend enters it.
    explicit dtk_ddo_iterator_class(dtk_item_class& item);
    ~dtk_ddo_iterator_class();
    dtk_ddo_iterator_class(const dtk_ddo_iterator_class&) = delete;
    dtk_ddo_iterator_class& operator=(const dtk_ddo_iterator_class&) = delete;

    // 0 with the next element's tag number and VR text; 128 at the end of
    // the level (a delimitation item's tag is stored with it).
    int over(uint32_t& tag, char* vr_text, int32_t size);
    // 0 when the current element is a sequence or an item and its level
    // was entered; 1 otherwise.
    int descend();
    // 0 after leaving the innermost level; 1 when there is none.
    int ascend();

private:
    struct walk_state;
    void start(dtk_ddo_class& ddo);
    const char* fallback_vr(uint32_t tag) const;
    // Reads the element at position_ of the current level into walk_ and
    // cursor_; its whole length, 0 when it cannot be worked out.
    uint32_t stand_on(dicom_data_class& data);

    dtk_ddo_class* ddo_;
    dicom_element_cursor_class* cursor_;
    uint32_t position_;
    dtk_level_class* levels_;
    std::unique_ptr<walk_state> walk_;
};
