// Digital subtraction of an image cell: the series' subtraction records made
// once from the mask subtraction module, and each frame's mask subtracted
// while the program-wide switch is on.
#include <algorithm>

#include "base/norva_log.h"
#include "display/views/view_controllers.h"
#include "display/widgets/display_image_widget.h"
#include "display/widgets/widget_image.h"
#include "display/widgets/widget_series.h"

// Read by perform_dsa on each call, so a change reaches a series the next time one of its frames
// passes through there: nonzero subtracts and moves the series to its subtracted attributes, 0
// brings the plain ones back.
int32_t dsa_enabled = 0;

namespace {

// Attribute records are shared by reference: frames of one range hold the same object, and
// perform_dsa compares references, not values, to tell which record is on display.
typedef norva_ref_ptr<displayable_image_attributes> attributes_ref;

// Makes a new object each time, so the subtracted and the plain record of a frame can change
// separately. An image without attributes yields a record of placeholder values instead of a null
// one.
attributes_ref copy_of_attributes(const image_tree_class& image) {
    const attributes_ref& a = image.get_displayable_image_attributes();
    return a ? attributes_ref(new displayable_image_attributes(*a))
             : attributes_ref(new displayable_image_attributes(-1, -1, -1, -1, -1.0f, -1.0f, 0, 0));
}

void give(image_tree_class& image, const norva_ref_ptr<dsa_info_class>& record, const attributes_ref& subtracted,
          const attributes_ref& plain) {
    image.set_dsa_info(record);
    image.set_dsa_attributes(subtracted);
    image.set_plain_attributes(plain);
}

// Each image of the series from its first, through visit.
template <class Visit>
void each_image(series_tree_class& series, Visit visit) {
    image_tree_ref image;
    if (series.get_first_image(image) != 0) return;
    while (image) {
        visit(*image);
        image_tree_ref next;
        if (series.get_next_image(image, next) != 0) break;
        image = next;
    }
}

// A plain record is valid when its width and centre are both set.
bool attributes_valid(const attributes_ref& a) {
    return a && a->get_window_width() >= 0 && a->get_window_center() >= 0;
}

}  // namespace

