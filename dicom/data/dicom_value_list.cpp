/*
 * Keeps a DICOM data set as a list of segments, some in memory and some still in a file, addressed
 * by one running byte offset. Lookups map an offset to a segment and the position in it, then
 * decode the element header there. On top of that sit the ordered tag search with its remembered
 * hints, the walk that measures undefined lengths, and the structure check. The file reader cuts
 * the data so that headers stay whole within a segment. Copying, sharing and removal work across
 * segments, and several lists may hold the same segment list, which is why release looks at its
 * reference count.
 */
#include "dicom/data/dicom_value_list.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/norva_file.h"
#include "base/norva_log.h"
#include "dicom/data/dicom_file_ref.h"
#include "dicom/data/dicom_value_hdr.h"
#include "dicom/data/dicom_syntax.h"

namespace {

// An item start counts as a delimiter here too, so code that needs only the two end markers
// compares the elements itself.
bool is_delimiter(uint16_t group, uint16_t element) {
    return group == DICOM_ITEM_GROUP && (element == DICOM_ITEM_ELEMENT || element == DICOM_ITEM_DELIMITATION_ELEMENT || element == DICOM_SEQUENCE_DELIMITATION_ELEMENT);
}

const char* hex4(unsigned v) { return norva_itoa_hex4(v); }

// The items of an undefined-length UN element are implicit VR little endian
// whatever the data set's syntax; their headers are read here.
bool implicit_header(dicom_value_class& v, uint32_t at, uint16_t& group, uint16_t& element, uint32_t& length,
                     uint32_t& next) {
    // The sum is taken in 64 bits so that an offset near 4 GiB cannot wrap past the test. All 8
    // bytes must lie in this one value; a header split over two segments is not pieced together.
    if (static_cast<uint64_t>(at) + 8 > v.length()) return false;
    unsigned char b[8];
    if (v.unpack_bytes(at, b, 8) != 0) return false;
    group = static_cast<uint16_t>(b[0] | (b[1] << 8));
    element = static_cast<uint16_t>(b[2] | (b[3] << 8));
    // Only the top byte needs the cast: shifted by 24 as an int, a byte of 0x80 or more would run
    // into the sign bit.
    length = b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<uint32_t>(b[7]) << 24);
    next = at + 8;
    return true;
}

// An undefined-length UN in explicit VR opens implicit little endian content.
bool opens_implicit(const dicom_value_hdr_class& h, int32_t encoding) {
    return encoding == DICOM_EXPLICIT_VR && h.get_vr() == DICOM_VR_UN && h.get_length() == DICOM_UNDEFINED_LENGTH;
}

using walk_header = dicom_walk_header;

// Brings both header layouts into one shape for the walks. The header length is the distance the
// decoder moved, so callers never work out for themselves whether a header took 8 or 12 bytes.
bool decode_walk_header(dicom_value_class& v, uint32_t at, bool implicit, int32_t encoding, walk_header& out,
                        bool fast = true) {
    uint32_t next = 0;
    if (implicit) {
        if (!implicit_header(v, at, out.group, out.element, out.length, next)) return false;
        out.vr = DICOM_VR_UNKNOWN;
        // The content is implicit already, so there is nothing left to switch; deeper levels
        // inherit the state from the level around them.
        out.opens_implicit = false;
    } else {
        dicom_value_hdr_class h;
        if ((fast ? h.read_fast(v, at, next) : h.read(v, at, next)) != 0) return false;
        out.group = h.get_group();
        out.element = h.get_element();
        out.length = h.get_length();
        out.vr = h.get_vr();
        out.opens_implicit = opens_implicit(h, encoding);
    }
    out.header_length = next - at;
    return true;
}

// The open sequences and items of a flat walk, and from which depth their
// content is implicit VR.
struct walk_nesting {
    uint64_t depth = 0;
    // Zero means that no implicit part is open. Otherwise it is the depth of the UN element that
    // started it, and that level and the ones below it are read as implicit.
    uint64_t implicit_from = 0;

    bool implicit() const { return implicit_from != 0 && depth >= implicit_from; }
    // false when the nesting passes its bound.
    bool open(bool opens) {
        ++depth;
        // Only the outermost UN sets the mark. Opened while depth is 2, it becomes level 3 and
        // implicit_from is 3; sequences inside it at levels 4 and 5 leave the mark alone, and
        // closing back to depth 2 clears it.
        if (opens && implicit_from == 0) implicit_from = depth;
        return depth <= DICOM_MAX_NESTING_DEPTH;
    }
    void close() {
        // A delimiter without an open level is ignored here; without the test the unsigned depth
        // would wrap to a huge value.
        if (depth > 0) --depth;
        if (depth < implicit_from) implicit_from = 0;
    }
};

}  // namespace

// Deletes the nodes only when this is the last reference to the list. After share_from two value
// lists hold the same one, and dropping either must leave the other its segments.
void dicom_release_segments(norva_ref_ptr<norva_list_class>& segments) {
    if (segments && segments->ref_count() == 1) segments->delete_all();
    segments.release();
}

// Turns an offset of the whole data set into a value and a position in it. The cursor remembers
// its node, the offset where that node begins and its length, so a forward walk does not start
// again at the head each time. With segments of 100 and 50 bytes, offset 120 gives the second one
// at position 20. The remembered state holds only while the segments stay as they are.
bool dicom_value_list_class::cursor::seek(uint64_t offset, dicom_value_class*& value, uint32_t& at) {
    // A step back goes back segment by segment rather than from the head.
    while (node && offset < base) {
        auto* previous = node->previous();
        if (!previous || previous == list->segments_->sentinel()) {
            node = nullptr;
            break;
        }
        node = static_cast<dicom_segment_node*>(previous);
        length = node->ref->length();
        base -= length;
    }
    if (!node) {
        // Reached by a new cursor, by one that stepped back past the head, and by one whose last
        // seek ran off the end and left node null.
        node = list->first_segment();
        base = 0;
        length = node ? node->ref->length() : 0;
    }
    while (node) {
        // Offset is at least base here, so the unsigned difference is the position in the segment.
        // An empty segment can never match and is passed over.
        if (offset - base < length) {
            value = node->ref.get();
            at = static_cast<uint32_t>(offset - base);
            return true;
        }
        base += length;
        node = list->next_segment(node);
        length = node ? node->ref->length() : 0;
    }
    return false;
}

// Keeps apart an offset that lies in no segment and a header that could not be decoded, since the
// measuring walk reports the two differently. Offsets come in as 64 bits, so a walk may pass a sum
// beyond the 32-bit range and get step_not_located.
dicom_value_list_class::cursor::step_result dicom_value_list_class::cursor::read(uint64_t offset, bool implicit,
                                                                                 walk_header& out, bool fast) {
    dicom_value_class* v = nullptr;
    uint32_t at = 0;
    if (offset > UINT32_MAX || !seek(offset, v, at)) return step_not_located;
    return decode_walk_header(*v, at, implicit, list->vr_encoding_, out, fast) ? step_ok : step_not_decoded;
}

