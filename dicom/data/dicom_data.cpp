/*
 * Gives typed access to DICOM attributes, either on a value list the object owns or through a
 * window on part of another object's list. Typed gets and sets pair list_in_use() with
 * search_start(), both decided by parent_list_, and leave searching, converting and editing to the
 * list. A change made through a window therefore lands in the parent list. read_from_file and
 * read_dicom_header fill the own list and leave the window as it is, so the loaded data is reached
 * only once no window is set. Cursors keep offsets relative to the window and ask their data
 * object for lengths.
 */
#include "dicom/data/dicom_data.h"

#include <algorithm>

#include "base/norva_file.h"
#include "base/norva_log.h"
#include "dicom/data/dicom_dict.h"
#include "dicom/data/dicom_fragment_index.h"
#include "dicom/data/dicom_produced.h"
#include "dicom/data/dicom_tags.h"
#include "dicom/data/dicom_value_hdr.h"

// A null parent_list_ means the object works on its own list. While it is null, get_length,
// get_element_header and write ignore the window length.
dicom_base_data_class::dicom_base_data_class(int32_t byte_order, int32_t vr_encoding)
    : window_offset_(0),
      window_length_(DICOM_WINDOW_UNDEFINED),
      parent_list_(nullptr),
      own_list_(new dicom_value_list_class(byte_order, vr_encoding)) {}

dicom_base_data_class::dicom_base_data_class(norva_file_class* file, int32_t byte_order, int32_t vr_encoding)
    : window_offset_(0),
      window_length_(0),
      parent_list_(nullptr),
      own_list_(new dicom_value_list_class(file, byte_order, vr_encoding)) {}

// Only the reference to the own list is released. parent_list_ is a borrowed plain pointer and is
// left alone.
dicom_base_data_class::~dicom_base_data_class() = default;

dicom_base_data_class& dicom_base_data_class::operator=(const dicom_base_data_class& other) {
    // Self-assignment is skipped so that a list is never asked to share from itself.
    if (this != &other) own_list_->share_from(*other.own_list_);
    return *this;
}

// Changes position in place from window-relative to list-relative, so call it once per position:
// with a window at 200, position 16 becomes 216, and a second call would make it 416. For an own
// list the position stays as it is.
dicom_value_list_class* dicom_base_data_class::get_list(uint32_t& position) {
    if (parent_list_) {
        position += window_offset_;
        return parent_list_;
    }
    return own_list_.get();
}

// The parent is kept as a plain pointer without a reference, so its list must outlive the window.
// A null parent ends the window and makes the own list current again; the own list is kept in the
// meantime.
void dicom_base_data_class::set_window(dicom_value_list_class* parent, uint32_t offset, uint32_t length) {
    parent_list_ = parent;
    window_offset_ = offset;
    window_length_ = length;
}

void dicom_base_data_class::clear_window() { set_window(nullptr, 0, DICOM_WINDOW_UNDEFINED); }

// For a window of undefined length this returns the marker DICOM_WINDOW_UNDEFINED, not a byte
// count. Callers must resolve it before doing arithmetic, as copy_from does by clamping.
uint32_t dicom_base_data_class::get_length() {
    return parent_list_ ? window_length_ : own_list_->get_length();
}

// Adds the window offset to the file offset of the list: a list that starts at 144 in the file
// with a window at 200 gives 344.
uint32_t dicom_base_data_class::get_start_offset() {
    return list_in_use().get_file_offset() + (parent_list_ ? window_offset_ : 0);
}

// position is passed by value, so the shift done by get_list stays local and the caller keeps its
// window-relative offset. The two methods below work the same way.
uint32_t dicom_base_data_class::get_element_length(uint32_t position) {
    dicom_value_list_class* l = get_list(position);
    return l->get_element_length(position);
}

uint32_t dicom_base_data_class::get_value_length(uint32_t position) {
    dicom_value_list_class* l = get_list(position);
    return l->get_value_length(position);
}

uint32_t dicom_base_data_class::get_hdr_length(uint32_t position) {
    dicom_value_list_class* l = get_list(position);
    return l->get_hdr_length(position);
}

