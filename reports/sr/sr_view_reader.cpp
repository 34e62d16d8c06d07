/*
 * Turns the viewable XML of a report straight into the bytes of a DICOM data set in implicit VR
 * little endian. set_tables() must come first; read() then runs parse(), which checks the text and
 * lists its elements linked by index, and level(), which walks that list and writes each data set,
 * calling itself for sequence items. Names and values are views into the source text or decoded_,
 * so the source must stay in place during the read. What falls outside the narrow forms handled
 * here makes read() return false, and the text must then go the general way.
 */
#include "reports/sr/sr_view_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dicom/data/dicom_byte_order.h"
#include "dicom/data/dicom_vr.h"

namespace {

// Deeper reports go the general way, whose parser refuses past 1000.
constexpr int k_deepest = 200;

// What each byte may be, looked up once per byte: a name's first or later
// character, a blank, a character of text or attribute value that needs no
// further look.
enum : uint8_t { k_name_start = 1, k_name = 2, k_blank = 4, k_plain = 8 };

// The order in the constructor matters: 0x20 to 0x7F are first set plain, then the five characters
// that may end or break a value lose that mark, and name and blank marks are added with |= so that
// a letter or space stays plain too. Bytes below 0x20 and from 0x80 are not plain, so value()
// stops to look at them.
struct byte_classes {
    uint8_t of[256] = {};
    byte_classes() {
        for (int c = 0x20; c < 0x80; ++c) of[c] = k_plain;
        for (const char c : {'<', '&', ']', '"', '\''}) of[static_cast<unsigned char>(c)] = 0;
        for (int c = 'a'; c <= 'z'; ++c) of[c] |= k_name_start | k_name;
        for (int c = 'A'; c <= 'Z'; ++c) of[c] |= k_name_start | k_name;
        for (int c = '0'; c <= '9'; ++c) of[c] |= k_name;
        of[static_cast<unsigned char>('_')] |= k_name_start | k_name;
        of[static_cast<unsigned char>('-')] |= k_name;
        of[static_cast<unsigned char>('.')] |= k_name;
        // A carriage return is left to the parser, which turns line ends
        // into line feeds.
        for (const char c : {' ', '\t', '\n'}) of[static_cast<unsigned char>(c)] |= k_blank;
    }
};
const byte_classes k_bytes;

bool name_start(unsigned char c) { return (k_bytes.of[c] & k_name_start) != 0; }
bool name_char(unsigned char c) { return (k_bytes.of[c] & k_name) != 0; }
bool blank(unsigned char c) { return (k_bytes.of[c] & k_blank) != 0; }

// The length of the UTF-8 character at p when it is one XML allows; 0 for
// any other bytes.
size_t xml_utf8(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = p[0];
    auto follows = [&](size_t n) {
        if (static_cast<size_t>(end - p) <= n) return false;
        for (size_t i = 1; i <= n; ++i)
            if ((p[i] & 0xC0) != 0x80) return false;
        return true;
    };
    // Lead bytes start at 0xC2 because 0xC0 and 0xC1 could only encode ASCII in two bytes, which
    // UTF-8 forbids.
    if (c >= 0xC2 && c < 0xE0) return follows(1) ? 2 : 0;
    if (c >= 0xE0 && c < 0xF0) {
        if (!follows(2)) return 0;
        // Example: E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC. Values below 0x800 are overlong
        // here, and surrogates, 0xFFFE and 0xFFFF are no XML characters.
        const uint32_t cp = ((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        return cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF ? 0 : 3;
    }
    if (c >= 0xF0 && c < 0xF5) {
        if (!follows(3)) return 0;
        const uint32_t cp = ((c & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
        return cp < 0x10000 || cp > 0x10FFFF ? 0 : 4;
    }
    return 0;
}

bool xml_char(uint32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

// cp must have passed xml_char(), as nothing here refuses surrogates or values past 0x10FFFF.
// Example: 0xE9 is written as 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A character reference or predefined entity at p ('&') appended to out
// and passed; false for any other.
bool reference(const char*& p, const char* end, std::string& out) {
    static const struct {
        const char* text;
        char value;
    } named[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
    const size_t left = static_cast<size_t>(end - p);
    if (left > 2 && p[1] == '#') {
        const bool hex = p[2] == 'x';
        const char* q = p + (hex ? 3 : 2);
        uint32_t cp = 0;
        int digits = 0;
        for (; q < end && *q != ';'; ++q, ++digits) {
            const char c = *q;
            const int d = c >= '0' && c <= '9'          ? c - '0'
                          : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                        : -1;
            // Eight digits fit 32 bits in either base, so cp cannot wrap round; a ninth is
            // refused.
            if (d < 0 || digits >= 8) return false;
            cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
        }
        if (q == end || digits == 0 || !xml_char(cp)) return false;
        append_utf8(out, cp);
        p = q + 1;
        return true;
    }
    for (const auto& n : named) {
        const size_t length = std::strlen(n.text);
        if (left >= length && std::memcmp(p, n.text, length) == 0) {
            out += n.value;
            p += length;
            return true;
        }
    }
    return false;
}

// One to four hexadecimal digits and nothing else.
bool hex16(std::string_view text, uint32_t& out) {
    if (text.empty() || text.size() > 4) return false;
    out = 0;
    for (const char c : text) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return false;
        out = out * 16 + static_cast<uint32_t>(digit);
    }
    return true;
}

// Upper-cases a copy of 2 to 8 characters, which leaves the ninth byte as the closing null for
// strcmp(). A code it does not know becomes none, for which level() writes nothing, whereas
// unknown makes attribute_of() refuse the element.
sr_view_reader::vr vr_of(std::string_view text) {
    using vr = sr_view_reader::vr;
    // The raw reading's table, in any case.
    char upper[9] = {};
    if (text.size() < 2 || text.size() > 8) return vr::none;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (text.size() > 2) {
        return std::strcmp(upper, "UNKNOWN") == 0    ? vr::unknown
               : std::strcmp(upper, "US_OR_SS") == 0 ? vr::short16
               : std::strcmp(upper, "OW_OB") == 0    ? vr::text
                                                      : vr::none;
    }
    switch ((upper[0] << 8) | upper[1]) {
    case ('S' << 8) | 'Q': return vr::sq;
    case ('F' << 8) | 'D': return vr::fd;
    case ('F' << 8) | 'L': return vr::fl;
    case ('S' << 8) | 'L':
    case ('U' << 8) | 'L': return vr::long32;
    case ('S' << 8) | 'S':
    case ('U' << 8) | 'S': return vr::short16;
    case ('U' << 8) | 'I': return vr::uid;
    case ('A' << 8) | 'E':
    case ('A' << 8) | 'S':
    case ('A' << 8) | 'T':
    case ('C' << 8) | 'S':
    case ('D' << 8) | 'A':
    case ('D' << 8) | 'S':
    case ('D' << 8) | 'T':
    case ('I' << 8) | 'S':
    case ('L' << 8) | 'O':
    case ('L' << 8) | 'T':
    case ('O' << 8) | 'B':
    case ('O' << 8) | 'W':
    case ('P' << 8) | 'N':
    case ('S' << 8) | 'H':
    case ('S' << 8) | 'T':
    case ('T' << 8) | 'M':
    case ('U' << 8) | 'T': return vr::text;
    default: return vr::none;
    }
}

// What an element's group, element and vr make of it in the raw form.
sr_view_reader::kind attribute_of(std::string_view group_text, std::string_view element_text,
                                  std::string_view vr_text, uint32_t& tag, sr_view_reader::vr& code) {
    uint32_t group = 0, number = 0;
    // Only a data set's own elements: no command, file-meta or item tags.
    if (!hex16(group_text, group) || !hex16(element_text, number) || group == 0x0000 || group == 0x0002 ||
        group == 0xFFFE)
        return sr_view_reader::kind::refused;
    tag = (group << 16) | number;
    code = vr_of(vr_text);
    return code == sr_view_reader::vr::unknown ? sr_view_reader::kind::refused : sr_view_reader::kind::attribute;
}

const dicom_byte_order_class k_little(DICOM_LITTLE_ENDIAN);

// Implicit VR form: group, element and a 32-bit length, with no VR written. Tag 0x0040A730 with
// length 8 becomes 40 00 30 A7 08 00 00 00.
void put_header(std::vector<unsigned char>& out, uint32_t tag, uint32_t length) {
    unsigned char h[8];
    k_little.pack_16(h, static_cast<uint16_t>(tag >> 16));
    k_little.pack_16(h + 2, static_cast<uint16_t>(tag));
    k_little.pack_32(h + 4, length);
    out.insert(out.end(), h, h + 8);
}

}  // namespace

// Hashes just the first and last eight bytes and the length, so the cost does not grow with the
// name. n keeps both copies inside a shorter name; names over 16 bytes that differ only in the
// middle share a hash.
size_t sr_view_reader::name_hash::operator()(std::string_view name) const {
    uint64_t head = 0, tail = 0;
    const size_t n = std::min<size_t>(name.size(), 8);
    std::memcpy(&head, name.data(), n);
    std::memcpy(&tail, name.data() + name.size() - n, n);
    return static_cast<size_t>((head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ name.size());
}

// Merges both maps by element name, so that classify() needs one lookup. A row with empty text is
// kept but not marked named, and its elements are skipped unless they carry their own group.
void sr_view_reader::set_tables(const std::unordered_map<std::string, std::string>& rows,
                                const std::unordered_map<std::string, std::string>& items) {
    rows_.clear();
    for (const auto& r : rows) {
        row& to = rows_[r.first];
        if (r.second.empty()) continue;
        // The row's fields where the stylesheet's substring() finds them.
        auto field = [&](size_t from, size_t length) {
            return from < r.second.size() ? std::string_view(r.second).substr(from, length) : std::string_view();
        };
        to.named = true;
        // Characters 0 to 3 are the group, 5 to 8 the element and those from 10 on the VR, so
        // 0040,A730,SQ gives tag 0x0040A730 and sq. The separators at 4 and 9 are not looked at. A
        // text too short to reach the element field makes a refused row, which matters once such
        // an element turns up.
        to.of = attribute_of(field(0, 4), field(5, 4), field(10, std::string_view::npos), to.tag, to.code);
    }
    // Indexing adds names the first map lacks and keeps the row of those it has, so a name can be
    // both; classify() then lets the item win.
    for (const auto& i : items) rows_[i.first].item = true;
    rows_["referenced_thumbnail_path"].thumbnail = true;
}

// The order of the tests is the rule: the thumbnail path is dropped first, then come items, then
// the element's own group, element and vr attributes, which win over the table row. A group
// without the other two is refused. A name without a group and without a named row is skipped
// together with its children.
sr_view_reader::kind sr_view_reader::classify(const element& e, uint32_t& tag, vr& code) const {
    const auto found = rows_.find(e.name);
    const row* r = found == rows_.end() ? nullptr : &found->second;
    if (r && r->thumbnail) return kind::skipped;
    if (r && r->item) return kind::item;
    if (e.has_group) {
        if (!e.has_element || !e.has_vr) return kind::refused;
        return attribute_of(e.group, e.element, e.vr, tag, code);
    }
    if (!r || !r->named) return kind::skipped;
    tag = r->tag;
    code = r->code;
    return r->of;
}

// Reads the text in one pass and fills elements_ in document order, the root at index 0. False
// means that the text is malformed or uses something left to the parser, such as a comment, a
// CDATA section or a namespace. open holds the indices of the elements not yet closed.
bool sr_view_reader::parse(std::string_view source) {
    elements_.clear();
    decoded_.clear();
    // Decoded texts are never longer than their source: views into them stay.
    decoded_.reserve(source.size());
    const char* p = source.data();
    const char* const end = p + source.size();
    static const char* const declarations[] = {"<?xml version=\"1.0\"?>",
                                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"};
    // Just these two spellings are passed over; another declaration is taken for an element and
    // fails where its name should start.
    for (const char* d : declarations) {
        const size_t n = std::strlen(d);
        if (source.compare(0, n, d) == 0) {
            p += n;
            break;
        }
    }
    while (p < end && blank(static_cast<unsigned char>(*p))) ++p;
    std::vector<int32_t> open;
    open.reserve(32);
    bool done = false;
    // A text or attribute value up to stop: a view of the source, or of its
    // decoded copy when it holds references or (attribute) blanks to turn
    // into spaces.
    auto value = [&](char stop, bool attribute, std::string_view& out) {
        // While plain holds, nothing is copied and the result is a view from here to p. The first
        // reference, or tab or line feed in an attribute, copies the stretch so far to decoded_,
        // and from then on each character is appended there.
        const char* from = p;
        bool plain = true;
        size_t start = 0;
        for (;;) {
            if (plain) {
                while (p < end && (k_bytes.of[static_cast<unsigned char>(*p)] & k_plain)) ++p;
            }
            if (p == end || *p == stop) break;
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == '&' || (attribute && (c == '\t' || c == '\n'))) {
                if (plain) {
                    start = decoded_.size();
                    decoded_.append(from, p);
                    plain = false;
                }
                if (c == '&') {
                    if (!reference(p, end, decoded_)) return false;
                } else {
                    decoded_ += ' ';
                    ++p;
                }
                continue;
            }
            size_t n = 1;
            if (c < 0x20) {
                if (c != '\t' && c != '\n') return false;
            } else if (c >= 0x80) {
                n = xml_utf8(reinterpret_cast<const unsigned char*>(p), reinterpret_cast<const unsigned char*>(end));
                if (n == 0) return false;
            } else if (attribute ? c == '<' : c == ']' && end - p >= 3 && p[1] == ']' && p[2] == '>') {
                // XML forbids an opening angle bracket in an attribute value and the CDATA end
                // mark in text; a single ] goes through.
                return false;
            }
            if (!plain) decoded_.append(p, n);
            p += n;
        }
        if (decoded_.size() > decoded_.capacity()) return false;
        out = plain ? std::string_view(from, static_cast<size_t>(p - from))
                    : std::string_view(decoded_.data() + start, decoded_.size() - start);
        return true;
    };
    auto name = [&](std::string_view& out) {
        const char* from = p;
        if (p == end || !name_start(static_cast<unsigned char>(*p))) return false;
        while (p < end && name_char(static_cast<unsigned char>(*p))) ++p;
        out = std::string_view(from, static_cast<size_t>(p - from));
        return true;
    };
    while (p < end) {
        if (done) {
            if (!blank(static_cast<unsigned char>(*p))) return false;
            ++p;
            continue;
        }
        if (*p != '<') {
            if (open.empty()) return false;
            std::string_view text;
            if (!value('<', false, text)) return false;
            element& e = elements_[static_cast<size_t>(open.back())];
            // Text after a child element only matters to a value, which
            // has none.
            if (!e.children) e.text = text;
            continue;
        }
        ++p;
        if (p < end && *p == '/') {
            ++p;
            if (open.empty()) return false;
            const std::string_view opened = elements_[static_cast<size_t>(open.back())].name;
            // The length test is <= so that one byte remains after the name, and name_char() on
            // that byte keeps longer names out: a closing abc does not match an open ab.
            if (static_cast<size_t>(end - p) <= opened.size() || std::memcmp(p, opened.data(), opened.size()) != 0 ||
                name_char(static_cast<unsigned char>(p[opened.size()])))
                return false;
            p += opened.size();
            while (p < end && blank(static_cast<unsigned char>(*p))) ++p;
            if (p == end || *p != '>') return false;
            ++p;
            open.pop_back();
            done = open.empty();
            continue;
        }
        // Comments, sections, declarations and instructions are the parser's.
        const int32_t at = static_cast<int32_t>(elements_.size());
        elements_.emplace_back();
        element& e = elements_.back();
        if (!name(e.name)) return false;
        if (open.empty()) {
            if (e.name != "structured_report") return false;
        } else {
            // Elements are linked by index because elements_ moves as it grows. The parent's first
            // and last and the earlier sibling's next chain the children in document order, which
            // is how level() visits them.
            element& parent = elements_[static_cast<size_t>(open.back())];
            parent.children = true;
            if (parent.last >= 0) elements_[static_cast<size_t>(parent.last)].next = at;
            else parent.first = at;
            parent.last = at;
        }
        std::string_view names[8];
        size_t count = 0;
        bool empty = false;
        for (;;) {
            // before shows whether a blank was passed; two attributes with none between them fail.
            const char* before = p;
            while (p < end && blank(static_cast<unsigned char>(*p))) ++p;
            if (p == end) return false;
            if (*p == '>') {
                ++p;
                break;
            }
            if (*p == '/') {
                if (end - p < 2 || p[1] != '>') return false;
                p += 2;
                empty = true;
                break;
            }
            std::string_view attribute, text;
            // names has room for eight attributes, so an element with a ninth goes the general
            // way, as does one with xmlns. A repeated name is an XML error.
            if (p == before || count == 8 || !name(attribute) || attribute == "xmlns") return false;
            for (size_t i = 0; i < count; ++i)
                if (names[i] == attribute) return false;
            names[count++] = attribute;
            while (p < end && blank(static_cast<unsigned char>(*p))) ++p;
            if (p == end || *p != '=') return false;
            ++p;
            while (p < end && blank(static_cast<unsigned char>(*p))) ++p;
            if (p == end || (*p != '"' && *p != '\'')) return false;
            const char quote = *p++;
            // value() also stops at the end of the text, so p must be tested before the closing
            // quote is passed.
            if (!value(quote, true, text) || p == end) return false;
            ++p;
            // The element may have moved: the list grows only above.
            element& owner = elements_[static_cast<size_t>(at)];
            if (attribute == "group") {
                owner.group = text;
                owner.has_group = true;
            } else if (attribute == "element") {
                owner.element = text;
                owner.has_element = true;
            } else if (attribute == "vr") {
                owner.vr = text;
                owner.has_vr = true;
            }
        }
        if (empty) {
            done = open.empty();
        } else {
            // At most 200 elements can be open at once, which also bounds the recursion of
            // level().
            if (static_cast<int>(open.size()) >= k_deepest) return false;
            open.push_back(at);
        }
    }
    return done;
}

// Appends the children of one element to out_ as a data set; a false abandons the whole read. list
// notes where each element's bytes begin and end, for the sorting below. Each depth has its own
// list, so the call for an item leaves the list of the level above alone. A sequence and its item
// together make one depth, so 200 open elements stay well within the 201 lists that read()
// provides.
bool sr_view_reader::level(int32_t parent, int depth) {
    std::vector<unsigned char>& out = *out_;
    std::vector<entry>& list = entries_[static_cast<size_t>(depth)];
    list.clear();
    const size_t begin = out.size();
    bool ordered = true;
    for (int32_t c = elements_[static_cast<size_t>(parent)].first; c >= 0; c = elements_[static_cast<size_t>(c)].next) {
        const element& e = elements_[static_cast<size_t>(c)];
        uint32_t tag = 0;
        vr code = vr::none;
        const kind k = classify(e, tag, code);
        if (k == kind::skipped) continue;
        if (k != kind::attribute) return false;
        const size_t at = out.size();
        if (code == vr::sq) {
            // The size is not known yet, so sequence and items get the undefined length 0xFFFFFFFF
            // and are closed by delimiters: FFFE,E00D after each item and FFFE,E0DD after the
            // sequence.
            put_header(out, tag, 0xFFFFFFFFu);
            for (int32_t i = e.first; i >= 0; i = elements_[static_cast<size_t>(i)].next) {
                uint32_t item_tag = 0;
                vr item_code = vr::none;
                const kind is = classify(elements_[static_cast<size_t>(i)], item_tag, item_code);
                if (is == kind::skipped) continue;
                if (is != kind::item) return false;
                put_header(out, 0xFFFEE000u, 0xFFFFFFFFu);
                if (!level(i, depth + 1)) return false;
                put_header(out, 0xFFFEE00Du, 0);
            }
            put_header(out, 0xFFFEE0DDu, 0);
        } else {
            // A value's elements go into the data set beside it: the general way.
            if (e.children) return false;
            const std::string_view text = e.text;
            unsigned char bytes[8];
            switch (code) {
            case vr::text:
            case vr::uid: {
                // DICOM values have an even length: ABC is written with length 4 and a space after
                // it, while a UID is filled up with a null byte.
                const bool padded = text.size() % 2 != 0;
                put_header(out, tag, static_cast<uint32_t>(text.size() + (padded ? 1 : 0)));
                out.insert(out.end(), text.begin(), text.end());
                if (padded) out.push_back(code == vr::uid ? '\0' : ' ');
                break;
            }
            case vr::fd:
                put_header(out, tag, 8);
                // A view has no closing null, so strtod() and the strtoul() calls below get a
                // string copy. Text that is no number becomes 0.
                k_little.pack_double(bytes, std::strtod(std::string(text).c_str(), nullptr));
                out.insert(out.end(), bytes, bytes + 8);
                break;
            case vr::fl:
                put_header(out, tag, 4);
                k_little.pack_float(bytes, static_cast<float>(std::strtod(std::string(text).c_str(), nullptr)));
                out.insert(out.end(), bytes, bytes + 4);
                break;
            case vr::long32:
                put_header(out, tag, 4);
                // strtoul() negates in unsigned arithmetic, so signed and unsigned values can
                // share this branch: -1 is written as FF FF FF FF.
                k_little.pack_32(bytes, static_cast<uint32_t>(std::strtoul(std::string(text).c_str(), nullptr, 10)));
                out.insert(out.end(), bytes, bytes + 4);
                break;
            case vr::short16:
                put_header(out, tag, 2);
                k_little.pack_16(bytes,
                                 static_cast<uint16_t>(std::strtoul(std::string(text).c_str(), nullptr, 10)));
                out.insert(out.end(), bytes, bytes + 2);
                break;
            // The continue goes on with the next child and passes the entry below by; no header
            // has been written at this point.
            default:
                // A representation the raw reading stores nothing of.
                continue;
            }
        }
        // With <= a repeated tag also counts as out of order, so it reaches the duplicate check
        // after the sort.
        if (!list.empty() && tag <= list.back().tag) ordered = false;
        list.push_back(entry{tag, at, out.size()});
    }
    if (ordered) return true;
    // Each element goes where the data set's ordered insert puts it; one
    // named twice is replaced or refused there: the general way.
    std::stable_sort(list.begin(), list.end(), [](const entry& a, const entry& b) { return a.tag < b.tag; });
    for (size_t i = 1; i < list.size(); ++i)
        if (list[i].tag == list[i - 1].tag) return false;
    // The elements are copied back from a snapshot, since new places overlap old ones. Entry
    // offsets count from the start of out, so begin is taken off: with begin 100, an entry at 120
    // lies at 20 in sorted_. Nested data sets are already in order and move as part of their
    // sequence.
    sorted_.assign(out.begin() + static_cast<std::ptrdiff_t>(begin), out.end());
    size_t to = begin;
    for (const entry& e : list) {
        std::memcpy(out.data() + to, sorted_.data() + (e.begin - begin), e.end - e.begin);
        to += e.end - e.begin;
    }
    return true;
}

// On false, out is either untouched or partly filled and must not be used. rows_ is empty just
// when set_tables() has not run, because that call adds at least the thumbnail row.
bool sr_view_reader::read(std::string_view text, std::vector<unsigned char>& out) {
    if (rows_.empty() || !parse(text) || elements_.empty()) return false;
    // Sized before the walk, because level() holds references into entries_ across its recursive
    // calls and a resize would break them.
    if (entries_.size() < static_cast<size_t>(k_deepest) + 1) entries_.resize(static_cast<size_t>(k_deepest) + 1);
    out.clear();
    out_ = &out;
    // Element 0 is the root, whose children form the outermost data set; an empty root gives true
    // and no bytes.
    const bool ok = level(0, 0);
    out_ = nullptr;
    return ok;
}
