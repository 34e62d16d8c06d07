// One data set in its encoded form: element headers and values, one after
// the other, held in a chain of value segments (in memory, left in a file,
// or read-only windows on other segments). Every operation addresses the
// concatenation of the segments by an unsigned 32-bit byte offset; nothing is
// parsed into a tree. Items of sequences are windows (offset, length) on the
// same bytes, kept by the data objects.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "dicom/data/dicom_array.h"
#include "dicom/data/dicom_byte_order.h"
#include "dicom/data/dicom_tag.h"
#include "dicom/data/dicom_value.h"
#include "dicom/data/dicom_vr.h"

class norva_file_class;
class norva_io_class;
class dicom_value_hdr_class;
class dicom_assoc_class;
class dicom_transfer_class;
class dicom_value_producer_class;

typedef norva_ref_node<dicom_value_class> dicom_segment_node;

// One element header as an element walk reads it: explicit, or inside the
// content of an undefined-length UN implicit VR little endian (vr is then
// DICOM_VR_UNKNOWN: the bytes carry none).
struct dicom_walk_header {
    uint16_t group = 0, element = 0;
    uint32_t length = 0, header_length = 0;
    dicom_vr_code vr = DICOM_VR_UNKNOWN;
    // An undefined-length UN in explicit VR: its content is implicit.
    bool opens_implicit = false;
};

enum : uint32_t {
    // hint_group when no hint is held.
    DICOM_NO_HINT_GROUP = 0x10000,
    // Sequences and items open at once (each counts one level). Deeper data
    // sets are refused as broken rather than walked.
    DICOM_MAX_NESTING_DEPTH = 256,
};

class dicom_value_list_class : public norva_refable_class {
public:
    dicom_value_list_class(const dicom_byte_order_class& byte_order, int32_t vr_encoding);
    // One file-referenced segment from the file's current position to its end.
    dicom_value_list_class(norva_file_class* file, const dicom_byte_order_class& byte_order, int32_t vr_encoding);
    ~dicom_value_list_class();
    dicom_value_list_class(const dicom_value_list_class&) = delete;
    dicom_value_list_class& operator=(const dicom_value_list_class&) = delete;

    // Walks the segments forward, remembering where it stands, so that
    // reading element after element never rewalks the chain from its head
    // (only a step back does).
    struct cursor {
        explicit cursor(dicom_value_list_class* l) : list(l), node(nullptr), base(0), length(0) {}
        bool seek(uint64_t offset, dicom_value_class*& value, uint32_t& at);
        enum step_result { step_ok, step_not_located, step_not_decoded };
        // fast leaves out the dictionary for implicit VR and the warning about
        // reserved bytes, as the ordered search does.
        step_result read(uint64_t offset, bool implicit, dicom_walk_header& out, bool fast = true);
        // Copies count bytes from offset on, across segments; otherwise done
        // tells how many were copied before the step that failed.
        step_result unpack(uint64_t offset, void* into, uint32_t count, uint32_t& done);

        dicom_value_list_class* list;
        dicom_segment_node* node;
        uint64_t base;
        uint32_t length;
    };
    // Offset and whole length of an undefined-length element or item.
    typedef std::vector<std::pair<uint32_t, uint32_t>> nested_lengths;

    uint32_t get_length();
    void set_command_flag(uint8_t flag) { command_flag_ = flag; }
    uint8_t get_command_flag() const { return command_flag_; }
    void set_list_mode(int32_t mode);
    int32_t get_list_mode() const { return list_mode_; }
    void reset_search_hints();
    const dicom_byte_order_class& get_byte_order() const { return byte_order_; }
    int32_t get_vr_encoding() const { return vr_encoding_; }

    // The segment holding a data set offset and the offset inside it.
    int locate(uint32_t offset, uint32_t& in_segment, dicom_segment_node*& segment);
    int locate(uint32_t offset, uint32_t& in_segment, dicom_value_class*& value);

