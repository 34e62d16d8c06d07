/*
 * Delivers the bytes of single frames from DICOM encapsulated pixel data: an offset table item,
 * fragment items and an end tag. The window class reads the value in blocks, and read_tag_length
 * decodes item headers from it. The multiframe class keeps a table of frame starts, filled from
 * the offset table or by walking the items on demand. get_frame_data returns a whole frame and
 * read_frame_data portions of one, with the place kept in a cursor; both join fragments through
 * piece_collector. Offsets count from the start of the value. A returned address may point into
 * the window, so use it before the window is read again.
 */
#include "imaging/pixels/encapsulated_frames.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "base/norva_log.h"

namespace {

// An item header takes just 8 bytes, so reading at least this much lets nearby later requests be
// served from memory.
const int32_t k_minimum_read = 2048;
// What a window's block grows by.
const int64_t k_window_step = 256 * 1024;

// The native syntaxes, whose pixel data is not a sequence of items.
bool native_syntax(const char* uid) {
    static const char* const native[] = {DICOM_TS_IMPLICIT_LITTLE_ENDIAN, DICOM_TS_EXPLICIT_LITTLE_ENDIAN,
                                         DICOM_TS_IMPLICIT_BIG_ENDIAN, DICOM_TS_EXPLICIT_BIG_ENDIAN};
    // Whatever matches none of these counts as encapsulated in the constructor of the multiframe
    // class.
    for (const char* n : native)
        if (strcasecmp(uid ? uid : "", n) == 0) return true;
    return false;
}

// Grows an array to hold n values, keeping what it holds.
int hold_values(array_storage_class<int32_t>& a, int32_t n) { return a.reset_array_length(n) ? 0 : -1; }

// The bytes of a frame's pieces: the only piece stays in the window; from
// the second on, all are copied into the scratch buffer in order.
class piece_collector {
public:
    // Both pointers are borrowed and must outlive the collector. Copying waits for a second piece,
    // so a frame in one fragment is not copied.
    piece_collector(is_pixel_data_window_class* window, malloc_memory_class* scratch)
        : window_(window), scratch_(scratch) {}

    // The piece of length bytes at offset: 0, or -1 when the window cannot
    // give it (or the scratch buffer cannot grow).
    int add(int32_t offset, int32_t length) {
        const uint8_t* p = nullptr;
        // The first piece is saved before the new one is requested, because that request may shift
        // or replace the window's block. Pieces of 1000 and 600 bytes end up at 0 and 1000 in the
        // scratch buffer, with total_ at 1600.
        if (count_ == 1) {
            // The window may have moved since the first piece was taken.
            if (window_->get_bytes(first_offset_, first_length_, &p) != 0 || room(first_length_) != 0) return -1;
            // An empty piece may come back without an address.
            if (first_length_ > 0) std::memcpy(scratch_->data(), p, static_cast<size_t>(first_length_));
        }
        if (window_->get_bytes(offset, length, &p) != 0) return -1;
        if (count_ == 0) {
            first_offset_ = offset;
            first_length_ = length;
        } else {
            // total_ already includes the first piece, so it is also the write position for this
            // one. Growing the buffer has to keep the bytes before it.
            if (room(total_ + length) != 0) return -1;
            if (length > 0) std::memcpy(static_cast<uint8_t*>(scratch_->data()) + total_, p, static_cast<size_t>(length));
        }
        total_ += length;
        ++count_;
        return 0;
    }

    // The assembled bytes, or -1 when the single piece can no longer be had.
    int finish(const uint8_t** out) {
        *out = nullptr;
        if (count_ == 0) return 0;
        // Requested once more, since reading the next item's header may have moved the window
        // after add.
        if (count_ == 1) return window_->get_bytes(first_offset_, first_length_, out);
        *out = static_cast<const uint8_t*>(scratch_->data());
        return 0;
    }

