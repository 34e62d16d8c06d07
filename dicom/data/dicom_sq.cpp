// Sequences and items: building them as own lists, placing them into data
// sets by reference, and walking them as windows.
#include "base/norva_log.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_file_ref.h"
#include "dicom/data/dicom_value_hdr.h"
#include "dicom/data/dicom_syntax.h"

namespace {

// Puts an encoded header value before and a delimiter value after the one
// empty body segment a new list starts with.
void frame_list(dicom_value_list_class& list, const dicom_value_hdr_class& open, const dicom_value_hdr_class& close) {
    // The literals take the byte order and VR encoding of the list, so the header and delimiter
    // are encoded the same way as what is later put between them.
    norva_ref_ptr<dicom_literal_class> head(new dicom_literal_class(list.get_byte_order(), list.get_vr_encoding()));
    norva_ref_ptr<dicom_literal_class> tail(new dicom_literal_class(list.get_byte_order(), list.get_vr_encoding()));
    dicom_value_hdr_class o = open, c = close;
    o.insert(*head, 0);
    c.insert(*tail, 0);
    // Yields the order head, empty body, tail. The nodes must hold references of their own,
    // because head and tail go out of scope on return.
    list.segments()->push_front(new dicom_segment_node(head.get()));
    list.segments()->push_back(new dicom_segment_node(tail.get()));
}

bool is_item(const dicom_tag_class& tag) { return dicom_is_item(tag.get_group(), tag.get_element()); }

}  // namespace

// The item opens with undefined length, so its end is marked by the delimiter and not by a count
// that each edit would have to update.
dicom_sq_item_class::dicom_sq_item_class(int32_t byte_order, int32_t vr_encoding)
    : dicom_data_class(byte_order, vr_encoding) {
    frame_list(*own_list_, dicom_value_hdr_class(DICOM_ITEM_GROUP, DICOM_ITEM_ELEMENT, DICOM_UNDEFINED_LENGTH, DICOM_VR_SQ),
               dicom_value_hdr_class(DICOM_ITEM_GROUP, DICOM_ITEM_DELIMITATION_ELEMENT, 0, DICOM_VR_SQ));
}

// Element 0x0000 is a placeholder: a new sequence does not know its tag until set_sq writes the
// real one over it. The undefined length is what lets add accept items.
dicom_sq_class::dicom_sq_class(int32_t byte_order, int32_t vr_encoding)
    : dicom_data_class(byte_order, vr_encoding), iteration_started_(0) {
    frame_list(*own_list_, dicom_value_hdr_class(DICOM_ITEM_GROUP, 0x0000, DICOM_UNDEFINED_LENGTH, DICOM_VR_SQ),
               dicom_value_hdr_class(DICOM_ITEM_GROUP, DICOM_SEQUENCE_DELIMITATION_ELEMENT, 0, DICOM_VR_SQ));
}

int dicom_sq_class::add(dicom_sq_item_class& item) {
    static const char name[] = "dicom_sq_class::add";
    dicom_value_hdr_class h;
    uint32_t at = 0;
    dicom_value_class* v = nullptr;
    // Reads the sequence's own header at offset 0, since the length encoded there decides whether
    // an item may be added.
    if (own_list_->locate(0, at, v) != 0 || h.read(*v, at) != 0) return -1;
    // A defined length would no longer match the content once another item went in.
    if (h.get_length() != DICOM_UNDEFINED_LENGTH) {
        norva_log_error() << name << ": Cannot add to an explicit length sequence yet" << norva_log_eol;
        return -1;
    }
    return own_list_->add_sq_item_object(*item.get_own_list());
}

// Turns item into a window on the element at position, without copying bytes. The window covers
// the item's full length, and a length of 0 counts as failure and leaves item unchanged.
int dicom_sq_class::place(dicom_sq_item_class& item, dicom_value_list_class& list, uint32_t position) {
    const uint32_t length = list.get_element_length(position);
    if (length == 0) return -1;
    item.set_window(&list, position, length);
    return 0;
}

