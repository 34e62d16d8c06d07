// Data objects: the handle through which attributes are read and written.
// An object owns a value list, or is a window (offset, length) on another
// object's list; typed access adds the window offset and goes to the list in
// use. Sequences and items are windows on the bytes of the data set that
// holds them, or own lists of their own while they are being built.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "dicom/data/dicom_array.h"
#include "dicom/data/dicom_tag.h"
#include "dicom/net/dicom_transfer.h"
#include "dicom/data/dicom_value_list.h"
#include "dicom/data/dicom_vr.h"

class norva_file_class;
class dicom_fragment_index_class;
class norva_io_class;
class dicom_element_cursor_class;
class dicom_sq_class;
class dicom_assoc_class;

enum : uint32_t { DICOM_WINDOW_UNDEFINED = 0xFFFFFFFFu };

// Query/Retrieve levels of set_query_level.
enum : int32_t {
    DICOM_QUERY_PATIENT = 0,
    DICOM_QUERY_STUDY = 1,
    DICOM_QUERY_SERIES = 2,
    DICOM_QUERY_IMAGE = 3,
};

// The transfer callbacks come from dicom_transfer_class unchanged.
class dicom_base_data_class : public dicom_transfer_class {
public:
    dicom_base_data_class(int32_t byte_order, int32_t vr_encoding);
    // The own list holds the file from its current position to its end,
    // read on demand.
    dicom_base_data_class(norva_file_class* file, int32_t byte_order, int32_t vr_encoding);
    virtual ~dicom_base_data_class();
    dicom_base_data_class(const dicom_base_data_class&) = delete;
    // The own list shares the other object's own segments (not copied).
    dicom_base_data_class& operator=(const dicom_base_data_class& other);

    // The list in use; a window adds its offset to position.
    dicom_value_list_class* get_list(uint32_t& position);
    dicom_value_list_class* get_own_list() const { return own_list_.get(); }
    uint32_t get_length();
    // File offset of the object's first byte.
    uint32_t get_start_offset();
    uint32_t get_element_length(uint32_t position);
    uint32_t get_value_length(uint32_t position);
    uint32_t get_hdr_length(uint32_t position);
    int get_element_header(dicom_element_cursor_class& cursor, uint32_t position);
    dicom_vr_code get_element_vr(const dicom_tag_class& tag);
    int32_t get_byte_order();
    int32_t get_vr_type();
    int set_transfer_vr(int32_t vr_encoding, int32_t byte_order);
    int set_list_mode(int32_t mode);
    int set_command_flag(uint8_t flag);
    int copy_from(dicom_base_data_class& other);
    int reset_at_file_offset(uint32_t file_offset);

    // Window state.
    bool is_window() const { return parent_list_ != nullptr; }
    uint32_t get_window_offset() const { return window_offset_; }
    uint32_t get_window_length() const { return window_length_; }
    void set_window(dicom_value_list_class* parent, uint32_t offset, uint32_t length);
    void clear_window();

    // Typed gets: 0 when the element was found and converted.
    int get_short(const dicom_binary_tag_class& tag, int16_t& v);
    int get_short(const dicom_binary_tag_class& tag, uint16_t& v);
    int get_long(const dicom_integer_tag_class& tag, int32_t& v);
    int get_long(const dicom_integer_tag_class& tag, uint32_t& v);
    int get_float(const dicom_binary_tag_class& tag, float& v);
    int get_float(const dicom_binary_tag_class& tag, double& v);
    int get_double(const dicom_binary_tag_class& tag, double& v);
    int get_string(const dicom_string_tag_class& tag, norva_string_class& v);
    // Leading blanks removed and upper-cased.
    int get_upper_string(const dicom_string_tag_class& tag, norva_string_class& v);
    int get_short_array(const dicom_tag_class& tag, dicom_short_array_class& a);
    int get_float_array(const dicom_binary_tag_class& tag, dicom_float_array_class& a);
    int get_long_array(const dicom_integer_tag_class& tag, dicom_long_array_class& a);
    int get_char_array(const dicom_tag_class& tag, dicom_char_array_class& a);

