// The set-up of an image cell under a grey-scale presentation state: the
// state decides rotation, the grey-scale stages and window, annotations,
// shutter and displayed area; fetch, header and texts are the plain
// set-up's.
#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/widgets/cell_setup_internal.h"
#include "display/widgets/display_image_widget.h"
#include "display/widgets/widget_image.h"
#include "imaging/server/returned_pixel_helpers.h"

namespace {

namespace wk = qdz_well_known;

const dicom_binary_tag_class k_bits_stored(0x0028, 0x0101);
const dicom_binary_tag_class k_pixel_representation(0x0028, 0x0103);
// The lowest value the automatic window may reach.
const int32_t k_window_low_limit = -65535;
// The window a failed automatic window leaves.
const int32_t k_fallback_centre = 1;
const int32_t k_fallback_width = 2;

// The items of from, each a copy, at the end of to: the state's own lists
// are shared by every image it applies to and stay as they are.
void append_copies(const norva_ref_ptr<caption_class>& from, caption_class& to) {
    // A null list adds nothing, so the caller may pass a list the state did not fill.
    if (!from) return;
    for (int32_t i = 0; i < from->get_number_of_captions(); ++i) {
        // An item that cannot be had or cloned is left out and the rest still go in, in their old
        // order.
        norva_ref_ptr<base_caption_item_class> item;
        if (from->get_caption(i, item) != 0 || !item) continue;
        if (base_caption_item_class* copy = item->clone()) to.add_a_caption(copy, -1);
    }
}

}  // namespace

// The state is asked for frames counted from 1, while the image counts from 0: frame 0 gives 1 and
// frame 4 gives 5. A negative number also gives 1.
int32_t gspss_frame_of(const image_tree_class& image) {
    return image.get_frame_number() > 0 ? image.get_frame_number() + 1 : 1;
}