int dicom_sq_class::first(dicom_sq_item_class& item) {
    static const char name[] = "dicom_sq_class::first";
    uint32_t position = 0;
    dicom_value_list_class* list = get_list(position);
    // The first item begins directly after the sequence header, so the header length is also the
    // distance to it.
    const uint32_t header = list->get_hdr_length(position);
    dicom_tag_class tag;
    uint32_t length = 0;
    // A window of defined length ends where its last item does.
    const bool inside = !is_window() || get_window_length() == DICOM_WINDOW_UNDEFINED || header < get_window_length();
    // The inside test keeps an empty sequence from running on into its neighbour: with a window of
    // 8 bytes and a header of 8, 8 < 8 is false, so the element that follows the sequence is not
    // looked at.
    if (header == 0 || !inside || list->get_tag_and_length(position + header, tag, length) != 0 || !is_item(tag)) {
        norva_log_debug() << name << ": Item tag not found in sequence." << norva_log_eol;
        return -1;
    }
    return place(item, *list, position + header);
}

// Moves to the item at a known file offset. With a sequence starting at 1000, file offset 1132
// becomes position 132. The test against start must come before the subtraction, which would
// otherwise wrap around in unsigned arithmetic.
int dicom_sq_class::go_to(dicom_sq_item_class& item, uint32_t file_offset) {
    static const char name[] = "dicom_sq_class::goto";
    const uint32_t start = get_start_offset();
    if (file_offset < start) {
        norva_log_debug() << name << ": Offset is before sequence." << norva_log_eol;
        return -1;
    }
    uint32_t position = file_offset - start;
    dicom_value_list_class* list = get_list(position);
    dicom_tag_class tag;
    uint32_t length = 0;
    if (list->get_tag_and_length(position, tag, length) != 0) {
        norva_log_debug() << name << ": Item tag not found at specified position." << norva_log_eol;
        return -1;
    }
    if (!is_item(tag)) {
        norva_log_debug() << name << ": tag other than an Item tag found at specified position." << norva_log_eol;
        return -1;
    }
    return place(item, *list, position);
}

// Steps from the current item, so item must still hold the window that first, go_to or an earlier
// next gave it.
int dicom_sq_class::next(dicom_sq_item_class& item) {
    const uint32_t length = item.get_element_length(0);
    if (length == 0) return -1;
    // The sum is an offset in the underlying list and is taken in 64 bits so that it cannot wrap.
    // For a sequence window at 100 and an item at 112 of length 50, candidate is 162 and the
    // header is looked up at 62 within the sequence.
    const uint64_t candidate = static_cast<uint64_t>(item.get_window_offset()) + length;
    const uint32_t base = is_window() ? get_window_offset() : 0;
    if (candidate > UINT32_MAX || candidate < base) return -1;
    dicom_element_cursor_class cursor;
    if (get_element_header(cursor, static_cast<uint32_t>(candidate - base)) != 0) return -1;
    // An element other than an item, such as the sequence delimiter, ends the walk.
    if (!is_item(cursor.get_tag())) return -1;
    uint32_t position = 0;
    dicom_value_list_class* list = get_list(position);
    // candidate is already relative to the list, so the position filled in by get_list is not
    // used.
    return place(item, *list, static_cast<uint32_t>(candidate));
}

// Returns 1 while item holds an item and 0 at the end. The flag is cleared at the end or on
// failure, so the following call starts again at the first item. Pass the same item each time,
// since next reads its window.
int dicom_sq_class::next_item(dicom_sq_item_class& item) {
    if (iteration_started_ == 0) {
        iteration_started_ = 1;
        if (first(item) != 0) iteration_started_ = 0;
    } else if (next(item) != 0) {
        iteration_started_ = 0;
    }
    return iteration_started_;
}