// Gathers bytes that may be spread over several segments. On failure done still tells how many
// bytes at the front of the buffer were filled.
dicom_value_list_class::cursor::step_result dicom_value_list_class::cursor::unpack(uint64_t offset, void* into,
                                                                                   uint32_t count, uint32_t& done) {
    unsigned char* out = static_cast<unsigned char*>(into);
    done = 0;
    while (done < count) {
        dicom_value_class* v = nullptr;
        uint32_t at = 0;
        if (offset + done > UINT32_MAX || !seek(offset + done, v, at)) return step_not_located;
        // Takes what is wanted or what the segment still holds, whichever is less: for 10 bytes
        // with 4 left in the segment, 4 are copied first and 6 from the next one.
        const uint32_t piece = std::min(count - done, v->length() - at);
        if (v->unpack_bytes(at, out + done, piece) != 0) return step_not_decoded;
        done += piece;
    }
    return step_ok;
}

// Starts with one empty literal rather than an empty list, so there is a segment to insert into
// from the beginning.
dicom_value_list_class::dicom_value_list_class(const dicom_byte_order_class& byte_order, int32_t vr_encoding)
    : byte_order_(byte_order), vr_encoding_(vr_encoding) {
    segments_ = new norva_list_class;
    segments_->push_back(new dicom_segment_node(new_literal()));
}

dicom_value_list_class::dicom_value_list_class(norva_file_class* file, const dicom_byte_order_class& byte_order,
                                               int32_t vr_encoding)
    : byte_order_(byte_order), vr_encoding_(vr_encoding) {
    segments_ = new norva_list_class;
    segments_->push_back(new dicom_segment_node(new dicom_file_ref_class(file, byte_order_, byte_order_, vr_encoding_)));
}

dicom_value_list_class::~dicom_value_list_class() { dicom_release_segments(segments_); }

dicom_literal_class* dicom_value_list_class::new_literal() const {
    return new dicom_literal_class(byte_order_, vr_encoding_);
}

// Installs a new list instead of emptying the old one, because another value list may share the
// old one. The result has no segment at all; callers push one next.
void dicom_value_list_class::replace_segments() {
    dicom_release_segments(segments_);
    segments_ = new norva_list_class;
}

dicom_segment_node* dicom_value_list_class::first_segment() const {
    return segments_ ? static_cast<dicom_segment_node*>(segments_->first()) : nullptr;
}

// The list ends in a sentinel node that is no segment; turning it into null lets loops simply run
// while the node is set.
dicom_segment_node* dicom_value_list_class::next_segment(dicom_segment_node* node) const {
    if (!node || node->next() == segments_->sentinel()) return nullptr;
    return static_cast<dicom_segment_node*>(node->next());
}

uint32_t dicom_value_list_class::get_length() {
    uint64_t total = 0;
    for (dicom_segment_node* n = first_segment(); n; n = next_segment(n)) total += n->ref->length();
    // A total beyond 32 bits is reported as UINT32_MAX instead of wrapping to a small number.
    return static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
}

// ------------------------------------------------------------------ hints

void dicom_value_list_class::note_group_hint(uint32_t start, uint32_t group, uint32_t offset) {
    // Hints belong to one search start, that is, one nesting level. They hold the group last
    // reached with the offset of its first element, and the furthest element noted in it with its
    // offset.
    hint_group_ = group;
    hint_group_offset_ = offset;
    // A new start makes the old element hint meaningless, so it falls back to the group's offset.
    // With the same start it is left as it was, and the caller has to follow up with
    // note_element_hint.
    if (start != hint_start_) {
        hint_start_ = start;
        hint_element_ = 0;
        hint_element_offset_ = offset;
    }
}

void dicom_value_list_class::note_element_hint(uint32_t start, uint16_t element, uint32_t offset) {
    // An element hint is taken only for the start already recorded, so note_group_hint has to come
    // first whenever the start changes.
    if (start != hint_start_) return;
    hint_element_ = element;
    hint_element_offset_ = offset;
}

void dicom_value_list_class::reset_search_hints() {
    note_group_hint(0, DICOM_NO_HINT_GROUP, 0);
    note_element_hint(0, 0, 0);
}

void dicom_value_list_class::set_list_mode(int32_t mode) {
    if (mode != list_mode_) reset_search_hints();
    list_mode_ = mode;
}

// ------------------------------------------------------------------ locating

int dicom_value_list_class::locate(uint32_t offset, uint32_t& in_segment, dicom_segment_node*& segment) {
    uint64_t s = 0;
    for (dicom_segment_node* n = first_segment(); n; n = next_segment(n)) {
        const uint32_t len = n->ref->length();
        // Every earlier segment ended at or before the offset, so the subtraction cannot go below
        // zero. An offset equal to the total length matches no segment and gives -1.
        if (offset - s < len) {
            in_segment = static_cast<uint32_t>(offset - s);
            segment = n;
            return 0;
        }
        s += len;
    }
    return -1;
}

int dicom_value_list_class::locate(uint32_t offset, uint32_t& in_segment, dicom_value_class*& value) {
    dicom_segment_node* n = nullptr;
    if (locate(offset, in_segment, n) != 0) return -1;
    value = n->ref.get();
    return 0;
}

// The offset is 64 bits wide so that a caller can pass a computed sum and have it refused rather
// than truncated. With fast set, the header is read without the dictionary lookup and the warning.
int dicom_value_list_class::read_header(uint64_t offset, dicom_value_hdr_class& h, uint32_t& header_length,
                                        bool fast) {
    if (offset > UINT32_MAX) return -1;
    uint32_t at = 0;
    dicom_value_class* v = nullptr;
    if (locate(static_cast<uint32_t>(offset), at, v) != 0) return -1;
    uint32_t next = 0;
    if ((fast ? h.read_fast(*v, at, next) : h.read(*v, at, next)) != 0) return -1;
    header_length = next - at;
    return 0;
}

// Returns 0 when the tag is there. Otherwise it returns -1 with start and segment at the place
// where the search stopped, and no word on whether that was the normal insertion point or a header
// it could not get past; search_level tells the two apart.
int dicom_value_list_class::find_tag(uint16_t group, uint16_t element, uint32_t& start, uint32_t& in_segment,
                                     dicom_segment_node*& segment) {
    search_fault fault = search_fault::none;
    return search_level(group, element, start, in_segment, segment, fault);
}

