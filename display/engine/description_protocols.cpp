/*
 * Orders the views of studies, series and images by giving each view a three-part key and sorting
 * on it, either by a bookmark's study positions or by the rank of a description in a
 * hanging-protocol entry. A description_table is built once from the entry with its texts
 * normalised, and the key functions normalise a series' or image's text the same way to look up
 * its rank. Apply sorts a whole vector, while is_before compares two views by the same keys. Two
 * forms go further: an MR front series hangs by substrings, and the strict image form adds
 * placeholders after the sort.
 */
#include "display/engine/description_protocols.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <tuple>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/views/view_controllers.h"
#include "study/image_tree.h"
#include "study/series_tree.h"
#include "study/study_tree.h"

namespace {
// The text trimmed and upper case into out, whose storage a sort reuses.
void normalise_into(const char* text, std::string& out) {
    out.clear();
    if (!text) return;
    const char* end = text + std::strlen(text);
    while (text < end && *text == ' ') ++text;
    while (end > text && end[-1] == ' ') --end;
    for (; text < end; ++text) out += static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}
}  // namespace

std::string normalise_hanging_description(const char* text) {
    std::string s;
    normalise_into(text, s);
    return s;
}

namespace {

// Before-keys: the group (0 placed by the protocol, 1 not, 2 no model), the
// rank inside group 0, then the model's order.
typedef std::tuple<int32_t, int32_t, int32_t> sort_key;

// Keys and places are sorted, the views moved once after: the index ends
// each key, so equal keys keep their order.
template <class KeyOf>
void sort_by_keys(view_vector& views, KeyOf key_of) {
    std::vector<std::pair<sort_key, size_t>> keyed;
    keyed.reserve(views.size());
    for (size_t i = 0; i < views.size(); ++i) keyed.emplace_back(key_of(views[i]), i);
    std::sort(keyed.begin(), keyed.end());
    view_vector sorted;
    sorted.reserve(views.size());
    for (const auto& k : keyed) sorted.push_back(std::move(views[k.second]));
    views.swap(sorted);
}

bool modality_is(const char* modality, const char* wanted) { return modality && strcasecmp(modality, wanted) == 0; }

// CR, DR or DX, in any case: the series that hang by their images.
bool projection_modality(const char* m) {
    // Exactly two characters pass. The tests run left to right, so a shorter text stops at its
    // terminator before a later character is read.
    if (!m || !m[0] || !m[1] || m[2]) return false;
    const char a = static_cast<char>(std::toupper(static_cast<unsigned char>(m[0])));
    const char b = static_cast<char>(std::toupper(static_cast<unsigned char>(m[1])));
    return (a == 'C' && b == 'R') || (a == 'D' && (b == 'R' || b == 'X'));
}

sort_key unplaced(const view_controller_ref& v) {
    if (!v || !v->get_model()) return sort_key(2, 0, 0);
    return sort_key(1, 0, v->get_model()->get_view_position());
}

// A null bookmark, or a view the bookmark does not hold, takes the unplaced key. With position 1
// for X and 0 for Y, the keys (0, 1, ..) and (0, 0, ..) put Y first, and an unheld view in group 1
// follows both.
sort_key bookmark_key(const snapshot_navigate_ref& bookmark, const view_controller_ref& v) {
    int32_t position = 0;
    if (bookmark && v && v->get_model() && bookmark_position(*bookmark, v, position) == 0)
        return sort_key(0, position, v->get_model()->get_view_position());
    return unplaced(v);
}

series_tree_class* series_of(const view_controller_ref& v) {
    return v ? dynamic_cast<series_tree_class*>(v->get_model().get()) : nullptr;
}
image_tree_class* image_of(const view_controller_ref& v) {
    return v ? dynamic_cast<image_tree_class*>(v->get_model().get()) : nullptr;
}

std::string hanging_attribute(image_tree_class& image) {
    const char* text = image.get_string_attribute_by_name("object_detail", "hanging_protocol");
    return text ? text : "";
}

// The series' hanging description: the controller's (MR and XA ones are
// made from the images) kept in holder, or its own description without a
// controller.
const char* hanging_description(series_tree_class& series, norva_string_class& holder) {
    // The returned pointer leads into holder, so holder must outlive its use and stay unchanged
    // meanwhile.
    if (image_controller_class* c = the_image_controller()) {
        c->lookup_series_description(series_tree_ref(&series), holder);
        return holder.c_str();
    }
    const char* text = series.get_series_description();
    return text ? text : "";
}

const char* series_description(series_tree_class& series) {
    const char* text = series.get_series_description();
    return text ? text : "";
}

std::string upper(const std::string& text) {
    std::string s = text;
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

int bookmark_position(const snapshot_navigate_data_class& bookmark, const view_controller_ref& view, int32_t& out) {
    study_tree_class* study = view ? dynamic_cast<study_tree_class*>(view->get_model().get()) : nullptr;
    if (!study || !study->get_study_uid()) return -1;
    return bookmark.get_study_position(study->get_study_uid(), out);
}

void apply_bookmark_order(const snapshot_navigate_ref& bookmark, view_vector& views) {
    sort_by_keys(views, [&bookmark](const view_controller_ref& v) { return bookmark_key(bookmark, v); });
}

// Without the index that sort_by_keys adds, two views with equal keys are neither before the
// other, as a strict order needs.
bool bookmark_before(const snapshot_navigate_ref& bookmark, const view_controller_ref& a,
                     const view_controller_ref& b) {
    return bookmark_key(bookmark, a) < bookmark_key(bookmark, b);
}

// For the positions "T1", "", " t1 ", "T2", descriptions becomes T1, T1, T2 and the ranks are T1 =
// 1 and T2 = 2: the empty position uses up no rank, and the second T1 overwrites the rank 0 of the
// first.
description_table::description_table(const hanging_protocol_entry& entry) {
    for (int32_t p = 0; p < HANGING_PROTOCOL_POSITIONS; ++p) {
        const char* text = entry.series_description[p];
        if (!text[0]) continue;
        descriptions.push_back(normalise_hanging_description(text));
        description_ranks[descriptions.back()] = static_cast<int32_t>(descriptions.size() - 1);
    }
}

int description_table::rank_of_text(const char* text, std::string& scratch) const {
    normalise_into(text, scratch);
    return rank_of(scratch);
}

int description_table::rank_of(const std::string& normalised) const {
    auto it = description_ranks.find(normalised);
    return it == description_ranks.end() ? -1 : it->second;
}

bool description_table::same_ranks(const description_table& other) const {
    return description_ranks == other.description_ranks;
}

namespace {

// scratch: the normalised text's storage, reused over a sort.
sort_key series_key(const description_table& table, const view_controller_ref& v, std::string& scratch) {
    // With T2 at rank 2, a T2 series at model position 5 has the key (0, 2, 5) and comes before an
    // unmatched one at position 0, whose key is (1, 0, 0).
    series_tree_class* series = series_of(v);
    if (!series) return sort_key(2, 0, 0);
    const int32_t order = series->get_view_position();
    if (table.description_ranks.empty()) return sort_key(0, 0, order);
    const char* modality = series->get_series_modality();
    image_tree_ref first;
    // The first image's attribute is asked before the description for these modalities. When it is
    // empty or not in the table, the series description below still gets its chance.
    if (projection_modality(modality) && series->get_first_image(first) == 0 && first) {
        const std::string attribute = hanging_attribute(*first);
        const int rank = attribute.empty() ? -1 : table.rank_of_text(attribute.c_str(), scratch);
        if (rank >= 0) return sort_key(0, rank, order);
    }
    norva_string_class holder;
    int rank = table.rank_of_text(hanging_description(*series, holder), scratch);
    // The MR description from the controller may miss the table, so the series' own one is tried
    // as well. MR series come here through is_before, or through apply when the front view is not
    // MR.
    if (rank < 0 && modality && strcmp(modality, "MR") == 0)
        rank = table.rank_of_text(series_description(*series), scratch);
    return rank >= 0 ? sort_key(0, rank, order) : sort_key(1, 0, order);
}

// The image's own attribute outweighs its series: an attribute that is set but not in the table
// leaves the image unplaced, and the series description counts only when the attribute is empty.
sort_key image_key(const description_table& table, const view_controller_ref& v, std::string& scratch) {
    image_tree_class* image = image_of(v);
    if (!image) return sort_key(2, 0, 0);
    const int32_t order = image->get_view_position();
    if (table.description_ranks.empty()) return sort_key(0, 0, order);
    const std::string attribute = hanging_attribute(*image);
    int rank = table.rank_of_text(attribute.c_str(), scratch);
    if (rank < 0 && attribute.empty()) rank = table.rank_of_text(image->get_series_description().c_str(), scratch);
    return rank >= 0 ? sort_key(0, rank, order) : sort_key(1, 0, order);
}

}  // namespace

series_hanging_protocol_based_on_series_description::series_hanging_protocol_based_on_series_description(
    const hanging_protocol_entry& entry)
    : series_hanging_protocol_base_class(series_description_protocol_name), table(entry) {}

bool series_hanging_protocol_based_on_series_description::is_same_as(const hanging_protocol_base_class& other) const {
    const auto* o = dynamic_cast<const series_hanging_protocol_based_on_series_description*>(&other);
    return o && name == other.get_name() && table.same_ranks(o->table);
}

void series_hanging_protocol_based_on_series_description::apply(view_vector& views) const {
    // The front view speaks for the whole vector. An empty vector, or a front view without a
    // series, takes the sort below.
    series_tree_class* first = views.empty() ? nullptr : series_of(views.front());
    if (first && modality_is(first->get_series_modality(), "MR")) {
        norva_log_debug() << "series_view_controller_class::rebuild_view_if_needed"
                          << " : using apply_protocol_with_repeats to hang series" << norva_log_eol;
        apply_protocol_with_repeats(views);
        return;
    }
    std::string scratch;
    sort_by_keys(views, [this, &scratch](const view_controller_ref& v) { return series_key(table, v, scratch); });
}

// Whole descriptions are compared here for MR series too; substring matching plays no part.
bool series_hanging_protocol_based_on_series_description::is_before(const view_controller_ref& a,
                                                                    const view_controller_ref& b) const {
    std::string scratch;
    return series_key(table, a, scratch) < series_key(table, b, scratch);
}

// Views before next are settled and not looked at again, so a series goes to the first description
// it contains, and a repeated description finds nothing left. The swaps disturb the rest: if only
// R of P, Q, R matches, the result is R, Q, P.
void series_hanging_protocol_based_on_series_description::apply_protocol_with_repeats(view_vector& views) const {
    size_t next = 0;
    const size_t end = views.size();
    for (const std::string& d : table.descriptions) {
        for (size_t i = next; i < end; ++i) {
            series_tree_class* series = series_of(views[i]);
            if (!series) continue;
            norva_string_class holder;
            if (!std::strstr(hanging_description(*series, holder), d.c_str()) &&
                !std::strstr(series_description(*series), d.c_str()))
                continue;
            std::swap(views[i], views[next]);
            ++next;
        }
    }
}

image_hanging_protocol_based_on_series_description::image_hanging_protocol_based_on_series_description(
    const hanging_protocol_entry& entry)
    : image_hanging_protocol_based_on_series_description(image_description_protocol_name, entry) {}

image_hanging_protocol_based_on_series_description::image_hanging_protocol_based_on_series_description(
    const char* class_name, const hanging_protocol_entry& entry)
    : image_hanging_protocol_base_class(class_name), table(entry) {}

bool image_hanging_protocol_based_on_series_description::is_same_as(const hanging_protocol_base_class& other) const {
    // The strict form derives from this class and passes the cast as well; the name keeps the two
    // apart.
    const auto* o = dynamic_cast<const image_hanging_protocol_based_on_series_description*>(&other);
    return o && name == other.get_name() && table.same_ranks(o->table);
}

void image_hanging_protocol_based_on_series_description::apply(view_vector& views) const {
    std::string scratch;
    sort_by_keys(views, [this, &scratch](const view_controller_ref& v) { return image_key(table, v, scratch); });
}

bool image_hanging_protocol_based_on_series_description::is_before(const view_controller_ref& a,
                                                                   const view_controller_ref& b) const {
    std::string scratch;
    return image_key(table, a, scratch) < image_key(table, b, scratch);
}

strict_image_hanging_protocol_based_on_series_description::
    strict_image_hanging_protocol_based_on_series_description(const hanging_protocol_entry& entry)
    : image_hanging_protocol_based_on_series_description(strict_image_description_protocol_name, entry) {}

// Walks cells and ranks together after the sort. With the texts CC and MLO and a single MLO image,
// k = 0 finds no CC and inserts its placeholder; k = 1 then finds the image, giving placeholder
// CC, MLO.
void strict_image_hanging_protocol_based_on_series_description::apply(view_vector& views) const {
    image_hanging_protocol_based_on_series_description::apply(views);
    // The text of each rank; a rank a later duplicate took has none.
    std::vector<const std::string*> by_rank(table.description_ranks.size(), nullptr);
    for (const auto& r : table.description_ranks)
        if (r.second < static_cast<int32_t>(by_rank.size())) by_rank[r.second] = &r.first;
    for (size_t k = 0; k < by_rank.size(); ++k) {
        // A text of blanks alone normalises to the empty string, which names no image to wait for.
        if (!by_rank[k] || by_rank[k]->empty()) continue;
        const std::string& d = *by_rank[k];
        const view_controller_ref placeholder(new placeholder_view_class(d));
        // Skipped ranks can leave k beyond the end, where an insert at k would be invalid, so the
        // placeholder is appended.
        if (k >= views.size()) {
            views.push_back(placeholder);
            continue;
        }
        image_tree_class* image = image_of(views[k]);
        // d is upper case, so both texts are raised before the search. Containing d is enough
        // here, while the sort's rank needs the whole text to match.
        if (image && (upper(hanging_attribute(*image)).find(d) != std::string::npos ||
                      upper(image->get_series_description().c_str()).find(d) != std::string::npos))
            continue;
        // The view that stood in cell k moves to k + 1 and is tested against the next description
        // in the next round.
        views.insert(views.begin() + static_cast<std::ptrdiff_t>(k), placeholder);
    }
}

void install_description_protocols() {
    get_view_services().description_protocol = [](const char* name,
                                                   const hanging_protocol_entry& entry) -> hanging_protocol_ref {
        // A null or unknown name gives an empty reference, which the caller must test for. Names
        // are compared exactly, case included.
        if (!name) return hanging_protocol_ref();
        if (strcmp(name, series_description_protocol_name) == 0)
            return hanging_protocol_ref(new series_hanging_protocol_based_on_series_description(entry));
        if (strcmp(name, image_description_protocol_name) == 0)
            return hanging_protocol_ref(new image_hanging_protocol_based_on_series_description(entry));
        if (strcmp(name, strict_image_description_protocol_name) == 0)
            return hanging_protocol_ref(new strict_image_hanging_protocol_based_on_series_description(entry));
        return hanging_protocol_ref();
    };
}
