// A series' set-up after its images are read, and the rules that reshape a
// series for the study's completion: multi-frame objects, phases, echoes,
// interleave tags, repeated numbers, shared frames of reference and copies of
// images.
#include <cstring>
#include <string>

#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "study/series_tree.h"
#include "study/study_tree.h"

namespace {
namespace wk = qdz_well_known;

bool is_localizer_type(image_tree_class& image) { return std::strstr(image.get_image_type(), "LOCALIZER") != nullptr; }

bool same_echo(image_tree_class& image, const norva_string_class& echo) {
    return norva_string_class(image.get_image_echo_numbers()) == echo;
}

// Takes an image off the walk: the child list, or the hidden list once the
// set-up has hidden it (the child list does not hold it then).
int remove_from_walk(series_tree_class& series, const image_tree_ref& image) {
    for (auto it = series.hidden_list.begin(); it != series.hidden_list.end(); ++it) {
        if (it->get() == image.get()) {
            series.hidden_list.erase(it);
            return 0;
        }
    }
    return series.remove_image(image);
}

// Walks the series from its first image and removes each following image
// for which drop says so; the walk stays on the current image after a
// removal. -1 when the series has no image or a removal fails.
template <class Drop>
int remove_following_images(const char* name, series_tree_class& series, Drop drop) {
    image_tree_ref current;
    if (series.get_first_image(current) != 0) {
        norva_log_error() << name << ": could not get first image" << norva_log_eol;
        return -1;
    }
    image_tree_ref next;
    while (series.get_next_image(current, next) == 0) {
        if (!drop(*next)) {
            current = next;
            continue;
        }
        // A failed removal would find the same image again for ever.
        if (remove_from_walk(series, next) != 0) {
            norva_log_error() << name << ": could not remove image" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

int32_t walk_count(const series_tree_class& series) {
    return series.get_number_of_children() + series.get_number_of_hidden_images();
}
}  // namespace

int series_tree_class::remove_first_echo() {
    static const char name[] = "series_tree_class::remove_first_echo";
    norva_log_info() << name << ": first echo number : " << first_echo_number << norva_log_eol;
    const norva_string_class echo = first_echo_number;
    image_tree_ref first;
    if (get_first_image(first) != 0) {
        norva_log_error() << name << ": could not get first image" << norva_log_eol;
        return -1;
    }
    if (remove_following_images(name, *this, [&](image_tree_class& image) { return same_echo(image, echo); }) != 0)
        return -1;
    if (remove_from_walk(*this, first) != 0) {
        norva_log_error() << name << ": could not remove image" << norva_log_eol;
        return -1;
    }
    image_tree_ref new_first;
    const int more = more_than_one_echo_in_series();
    first_echo_number = get_first_image(new_first) == 0 ? new_first->get_image_echo_numbers() : "";
    double_echo = more == 1 ? 1 : 0;
    return 0;
}

int series_tree_class::remove_second_echo() {
    static const char name[] = "series_tree_class::remove_second_echo";
    norva_log_info() << name << ": first echo number : " << first_echo_number << norva_log_eol;
    const norva_string_class echo = first_echo_number;
    if (remove_following_images(name, *this, [&](image_tree_class& image) { return !same_echo(image, echo); }) != 0)
        return -1;
    double_echo = 0;
    return 0;
}

int series_tree_class::more_than_one_echo_in_series() {
    static const char name[] = "series_tree_class::more_than_one_echo_in_series";
    image_tree_ref first;
    if (get_first_image(first) != 0) {
        norva_log_error() << name << ": could not get first image" << norva_log_eol;
        return 0;
    }
    const norva_string_class echo(first->get_image_echo_numbers());
    for (int32_t i = 0; i < get_number_of_children(); ++i) {
        image_tree_class* image = dynamic_cast<image_tree_class*>(child_at(i));
        if (image && !same_echo(*image, echo)) return 1;
    }
    return 0;
}

int series_tree_class::manage_elscint_scout_image_interleaving(std::vector<norva_string_class>& tags) {
    static const char name[] = "series_tree_class::manage_elscint_scout_image_interleaving";
    image_tree_ref image;
    if (get_first_image(image) != 0) {
        norva_log_error() << name << ": could not get first image" << norva_log_eol;
        return -1;
    }
    do {
        if (is_localizer_type(*image)) continue;
        const norva_string_class tag(image->get_string_attribute(wk::object_detail.elscint_interleaved_tag));
        if (tag.length() == 0) continue;
        image->set_image_echo_numbers(tag.c_str());
        bool known = false;
        for (const norva_string_class& t : tags) known = known || t == tag;
        if (!known) {
            tags.push_back(tag);
            interleaved = 1;
        }
    } while (get_next_image(image, image) == 0);
    return 0;
}

int series_tree_class::check_for_distinct_image_numbers(int& repeated) {
    static const char name[] = "series_tree_class::check_for_distinct_image_numbers";
    repeated = 0;
    image_tree_ref image;
    if (get_first_image(image) != 0) {
        norva_log_error() << name << ": could not get first image" << norva_log_eol;
        return -1;
    }
    if (walk_count(*this) == 1) {
        norva_log_debug() << name << ": only 1 image in this series" << norva_log_eol;
        return 0;
    }
    const norva_string_class first_number(image->get_image_number());
    while (get_next_image(image, image) == 0) {
        if (first_number == image->get_image_number()) {
            repeated = 1;
            return 0;
        }
    }
    if (get_first_image(image) != 0) {
        norva_log_error() << name << ": could not get first image again" << norva_log_eol;
        return -1;
    }
    int ones = 0;
    do {
        if (norva_string_class(image->get_image_number()) == "1") ++ones;
    } while (get_next_image(image, image) == 0);
    if (ones > 1) repeated = 1;
    return 0;
}

int series_tree_class::check_for_shared_uid(const char* frame_of_reference_uid, int& shared) {
    static const char name[] = "zelto_series_class::check_for_shared_uid";
    shared = 0;
    image_tree_ref image;
    if (get_first_image(image) != 0) {
        norva_log_info() << name << ": could not get first image" << norva_log_eol;
        return 0;
    }
    const norva_string_class wanted(frame_of_reference_uid);
    do {
        if (!is_localizer_type(*image) && wanted == image->get_image_frame_of_reference_uid()) {
            shared = 1;
            break;
        }
    } while (get_next_image(image, image) == 0);
    return 0;
}

int series_tree_class::copy_image_into_series(const image_tree_ref& source, image_tree_ref& out) {
    static const char name[] = "series_tree_class::copy_image_into_series";
    if (!source) {
        norva_log_error() << name << ": image not initialized" << norva_log_eol;
        return -1;
    }
    image_tree_class& from = *source;
    image_tree_ref copy(new image_tree_class(static_cast<qdz_object_class&>(from)));
    out = copy;
    std::string uid = from.get_image_sop_instance_uid();
    copy->set_attribute(wk::object.original_sop_instance_uid, uid.c_str());
    if (from.get_is_frame()) {
        uid += std::to_string(from.get_frame_number());
        copy->set_is_frame(1);
        copy->set_frame_number(from.get_frame_number());
    }
    copy->set_attribute(wk::object.sop_instance_uid, uid.c_str());
    const norva_ref_ptr<shared_info_class> built = copy->get_shared_info();
    norva_ref_ptr<shared_info_class> info(new shared_info_class(static_cast<int32_t>(copy->get_image_object_ref())));
    // Its own attributes made the one it was built with: the kind stays.
    if (built) info->is_ct_image = built->is_ct_image;
    copy->set_shared_info(info);
    if (from.get_window_level() && copy->get_window_level()) {
        copy->get_window_level()->width = from.get_window_level()->width;
        copy->get_window_level()->center = from.get_window_level()->center;
    }
    copy->set_rotation(from.get_rotation());
    if (add_image_to_tail(copy) != 0) {
        norva_log_error() << name << ": could not add new image" << norva_log_eol;
        return -1;
    }
    if (copy->set_parent(this) != 0) {
        norva_log_error() << name << ": could not set parent series" << norva_log_eol;
        return -1;
    }
    const int32_t count = get_number_of_children();
    copy->set_image_number(std::to_string(count).c_str());
    norva_log_debug() << name << ": image has been added. Number " << count << norva_log_eol;
    info->unsaved_copy = 1;
    if (from.get_markup_list()) {
        caption_class& items = *from.get_markup_list();
        norva_ref_ptr<caption_class> list(new caption_class);
        for (int32_t i = 0; i < items.get_number_of_captions(); ++i) {
            norva_ref_ptr<base_caption_item_class> item;
            if (items.get_caption(i, item) != 0 || !item) continue;
            // A kind without its own copy is shared rather than lost.
            norva_ref_ptr<base_caption_item_class> own = study_copy_caption_item(*item);
            list->add_a_caption(own ? own : item, -1);
        }
        copy->set_markup_list(list);
        copy->set_image_has_markup("T");
    }
    copy->set_series_description("SERIES");
    copy->set_attribute(wk::object.series_ref, get_series_ref());
    norva_ref_ptr<study_tree_class> study;
    if (get_typed_parent<study_tree_class>(name, base_tree_ref(this), study) != 0) {
        norva_log_error() << name << ": could not get study parent" << norva_log_eol;
        return -1;
    }
    copy->set_attribute(wk::object.study_ref, study->get_long_attribute(wk::study.study_ref));
    return 0;
}