    int64_t total() const { return total_; }

private:
    int room(int64_t n) {
        if (n <= scratch_->size()) return 0;
        // Doubling keeps reallocations few: an empty buffer starts at 4096, one of 4096 asked for
        // 5000 goes to 8192, and a request above the double is taken as it is. When the double
        // passes INT32_MAX just n is asked for, and an n beyond that fails.
        int64_t want = scratch_->size() ? 2 * static_cast<int64_t>(scratch_->size()) : 4096;
        if (want < n) want = n;
        if (want > INT32_MAX) want = n;
        return n <= INT32_MAX && scratch_->realloc(static_cast<uint32_t>(want)) ? 0 : -1;
    }

    is_pixel_data_window_class* window_;
    malloc_memory_class* scratch_;
    int32_t count_ = 0;
    int32_t first_offset_ = 0;
    int32_t first_length_ = 0;
    int64_t total_ = 0;
};

}  // namespace

// ---------------------------------------------------------------- memory file

is_memory_file_class::is_memory_file_class(is_data_source_class* source, int32_t position)
    : position_(position), source_(source) {}

// A missing or closed source gives -1, and a short count from the source is passed on unchanged.
int32_t is_memory_file_class::read_bytes(void* buffer, int32_t n) {
    if (!source_ || !source_->is_open()) return -1;
    const int32_t got = source_->read(position_, n, buffer);
    // Moving on keeps a caller that reads again from getting the same bytes.
    if (got > 0) position_ += got;
    return got;
}

// The file is read-only: writing and opening by name both fail, and the bytes come from the source
// given to the constructor.
int32_t is_memory_file_class::write_bytes(const void*, int32_t) { return -1; }

int32_t is_memory_file_class::open(const char*, int32_t, int32_t) { return -1; }

int64_t is_memory_file_class::get_size() { return source_ ? source_->size() : -1; }

// A whence other than SEEK_SET and SEEK_CUR leaves the target at the present position. A negative
// target resets the position to 0 and returns -1. A target at or past the end is stored, held to
// INT32_MAX, but returns -1 as well, so a -1 does not mean that the position stayed.
int64_t is_memory_file_class::lseek(int64_t offset, int32_t whence) {
    int64_t next = position_;
    if (whence == SEEK_SET)
        next = offset;
    else if (whence == SEEK_CUR)
        next = position_ + offset;
    if (next < 0) {
        position_ = 0;
        return -1;
    }
    position_ = next > INT32_MAX ? INT32_MAX : static_cast<int32_t>(next);
    if (next >= get_size()) return -1;
    return position_;
}

// ---------------------------------------------------------------- window

is_pixel_data_window_class::is_pixel_data_window_class(norva_file_class* io, int64_t base_offset)
    : io_(io), base_(base_offset), start_(0), length_(0), size_(-2) {}

is_pixel_data_window_class::~is_pixel_data_window_class() = default;

// The bytes from base_ to the end of the file, asked for once: -2 means not asked yet, and -1 that
// there is no file or that it ends before base_. With -1, get_bytes refuses every request, since
// offset + length is never negative there.
int64_t is_pixel_data_window_class::value_size() {
    if (size_ == -2) {
        const int64_t whole = io_ ? io_->get_size() : -1;
        size_ = whole < base_ ? -1 : whole - base_;
    }
    return size_;
}

