// Description protocols over any entry, modalities, descriptions and hanging
// attributes: the series and image orders are always a permutation of the
// views, and the strict form only adds placeholders, each named by an
// expected description.
#include "fuzz/fuzz_quiet.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/engine/description_protocols.h"
#include "fuzz/study_fuzz_dictionary.h"
#include "study/image_tree.h"
#include "study/series_tree.h"

namespace {
namespace wk = qdz_well_known;

// Adds the one attribute that the target sets by name on its images,
// object_detail.hanging_protocol, to the image dictionary.
bool load_dictionary() {
    const qdz_dictionary_row extra[] = {
        rq_fuzz_dictionary_row("object_detail", "hanging_protocol", "STRING", 64, 0, "", ""),
    };
    return rq_fuzz_load_image_dictionary(extra, 1);
}

struct reader {
    const uint8_t* data;
    size_t size;
    // A drained reader goes on answering 0, so even an empty input gives a complete, repeatable
    // run.
    uint8_t next() {
        if (!size) return 0;
        --size;
        return *data++;
    }
    // Short texts over letters that overlap, blanks and case.
    std::string text() {
        // The terminating NUL is left out of the choice by "sizeof letters - 1", which is 8. Texts
        // have 0 to 5 letters, so equal and overlapping descriptions come up often.
        static const char letters[] = "T12 aAxX";
        std::string out;
        for (uint8_t n = next() % 6; n > 0; --n) out += letters[next() % (sizeof letters - 1)];
        return out;
    }
};

// Compares the sorted view pointers of both lists, so a lost, repeated or foreign view aborts
// while any order passes.
void check_permutation(const view_vector& before, const view_vector& after, bool placeholders) {
    std::vector<const view_controller_class*> a, b;
    for (const view_controller_ref& v : before) a.push_back(v.get());
    for (const view_controller_ref& v : after) {
        // Both tests are needed: an ordinary view may have no model either, and such a view must
        // still be counted.
        if (placeholders && !v->get_model() && dynamic_cast<const placeholder_view_class*>(v.get())) continue;
        b.push_back(v.get());
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    static bool loaded = load_dictionary();
    (void)quiet;
    // Without the dictionary the named attribute could not be relied on, so a failed load ends the
    // run instead of testing nothing.
    if (!loaded) std::abort();
    reader in{data, size};
    hanging_protocol_entry entry;
    // About one position in three gets a description, which may be empty. Once the input is
    // drained, each remaining position gets an empty one.
    for (int p = 0; p < HANGING_PROTOCOL_POSITIONS; ++p)
        if (in.next() % 3 == 0) entry.set_description(p, in.text().c_str());
    static const char* const modalities[] = {"CT", "MR", "mr", "CR", "DX", "dr", ""};
    // From 0 to 11 views, so empty lists are sorted as well.
    const int count = in.next() % 12;
    view_vector series_views, image_views;
    for (int i = 0; i < count; ++i) {
        qdz_object_class series_row;
        series_row.set_attribute(wk::series.modality, modalities[in.next() % 7]);
        series_row.set_attribute(wk::series.series_description, in.text().c_str());
        series_tree_ref series(new series_tree_class(series_row));
        qdz_object_class image_row;
        image_tree_ref image(new image_tree_class(image_row));
        image->set_attribute_by_name("object_detail", "hanging_protocol", in.text().c_str());
        image->set_series_description(in.text().c_str());
        image->set_view_position(in.next() % 4);
        // One image in four stays outside the series, leaving an image without a parent and a
        // series without a child.
        if (in.next() % 4) series->add_child_to_tail(image);
        series->set_view_position(in.next() % 4);
        series_views.push_back(view_controller_ref(new series_view_controller_class(series)));
        // One view in five has no image behind it, and the protocols must keep it in the list all
        // the same.
        image_views.push_back(view_controller_ref(in.next() % 5 ? new view_controller_class(image)
                                                                : new view_controller_class(nullptr)));
    }
    // Each protocol reorders a fresh copy, so the original list stays as the reference for the
    // check.
    view_vector v = series_views;
    series_hanging_protocol_based_on_series_description(entry).apply(v);
    check_permutation(series_views, v, false);
    v = image_views;
    image_hanging_protocol_based_on_series_description(entry).apply(v);
    check_permutation(image_views, v, false);
    v = image_views;
    strict_image_hanging_protocol_based_on_series_description strict(entry);
    strict.apply(v);
    check_permutation(image_views, v, true);
    // At most one placeholder for each ranked description: 4 views and 3 descriptions may give no
    // more than 7 entries.
    if (v.size() > image_views.size() + strict.table.description_ranks.size()) std::abort();
    return 0;
}