int dicom_base_data_class::get_element_header(dicom_element_cursor_class& cursor, uint32_t position) {
    // Ends a walk over the elements at the end of a window of known length; without it the walk
    // would run on into the parent's bytes behind the window. With an undefined length only the
    // list itself can report the end.
    if (parent_list_ && window_length_ != DICOM_WINDOW_UNDEFINED && position >= window_length_) return -1;
    uint32_t at = position;
    dicom_value_list_class* l = get_list(at);
    dicom_tag_class tag;
    uint32_t length = 0;
    if (l->get_tag_and_length(at, tag, length) != 0) return -1;
    cursor.set_data_object(this);
    cursor.set_tag(tag);
    // The cursor gets the window-relative position, not the shifted one in at. Its length methods
    // pass the offset back through this object, which adds the window offset again; storing at
    // would count it twice.
    cursor.set_offset(position);
    return 0;
}

// Reads the VR from the element's header as stored in the list, whereas
// dicom_element_cursor_class::get_vr asks the dictionary. An absent element and an unreadable
// header both give DICOM_VR_UNKNOWN, but only the second is logged.
dicom_vr_code dicom_base_data_class::get_element_vr(const dicom_tag_class& tag) {
    static const char name[] = "dicom_base_data_class::get_element_vr";
    uint32_t start = search_start();
    uint32_t p = 0;
    dicom_segment_node* node = nullptr;
    dicom_value_list_class& l = list_in_use();
    if (l.find_tag(tag.get_group(), tag.get_element(), start, p, node) != 0) return DICOM_VR_UNKNOWN;
    dicom_value_hdr_class h;
    if (h.read(*node->ref, p) != 0) {
        norva_log_error() << name << ": Error reading header value at offset "
                          << start << norva_log_eol;
        return DICOM_VR_UNKNOWN;
    }
    return h.get_vr();
}

int32_t dicom_base_data_class::get_byte_order() { return list_in_use().get_byte_order().get(); }

int32_t dicom_base_data_class::get_vr_type() { return list_in_use().get_vr_encoding(); }

// Takes the VR encoding first and the byte order second, the reverse of the constructors. Both are
// int32_t, so the compiler accepts swapped arguments. Through a window the setting applies to the
// whole parent list.
int dicom_base_data_class::set_transfer_vr(int32_t vr_encoding, int32_t byte_order) {
    return list_in_use().set_transfer_vr(vr_encoding, byte_order);
}

int dicom_base_data_class::set_list_mode(int32_t mode) {
    list_in_use().set_list_mode(mode);
    return 0;
}

// Goes to the own list even while a window is set, unlike set_list_mode.
int dicom_base_data_class::set_command_flag(uint8_t flag) {
    own_list_->set_command_flag(flag);
    return 0;
}

// Copies the bytes the other object covers into this object's own list and drops any window here.
int dicom_base_data_class::copy_from(dicom_base_data_class& other) {
    dicom_value_list_class& source = other.list_in_use();
    const uint32_t start = other.search_start();
    uint32_t count = other.get_length();
    // Bytes left in the source list from the start of the window, or 0 when the window starts past
    // the end, where the unsigned subtraction would wrap. The clamp below also resolves an
    // undefined length: with 1000 bytes in the list and a window at 200, 0xFFFFFFFF becomes 800.
    const uint32_t available = source.get_length() > start ? source.get_length() - start : 0;
    if (count > available) count = available;
    // Must come after source, start and count are taken, because other may be this same object and
    // clearing the window would lose them.
    clear_window();
    return own_list_->copy_from(source, start, count);
}

int dicom_base_data_class::reset_at_file_offset(uint32_t file_offset) {
    clear_window();
    return own_list_->reset_at_file_offset(file_offset);
}

// ------------------------------------------------------------------ typed access