// The address given is valid until the next call, which may shift or replace the block. A request
// inside the held range needs no reading, one that starts inside and runs over keeps the held
// tail, and one that starts elsewhere drops what is held.
int is_pixel_data_window_class::get_bytes(int32_t offset, int32_t length, const uint8_t** out) {
    *out = nullptr;
    if (!io_ || offset < 0 || length < 0) return -1;
    // Lengths come from the file: a range the value cannot hold is refused
    // before the buffer is grown for it.
    if (static_cast<int64_t>(offset) + length > value_size()) return -1;
    uint8_t* buffer = buffer_.get();
    if (length_ > 0 && offset >= start_ && offset < start_ + length_) {
        const int32_t from = offset - start_;
        if (length_ - from >= length) {
            *out = buffer + from;
            return 0;
        }
        // With 2048 bytes held from 0, a request for 100 at 2000 moves the last 48 to the front;
        // 52 are then missing and reading goes on at 2048. The two ranges may overlap, hence
        // memmove.
        std::memmove(buffer, buffer + from, static_cast<size_t>(length_ - from));
        length_ -= from;
        start_ = offset;
    } else {
        start_ = offset;
        length_ = 0;
    }
    const int64_t need = static_cast<int64_t>(length) - length_;
    // The 8 extra bytes are enough for the item header after a fragment, which spares the next
    // step a read. They may not exist at the end of the value, so the check after the read uses
    // need and not chunk.
    int64_t chunk = need + 8;
    if (chunk < k_minimum_read) chunk = k_minimum_read;
    if (length_ + chunk > INT32_MAX) chunk = INT32_MAX - length_;
    if (buffer_.size() < length_ + chunk) {
        // Rounded up to whole steps: 300008 bytes ask for 524288. The kept bytes are copied before
        // the swap, and buffer is fetched again because the old address no longer applies.
        const int64_t wanted = (length_ + chunk + k_window_step - 1) / k_window_step * k_window_step;
        norva_pool_block grown;
        if (!grown.take(static_cast<uint32_t>(std::min<int64_t>(wanted, INT32_MAX)), "is_pixel_data_window_class: "))
            return -1;
        if (length_ > 0) std::memcpy(grown.get(), buffer, static_cast<size_t>(length_));
        buffer_.swap(grown);
        buffer = buffer_.get();
    }
    io_->lseek(base_ + start_ + length_, SEEK_SET);
    const int32_t got = io_->read(buffer + length_, static_cast<int32_t>(chunk));
    // length_ grows just when enough bytes came, so after a failure start_ and length_ still
    // describe bytes that are really held.
    if (got < need) return -1;
    length_ += got;
    *out = buffer;
    return 0;
}

// ---------------------------------------------------------------- item header