int dicom_value_list_class::search_level(uint16_t group, uint16_t element, uint32_t& start, uint32_t& in_segment,
                                         dicom_segment_node*& segment, search_fault& fault) {
    // The search relies on tags ascending within a level. It stops at the tag or at the first
    // larger one, so a miss also yields the place to insert. For an item of undefined length the
    // delimiter ends the search, because the item group is above the groups of ordinary elements.
    fault = search_fault::none;
    const uint32_t s0 = start;
    bool at_start = true;
    uint64_t st = start;
    if (list_mode_) {
        // No hints yet, or hints for another start: begin a fresh set that points to offset 0,
        // which can never move the search forward.
        if (hint_group_ == DICOM_NO_HINT_GROUP || hint_start_ != s0) {
            note_group_hint(s0, 0, 0);
            note_element_hint(s0, 0, 0);
        } else {
            bool have = false;
            uint32_t h = 0;
            // A target at or after the hinted element can start there. One earlier in the same
            // group goes back to the group's first element, and one in an earlier group gets no
            // shortcut. With hint (0010,0020), a search for (0010,0030) starts at that element and
            // one for (0010,0010) at the start of group 0010.
            if (group > hint_group_ || (group == hint_group_ && element >= hint_element_)) {
                h = hint_element_offset_;
                have = true;
            } else if (group == hint_group_) {
                h = hint_group_offset_;
                have = true;
            }
            // Only a jump forward is taken. It lands on an element past any item header, so the
            // check for a leading item must not run again.
            if (have && st < h) {
                st = h;
                at_start = false;
            }
        }
    }

    in_segment = 0;
    segment = nullptr;
    uint64_t b = 0;
    uint64_t p = 0;
    for (dicom_segment_node* n = first_segment(); n; n = next_segment(n)) {
        segment = n;
        dicom_value_class* s = n->ref.get();
        const uint32_t len = s->length();
        // Here st is the absolute offset of the next header and b that of this segment. A value
        // that reaches over whole segments is skipped by this test until st falls inside one.
        if (st >= b + len && len > 0) {
            b += len;
            continue;
        }
        p = st - b;
        for (;;) {
            if (p >= len) {
                b += len;
                break;
            }
            dicom_value_hdr_class h;
            uint32_t v = 0;
            // On failure start points to the header that could not be read, which lets the caller
            // name the offset in its message.
            if (h.read_fast(*s, static_cast<uint32_t>(p), v) != 0) {
                start = static_cast<uint32_t>(st);
                in_segment = static_cast<uint32_t>(p);
                fault = search_fault::header;
                return -1;
            }
            const uint16_t eg = h.get_group();
            const uint16_t ee = h.get_element();
            const uint32_t length = h.get_length();
            // A search may start on an item's own header. It is stepped into, once only; an item
            // tag met later is compared like other tags and ends the search.
            if (at_start) {
                at_start = false;
                if (eg == DICOM_ITEM_GROUP && ee == DICOM_ITEM_ELEMENT) {
                    p = v;
                    st = b + p;
                    if (list_mode_) {
                        note_group_hint(s0, 0, static_cast<uint32_t>(st));
                        note_element_hint(s0, 0, static_cast<uint32_t>(st));
                    }
                    continue;
                }
            }
            const uint32_t here = static_cast<uint32_t>(b + p);
            if (eg > group) {
                start = here;
                in_segment = static_cast<uint32_t>(p);
                return -1;
            }
            // The first element seen of a new group fixes the group hint, which serves later
            // searches that have to go back within that group.
            if (list_mode_ && hint_group_ != eg) {
                note_group_hint(s0, eg, here);
                note_element_hint(s0, ee, here);
            }
            if (eg == group && ee == element) {
                start = here;
                if (list_mode_) note_element_hint(s0, ee, here);
                in_segment = static_cast<uint32_t>(p);
                return 0;
            }
            if (eg == group && ee > element) {
                start = here;
                in_segment = static_cast<uint32_t>(p);
                return -1;
            }
            // For a defined length v is already past the header, so only the length is added. The
            // measured total includes the header and is therefore added to the header's own
            // position.
            if (length != DICOM_UNDEFINED_LENGTH) {
                p = static_cast<uint64_t>(v) + length;
            } else {
                const uint32_t total = get_element_length(here);
                // An element has at least a header, so a total of 0 can only mean that measuring
                // failed. Going on would read the same header for ever.
                if (total == 0) {
                    start = here;
                    in_segment = static_cast<uint32_t>(p);
                    fault = search_fault::zero_length;
                    return -1;
                }
                p += total;
            }
            // The hint moves only forward within a group, to the last element passed over, so that
            // the next search in ascending order resumes close to its target.
            if (list_mode_ && hint_element_ < ee) note_element_hint(s0, ee, here);
            st = b + p;
        }
    }
    // The end of the data set: the last segment, at its end.
    const uint64_t total = b;
    // No larger tag was met, so the place to insert is the end: start is the total length, and the
    // last segment is returned with its own length as the position.
    start = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
    in_segment = segment ? segment->ref->length() : 0;
    return -1;
}

int dicom_value_list_class::find_tag(uint16_t group, uint16_t element, uint32_t& start) {
    uint32_t in_segment = 0;
    dicom_segment_node* segment = nullptr;
    return find_tag(group, element, start, in_segment, segment);
}

int dicom_value_list_class::get_tag_and_length(uint32_t offset, dicom_tag_class& tag, uint32_t& length) {
    dicom_value_hdr_class h;
    uint32_t hl = 0;
    if (read_header(offset, h, hl, false) != 0) return -1;
    return h.get_tag_and_length(tag, length);
}

// Returns 0 on failure, which no real header can have as its length.
uint32_t dicom_value_list_class::get_hdr_length(uint32_t offset) {
    static const char name[] = "dicom_value_list_class::get_hdr_length";
    uint32_t at = 0;
    dicom_value_class* v = nullptr;
    if (locate(offset, at, v) != 0) {
        norva_log_error() << name << ": Error finding value." << norva_log_eol;
        return 0;
    }
    dicom_value_hdr_class h;
    uint32_t next = 0;
    if (h.read(*v, at, next) != 0) {
        norva_log_error() << name << ": Error reading header." << norva_log_eol;
        return 0;
    }
    return next - at;
}

// Splits the measured total into header and value. The first header is read in the list's own VR
// encoding, so this form is for elements outside the content of an undefined-length UN;
// walk_element takes that state as an argument.
int dicom_value_list_class::measure(uint32_t offset, uint32_t& header_length, uint32_t& value_length,
                                    uint32_t& total, const char* who, const char* inner_header_failure) {
    cursor c(this);
    walk_header h;
    if (measure(c, offset, false, h, total, who, inner_header_failure, nullptr) != 0) return -1;
    header_length = h.header_length;
    value_length = total - header_length;
    return 0;
}

// For callers that keep their own cursor. If nested is given, it receives the start and total
// length of every undefined-length level as it closes, inner ones before the ones around them and
// the measured element last. A defined length adds nothing.
int dicom_value_list_class::walk_element(cursor& c, uint32_t offset, bool implicit, dicom_walk_header& h,
                                         uint32_t& total, nested_lengths* nested) {
    return measure(c, offset, implicit, h, total, "dicom_value_list_class::get_gelv_tag_length",
                   ": Error retrieving tag.", nested);
}

