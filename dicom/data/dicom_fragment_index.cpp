/*
 * Finds the fragments of encapsulated pixel data in a value list and reads single fragments, whole
 * frames or the entire stream on request. build locates the offset table item and fills the
 * fragment list from the table, or by walking the item headers when the table is empty or damaged.
 * Table entries are checked again as they are used, and a mismatch makes walk rebuild the list
 * from the items. group_frames must succeed before read_frame can return a numbered frame. Reads
 * share one buffer, so a returned pointer holds only until the next read or build.
 */
#include "dicom/data/dicom_fragment_index.h"

#include "base/norva_log.h"
#include "dicom/data/dicom_syntax.h"
#include "dicom/data/dicom_value_hdr.h"
#include "dicom/data/dicom_value_list.h"

namespace {
// Bytes in an item header: 2 of group, 2 of element and 4 of length, as heads_fragment unpacks
// them.
const uint32_t k_item_header = 8;
const char* hex4(unsigned v) { return norva_itoa_hex4(v); }
}  // namespace

// A null list_ marks an index that was not built yet; read and group_frames return -1 on it.
dicom_fragment_index_class::dicom_fragment_index_class()
    : list_(nullptr),
      reader_(nullptr),
      first_item_(0),
      from_table_(false),
      end_(walk_end::delimiter),
      end_offset_(0),
      capacity_(0) {}

// Returns 0 once the fragments are known, or -1. The list is kept by pointer and read again later,
// so it must outlive the index and stay unchanged while the index is in use.
int dicom_fragment_index_class::build(dicom_value_list_class& list, uint32_t start) {
    static const char name[] = "dicom_fragment_index_class::build";
    list_ = &list;
    reader_ = dicom_value_list_class::cursor(&list);
    // Results of an earlier build are dropped first, so a failure below leaves no fragments or
    // frames of another list behind.
    fragments_.clear();
    table_.clear();
    frames_.clear();
    from_table_ = false;
    uint32_t at = start;
    uint64_t table = 0;
    if (list.find_encapsulated_pixel_data(name, at, table) != 0) return -1;
    dicom_value_class* v = nullptr;
    uint32_t in = 0;
    // The range test comes before the cast, because a 64-bit offset cut to 32 bits would locate
    // the wrong place.
    if (table > UINT32_MAX || list.locate(static_cast<uint32_t>(table), in, v) != 0) {
        norva_log_error() << name << ": Could not find value with contents" << norva_log_eol;
        return -1;
    }
    dicom_value_hdr_class ih;
    uint32_t value_at = 0;
    if (ih.read(*v, in, value_at) != 0) {
        norva_log_error() << name << ": Could not read item header" << ", global offset " << table << norva_log_eol;
        return -1;
    }
    // A delimiter here means the stream ended before its offset table item. Even an empty table
    // needs that item, so this gets a message of its own.
    if (dicom_is_sequence_delimitation(ih.get_group(), ih.get_element())) {
        norva_log_error() << name << ": No basic offset table item" << norva_log_eol;
        return -1;
    }
    // The first fragment's place is computed from the table's length, so an undefined length
    // cannot be used.
    if (!dicom_is_item(ih.get_group(), ih.get_element()) || ih.get_length() == DICOM_UNDEFINED_LENGTH) {
        norva_log_error() << name << ": Invalid item header in pixel data stream" << ", global offset " << table << ", ("
                          << hex4(ih.get_group()) << "," << hex4(ih.get_element()) << ")" << norva_log_eol;
        return -1;
    }
    // value_at - in is the size of the header just read. With the table item at 1000, an 8-byte
    // header and 8 bytes of table, the first fragment's item starts at 1016.
    const uint64_t first = table + (value_at - in) + ih.get_length();
    if (first > UINT32_MAX) {
        norva_log_error() << name << ": Could not find value with contents" << norva_log_eol;
        return -1;
    }
    first_item_ = static_cast<uint32_t>(first);
    // An empty table is allowed and goes straight to the walk. A damaged one ends there too, after
    // from_table has logged the reason.
    if (ih.get_length() > 0 && from_table(ih.get_length()) == 0) return 0;
    return walk();
}