    // Ordered search of one nesting level from start. 0: start is the
    // element's offset, segment and in_segment hold its header. -1: the
    // three describe where the element would be inserted.
    int find_tag(uint16_t group, uint16_t element, uint32_t& start, uint32_t& in_segment,
                 dicom_segment_node*& segment);
    int find_tag(uint16_t group, uint16_t element, uint32_t& start);
    int find_tag(const dicom_tag_class& tag, uint32_t& start) {
        return find_tag(tag.get_group(), tag.get_element(), start);
    }

    int get_tag_and_length(uint32_t offset, dicom_tag_class& tag, uint32_t& length);
    // 8 or 12; 0 on failure.
    uint32_t get_hdr_length(uint32_t offset);
    // Moves offset past the header; an undefined length comes back resolved
    // to the value's length including its closing delimitation item.
    int get_gelv_tag_length(uint32_t& offset, dicom_tag_class& tag, uint32_t& length);
    // Header, value and any closing delimitation item; 0 on failure.
    uint32_t get_element_length(uint32_t offset);
    uint32_t get_value_length(uint32_t offset);
    // The element at offset read through the caller's cursor, as implicit VR
    // little endian when implicit is set: its header and its whole length
    // (an undefined length walked to its delimiter, failures logged as
    // get_element_length logs them). When nested is given, the whole lengths
    // of the undefined-length elements and items met inside are added to it.
    int walk_element(cursor& c, uint32_t offset, bool implicit, dicom_walk_header& h, uint32_t& total,
                     nested_lengths* nested);
    int get_next_tag(uint32_t& offset, dicom_tag_class& tag, uint32_t& length);
    void skip_item_header(uint32_t& offset);
    // 0 also when the element is absent.
    int remove_element(uint16_t group, uint16_t element, uint32_t start);

    // Rebuilds the list from the file (positioned at the first element) in
    // chunks; the top-level pixel data stays in the file (keep_pixel_data
    // non-zero) or is left out (0).
    int read_dicom_header(norva_file_class& file, uint32_t chunk_size, int32_t keep_pixel_data);
    int read_value_file(norva_file_class& file, uint32_t block_size);
    int reset_at_file_offset(uint32_t file_offset);
    uint32_t get_file_offset();
    int share_from(dicom_value_list_class& other);
    int copy_from(dicom_value_list_class& source, uint32_t start, uint32_t count);
    // Makes this list the one element found from start in source, header and
    // value, without copying the segments that hold part of it whole: those
    // are shared, but only when source keeps a segment that the element does
    // not fill, so that removing the element from source unlinks them rather
    // than changing them. The rest is copied. 0, or -1 when the element is absent
    // or cannot be read (logged).
    int share_element(dicom_value_list_class& source, uint16_t group, uint16_t element, uint32_t start);
    // The content of the undefined-length UN element at start of source
    // (its header, then content up to total) as a sequence of its own in
    // implicit VR little endian, the encoding that content has: an implicit
    // header with the element's tag, then the content.
    int copy_implicit_sequence(dicom_value_list_class& source, uint32_t start, const dicom_walk_header& h,
                               uint32_t total);
    // Makes the insertion point writable: value and in_segment then name an
    // in-memory segment (a new one next to a segment that cannot grow).
    int prepare_insertion(uint32_t& in_segment, norva_ref_ptr<dicom_value_class>& value, dicom_segment_node*& segment);
    int write(norva_io_class& file, uint32_t block_size);
    int write_range(norva_io_class& file, uint32_t block_size, uint32_t start, uint32_t count);

    // Sends the segments of non-zero length in order as one message with
    // the list's command flag, the last one marked last; 0 or -1.
    int send(dicom_assoc_class& assoc, dicom_transfer_class& data);
    // Receives the next message into the first segment (the others are
    // dropped): 0; -10 when the connection timed out before a PDU header;
    // -1 otherwise, also when the peer sent something other than a message.
    int receive(dicom_assoc_class& assoc, dicom_transfer_class& data, int32_t& pdu_type);

    // Walks every element from start to end (the whole list when end is
    // 0xFFFFFFFF): lengths inside the data, sequences and items closed, the
    // nesting within bounds. Logs the first fault under the given name.
    int check_structure(const char* who, uint32_t start, uint32_t end);