// The walk of an undefined length keeps its open levels on a heap stack, so
// that items nested without end cannot exhaust the thread's stack.
int dicom_value_list_class::measure(cursor& c, uint32_t offset, bool implicit, dicom_walk_header& h,
                                    uint32_t& total, const char* who, const char* inner_header_failure,
                                    nested_lengths* nested) {
    // The total covers the header, the value and, for an undefined length, the closing delimiter.
    // Take a 12-byte sequence header, an item header of 8, an element of 12, an item delimiter of
    // 8 and a sequence delimiter of 8: the total is 48. The list of nested lengths then holds the
    // item as (12, 28), followed by the sequence as (0, 48), both relative to the element's
    // offset.
    switch (c.read(offset, implicit, h)) {
    case cursor::step_not_located:
        norva_log_error() << who << ": Error finding value for offset " << offset << norva_log_eol;
        return -1;
    case cursor::step_not_decoded:
        norva_log_error() << who << ": Error retrieving tag." << norva_log_eol;
        return -1;
    case cursor::step_ok:
        break;
    }
    const uint32_t header_length = h.header_length;
    // A defined length is taken at its word, without a look at whether the data is there; only a
    // sum beyond 32 bits is refused. A header of 8 with length 0xFFFFFFFE fails in this way.
    if (h.length != DICOM_UNDEFINED_LENGTH) {
        const uint64_t end = static_cast<uint64_t>(header_length) + h.length;
        if (end > UINT32_MAX) return -1;
        total = static_cast<uint32_t>(end);
        return 0;
    }

    enum : uint8_t { in_item = 0, in_sequence = 1 };
    struct level {
        uint8_t kind;
        bool implicit;
        uint64_t start;
    };
    std::vector<level> levels;
    // Anything but an item is treated as a sequence, so an undefined-length UN or encapsulated
    // pixel data is walked as a row of items too. The start is the header's offset, since a
    // level's length includes its header.
    levels.push_back({h.group == DICOM_ITEM_GROUP && h.element == DICOM_ITEM_ELEMENT ? in_item : in_sequence,
                      implicit || h.opens_implicit, offset});
    // A failure inside an item of undefined length leaves that item without a length.
    auto fail = [&]() {
        // The first level is the element being measured and is left out; the message is about
        // items opened inside it.
        if (std::any_of(levels.begin() + 1, levels.end(), [](const level& l) { return l.kind == in_item; }))
            norva_log_error() << who << ": Received zero length item." << norva_log_eol;
        return -1;
    };
    auto close = [&](uint64_t end) {
        if (nested && end - levels.back().start <= UINT32_MAX)
            nested->emplace_back(static_cast<uint32_t>(levels.back().start),
                                 static_cast<uint32_t>(end - levels.back().start));
        levels.pop_back();
    };
    uint64_t pos = static_cast<uint64_t>(offset) + header_length;
    while (!levels.empty()) {
        const bool inner_implicit = levels.back().implicit;
        walk_header e;
        const cursor::step_result r = c.read(pos, inner_implicit, e);
        if (r == cursor::step_not_located) {
            norva_log_error() << who << ": Error finding value for offset " << pos << norva_log_eol;
            return fail();
        }
        if (r == cursor::step_not_decoded) {
            norva_log_error() << who << inner_header_failure << norva_log_eol;
            return fail();
        }
        const uint32_t hl = e.header_length;
        // Directly inside a sequence only its delimiter or an item may follow. An item of defined
        // length is passed over whole, without a look at its content; one of undefined length
        // becomes a new level.
        if (levels.back().kind == in_sequence) {
            if (e.group == DICOM_ITEM_GROUP && e.element == DICOM_SEQUENCE_DELIMITATION_ELEMENT) {
                pos += hl;
                close(pos);
            } else if (e.group == DICOM_ITEM_GROUP && e.element == DICOM_ITEM_ELEMENT) {
                if (e.length == DICOM_UNDEFINED_LENGTH) {
                    levels.push_back({in_item, inner_implicit, pos});
                    pos += hl;
                } else {
                    pos += static_cast<uint64_t>(hl) + e.length;
                }
            } else {
                norva_log_error() << who << ": Item tag not found." << norva_log_eol;
                return fail();
            }
        } else if (e.group == DICOM_ITEM_GROUP && e.element == DICOM_ITEM_DELIMITATION_ELEMENT) {
            pos += hl;
            close(pos);
        } else if (is_delimiter(e.group, e.element)) {
            pos += hl;
        } else if (e.length == DICOM_UNDEFINED_LENGTH) {
            // Content stays implicit once a level around it is, and turns implicit at an
            // undefined-length UN.
            levels.push_back({in_sequence, inner_implicit || e.opens_implicit, pos});
            pos += hl;
        } else {
            pos += static_cast<uint64_t>(hl) + e.length;
        }
        // Checked after each step, so the stack of levels never grows by more than one beyond the
        // bound.
        if (levels.size() > DICOM_MAX_NESTING_DEPTH) {
            norva_log_error() << who << ": Sequences and items nested deeper than " << DICOM_MAX_NESTING_DEPTH
                              << " levels at offset " << offset << norva_log_eol;
            return -1;
        }
    }
    if (pos - offset > UINT32_MAX) return -1;
    total = static_cast<uint32_t>(pos - offset);
    return 0;
}

// Moves offset from the header to the value and returns the value's length. For an undefined
// length that includes the closing delimiter, so offset plus length is the next element. On
// failure offset stays where it was.
int dicom_value_list_class::get_gelv_tag_length(uint32_t& offset, dicom_tag_class& tag, uint32_t& length) {
    static const char name[] = "dicom_value_list_class::get_gelv_tag_length";
    dicom_value_hdr_class h;
    uint32_t hl = 0;
    if (read_header(offset, h, hl, false) != 0) return -1;
    h.get_tag(tag);
    if (h.get_length() == DICOM_UNDEFINED_LENGTH) {
        uint32_t value_length = 0, total = 0;
        if (measure(offset, hl, value_length, total, name, ": Error retrieving tag.") != 0) return -1;
        length = value_length;
    } else {
        length = h.get_length();
    }
    offset += hl;
    return 0;
}

// A result of 0 means failure, as a measured element includes at least its header.
uint32_t dicom_value_list_class::get_element_length(uint32_t offset) {
    uint32_t hl = 0, value_length = 0, total = 0;
    if (measure(offset, hl, value_length, total, "dicom_value_list_class::get_gelv_tag_length", ": Error retrieving tag.") != 0) return 0;
    return total;
}

// A result of 0 may mean an empty value as well as a failure; where the difference matters,
// get_element_length shows it.
uint32_t dicom_value_list_class::get_value_length(uint32_t offset) {
    uint32_t hl = 0, value_length = 0, total = 0;
    if (measure(offset, hl, value_length, total, "dicom_value_list_class::get_gelv_tag_length", ": Error retrieving tag.") != 0) return 0;
    return value_length;
}

// Steps from the header at offset to the one after it. Items are entered rather than skipped,
// while a sequence of undefined length is jumped to its closing delimiter.
int dicom_value_list_class::get_next_tag(uint32_t& offset, dicom_tag_class& tag, uint32_t& length) {
    static const char name[] = "dicom_value_list_class::get_next_tag";
    uint32_t at = 0;
    dicom_value_class* v = nullptr;
    if (locate(offset, at, v) != 0) {
        norva_log_error() << name << ": Error retrieving value." << norva_log_eol;
        return -1;
    }
    dicom_value_hdr_class h;
    uint32_t next = 0;
    if (h.read(*v, at, next) != 0) {
        norva_log_error() << name << ": Error retrieving length." << norva_log_eol;
        return -1;
    }
    uint32_t l = h.get_length();
    // Item headers and end markers count as having no content, so the step is over the header
    // alone: from an item of length 100 with an 8-byte header, offset moves by 8 to the item's
    // first element.
    if (is_delimiter(h.get_group(), h.get_element())) l = 0;
    if (l != DICOM_UNDEFINED_LENGTH) {
        const uint64_t moved = static_cast<uint64_t>(offset) + (next - at) + l;
        if (moved > UINT32_MAX) return -1;
        // Offset is moved before the next header is read. At the end of the data the call
        // therefore returns -1 with offset already past the last element.
        offset = static_cast<uint32_t>(moved);
        dicom_value_hdr_class n;
        uint32_t hl = 0;
        if (read_header(moved, n, hl, false) != 0) return -1;
        return n.get_tag_and_length(tag, length);
    }
    uint32_t hl = 0, value_length = 0, total = 0;
    if (measure(offset, hl, value_length, total, name, ": Error retrieving next header.") != 0) return -1;
    // The walk ends on the sequence's delimiter, which is where we stop.
    offset = offset + total - 8;
    tag.set(DICOM_ITEM_GROUP, DICOM_SEQUENCE_DELIMITATION_ELEMENT);
    // This is the length of the whole element just passed, header and delimiter included, not that
    // of the delimiter the tag now names.
    length = total;
    return 0;
}

