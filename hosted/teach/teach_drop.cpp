/*
 * Turns the raw bytes of a drop into the studies, series, images or snapshot they name. Both
 * parsers first decode the block with drop_text, then match the leading text and check what
 * follows it. The result is built in a local and moved to out at the end, so a refused drop leaves
 * out unchanged and puts the reason in why.
 */
#include "hosted/teach/teach_drop.h"

#include <algorithm>
#include <cstring>

#include "port/core/unicode.h"

namespace hosted {
namespace teach {

namespace {

// A text shorter than head compares unequal, so no length test is needed first.
bool starts_with(const std::string& text, const char* head) {
    return text.compare(0, std::strlen(head), head) == 0;
}

// A dropped text as a reason quotes it: cut, and no control character to
// break the log's lines.
std::string quoted(const std::string& text) {
    std::string out = text.substr(0, 64);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return "\"" + out + "\"";
}

}  // namespace

int drop_text(const uint8_t* bytes, size_t size, std::string* text, std::string* why) {
    // The 2 extra bytes leave room for the zero unit: with the limit of 1048576, a block of up to
    // 1048578 bytes passes. This test comes before the null test because the drop handler passes
    // no bytes but the true size for an oversized block.
    if (size > k_max_drop_bytes + 2) {
        *why = "a drop of " + std::to_string(size) + " bytes, past " + std::to_string(k_max_drop_bytes);
        return -1;
    }
    if (!bytes || size < 2) {
        *why = "an empty drop";
        return -1;
    }
    std::u16string units;
    size_t at = 0;
    // Units are little-endian: 41 00 00 00 reads as "A" and stops at the zero. What follows the
    // zero is ignored, as a memory block may be larger than its text.
    for (; at + 1 < size; at += 2) {
        const char16_t unit = static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
        if (!unit) break;
        units.push_back(unit);
    }
    // A break on the zero leaves at inside the block; reaching the end means no zero was found.
    // The bytes 41 00 alone end with at = 2 and are refused.
    if (at + 1 >= size) {
        *why = "a drop without its 16-bit zero";
        return -1;
    }
    bool clean = true;
    *text = port::utf8_of(units, &clean);
    if (!clean) {
        *why = "a drop that is no 16-bit text";
        return -1;
    }
    return 0;
}

// "1.2.840" passes, while "1..2", ".1" and "1." fail. A leading zero in a component, as in "1.02",
// is not refused.
bool is_uid(const std::string& text) {
    if (text.empty() || text.size() > 64 || text.front() == '.' || text.back() == '.') return false;
    char last = 0;
    for (char c : text) {
        if (c != '.' && (c < '0' || c > '9')) return false;
        if (c == '.' && last == '.') return false;
        last = c;
    }
    return true;
}

int parse_teaching_drop(const uint8_t* bytes, size_t size, teaching_drop* out, std::string* why) {
    std::string text;
    if (drop_text(bytes, size, &text, why) != 0) return -1;
    static const struct {
        const char* head;
        const char* level;
        bool many;
    } kinds[] = {{"Display+Image~Finder~", k_level_image, true},
                 {"Display+Series~Finder~", k_level_series, false},
                 {"Display+Study~Finder~", k_level_study, false}};
    for (const auto& kind : kinds) {
        if (!starts_with(text, kind.head)) continue;
        teaching_drop drop;
        drop.level = kind.level;
        const std::string rest = text.substr(std::strlen(kind.head));
        size_t from = 0;
        while (true) {
            // Only image drops are split at backslashes. For a series or study the whole rest is
            // one UID, so a second one after a backslash fails is_uid.
            const size_t end = kind.many ? rest.find('\\', from) : std::string::npos;
            const std::string uid = rest.substr(from, end == std::string::npos ? std::string::npos : end - from);
            if (!is_uid(uid)) {
                *why = "a drop naming " + quoted(uid) + ", which is no UID";
                return -1;
            }
            // "1.2\1.3\1.2" gives two UIDs in first-seen order. The limit below therefore counts
            // distinct UIDs.
            if (std::find(drop.uids.begin(), drop.uids.end(), uid) == drop.uids.end()) drop.uids.push_back(uid);
            if (drop.uids.size() > k_max_drop_uids) {
                *why = "a drop of more than " + std::to_string(k_max_drop_uids) + " UIDs";
                return -1;
            }
            // Tested after the UID is taken, so the last piece is included. A trailing backslash
            // leads to one more, empty piece, which is_uid refuses.
            if (end == std::string::npos) break;
            from = end + 1;
        }
        *out = std::move(drop);
        return 0;
    }
    *why = "a drop that names no image, series or study";
    return -1;
}

int parse_rond_drop(const uint8_t* bytes, size_t size, rond_drop* out, std::string* why) {
    std::string text;
    if (drop_text(bytes, size, &text, why) != 0) return -1;
    static const char study[] = "WORKLIST~DISPLAY~", snapshot[] = "SNAPSHOT~";
    rond_drop drop;
    if (starts_with(text, study)) {
        // sizeof counts the closing zero of the array, hence the - 1: 18 - 1 skips the 17
        // characters of the head.
        drop.study_uid = text.substr(sizeof study - 1);
        if (!is_uid(drop.study_uid)) {
            *why = "a drop naming " + quoted(drop.study_uid) + ", which is no study UID";
            return -1;
        }
    } else if (starts_with(text, snapshot)) {
        drop.snapshot_xml = text.substr(sizeof snapshot - 1);
        // Just the first character is checked here; the document is not parsed.
        if (drop.snapshot_xml.empty() || drop.snapshot_xml.front() != '<') {
            *why = "a snapshot drop without its document";
            return -1;
        }
    } else {
        *why = "a drop that names no study or snapshot";
        return -1;
    }
    *out = std::move(drop);
    return 0;
}

}  // namespace teach
}  // namespace hosted