// The first image's header speaks for the whole series. A result of 0 does not promise a record:
// for an operation other than AVG_SUB none is made, so perform_dsa has to check again. Such a
// series is parsed anew for each frame, since a missing record is what triggers the set-up.
int display_image_widget_class::set_up_dsa_info_for_series(image_fetch_parameters& params) {
    static const char name[] = "display_image_widget_class::set_up_dsa_info_for_series";
    widget_series_ref series_widget;
    if (!params.cell || get_widget_series_parent(params.cell, series_widget) != 0 || !series_widget) {
        norva_log_error() << name << ": could not get series widget." << norva_log_eol;
        return -1;
    }
    const series_view_ref& view = series_widget->get_series_view();
    if (!view) {
        norva_log_error() << name << ": could not get series view" << norva_log_eol;
        return -1;
    }
    series_tree_ref series(dynamic_cast<series_tree_class*>(view->get_model().get()));
    if (!series) {
        norva_log_error() << name << ": could not get series tree from view." << norva_log_eol;
        return -1;
    }
    if (!series->is_multiframe())
        norva_log_error() << name << ": this series isn't from a multiframe.  There may be problem." << norva_log_eol;
    image_tree_ref first;
    if (series->get_first_image(first) != 0 || !first) {
        norva_log_error() << name << ": could not get image from series tree" << norva_log_eol;
        return -1;
    }
    norva_string_class operation;
    std::vector<norva_ref_ptr<dicom_short_array_class>> ranges, masks;
    std::vector<uint16_t> averaging;
    std::vector<norva_ref_ptr<dicom_float_array_class>> shifts;
    dicom_base_data_class* header = first->get_shared_info() ? first->get_shared_info()->get_header() : nullptr;
    if (!header || parse_mask_subtraction_module_from_header(header, operation, ranges, masks, averaging, shifts) != 0) {
        norva_log_error() << name << ": could not parse mask subtraction module from header" << norva_log_eol;
        return -1;
    }
    if (std::string(operation.c_str()) == "TID") {
        norva_log_error() << name << ": DSA with mask_operation = TID is not implemented yet" << norva_log_eol;
        return 0;
    }
    if (std::string(operation.c_str()) != "AVG_SUB") return 0;

    {
        // Each image first gets a record without a mask, so a frame outside the ranges counts as
        // set up and does not trigger another parse. A later -1 leaves these records behind, and
        // frames still without a mask are then shown as fetched.
        norva_ref_ptr<dsa_info_class> none(new dsa_info_class);
        const attributes_ref subtracted = copy_of_attributes(*first), plain = copy_of_attributes(*first);
        each_image(*series, [&](image_tree_class& image) { give(image, none, subtracted, plain); });
    }
    // The lists run in parallel, one entry per item, and the shortest bounds the loop. Where
    // ranges overlap, the later item's record replaces the earlier one's.
    for (size_t i = 0; i < ranges.size() && i < masks.size() && i < shifts.size(); ++i) {
        dicom_short_array_class& range = *ranges[i];
        dicom_short_array_class& mask_frames = *masks[i];
        // An item without its range or mask frame says nothing to apply.
        if (range.count() < 2 || mask_frames.count() < 1) {
            norva_log_error() << name << ": mask subtraction item " << static_cast<int32_t>(i + 1)
                              << " has no frame range or mask frame" << norva_log_eol;
            continue;
        }
        // Header frames count from 1, series positions from 0: a range of 5 to 12 becomes 4 to 11.
        // A start or end of 0 stays 0, while a mask frame of 0 becomes -1 and is refused below.
        const int32_t start = std::max(static_cast<int32_t>(range[0]) - 1, 0);
        const int32_t end = std::max(static_cast<int32_t>(range[1]) - 1, 0);
        const int32_t mask = static_cast<int32_t>(mask_frames[0]) - 1;
        if (end < start) {
            norva_log_error() << name << ": ERROR: applicable frame range start = " << start
                              << ", applicable frame range end = " << end << norva_log_eol;
            return -1;
        }
        image_tree_ref start_image, end_image, mask_image;
        if (series->get_image_by_position(start_image, start) != 0 || !start_image) {
            norva_log_error() << name << ": could not find image at position '" << start << "'" << norva_log_eol;
            return -1;
        }
        if (series->get_image_by_position(end_image, end) != 0 || !end_image) {
            norva_log_error() << name << ": could not find image at position '" << end << "'" << norva_log_eol;
            return -1;
        }
        if (mask < 0 || series->get_image_by_position(mask_image, mask) != 0 || !mask_image) {
            norva_log_error() << name << ": could not find mask image at position '" << mask << "'"
                              << norva_log_eol;
            return -1;
        }
        norva_ref_ptr<dsa_info_class> record(new dsa_info_class);
        record->set_mask_image(mask_image);
        dicom_float_array_class& shift = *shifts[i];
        // The item gives the row shift first, then the column, but set_pixel_shift takes the
        // column first: values 1.5 and -2 are stored as column -2, row 1.5. A missing value counts
        // as 0.
        const double row = shift.count() > 0 ? shift[0] : 0.0, column = shift.count() > 1 ? shift[1] : 0.0;
        record->set_pixel_shift(column, row);
        const attributes_ref subtracted = copy_of_attributes(*start_image), plain = copy_of_attributes(*start_image);
        image_tree_ref image = start_image;
        for (;;) {
            // The frame gets its record before the test, so the end frame is included and a range
            // whose start equals its end covers one frame.
            give(*image, record, subtracted, plain);
            if (image == end_image) break;
            image_tree_ref next;
            if (series->get_next_image(image, next) != 0 || !next) {
                norva_log_error() << name
                                  << ": we reached the last image in the series without finding the last "
                                     "applicable image."
                                  << norva_log_eol;
                break;
            }
            image = next;
        }
    }
    return 0;
}

