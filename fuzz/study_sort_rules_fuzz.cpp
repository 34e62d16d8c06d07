// A station's sort rule as any bytes: the XML is parsed into a rule or
// refused, and a rule sorts a small study by its keys (taken from the same
// bytes) without losing or repeating a node.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <set>
#include <string>

#include "archive/qdz_attribute.h"
#include "study/study_sorting.h"
#include "study/study_tree.h"

namespace {

// A dictionary of the keys the rules name, loaded once.
bool load_dictionary() {
    static const char* const names[][3] = {{"object", "image_number", "STRING"},
                                           {"object_detail", "acquisition_number", "STRING"},
                                           {"object", "norva_rotation", "LONG"},
                                           {"series", "series_number", "STRING"}};
    qdz_dictionary_row rows[4];
    std::memset(rows, 0, sizeof rows);
    for (int i = 0; i < 4; ++i) {
        std::strcpy(rows[i].attribute_class, names[i][0]);
        std::strcpy(rows[i].attribute_name, names[i][1]);
        std::strcpy(rows[i].attribute_type, names[i][2]);
        rows[i].attribute_length = 16;
    }
    return qdz_object_attribute_class::load_attribute_rows(rows, 4, 1) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    static bool loaded = load_dictionary();
    (void)quiet;
    if (!loaded) std::abort();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // The XML up to the first NUL; the bytes after it are the study's key texts.
    const size_t split = bytes.find('\0');
    const std::string xml = bytes.substr(0, split);
    const std::string keys = split == std::string::npos ? std::string() : bytes.substr(split + 1);

    study_sorting_class sorting;
    study_sort_rule_ref rule = study_sorting_class::parse_sort_rule("S", xml.c_str());
    if (!rule) return 0;
    if (rule->series_attribute <= 0 && rule->image_attribute <= 0) std::abort();

    qdz_object_class study_row;
    study_tree_ref study(new study_tree_class(study_row));
    std::set<base_tree_class*> images;
    size_t at = 0;
    for (int s = 0; s < 3; ++s) {
        qdz_object_class series_row;
        series_tree_ref series(new series_tree_class(series_row));
        for (int i = 0; i < 4 && at < keys.size(); ++i) {
            const size_t length = std::min<size_t>(static_cast<unsigned char>(keys[at]) % 8, keys.size() - at - 1);
            const std::string text = keys.substr(at + 1, length);
            at += length + 1;
            qdz_object_class row;
            for (int32_t attribute : {rule->image_attribute, rule->series_attribute})
                if (attribute > 0) row.set_attribute(attribute, text.c_str());
            image_tree_ref image(new image_tree_class(row));
            series->add_image_to_tail(image);
            images.insert(image.get());
        }
        study->add_series_to_tail(series);
    }
    // A rule list of one through the public entry.
    sorting.add_sort_rule(rule);
    sorting.sort_study_for_station(study, "s");
    std::set<base_tree_class*> seen;
    for (int32_t s = 0; s < study->get_number_of_children(); ++s) {
        base_tree_class* series = study->child_at(s);
        for (int32_t i = 0; i < series->get_number_of_children(); ++i) {
            base_tree_class* image = series->child_at(i);
            if (image->position() != i || !seen.insert(image).second) std::abort();
        }
    }
    if (seen != images) std::abort();
    return 0;
}
