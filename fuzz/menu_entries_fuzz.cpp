// The menus' entry texts from any bytes: the first line is the item list
// (names split at commas), the next lines the patient's and the study's
// values (names, dates, times, person names, long texts). Every entry is
// built or refused for an unknown name; a built one starts each value
// with a blank.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/qdz_attribute.h"
#include "shell/seam/string_table.h"
#include "study/patient_tree.h"
#include "study/study_tree.h"
#include "tools/main_window/menu_entries.h"

namespace {

// The values the lines fill, in order.
const char* const k_fields[][2] = {
    {"patient", "patient_name"},     {"patient", "patient_id"},           {"patient", "patient_birth_date"},
    {"patient", "patient_sex"},      {"study", "study_date"},             {"study", "study_time"},
    {"study", "referring_physician_name"}, {"study", "requesting_physician"}, {"study", "study_description"},
    {"study", "status"},             {"study", "accession_number"},
};
constexpr int k_field_count = sizeof k_fields / sizeof k_fields[0];

// Declares the attributes that the target sets by name: the table's texts, then two numbers in the
// two extra rows. Returns true only if the dictionary accepts the rows.
bool load_dictionary() {
    std::vector<qdz_dictionary_row> rows(k_field_count + 2);
    // Zeroing leaves every field not set below at zero.
    std::memset(rows.data(), 0, rows.size() * sizeof rows[0]);
    for (int i = 0; i < k_field_count; ++i) {
        std::strcpy(rows[i].attribute_class, k_fields[i][0]);
        std::strcpy(rows[i].attribute_name, k_fields[i][1]);
        std::strcpy(rows[i].attribute_type, "STRING");
        rows[i].attribute_length = 256;
    }
    const char* numbers[2] = {"study_ref", "date_time_verified"};
    for (int i = 0; i < 2; ++i) {
        std::strcpy(rows[k_field_count + i].attribute_class, "study");
        std::strcpy(rows[k_field_count + i].attribute_name, numbers[i]);
        std::strcpy(rows[k_field_count + i].attribute_type, "LONG");
        rows[k_field_count + i].attribute_length = 4;
    }
    // Dates follow this fixed day-first pattern, whatever the machine's settings.
    set_date_pattern_source([] { return std::string("dd/MM/yyyy"); });
    return qdz_object_attribute_class::load_attribute_rows(rows.data(), static_cast<int>(rows.size()), 1) == 0;
}

// Keeps empty pieces, so "a,,b" gives three and "a," gives two. Even an empty text gives one empty
// piece, which is why the target may read lines[0] without checking the count.
std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> out;
    size_t from = 0;
    while (true) {
        const size_t end = text.find(at, from);
        out.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos) return out;
        from = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    // Loaded once for the whole run; a failure aborts, because without the dictionary the results
    // below would mean nothing.
    static bool loaded = load_dictionary();
    (void)quiet;
    if (!loaded) std::abort();
    // The explicit size keeps zero bytes in the text here, but names and values are later passed
    // on as C strings and so end at their first zero byte.
    const std::vector<std::string> lines = split(std::string(reinterpret_cast<const char*>(data), size), '\n');
    std::vector<norva_string_class> items;
    // Empty names are dropped, so a first line such as ",," leaves no items, the case that must
    // give an empty text below.
    for (const std::string& name : split(lines[0], ','))
        if (!name.empty()) items.emplace_back(name.c_str());
    qdz_object_class patient_row, study_row;
    // Stops at the shorter of table and input: five lines fill just the four patient values,
    // further lines beyond the table are ignored, and an empty line still sets its value, to an
    // empty text.
    for (int i = 0; i < k_field_count && i + 1 < static_cast<int>(lines.size()); ++i)
        (std::strcmp(k_fields[i][0], "patient") == 0 ? patient_row : study_row)
            .set_attribute_by_name(k_fields[i][0], k_fields[i][1], lines[i + 1].c_str());
    study_row.set_attribute_by_name("study", "date_time_verified", 1L);
    patient_tree_ref patient(new patient_tree_class(patient_row));
    study_tree_ref study(new study_tree_class(study_row));
    // Both kinds are built from the same rows and items, each into a fresh text.
    for (menu_entry_kind kind : {STUDY_MENU_ENTRY, PATIENT_MENU_ENTRY}) {
        norva_string_class out;
        const int rc = build_menu_entry_text("fuzz", kind, items, patient.get(), study.get(), out);
        // Only two answers are allowed, 0 for a built text and -1 for a refused one. The text is
        // checked only when it was built.
        if (rc != 0 && rc != -1) std::abort();
        // Holds even when every value is empty: one accepted item is enough to require the leading
        // blank.
        if (rc == 0 && !items.empty() && out.text()[0] != ' ') std::abort();
        if (rc == 0 && items.empty() && out.length() != 0) std::abort();
    }
    return 0;
}