    // Typed gets: -1 when the tag is absent or its value too short. Only the
    // first value of a multi-valued element is read by the scalar forms.
    int get_short(const dicom_tag_class& tag, uint16_t& v, uint32_t start);
    int get_short(const dicom_tag_class& tag, int16_t& v, uint32_t start);
    int get_long(const dicom_tag_class& tag, uint32_t& v, uint32_t start);
    int get_long(const dicom_tag_class& tag, int32_t& v, uint32_t start);
    int get_float(const dicom_tag_class& tag, float& v, uint32_t start);
    int get_double(const dicom_tag_class& tag, double& v, uint32_t start);
    // Trailing blanks removed.
    int get_string(const dicom_tag_class& tag, norva_string_class& v, uint32_t start);
    // first and count in elements; count 0 takes every value from first on.
    int get_char_array(const dicom_tag_class& tag, dicom_char_array_class& a, uint32_t start, uint32_t first,
                       uint32_t count);
    int get_short_array(const dicom_tag_class& tag, dicom_short_array_class& a, uint32_t start, uint32_t first,
                        uint32_t count);
    int get_long_array(const dicom_tag_class& tag, dicom_long_array_class& a, uint32_t start, uint32_t first,
                       uint32_t count);
    int get_float_array(const dicom_tag_class& tag, dicom_float_array_class& a, uint32_t start, uint32_t first,
                        uint32_t count);
    int get_double_array(const dicom_tag_class& tag, dicom_double_array_class& a, uint32_t start, uint32_t first,
                         uint32_t count);

    // Typed sets: replace the value in place or insert the element where the
    // ordered search stopped. VR DICOM_VR_UNKNOWN takes the dictionary's;
    // x and y are carried for the callers and not used here.
    int set_short(const dicom_tag_class& tag, uint16_t v, dicom_vr_code vr, int32_t x, int32_t y, uint32_t start);
    int set_short(const dicom_tag_class& tag, int16_t v, dicom_vr_code vr, int32_t x, int32_t y, uint32_t start);
    int set_long(const dicom_tag_class& tag, uint32_t v, dicom_vr_code vr, int32_t x, int32_t y, uint32_t start);
    int set_long(const dicom_tag_class& tag, int32_t v, dicom_vr_code vr, int32_t x, int32_t y, uint32_t start);
    int set_float(const dicom_tag_class& tag, float v, dicom_vr_code vr, int32_t x, int32_t y, uint32_t start);
    int set_double(const dicom_tag_class& tag, double v, dicom_vr_code vr, int32_t x, int32_t y, uint32_t start);
    // An odd-length text is padded with pad to even length.
    int set_string(const dicom_tag_class& tag, const char* text, dicom_vr_code vr, int32_t x, int32_t y,
                   uint32_t start, char pad);
    int set_char_array(const dicom_tag_class& tag, dicom_char_array_class& a, dicom_vr_code vr, int32_t x, int32_t y,
                       uint32_t start);
    int set_short_array(const dicom_tag_class& tag, dicom_short_array_class& a, dicom_vr_code vr, int32_t x,
                        int32_t y, uint32_t start);
    int set_long_array(const dicom_tag_class& tag, dicom_long_array_class& a, dicom_vr_code vr, int32_t x,
                       int32_t y, uint32_t start);

    // Re-encodes the whole data set in place for another VR encoding and
    // byte order.
    int set_transfer_vr(int32_t vr_encoding, int32_t byte_order);
    // Adds Pixel Data over the caller's buffer without copying it. The
    // buffer (from std::malloc, buffer_size bytes) always passes to the
    // list, whatever the result: it is freed here when it is not used.
    int set_native_pixel_data(unsigned char* pixels, uint32_t count, uint32_t buffer_size, uint32_t start,
                              dicom_vr_code vr);
    // Adds Pixel Data of count bytes that the producer writes whenever the
    // list is written, and that is held nowhere (dicom_produced.h).
    int set_produced_pixel_data(norva_ref_ptr<dicom_value_producer_class> producer, uint32_t count, uint32_t start,
                                dicom_vr_code vr);
    // Selector 0: the Basic Offset Table; k >= 1: the k-th fragment; -1 all
    // fragments concatenated.
    int get_encapsulated_pixel_data(dicom_char_array_class& a, int32_t selector, uint32_t start);
    // Finds Pixel Data from `start` (moved to the element) and checks that it
    // is encapsulated: explicit VR, OB (or OW) of undefined length; logs as
    // `name`. On 0, `first_item` is the global offset of its first item.
    int find_encapsulated_pixel_data(const char* name, uint32_t& start, uint64_t& first_item);