// If the header cannot be read, offset is left alone and the failure shows up in whatever the
// caller does next.
void dicom_value_list_class::skip_item_header(uint32_t& offset) {
    dicom_value_hdr_class h;
    uint32_t hl = 0;
    if (read_header(offset, h, hl, false) != 0) return;
    if (h.get_group() == DICOM_ITEM_GROUP && h.get_element() == DICOM_ITEM_ELEMENT) offset += hl;
}

// ------------------------------------------------------------------ removal

int dicom_value_list_class::remove_element(uint16_t group, uint16_t element, uint32_t start) {
    static const char name[] = "dicom_value_list_class::remove_element";
    // Start may be an item's header or its first element. Stepping in first makes both cases
    // search the level inside the item.
    skip_item_header(start);
    uint32_t p = 0;
    dicom_segment_node* node = nullptr;
    // The ordered search stops at the element or where it would be; only a
    // walk that could not go on is a failure.
    search_fault fault = search_fault::none;
    if (search_level(group, element, start, p, node, fault) != 0) {
        // An element that is not there counts as removed, so the call succeeds.
        if (fault == search_fault::none) return 0;
        norva_log_error() << name
                          << (fault == search_fault::header ? ": Error retrieving next header."
                                                            : ": Received zero length element.")
                          << " at offset " << start << norva_log_eol;
        return -1;
    }
    dicom_value_class* s = node->ref.get();
    dicom_value_hdr_class h;
    uint32_t next = 0;
    if (h.read(*s, p, next) != 0) return -1;
    uint64_t n64;
    if (h.get_length() != DICOM_UNDEFINED_LENGTH) {
        n64 = static_cast<uint64_t>(next - p) + h.get_length();
    } else {
        n64 = get_element_length(start);
    }
    if (n64 == 0 || n64 > UINT32_MAX) return -1;
    uint32_t n = static_cast<uint32_t>(n64);
    // Later offsets move: hints noted beyond the element would point astray.
    hint_group_ = DICOM_NO_HINT_GROUP;
    uint64_t pos = p;
    while (node) {
        s = node->ref.get();
        const uint32_t len = s->length();
        // The successor is fetched first, because the node may be deleted below.
        dicom_segment_node* following = next_segment(node);
        // Contract takes the end of the range to drop and its size. A segment that lies wholly in
        // the element is unlinked, but the last remaining one is only emptied, so the list keeps a
        // segment to insert into. With 100 bytes to drop from position 20 of a 50-byte segment, 30
        // go here and 70 from the following segments, beginning at their position 0.
        if (pos == 0 && n >= len) {
            n -= len;
            if (segments_->count() > 1) {
                delete node->unlink();
            } else if (s->contract(len, len) != 0) {
                norva_log_error() << name << ": Could not contract value" << norva_log_eol;
                return -1;
            }
        } else if (pos + n > len) {
            const uint32_t cut = len - static_cast<uint32_t>(pos);
            if (s->contract(len, cut) != 0) {
                norva_log_error() << name << ": Could not contract value" << norva_log_eol;
                return -1;
            }
            n -= cut;
        } else {
            if (s->contract(static_cast<uint32_t>(pos + n), n) != 0) {
                norva_log_error() << name << ": Could not contract value" << norva_log_eol;
                return -1;
            }
            n = 0;
        }
        if (n == 0) return 0;
        pos = 0;
        node = following;
    }
    norva_log_error() << name << ": more bytes than in object by " << n << norva_log_eol;
    return -1;
}

// ------------------------------------------------------------------ files