int dicom_base_data_class::get_short(const dicom_binary_tag_class& tag, int16_t& v) {
    return list_in_use().get_short(tag, v, search_start());
}
int dicom_base_data_class::get_short(const dicom_binary_tag_class& tag, uint16_t& v) {
    return list_in_use().get_short(tag, v, search_start());
}
int dicom_base_data_class::get_long(const dicom_integer_tag_class& tag, int32_t& v) {
    return list_in_use().get_long(tag, v, search_start());
}
int dicom_base_data_class::get_long(const dicom_integer_tag_class& tag, uint32_t& v) {
    return list_in_use().get_long(tag, v, search_start());
}
int dicom_base_data_class::get_float(const dicom_binary_tag_class& tag, float& v) {
    return list_in_use().get_float(tag, v, search_start());
}
// Reads the value as a float and widens it, so the result has float precision only. v is left
// unchanged when the read fails.
int dicom_base_data_class::get_float(const dicom_binary_tag_class& tag, double& v) {
    float f = 0;
    if (get_float(tag, f) != 0) return -1;
    v = f;
    return 0;
}
int dicom_base_data_class::get_double(const dicom_binary_tag_class& tag, double& v) {
    return list_in_use().get_double(tag, v, search_start());
}
int dicom_base_data_class::get_string(const dicom_string_tag_class& tag, norva_string_class& v) {
    return list_in_use().get_string(tag, v, search_start());
}
// Only the leading blanks are removed by this step, so "  ct" becomes "CT". On failure v is
// returned without trimming or upper-casing.
int dicom_base_data_class::get_upper_string(const dicom_string_tag_class& tag, norva_string_class& v) {
    if (get_string(tag, v) != 0) return -1;
    v.trim_leading_blanks();
    v.to_upper();
    return 0;
}
int dicom_base_data_class::get_short_array(const dicom_tag_class& tag, dicom_short_array_class& a) {
    return list_in_use().get_short_array(tag, a, search_start(), 0, 0);
}
int dicom_base_data_class::get_float_array(const dicom_binary_tag_class& tag, dicom_float_array_class& a) {
    return list_in_use().get_float_array(tag, a, search_start(), 0, 0);
}
int dicom_base_data_class::get_long_array(const dicom_integer_tag_class& tag, dicom_long_array_class& a) {
    return list_in_use().get_long_array(tag, a, search_start(), 0, 0);
}
int dicom_base_data_class::get_char_array(const dicom_tag_class& tag, dicom_char_array_class& a) {
    return list_in_use().get_char_array(tag, a, search_start(), 0, 0);
}

int dicom_base_data_class::set_short(const dicom_integer_tag_class& tag, int16_t v, dicom_vr_code vr, int32_t x,
                                     int32_t y) {
    return list_in_use().set_short(tag, v, vr, x, y, search_start());
}
int dicom_base_data_class::set_short(const dicom_integer_tag_class& tag, uint16_t v, dicom_vr_code vr, int32_t x,
                                     int32_t y) {
    return list_in_use().set_short(tag, v, vr, x, y, search_start());
}
int dicom_base_data_class::set_long(const dicom_integer_tag_class& tag, int32_t v, dicom_vr_code vr, int32_t x,
                                    int32_t y) {
    return list_in_use().set_long(tag, v, vr, x, y, search_start());
}
int dicom_base_data_class::set_long(const dicom_integer_tag_class& tag, uint32_t v, dicom_vr_code vr, int32_t x,
                                    int32_t y) {
    return list_in_use().set_long(tag, v, vr, x, y, search_start());
}
int dicom_base_data_class::set_float(const dicom_binary_tag_class& tag, float v, dicom_vr_code vr, int32_t x,
                                     int32_t y) {
    return list_in_use().set_float(tag, v, vr, x, y, search_start());
}
int dicom_base_data_class::set_double(const dicom_binary_tag_class& tag, double v, dicom_vr_code vr, int32_t x,
                                      int32_t y) {
    return list_in_use().set_double(tag, v, vr, x, y, search_start());
}
int dicom_base_data_class::set_string(const dicom_string_tag_class& tag, const char* text, dicom_vr_code vr, int32_t x,
                                      int32_t y) {
    // The last argument is the padding character, and it is the only difference from set_uid.
    // DICOM pads text with a blank but UIDs with a zero byte, so a UID stored through set_string
    // could end in a blank and fail an exact comparison.
    return list_in_use().set_string(tag, text, vr, x, y, search_start(), ' ');
}
int dicom_base_data_class::set_string(const dicom_string_tag_class& tag, const norva_string_class& text,
                                      dicom_vr_code vr, int32_t x, int32_t y) {
    return set_string(tag, text.text(), vr, x, y);
}
int dicom_base_data_class::set_uid(const dicom_string_tag_class& tag, const char* text, dicom_vr_code vr, int32_t x,
                                   int32_t y) {
    // An odd-length UID gets one zero byte: "1.2.3" is stored in 6 bytes.
    return list_in_use().set_string(tag, text, vr, x, y, search_start(), '\0');
}
int dicom_base_data_class::set_uid(const dicom_string_tag_class& tag, const norva_string_class& text, dicom_vr_code vr,
                                   int32_t x, int32_t y) {
    return set_uid(tag, text.text(), vr, x, y);
}
int dicom_base_data_class::set_char_array(const dicom_tag_class& tag, dicom_char_array_class& a, dicom_vr_code vr,
                                          int32_t x, int32_t y) {
    return list_in_use().set_char_array(tag, a, vr, x, y, search_start());
}
int dicom_base_data_class::set_short_array(const dicom_tag_class& tag, dicom_short_array_class& a, dicom_vr_code vr,
                                           int32_t x, int32_t y) {
    return list_in_use().set_short_array(tag, a, vr, x, y, search_start());
}
int dicom_base_data_class::set_long_array(const dicom_tag_class& tag, dicom_long_array_class& a, dicom_vr_code vr,
                                          int32_t x, int32_t y) {
    return list_in_use().set_long_array(tag, a, vr, x, y, search_start());
}
int dicom_base_data_class::set_at(const dicom_binary_tag_class& tag, const dicom_tag_class& value, dicom_vr_code vr,
                                  int32_t x, int32_t y) {
    // An AT value is two 16-bit words, group before element, so (0008,0018) is stored as 0x0008,
    // 0x0018. Writing it as one 32-bit number would swap the words in little endian.
    dicom_short_array_class pair(2, 3);
    pair[0] = value.get_group();
    pair[1] = value.get_element();
    return set_short_array(tag, pair, vr, x, y);
}
int dicom_base_data_class::remove_element(const dicom_tag_class& tag) {
    return list_in_use().remove_element(tag.get_group(), tag.get_element(), search_start());
}