int dicom_base_data_class::get_sq(const dicom_tag_class& tag, dicom_sq_class& sequence) {
    static const char name[] = "dicom_base_data_class::get_sq";
    uint32_t start = search_start();
    dicom_value_list_class& l = list_in_use();
    if (l.find_tag(tag.get_group(), tag.get_element(), start) != 0) return -1;
    dicom_value_list_class::cursor c(&l);
    dicom_walk_header h;
    uint32_t length = 0;
    if (l.walk_element(c, start, false, h, length, nullptr) != 0 || length == 0) return -1;
    // What a node that did not know the tag left behind: the encoded VR and
    // length decide, not the dictionary.
    if (h.opens_implicit) {
        // The content is implicit VR little endian whatever the enclosing list uses, so it cannot
        // be read as a window on that list. The sequence gets a converted copy instead, and
        // changes to it do not reach the source.
        sequence.clear_window();
        return sequence.own_list_->copy_implicit_sequence(l, start, h, length);
    }
    // Tested only for explicit VR, because implicit VR stores no VR in the element and UN there
    // would not come from the encoded bytes.
    if (h.vr == DICOM_VR_UN && l.get_vr_encoding() == DICOM_EXPLICIT_VR) {
        norva_log_info() << name << ": (" << norva_itoa_hex4(h.group) << "," << norva_itoa_hex4(h.element)
                         << ") is stored as UN of defined length: bytes, not a sequence" << norva_log_eol;
        return -1;
    }
    // The usual case: the sequence becomes a window on the list in use, starting at its header,
    // with no bytes copied.
    sequence.set_window(&l, start, length);
    return 0;
}

// The VR and the two integers are ignored; the element is stored as SQ.
int dicom_base_data_class::set_sq(const dicom_tag_class& tag, dicom_sq_class& sequence, dicom_vr_code, int32_t,
                                  int32_t) {
    return list_in_use().set_sq(tag, *sequence.get_own_list(), search_start());
}

// ------------------------------------------------------------------ value list side

