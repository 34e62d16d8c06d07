// Regrouping a study's series: the series of a modality that comes as many
// series merge into one (two when single- and multi-frame images mix), and
// the CT studies of the PQ scanner models merge by series time. It is the
// last step of the completion's set-up (setup_series_and_images_for_study),
// before the station's sort; nothing is written to the database.
#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "port/core/clock.h"
#include "study/study_tree.h"

namespace {
namespace wk = qdz_well_known;

const char k_name[] = "study_tree_class::manage_series_regrouping";

// A text read the way "%d" reads it: its leading number, else 0.
int32_t text_number(const char* text) { return norva_string_class(text).to_int(); }

// A number made only of digits and blanks (an empty one too).
bool is_plain_number(const char* number) { return std::strspn(number, "0123456789 ") == std::strlen(number); }

// The model key is the model name's first four characters.
bool is_pq_model(const char* model_name) {
    char key[5] = {};
    std::strncpy(key, model_name, 4);
    const norva_string_class text(key);
    return text == "PQ50" || text == "PQ20";
}

void log_timing(uint64_t start_ms) {
    norva_log_stream_class& stream = study_get_services().timing_switch ? norva_log_audit() : norva_log_service();
    stream << k_name << ":(series regrouping time): TIME " << static_cast<unsigned long long>(port::monotonic_ms() - start_ms)
           << norva_log_eol;
}

// A series' images in the order of its walk: children, then hidden images.
// Read from the two lists directly, so an image standing in both cannot
// turn the walk back on itself.
void collect_walk(series_tree_class& series, std::vector<image_tree_ref>& out) {
    for (int32_t i = 0; i < series.get_number_of_children(); ++i) {
        image_tree_ref image = tree_cast<image_tree_class>(base_tree_ref(series.child_at(i)));
        if (image) out.push_back(image);
    }
    out.insert(out.end(), series.hidden_list.begin(), series.hidden_list.end());
}

// How a merged series takes an image: with a PQ key plain numbers go in by
// number and the others at the tail; otherwise DF images go in by number.
class image_placement {
public:
    image_placement(int pq_key, const norva_string_class& modality) : pq_key_(pq_key), df_(modality == "DF") {}