// Writes the level and makes sure its unique key is in the query. A key that can already be read
// keeps its value, so a caller may set a Study Instance UID to match before or after this call. A
// failure on the key leaves the level already written.
int dicom_base_data_class::set_query_level(int32_t level) {
    static const char* const texts[] = {"PATIENT", "STUDY", "SERIES", "IMAGE"};
    // The level indexes texts, so the order of the strings must follow the DICOM_QUERY_ values
    // from 0 to 3.
    if (level < DICOM_QUERY_PATIENT || level > DICOM_QUERY_IMAGE) return -1;
    if (set_string(DICOM_tag_query_retrieve_level, texts[level]) != 0) return -1;
    norva_string_class present;
    switch (level) {
    case DICOM_QUERY_PATIENT:
        // An empty key asks the peer to return the value instead of matching on it.
        if (get_string(DICOM_tag_patient_id, present) != 0) return set_string(DICOM_tag_patient_id, "");
        break;
    case DICOM_QUERY_STUDY:
        if (get_string(DICOM_tag_study_instance_uid, present) != 0) return set_uid(DICOM_tag_study_instance_uid, "");
        break;
    case DICOM_QUERY_SERIES:
        if (get_string(DICOM_tag_series_instance_uid, present) != 0) return set_uid(DICOM_tag_series_instance_uid, "");
        break;
    // Only DICOM_QUERY_IMAGE can get here, as the range check has refused other values.
    default:
        if (get_string(DICOM_tag_sop_instance_uid, present) != 0) return set_uid(DICOM_tag_sop_instance_uid, "");
        break;
    }
    return 0;
}

int dicom_base_data_class::set_native_pixel_data(unsigned char* pixels, uint32_t count, uint32_t buffer_size) {
    return list_in_use().set_native_pixel_data(pixels, count, buffer_size, search_start(), DICOM_VR_OB);
}

// Only the pointer type and the VR differ from the byte version. count stays in bytes: 512 x 512
// pixels of 16 bits need 524288, not 262144.
int dicom_base_data_class::set_native_pixel_data(uint16_t* pixels, uint32_t count, uint32_t buffer_size) {
    return list_in_use().set_native_pixel_data(reinterpret_cast<unsigned char*>(pixels), count, buffer_size,
                                               search_start(), DICOM_VR_OW);
}

int dicom_base_data_class::set_produced_pixel_data(norva_ref_ptr<dicom_value_producer_class> producer,
                                                   uint32_t count, dicom_vr_code vr) {
    return list_in_use().set_produced_pixel_data(producer, count, search_start(), vr);
}