// Works in a fixed order: geometry, frame, grey-scale record, pixels, captions, annotation, and
// last shutter and zoom. A failure part way returns at once and leaves on the canvas what was set
// before it. Missing graphics, shutter or zoom are no failure, since a state need not hold them.
int display_image_widget_class::setup_widget_with_gspss(image_fetch_parameters& params,
                                                        const norva_ref_ptr<gspss_class>& state) {
    static const char name[] = "display_image_widget_class::setup_widget_with_gspss";
    image_tree_ref image;
    norva_ref_ptr<NTnorvaImageCanvas> canvas_ref;
    if (begin_setup(name, params, image, canvas_ref) != 0) return -1;
    NTnorvaImageCanvas* canvas = canvas_ref.get();
    // Checked before the state's rotation is read.
    if (!state) {
        norva_log_error() << name << " : the GSPSS is null, should not occur" << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << " : GSPSS rotation : " << state->get_rotation() << norva_log_eol;
    // The geometry is reset from the state before the fetch is handed the image.
    image->reset_geometry(state->get_rotation());

    norva_ref_ptr<base_memory_class> frame_buffer;
    norva_ref_ptr<pixel_info_class> layout;
    int32_t frame_offset = 0;
    // A result of 1 ends the set-up as a success with nothing more done here; another non-zero
    // result goes to the caller unchanged. The code below relies on the layout, so it runs only
    // after a result of 0.
    const int fetched = fetch_frame(name, params, *image, canvas, 0, frame_buffer, frame_offset, layout);
    if (fetched == 1) return 0;
    if (fetched != 0) return fetched;

    norva_timer timer = cell_timer();
    const norva_string_class uid(image->get_image_sop_instance_uid());
    const int32_t frame = gspss_frame_of(*image);
    // The archive's depth comes first; the header's is used only when this gives 0 or less.
    int32_t bits = static_cast<int32_t>(image->get_long_attribute(wk::object_detail.bits_stored));
    uint16_t representation = 0;
    dicom_base_data_class* header = image->get_shared_info()->get_header();
    // An image that is not in the archive (a DICOMDIR's) has its depth in
    // its header only.
    uint16_t stored = 0;
    if (bits <= 0 && header && header->get_short(k_bits_stored, stored) == 0) bits = stored;
    // Not fatal: without a header or the tag the samples are taken as unsigned, and the state is
    // asked for its record with a 0 in place of a 1.
    if (!header || header->get_short(k_pixel_representation, representation) != 0) {
        norva_log_info() << name << " : fail to get pixel representation for image, assuming unsigned"
                         << norva_log_eol;
        representation = 0;
    }
    // The state's own record for this image, frame and pixel format is tried first. When it has
    // none or cannot give one, the image builds its own, and no_voi goes back to 0 so that
    // whatever the failed call left there cannot start the automatic window below.
    norva_ref_ptr<presentation_lut_class> record;
    int32_t no_voi = 0;
    if (!state->presentation_lut ||
        state->get_presentation_lut(record, no_voi, bits, representation ? 1 : 0, uid, frame) != 0) {
        norva_string_class label;
        state->get_label(label);
        norva_log_debug() << name << " : no presentation lut in this GSPSS object : " << label
                          << " : creating presentation_lut the old way" << norva_log_eol;
        if (image->setup_presentation() == -1) {
            norva_log_error() << name << ": could not setup presentation" << norva_log_eol;
            return -1;
        }
        record = image->get_presentation_lut();
        no_voi = 0;
    }
    if (!record) {
        norva_log_error() << name << ": could not setup presentation" << norva_log_eol;
        return -1;
    }
    const norva_ref_ptr<displayable_image_attributes>& attributes = image->get_displayable_image_attributes();
    // The automatic window is worked out only when the state reports no window and the record has
    // no VOI table either. In the other case the record keeps its window and only its value range
    // is passed on.
    if (no_voi && !record->voi_lut) {
        int32_t centre = k_fallback_centre, width = k_fallback_width;
        norva_ref_ptr<histogram_class> histogram;
        const ip_image_server_request_class* request = params.displayable_image->request.get();
        region_rect box;
        // The box spans the whole frame, so the window rests on all of its pixels and not on the
        // displayed area.
        box.set(static_cast<int32_t>(layout->width), static_cast<int32_t>(layout->height), 0, 0);
        // Without a histogram the set-up goes on, and the fallback centre 1 and width 2 are
        // written below like computed values.
        if (!request->returned_data ||
            is_get_histogram(request->returned_data.get(), request->frame, box, histogram) != 0 || !histogram) {
            norva_log_error() << name << ": could not get histogram, just returning" << norva_log_eol;
        } else if (histogram->return_window_level(record->rescale_slope, record->rescale_intercept, centre, width,
                                                  k_window_low_limit, 0) != 0) {
            norva_log_error() << name << ": could not get window and level values from histogram" << norva_log_eol;
            // Put back because the failed call was given both variables to fill and may have
            // changed them.
            centre = k_fallback_centre;
            width = k_fallback_width;
        }
        // The window goes into the record and into the image's attributes alike, so that the two
        // agree.
        record->window_center = centre;
        record->window_width = width;
        if (attributes) {
            attributes->set_window_width(width);
            attributes->set_window_center(centre);
            attributes->set_apply_fractions(0);
        }
    } else {
        int32_t lowest = 0, highest = 0;
        // Fatal, unlike a failed automatic window: there is no fallback for the range.
        if (record->get_stored_value_range(lowest, highest) != 0) {
            norva_log_error() << name << ": cannot get window level ratios" << norva_log_eol;
            return -1;
        }
        if (attributes) attributes->set_value_range(lowest, highest);
    }
    // Handed to the image only now, when the window is settled and each failure above has
    // returned.
    image->set_presentation_lut(record);
    cell_setup_timing(name, ":(setup_presentation): TIME ", timer);

    canvas->canvas_take_zoom_mode();
    if (set_widget_pixel_data(canvas, frame_buffer, layout, record, 1, frame_offset, 0) != 0) {
        norva_log_error() << name << ": error setting pixel data" << norva_log_eol;
        return -1;
    }
    // Type 7 is where paste_implant_overlays puts the templates, and type 3 where the ECG graph
    // and the state's captions go. Both are emptied first, because the block below sets type 3
    // only when the state has something to show.
    set_widget_caption_cleared(canvas, 7);
    set_widget_caption_cleared(canvas, 3);

    norva_ref_ptr<caption_class> graphics, texts;
    // A graphics list counts as found even when it is empty; the texts need at least one item.
    const bool graphics_found = state->get_pixel_captions(graphics, uid, frame) == 0 && graphics;
    const bool texts_found = state->get_display_captions(texts, uid, frame) == 0 && texts &&
                             texts->get_number_of_captions() > 0;
    if (graphics_found || texts_found) {
        // One list takes both kinds, graphics before texts, because they go to the canvas together
        // as type 3.
        norva_ref_ptr<caption_class> shown(new caption_class);
        append_copies(graphics, *shown);
        if (texts_found) append_copies(texts, *shown);
        if (set_widget_caption_typed(canvas, shown, 3, 1, 1, 1, 1) != 0)
            norva_log_error() << name << ": problem setting caption" << norva_log_eol;
    }

    // A failure here returns with the pixels and captions already on the canvas, but before the
    // shutter and zoom are set.
    if (annotate_single_image(params.cell, params.displayable_image, params.annotation_mode, params.annotation_flag,
                              params.monitor_type) != 0) {
        norva_log_error() << name << ": could not annotate single image" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<image_shutter_class> shutter;
    // The result is judged by the pointer alone. Without a shutter the canvas is told to clear its
    // own, or the one of an image shown earlier would stay.
    state->get_shutter(shutter);
    if (shutter) {
        canvas->canvas_set_shutter(shutter.get());
    } else {
        norva_log_debug() << name << " : no shutter in GSPSS" << norva_log_eol;
        canvas->canvas_clear_shutter();
    }
    norva_ref_ptr<canvas_zoom_info_class> zoom;
    if (state->get_zoom_info(zoom, uid, frame) == 0 && zoom)
        canvas->canvas_set_zoom_info(*zoom);
    else
        norva_log_debug() << name << " : no zoom information in GSPSS" << norva_log_eol;
    // Comes after the zoom, and runs whether or not the state had one.
    set_widget_position_centered(canvas, 1, 1);
    return 0;
}