int dicom_value_list_class::set_sq(const dicom_tag_class& tag, dicom_value_list_class& sequence, uint32_t start) {
    static const char name[] = "dicom_value_list_class::set_sq";
    // The sequence is linked in by reference and its bytes are not converted, so byte order and VR
    // encoding both have to match the receiving list.
    if (sequence.byte_order_.is_big_endian() != byte_order_.is_big_endian()) {
        norva_log_error() << name << ": Byte order of sequence does not match object, cannot set." << norva_log_eol;
        return -1;
    }
    if (sequence.vr_encoding_ != vr_encoding_) {
        norva_log_error() << name << ": Value representation of sequence does not match object, cannot set."
                          << norva_log_eol;
        return -1;
    }
    {
        uint32_t at = 0;
        dicom_value_class* v = nullptr;
        dicom_value_hdr_class h;
        if (sequence.locate(0, at, v) == 0 && h.read(*v, at) == 0) {
            // Replaces the placeholder tag in the sequence's own header, in place, so that the
            // linked bytes carry the tag they are stored under.
            h.set(tag.get_group(), tag.get_element(), DICOM_VR_SQ);
            h.write(*v, at);
        }
    }
    uint32_t p = 0;
    dicom_segment_node* node = nullptr;
    // Here a successful search is the error. When the tag is absent, p and node tell where it
    // belongs: the segment, and the offset inside it.
    if (find_tag(tag.get_group(), tag.get_element(), start, p, node) == 0) {
        norva_log_error() << name << ": Sequence already exists. Cannot currently overwrite it." << norva_log_eol;
        return -1;
    }
    if (!node) return -1;
    dicom_value_class* s = node->ref.get();
    const uint32_t len = s->length();
    // Only a literal can be cut in the middle; other kinds still accept a neighbour at either end.
    if (s->storage_kind() != DICOM_STORAGE_LITERAL && p != 0 && p != len) {
        norva_log_error() << name << ": Cannot split values." << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<dicom_value_class> ref(new dicom_ref_class(byte_order_, vr_encoding_, sequence.segments_));
    // The list is about to change, so the remembered group hint is dropped.
    hint_group_ = DICOM_NO_HINT_GROUP;
    auto* fresh = new dicom_segment_node(ref.get());
    // Tested before p == 0, so an empty segment, where both hold, gets the sequence after it.
    if (p == len) {
        fresh->link_after(segments_.get(), node);
    } else if (p == 0) {
        fresh->link_before(segments_.get(), node);
    } else {
        // Inside a literal of 20 bytes with p at 8, the segment is split at 8 and the list then
        // runs node, sequence, tail.
        norva_ref_ptr<dicom_value_class> tail(new_literal());
        if (s->split(p, tail) != 0) {
            // The node is not linked yet, so no list would free it.
            delete fresh;
            norva_log_error() << name << ": Error splitting value." << norva_log_eol;
            return -1;
        }
        fresh->link_after(segments_.get(), node);
        (new dicom_segment_node(tail.get()))->link_after(segments_.get(), fresh);
    }
    return 0;
}

// Links the item before the last segment. In a list made by frame_list that is the delimiter, so
// items stay inside the sequence and in the order they were added.
int dicom_value_list_class::add_sq_item_object(dicom_value_list_class& item) {
    dicom_segment_node* last = static_cast<dicom_segment_node*>(segments_->last());
    if (!last) return -1;
    norva_ref_ptr<dicom_value_class> ref(new dicom_ref_class(byte_order_, vr_encoding_, item.segments_));
    (new dicom_segment_node(ref.get()))->link_before(segments_.get(), last);
    return 0;
}

int dicom_value_list_class::copy_implicit_sequence(dicom_value_list_class& source, uint32_t start,
                                                   const dicom_walk_header& h, uint32_t total) {
    static const char name[] = "dicom_value_list_class::copy_implicit_sequence";
    const dicom_byte_order_class order(DICOM_LITTLE_ENDIAN);
    norva_ref_ptr<dicom_literal_class> n(new dicom_literal_class(order, DICOM_IMPLICIT_VR));
    // Guards the unsigned subtraction below.
    if (total < h.header_length) return -1;
    const uint32_t count = total - h.header_length;
    if (n->expand(0, count) != 0) {
        norva_log_error() << name << ": Could not expand by " << count << " bytes" << norva_log_eol;
        return -1;
    }
    dicom_value_list_class::cursor c(&source);
    uint32_t copied = 0;
    // Fills the literal from its first byte, so the new header can only be inserted afterwards.
    // The start is widened to 64 bits before the addition to avoid overflow.
    if (c.unpack(static_cast<uint64_t>(start) + h.header_length, n->data(), count, copied) != cursor::step_ok) {
        norva_log_error() << name << ": Could not copy " << count << " bytes from offset " << start << norva_log_eol;
        return -1;
    }
    // Replaces the old header with an implicit VR one. For an explicit UN element of 212 bytes
    // with a 12-byte header, 200 bytes are copied and the 8-byte header makes 208.
    if (dicom_value_hdr_class(h.group, h.element, DICOM_UNDEFINED_LENGTH, DICOM_VR_SQ).insert(*n, 0) != 0) return -1;
    // Members change only from here on, so a failure above leaves this list as it was. Encoding
    // and segments must change together, or the bytes would be read by the wrong rules.
    byte_order_ = order;
    vr_encoding_ = DICOM_IMPLICIT_VR;
    hint_group_ = DICOM_NO_HINT_GROUP;
    norva_ref_ptr<norva_list_class> fresh(new norva_list_class);
    fresh->push_back(new dicom_segment_node(n.get()));
    dicom_release_segments(segments_);
    segments_ = fresh;
    return 0;
}