// Returns 0 when the frame can be shown, subtracted or not; frame_buffer and frame_offset change
// only after a successful subtraction. -1 means the series or its first image was not found while
// switching attributes, and the buffer may by then hold the subtracted frame.
int display_image_widget_class::perform_dsa(image_tree_class& image, image_fetch_parameters& params,
                                            norva_ref_ptr<pixel_info_class>& layout,
                                            norva_ref_ptr<base_memory_class>& frame_buffer, int32_t& frame_offset) {
    static const char name[] = "display_image_widget_class::perform_dsa";
    const norva_ref_ptr<shared_info_class>& shared = image.get_shared_info();
    image_tree_ref self(&image);
    // When one of these conditions fails, not just the switch, control goes to the lower part,
    // which puts the plain attributes back.
    if (shared && shared->get_header() && dsa_enabled && image.get_is_frame()) {
        if (!image.get_dsa_info() && set_up_dsa_info_for_series(params) != 0) {
            norva_log_error() << name << ": could not set up DSA info for this series.  Displaying with DSA turned off"
                              << norva_log_eol;
            return 0;
        }
        const norva_ref_ptr<dsa_info_class>& record = image.get_dsa_info();
        // An operation the set-up does not do leaves the frame as fetched.
        if (!record) return 0;
        const image_tree_ref mask = record->get_mask_image<image_tree_class>();
        if (!mask) {
            // A frame outside every range has no mask: subtracting it from
            // itself would leave it blank.
            norva_log_debug() << name << ": something is wrong with the mask frame for this image." << norva_log_eol;
            return 0;
        }
        const norva_ref_ptr<displayable_image_class>& displayable = params.displayable_image;
        if (!layout || !displayable || !displayable->request) {
            norva_log_error() << name << ": could not create dsa frame" << norva_log_eol;
            return 0;
        }
        // The subtracter is made on first use and kept by the widget, so shifts and weight are set
        // again for each frame; otherwise those of the previous one would apply.
        if (!subtract_frame) subtract_frame = new is_subtract_frame_class();
        double column = 0.0, row = 0.0;
        record->get_pixel_shift(column, row);
        // The row goes first here, the reverse of get_pixel_shift.
        subtract_frame->set_pixel_shifts(row, column);
        subtract_frame->set_landscaping(record->get_weight());
        // The call works on copies of the reference and the offset, so a failed subtraction leaves
        // the caller's own pair unchanged.
        norva_ref_ptr<base_memory_class> frame = frame_buffer;
        int32_t index = frame_offset;
        if (subtract_frame->create_dsa_frame(std::max(mask->get_frame_number(), 0), params.image_server,
                                             displayable->request.get(), *layout, frame, index) != 0) {
            norva_log_error() << name << ": could not create dsa frame" << norva_log_eol;
            return 0;
        }
        frame_buffer = frame;
        frame_offset = index;
        // The first subtracted frame moves the whole series over at once; for later frames the
        // references are equal and the walk is skipped.
        if (image.get_displayable_image_attributes() != image.get_dsa_attributes()) {
            series_tree_ref series;
            if (get_series_parent(self, series) != 0 || !series) {
                norva_log_error() << name << ": could not get series parent" << norva_log_eol;
                return -1;
            }
            each_image(*series, [](image_tree_class& i) {
                if (i.get_dsa_attributes()) i.set_displayable_image_attributes(i.get_dsa_attributes());
            });
        }
        return 0;
    }
    const attributes_ref& plain = image.get_plain_attributes();
    // Null means the set-up gave this image nothing, and equality means the plain record is
    // already in use; either way there is nothing to restore.
    if (!plain || plain == image.get_displayable_image_attributes()) return 0;
    series_tree_ref series;
    if (get_series_parent(self, series) != 0 || !series) {
        norva_log_error() << name << ": could not get series parent" << norva_log_eol;
        return -1;
    }
    image_tree_ref first;
    if (series->get_first_image(first) != 0 || !first) {
        norva_log_error() << name << ": could not get first image in series" << norva_log_eol;
        return -1;
    }
    // The first image's plain record decides for the series. If its width or centre is not set,
    // nothing is switched: each image's plain record is copied anew from what it displays now, and
    // a later call restores it once the first image's copy has both values.
    if (attributes_valid(first->get_plain_attributes())) {
        each_image(*series, [](image_tree_class& i) {
            if (i.get_plain_attributes()) i.set_displayable_image_attributes(i.get_plain_attributes());
        });
    } else {
        each_image(*series, [](image_tree_class& i) { i.set_plain_attributes(copy_of_attributes(i)); });
    }
    return 0;
}