int dicom_base_data_class::get_encapsulated_pixel_data(dicom_char_array_class& a, int32_t selector) {
    // Only an empty array is switched to mapped memory, and this has to happen before the list
    // fills it. An array that already has a length keeps the storage its caller chose.
    if (a.length() == 0) a.use_mapped_memory();
    return list_in_use().get_encapsulated_pixel_data(a, selector, search_start());
}

int dicom_base_data_class::index_encapsulated_pixel_data(dicom_fragment_index_class& index) {
    return index.build(list_in_use(), search_start());
}

// The new list takes the byte order and VR encoding of the source, because the shared bytes are
// not converted and must be read the way they were written. If sharing fails, the reference
// pointer frees the new list on return.
norva_ref_ptr<dicom_value_list_class> dicom_base_data_class::share_pixel_data() {
    dicom_value_list_class& source = list_in_use();
    norva_ref_ptr<dicom_value_list_class> list(
        new dicom_value_list_class(source.get_byte_order(), source.get_vr_encoding()));
    if (list->share_element(source, 0x7FE0, 0x0010, search_start()) != 0) return norva_ref_ptr<dicom_value_list_class>();
    return list;
}

int dicom_base_data_class::read_from_file(norva_file_class& file, uint32_t block_size) {
    return own_list_->read_value_file(file, block_size);
}

int dicom_base_data_class::read_dicom_header(norva_file_class& file, uint32_t buffer_size, int32_t keep_pixel_data) {
    return own_list_->read_dicom_header(file, buffer_size, keep_pixel_data);
}

// An own list is written whole, a window only as its range of the parent list.
int dicom_base_data_class::write(norva_io_class& file, uint32_t block_size) {
    if (parent_list_) {
        const uint32_t total = parent_list_->get_length();
        uint32_t count = window_length_;
        // An undefined length means up to the end of the parent list. A window that starts at or
        // past the end yields 0, not a wrapped unsigned difference.
        if (count == DICOM_WINDOW_UNDEFINED) count = total > window_offset_ ? total - window_offset_ : 0;
        return parent_list_->write_range(file, block_size, window_offset_, count);
    }
    return own_list_->write(file, block_size);
}

// ------------------------------------------------------------------ cursor

uint16_t dicom_element_cursor_class::get_group(uint16_t* group) const {
    if (group) *group = tag_.get_group();
    return tag_.get_group();
}

dicom_vr_code dicom_element_cursor_class::get_vr() const {
    dicom_vr_code vr = DICOM_VR_UNKNOWN;
    // The dictionary has an answer for element 0 of any group, so tag 0 has to be caught here to
    // come out as unknown.
    if (tag_.get_value() == 0) return vr;
    dicom_dict_class dict;
    if (dict.get_vr(tag_.get_group(), tag_.get_element(), vr) != 0) return DICOM_VR_UNKNOWN;
    return vr;
}

// A cursor without a data object reports 0. Otherwise the object is asked on each call, so it must
// outlive the cursor, and its window must still be the one the offset was taken from.
uint32_t dicom_element_cursor_class::get_hdr_length() const {
    return object_ ? object_->get_hdr_length(offset_) : 0;
}

uint32_t dicom_element_cursor_class::get_element_length() const {
    return object_ ? object_->get_element_length(offset_) : 0;
}

uint32_t dicom_element_cursor_class::get_value_length() const {
    return object_ ? object_->get_value_length(offset_) : 0;
}

// ------------------------------------------------------------------ composite objects

dicom_sop_instance_class::dicom_sop_instance_class(norva_file_class* file, const char* transfer_syntax_uid)
    : dicom_data_class(file, dicom_byte_order_of_transfer_syntax(transfer_syntax_uid),
                       dicom_vr_type_of_transfer_syntax(transfer_syntax_uid)) {}

// The arguments come class first, but the instance UID is written first. When that fails the class
// UID is not touched; when the class UID fails, the new instance UID stays.
int dicom_sop_instance_class::set_sop_uids(const char* sop_class_uid, const char* sop_instance_uid) {
    if (set_uid(DICOM_tag_sop_instance_uid, sop_instance_uid) != 0) return -1;
    return set_uid(DICOM_tag_sop_class_uid, sop_class_uid);
}