// One fragment per table entry: each fragment ends where the next entry
// starts, and only the last one's header is read here; the others' headers
// are checked as the fragments are read.
int dicom_fragment_index_class::from_table(uint32_t table_length) {
    static const char name[] = "dicom_fragment_index_class::from_table";
    const uint64_t total = list_->get_length();
    // Holds the first reason for giving up the table; later checks run only while it is null, so
    // the log names one cause.
    const char* fault = nullptr;
    std::vector<uint32_t> entries;
    // The length is compared with the data size before anything is allocated for it. As build
    // passes only lengths above 0, a multiple of 4 gives at least one entry, which entries[0] and
    // entries.back() rely on.
    if (table_length % 4 != 0 || table_length > total) {
        fault = "its length is not a whole number of entries";
    } else {
        const uint32_t n = table_length / 4;
        // The table's bytes end where the first item starts, so they begin table_length bytes
        // before first_item_.
        if (!reserve(table_length) || read_bytes(static_cast<uint64_t>(first_item_) - table_length, buffer_.get(),
                                                 table_length) != 0) {
            fault = "it cannot be read";
        } else {
            entries.resize(n);
            for (uint32_t j = 0; j < n; ++j) list_->get_byte_order().unpack_32(buffer_.get() + 4 * j, entries[j]);
            // Entries count from the first fragment's item header, so the first frame's entry has
            // to be 0.
            if (entries[0] != 0) fault = "its first entry is not 0";
            // Neighbouring items are at least one header apart: entries 0 and 8 describe an empty
            // fragment, while 0 and 4 are refused.
            for (uint32_t j = 1; !fault && j < n; ++j)
                if (entries[j] < entries[j - 1] + k_item_header) fault = "its entries do not increase by whole items";
            if (!fault && static_cast<uint64_t>(first_item_) + entries[n - 1] + k_item_header > total)
                fault = "an entry points past the end of the data";
        }
    }
    if (!fault) {
        // Kept from here on even if the last entry fails below or a walk replaces the fragments
        // later, because group_frames matches these entries against the walked items.
        table_ = entries;
        const uint64_t last = static_cast<uint64_t>(first_item_) + entries.back();
        dicom_value_class* v = nullptr;
        uint32_t in = 0, value_at = 0;
        dicom_value_hdr_class ih;
        // No following entry gives the last fragment's length, so it comes from the item's own
        // header and must end within the data.
        if (list_->locate(static_cast<uint32_t>(last), in, v) != 0 || ih.read(*v, in, value_at) != 0 ||
            !dicom_is_item(ih.get_group(), ih.get_element()) || ih.get_length() == DICOM_UNDEFINED_LENGTH ||
            last + k_item_header + ih.get_length() > total) {
            fault = "its last entry does not point at an item";
        } else {
            fragments_.reserve(entries.size());
            // With first_item_ 1016 and entries 0 and 108, the first fragment starts at 1024 and
            // is 100 bytes long. If that frame really consists of items of 50 and 42 bytes, the
            // 100 also covers the second item's header; heads_fragment finds this out later, as
            // the first header says 50.
            for (size_t j = 0; j + 1 < entries.size(); ++j)
                fragments_.push_back({first_item_ + entries[j] + k_item_header,
                                      entries[j + 1] - entries[j] - k_item_header});
            fragments_.push_back({static_cast<uint32_t>(last + k_item_header), ih.get_length()});
            from_table_ = true;
            return 0;
        }
    }
    // Logged as information rather than an error, since build goes on to walk the items.
    norva_log_info() << name << ": Basic offset table of " << table_length << " bytes is damaged, " << fault
                     << ", walking the items" << norva_log_eol;
    return -1;
}