    // Places a sequence (its own list, whose first bytes are its header)
    // under the tag, sharing its segments rather than copying them.
    int set_sq(const dicom_tag_class& tag, dicom_value_list_class& sequence, uint32_t start);
    // Appends an item's segments before this (sequence) list's last segment.
    int add_sq_item_object(dicom_value_list_class& item);

    norva_list_class* segments() const { return segments_.get(); }
    dicom_segment_node* first_segment() const;
    dicom_segment_node* next_segment(dicom_segment_node* node) const;

private:
    // Finds the element from start and reads its header: start becomes the
    // element's offset, p the header's offset in segment s, v the offset just
    // past it. 0, or -1 when absent or unreadable.
    int find_value(const dicom_tag_class& tag, uint32_t& start, dicom_value_hdr_class& h, dicom_value_class*& s,
                   uint32_t& p, uint32_t& v);
    // Moves s and v on to the segment that holds the value when the header
    // ended its segment; start is the element's data set offset.
    int follow_value(uint32_t start, uint32_t p, uint32_t& v, dicom_value_class*& s);
    template <class T, class F>
    int typed_get(const dicom_tag_class& tag, uint32_t start, uint32_t size, T& out, F unpack);
    template <class A>
    int array_get(const dicom_tag_class& tag, A& a, uint32_t start, uint32_t first, uint32_t count, uint32_t size);
    template <class F>
    int typed_set(const dicom_tag_class& tag, uint32_t n, dicom_vr_code vr, uint32_t start, F pack);

    // find_tag's ordered search; the fault tells a walk that could not go on
    // (a header not decoded, an element passed over with no length) from an
    // absent tag.
    enum class search_fault { none, header, zero_length };
    int search_level(uint16_t group, uint16_t element, uint32_t& start, uint32_t& in_segment,
                     dicom_segment_node*& segment, search_fault& fault);
    void note_group_hint(uint32_t start, uint32_t group, uint32_t offset);
    void note_element_hint(uint32_t start, uint16_t element, uint32_t offset);
    void replace_segments();
    dicom_literal_class* new_literal() const;
    // Pixel Data over the value, inserted where the element belongs with a
    // header of the value's length; nothing when the element is there already.
    // Lines go under the caller's name.
    int insert_pixel_value(const char* name, norva_ref_ptr<dicom_value_class> data, uint32_t start, dicom_vr_code vr);
    // Header, value length and total length of the element at offset, with
    // an undefined length resolved by walking to its delimiter; a header
    // inside the walk that cannot be decoded is logged with the caller's text.
    int measure(uint32_t offset, uint32_t& header_length, uint32_t& value_length, uint32_t& total, const char* who,
                const char* inner_header_failure);
    int measure(cursor& c, uint32_t offset, bool implicit, dicom_walk_header& h, uint32_t& total, const char* who,
                const char* inner_header_failure, nested_lengths* nested);
    int read_header(uint64_t offset, dicom_value_hdr_class& h, uint32_t& header_length, bool fast);

    dicom_byte_order_class byte_order_;
    int32_t vr_encoding_;
    norva_ref_ptr<norva_list_class> segments_;
    uint8_t command_flag_ = 0;
    int32_t list_mode_ = 0;
    uint32_t hint_start_ = 0;
    uint32_t hint_group_ = DICOM_NO_HINT_GROUP;
    uint16_t hint_element_ = 0;
    uint32_t hint_group_offset_ = 0;
    uint32_t hint_element_offset_ = 0;
};

// Drops one holder of a shared segment chain; the last holder releases the
// segments one by one from the front.
void dicom_release_segments(norva_ref_ptr<norva_list_class>& segments);
