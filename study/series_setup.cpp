// A series' set-up after its images are read, and the rules that reshape a
// series for the study's completion: multi-frame objects, phases, echoes,
// interleave tags, repeated numbers, shared frames of reference and copies of
// images.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "base/norva_vector.h"
#include "markup/geometry/image_plane.h"
#include "study/shared_info.h"
#include "study/series_tree.h"
#include "study/study_tree.h"

namespace {
namespace wk = qdz_well_known;

// A plain substring search: LOCALIZER may stand anywhere in the image type text, but only in
// capitals. ORIGINAL\PRIMARY\LOCALIZER matches, for instance.
bool is_localizer_type(image_tree_class& image) { return std::strstr(image.get_image_type(), "LOCALIZER") != nullptr; }

// Echo numbers are compared as text and not as values, so 1 and 01 count as two echoes. Two images
// that both lack an echo number have the same one.
bool same_echo(image_tree_class& image, const norva_string_class& echo) {
    return norva_string_class(image.get_image_echo_numbers()) == echo;
}

// The first image of the walk, or an error line under the caller's name.
int first_image_logged(const char* name, series_tree_class& series, image_tree_ref& out,
                       const char* text = ": could not get first image") {
    // The first image is a visible one when the series has any, otherwise the first hidden one; a
    // series with nothing but hidden images still passes.
    if (series.get_first_image(out) == 0) return 0;
    norva_log_error() << name << text << norva_log_eol;
    return -1;
}

// Walks the series from its first image and removes each following image
// for which drop says so; the walk stays on the current image after a
// removal. -1 when the series has no image or a removal fails.
template <class Drop>
int remove_following_images(const char* name, series_tree_class& series, Drop drop) {
    image_tree_ref current;
    if (first_image_logged(name, series, current) != 0) return -1;
    image_tree_ref next;
    // The first image is never offered to drop; a caller that wants it gone removes it itself.
    // With A, B, C and a drop of B, current stays at A after the removal, and the next step from A
    // gives C.
    while (series.get_next_image(current, next) == 0) {
        if (!drop(*next)) {
            current = next;
            continue;
        }
        // A failed removal would find the same image again for ever.
        if (series.remove_from_walk(next) != 0) {
            norva_log_error() << name << ": could not remove image" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

// The full length of the walk, hidden images included; the number of children alone would take a
// series with one visible and one hidden image for a single image.
int32_t walk_count(const series_tree_class& series) {
    return series.get_number_of_children() + series.get_number_of_hidden_images();
}
}  // namespace

// Leaves the images whose echo differs from first_echo_number and then works out the echo state
// again. Echoes 1, 2, 1, 2 leave 2, 2 with first_echo_number 2 and double_echo 0; echoes 1, 2, 3
// leave 2, 3 with double_echo still 1.
int series_tree_class::remove_first_echo() {
    static const char name[] = "series_tree_class::remove_first_echo";
    norva_log_info() << name << ": first echo number : " << first_echo_number << norva_log_eol;
    const norva_string_class echo = first_echo_number;
    image_tree_ref first;
    if (first_image_logged(name, *this, first) != 0) return -1;
    if (remove_following_images(name, *this, [&](image_tree_class& image) { return same_echo(image, echo); }) != 0)
        return -1;
    // The first image goes last because the removal above walks from it: taken out earlier, the
    // walk would have lost its anchor. It goes without an echo test, as first_echo_number is taken
    // from the first image in setup_series.
    if (remove_from_walk(first) != 0) {
        norva_log_error() << name << ": could not remove image" << norva_log_eol;
        return -1;
    }
    image_tree_ref new_first;
    const int more = more_than_one_echo_in_series();
    // When all images had the first echo, the series is now empty: the echo number becomes empty
    // text and more is 0, so double_echo is cleared as well.
    first_echo_number = get_first_image(new_first) == 0 ? new_first->get_image_echo_numbers() : "";
    double_echo = more == 1 ? 1 : 0;
    return 0;
}

// Keeps the first echo and removes every other one, not just the second: echoes 1, 2, 3 leave only
// 1. That is why double_echo can be cleared without another look, and first_echo_number stays
// valid as it is.
int series_tree_class::remove_second_echo() {
    static const char name[] = "series_tree_class::remove_second_echo";
    norva_log_info() << name << ": first echo number : " << first_echo_number << norva_log_eol;
    const norva_string_class echo = first_echo_number;
    if (remove_following_images(name, *this, [&](image_tree_class& image) { return !same_echo(image, echo); }) != 0)
        return -1;
    double_echo = 0;
    return 0;
}

// Answers 1 as soon as one visible image has another echo than the first image. The hidden images
// are not compared, and a series without images answers 0 like one with a single echo, so 0 does
// not prove that there are images.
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

// Writes the interleave tag of each image over its echo number, so that the echo rules of the
// series can tell the interleaved groups apart. The caller's list receives each distinct tag once,
// in the order of first appearance; tags already in it on entry count as known, and interleaved is
// set only when a tag new to the list turns up.
int series_tree_class::manage_elscint_scout_image_interleaving(std::vector<norva_string_class>& tags) {
    static const char name[] = "series_tree_class::manage_elscint_scout_image_interleaving";
    image_tree_ref image;
    if (first_image_logged(name, *this, image) != 0) return -1;
    do {
        // In a do loop, continue jumps to the condition at the bottom, so a skipped image still
        // moves the walk on. Localizers and images without a tag keep their echo numbers.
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

// Looks for two kinds of repeat only: another image with the first image's number, and more than
// one image numbered 1. Numbers 4, 5, 4 are found by the first pass, and 3, 1, 2, 1 by the second.
// The return value tells whether the check could run; the answer is in repeated.
int series_tree_class::check_for_distinct_image_numbers(int& repeated) {
    static const char name[] = "series_tree_class::check_for_distinct_image_numbers";
    repeated = 0;
    image_tree_ref image;
    if (first_image_logged(name, *this, image) != 0) return -1;
    // The count includes hidden images, as the passes below walk them too.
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
    // The first pass ends with image on the last image of the walk, so the second has to start
    // over from the first.
    if (first_image_logged(name, *this, image, ": could not get first image again") != 0) return -1;
    int ones = 0;
    do {
        if (norva_string_class(image->get_image_number()) == "1") ++ones;
    } while (get_next_image(image, image) == 0);
    if (ones > 1) repeated = 1;
    return 0;
}

// Tells whether an image other than a localizer has the given frame of reference; the first match
// ends the walk. A series without images is no failure here: it returns 0 with shared at 0 and
// logs at info level, unlike the other checks, which return -1.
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

// Makes a new image node from the source's attributes, gives it its own identity, shared info and
// markup list, and puts it at the end of this series. The source may belong to another series,
// since series and study references are written anew. The source itself is left as it is.
int series_tree_class::copy_image_into_series(const image_tree_ref& source, image_tree_ref& out) {
    static const char name[] = "series_tree_class::copy_image_into_series";
    if (!source) {
        norva_log_error() << name << ": image not initialized" << norva_log_eol;
        return -1;
    }
    image_tree_class& from = *source;
    image_tree_ref copy(new image_tree_class(static_cast<qdz_object_class&>(from)));
    // The caller gets the copy from here on, also when a later step fails; the return value has to
    // be checked before the copy is used.
    out = copy;
    std::string uid = from.get_image_sop_instance_uid();
    copy->set_attribute(wk::object.original_sop_instance_uid, uid.c_str());
    if (from.get_is_frame()) {
        // All frames of one object have the object's UID, so the frame number is appended to keep
        // copies of different frames apart. A copy of a whole image keeps the source's UID, and
        // the original UID is stored without the number in both cases.
        uid += std::to_string(from.get_frame_number());
        copy->set_is_frame(1);
        copy->set_frame_number(from.get_frame_number());
    }
    copy->set_attribute(wk::object.sop_instance_uid, uid.c_str());
    const norva_ref_ptr<shared_info_class> built = copy->get_shared_info();
    // The copy needs a record of its own: unsaved_copy is set on it further down and must not mark
    // other images that share a record.
    norva_ref_ptr<shared_info_class> info(new shared_info_class(static_cast<int32_t>(copy->get_image_object_ref())));
    // Its own attributes made the one it was built with: the kind stays.
    if (built) info->is_ct_image = built->is_ct_image;
    copy->set_shared_info(info);
    const norva_ref_ptr<displayable_image_attributes>& from_values = from.get_displayable_image_attributes();
    // The window is carried over only when both images have display values; otherwise the copy
    // keeps what it was built with.
    if (from_values && copy->get_displayable_image_attributes()) {
        copy->get_displayable_image_attributes()->set_window_width(from_values->get_window_width());
        copy->get_displayable_image_attributes()->set_window_center(from_values->get_window_center());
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
    // Counted after the copy was added, so it is the copy's one-based place among the visible
    // images: added to four images, it gets number 5. Hidden images do not count.
    const int32_t count = get_number_of_children();
    copy->set_image_number(std::to_string(count).c_str());
    norva_log_debug() << name << ": image has been added. Number " << count << norva_log_eol;
    info->unsaved_copy = 1;
    if (from.get_markup_list()) {
        caption_class& items = *from.get_markup_list();
        // A new list, so that adding or removing an item on the copy does not change the source's
        // list. Items that cannot be fetched are left out.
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
    // The attributes taken from the source may name its own series and study; both references are
    // replaced by those of the place where the copy now stands.
    copy->set_attribute(wk::object.series_ref, get_series_ref());
    norva_ref_ptr<study_tree_class> study;
    if (get_typed_parent<study_tree_class>(name, base_tree_ref(this), study) != 0) {
        norva_log_error() << name << ": could not get study parent" << norva_log_eol;
        return -1;
    }
    copy->set_attribute(wk::object.study_ref, study->get_long_attribute(wk::study.study_ref));
    return 0;
}

namespace {
// The number of frames of an image; an empty text or one that does not
// start with a number counts as 0, which never splits. A text beyond any
// count counts as the largest.
int64_t frame_count(image_tree_class& image) {
    const long long n = std::strtoll(image.get_string_attribute(wk::object.number_of_frames), nullptr, 10);
    // The cap lets later code count frames in 32 bits. A negative number passes through unchanged,
    // which does no harm as the callers only ask whether the count exceeds 1.
    return n > INT32_MAX ? INT32_MAX : n;
}

// The most frames an object's file can hold: every frame takes at least 8
// bytes of its Pixel Data (one item of compressed data; a native frame of
// any real size more). The file is the one holding the pixels; when it
// cannot be reached, the largest Pixel Data value a file can have.
int64_t frames_the_file_can_hold(image_tree_class& image, norva_database_class* db) {
    // Pixel Data lengths have 32 bits and must be even, with 0xFFFFFFFF kept for undefined length,
    // so this is the largest one. Divided by 8 it allows 536870911 frames, still well inside an
    // int32_t loop counter.
    const int64_t largest_value = 0xFFFFFFFE;
    study_services& services = study_get_services();
    norva_ref_ptr<shared_info_class> info = image.get_shared_info();
    norva_string_class path;
    norva_ref_ptr<norva_file_class> file;
    int64_t bytes = largest_value;
    // Each step needs the one before it, and a failure at any of them leaves the general limit in
    // place instead of refusing the object. A file of 1000000 bytes allows 125000 frames; its
    // header bytes are counted too, so the limit errs on the high side.
    if (info && services.file_opener && info->get_pixel_data_path(db, services.local_ae_ref, path) == 0 &&
        services.file_opener->open(info->get_ae_ref(), path.c_str(), &file) == 0) {
        const int64_t size = file->get_size();
        if (size >= 0 && size < bytes) bytes = size;
    }
    return bytes / 8;
}
}  // namespace

// Sets up each image and then the series as a whole. When the image set-up has left no visible
// image, the series takes itself out of its study, and that counts as success. The result of
// setup_series is not passed on; its failures show in the log.
int series_tree_class::setup_images_and_series_for_series(norva_database_class* db) {
    static const char name[] = "series_tree_class::setup_images_and_series_for_series";
    image_tree_ref current;
    if (first_image_logged(name, *this, current) != 0) return -1;
    while (true) {
        // The next image is taken first: the set-up may take the current one
        // out of the series.
        image_tree_ref next;
        const bool more = get_next_image(current, next) == 0;
        current->setup_image(db);
        if (!more) break;
        current = next;
    }
    if (get_number_of_children() > 0) {
        setup_series(db);
        return 0;
    }
    // The study is looked up before the removal, while this series still has its parent.
    norva_ref_ptr<study_tree_class> study;
    if (get_typed_parent<study_tree_class>(name, base_tree_ref(this), study) != 0) {
        norva_log_error() << name << ": Cannot find study parent for series" << norva_log_eol;
        return -1;
    }
    study->remove_series(series_tree_ref(this));
    return 0;
}

// Takes the series' own values from its first image, then looks for further echoes and multi-frame
// objects, splits the latter off and finally moves hidden images to their list. The order matters:
// the echo walk compares with the first_echo_number set here, and the split relies on the
// multiframe flag.
int series_tree_class::setup_series(norva_database_class* db) {
    static const char name[] = "series_tree_class::setup_series";
    image_tree_ref first;
    if (first_image_logged(name, *this, first) != 0) return -1;
    set_localizer(first->get_localizer());
    set_frame_of_reference_uid(first->get_image_frame_of_reference_uid());
    set_first_echo_number(first->get_image_echo_numbers());
    const int64_t frames = frame_count(*first);
    norva_log_debug() << name << ": number of frames " << frames << norva_log_eol;
    // Judges by the first image alone and also clears a flag from an earlier set-up. The check
    // below then raises it when any later image has more than one frame.
    multiframe = frames > 1 ? 1 : 0;
    image_tree_ref image = first;
    do {
        if (!same_echo(*image, first_echo_number)) {
            norva_log_info() << name << ": double_echo_flag set for series " << get_series_ref() << norva_log_eol;
            double_echo = 1;
            break;
        }
    } while (get_next_image(image, image) == 0);
    if (check_for_complex_multiframe_series() != 0)
        norva_log_error() << name << ": could not check for complex multiframe series" << norva_log_eol;
    // A series of one object's frames, made by an earlier set-up, is not
    // split again.
    if (multiframe == 1 && !first->get_is_frame() && manage_multiframe_images(db) != 0) {
        norva_log_error() << name << ": could not manage multiframe images" << norva_log_eol;
        return -1;
    }
    // Hiding comes after the split because manage_multiframe_images puts the images it walked back
    // as children: ones already on the hidden list would become visible again.
    if (hide_all_images() != 0) norva_log_error() << name << ": could not hide all images" << norva_log_eol;
    return 0;
}

// Only ever raises the flag and never clears it, so setup_series must have set it from the first
// image before. One object with several frames among single images is enough.
int series_tree_class::check_for_complex_multiframe_series() {
    static const char name[] = "series_tree_class::check_for_complex_multiframe_series";
    image_tree_ref image;
    if (first_image_logged(name, *this, image) != 0) return -1;
    do {
        const int64_t frames = frame_count(*image);
        norva_log_debug() << name << ": number of frames " << frames << norva_log_eol;
        if (frames > 1) multiframe = 1;
    } while (get_next_image(image, image) == 0);
    return 0;
}

// Gives each multi-frame object a series of its own and keeps the single images here. With frame
// counts 1, 30, 1 the second image gets a new series of 30 frames, while the first and third stay
// and multiframe becomes 0. If nothing is left to keep, this series leaves the study.
int series_tree_class::manage_multiframe_images(norva_database_class* db) {
    static const char name[] = "series_tree_class::manage_multiframe_images";
    if (get_number_of_children() == 0) {
        norva_log_error() << name << ": should be some images here!!" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<study_tree_class> study;
    if (get_typed_parent<study_tree_class>(name, base_tree_ref(this), study) != 0) {
        norva_log_error() << name << ": could not get study parent" << norva_log_eol;
        return -1;
    }
    // The child list is emptied and refilled below, so the walk is recorded first; these
    // references also keep the images alive while they are in no series.
    std::vector<image_tree_ref> work;
    image_tree_ref image;
    if (first_image_logged(name, *this, image) != 0) return -1;
    do work.push_back(image);
    while (get_next_image(image, image) == 0);
    // Filled from the back: it ends in walk order.
    std::vector<image_tree_ref> keep;
    for (size_t i = work.size(); i-- > 0;) {
        image_tree_ref x = work[i];
        const int64_t frames = frame_count(*x);
        // create_multiframe_series copies this series with all its children, so the image at hand
        // must be the only child; otherwise its neighbours would turn up among the frames.
        if (remove_all_children() != 0) {
            norva_log_error() << name << ": could not remove all children" << norva_log_eol;
            return -1;
        }
        // add_image may replace the reference it is given, so it gets a copy and x stays the image
        // of this round.
        image_tree_ref only = x;
        if (add_image(only, 1) != 0) {
            norva_log_error() << name << ": could not add first image" << norva_log_eol;
            return -1;
        }
        if (frames > 1) {
            if (create_multiframe_series(x, db) == 0) continue;
            norva_log_info() << name << ": could not create multiframe series ... fixing" << norva_log_eol;
            // The images not yet moved to a series of their frames come back,
            // in walk order: none is lost from the tree.
            remove_all_children();
            // Indexes 0 to i are the images not yet handled, including the one that failed, and
            // keep holds the single images after them. Adding to the tail preserves this order,
            // whereas add_image would sort by image number. Objects already split keep their new
            // series.
            for (size_t j = 0; j <= i; ++j) add_image_to_tail(work[j]);
            for (const image_tree_ref& k : keep) add_image_to_tail(k);
            multiframe = 0;
            image_tree_ref fix;
            if (first_image_logged(name, *this, fix, ": could not get first image for creation reparation") != 0)
                return -1;
            do fix->set_is_frame(0);
            while (get_next_image(fix, fix) == 0);
            norva_log_info() << name << ": fixed" << norva_log_eol;
            return -1;
        }
        keep.insert(keep.begin(), x);
    }
    if (keep.empty()) {
        if (study->remove_series(series_tree_ref(this)) != 0) {
            norva_log_error() << name << ": could not remove this series" << norva_log_eol;
            return -1;
        }
        return 0;
    }
    norva_log_debug() << name << ": do not remove series" << norva_log_eol;
    multiframe = 0;
    if (remove_all_children() != 0) {
        norva_log_error() << name << ": could not remove all children" << norva_log_eol;
        return -1;
    }
    for (const image_tree_ref& k : keep) {
        // Without the search for the same image: the images came from this
        // list, and two of them sharing a UID must both stay.
        image_tree_ref again = k;
        if (add_image(again, 0) != 0) {
            norva_log_error() << name << ": could not re-add image to series" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

// Builds a series with one node per frame and adds it to the study. The caller must have reduced
// this series to the given image, because the first frame is the copy of it that copy_series
// makes. The frame count is checked before the study is touched, so a refusal leaves nothing to
// undo.
int series_tree_class::create_multiframe_series(const image_tree_ref& image, norva_database_class* db) {
    static const char name[] = "series_tree_class::create_multiframe_series";
    if (!image) {
        norva_log_error() << name << ": image not initialized" << norva_log_eol;
        return -1;
    }
    const int64_t frames = frame_count(*image);
    norva_log_debug() << name << ": number of frames " << frames << norva_log_eol;
    // A count from outside makes one node per frame: never more than the
    // object can have.
    const int64_t most = frames_the_file_can_hold(*image, db);
    if (frames > most) {
        norva_log_error() << name << ": " << frames << " frames are more than the file of object_ref "
                          << image->get_image_object_ref() << " can hold (" << most << "), refusing" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<study_tree_class> study;
    if (get_typed_parent<study_tree_class>(name, base_tree_ref(this), study) != 0) {
        norva_log_error() << name << ": could not get study parent" << norva_log_eol;
        return -1;
    }
    series_tree_ref frames_series(new series_tree_class(static_cast<qdz_object_class&>(*this)));
    frames_series->copy_series(*this, 0);
    frames_series->set_multiframe(1);
    if (study->append_series(frames_series, series_tree_ref(this)) != 0) {
        norva_log_error() << name << ": could not append series" << norva_log_eol;
        return -1;
    }
    // A half-built series would show some frames twice beside the image
    // that stays here: it goes again.
    auto fail = [&](const char* text) {
        norva_log_error() << name << text << norva_log_eol;
        study->remove_series(frames_series);
        return -1;
    };
    int32_t position = 0;
    if (get_image_position_by_image_uid(image->get_image_sop_instance_uid(), position) != 0)
        return fail(": could not get image position by image number");
    // Positions count from 0 and labels from 1: position 0 gives the label :1.
    const std::string label = ":" + std::to_string(position + 1);
    norva_log_debug() << name << ": label " << label.c_str() << norva_log_eol;
    frames_series->set_display_label(label.c_str());
    image_tree_ref first;
    if (frames_series->get_first_image(first) != 0) return fail(": could not get first image");
    // Frame numbers count from 0, image numbers and the original order from 1. An object of 3
    // frames gets frame numbers 0, 1, 2 and image numbers 1, 2, 3.
    auto make_frame = [&](image_tree_class& frame, int32_t index) {
        frame.set_is_frame(1);
        frame.set_frame_number(index);
        frame.set_image_number(std::to_string(index + 1).c_str());
        frame.set_attribute(wk::object.original_order, static_cast<long>(index + 1));
        return frame.setup_image_with_object_document_info(db);
    };
    if (make_frame(*first, 0) != 0) return fail(": Could not setup image with object document information");
    // Frame 1 is already there as the copied image, so the loop starts at 2 and passes i - 1 as
    // the zero-based index.
    for (int32_t i = 2; i <= frames; ++i) {
        image_tree_ref frame(new image_tree_class(static_cast<qdz_object_class&>(*image)));
        if (frames_series->add_image_to_tail(frame) != 0) return fail(": could not add image to tail");
        if (frames_series->get_first_image(first) != 0) return fail(": could not get first image");
        // All frames come from one object and use one shared info record instead of a record for
        // each.
        frame->set_shared_info(first->get_shared_info());
        frame->set_series_description(first->get_series_description());
        if (make_frame(*frame, i - 1) != 0) return fail(": Could not setup image with object document information");
    }
    return 0;
}

// Splits a series where the direction from slice to slice changes. At positions 0, 1, 2, 0, 1, 2
// along one axis the fourth image reverses the direction, so it starts a new series that also
// takes the fifth and sixth; the first three stay. While the direction holds, nothing is copied.
int series_tree_class::perform_multiphasic_splitting() {
    static const char name[] = "series_tree_class::perform_multiphasic_splitting";
    series_tree_ref target(this);
    std::vector<series_tree_ref> made;
    std::vector<image_tree_ref> moved;
    // The originals are all still here: dropping the new series undoes it.
    auto fail = [&](norva_log_stream_class& line, const char* text) {
        line << name << text << norva_log_eol;
        norva_ref_ptr<study_tree_class> study;
        if (!made.empty() && get_typed_parent<study_tree_class>(name, base_tree_ref(this), study) == 0)
            for (const series_tree_ref& s : made) study->remove_series(s);
        return -1;
    };
    image_tree_ref image;
    if (first_image_logged(name, *this, image) != 0) return -1;
    int32_t count = 0;
    triplet_class previous, reference;
    auto copy_into_target = [&](const image_tree_ref& x) {
        // New series get copies, and the originals are only noted: removing them here would
        // disturb the walk and leave fail nothing to fall back on.
        target->add_image_to_tail(image_tree_ref(new image_tree_class(*x, 0)));
        moved.push_back(x);
    };
    do {
        norva_ref_ptr<image_plane_class> plane;
        // A direction needs a plane for each image; one image without it ends the whole split,
        // logged at debug level only.
        if (image->get_image_plane_class(plane) != 0 || !plane || !plane->is_initialized())
            return fail(norva_log_debug(), ": couldn't get_image_plane_class");
        const triplet_class position = plane->position;
        if (count == 0) {
            previous = position;
            count = 1;
        } else if (count == 1) {
            reference = position - previous;
            reference.normalize();
            if (target.get() != this) copy_into_target(image);
            count = 2;
        } else {
            triplet_class direction = position - previous;
            direction.normalize();
            // Both directions have length 1, so only their angle counts and not the slice
            // distance. The small tolerance absorbs rounding; a full reversal gives a difference
            // of 2.
            if ((direction - reference).length() > 0.00001) {
                series_tree_ref phase(new series_tree_class(*this, 1));
                norva_ref_ptr<study_tree_class> study;
                if (get_typed_parent<study_tree_class>(name, base_tree_ref(this), study) != 0)
                    return fail(norva_log_error(), ": could not get study parent");
                if (study->append_series(phase, target) != 0)
                    return fail(norva_log_error(), ": could not append series");
                made.push_back(phase);
                target = phase;
                copy_into_target(image);
                reference = direction;
                // This image is the first of its phase, so the next one sets the reference
                // direction afresh instead of being compared with the jump back.
                count = 1;
            } else {
                if (target.get() != this) copy_into_target(image);
                ++count;
            }
            previous = position;
        }
    } while (get_next_image(image, image) == 0);
    // Reached only when all phases were built: now the originals that have a copy elsewhere leave
    // this series.
    for (const image_tree_ref& x : moved) remove_from_walk(x);
    return 0;
}