int dicom_value_list_class::read_dicom_header(norva_file_class& file, uint32_t chunk_size, int32_t keep_pixel_data) {
    static const char name[] = "dicom_value_list_class::read_dicom_header";
    // A multiple of 8 and at least 16 is required: the test for large values below subtracts 12
    // from this unsigned size, and a smaller one could wrap.
    if (chunk_size % 8 != 0) {
        norva_log_info() << name << ": Buffer size is not a multiple of 8" << ", " << chunk_size << ", rounding down"
                         << " to " << (chunk_size - chunk_size % 8) << norva_log_eol;
        chunk_size -= chunk_size % 8;
    }
    if (chunk_size < 16) {
        norva_log_error() << name << ": Buffer size to use is too small" << ", " << chunk_size
                          << ", minimum allowable is 16 bytes" << norva_log_eol;
        return -1;
    }
    hint_group_ = DICOM_NO_HINT_GROUP;
    replace_segments();
    // Reading starts at the file's current position, so whatever precedes the data set must have
    // been passed already.
    int64_t pos = file.lseek(0, SEEK_CUR);
    const int64_t size = file.get_size();
    if (pos < 0 || size < 0) {
        norva_log_error() << name << ": Error reading from file." << norva_log_eol;
        return -1;
    }
    // Offsets in the list and in its segments are 32 bits wide, so a larger file could not be
    // addressed.
    if (size > UINT32_MAX) {
        norva_log_error() << name << ": File of " << static_cast<long long>(size)
                          << " bytes is beyond the 4 GiB a data set can address" << norva_log_eol;
        return -1;
    }
    int64_t chunk_start = pos;
    // Here q is the offset of the next header relative to chunk_start. It may point beyond the
    // chunk while a value is still being passed over.
    int64_t q = 0;
    walk_nesting nesting;
    // Whether the bytes from at to the end of the file begin the Pixel Data
    // tag at the top level: the file was cut inside that element's header.
    auto ends_in_pixel_header = [&](dicom_literal_class& chunk, uint32_t at, uint32_t got) {
        const unsigned char* b = chunk.data();
        if (b == nullptr || nesting.depth != 0 || got < at + 4) return false;
        b += at;
        const bool big = byte_order_ == 1;
        const uint16_t g = big ? uint16_t(b[0] << 8 | b[1]) : uint16_t(b[1] << 8 | b[0]);
        const uint16_t e = big ? uint16_t(b[2] << 8 | b[3]) : uint16_t(b[3] << 8 | b[2]);
        if (g != 0x7FE0 || e != 0x0010) return false;
        norva_log_error() << name << ": File ends inside the header of Pixel Data (7fe0,0010) at file offset "
                          << static_cast<long long>(chunk_start + at) << norva_log_eol;
        return true;
    };
    for (;;) {
        // Makes q relative to the chunk about to be read. If the old chunk began at 0, its last
        // value of 8000 bytes at 10000 and the new chunk begins at 10000, then q goes from 18000
        // to 8000, the end of that value.
        q -= pos - chunk_start;
        chunk_start = pos;
        dicom_literal_class* c = new_literal();
        segments_->push_back(new dicom_segment_node(c));
        uint32_t want = static_cast<uint32_t>(std::min<int64_t>(chunk_size, size - pos));
        norva_log_debug() << name << ": Reading chunk of size " << want << norva_log_eol;
        if (file.lseek(pos, SEEK_SET) != pos || c->read(file, static_cast<uint32_t>(pos), want, chunk_size) != 0) {
            norva_log_error() << name << ": Error reading from file." << norva_log_eol;
            return -1;
        }
        const uint32_t got = c->length();
        pos += got;
        // Fewer than 8 bytes cannot hold a header. That is a normal end at the top level, but a
        // failure while a sequence or item is still open.
        if (got == 0 || got < 8) {
            if (nesting.depth > 0) {
                norva_log_error() << name << ": File ends inside " << static_cast<long long>(nesting.depth)
                                  << " open sequences or items" << norva_log_eol;
                return -1;
            }
            // A tail that starts the Pixel Data tag is an image file cut short.
            if (q == 0 && ends_in_pixel_header(*c, 0, got)) return -1;
            if (got == 0) {
                norva_log_debug() << name << ": No pixel data found." << norva_log_eol;
            } else {
                norva_log_info() << name << ": No pixel data found, incomplete tag found at end of file"
                                 << ", ignoring extra stuff" << norva_log_eol;
            }
            return 0;
        }
        // The largest q at which a 12-byte header surely fits. With 16384 bytes that is 16372; a
        // header starting later is left for the next chunk. The last few bytes of a file may hold
        // an 8-byte header only, so below 12 bytes the bound is 8. Since q = 0 is always within
        // the limit, a chunk that begins with a header makes progress.
        const int64_t limit = got < 12 ? got - 8 : got - 12;
        bool parsed = false;
        uint32_t last_v = 0, last_length = 0;
        uint16_t last_group = 0, last_element = 0;
        while (q <= limit) {
            walk_header wh;
            if (!decode_walk_header(*c, static_cast<uint32_t>(q), nesting.implicit(), vr_encoding_, wh)) {
                if (chunk_start + got == size && ends_in_pixel_header(*c, static_cast<uint32_t>(q), got)) return -1;
                norva_log_error() << name << ": Error unpacking gelv header at offset " << (chunk_start + q)
                                  << ", offset " << q << ", in this chunk" << norva_log_eol;
                return -1;
            }
            const uint16_t eg = wh.group, ee = wh.element;
            const uint32_t v = static_cast<uint32_t>(q) + wh.header_length;
            uint32_t length = wh.length;
            // Only Pixel Data at the top level ends the reading. The same tag inside an open
            // sequence is handled like other elements.
            if (eg == 0x7FE0 && ee == 0x0010 && nesting.depth == 0) {
                if (v > got) {
                    ends_in_pixel_header(*c, static_cast<uint32_t>(q), got);
                    return -1;
                }
                // When pixel data is kept, the chunk ends just after its header and the value
                // follows as a file segment. Otherwise the header goes too, and the list ends
                // before the element.
                const uint32_t cut = keep_pixel_data ? got - v : got - static_cast<uint32_t>(q);
                if (c->contract(got, cut) != 0) {
                    norva_log_error() << name << ": Error contracting memory segment" << " by " << cut << "bytes"
                                      << norva_log_eol;
                    return -1;
                }
                pos = chunk_start + v;
                // An undefined length cannot be compared with the file size and passes unchecked.
                // In both cases the file is then left at the first byte of the value.
                if (length != DICOM_UNDEFINED_LENGTH && static_cast<int64_t>(length) > size - pos) {
                    norva_log_error() << name << ": Pixel data length " << length << " at file offset "
                                      << static_cast<long long>(pos) << " runs past the end of the file, "
                                      << static_cast<long long>(size - pos) << " bytes left" << norva_log_eol;
                    return -1;
                }
                if (file.lseek(pos, SEEK_SET) != pos) {
                    norva_log_error() << name << ": Error reading from file." << norva_log_eol;
                    return -1;
                }
                if (pos != size && keep_pixel_data)
                    segments_->push_back(
                        new dicom_segment_node(new dicom_file_ref_class(&file, byte_order_, byte_order_, vr_encoding_)));
                return 0;
            }
            if (eg == DICOM_ITEM_GROUP && (ee == DICOM_SEQUENCE_DELIMITATION_ELEMENT || ee == DICOM_ITEM_DELIMITATION_ELEMENT)) {
                // Delimiters and undefined lengths count as length 0, so the loop steps into the
                // content and reads its headers one by one, with nesting keeping track of the open
                // levels.
                length = 0;
                nesting.close();
            } else if (length == DICOM_UNDEFINED_LENGTH) {
                length = 0;
                if (!nesting.open(wh.opens_implicit)) {
                    norva_log_error() << name << ": Sequences and items nested deeper than "
                                      << DICOM_MAX_NESTING_DEPTH << " levels at file offset "
                                      << static_cast<long long>(chunk_start + q) << norva_log_eol;
                    return -1;
                }
            } else if (static_cast<int64_t>(length) > size - (chunk_start + v)) {
                norva_log_error() << name << ": Length " << length << " of (" << hex4(eg) << "," << hex4(ee)
                                  << ") at file offset " << static_cast<long long>(chunk_start + q)
                                  << " runs past the end of the file" << norva_log_eol;
                return -1;
            }
            parsed = true;
            last_v = v;
            last_length = length;
            last_group = eg;
            last_element = ee;
            q = static_cast<int64_t>(v) + length;
        }
        // Too few bytes were left to be sure of a whole header. The tail is cut off and read again
        // as the beginning of the next chunk, so a header never ends up in two segments.
        if (q < got) {
            const uint32_t cut = got - static_cast<uint32_t>(q);
            if (c->contract(got, cut) != 0) {
                norva_log_error() << name << ": Error contracting memory segment" << " by " << cut << " bytes"
                                  << " for correction at file offset " << static_cast<long long>(pos)
                                  << norva_log_eol;
                return -1;
            }
            pos = chunk_start + q;
            continue;
        }
        // The last value ends exactly with the chunk, and pos already stands at the next header.
        if (q == got) continue;
        // The position and length of the last value belong to this chunk alone. If no header was
        // decoded in it, there is no place to cut.
        if (!parsed) {
            norva_log_error() << name << ": Error retrieving read gelv header at offset " << (chunk_start + q)
                              << ", offset " << q << ", in this chunk" << norva_log_eol;
            return -1;
        }
        // The last value reaches beyond the chunk: the chunk ends after its
        // header and a large value gets a segment of its own.
        const uint32_t cut = got - last_v;
        if (c->contract(got, cut) != 0) {
            norva_log_error() << name << ": Error contracting memory segment" << " by " << cut << "bytes"
                              << norva_log_eol;
            return -1;
        }
        pos = chunk_start + last_v;
        uint32_t remaining = last_length;
        bool short_read = false;
        // A value below this size stays at the front of the next chunk, where the header behind it
        // still fits: with chunks of 16384 a rest of 16371 bytes puts that header within the limit
        // of 16372. From 16372 bytes on, the value is read into a literal of its own.
        while (remaining >= chunk_size - 12) {
            dicom_literal_class* big = new_literal();
            segments_->push_back(new dicom_segment_node(big));
            norva_log_debug() << name << ": Reading a mega chunk of size " << remaining << norva_log_eol;
            uint32_t asked = remaining;
            if (file.lseek(pos, SEEK_SET) != pos || big->read(file, static_cast<uint32_t>(pos), asked, chunk_size) != 0) {
                norva_log_error() << name << ": Error reading value from file." << norva_log_eol;
                return -1;
            }
            // The read may lower the requested count. Then what was read stays as one segment, and
            // the rest of the value is left to the next chunk.
            if (asked < remaining) short_read = true;
            remaining -= asked;
            pos += asked;
            if (short_read) break;
        }
        if (short_read) {
            norva_log_info() << name << ": Warning -- broke up value for tag " << "(" << hex4(last_group) << ","
                             << hex4(last_element) << ")" << norva_log_eol;
        } else {
            norva_log_debug() << name << ": Put value in a separate literal for tag (" << "(" << hex4(last_group)
                              << "," << hex4(last_element) << ")" << norva_log_eol;
        }
    }
}