    int place(series_tree_class& series, image_tree_ref image) const {
        const bool by_number = pq_key_ ? is_plain_number(image->get_image_number()) : df_;
        // Without the same-image lookup: frames of one object share their
        // reference and would be handed back instead of placed, and lost.
        const int status = by_number ? series.add_image(image, 0) : series.add_image_to_tail(image);
        if (status != 0) norva_log_error() << k_name << ": could not add image" << norva_log_eol;
        return status != 0 ? -1 : 0;
    }
    int place_all(series_tree_class& series, const std::vector<image_tree_ref>& images) const {
        for (const image_tree_ref& image : images)
            if (place(series, image) != 0) return -1;
        return 0;
    }

private:
    int pq_key_;
    bool df_;
};

// Empties a target whose images were all collected: its hidden images too,
// which would otherwise stand in both lists once placed again.
int clear_target(series_tree_class& series) {
    series.hidden_list.clear();
    if (series.get_number_of_children() > 0 && series.remove_all_children() != 0) {
        norva_log_error() << k_name << ": could not remove all images" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Images still marked hidden go back to the hidden list of their new series.
void rehide(series_tree_class& series) {
    if (series.hide_all_images() != 0)
        norva_log_error() << k_name << ": could not hide all images" << norva_log_eol;
}

// Replaces a series whose image numbers repeat by a copy holding its images
// in acquisition-time order, at its place in the study.
int reorder_by_acquisition_time(study_tree_class& study, series_tree_ref& series) {
    series_tree_ref copy(new series_tree_class(*series, 1));
    // The copy stands for the series from now on: its scouts and other
    // objects go with it.
    copy->scout_list = series->scout_list;
    copy->other_object_list = series->other_object_list;
    copy->reparent_scout_images();
    for (const image_tree_ref& other : copy->other_object_list) other->set_parent(copy.get());
    std::vector<image_tree_ref> images;
    collect_walk(*series, images);
    if (images.empty()) {
        norva_log_error() << k_name << ": could not get first image" << norva_log_eol;
        return -1;
    }
    for (const image_tree_ref& image : images) {
        if (copy->add_image_by_image_acquisition_time(image) == 0) continue;
        norva_log_info() << k_name << ": could not add image by acquisition time" << norva_log_eol;
        if (copy->add_image_to_tail(image) != 0) norva_log_error() << k_name << ": could not add image" << norva_log_eol;
    }
    rehide(*copy);
    if (study.insert_series(copy, series) != 0) {
        norva_log_error() << k_name << ": could not append new series" << norva_log_eol;
        return -1;
    }
    if (study.remove_series(series) != 0) {
        norva_log_error() << k_name << ": could not remove series" << norva_log_eol;
        return -1;
    }
    series = copy;
    return 0;
}

// One series of the PQ re-ordering with its time and number as integers.
struct time_record {
    series_tree_ref series;
    int32_t time;
    int32_t number;
};

}  // namespace

int study_tree_class::manage_series_regrouping(norva_list_class& regroup_modalities) {
    const uint64_t start_ms = port::monotonic_ms();
    // A study without series (no rows, or none left by set-up) has nothing
    // to merge.
    if (get_number_of_children() == 0) {
        norva_log_debug() << k_name << ": no series to regroup" << norva_log_eol;
        log_timing(start_ms);
        return 0;
    }
    std::vector<norva_string_class> requested;
    norva_iterator_class it(regroup_modalities);
    while (it.next()) requested.push_back(*norva_ref_list_element<norva_string_class>(it.node()));
    auto is_requested = [&requested](const norva_string_class& modality) {
        for (const norva_string_class& r : requested)
            if (r == modality) return true;
        return false;
    };
    std::vector<norva_string_class> modalities;
    for (int32_t i = 0; i < get_number_of_children(); ++i) {
        series_tree_class* series = series_at(i);
        if (!series) continue;
        const norva_string_class modality(series->get_series_modality());
        bool listed = false;
        for (const norva_string_class& m : modalities) listed = listed || m == modality;
        if (!listed && is_requested(modality)) modalities.push_back(modality);
    }

    const int pq_key = is_pq_model(get_first_series_model_name()) ? 1 : 0;
    if (pq_key) {
        if (!is_requested(norva_string_class("CT"))) {
            norva_log_info() << k_name << ": no series regrouping requested" << norva_log_eol;
            log_timing(start_ms);
            return 0;
        }
        const int32_t count = get_number_of_children();
        series_tree_class* first = series_at(0);
        if (!first) {
            norva_log_error() << k_name << ": could not get first series" << norva_log_eol;
            return -1;
        }
        const norva_string_class n1(first->get_series_number());
        series_tree_class* second = series_at(1);
        const norva_string_class n2(second ? second->get_series_number() : "");
        // A number met again further on (summary series aside) marks the study.
        auto repeats = [this, count](int32_t from, const norva_string_class& number) {
            for (int32_t i = from; i < count; ++i) {
                series_tree_class* s = series_at(i);
                if (s && number == s->get_series_number() && !s->is_summary_series()) return true;
            }
            return false;
        };
        bool duplicates = repeats(1, n1);
        if (!duplicates && second) duplicates = repeats(2, n2);
        if (duplicates) return regroup_series_by_series_time(start_ms);
    }

    for (const norva_string_class& modality : modalities)
        if (regroup_modality_series(modality, pq_key) != 0) return -1;
    log_timing(start_ms);
    return 0;
}

int study_tree_class::regroup_modality_series(const norva_string_class& modality, int pq_key) {
    norva_log_debug() << k_name << ": list modality is " << modality << norva_log_eol;
    if (get_number_of_children() == 0) {
        norva_log_error() << k_name << ": could not get first series" << norva_log_eol;
        return -1;
    }
    // In studies of this UID root the last US series is the target.
    const bool last_us_first = std::strncmp(get_study_uid(), "1.2.124", 7) == 0;
    std::vector<series_tree_ref> similar;
    for (int32_t i = 0; i < get_number_of_children(); ++i) {
        series_tree_class* series = series_at(i);
        if (!series || !(modality == series->get_series_modality()) || series->is_summary_series()) continue;
        if (last_us_first && std::strcmp(series->get_series_modality(), "US") == 0)
            similar.insert(similar.begin(), series_tree_ref(series));
        else
            similar.emplace_back(series);
    }
    norva_log_debug() << k_name << ": similar modality series list created" << norva_log_eol;
    if (similar.size() < 2) return 0;

    series_tree_ref target = similar[0];
    target->reparent_scout_images();
    std::vector<image_tree_ref> single_frame, multi_frame;
    for (const series_tree_ref& series : similar) {
        norva_log_debug() << k_name << ": current series number is " << series->get_series_number() << norva_log_eol;
        std::vector<image_tree_ref>& images = series->is_multiframe() == 1 ? multi_frame : single_frame;
        const size_t before = images.size();
        collect_walk(*series, images);
        if (images.size() == before) {
            norva_log_error() << k_name << ": could not get first image" << norva_log_eol;
            return -1;
        }
        if (series->get_number_of_children() == 0)
            norva_log_debug() << k_name << ": no unhidden images" << norva_log_eol;
        if (series->get_number_of_hidden_images() == 0)
            norva_log_debug() << k_name << ": no unhidden images" << norva_log_eol;
    }

    const image_placement placement(pq_key, modality);
    if (clear_target(*target) != 0) return -1;
    if (placement.place_all(*target, single_frame) != 0) return -1;
    target->set_multiframe(0);
    series_tree_ref second;
    series_tree_class* multi_target = target.get();
    if (!single_frame.empty() && !multi_frame.empty()) {
        second = similar[1];
        second->set_multiframe(1);
        if (clear_target(*second) != 0) return -1;
        multi_target = second.get();
    } else if (single_frame.empty()) {
        target->set_multiframe(1);
    }
    if (placement.place_all(*multi_target, multi_frame) != 0) return -1;
    rehide(*target);
    if (second) rehide(*second);

    for (size_t i = 1; i < similar.size(); ++i) {
        if (similar[i] == second) continue;
        if (remove_series(similar[i]) != 0) {
            norva_log_error() << k_name << ": could not remove series" << norva_log_eol;
            return -1;
        }
    }

    std::vector<series_tree_ref> kept{target};
    if (second) kept.push_back(second);
    for (series_tree_ref& series : kept) {
        int repeated = 0;
        if (series->check_for_distinct_image_numbers(repeated) != 0) {
            norva_log_error() << k_name << ": could not check for distinct image numbers" << norva_log_eol;
            return -1;
        }
        const norva_string_class kept_modality(series->get_series_modality());
        if (repeated == 1 && (kept_modality == "CR" || kept_modality == "US") &&
            reorder_by_acquisition_time(*this, series) != 0)
            return -1;
    }
    return 0;
}

int study_tree_class::regroup_series_by_series_time(uint64_t start_ms) {
    if (get_number_of_children() == 0) {
        norva_log_error() << k_name << ": could not get first reordered series" << norva_log_eol;
        return -1;
    }
    std::vector<time_record> records;
    for (int32_t i = 0; i < get_number_of_children(); ++i) {
        series_tree_ref series(series_at(i));
        if (!series || (i > 0 && series->is_summary_series())) continue;
        image_tree_ref first;
        if (series->get_first_image(first) != 0) {
            norva_log_error() << k_name << ": could not get first image in first series" << norva_log_eol;
            return 0;
        }
        // Image nodes carry no series attributes: the time is the series'.
        const char* time = series->get_string_attribute(wk::series.series_time);
        if (i > 0 && *time == 0) {
            norva_log_error() << k_name << ": could not yank series time from first image header" << norva_log_eol;
            return 0;
        }
        const time_record record{series, text_number(time), text_number(series->get_series_number())};
        auto at = records.begin();
        while (at != records.end() &&
               !(at->time > record.time || (at->time == record.time && at->number > record.number)))
            ++at;
        records.insert(at, record);
    }

    std::vector<series_tree_ref> groups[2];
    int32_t previous = -1;
    int group = 0;
    for (const time_record& record : records) {
        norva_log_debug() << k_name << ": series number " << record.number << " series time " << record.time
                          << norva_log_eol;
        if (record.number < previous) group = 1;
        groups[group].push_back(record.series);
        previous = record.number;
    }

    const image_placement placement(1, norva_string_class());
    for (const std::vector<series_tree_ref>& members : groups) {
        if (members.empty()) continue;
        const series_tree_ref& target = members[0];
        target->reparent_scout_images();
        for (size_t i = 1; i < members.size(); ++i) {
            const series_tree_ref& series = members[i];
            norva_log_debug() << k_name << ": current series number is " << series->get_series_number()
                              << norva_log_eol;
            std::vector<image_tree_ref> images;
            collect_walk(*series, images);
            if (images.empty()) {
                norva_log_error() << k_name << ": could not get first image" << norva_log_eol;
                return -1;
            }
            if (placement.place_all(*target, images) != 0) return -1;
            if (remove_series(series) != 0) {
                norva_log_error() << k_name << ": could not remove series" << norva_log_eol;
                return -1;
            }
        }
        rehide(*target);
    }
    log_timing(start_ms);
    return 0;
}
