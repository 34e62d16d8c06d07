// The element table of a data object, built in one string and written to
// the trace log as one audit record so that it is never interleaved.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "base/norva_log.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_debug_flags.h"
#include "dicom/data/dicom_dict.h"
#include "dicom/data/dicom_value_hdr.h"
#include "dicom/data/dicom_syntax.h"

namespace {

const char k_print[] = "dicom_base_data_class::print";
// Caps only the blanks printed: indent_ itself goes on growing, so the way back out of deep
// nesting still matches. At four blanks a level, the seventh level looks like the sixth.
const int k_max_indent = 24;
const size_t k_max_ends = 240;
const int k_max_depth = 120;
const uint32_t k_text_limit = 64;
const uint32_t k_dump_limit = 64;

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Text beyond 4095 characters is cut off. vsnprintf returns the length it wanted, not the length
// it wrote, hence the min; a negative result, a format error, appends nothing.
void appendf(std::string& out, const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0) out.append(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}

// A level of defined length that is still open: the list position where it ends, the label to
// print there and the indent to return to.
struct end_entry {
    uint64_t end;
    const char* label;
    int indent;
};

// Walks the elements of one object with position_ kept at the next header to read. run reads the
// headers and handles items and delimiters, element prints the rest and steps into sequences, and
// close_levels prints the ends that position_ has reached. Nesting is handled without recursion:
// depth_ counts the open levels, while ends_ holds those of defined length, the others being
// closed by their delimiters.
class printer {
public:
    printer(dicom_base_data_class& object, int32_t dump_values, int32_t check_column)
        : object_(object),
          dump_(dump_values != 0),
          check_(check_column != 0),
          offsets_(test_dicom_debug_flags(DICOM_DEBUG_OFFSETS) != 0),
          rule_(81, '-') {}

    int run();

private:
    std::string indent() const { return std::string(static_cast<size_t>(std::min(indent_, k_max_indent)), ' '); }
    // base_ turns a list position into an offset based on the object's start offset: with a start
    // offset of 500 and a list start of 100, base_ is 400 and position 140 is shown as 540.
    void offset_column(uint64_t position) {
        if (offsets_) appendf(out_, "%6d ", static_cast<int>(position + base_));
    }
    // Each return of run goes through here, so the rows collected before an error are still
    // logged. result is passed on unchanged.
    int finish(int result) {
        out_ += rule_ + "\n";
        // One record, its lines joined by the log's own breaks: the values
        // printed cannot add lines of their own.
        norva_log_stream_class& log = norva_log_audit();
        size_t start = 0;
        for (size_t end; (end = out_.find('\n', start)) != std::string::npos; start = end + 1)
            log << out_.substr(start, end - start) << norva_log_break;
        // out_ ends with the newline after the rule, so what is left to write here is empty.
        log << out_.substr(start);
        log << norva_log_eol;
        return result;
    }
    // A new level starts its own order check, since the tags inside an item begin again from low
    // numbers. Beyond k_max_depth only the count goes on, so that closes still pair with opens.
    void open_depth() {
        ++depth_;
        if (depth_ < k_max_depth) order_[static_cast<size_t>(depth_)] = {-1, -1};
    }
    // False means that no level is open; depth_ then stays at 0 instead of going negative and
    // indexing order_ out of range.
    bool close_depth() {
        if (depth_ == 0) return false;
        --depth_;
        return true;
    }
    // Bytes of the list in use; false when they are not all there.
    bool bytes_at(uint64_t position, uint32_t count, std::vector<unsigned char>& out);
    void dump_value(uint64_t position, uint32_t length, bool fragment);
    void dump_rows(const std::vector<unsigned char>& bytes);
    void element(const dicom_value_hdr_class& h, uint32_t header_length);
    void close_levels(bool just_opened_encapsulated);

