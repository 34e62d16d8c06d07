// The study-level set-up rules that reshape series: double echoes,
// interleaved scouts, localizers onto the scout lists of the series they
// localize (by maker and model, and for MR by geometry), and series whose
// image numbers repeat put into acquisition-time order.
#include "study/scout_rules.h"

#include <cmath>
#include <cstring>
#include <string>

#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "markup/geometry/image_plane.h"
#include "study/image_ordering.h"
#include "study/study_tree.h"
#include "study/tree_iterators.h"

namespace {
namespace wk = qdz_well_known;

bool is_summary(series_tree_class& series) { return series.is_summary_series() == 1; }

// The first n characters of a text, compared without case as station texts are.
norva_string_class head_of(const char* text, int32_t n) {
    // A text of n characters or fewer passes unchanged, so "GE" cut to 2 stays "GE", while a model
    // "PQ5000" cut to 4 becomes "PQ50". Tests on a head therefore match a whole family of names.
    norva_string_class out(text);
    if (out.length() > n) out.truncate(n);
    return out;
}

// The match is case-sensitive and accepts the word at any place in the image type. The text must
// not be null, because strstr reads it directly.
bool is_localizer_type(image_tree_class& image) { return std::strstr(image.get_image_type(), "LOCALIZER") != nullptr; }

// Whether the image stands in the series' hidden list.
bool is_hidden_in(series_tree_class& series, const image_tree_ref& image) {
    // Compares object identity, not UIDs, so a copy of the same image held elsewhere does not
    // count.
    for (const image_tree_ref& hidden : series.hidden_list)
        if (hidden.get() == image.get()) return true;
    return false;
}

// The scout mark is the number of images already on the list, so the copy
// the series keeps carries it too.
int put_on_scout_list(series_tree_class& series, const image_tree_ref& image) {
    // Must come before the add, which raises the count: the first scout gets mark 0, and one added
    // to a list of two gets mark 2. The mark is written on the caller's image, so an image put on
    // several lists in turn is marked anew for each list.
    image->set_scout_mark(series.get_number_of_scout_images());
    return series.add_scout_image(image);
}

// The coordinate of a position along the normal of its plane.
double along_normal(int orientation, const triplet_class& position) {
    // Position (10, 20, 30) gives 10 for a sagittal plane and 20 for a coronal one. Any other
    // orientation code falls through to z and gives 30.
    if (orientation == IMAGE_PLANE_SAGITTAL) return position.x;
    if (orientation == IMAGE_PLANE_CORONAL) return position.y;
    return position.z;
}

// One other stack of images for the MR scout choice.
struct scout_group {
    // Groups are told apart by this UID alone. The orientation beside it is that of the group's
    // first image with a usable plane.
    norva_string_class series_uid;
    int orientation;
    // Lowest and highest along_normal coordinate of the group. The range is complete only after
    // all images have been seen, so the middle cannot be computed while groups are still being
    // filled.
    double minimum, maximum;
    // The image nearest the middle of the range; null until the second pass of
    // get_mr_scout_for_series has met an image of the group.
    norva_ref_ptr<qdz_object_class> best;
    // Has meaning only once best is set; the 0 it starts with is not a distance.
    double best_distance;
};

// Runs a rearrangement on every series but the summary series, from the
// series' first image; the rule's -1 ends the walk. Each rearrangement logs
// a missing first image with its own text.
template <class Rule>
int for_each_rearranged_series(study_tree_class& study, const char* name, const char* no_first_image, Rule rule) {
    series_tree_ref first;
    // Serves as the test for an empty study; the walk below uses its own iterator and not this
    // series.
    if (study.get_first_series(first) != 0) {
        norva_log_error() << name << ": could not get first series" << norva_log_eol;
        return -1;
    }
    qdz_dicom_tree_series_iterator it(&study);
    // over() both steps the iterator and tells whether a series stands there, so a continue in the
    // body moves on to the next series without any further step.
    while (it.over()) {
        const series_tree_ref& s = it.current();
        if (is_summary(*s)) continue;
        image_tree_ref image;
        if (s->get_first_image(image) != 0) {
            norva_log_error() << name << no_first_image << norva_log_eol;
            return -1;
        }
        // The rule gets the image reference by value and may move it along the series. Changes
        // made to earlier series stay in place when a later one ends the walk.
        if (rule(*s, image) != 0) return -1;
    }
    return 0;
}

}  // namespace

