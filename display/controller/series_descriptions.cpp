// The short text of an MR series (echo type and orientation) and of an XA
// series (the C-arm's angulation), made from its first image's header, and
// "Summary" for the station's own summary series.
#include "display/controller/image_controller.h"

#include <strings.h>

#include <climits>
#include <cstdlib>

#include "base/norva_log.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"

// Takes the number a text starts with and ignores what follows: "12.7" gives 12 and "3:0" gives 3,
// which lets parse_pin_info read a field without cutting it out first. out is untouched on false.
bool controller_leading_integer(const char* text, int32_t& out) {
    if (!text) return false;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    // strtoll leaves end at the start when it found no digits, which tells "abc" or an empty text
    // from a real 0.
    if (end == text) return false;
    // The lower bound is -INT32_MAX, one above the type's minimum, so that describe_xa_angulation
    // can negate the result without overflow: -3000000000 becomes -2147483647.
    out = static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value < -INT32_MAX ? -INT32_MAX : value);
    return true;
}

// The sign picks the side and the number is written without it: "-30.5" and "20" give ": RAO 30:
// CRA 20". Zero counts as LAO or CRA. Both angles are parsed before out is touched, so it keeps
// its text on -1.
int describe_xa_angulation(const char* primary, const char* secondary, norva_string_class& out) {
    int32_t first = 0, second = 0;
    if (!controller_leading_integer(primary, first) || !controller_leading_integer(secondary, second)) return -1;
    out = first < 0 ? ": RAO " : ": LAO ";
    out += first < 0 ? -first : first;
    out += second < 0 ? ": CAU " : ": CRA ";
    out += second < 0 ? -second : second;
    return 0;
}

namespace {

// The start both descriptions share: "Summary" for a summary series (1),
// else the first image with its header read (0); -1 after a line.
int first_image_with_header(const char* name, image_controller_class& controller, const series_tree_ref& series,
                            norva_string_class& text, image_tree_ref& first) {
    if (!series) return -1;
    // This comes before the image is looked up, so a summary series is described even when it has
    // no image to read. The comparison ignores case.
    if (strcasecmp(series->get_series_description(), "Summary Series") == 0) {
        text = "Summary";
        return 1;
    }
    if (series->get_first_image(first) != 0 || !first) {
        norva_log_error() << name << ": could not get first image" << norva_log_eol;
        return -1;
    }
    controller.get_query_image_parameters();
    const controller_companions& c = get_controller_companions();
    // The header is there only once it has been read, and a 0 from here promises the callers
    // shared info with a header, which generate_series_description dereferences without a further
    // check.
    if (first->read_image_header(c.database, c.ae_ref, c.kavro_client.get()) != 0 || !first->get_shared_info() ||
        !first->get_shared_info()->get_header()) {
        norva_log_error() << name << ": could not read image header" << norva_log_eol;
        return -1;
    }
    return 0;
}

}  // namespace

int image_controller_class::generate_series_description(series_tree_ref series, norva_string_class& text) {
    static const char name[] = "image_controller_class::generate_series_description";
    image_tree_ref first;
    const int start = first_image_with_header(name, *this, series, text, first);
    // A start of 1 means text already holds "Summary", which is success for the caller.
    if (start != 0) return start > 0 ? 0 : -1;
    norva_ref_ptr<image_plane_class> plane;
    if (first->get_image_plane_class(plane) != 0 || !plane) {
        norva_log_error() << name << ": could note get image plane" << norva_log_eol;
        return -1;
    }
    norva_string_class echo, orientation;
    int orientation_code = 0;
    // Failing here is not an error, unlike a missing image plane: the text becomes empty with
    // result 0, and shown_series_description then keeps the series' own description.
    if (get_query_image_parameters()->get_mr_image_type(*first->get_shared_info()->get_header(), plane.get(), echo,
                                                        orientation, orientation_code) != 0) {
        norva_log_info() << name << ": could not query image parameters for series number "
                         << series->get_series_number() << norva_log_eol;
        text = "";
        return 0;
    }
    text = echo;
    text += " ";
    text += orientation;
    return 0;
}

int image_controller_class::generate_series_description_for_XA(series_tree_ref series, norva_string_class& text) {
    static const char name[] = "image_controller_class::generate_series_description_for_XA";
    image_tree_ref first;
    const int start = first_image_with_header(name, *this, series, text, first);
    if (start != 0) return start > 0 ? 0 : -1;
    dicom_base_data_class* header = first->get_shared_info()->get_header();
    if (!header) {
        norva_log_error() << name << ": problem with header." << norva_log_eol;
        return -1;
    }
    norva_string_class primary, secondary;
    // Both angles must be present; one alone gives no description.
    if (header->get_string(DICOM_tag_positioner_primary_angle, primary) != 0) {
        norva_log_error() << name << ": could not get positioner_primary_angle in header." << norva_log_eol;
        return -1;
    }
    if (header->get_string(DICOM_tag_positioner_secondary_angle, secondary) != 0) {
        norva_log_error() << name << ": could not get positioner_secondary_angle in header." << norva_log_eol;
        return -1;
    }
    // An angle that is no number counts as empty.
    if (describe_xa_angulation(primary.c_str(), secondary.c_str(), text) != 0) {
        norva_log_info() << name << ": primary and secondary positioner exist but are empty. " << norva_log_eol;
        return -1;
    }
    return 0;
}

// A generated MR text replaces the series' own description, while the XA angles are appended to
// it: "Run 1" becomes "Run 1: RAO 30: CRA 20". That is why the angle text starts with a colon.
void image_controller_class::shown_series_description(const char* name, const series_tree_ref& series,
                                                      const char* own, int32_t generate_mr, norva_string_class& out) {
    // Set first, so that a missing series, another modality or a failed generation leaves the
    // series' own description in place.
    out = own ? own : "";
    if (!series) return;
    const norva_string_class modality(series->get_series_modality());
    if (modality == "MR" && generate_mr == 1) {
        norva_string_class generated;
        if (generate_series_description(series, generated) != 0)
            norva_log_debug() << name << " : could not generate MR series description" << norva_log_eol;
        else if (generated.length() > 0)
            out = generated;
    } else if (modality == "XA") {
        norva_string_class angles;
        if (generate_series_description_for_XA(series, angles) != 0)
            norva_log_debug() << name << " : could not generate XA series description" << norva_log_eol;
        else
            out += angles;
    }
}