    dicom_base_data_class& object_;
    dicom_value_list_class* list_ = nullptr;
    bool dump_, check_, offsets_;
    std::string rule_;
    std::string out_;
    uint64_t position_ = 0;
    int64_t base_ = 0;
    int indent_ = 0;
    // The innermost level is last. The bottom entry comes from run and is never removed.
    std::vector<end_entry> ends_;
    struct last_seen {
        int32_t group, element;
    };
    std::vector<last_seen> order_ = std::vector<last_seen>(k_max_depth, {-1, -1});
    int depth_ = 0;
    // Set at the header of an undefined-length binary value, cleared at the sequence delimiter or
    // when an enclosing level has already ended. While it is set, items of defined length are
    // fragments, not nested data sets.
    bool encapsulated_ = false;
    int error_ = 0;
};

// A value may lie across several segments, so each pass copies what the located segment still
// holds: for 64 bytes with 40 left in the first segment, 40 and then 24. After a failure out has
// its full size but holds only part of the data.
bool printer::bytes_at(uint64_t position, uint32_t count, std::vector<unsigned char>& out) {
    out.assign(count, 0);
    uint32_t done = 0;
    while (done < count) {
        uint32_t at = 0;
        dicom_value_class* v = nullptr;
        if (position + done > UINT32_MAX || list_->locate(static_cast<uint32_t>(position + done), at, v) != 0) return false;
        const uint32_t n = std::min(count - done, v->length() - at);
        if (v->unpack_bytes(at, out.data() + done, n) != 0) return false;
        done += n;
    }
    return true;
}

void printer::dump_rows(const std::vector<unsigned char>& bytes) {
    // A row has sixteen cells, blank past the end of the data, so that the character column stays
    // in line: 20 bytes give one full row and one with 4 bytes and 12 blanks.
    for (size_t row = 0; row < bytes.size(); row += 16) {
        std::string line = indent() + "                   |";
        std::string chars;
        for (size_t i = 0; i < 16; ++i) {
            if (i == 8) line += ' ';
            const bool present = row + i < bytes.size();
            if (present) {
                // Kept unsigned because isprint is undefined for negative values, which bytes from
                // 0x80 up could give as plain char.
                const unsigned char c = bytes[row + i];
                appendf(line, i == 15 ? "%02x|" : "%02x ", c);
                chars += std::isprint(c) ? static_cast<char>(c) : '.';
            } else {
                line += i == 15 ? "  |" : "   ";
                chars += ' ';
            }
        }
        out_ += line + chars + "\n";
    }
}

void printer::dump_value(uint64_t position, uint32_t length, bool fragment) {
    if (length == DICOM_UNDEFINED_LENGTH) {
        norva_log_error() << k_print << ": Length of data is unknown -- cannot dump" << norva_log_eol;
        return;
    }
    if (length == 0) {
        out_ += indent() + "                   |                                                |\n";
        return;
    }
    // Longer values show only head and tail: 100 bytes of an element give the first 32 and the
    // last 32, of a fragment the first 16 and the last 16. Lengths up to whole are printed in
    // full, so the two halves cannot overlap.
    const uint32_t whole = fragment ? k_dump_limit / 2 : k_dump_limit;
    const uint32_t half = whole / 2;
    std::vector<unsigned char> bytes;
    if (length <= whole) {
        if (!bytes_at(position, length, bytes)) {
            norva_log_error() << k_print << ": Could not find value with data" << norva_log_eol;
            out_ += "                   | <NIL> \n";
            return;
        }
        dump_rows(bytes);
        return;
    }
    if (!bytes_at(position, half, bytes)) {
        norva_log_error() << k_print << ": Could not unpack first half of data" << norva_log_eol;
        return;
    }
    dump_rows(bytes);
    if (fragment)
        out_ += indent() + "                   |..." + "                                             |" + "\n";
    else
        out_ += indent() + "                   |...                                             |\n";
    if (!bytes_at(position + length - half, half, bytes)) {
        norva_log_error() << k_print << ": Could not unpack second half of data" << norva_log_eol;
        return;
    }
    dump_rows(bytes);
}

// One step can end several levels, as when the last element of the last item also ends the
// sequence, so the loop runs until an end lies ahead. Passing an end instead of landing on it
// means the lengths disagree, and the label says so.
void printer::close_levels(bool just_opened_encapsulated) {
    while (ends_.size() > 1 && position_ >= ends_.back().end) {
        const end_entry e = ends_.back();
        indent_ = e.indent;
        offset_column(position_);
        out_ += indent() + e.label;
        // The enclosing level ends right at the header of the encapsulated value, which leaves no
        // room for fragments. Clearing the flag makes the items that follow read as sequence items
        // again.
        if (just_opened_encapsulated) {
            out_ += " (incorrect offset) (inside OB sequence)\n";
            encapsulated_ = false;
        } else {
            out_ += position_ == e.end ? "\n" : " (incorrect offset)\n";
        }
        ends_.pop_back();
        close_depth();
    }
}

// Expects position_ at the element's header and leaves it at the next header to read: behind the
// value, or just behind this header when run is to walk the contents.
void printer::element(const dicom_value_hdr_class& h, uint32_t header_length) {
    const uint16_t group = h.get_group();
    const uint16_t el = h.get_element();
    const uint32_t length = h.get_length();
    const bool undefined = length == DICOM_UNDEFINED_LENGTH;
    const dicom_tag_class tag(group, el);
    dicom_vr_code vr = DICOM_VR_UNKNOWN;
    norva_string_class vm, name;
    if (group == 0 && el == 0 && undefined) {
        name = "Anonymous sequence";
        vr = DICOM_VR_SQ;
        vm = "...";
    } else {
        dicom_dict_class dict;
        uint16_t vm_min = 0, vm_max = 0;
        if (dict.get_element_info(group, el, vr, vm_min, vm_max, vm, name) != 0) {
            if (undefined) {
                name = "Unknown sequence";
                vm = "...";
                // Unknown to the dictionary and of undefined length: a sequence only if the header
                // says SQ, else taken as encapsulated bytes. This decides how the items that
                // follow are read.
                vr = h.get_vr() == DICOM_VR_SQ ? DICOM_VR_SQ : DICOM_VR_OB;
            } else {
                name = "Unknown element";
            }
        }
    }
    // With explicit encoding the header's VR wins even against the dictionary. The branches decide
    // only what is logged: nothing when the dictionary has no usable VR, nor when it allows two
    // and the header has one of them.
    if (list_->get_vr_encoding() == DICOM_EXPLICIT_VR && h.get_vr() != vr) {
        const dicom_vr_code encoded = h.get_vr();
        if (vr == DICOM_VR_UNKNOWN || vr == DICOM_VR_RET) {
        } else if (vr == DICOM_VR_OW_OR_OB) {
            if (encoded != DICOM_VR_OW && encoded != DICOM_VR_OB)
                norva_log_error() << k_print << ": encoded VR differs from known OW_OB VR" << norva_log_eol;
        } else if (vr == DICOM_VR_US_OR_SS) {
            if (encoded != DICOM_VR_US && encoded != DICOM_VR_SS)
                norva_log_error() << k_print << ": encoded VR differs from known US_SS VR" << norva_log_eol;
        } else {
            norva_log_error() << k_print << ": encoded VR differs from known VR, using encoded" << norva_log_eol;
        }
        vr = encoded;
    }
    // Tags must rise strictly within a level, so a repeated element counts as out of order: after
    // (0010,0020), both (0010,0020) and (0010,0010) are reported. Only the first break in the
    // object is printed. The starting -1 lets (0000,0000) come first.
    if (depth_ < k_max_depth) {
        last_seen& last = order_[static_cast<size_t>(depth_)];
        if (error_ == 0) {
            if (group < last.group) {
                out_ += rule_ + "\n" + k_print + ": Problems printing object. Groups out of order\n" + rule_ + "\n";
                error_ = -1;
            } else if (group == last.group && el <= last.element) {
                out_ += rule_ + "\n" + k_print + ": Problems printing object. Elements out of order\n" + rule_ + "\n";
                error_ = -1;
            }
        }
        last = {group, el};
    }
    const std::string in = indent();
    // "(undef.)" fills the same eight places as %8d and keeps the columns in line; as an int the
    // undefined length would print as -1.
    if (undefined)
        appendf(out_, "%.2000s%04x %04x %8s ", in.c_str(), group, el, "(undef.)");
    else
        appendf(out_, "%.2000s%04x %04x %8d ", in.c_str(), group, el, static_cast<int>(length));
    appendf(out_, "| %-36.2000s ", name.text());
    norva_string_class vr_name;
    dicom_get_vr_name(vr, vr_name);
    appendf(out_, "| %.4s | %3.2000s |", vr_name.text(), vm.text());
    if (check_) out_ += "     |";

    // The getters are given this element's own position, so that they do not start from the head
    // of the data set. run has already checked that position_ fits in 32 bits.
    const uint32_t start = static_cast<uint32_t>(position_);
    bool opens_encapsulated = false;
    switch (vr) {
    case DICOM_VR_US:
    case DICOM_VR_SS: {
        uint16_t v = 0;
        if (length != 0 && list_->get_short(tag, v, start) == 0) {
            // The getter delivers an unsigned value; going through int16_t restores the sign for
            // SS, so 0xFFFE is shown as -2, but for US as 65534.
            const int32_t shown = vr == DICOM_VR_SS ? static_cast<int32_t>(static_cast<int16_t>(v)) : v;
            appendf(out_, length > 2 ? " 0x%04x %d ..." : " 0x%04x %d", static_cast<unsigned>(shown), shown);
        }
        break;
    }
    case DICOM_VR_UL:
    case DICOM_VR_SL: {
        uint32_t v = 0;
        if (length != 0 && list_->get_long(tag, v, start) == 0) {
            const long shown = vr == DICOM_VR_SL ? static_cast<long>(static_cast<int32_t>(v)) : static_cast<long>(v);
            appendf(out_, length > 4 ? " 0x%08x %ld ..." : " 0x%08x %ld", v, shown);
        }
        break;
    }
    case DICOM_VR_FL:
    case DICOM_VR_FD: {
        int result;
        std::vector<double> values;
        if (vr == DICOM_VR_FL) {
            dicom_float_array_class a;
            result = list_->get_float_array(tag, a, start, 0, 0);
            for (uint32_t i = 0; result == 0 && i < a.count(); ++i) values.push_back(a[i]);
        } else {
            dicom_double_array_class a;
            result = list_->get_double_array(tag, a, start, 0, 0);
            for (uint32_t i = 0; result == 0 && i < a.count(); ++i) values.push_back(a[i]);
        }
        if (result != 0) {
            out_ += std::string(k_print) + ":  Unable to retrieve data\n";
            break;
        }
        for (size_t i = 0; i < values.size() && i < 6; ++i) appendf(out_, " %g,", values[i]);
        if (values.size() > 6) out_ += " ...";
        break;
    }
    case DICOM_VR_AT: {
        dicom_short_array_class a;
        if (list_->get_short_array(tag, a, start, 0, 0) != 0) {
            out_ += std::string(k_print) + ":  Unable to retrieve data\n";
            break;
        }
        dicom_dict_class dict;
        // Each tag is a pair of shorts, group then element, so four shorts give two tags. Testing
        // i + 1 drops a group left without its element.
        for (uint32_t i = 0; i + 1 < a.count(); i += 2) {
            if (i > 0) {
                out_ += "\n                   |                                     |    |     |";
                if (check_) out_ += "\n     |";
            }
            const uint16_t g = a[i], e = a[i + 1];
            if (dict.is_known(g, e) == 0)
                out_ += std::string(" ") + dict.get_name(g, e);
            else
                appendf(out_, " Unknown Tag (%04x,%04x)", g, e);
        }
        break;
    }
    case DICOM_VR_SQ:
        break;
    case DICOM_VR_OB:
    case DICOM_VR_UN:
    case DICOM_VR_OD:
    case DICOM_VR_OF:
    case DICOM_VR_OL:
    case DICOM_VR_OV:
    case DICOM_VR_SV:
    case DICOM_VR_UV:
    case DICOM_VR_UNDETERMINED:
    case DICOM_VR_UNKNOWN: {
        // A value of unknown VR is shown as text only when all of its first 64 bytes, or all it
        // has, are printable. A single null used as padding sends it on to the byte form below.
        if (vr == DICOM_VR_UNKNOWN && !undefined && length > 0) {
            const uint32_t n = std::min(length, k_text_limit);
            std::vector<unsigned char> bytes;
            bool printable = bytes_at(position_ + header_length, n, bytes);
            for (size_t i = 0; printable && i < bytes.size(); ++i) printable = std::isprint(bytes[i]) != 0;
            if (printable) {
                appendf(out_, " \"%.2000s\"", std::string(bytes.begin(), bytes.end()).c_str());
                break;
            }
        }
        // A binary value of undefined length is a run of items, so there is nothing to print in
        // this row; the flag opens a level for them at the end of the method.
        if (undefined) {
            opens_encapsulated = true;
            break;
        }
        std::vector<unsigned char> b;
        // Two bytes are shown whole, and of four or more the first four. Lengths 0, 1 and 3 print
        // no value.
        if ((length == 2 || length >= 4) && bytes_at(position_ + header_length, length == 2 ? 2 : 4, b)) {
            if (length == 2)
                appendf(out_, " 0x%02x 0x%02x %d %d", b[0], b[1], b[0], b[1]);
            else
                appendf(out_, length > 4 ? " 0x%02x 0x%02x 0x%02x 0x%02x %d %d %d %d ..."
                                         : " 0x%02x 0x%02x 0x%02x 0x%02x %d %d %d %d",
                        b[0], b[1], b[2], b[3], b[0], b[1], b[2], b[3]);
        }
        break;
    }
    // No value is printed for these. Under implicit VR the dictionary's two-way types stay
    // undecided, so it is not known here whether a US_OR_SS value has a sign.
    case DICOM_VR_DT:
    case DICOM_VR_OW:
    case DICOM_VR_US_OR_SS:
    case DICOM_VR_OW_OR_OB:
    case DICOM_VR_RET:
        break;
    default: {
        norva_string_class text;
        if (list_->get_string(tag, text, start) == 0) {
            // Cut text ends in dots without a closing quote, which tells it from a value shown
            // whole.
            if (static_cast<uint32_t>(text.length()) > k_text_limit) {
                text.truncate(static_cast<int32_t>(k_text_limit));
                out_ += std::string(" \"") + text.text() + "...";
            } else {
                out_ += std::string(" \"") + text.text() + "\"";
            }
        }
        break;
    }
    }
    out_ += "\n";

    // Only the header is stepped over, so run meets the items next. A 40-byte sequence with a
    // 12-byte header at position 200 gets its end at 252. With undefined length no end is
    // recorded, as the delimiter closes the level; an empty sequence opens no level.
    if (vr == DICOM_VR_SQ) {
        position_ += header_length;
        if (length != 0) {
            open_depth();
            if (!undefined && ends_.size() < k_max_ends) ends_.push_back({position_ + length, "---- End Seq", indent_});
            indent_ += 4;
        }
        close_levels(false);
        return;
    }
    if (opens_encapsulated) {
        position_ += header_length;
        open_depth();
        encapsulated_ = true;
        indent_ += 4;
        close_levels(true);
        return;
    }
    position_ += header_length;
    if (dump_) dump_value(position_, length, false);
    // An undefined length cannot be stepped over, so reading goes on right behind the header.
    if (!undefined) position_ += length;
    close_levels(false);
}

int printer::run() {
    uint32_t start = 0;
    list_ = object_.get_list(start);
    position_ = start;
    base_ = static_cast<int64_t>(object_.get_start_offset()) - static_cast<int64_t>(start);
    // Bottom entry with an end that is not reached in practice; close_levels stops above it, so
    // ends_ is never empty.
    ends_.push_back({UINT64_MAX, "----End of world----", 0});

    out_ = "\n" + rule_ + "\n";
    if (offsets_) out_ += "Offset";
    out_ += "Grp  Elmt Length   | Description                         ";
    out_ += check_ ? " | VR | VM  | Vdt | Value \n" : " | VR | VM  | Value \n";
    out_ += rule_ + "\n";

    const bool window = object_.is_window() && object_.get_window_length() != DICOM_WINDOW_UNDEFINED;
    // Added in 64 bits so that offset plus length cannot wrap round. The sum is used only when
    // window is true.
    const uint64_t window_end = static_cast<uint64_t>(object_.get_window_offset()) + object_.get_window_length();
    for (;;) {
        if (window && position_ >= window_end) return finish(error_);
        uint32_t at = 0;
        dicom_value_class* v = nullptr;
        // A position that cannot be located is taken as the end of the data.
        if (position_ > UINT32_MAX || list_->locate(static_cast<uint32_t>(position_), at, v) != 0) return finish(0);
        dicom_value_hdr_class h;
        uint32_t next = 0;
        if (h.read(*v, at, next) != 0) {
            norva_log_error() << k_print << ": Error reading header value at offset" << position_ << norva_log_eol;
            return finish(-1);
        }
        // DICOM headers take 8 or 12 bytes depending on encoding and VR, so the size comes from
        // what was actually read.
        const uint32_t header_length = next - at;
        offset_column(position_);
        const uint16_t group = h.get_group(), el = h.get_element();
        const uint32_t length = h.get_length();
        if (dicom_is_item(group, el)) {
            // A fragment's bytes are skipped whole, as they are not elements. For other items
            // position_ moves past the item header only, and the elements inside come up as the
            // next headers.
            if (encapsulated_ && length != DICOM_UNDEFINED_LENGTH) {
                appendf(out_, "%s**** Item:%8d ", indent().c_str(), static_cast<int>(length));
                position_ += header_length;
                appendf(out_, "| %-35s ", "binary data chunk");
                appendf(out_, "| %s | %3s |", "--", "---");
                out_ += "\n";
                if (dump_) dump_value(position_, length, true);
                position_ += length;
            } else {
                if (length != DICOM_UNDEFINED_LENGTH)
                    appendf(out_, "%s**** Item: length(%u) offset(", indent().c_str(), length);
                else
                    out_ += indent() + "**** Item: length(Undefined)" + " offset(";
                appendf(out_, "%lld)\n", static_cast<long long>(position_ + base_));
                position_ += header_length;
                // An item of length 0 holds no elements, so no level is opened for it.
                if (length != 0) {
                    open_depth();
                    if (length != DICOM_UNDEFINED_LENGTH && ends_.size() < k_max_ends)
                        ends_.push_back({position_ + length, "---- End Item", indent_});
                }
            }
            close_levels(false);
        } else if (dicom_is_item_delimitation(group, el)) {
            out_ += indent() + "**** End Item\n";
            position_ += header_length;
            // A delimiter with no open level is logged and the walk goes on behind it.
            if (!close_depth())
                norva_log_error() << k_print << ": Problem printing object, extra item del tag" << norva_log_eol;
            close_levels(false);
        } else if (dicom_is_sequence_delimitation(group, el)) {
            encapsulated_ = false;
            // Takes back the four blanks added when the sequence or encapsulated value was opened;
            // the max keeps an extra delimiter from making the indent negative.
            indent_ = std::max(0, indent_ - 4);
            out_ += indent() + "**** End sq\n";
            position_ += header_length;
            if (!close_depth())
                norva_log_error() << k_print << ": Problem printing object, extra sequence del tag" << norva_log_eol;
            close_levels(false);
        } else {
            element(h, header_length);
        }
    }
}

}  // namespace

// dump_values adds rows of hex bytes under the elements, and show_check_column an empty Vdt
// column. The printer lives for one call, so no state passes from one print to the next.
int dicom_base_data_class::print(int32_t dump_values, int32_t show_check_column) {
    printer p(*this, dump_values, show_check_column);
    return p.run();
}