// ------------------------------------------------------------- double echo

int study_tree_class::manage_double_echo() {
    static const char name[] = "study_tree_class::manage_double_echo";
    norva_log_debug() << name << ": entering manage_double_echo routine" << norva_log_eol;
    // A series whose copy still holds two echoes is split again in the next
    // pass; the bound keeps a series of many echoes from running on.
    int again = 1;
    // Each pass starts a fresh iterator, which is how the copies inserted by the pass before come
    // to be visited. The result is 0 even when the bound ends the splitting.
    for (int pass = 0; again && pass < 50; ++pass) {
        again = 0;
        qdz_dicom_tree_series_iterator it(this);
        while (it.over()) {
            const series_tree_ref& s = it.current();
            // An empty series has nothing to split, and the summary series is left whole whatever
            // its echo flag says.
            if (s->get_double_echo() != 1 || is_summary(*s) || s->get_number_of_children() == 0) continue;
            norva_log_debug() << name << ": series " << static_cast<int32_t>(s->get_series_ref())
                              << " is a double echo series " << norva_log_eol;
            // The copy has to be made while the series still holds both echoes; taken after
            // remove_second_echo it would lack the images it is meant to keep.
            series_tree_ref copy(new series_tree_class(*s, 0));
            // Inserted right after the current series, the copy is not
            // visited by this pass.
            append_series(copy, s);
            // A copy that is split again in the next pass is then the current series itself, so
            // its label changes from "b" to "a" and its own copy gets "b".
            s->set_display_label("a");
            copy->set_display_label("b");
            s->remove_second_echo();
            norva_log_debug() << name << ": second echo removed from current series " << norva_log_eol;
            copy->remove_first_echo();
            norva_log_debug() << name << ": first echo removed from copied series " << norva_log_eol;
            // Asked after remove_first_echo, so it tells what is left in the copy. A single copy
            // that is still double is enough to run another pass over the whole study.
            if (copy->get_double_echo() == 1) again = 1;
        }
    }
    return 0;
}

// ----------------------------------------------------------- interleaving

int study_tree_class::manage_elscint_scout_image_interleaving() {
    static const char name[] = "study_tree_class::manage_elscint_scout_image_interleaving";
    if (norva_string_class(get_first_series_manufacturer()) != "ELSCINT") return 0;
    series_tree_ref first;
    if (get_first_series(first) != 0) {
        norva_log_error() << name << ": could not get first series" << norva_log_eol;
        return -1;
    }
    qdz_dicom_tree_series_iterator it(this);
    while (it.over()) {
        const series_tree_ref& s = it.current();
        std::vector<norva_string_class> tags;
        // Fills the tags with the echo numbers to separate, as the comparisons below use them. A
        // failure is logged and the series is then judged by whatever tags came back.
        if (s->manage_elscint_scout_image_interleaving(tags) != 0)
            norva_log_error() << name << ": could not manage elscint scout image interleaving" << norva_log_eol;
        // With fewer than two tags there is nothing to separate and the series stays as it is.
        if (tags.size() < 2) continue;
        // One series results per tag. With tags 1, 2 and 3 the first two rounds each make a copy,
        // for 1 and 2, and the last round turns the series itself into the one for 3. The series
        // must come last because the copies are taken from it while it still holds all the images.
        for (size_t i = 0; i < tags.size() && s->get_interleaved() == 1; ++i) {
            series_tree_ref target = s;
            if (i + 1 < tags.size()) {
                target = new series_tree_class(*s, 0);
                append_series(target, s);
            }
            // In the last round the target is the series itself, so its interleaved flag goes off
            // only when no more copies are needed; clearing it earlier would end the loop too
            // soon.
            target->set_interleaved(0);
            target->set_display_label(tags[i].c_str());
            image_tree_ref image;
            if (target->get_first_image(image) != 0) {
                norva_log_error() << name << ": could not get first image" << norva_log_eol;
                return -1;
            }
            image_tree_ref next;
            // Starts at the second image and keeps the first as the anchor of the walk. The
            // following image is fetched before the current one may be removed, since a removed
            // image no longer leads to its neighbour. For echoes 1, 2, 1, 2 and tag 2 the loop
            // removes the third image, and the check after it removes the first, leaving 2, 2.
            for (int more = target->get_next_image(image, next) == 0; more;) {
                image_tree_ref current = next;
                more = target->get_next_image(current, next) == 0;
                if (tags[i] != current->get_image_echo_numbers()) target->remove_from_walk(current);
            }
            if (target->get_first_image(image) != 0) {
                norva_log_error() << name << ": could not get first image again" << norva_log_eol;
                return -1;
            }
            // The first image is tested last, when the walk no longer depends on it.
            if (tags[i] != image->get_image_echo_numbers()) target->remove_from_walk(image);
        }
    }
    return 0;
}