int dicom_value_list_class::read_value_file(norva_file_class& file, uint32_t block_size) {
    static const char name[] = "dicom_value_list_class::read_value_file";
    // Takes the rest of the file, from its current position, as one literal without looking at any
    // header. The old content is dropped before the size is checked, so a failure leaves an empty
    // literal.
    hint_group_ = DICOM_NO_HINT_GROUP;
    replace_segments();
    dicom_literal_class* v = new_literal();
    segments_->push_back(new dicom_segment_node(v));
    const int64_t pos = file.lseek(0, SEEK_CUR);
    const int64_t size = file.get_size();
    if (pos < 0 || size < pos || size - pos > UINT32_MAX || pos > UINT32_MAX) {
        norva_log_error() << name << ": Cannot read "
                          << static_cast<long long>(size - pos) << " bytes from file offset "
                          << static_cast<long long>(pos) << norva_log_eol;
        return -1;
    }
    uint32_t length = static_cast<uint32_t>(size - pos);
    // Set before the early return, so that an empty value still knows where in the file it
    // belongs.
    v->set_file_offset(static_cast<uint32_t>(pos));
    if (length == 0) return 0;
    return v->read(file, static_cast<uint32_t>(pos), length, block_size);
}

// Leaves an empty data set that remembers a file position, which get_file_offset then reports from
// the first segment.
int dicom_value_list_class::reset_at_file_offset(uint32_t file_offset) {
    hint_group_ = DICOM_NO_HINT_GROUP;
    replace_segments();
    dicom_literal_class* v = new_literal();
    v->set_file_offset(file_offset);
    segments_->push_back(new dicom_segment_node(v));
    return 0;
}

uint32_t dicom_value_list_class::get_file_offset() {
    dicom_segment_node* n = first_segment();
    return n ? n->ref->file_offset() : 0;
}

// Shares the segment list itself, not a copy: a later insertion or removal through either object
// is seen by both, until one of them installs a new list.
int dicom_value_list_class::share_from(dicom_value_list_class& other) {
    if (&other == this) return 0;
    byte_order_ = other.byte_order_;
    vr_encoding_ = other.vr_encoding_;
    command_flag_ = other.command_flag_;
    norva_ref_ptr<norva_list_class> shared = other.segments_;
    dicom_release_segments(segments_);
    segments_ = shared;
    return 0;
}

// Flattens a range of the source into one new literal. This object changes only after all the
// bytes are copied, so a failure leaves it untouched and the source may even be this same list.
int dicom_value_list_class::copy_from(dicom_value_list_class& source, uint32_t start, uint32_t count) {
    static const char name[] = "dicom_value_list_class::copy_from";
    norva_ref_ptr<dicom_literal_class> n(new dicom_literal_class(source.byte_order_, source.vr_encoding_));
    uint32_t skip = start;
    uint32_t copied = 0;
    for (dicom_segment_node* s = source.first_segment(); s && copied < count; s = source.next_segment(s)) {
        dicom_value_class* v = s->ref.get();
        const uint32_t len = v->length();
        // The part to skip is used up over the leading segments. For start 120 and count 100 over
        // segments of 100 and 200 bytes, the first is skipped whole, and the second gives 100
        // bytes from position 20.
        const uint32_t skipped = std::min(skip, len);
        skip -= skipped;
        const uint32_t take = std::min(len - skipped, count - copied);
        if (take == 0) continue;
        if (n->expand(copied, take) != 0) {
            norva_log_error() << name << ": Could not expand by " << take << " bytes from length " << copied
                              << norva_log_eol;
            return -1;
        }
        if (v->unpack_bytes(skipped, n->data() + copied, take) != 0) {
            norva_log_error() << name << ": Could not copy " << take << " bytes from offset " << copied
                              << norva_log_eol;
            return -1;
        }
        copied += take;
    }
    // The range reached beyond the end of the source. A shorter copy is refused rather than
    // returned.
    if (copied < count) {
        norva_log_error() << name << ": Did not copy as much as I thought I would" << norva_log_eol;
        return -1;
    }
    byte_order_ = source.byte_order_;
    vr_encoding_ = source.vr_encoding_;
    command_flag_ = source.command_flag_;
    hint_group_ = DICOM_NO_HINT_GROUP;
    norva_ref_ptr<norva_list_class> fresh(new norva_list_class);
    fresh->push_back(new dicom_segment_node(n.get()));
    dicom_release_segments(segments_);
    segments_ = fresh;
    return 0;
}

