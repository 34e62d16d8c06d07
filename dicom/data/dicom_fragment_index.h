// Where the fragments of encapsulated Pixel Data lie, found once for all the
// frames of an object: from the Basic Offset Table when it names one
// fragment per frame, else by one walk over the items. Each fragment is then
// read with one read into a buffer the index keeps for the next one. The
// fragments are gathered into frames as the station's image reader gathers
// them: at the frame starts the table names, else, for JPEG, at the
// fragments that open with the start-of-image marker, else one per frame.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_buffer.h"
#include "dicom/data/dicom_value_list.h"

class dicom_fragment_index_class {
public:
    dicom_fragment_index_class();
    dicom_fragment_index_class(const dicom_fragment_index_class&) = delete;
    dicom_fragment_index_class& operator=(const dicom_fragment_index_class&) = delete;

    // The Pixel Data of the data set at start in the list; the list must
    // outlive the index and stay unchanged while it is used. 0, or -1 when
    // the element is absent or not encapsulated (logged as the single
    // fragment reads log it).
    int build(dicom_value_list_class& list, uint32_t start);
    // Fragments known so far; a table's fragments are checked as they are read.
    uint32_t count() const { return static_cast<uint32_t>(fragments_.size()); }
    bool from_offset_table() const { return from_table_; }
    // Bytes of the fragments known so far, without their item headers.
    uint64_t fragment_bytes() const;
    // The k-th fragment (from 1) or, for k == -1, all fragments one after the
    // other. data stays valid until the next read or the index's end. 0 or -1.
    int read(int32_t k, const unsigned char*& data, uint32_t& length);
    // Gathers the fragments into frames (see above; jpeg: the syntax is of
    // the JPEG family) and checks that frames 1 to n are all there, each
    // fragment an item lying within the data, without reading their bytes
    // (the items are walked when the table names too few or a wrong one):
    // 0, or -1 logged as read logs.
    int group_frames(uint32_t n, bool jpeg);
    // Frame k (from 1) of the grouping, its fragments one after the other,
    // or for k == -1 every fragment as read(-1) gives them. data stays valid
    // until the next read or the index's end. 0 or -1.
    int read_frame(int32_t k, const unsigned char*& data, uint32_t& length);

private:
    struct fragment {
        uint32_t offset;  // the fragment's first byte, as a data set offset
        uint32_t length;
    };
    enum class walk_end { delimiter, data_end, bad_item, undefined_item };

    struct frame_span {
        uint32_t first, last;  // fragment indexes, from 1
    };

    int from_table(uint32_t table_length);
    int walk();
    // Whether the table's fragments are the fragments: each entry heads an
    // item of its length, and the sequence ends after the last one.
    bool table_is_exact();
    // The fragments the table's entries point at, when each points at one:
    // the frame starts of a table whose frames have several fragments.
    bool starts_of_table(std::vector<uint32_t>& starts) const;
    // The fragments that open a JPEG image; false when one cannot be read.
    bool starts_of_jpeg(std::vector<uint32_t>& starts);
    // Fragments first to last one after the other into the buffer.
    int read_span(const char* name, uint32_t first, uint32_t last, const unsigned char*& data, uint32_t& length);
    int read_one(uint32_t k, unsigned char* into);
    // Whether the item header read before a table's fragment is an item of
    // exactly the fragment's length.
    bool heads_fragment(const unsigned char* header, const fragment& f) const;
    int read_bytes(uint64_t offset, unsigned char* into, uint32_t count);
    // Logs a walk that stopped at a bad item under name: whether it did.
    bool log_bad_end(const char* name) const;
    bool reserve(uint64_t bytes);

    dicom_value_list_class* list_;
    // Kept from fragment to fragment, so that a read never rewalks the
    // segments from the head.
    dicom_value_list_class::cursor reader_;
    uint32_t first_item_;  // the first fragment's item header
    bool from_table_;
    walk_end end_;
    uint64_t end_offset_;
    std::vector<fragment> fragments_;
    // The table's entries (offsets from the first fragment's item) when
    // they are well formed, kept after a walk.
    std::vector<uint32_t> table_;
    std::vector<frame_span> frames_;
    norva_buffer_ptr<unsigned char[]> buffer_;
    uint64_t capacity_;
};