// ------------------------------------------------------------------ scouts

int study_tree_class::manage_scout_images() {
    static const char name[] = "study_tree_class::manage_scout_images";
    norva_log_debug() << name << " Entering manage_scout_images routine" << norva_log_eol;
    series_tree_ref first;
    if (get_first_series(first) != 0) {
        norva_log_error() << name << ": could not get first series" << norva_log_eol;
        return -1;
    }
    // Some makers are matched by the full name and others by its first two characters; the model
    // is matched by its first four, so "2400" stands for any model that begins so.
    const norva_string_class maker(get_first_series_manufacturer());
    const norva_string_class maker_head = head_of(maker.c_str(), 2);
    const norva_string_class model = head_of(get_first_series_model_name(), 4);
    // Chooses between the two rearrangements: 1 keeps localizers as scouts of their own series, 0
    // offers them to the series of the whole study. The branches below decide nothing else apart
    // from the log text.
    int picker = 0;
    if (maker == "ELSCINT" && model != "2400") {
        norva_log_debug() << name << ": using Elscint scout knockout function" << norva_log_eol;
    } else if (maker == "ELSCINT") {
        norva_log_debug() << name << ": using Elsc-Pick scout knockout function" << norva_log_eol;
        picker = 1;
    } else if (maker_head == "Pi" && (model == "PQ50" || model == "PQ20" || model == "MxTw")) {
        // These models have to be tested before the general "Pi" branch, which would otherwise
        // send them to the other rearrangement.
        norva_log_debug() << name << ": using elscint (general) scout knockout function" << norva_log_eol;
    } else if (maker_head == "Pi") {
        norva_log_debug() << name << ": using Picker scout knockout function" << norva_log_eol;
        picker = 1;
    } else if (maker_head == "GE" && model == "9800") {
        picker = 1;
    } else if (maker == "TOSHIBA" || maker_head == "SI" || maker_head == "Ph") {
    } else {
        // Picker stays 0 here, as it does in the empty branch above, so both end in the same
        // rearrangement and differ only in this log line.
        norva_log_debug() << name << ": using GE scout knockout function" << norva_log_eol;
    }
    // The rearrangement logs its own failures; the knock-out goes on.
    if (picker)
        rearrange_picker_scout_series();
    else
        rearrange_elscint_scout_series();
    // Runs after the localizers have been taken out, so the stacks it compares are those the
    // rearrangement left in the series.
    if (norva_string_class(get_study_modality()) == "MR") setup_mr_scouts();
    int removed = 0;
    // Moving localizers to scout lists can leave a series without images. Such series have to go
    // before the display numbers are made, or numbers would be spent on them.
    if (remove_zeroed_series(removed) != 0) {
        norva_log_error() << name << ": could not remove all series with zero images" << norva_log_eol;
        return -1;
    }
    if (create_display_series_numbers() != 0) {
        norva_log_error() << name << ": could not reorder series numbers" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Walks a series for images whose type names them a localizer, offers each to the study through
// add_scout_to_study and takes it out of the series. Those that were not adopted are kept aside
// and put back once the walk is over.
int study_tree_class::rearrange_elscint_scout_series() {
    static const char name[] = "study_tree_class::rearrange_elscint_scout_series";
    return for_each_rearranged_series(*this, name, ": could not ger first image", [&](series_tree_class& s,
                                                                                      image_tree_ref image) {
        // Localizers no series adopted go back to the end of their own
        // series, a hidden one to the end of the hidden list.
        std::vector<image_tree_ref> put_back;
        // Runs parallel to put_back: entry i tells whether image i came from the hidden list.
        std::vector<bool> was_hidden;
        // Each round either steps past an ordinary image or removes a localizer and starts again
        // at the front. The loop ends because removed images are not put back until it is done;
        // putting them back here would let the walk find them again without end.
        while (true) {
            if (!is_localizer_type(*image)) {
                image_tree_ref next;
                if (s.get_next_image(image, next) != 0) break;
                image = next;
                continue;
            }
            int adopted = 0;
            // The localizer is still in its own series at this point, and the study walk does not
            // leave that series out.
            if (add_scout_to_study(image, adopted) != 0) {
                norva_log_error() << name << ": could not add scout to study" << norva_log_eol;
                return -1;
            }
            // Has to be asked before remove_from_walk, while the image still stands where it was
            // found.
            const bool hidden = is_hidden_in(s, image);
            if (!adopted) {
                put_back.push_back(image);
                was_hidden.push_back(hidden);
            }
            if (s.remove_from_walk(image) != 0) {
                norva_log_error() << name << ": could not remove image" << norva_log_eol;
                return -1;
            }
            // Finding no image here means that the series held nothing but localizers. That is no
            // failure: the break leads on to putting back those that were not adopted.
            if (s.get_first_image(image) != 0) {
                norva_log_debug() << name << ": could not get first image" << norva_log_eol;
                break;
            }
        }
        for (size_t i = 0; i < put_back.size(); ++i) {
            // A series L1, A, L2 with neither localizer adopted is first reduced to A and then
            // becomes A, L1, L2. If L2 had been hidden, it goes to the hidden list and the series
            // reads A, L1.
            const int status = was_hidden[i] ? s.add_hidden_image(put_back[i]) : s.add_image_to_tail(put_back[i]);
            if (status != 0) {
                norva_log_error() << name << ": could not add image" << norva_log_eol;
                return -1;
            }
        }
        return 0;
    });
}

// Goes through the whole study and does not stop at the first match, so one localizer can stand on
// the scout lists of several series. Sharing the frame of reference is what qualifies a series,
// except for the maker tested below.
int study_tree_class::add_scout_to_study(const image_tree_ref& image, int& adopted) {
    static const char name[] = "study_class::add_scout_to_study";
    // Set before the first possible failure, so the caller finds a defined value on -1 too.
    adopted = 0;
    series_tree_ref first;
    if (get_first_series(first) != 0) {
        norva_log_error() << name << ": could not get first series" << norva_log_eol;
        return -1;
    }
    const bool maker_ph = head_of(get_first_series_manufacturer(), 2) == "Ph";
    qdz_dicom_tree_series_iterator it(this);
    while (it.over()) {
        const series_tree_ref& s = it.current();
        int shared = 0;
        if (s->check_for_shared_uid(image->get_image_frame_of_reference_uid(), shared) != 0) {
            norva_log_error() << name << ": could not check for shared uid" << norva_log_eol;
            return -1;
        }
        image_tree_ref probe;
        const bool ph = maker_ph && s->get_first_image(probe) == 0;
        // The child count keeps empty series from collecting scouts. The maker's exception counts
        // only for a series whose first image can be fetched.
        if ((shared != 1 && !ph) || s->get_number_of_children() == 0) continue;
        adopted = 1;
        // With that maker every series with an ordinary image takes the
        // localizer, whatever its frame of reference.
        if (ph) {
            adopted = 0;
            qdz_dicom_tree_image_iterator images(s.get());
            while (!adopted && images.over())
                if (images.current()->get_localizer() == 0) adopted = 1;
        }
        // put_on_scout_list numbers the image by the receiving list, so the same localizer may get
        // mark 0 in one series and 3 in another.
        if (adopted && put_on_scout_list(*s, image) != 0) {
            norva_log_error() << name << ": could not add image to scout list" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

// Localizers are recognised here by the image's localizer flag, not by its type text, and become
// scouts of the series they already belong to. No other series is considered.
int study_tree_class::rearrange_picker_scout_series() {
    static const char name[] = "study_tree_class::rearrange_picker_scout_series";
    return for_each_rearranged_series(*this, name, ": could not get first image", [&](series_tree_class& s,
                                                                                      image_tree_ref image) {
        while (true) {
            if (image->get_localizer() == 1) {
                image_tree_ref beside;
                // The neighbour has to be found before the removal, as the walk goes on from it.
                // The previous image is preferred and the next one is used only for a localizer at
                // the front.
                const bool has_previous = s.get_previous_image(image, beside) == 0;
                if (!has_previous && s.get_next_image(image, beside) != 0) {
                    norva_log_error() << name << ": only image in series" << norva_log_eol;
                    // A lone localizer stays in its series, so the series is not emptied.
                    // Returning 0 lets the walk go on with the other series.
                    return 0;
                }
                // The list comes first: if it refuses the image, the removal is not tried and the
                // image stays in the series.
                if (put_on_scout_list(s, image) != 0 || s.remove_from_walk(image) != 0) {
                    norva_log_error() << name << ": could not remove image" << norva_log_eol;
                    return -1;
                }
                // For L1, A, L2, B the walk removes L1 and looks at A itself, then removes L2,
                // falls back to A and steps on to B. A and B remain, with L1 and L2 as scouts 0
                // and 1 if the list was empty.
                image = beside;
                // The image that followed a first localizer is looked at
                // itself; after any other the walk goes on past its previous.
                if (!has_previous) continue;
            }
            image_tree_ref next;
            if (s.get_next_image(image, next) != 0) return 0;
            image = next;
        }
    });
}

// -------------------------------------------------------------- MR scouts

int study_tree_class::setup_mr_scouts() {
    static const char name[] = "study_tree_class::setup_mr_scouts";
    // Gathered once for the whole study, since the scouts of a series are chosen from the images
    // of the other series.
    study_attribute_object_list all;
    {
        qdz_dicom_tree_series_iterator series(this);
        while (series.over()) {
            qdz_dicom_tree_image_iterator images(series.current().get());
            while (images.over()) {
                // get_object_info reads the series UID from the image's own attributes, and the
                // grouping rests on it. Without this line the images could not be matched reliably
                // to their series.
                images.current()->set_attribute(wk::series.series_uid, series.current()->get_series_uid());
                all.push_back(norva_ref_ptr<qdz_object_class>(images.current().get()));
            }
        }
    }
    series_tree_ref first;
    if (get_first_series(first) != 0) {
        norva_log_error() << name << ": could not get first series" << norva_log_eol;
        return 0;
    }
    qdz_dicom_tree_series_iterator it(this);
    while (it.over()) {
        const series_tree_ref& s = it.current();
        study_attribute_object_list scouts;
        norva_ref_ptr<qdz_object_class> primary;
        // A series without a usable plane, or without a stack in another orientation, gets no
        // scouts, and the walk goes on.
        if (get_mr_scout_for_series(s->get_series_uid(), all, scouts, primary) != 0) continue;
        for (const norva_ref_ptr<qdz_object_class>& scout : scouts) {
            // The list holds the base type, so the image has to be cast back before it can go on a
            // scout list; a null result is passed over.
            image_tree_ref image(dynamic_cast<image_tree_class*>(scout.get()));
            // The order of the list decides the marks, so the stacks placed in front get the
            // lowest ones. The image is not removed from its own series, unlike in the two
            // rearrangements.
            if (image) put_on_scout_list(*s, image);
        }
    }
    return 0;
}

// Builds an image plane from the header attributes and reads orientation and position from it. The
// outputs may be used only when the result is 0: on -1 the series UID is already written, while
// position and echo values are not.
int get_object_info(qdz_object_class& image, norva_string_class& series_uid, int& orientation,
                    triplet_class& position, int& echo_number, double& echo_time) {
    static const char name[] = "get_object_info";
    series_uid = image.get_string_attribute(wk::series.series_uid);
    // The plane takes its sizes as text. A negative number of rows or columns leaves the text
    // empty instead of passing the negative number on.
    norva_string_class rows, columns;
    if (image.get_long_attribute(wk::object_detail.rows) >= 0)
        rows = static_cast<int32_t>(image.get_long_attribute(wk::object_detail.rows));
    if (image.get_long_attribute(wk::object_detail.columns) >= 0)
        columns = static_cast<int32_t>(image.get_long_attribute(wk::object_detail.columns));
    norva_ref_ptr<image_plane_class> plane(new image_plane_class);
    if (plane->initialize(image.get_string_attribute(wk::object_detail.slice_thickness),
                          image.get_string_attribute(wk::object_detail.slice_spacing),
                          image.get_string_attribute(wk::object.original_sop_instance_uid),
                          image.get_string_attribute(wk::object_detail.image_position_patient),
                          image.get_string_attribute(wk::object_detail.image_orientation_patient),
                          image.get_string_attribute(wk::object_detail.frame_of_reference_uid), rows, columns,
                          image.get_string_attribute(wk::object_detail.pixel_spacing)) != 0) {
        norva_log_error() << name << ": cannot get image_plane information from MR header" << norva_log_eol;
        return -1;
    }
    norva_string_class orientation_name;
    if (plane->orientation(orientation_name, orientation) != 0) {
        norva_log_debug() << name << ": cannot get image_plane orientation" << norva_log_eol;
        return -1;
    }
    position = plane->position;
    echo_number = norva_string_class(image.get_string_attribute(wk::object_detail.echo_numbers)).to_int();
    echo_time = norva_string_class(image.get_string_attribute(wk::object_detail.echo_time)).to_double();
    return 0;
}

// Works in three passes: the first groups the images by series and finds each group's range, the
// second picks the image nearest each middle, the third ranks those picks and orders them. The
// output is meant to start empty, as picks are added to what it holds.
int get_mr_scout_for_series(const char* series_uid, const study_attribute_object_list& images,
                            study_attribute_object_list& out, norva_ref_ptr<qdz_object_class>& primary) {
    static const char name[] = "get_mr_scout_for_series";
    const norva_string_class wanted(series_uid);
    std::vector<scout_group> groups;
    // Each image's group, -1 for an image without a usable plane.
    std::vector<int32_t> group_of(images.size(), -1);
    std::vector<double> coordinate(images.size(), 0.0);
    // A negative value means that the wanted series has not yet shown an image with a usable
    // plane; the first such image settles the orientation.
    int target_orientation = -1;
    for (size_t i = 0; i < images.size(); ++i) {
        norva_string_class uid;
        int orientation = 0, echo_number = 0;
        triplet_class position;
        double echo_time = 0;
        if (!images[i] || get_object_info(*images[i], uid, orientation, position, echo_number, echo_time) != 0)
            continue;
        coordinate[i] = along_normal(orientation, position);
        // Groups stand in the order in which their series first show a usable image. That order
        // later decides between stacks of equal rank.
        size_t g = 0;
        while (g < groups.size() && groups[g].series_uid != uid) ++g;
        if (g == groups.size())
            groups.push_back({uid, orientation, coordinate[i], coordinate[i], norva_ref_ptr<qdz_object_class>(), 0});
        scout_group& group = groups[g];
        if (coordinate[i] < group.minimum) group.minimum = coordinate[i];
        if (coordinate[i] > group.maximum) group.maximum = coordinate[i];
        group_of[i] = static_cast<int32_t>(g);
        if (target_orientation < 0 && uid == wanted) target_orientation = orientation;
    }
    if (target_orientation < 0) {
        norva_log_error() << name << " : could not find image object with given series_uid : " << wanted
                          << norva_log_eol;
        return -1;
    }
    for (size_t i = 0; i < images.size(); ++i) {
        if (group_of[i] < 0) continue;
        scout_group& group = groups[static_cast<size_t>(group_of[i])];
        // For coordinates 0, 5, 10 and 15 the middle is 7.5, and 5 and 10 both lie 2.5 away. The
        // strict comparison below keeps the one that comes first in the list.
        const double distance =
            std::fabs(coordinate[i] - (group.minimum + (group.maximum - group.minimum) / 2));
        if (!group.best || distance < group.best_distance) {
            group.best = images[i];
            group.best_distance = distance;
        }
    }
    int best_rank = -1;
    int front_closed = 0;
    for (scout_group& group : groups) {
        norva_string_class uid;
        int orientation = 0, echo_number = 0;
        triplet_class position;
        double echo_time = 0;
        // Best is set for each group here, because a group exists only through an image that the
        // second pass has also visited. The header is read again since the group does not keep the
        // echo values.
        if (get_object_info(*group.best, uid, orientation, position, echo_number, echo_time) != 0) continue;
        // A stack parallel to the target cannot show where the target's slices cut through the
        // body.
        if (orientation == target_orientation) continue;
        const bool first_echo = echo_number == 1;
        const bool short_time = echo_time <= 50;
        // Echo 1 at 15 ms ranks 3, echo 2 at 30 ms ranks 2, echo 2 at 90 ms ranks 1 and echo 1 at
        // 90 ms ranks 0. A time of exactly 50 still counts as short.
        const int rank = short_time ? (first_echo ? 3 : 2) : (first_echo ? 0 : 1);
        // Among equal ranks the first stack met stays primary.
        if (rank > best_rank) {
            best_rank = rank;
            primary = group.best;
        }
        // Inserting at the front reverses the order. Rank 3 stacks met as coronal, sagittal, axial
        // end as sagittal, coronal, axial: the sagittal one closes the front and the axial one is
        // appended. The primary is then the coronal stack, so it need not be the first in the
        // list.
        if (rank == 3 && !front_closed) {
            // The short first-echo stacks lead until one across the body
            // (sagittal or axial) has been placed.
            out.insert(out.begin(), group.best);
            if (orientation == IMAGE_PLANE_SAGITTAL || orientation == IMAGE_PLANE_AXIAL) front_closed = 1;
        } else {
            out.push_back(group.best);
        }
    }
    // With no stack in another orientation the rank is still -1; nothing was added to the list and
    // primary was not touched.
    return best_rank >= 0 ? 0 : -1;
}

// ----------------------------------------------------- similar numbering

int study_tree_class::manage_similar_image_numbering() {
    static const char name[] = "study_tree_class::manage_similar_image_numbering";
    series_tree_ref first;
    if (get_first_series(first) != 0) {
        norva_log_error() << name << ": could not get first series" << norva_log_eol;
        return -1;
    }
    const bool elscint = norva_string_class(get_first_series_manufacturer()) == "ELSCINT";
    qdz_dicom_tree_series_iterator it(this);
    while (it.over()) {
        const series_tree_ref& s = it.current();
        int repeated = 0;
        if (s->check_for_distinct_image_numbers(repeated) != 0) {
            norva_log_error() << name << ": could not check for distinct image numbers" << norva_log_eol;
            return -1;
        }
        // The value 1 stands for numbers that repeat. Series with distinct numbers keep their
        // order.
        if (repeated != 1) continue;
        // That maker's derived images are placed by their numbers on purpose.
        bool derived = false;
        if (elscint) {
            image_tree_ref image;
            // Tests that the series has an image at all; the loop below uses its own iterator.
            if (s->get_first_image(image) != 0) {
                norva_log_error() << name << ": could not get first image" << norva_log_eol;
                return -1;
            }
            // One derived image anywhere in the series is enough to keep the whole series out of
            // the sort. For other makers the image type is not looked at.
            qdz_dicom_tree_image_iterator images(s.get());
            while (!derived && images.over())
                if (head_of(images.current()->get_image_type(), 4) == "DERI") derived = true;
        }
        if (derived) continue;
        qdz_dicom_tree_image_ordering_class order(s);
        // DICOM times are written hours first with fixed digits, so 093000 stands before 101500 as
        // text just as it does on the clock.
        const qdz_attribute_container_class key(wk::object_detail.acquisition_time, QDZ_STRING, 1);
        // A failed sort ends the walk; series sorted before it keep their new order.
        if (order.sort_by_attribute(key, 1) != 0) {
            norva_log_error() << name << " : failed to sort by acquisition_time" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

// ------------------------------------------------------------ scout query

int study_tree_class::does_scout_exist(image_tree_ref& out) {
    // Answers 1 or 0 and has no failure result: a study without series is logged and counts as
    // having no scout. The output is written only when the answer is 1.
    static const char name[] = "study_tree_class::does_scout_exist";
    series_tree_ref first;
    if (get_first_series(first) != 0) {
        norva_log_error() << name << ": could not get first series" << norva_log_eol;
        return 0;
    }
    qdz_dicom_tree_series_iterator it(this);
    while (it.over()) {
        image_tree_ref scout;
        // The first series in tree order that yields a scout decides. A series whose list cannot
        // deliver its first scout is passed over and the search goes on.
        if (it.current()->get_number_of_scout_images() > 0 && it.current()->get_first_scout_image(scout) == 0) {
            out = scout;
            return 1;
        }
    }
    return 0;
}
