// What a drop on the teaching-file and rounds controls carries: the station's
// drag texts in 16-bit characters with their 2-byte zero (offered under
// CF_TEXT all the same), read back into what they name. Anything else, or
// more than a drop may hold, is refused with the reason.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hosted {
namespace teach {

// Past these a drop is refused whole rather than cut.
constexpr size_t k_max_drop_bytes = 1 << 20;
constexpr size_t k_max_drop_uids = 4096;

// The entry levels of a teaching file, as stored.
constexpr const char k_level_image[] = "IMAGE";
constexpr const char k_level_series[] = "SERIES";
constexpr const char k_level_study[] = "STUDY";

struct teaching_drop {
    std::string level;              // one of the k_level_ texts
    std::vector<std::string> uids;  // in the order dragged, each once
};

// A rounds drop: a study by its UID, or a snapshot's document.
struct rond_drop {
    std::string study_uid;
    std::string snapshot_xml;
};

// The text of the block: 0, or -1 with why set (odd, unterminated,
// oversized or not UTF-16).
int drop_text(const uint8_t* bytes, size_t size, std::string* text, std::string* why);

// A DICOM UID: 1 to 64 digits and dots, no empty component.
bool is_uid(const std::string& text);

// "Display+Image~Finder~" uid ["\" uid ...], "Display+Series~Finder~" uid
// or "Display+Study~Finder~" uid: 0, or -1 with why set.
int parse_teaching_drop(const uint8_t* bytes, size_t size, teaching_drop* out, std::string* why);

// "WORKLIST~DISPLAY~" uid or "SNAPSHOT~" document: 0, or -1 with why set.
int parse_rond_drop(const uint8_t* bytes, size_t size, rond_drop* out, std::string* why);

}  // namespace teach
}  // namespace hosted