    // Typed sets: replace the value or add the element in tag order. VR
    // DICOM_VR_UNKNOWN takes the dictionary's.
    int set_short(const dicom_integer_tag_class& tag, int16_t v, dicom_vr_code vr = DICOM_VR_UNKNOWN, int32_t x = 1,
                  int32_t y = 1);
    int set_short(const dicom_integer_tag_class& tag, uint16_t v, dicom_vr_code vr = DICOM_VR_UNKNOWN, int32_t x = 1,
                  int32_t y = 1);
    int set_long(const dicom_integer_tag_class& tag, int32_t v, dicom_vr_code vr = DICOM_VR_UNKNOWN, int32_t x = 1,
                 int32_t y = 1);
    int set_long(const dicom_integer_tag_class& tag, uint32_t v, dicom_vr_code vr = DICOM_VR_UNKNOWN, int32_t x = 1,
                 int32_t y = 1);
    int set_float(const dicom_binary_tag_class& tag, float v, dicom_vr_code vr = DICOM_VR_UNKNOWN, int32_t x = 1,
                  int32_t y = 1);
    int set_double(const dicom_binary_tag_class& tag, double v, dicom_vr_code vr = DICOM_VR_UNKNOWN, int32_t x = 1,
                   int32_t y = 1);
    // Padded to even length with a blank.
    int set_string(const dicom_string_tag_class& tag, const char* text, dicom_vr_code vr = DICOM_VR_UNKNOWN,
                   int32_t x = 1, int32_t y = 1);
    int set_string(const dicom_string_tag_class& tag, const norva_string_class& text,
                   dicom_vr_code vr = DICOM_VR_UNKNOWN, int32_t x = 1, int32_t y = 1);
    // Padded to even length with a zero byte.
    int set_uid(const dicom_string_tag_class& tag, const char* text, dicom_vr_code vr = DICOM_VR_UNKNOWN,
                int32_t x = 1, int32_t y = 1);
    int set_uid(const dicom_string_tag_class& tag, const norva_string_class& text, dicom_vr_code vr = DICOM_VR_UNKNOWN,
                int32_t x = 1, int32_t y = 1);
    int set_char_array(const dicom_tag_class& tag, dicom_char_array_class& a, dicom_vr_code vr = DICOM_VR_UNKNOWN,
                       int32_t x = 1, int32_t y = 1);
    int set_short_array(const dicom_tag_class& tag, dicom_short_array_class& a, dicom_vr_code vr = DICOM_VR_UNKNOWN,
                        int32_t x = 1, int32_t y = 1);
    int set_long_array(const dicom_tag_class& tag, dicom_long_array_class& a, dicom_vr_code vr = DICOM_VR_UNKNOWN,
                       int32_t x = 1, int32_t y = 1);
    // The value tag as an AT value (group, element).
    int set_at(const dicom_binary_tag_class& tag, const dicom_tag_class& value, dicom_vr_code vr = DICOM_VR_UNKNOWN,
               int32_t x = 1, int32_t y = 1);
    int remove_element(const dicom_tag_class& tag);
    // Query/Retrieve Level and the level's unique key (added empty).
    int set_query_level(int32_t level);

    // Pixel Data (VR OB for bytes, OW for 16-bit words) over the caller's
    // buffer from std::malloc; count and buffer_size are byte counts. The
    // buffer always passes to the data object, whatever the result.
    int set_native_pixel_data(unsigned char* pixels, uint32_t count, uint32_t buffer_size);
    int set_native_pixel_data(uint16_t* pixels, uint32_t count, uint32_t buffer_size);
    // Pixel Data of count bytes (VR vr) that the producer writes each time
    // the object is written; it is held nowhere and cannot be read.
    int set_produced_pixel_data(norva_ref_ptr<dicom_value_producer_class> producer, uint32_t count, dicom_vr_code vr);
    int get_encapsulated_pixel_data(dicom_char_array_class& a, int32_t selector);
    // Finds the fragments of the encapsulated Pixel Data once, for reading
    // every frame: 0 or -1.
    int index_encapsulated_pixel_data(dicom_fragment_index_class& index);
    // This data set's Pixel Data element alone in a list of its own, sharing
    // the segments that hold its value whole (dicom_value_list_class::
    // share_element), so that it can still be read once the element is
    // removed here; null (logged) when it is absent or cannot be read.
    norva_ref_ptr<dicom_value_list_class> share_pixel_data();