int read_tag_length(is_pixel_data_window_class* window, int32_t offset, uint16_t* group, uint16_t* element,
                    uint32_t* length) {
    // An item header is a group, an element and a 32-bit length. Items and the end tag are
    // accepted, other tags give -1. Group and element are written before the tag is checked, the
    // length after it.
    static const char name[] = "read_tag_length";
    if (!window) return -1;
    const uint8_t* p = nullptr;
    if (window->get_bytes(offset, 8, &p) != 0) {
        norva_log_error() << name << ": not enough bytes to read tag" << norva_log_eol;
        return -1;
    }
    uint16_t g = 0, e = 0;
    uint32_t n = 0;
    // Copied bytewise because an item can start at an address that is not aligned for these types.
    std::memcpy(&g, p, 2);
    std::memcpy(&e, p + 2, 2);
    std::memcpy(&n, p + 4, 4);
    *group = g;
    *element = e;
    if (g != DICOM_ITEM_GROUP || (e != DICOM_ITEM_ELEMENT && e != DICOM_SEQUENCE_DELIMITATION_ELEMENT)) {
        char words[16];
        std::snprintf(words, sizeof words, "%04X,%04X", g, e);
        norva_log_error() << name << ": unexpected group or element (" << words << ")" << norva_log_eol;
        return -1;
    }
    *length = n;
    // DICOM items have even lengths. The undefined length FFFFFFFF is odd, so it is refused here
    // too.
    if (n & 1) {
        norva_log_error() << name << ": non-even bot length of " << n << norva_log_eol;
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------- frames

encapsulated_frame_cursor::encapsulated_frame_cursor(int32_t frame, is_pixel_data_window_class* w)
    : frame_number(frame), window(w) {}

// Just the syntax is judged here; the table of frame starts stays empty until read_bot runs.
encapsulated_multiframe_class::encapsulated_multiframe_class(int32_t number_of_frames, int32_t image_ref,
                                                             const char* transfer_syntax)
    : frames_(number_of_frames),
      image_ref_(image_ref),
      encapsulated_(native_syntax(transfer_syntax) ? 0 : 1),
      capacity_(0),
      count_(0),
      complete_(0),
      bot_present_(0),
      jpeg_(dicom_is_jpeg_syntax(transfer_syntax) ? 1 : 0) {}

// The getters take lock_ because searches for frames change the table and its flags under the same
// lock.
int32_t encapsulated_multiframe_class::entry_count() {
    norva_critical_section_guard g(lock_);
    return count_;
}

int32_t encapsulated_multiframe_class::table_complete() {
    norva_critical_section_guard g(lock_);
    return complete_;
}

int32_t encapsulated_multiframe_class::bot_present() {
    norva_critical_section_guard g(lock_);
    return bot_present_;
}

// The caller holds lock_ and has made sure that the value fits 32 bits, which the cast does not
// check. The capacity goes 0, 17, 34 and so on.
int encapsulated_multiframe_class::append_entry(int64_t value) {
    static const char name[] = "encapsulated_multiframe_class::append_entry";
    if (count_ >= capacity_) {
        const int64_t want = static_cast<int64_t>(count_) + 1 + 16;
        norva_buffer_ptr<int32_t[]> grown;
        if (want <= INT32_MAX) grown = norva_alloc_buffer<int32_t>(static_cast<size_t>(want));
        if (!grown) {
            norva_log_error() << name << ": unable to hold " << want << " frame starts" << norva_log_eol;
            return -1;
        }
        if (count_ > 0) std::memcpy(grown.get(), table_.get(), sizeof(int32_t) * static_cast<size_t>(count_));
        table_ = std::move(grown);
        capacity_ = static_cast<int32_t>(want);
    }
    table_[count_++] = static_cast<int32_t>(value);
    return 0;
}

// Starts the table. A filled offset table gives the frame starts at once. With an empty one, frame
// 1 is entered, and find_frame later finds the others by JPEG openings or by taking each fragment
// as a frame. find_frame and get_frame_data already hold lock_ when this takes it again, so it
// must be a lock that one thread can enter repeatedly.
int encapsulated_multiframe_class::read_bot(is_pixel_data_window_class* window) {
    static const char name[] = "encapsulated_multiframe_class::read_bot";
    norva_critical_section_guard g(lock_);
    // Complete without entries records an earlier failure, so bad data is not parsed again.
    // Entries without complete_ mean a walk that find_frame carries on.
    if (complete_) return count_ == 0 ? -1 : 0;
    if (count_ > 0) return 0;
    uint16_t group = 0, element = 0;
    uint32_t length = 0;
    if (read_tag_length(window, 0, &group, &element, &length) != 0 || element != DICOM_ITEM_ELEMENT ||
        length % 4 != 0) {
        complete_ = 1;
        norva_log_error() << name << ": error reading BOT header" << norva_log_eol;
        return -1;
    }
    if (length > 0) {
        bot_present_ = 1;
        const uint8_t* p = nullptr;
        if (length > INT32_MAX || window->get_bytes(8, static_cast<int32_t>(length), &p) != 0) {
            norva_log_error() << name << ": not enough bytes to read BOT" << norva_log_eol;
            return -1;
        }
        const int32_t n = static_cast<int32_t>(length / 4);
        for (int32_t i = 0; i < n; ++i) {
            uint32_t value = 0;
            std::memcpy(&value, p + 4 * static_cast<size_t>(i), 4);
            // Entries count from the first fragment's tag, which follows the 8-byte header and the
            // table itself: for 3 frames length is 12, so the values 0 and 1000 become 20 and
            // 1020.
            const int64_t entry = static_cast<int64_t>(value) + length + 8;
            // An entry no 32-bit offset can reach ends the table there.
            if (entry > INT32_MAX) {
                norva_log_error() << name << ": offset of frame " << i + 1 << " lies beyond the pixel data"
                                  << norva_log_eol;
                break;
            }
            if (append_entry(entry) != 0) {
                // Emptied so that a later call starts over instead of taking a partial table for a
                // walk in progress.
                count_ = 0;
                return -1;
            }
        }
        // Also reached after the break above, so the frames from the unreachable entry on count as
        // not found.
        complete_ = 1;
        return 0;
    }
    uint32_t first = 0;
    // The empty table takes 8 bytes, so the first fragment's tag is at 8 and its data at 16. A
    // first fragment of 1000 bytes puts the next item at 1016.
    if (read_tag_length(window, 8, &group, &element, &first) != 0 || element != DICOM_ITEM_ELEMENT ||
        first == 0) {
        complete_ = 1;
        norva_log_error() << name << ": failed to find valid first fragment tag" << norva_log_eol;
        return -1;
    }
    if (append_entry(8) != 0) return -1;
    // Where frame 2 starts when every frame is one fragment; one that no
    // 32-bit offset reaches leaves frame 1 the only one.
    const int64_t second = 16 + static_cast<int64_t>(first);
    // With one frame a single entry is enough: the readers then take all fragments up to the end
    // tag.
    if (frames_ <= 1 || second > INT32_MAX) {
        complete_ = 1;
        return 0;
    }
    // When the first fragment opens a JPEG image, such openings mark the frame starts and a frame
    // may span fragments. The next item is then not entered as a frame but left in walk_ to be
    // examined.
    if (jpeg_ && opens_image(window, 16, first)) {
        marked_ = 1;
        walk_ = static_cast<int32_t>(second);
        return 0;
    }
    if (append_entry(second) != 0) {
        count_ = 0;
        return -1;
    }
    return 0;
}

// On 0 the table reaches frame k, and get_frame_data and read_frame_data use table_[k - 1]
// straight away. single_fragment becomes 1 for a multiframe image with neither an offset table nor
// JPEG openings to go by, where each fragment is taken as a frame.
int encapsulated_multiframe_class::find_frame(int32_t k, is_pixel_data_window_class* window,
                                              int32_t* single_fragment) {
    static const char name[] = "encapsulated_multiframe_class::find_frame";
    norva_critical_section_guard g(lock_);
    *single_fragment = 0;
    if (!encapsulated_) {
        norva_log_info() << name << ": transfer syntax indicates the image is not encapsulated" << norva_log_eol;
        return -1;
    }
    if (k <= 0) {
        norva_log_error() << name << ": invalid frame number " << k << norva_log_eol;
        return -1;
    }
    if (read_bot(window) != 0) {
        norva_log_error() << name << ": error finding frame.  Bad BOT." << norva_log_eol;
        return -1;
    }
    // A short table is refused just when it is complete; otherwise the walks below may still
    // extend it.
    if (count_ < k && complete_) {
        norva_log_error() << name << ": frame " << k << " requested when there were only " << count_
                          << " frames found." << norva_log_eol;
        return -1;
    }
    if (marked_) return walk_to_frame_after(k, window);
    // Goes one entry past k, because the last entry is a position computed from the item before it
    // and may hold the end tag. With entries 8 and 1016, asking for frame 2 reads the item at
    // 1016, and its length of 500 adds 1524.
    while (count_ <= k && !complete_) {
        uint16_t element = 0;
        uint32_t length = 0;
        const int32_t last = table_[count_ - 1];
        const int64_t next = static_cast<int64_t>(last) + 8;
        if (walked_item(name, window, last, &element, &length) != 0) return -1;
        if (element == DICOM_SEQUENCE_DELIMITATION_ELEMENT) {
            complete_ = 1;
            norva_log_error() << name << ": end tag found.  Can't find frame " << k << norva_log_eol;
            return -1;
        }
        if (append_entry(next + length) != 0) return -1;
    }
    *single_fragment = frames_ > 1 && !bot_present_ ? 1 : 0;
    return 0;
}

// A bad header completes the table, so no later search walks on from it. The sum check guarantees
// that the item ends within 32 bits, which lets the callers cast the length and advance their
// offsets.
int encapsulated_multiframe_class::walked_item(const char* name, is_pixel_data_window_class* window, int32_t at,
                                               uint16_t* element, uint32_t* length) {
    uint16_t group = 0;
    if (read_tag_length(window, at, &group, element, length) != 0 ||
        static_cast<int64_t>(at) + 8 + *length > INT32_MAX) {
        complete_ = 1;
        norva_log_error() << name << ": didn't find expected item tag.  Data corrupt?" << norva_log_eol;
        return -1;
    }
    return 0;
}

bool encapsulated_multiframe_class::opens_image(is_pixel_data_window_class* window, int32_t at, uint32_t length) {
    const uint8_t* opening = nullptr;
    // The order matters: a fragment under two bytes cannot hold the opening, and get_bytes must
    // succeed before opening is examined.
    return length >= 2 && window->get_bytes(at, 2, &opening) == 0 && dicom_opens_jpeg_image(opening, length);
}

// A fragment that opens an image starts a frame, and the others belong to the frame before them.
// With items at 8, 1016 and 1524, the middle one continuing the first image, the table gets 8 and
// 1524. The search goes on to the start of frame k + 1 because that is where frame k ends.
int encapsulated_multiframe_class::walk_to_frame_after(int32_t k, is_pixel_data_window_class* window) {
    static const char name[] = "encapsulated_multiframe_class::find_frame";
    while (count_ <= k && !complete_) {
        uint16_t element = 0;
        uint32_t length = 0;
        const int64_t next = static_cast<int64_t>(walk_) + 8;
        if (walked_item(name, window, walk_, &element, &length) != 0) return -1;
        if (element == DICOM_SEQUENCE_DELIMITATION_ELEMENT) {
            // Not yet an error: frame k may be the last one, already in the table and running up
            // to the end tag.
            complete_ = 1;
            break;
        }
        if (opens_image(window, static_cast<int32_t>(next), length) && append_entry(walk_) != 0) return -1;
        // Moved on after the entry is stored, so that a failed append can be repeated from the
        // same item.
        walk_ = static_cast<int32_t>(next + length);
    }
    if (count_ < k) {
        norva_log_error() << name << ": end tag found.  Can't find frame " << k << norva_log_eol;
        return -1;
    }
    return 0;
}

// Looks at the table without extending it, so find_frame must have reached frame k before;
// otherwise the result is -1 with an offset of 0.
int encapsulated_multiframe_class::get_frame_offset(int32_t k, int32_t* offset) {
    static const char name[] = "encapsulated_multiframe_class::get_frame_offset";
    norva_critical_section_guard g(lock_);
    *offset = 0;
    if (!encapsulated_) {
        norva_log_info() << name << ": transfer syntax indicates the image is not encapsulated" << norva_log_eol;
        return -1;
    }
    if (k <= 0 || k > count_) return -1;
    *offset = table_[k - 1];
    return 0;
}

// table_[k] is where frame k + 1 starts. The last frame has no such entry and runs to the end tag.
// Starts that rest on one fragment per frame are not used here, since single_fragment ends those
// frames.
int encapsulated_multiframe_class::frame_ends_at(int32_t k, int32_t offset) const {
    return frames_ > 1 && (bot_present_ || marked_) && k < count_ && offset >= table_[k];
}

// Collects the fragments of frame k and lists where each lies in the joined bytes: fragments of
// 1000 and 600 give positions 0 and 1000. With one fragment *frame points into the window; with
// more it points into scratch, which the caller must keep while it uses the bytes.
int encapsulated_multiframe_class::get_frame_data(int32_t k, is_pixel_data_window_class* window,
                                                  const uint8_t** frame, int32_t* fragment_count,
                                                  array_storage_class<int32_t>& positions,
                                                  array_storage_class<int32_t>& lengths,
                                                  norva_ref_ptr<malloc_memory_class>& scratch) {
    static const char name[] = "encapsulated_multiframe_class::get_frame_data";
    norva_critical_section_guard g(lock_);
    scratch = new malloc_memory_class();
    *frame = nullptr;
    *fragment_count = 0;
    positions.set_array_length(0);
    lengths.set_array_length(0);
    int32_t single = 0;
    if (find_frame(k, window, &single) != 0) {
        norva_log_error() << name << ": can't find frame " << k << " in encapsulated pixel data" << norva_log_eol;
        return -1;
    }
    int32_t offset = table_[k - 1];
    piece_collector pieces(window, scratch.get());
    for (;;) {
        uint16_t element = 0;
        uint32_t length = 0;
        if (walked_item(name, window, offset, &element, &length) != 0) return -1;
        if (element == DICOM_SEQUENCE_DELIMITATION_ELEMENT) {
            // The end tag is the normal end of the last frame and an error just when no fragment
            // came before it.
            complete_ = 1;
            if (*fragment_count == 0) {
                norva_log_error() << name << ": end of sequence tag found: no data for this frame." << norva_log_eol;
                return -1;
            }
            break;
        }
        // The sum is tested as well, since fragments that each fit 32 bits may not fit when
        // joined.
        if (pieces.total() + length > INT32_MAX || pieces.add(offset + 8, static_cast<int32_t>(length)) != 0) {
            norva_log_error() << name << ": not enough bytes to read tag" << norva_log_eol;
            return -1;
        }
        const int32_t n = *fragment_count;
        if (hold_values(positions, n + 1) != 0 || hold_values(lengths, n + 1) != 0) return -1;
        positions[n] = n == 0 ? 0 : positions[n - 1] + lengths[n - 1];
        lengths[n] = static_cast<int32_t>(length);
        *fragment_count = n + 1;
        offset += 8 + static_cast<int32_t>(length);
        // offset is now at the next item's tag, as the table's entries are, so the two can be
        // compared.
        if (single || frame_ends_at(k, offset)) break;
    }
    if (pieces.finish(frame) != 0) {
        norva_log_error() << name << ": not enough bytes to read tag" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Delivers up to n more bytes of the cursor's frame and returns their count. With fragments of
// 1000 and 600 bytes and an n of 700, the calls give 700, then 300 and 400 joined in scratch, then
// 200. Between calls cursor.left holds the unread rest of the current fragment, and 0 means that a
// header comes next.
int32_t encapsulated_multiframe_class::read_frame_data(encapsulated_frame_cursor& cursor, int32_t n,
                                                       const uint8_t** data,
                                                       norva_ref_ptr<malloc_memory_class>& scratch) {
    static const char name[] = "encapsulated_multiframe_class::read_frame_data";
    norva_critical_section_guard g(lock_);
    scratch = new malloc_memory_class();
    *data = nullptr;
    is_pixel_data_window_class* window = cursor.window.get();
    const int32_t k = cursor.frame_number;
    if (!cursor.started) {
        cursor.single_fragment = 0;
        cursor.fragments = 0;
        if (find_frame(k, window, &cursor.single_fragment) != 0) {
            norva_log_error() << name << ": can't find frame " << k << " in encapsulated pixel data" << norva_log_eol;
            return -1;
        }
        cursor.offset = table_[k - 1];
        // Set once the frame is found, so a failed search is tried again at the next call.
        cursor.started = 1;
    }
    piece_collector pieces(window, scratch.get());
    int32_t wanted = n > 0 ? n : 0;
    int32_t ended_here = 0;
    while (cursor.more_data && wanted > 0) {
        if (cursor.left == 0) {
            uint16_t element = 0;
            uint32_t length = 0;
            if (walked_item(name, window, cursor.offset, &element, &length) != 0) return -1;
            if (element == DICOM_SEQUENCE_DELIMITATION_ELEMENT) {
                complete_ = 1;
                cursor.more_data = 0;
                if (cursor.fragments == 0) {
                    norva_log_error() << name << ": end of sequence tag found: no data for this frame."
                                      << norva_log_eol;
                    return -1;
                }
                ended_here = 1;
                break;
            }
            // From here the offset points at fragment data and no longer at a tag.
            cursor.offset += 8;
            cursor.left = static_cast<int32_t>(length);
            ++cursor.fragments;
        }
        const int32_t take = wanted < cursor.left ? wanted : cursor.left;
        // An empty fragment is not added, since it would count as a piece and cause a needless
        // copy.
        if (take > 0 && pieces.add(cursor.offset, take) != 0) {
            norva_log_error() << name << ": not enough bytes to read tag" << norva_log_eol;
            return -1;
        }
        cursor.offset += take;
        cursor.left -= take;
        wanted -= take;
        // With left at 0 the offset is at the next item's tag, the position frame_ends_at
        // compares. Empty fragments pass through this test too.
        if (cursor.left == 0 && (cursor.single_fragment || frame_ends_at(k, cursor.offset))) cursor.more_data = 0;
    }
    const int32_t delivered = static_cast<int32_t>(pieces.total());
    // When nothing was delivered, 0 tells that this call met the end tag; -1 covers an n of 0 or
    // less and a cursor that had already finished.
    if (delivered == 0) return ended_here ? 0 : -1;
    if (pieces.finish(data) != 0) {
        norva_log_error() << name << ": not enough bytes to read tag" << norva_log_eol;
        return -1;
    }
    return delivered;
}