// Lists the fragments by stepping from one item header to the next, and records in end_ and
// end_offset_ why and where it stopped. Fragments found before a bad end are kept, so they can
// still be read. It fails only when it found none and did not stop at a delimiter; a delimiter
// right after the table gives an empty list and 0.
int dicom_fragment_index_class::walk() {
    static const char name[] = "dicom_fragment_index_class::walk";
    // The list is rebuilt from nothing, so references into fragments_ taken before this call are
    // no longer valid.
    fragments_.clear();
    from_table_ = false;
    uint64_t g = first_item_;
    for (;;) {
        dicom_value_class* v = nullptr;
        uint32_t in = 0, value_at = 0;
        // Set before the header is examined, so that it names the item at which the walk stopped.
        end_offset_ = g;
        if (g > UINT32_MAX || list_->locate(static_cast<uint32_t>(g), in, v) != 0) {
            end_ = walk_end::data_end;
            break;
        }
        dicom_value_hdr_class ih;
        if (ih.read(*v, in, value_at) != 0) {
            end_ = walk_end::data_end;
            break;
        }
        if (dicom_is_sequence_delimitation(ih.get_group(), ih.get_element())) {
            end_ = walk_end::delimiter;
            break;
        }
        if (!dicom_is_item(ih.get_group(), ih.get_element())) {
            end_ = walk_end::bad_item;
            break;
        }
        // Without a length, the place of the next item cannot be computed.
        if (ih.get_length() == DICOM_UNDEFINED_LENGTH) {
            end_ = walk_end::undefined_item;
            break;
        }
        g += value_at - in;
        if (g > UINT32_MAX) {
            end_ = walk_end::data_end;
            break;
        }
        // g now stands past the header, on the contents. The length is not compared with the data
        // size here; read, read_span and group_frames do that before they use it.
        fragments_.push_back({static_cast<uint32_t>(g), ih.get_length()});
        g += ih.get_length();
    }
    if (fragments_.empty() && end_ != walk_end::delimiter) {
        norva_log_error() << name << ": Could not find value with contents" << ", global offset " << end_offset_
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

// Summed in 64 bits, as fragments of up to 32-bit length can exceed 4 GiB together. Item headers
// are not counted, except those that a table-derived length spans.
uint64_t dicom_fragment_index_class::fragment_bytes() const {
    uint64_t total = 0;
    for (const fragment& f : fragments_) total += f.length;
    return total;
}

// Makes buffer_ hold at least the given number of bytes and never shrinks it for a smaller
// request. Old contents are not carried over.
bool dicom_fragment_index_class::reserve(uint64_t bytes) {
    static const char name[] = "dicom_fragment_index_class::reserve";
    if (bytes <= capacity_ && buffer_) return true;
    // The old buffer is freed before the new one is allocated, so both are not held at once. With
    // capacity_ at 0, a failed allocation leaves a state from which the next call simply tries
    // again.
    buffer_.reset();
    capacity_ = 0;
    buffer_ = norva_alloc_buffer<unsigned char>(static_cast<size_t>(bytes));
    if (!buffer_) {
        norva_log_error() << name << ": Could not allocate " << bytes << " bytes" << norva_log_eol;
        return false;
    }
    capacity_ = bytes;
    return true;
}

// Copies count bytes from a global offset of the list. On failure the message starts at the first
// byte not obtained: if 60 of 100 arrived, it reports 40 bytes at offset + 60.
int dicom_fragment_index_class::read_bytes(uint64_t offset, unsigned char* into, uint32_t count) {
    static const char name[] = "dicom_fragment_index_class::read_bytes";
    uint32_t done = 0;
    switch (reader_.unpack(offset, into, count, done)) {
    case dicom_value_list_class::cursor::step_ok:
        return 0;
    case dicom_value_list_class::cursor::step_not_located:
        norva_log_error() << name << ": Could not find " << (count - done) << " bytes at offset "
                          << (offset + done) << norva_log_eol;
        return -1;
    default:
        norva_log_error() << name << ": Could not read " << (count - done) << " bytes at offset "
                          << (offset + done) << norva_log_eol;
        return -1;
    }
}

// Logs and returns true only if the walk stopped at a malformed item. For data that merely ran out
// it returns false, and the caller chooses its own message.
bool dicom_fragment_index_class::log_bad_end(const char* name) const {
    if (end_ != walk_end::bad_item && end_ != walk_end::undefined_item) return false;
    norva_log_error() << name
                      << (end_ == walk_end::bad_item ? ": Invalid item header in pixel data stream"
                                                     : ": Undefined length item in pixel data stream")
                      << ", global offset " << end_offset_ << norva_log_eol;
    return true;
}

// header must hold 8 bytes. Group, element and length are decoded in the list's byte order, and an
// item of any other length than the fragment's counts as a mismatch.
bool dicom_fragment_index_class::heads_fragment(const unsigned char* header, const fragment& f) const {
    const dicom_byte_order_class& order = list_->get_byte_order();
    uint16_t group = 0, element = 0;
    uint32_t item_length = 0;
    order.unpack_16(header, group);
    order.unpack_16(header + 2, element);
    order.unpack_32(header + 4, item_length);
    return dicom_is_item(group, element) && item_length == f.length;
}

// A fragment the table promised is read with its item header, which must
// be an item of exactly the promised length.
int dicom_fragment_index_class::read_one(uint32_t k, unsigned char* into) {
    // Fragment numbers start at 1, the vector at 0.
    const fragment& f = fragments_[k - 1];
    if (!from_table_) return read_bytes(f.offset, into, f.length);
    // The header sits in the 8 bytes before the contents, so into must have room for f.length + 8
    // bytes; read reserves that much.
    return read_bytes(static_cast<uint64_t>(f.offset) - k_item_header, into, f.length + k_item_header);
}

// Reads fragment k, counted from 1, or all fragments joined when k is -1. On failure data is null
// and length 0.
int dicom_fragment_index_class::read(int32_t k, const unsigned char*& data, uint32_t& length) {
    static const char name[] = "dicom_fragment_index_class::read";
    data = nullptr;
    length = 0;
    if (!list_) return -1;
    if (k == -1) {
        // A single frame may have more fragments than the table names.
        if (from_table_ && walk() != 0) return -1;
        // A malformed item refuses the whole stream, whereas a missing delimiter is only logged
        // and the fragments found are still joined.
        if (log_bad_end(name)) return -1;
        if (end_ == walk_end::data_end)
            norva_log_error() << name << ": No termination tag" << norva_log_eol;
        return read_span(name, 1, count(), data, length);
    }
    if (k < 1) return -1;
    if (from_table_ && static_cast<uint32_t>(k) > count()) {
        norva_log_info() << name << ": Basic offset table has " << count() << " entries, fragment " << k
                         << " is beyond it, walking the items" << norva_log_eol;
        // The result needs no check: a failed walk leaves no fragments, and the next test then
        // reports the missing frame. After the walk, k counts items rather than table entries.
        walk();
    }
    if (static_cast<uint32_t>(k) > count()) {
        if (!log_bad_end(name)) norva_log_error() << name << ": Could not find requested frame" << norva_log_eol;
        return -1;
    }
    const fragment& f = fragments_[k - 1];
    // A table fragment of 100 bytes needs 108, because its header is fetched in the same read and
    // checked afterwards.
    const uint64_t need = static_cast<uint64_t>(f.length) + (from_table_ ? k_item_header : 0);
    // A length past the end of the data is refused before anything is allocated for it.
    if (static_cast<uint64_t>(f.offset) + f.length > list_->get_length() || !reserve(need) ||
        read_one(static_cast<uint32_t>(k), buffer_.get()) != 0) {
        norva_log_error() << name << ": Could not unpack pixel data" << ", encapsulated fragment " << k
                          << ", global offset " << f.offset << norva_log_eol;
        return -1;
    }
    if (from_table_) {
        if (!heads_fragment(buffer_.get(), f)) {
            norva_log_info() << name << ": Basic offset table entry " << k
                             << " does not point at an item of its length, walking the items" << norva_log_eol;
            if (walk() != 0) return -1;
            // The walk has cleared from_table_, so this second call cannot come back here. It also
            // looks the fragment up again, since f refers to the replaced list.
            return read(k, data, length);
        }
        data = buffer_.get() + k_item_header;
    } else {
        data = buffer_.get();
    }
    length = f.length;
    return 0;
}

// Joins the contents of fragments first to last, without their item headers. The first pass checks
// the ends and adds up the lengths, so a damaged length is refused before memory is reserved; the
// second copies. Headers are not checked here, as spans of several fragments come from a walk.
int dicom_fragment_index_class::read_span(const char* name, uint32_t first, uint32_t last, const unsigned char*& data,
                                          uint32_t& length) {
    uint64_t total = 0;
    const uint64_t end = list_->get_length();
    for (uint32_t k = first; k <= last; ++k) {
        const fragment& f = fragments_[k - 1];
        total += f.length;
        if (static_cast<uint64_t>(f.offset) + f.length > end) {
            norva_log_error() << name << ": Could not unpack pixel data" << ", global offset " << f.offset << ", "
                              << f.length << " bytes run past the end" << norva_log_eol;
            return -1;
        }
    }
    // The length is handed back in 32 bits, so a longer total is refused.
    if (total > UINT32_MAX || !reserve(total)) return -1;
    uint64_t at = 0;
    for (uint32_t k = first; k <= last; ++k) {
        const fragment& f = fragments_[k - 1];
        if (read_bytes(f.offset, buffer_.get() + at, f.length) != 0) {
            norva_log_error() << name << ": Could not unpack pixel data" << ", global offset " << f.offset
                              << norva_log_eol;
            return -1;
        }
        at += f.length;
    }
    data = buffer_.get();
    length = static_cast<uint32_t>(total);
    return 0;
}

// True if every table entry points at an item of the derived length and a delimiter follows the
// last one. fragments_ must not be empty, which a list made from a table guarantees.
bool dicom_fragment_index_class::table_is_exact() {
    for (uint32_t k = 1; k <= count(); ++k) {
        // A local array is used so that data returned by an earlier read stays intact in buffer_.
        unsigned char header[k_item_header];
        const fragment& f = fragments_[k - 1];
        if (read_bytes(static_cast<uint64_t>(f.offset) - k_item_header, header, k_item_header) != 0 ||
            !heads_fragment(header, f))
            return false;
    }
    // A last frame of several fragments leaves items after the last entry's.
    const fragment& last = fragments_.back();
    unsigned char end[k_item_header];
    uint16_t group = 0, element = 0;
    if (read_bytes(static_cast<uint64_t>(last.offset) + last.length, end, k_item_header) != 0) return false;
    list_->get_byte_order().unpack_16(end, group);
    list_->get_byte_order().unpack_16(end + 2, element);
    return dicom_is_sequence_delimitation(group, element);
}

// Turns table entries into the numbers of the fragments that start frames. Entries and fragments
// both ascend, so k only moves forward. With first_item_ 1016 and items of 50 and 42 bytes, the
// headers lie at 1016, 1074 and 1124, and entries 0 and 108 give fragments 1 and 3. An entry that
// falls between items makes the result false.
bool dicom_fragment_index_class::starts_of_table(std::vector<uint32_t>& starts) const {
    starts.clear();
    size_t k = 0;
    for (uint32_t entry : table_) {
        const uint64_t item = static_cast<uint64_t>(first_item_) + entry;
        while (k < fragments_.size() && fragments_[k].offset - k_item_header < item) ++k;
        if (k == fragments_.size() || fragments_[k].offset - k_item_header != item) return false;
        starts.push_back(static_cast<uint32_t>(k + 1));
    }
    return !starts.empty();
}

// Takes each fragment whose opening bytes begin a JPEG image as the start of a frame. The first
// fragment must be one of them, or the fragments before the first start would belong to no frame.
bool dicom_fragment_index_class::starts_of_jpeg(std::vector<uint32_t>& starts) {
    starts.clear();
    const uint64_t end = list_->get_length();
    for (uint32_t k = 1; k <= count(); ++k) {
        const fragment& f = fragments_[k - 1];
        unsigned char opening[2] = {0, 0};
        // A fragment shorter than 2 bytes is read only as far as it goes; the rest of opening
        // stays 0.
        const uint32_t n = f.length < 2 ? f.length : 2;
        if (static_cast<uint64_t>(f.offset) + n > end || read_bytes(f.offset, opening, n) != 0) return false;
        if (dicom_opens_jpeg_image(opening, f.length)) starts.push_back(k);
    }
    return !starts.empty() && starts.front() == 1;
}

// Divides the fragments into frames, of which n, at least 1, must exist. An exact table means one
// fragment per frame. Otherwise the items are walked and the starts come from the table, then from
// JPEG markers, and failing both each fragment is a frame.
int dicom_fragment_index_class::group_frames(uint32_t n, bool jpeg) {
    static const char name[] = "dicom_fragment_index_class::group_frames";
    frames_.clear();
    if (!list_) return -1;
    if (from_table_ && !table_is_exact() && walk() != 0) return -1;
    // A table that names too few frame starts is given up; the markers of
    // a JPEG image that opens the first fragment decide.
    std::vector<uint32_t> starts;
    if (!from_table_ && !table_.empty() && (!starts_of_table(starts) || starts.size() < n)) {
        norva_log_info() << name << ": Basic offset table of " << table_.size() << " entries does not name "
                         << n << " frame starts at items, "
                         << (jpeg ? "looking for their markers" : "taking one fragment per frame") << norva_log_eol;
        starts.clear();
    }
    // Markers matter only when there are more fragments than frames. The search may fail with some
    // starts already collected, so they are cleared.
    if (!from_table_ && starts.empty() && jpeg && count() > n && !starts_of_jpeg(starts)) starts.clear();
    if (starts.empty()) {
        for (uint32_t k = 1; k <= count(); ++k) frames_.push_back({k, k});
    } else {
        // Each frame runs up to the fragment before the next start, and the last one takes the
        // rest: starts 1 and 3 among 4 fragments give frames 1 to 2 and 3 to 4.
        for (size_t i = 0; i < starts.size(); ++i)
            frames_.push_back({starts[i], i + 1 < starts.size() ? starts[i + 1] - 1 : count()});
    }
    if (n > frames_.size()) {
        if (!log_bad_end(name)) norva_log_error() << name << ": Could not find requested frame" << norva_log_eol;
        frames_.clear();
        return -1;
    }
    const uint64_t end = list_->get_length();
    // Only fragments of the first n frames are checked, so damage after them does not stop those
    // frames from being read. On failure frames_ is emptied, and read_frame then refuses numbered
    // frames.
    for (uint32_t k = 1; k <= frames_[n - 1].last; ++k) {
        const fragment& f = fragments_[k - 1];
        if (static_cast<uint64_t>(f.offset) + f.length > end) {
            norva_log_error() << name << ": Could not unpack pixel data" << ", encapsulated fragment " << k
                              << ", global offset " << f.offset << ", " << f.length << " bytes run past the end"
                              << norva_log_eol;
            frames_.clear();
            return -1;
        }
    }
    return 0;
}

// Frames count from 1. The value -1 joins all fragments and does not need group_frames.
int dicom_fragment_index_class::read_frame(int32_t k, const unsigned char*& data, uint32_t& length) {
    static const char name[] = "dicom_fragment_index_class::read_frame";
    data = nullptr;
    length = 0;
    if (k == -1) return read(-1, data, length);
    if (k < 1 || static_cast<uint32_t>(k) > frames_.size()) {
        norva_log_error() << name << ": Could not find requested frame" << norva_log_eol;
        return -1;
    }
    const frame_span& span = frames_[k - 1];
    // A frame of one fragment reads as that fragment, checked as read checks it.
    if (span.first == span.last) return read(static_cast<int32_t>(span.first), data, length);
    return read_span(name, span.first, span.last, data, length);
}