    // The file from its position to its end into one in-memory segment.
    int read_from_file(norva_file_class& file, uint32_t block_size);
    // The elements before the top-level Pixel Data in chunks of buffer_size;
    // the pixel data stays in the file (keep_pixel_data 1) or is left out (0).
    int read_dicom_header(norva_file_class& file, uint32_t buffer_size, int32_t keep_pixel_data = 1);
    int write(norva_io_class& file, uint32_t block_size);
    // The object as one command set (command flag 1) or data set on the
    // association: 0 or -1.
    int send(dicom_assoc_class& assoc);
    // The next message into the own list: 0 or -1 (a time-out included).
    int receive(dicom_assoc_class& assoc);
    // The element table to the trace log at audit level.
    int print(int32_t dump_values = 0, int32_t show_check_column = 0);

    // Makes the sequence a window on the element.
    int get_sq(const dicom_tag_class& tag, dicom_sq_class& sequence);
    // Places the sequence under the tag, sharing its bytes.
    int set_sq(const dicom_tag_class& tag, dicom_sq_class& sequence, dicom_vr_code vr = DICOM_VR_UNKNOWN, int32_t x = 1,
               int32_t y = 1);

protected:
    uint32_t search_start() const { return parent_list_ ? window_offset_ : 0; }
    dicom_value_list_class& list_in_use() { return parent_list_ ? *parent_list_ : *own_list_; }

    uint32_t window_offset_;
    uint32_t window_length_;
    dicom_value_list_class* parent_list_;
    norva_ref_ptr<dicom_value_list_class> own_list_;
};

class dicom_data_class : public dicom_base_data_class {
public:
    dicom_data_class(int32_t byte_order, int32_t vr_encoding) : dicom_base_data_class(byte_order, vr_encoding) {}
    dicom_data_class(norva_file_class* file, int32_t byte_order, int32_t vr_encoding)
        : dicom_base_data_class(file, byte_order, vr_encoding) {}
    ~dicom_data_class() override = default;
};

// One item; new items are Item (undefined length), body, Item Delimitation.
class dicom_sq_item_class : public dicom_data_class {
public:
    dicom_sq_item_class(int32_t byte_order, int32_t vr_encoding);
    ~dicom_sq_item_class() override = default;
};

// A sequence of undefined length; new sequences carry the placeholder tag
// (FFFE,0000) until set_sq names them.
class dicom_sq_class : public dicom_data_class {
public:
    dicom_sq_class(int32_t byte_order, int32_t vr_encoding);
    ~dicom_sq_class() override = default;

    int add(dicom_sq_item_class& item);
    int first(dicom_sq_item_class& item);
    // Positions the item on the item whose header starts at a file offset.
    int go_to(dicom_sq_item_class& item, uint32_t file_offset);
    int next(dicom_sq_item_class& item);
    // 1 while the item stands on an item, 0 at the end (and the next call
    // starts again at the first item).
    int next_item(dicom_sq_item_class& item);

private:
    int place(dicom_sq_item_class& item, dicom_value_list_class& list, uint32_t position);
    int32_t iteration_started_;
};

class dicom_sop_instance_class : public dicom_data_class {
public:
    dicom_sop_instance_class(int32_t byte_order, int32_t vr_encoding) : dicom_data_class(byte_order, vr_encoding) {}
    // The rest of the file, in the byte order and encoding of the syntax.
    dicom_sop_instance_class(norva_file_class* file, const char* transfer_syntax_uid);
    ~dicom_sop_instance_class() override = default;

    // SOP Instance UID, then SOP Class UID.
    int set_sop_uids(const char* sop_class_uid, const char* sop_instance_uid);
};

// One element of a data object: the object, the tag and the header's offset
// relative to the object's window.
class dicom_element_cursor_class {
public:
    dicom_element_cursor_class() : object_(nullptr), offset_(0) {}

    void get_tag(dicom_tag_class& tag) const { tag = tag_; }
    const dicom_tag_class& get_tag() const { return tag_; }
    void set_tag(const dicom_tag_class& tag) { tag_ = tag; }
    dicom_base_data_class* get_data_object() const { return object_; }
    void set_data_object(dicom_base_data_class* object) { object_ = object; }
    uint32_t get_offset() const { return offset_; }
    void set_offset(uint32_t offset) { offset_ = offset; }
    uint16_t get_group(uint16_t* group = nullptr) const;
    // From the dictionary; DICOM_VR_UNKNOWN for tag 0 or an unknown tag.
    dicom_vr_code get_vr() const;
    uint32_t get_hdr_length() const;
    uint32_t get_element_length() const;
    uint32_t get_value_length() const;

private:
    dicom_base_data_class* object_;
    dicom_tag_class tag_;
    uint32_t offset_;
};