// Makes this list hold just the one element, while the source keeps it. Segments wholly inside the
// element are shared and the others copied. With segments of 100, 5000 and 300 bytes and an
// element of 5012 bytes at offset 88, the 12 header bytes are copied, the second segment is
// shared, and the third is not touched.
int dicom_value_list_class::share_element(dicom_value_list_class& source, uint16_t group, uint16_t element,
                                          uint32_t start) {
    static const char name[] = "dicom_value_list_class::share_element";
    uint32_t at = start;
    if (source.find_tag(group, element, at) != 0) {
        norva_log_error() << name << ": No (" << hex4(group) << "," << hex4(element) << ") to share"
                          << norva_log_eol;
        return -1;
    }
    const uint32_t n = source.get_element_length(at);
    if (n == 0) return -1;
    const uint64_t begin = at, end = begin + n;
    // Whether a segment stays in source when the element is removed there.
    bool outside = false;
    uint64_t base = 0;
    for (dicom_segment_node* s = source.first_segment(); s; s = source.next_segment(s)) {
        const uint64_t len = s->ref->length();
        // If the element makes up the whole source, everything is copied. Removing it there would
        // empty the last segment in place instead of unlinking it, and a shared value would lose
        // its bytes here as well.
        if (len && (base < begin || base + len > end)) outside = true;
        base += len;
    }
    norva_ref_ptr<norva_list_class> fresh(new norva_list_class);
    dicom_literal_class* copied = nullptr;  // the literal that copied bytes go on filling
    base = 0;
    for (dicom_segment_node* s = source.first_segment(); s && base < end; s = source.next_segment(s)) {
        dicom_value_class* v = s->ref.get();
        const uint64_t len = v->length();
        const uint64_t lo = std::max(begin, base), hi = std::min(end, base + len);
        if (lo < hi) {
            if (outside && lo == base && hi == base + len) {
                fresh->push_back(new dicom_segment_node(v));
                // Bytes copied after a shared segment need a new literal behind it; adding them to
                // the earlier one would change their order.
                copied = nullptr;
            } else {
                if (!copied) {
                    copied = new dicom_literal_class(source.byte_order_, source.vr_encoding_);
                    fresh->push_back(new dicom_segment_node(copied));
                }
                const uint32_t held = copied->length(), take = static_cast<uint32_t>(hi - lo);
                if (copied->expand(held, take) != 0 ||
                    v->unpack_bytes(static_cast<uint32_t>(lo - base), copied->data() + held, take) != 0) {
                    norva_log_error() << name << ": Could not copy " << take << " bytes at offset " << lo
                                      << norva_log_eol;
                    // The nodes built so far are deleted explicitly, as dicom_release_segments
                    // does before it lets go of a list. This object has not been changed yet.
                    fresh->delete_all();
                    return -1;
                }
            }
        }
        base += len;
    }
    byte_order_ = source.byte_order_;
    vr_encoding_ = source.vr_encoding_;
    command_flag_ = source.command_flag_;
    hint_group_ = DICOM_NO_HINT_GROUP;
    dicom_release_segments(segments_);
    segments_ = fresh;
    return 0;
}

int dicom_value_list_class::prepare_insertion(uint32_t& in_segment, norva_ref_ptr<dicom_value_class>& value,
                                              dicom_segment_node*& segment) {
    // Finds or makes a literal to insert into and updates all three arguments to match it. Without
    // a segment, only position 0 of an empty list is accepted.
    if (!segment) {
        if (in_segment != 0 || !segments_->is_empty()) return -1;
        segment = new dicom_segment_node(new_literal());
        segments_->push_front(segment);
        value = segment->ref;
        return 0;
    }
    if (!value) value = segment->ref;
    if (value->storage_kind() == DICOM_STORAGE_LITERAL) return 0;
    const uint32_t len = value->length();
    // Inside a segment that is no literal, insertion works only if the position resolves to a
    // literal beneath it; value and position then refer to that one, while segment stays the same.
    if (in_segment != 0 && in_segment != len) {
        uint32_t position = 0;
        norva_ref_ptr<dicom_value_class> under;
        if (value->resolve(in_segment, position, under) == 0 && under &&
            under->storage_kind() == DICOM_STORAGE_LITERAL) {
            value = under;
            in_segment = position;
            return 0;
        }
        return -1;
    }
    dicom_segment_node* fresh = new dicom_segment_node(new_literal());
    // At either edge a new empty literal is linked in beside the segment, which itself stays as it
    // is. An empty segment has both edges at 0 and gets the literal in front.
    if (in_segment == len && len != 0)
        fresh->link_after(segments_.get(), segment);
    else
        fresh->link_before(segments_.get(), segment);
    segment = fresh;
    value = fresh->ref;
    in_segment = 0;
    return 0;
}

int dicom_value_list_class::write(norva_io_class& file, uint32_t block_size) {
    for (dicom_segment_node* n = first_segment(); n; n = next_segment(n))
        if (n->ref->write(file, block_size) != 0) return -1;
    return 0;
}

// Writes the bytes from start up to, but not including, start plus count. With segments of 80 and
// 200 bytes, start 50 and count 100, it writes 30 bytes from position 50 of the first and 70 from
// the beginning of the second. A range beyond the end is written as far as there is data, and
// still returns 0.
int dicom_value_list_class::write_range(norva_io_class& file, uint32_t block_size, uint32_t start, uint32_t count) {
    const uint64_t stop = static_cast<uint64_t>(start) + count;
    uint64_t d = 0;
    for (dicom_segment_node* n = first_segment(); n; n = next_segment(n)) {
        const uint32_t len = n->ref->length();
        const uint64_t e = d + len;
        if (d > stop) break;
        if (e >= start && len > 0) {
            if (d >= start && e <= stop) {
                if (n->ref->write(file, block_size) != 0) return -1;
            } else {
                const uint64_t from = d < start ? start - d : 0;
                const uint64_t to = (e > stop ? stop : e) - d;
                // A segment that only touches the range at its edge gives an empty piece here and
                // is not written.
                if (to > from &&
                    n->ref->write(file, block_size, static_cast<uint32_t>(from), static_cast<uint32_t>(to - from)) != 0)
                    return -1;
            }
        }
        if (stop <= e) break;
        d = e;
    }
    return 0;
}

// ------------------------------------------------------------------ checking

int dicom_value_list_class::check_structure(const char* who, uint32_t start, uint32_t end) {
    const uint64_t total = get_length();
    // UINT32_MAX as the end means up to the end of the data; any other end is limited to it.
    const uint64_t stop = end == UINT32_MAX ? total : std::min<uint64_t>(end, total);
    // Defined lengths are checked against the data and passed over whole;
    // undefined ones are walked to their delimiters.
    walk_nesting nesting;
    cursor c(this);
    uint64_t pos = start;
    while (pos < stop) {
        // Fewer than 8 bytes are trailing padding, as the chunked reader takes them.
        if (nesting.depth == 0 && stop - pos < 8) break;
        walk_header h;
        if (c.read(pos, nesting.implicit(), h) != cursor::step_ok) {
            norva_log_error() << who << ": Cannot read the element header at offset " << pos << norva_log_eol;
            return -1;
        }
        const uint32_t hl = h.header_length;
        // Either end marker closes one level, whichever kind was opened; the check counts levels
        // and does not match items with sequences.
        if (h.group == DICOM_ITEM_GROUP && (h.element == DICOM_ITEM_DELIMITATION_ELEMENT || h.element == DICOM_SEQUENCE_DELIMITATION_ELEMENT)) {
            nesting.close();
            pos += hl;
        } else if (h.length == DICOM_UNDEFINED_LENGTH) {
            if (!nesting.open(h.opens_implicit)) {
                norva_log_error() << who << ": Sequences and items nested deeper than " << DICOM_MAX_NESTING_DEPTH
                                  << " levels at offset " << pos << norva_log_eol;
                return -1;
            }
            pos += hl;
        } else if (pos + hl + h.length > stop) {
            norva_log_error() << who << ": Length " << h.length << " of (" << hex4(h.group) << "," << hex4(h.element)
                              << ") at offset " << pos << " runs past the end of the data" << norva_log_eol;
            return -1;
        } else {
            pos += static_cast<uint64_t>(hl) + h.length;
        }
    }
    if (nesting.depth > 0) {
        norva_log_error() << who << ": Data ends inside " << nesting.depth
                          << " sequences or items that are never closed" << norva_log_eol;
        return -1;
    }
    return 0;
}
