// The set-up of an image cell: the request and the size its frame is asked
// in, the fetch, the header, the presentation and the hand-over of the frame
// to the canvas, then the overlays on top.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

#include "base/norva_elapsed.h"
#include "base/norva_log.h"
#include "display/canvas/canvas_resources.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/widgets/cell_setup_internal.h"
#include "display/widgets/display_image_widget.h"
#include "display/widgets/widget_image.h"
#include "display/widgets/widget_study.h"
#include "imaging/codecs/decompress_entry.h"
#include "imaging/presentation/pseudo_color_palette.h"
#include "imaging/server/returned_pixel_helpers.h"
#include "shell/seam/display_station.h"
#include "study/calibrate_image_scale.h"
#include "study/patient_tree.h"
#include "study/study_tree.h"

namespace {

namespace wk = qdz_well_known;

// Magnification levels below this mean the cell chooses.
const float k_automatic_level = 0.001f;
// A level within this share of the fitting one follows the cell's size.
const float k_fit_tolerance = 0.025f;
// Asked instead when true size cannot be honoured.
const int32_t k_placeholder_side = 32;
// Millimetres per unit of a calibration in centimetres and in inches.
const double k_mm_per_cm = 10.0;
const double k_mm_per_inch = 25.4;

// Borrowed pointer: nothing here deletes it, so the hooks object must outlive the cells that use
// it. While it is null, timings go to the service log, and image statistics and the early
// value-range measurement are skipped.
display_image_widget_hooks* g_hooks = nullptr;

// A cell whose image cannot be shown must not go on showing the one it
// held before: no frame and no captions.
void blank_cell(NTnorvaImageCanvas* canvas) {
    set_widget_clear(canvas, 0);
    set_widget_caption_cleared(canvas, -1);
}

// The file a request reads its pixels from.
const char* request_file(const ip_image_server_request_class* request) {
    // A null request gives an empty string. Otherwise the pointer belongs to the request's own
    // string, so use it while the request is alive and its names are unchanged. The separate pixel
    // file wins over the general file name when there is one.
    if (!request) return "";
    return request->pixel_file_name.length() ? request->pixel_file_name.c_str() : request->file_name.c_str();
}

// A cell whose file cannot be read (damaged, missing, no regular file) is
// blank; the line names the image and its file, so that the site finds it.
void blank_unreadable(const char* name, NTnorvaImageCanvas* canvas, image_tree_class& image, const char* file) {
    norva_log_error() << name << ": image " << image.get_image_sop_instance_uid() << " cannot be read from <"
                      << (file ? file : "") << ">: its cell is blank" << norva_log_eol;
    blank_cell(canvas);
}

// The name of the image's transfer syntax when no decoder here reads its
// pixels (its header read for it when need be); empty otherwise, or when
// the header cannot be read.
std::string undecodable_syntax_of(image_tree_class& image, norva_file_opener_class* opener) {
    // The shared information is used without a test: begin_setup has already refused an image
    // without it.
    const norva_ref_ptr<shared_info_class>& info = image.get_shared_info();
    if (info->get_transfer_syntax_uid().empty()) {
        int32_t ae_ref = -1;
        // The return code is not looked at: the header read goes ahead with whatever reference
        // results, and its own failure ends the search with an empty name.
        cell_station_ae_ref(ae_ref);
        if (image.read_image_header(get_display_station().database(), ae_ref, opener) != 0) return std::string();
    }
    // A header can be read and still leave the syntax empty, hence the second test. The caller
    // then treats the failure as an unreadable file, not as a missing decoder.
    if (info->get_transfer_syntax_uid().empty()) return std::string();
    return undecodable_transfer_syntax_name(info->get_transfer_syntax_uid().c_str());
}

// Compares without regard to case. A null modality is taken as an empty string, so it matches none
// of the codes the callers list.
bool is_modality(const char* modality, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (strcasecmp(modality ? modality : "", n) == 0) return true;
    return false;
}

}  // namespace

void set_display_image_widget_hooks(display_image_widget_hooks* hooks) { g_hooks = hooks; }

display_image_widget_hooks* cell_setup_hooks() { return g_hooks; }

// Ends one step and begins the next: the timer is stopped, logged and started again, so successive
// calls with one timer measure back-to-back steps. The restart comes after the log line, which
// keeps the cost of logging out of the next figure. The elapsed milliseconds are returned for
// callers that also report them.
int64_t cell_setup_timing(const char* name, const char* step, norva_timer& timer) {
    norva_timer_stop(&timer);
    const int64_t ms = norva_timer_elapsed_ms(&timer);
    norva_log_stream_class& stream = g_hooks && g_hooks->statistics_on() ? norva_log_audit() : norva_log_service();
    stream << name << step << ms << norva_log_eol;
    norva_timer_start(&timer);
    return ms;
}

// Sets the reference to -1 before the lookup, so it does not keep a caller's old value. Callers in
// this code ignore the result and pass the reference on; the failure is logged here, once per
// lookup.
int cell_station_ae_ref(int32_t& ae_ref) {
    ae_ref = -1;
    if (get_display_station().site().get_ae_ref(ae_ref) != 0) {
        norva_log_error() << "Unable to get global ae_ref" << norva_log_eol;
        return -1;
    }
    return 0;
}

// These three are shared by all widgets and hold these values until the first widget is
// constructed.
int32_t display_image_widget_class::radiograph_scaling_code = 7;
int32_t display_image_widget_class::default_scaling_code = 2;
int32_t display_image_widget_class::fit_to_cell_allowed = 1;

// Assigns the shared static settings again, so constructing any widget resets them for the ones
// that exist already. A value set from elsewhere lasts only until the next construction.
display_image_widget_class::display_image_widget_class() : font_name("Arial") {
    radiograph_scaling_code = 7;
    default_scaling_code = 2;
    // Choosing natural size by layout is allowed only while the station's display switch is 0;
    // setup_image_server_request tests this flag before it does so.
    fit_to_cell_allowed = get_display_station().display_switch == 0 ? 1 : 0;
}

// Returns 1 when the last set-up raised any status flag, 0 otherwise. The flags gather during
// fetch_frame and are cleared by begin_setup, so read them after a set-up and before the next one.
int display_image_widget_class::get_status(int32_t& flags_out, norva_string_class& label_out) const {
    flags_out = status_flags;
    label_out = overlay_label;
    return status_flags != 0 ? 1 : 0;
}

// Settles the size to ask for, builds the request on first use and then brings it up to date.
// Width and height of -1 mean that no scaled size is asked for. The chosen size goes back into
// params, conditions that force a placeholder are added to status, and path lookup codes are
// returned unchanged so that fetch_frame can recognise an image that is not in the cache.
int display_image_widget_class::setup_image_server_request(image_fetch_parameters& params,
                                                           const norva_ref_ptr<base_memory_class>& frame_buffer,
                                                           NTnorvaImageCanvas* canvas, int32_t* status) {
    static const char name[] = "display_image_widget_class::setup_image_server_request";
    const norva_ref_ptr<displayable_image_class>& displayable = params.displayable_image;
    image_tree_ref image;
    if (!displayable || get_image_parent(displayable, image) != 0 || !image) {
        norva_log_error() << name << ": could not get image parent" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<image_plane_class> plane;
    if (image->get_image_plane_class(plane) != 0) {
        norva_log_error() << name << ": could not get image plane class" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<shared_info_class> info = image->get_shared_info();
    if (!info) {
        norva_log_error() << name << ": the shared information class was NULL" << norva_log_eol;
        return -1;
    }
    norva_database_class* db = get_display_station().database();

    // The size asked for.
    int32_t width = params.width, height = params.height;
    // Natural size takes precedence over true size when both are set, and needs no calibration.
    if (params.natural_size == 1) {
        width = height = -1;
    } else if (params.true_size == 1) {
        int32_t ae_ref = -1;
        cell_station_ae_ref(ae_ref);
        // The header is read before the calibration is asked for. A failed read is only logged;
        // the calibration result decides whether true size can go on.
        if (image->read_image_header(db, ae_ref, params.kavro_client.get()) != 0)
            norva_log_error() << "Unable to read image header, path=" << ae_ref << norva_log_eol;
        norva_ref_ptr<calibrate_image_scale_class> calibration;
        calibrate_image_scale_class::get_instance(calibration);
        double pixel_x = 0.0, pixel_y = 0.0;
        int32_t units = 0, precision = 0, source = CALIBRATION_SOURCE_NONE;
        // Pixel units are no calibration: true size needs a length.
        if (!calibration ||
            calibration->get_calibration(pixel_x, pixel_y, units, precision, source, *image,
                                         params.user_id.c_str()) != 0 ||
            source == CALIBRATION_SOURCE_NONE) {
            // Without a calibration the cell gets a 32 by 32 request and a status flag instead of
            // an image at a misleading scale. The set-up itself goes on.
            width = height = k_placeholder_side;
            norva_log_error() << name
                              << ":image calibration not retrievable...do not use true size format image ref:"
                              << image->get_image_object_ref() << norva_log_eol;
            if (status) *status |= DISPLAY_STATUS_NO_CALIBRATION;
        } else {
            // Brings the pixel spacing to millimetres, the unit the screen pixel size is divided
            // into below. A spacing of 0.02 cm becomes 0.2 mm. Units other than centimetres and
            // inches pass through unchanged.
            if (units == LENGTH_UNITS_CM) {
                pixel_x *= k_mm_per_cm;
                pixel_y *= k_mm_per_cm;
            } else if (units == LENGTH_UNITS_INCH) {
                pixel_x *= k_mm_per_inch;
                pixel_y *= k_mm_per_inch;
            }
            // A screen pixel size of exactly zero in either direction counts as not configured. It
            // would otherwise end up in the divisor.
            if (params.pixel_size_x != 0.0f && params.pixel_size_y != 0.0f) {
                if (params.pixel_size_x != params.pixel_size_y)
                    norva_log_info() << name << ":are you sure that your screen pixel x/y sizes are different?"
                                     << norva_log_eol;
                // One level serves both directions, so the screen pixel sizes are averaged and the
                // larger ratio is taken. With screen pixels of 0.24 and 0.26 mm the mean is 0.25;
                // image pixels of 0.2 mm then give a level of 0.2 / 0.25 = 0.8.
                const double mean = (static_cast<double>(params.pixel_size_x) + params.pixel_size_y) / 2.0;
                displayable->set_magnification_level(static_cast<float>(std::max(pixel_x / mean, pixel_y / mean)));
                // The frame is asked for unscaled, because the level just set is applied later,
                // when setup_widget scales the pixels for the canvas.
                width = height = -1;
            } else {
                norva_log_error() << name
                                  << ":TRUE SIZE display failure-->>station screen pixel size not configured "
                                     "properly! x: "
                                  << params.pixel_size_x << " y: " << params.pixel_size_y << norva_log_eol;
                width = height = k_placeholder_side;
                if (status) *status |= DISPLAY_STATUS_NO_SCREEN_PIXEL_SIZE;
            }
        }
    } else {
        // A request without a cell has no layout and falls through to the canvas size.
        const screen_layout_ref layout = params.cell ? params.cell->get_screen_layout() : screen_layout_ref();
        if (layout && cell_layout_fits_image(*layout) && params.cell_mode == 0 && fit_to_cell_allowed == 1) {
            width = height = -1;
            // Tells setup_widget to work out the fitting factor itself, since the frame now comes
            // unscaled although the user picked no magnification.
            params.natural_size_chosen = 1;
        } else if (canvas && width < 0 && height < 0) {
            // The canvas size is used only when both sides are negative; a size given by the
            // caller is kept.
            canvas->widget_canvas_get_client_size(width, height);
        }
    }
    // Written back before the magnification tests below, so params holds the size chosen here even
    // when the request is later switched to full size.
    params.width = width;
    params.height = height;

    series_tree_ref series;
    if (get_series_parent(image, series) != 0 || !series) {
        norva_log_error() << name << ": could not get series parent" << norva_log_eol;
        return -1;
    }
    norva_file_opener_class* opener = params.kavro_client.get();
    // The request is created once and kept with the displayable image. What is decided in this
    // block, such as paths, data type, zoom limit and scaling code, is therefore fixed at the
    // first call; whatever may change between calls must be updated after the block.
    if (!displayable->request) {
        const int32_t data_type = get_monitor_layout_record().bits_per_pixel <= 8 ? XDISPLAY_GRAYSCALE : XDISPLAY_RGB;
        // A negative frame number is raised to 0, and an image of a single-frame series asks for
        // frame 0 whatever number it carries.
        const int32_t frame = series->is_multiframe() ? std::max(image->get_frame_number(), 0) : 0;
        const char* modality = series->get_series_modality();
        // The raised zoom limit is stored in params as well, so the caller sees 16 afterwards. A
        // limit already above 8 is left alone.
        if (is_modality(modality, {"NM", "NMOT", "OT"}) && params.max_zoom <= 8 &&
            (params.monitor_type == 1 || params.monitor_type == 5))
            params.max_zoom = 16;
        int32_t ae_ref = -1;
        cell_station_ae_ref(ae_ref);
        norva_string_class header_path, pixel_path;
        // A failure here or for the pixel path returns before the request is created, so the next
        // call tries the lookup again.
        int status_code = info->get_header_path(db, ae_ref, header_path);
        if (status_code != 0) {
            norva_log_debug() << name << ": image probably no in cache " << norva_log_eol;
            return status_code;
        }
        status_code = info->get_pixel_data_path(db, ae_ref, pixel_path);
        if (status_code != 0) {
            norva_log_debug() << name << ": image probably not in cache " << norva_log_eol;
            return status_code;
        }
        // Only XA needs the study, so a missing study parent is an error for that modality alone.
        // Single-frame portions are switched on while the study's set-up has not been triggered.
        if (is_modality(modality, {"XA"})) {
            study_tree_ref study;
            if (get_study_parent(series, study) != 0 || !study) {
                norva_log_error() << name << ": could not get study parent" << norva_log_eol;
                return -1;
            }
            if (study->get_study_setup_triggered() == 0) params.single_frame_portions = 1;
        }
        const int32_t scaling =
            is_modality(modality, {"CR", "DX", "DR"}) ? radiograph_scaling_code : default_scaling_code;
        // The cast yields null when the header is held as another type, and the request is then
        // built without it. The new object goes straight into the reference pointer that owns it.
        displayable->request = new ip_image_server_request_class(
            header_path.c_str(), pixel_path.c_str(), info->get_ae_ref(),
            static_cast<int32_t>(image->get_image_object_ref()), data_type, XDISPLAY_RGB_SEPARATE, 1,
            dynamic_cast<dicom_data_class*>(info->get_header()), width, height, -1, -1, -1,
            static_cast<float>(params.max_zoom), 0, 1, scaling, 0, 2, frame, frame_buffer.get(),
            info->get_transfer_syntax_uid().c_str(), image->get_sharpen_level(), params.single_frame_portions);
        // A colour frame another reader kept in another sample layout (a
        // thumbnail's interleaved one) is not the cell's separate one.
        const norva_ref_ptr<ip_returned_data_class>& kept = info->returned_data;
        if (kept && (kept->data_type != XDISPLAY_RGB || kept->planar_type == XDISPLAY_RGB_SEPARATE))
            displayable->request->returned_data = kept;
    }
    ip_image_server_request_class& request = *displayable->request;
    // From here on the steps run for new and kept requests alike, since rotation and sharpening
    // may have changed since the request was built.
    request.set_requested_final_rotation(image->get_rotation(), opener);
    request.priority = 2;
    request.sharpen_strength = image->get_sharpen_level();
    // A kept request may still be at full size from an earlier magnified display. It is given the
    // current size first; the tests below may send it back to full size.
    if (request.requested_width == -1 && request.requested_height == -1)
        request.change_width_and_height(width, height, opener);

    float level = 0.0f, minimum = 0.0f;
    if (displayable->get_magnification_level(level) != 0 || displayable->get_minimum_magnification_level(minimum) != 0) {
        norva_log_error() << name << ": could not get magnification level" << norva_log_eol;
        return -1;
    }
    // Returns a level close to the fitting one to automatic, so the image follows later changes of
    // the cell's size. With a level of 0.50 the limit is 0.0125: a minimum of 0.51 differs by 0.01
    // and resets the level to 0, while 0.52 differs by 0.02 and leaves it. Both must be set
    // levels, or a minimum never worked out would be compared.
    if (level >= k_automatic_level && minimum >= k_automatic_level && std::fabs(level - minimum) < k_fit_tolerance * level) {
        displayable->set_magnification_level(0.0f);
        level = 0.0f;
    }
    // A size change is served once: the flag is cleared after the request takes the new size. It
    // goes before the full-size case, which is not tested in that pass.
    if (displayable->size_changed) {
        request.change_width_and_height(width, height, opener);
        displayable->size_changed = 0;
    } else if (level >= k_automatic_level || image->get_smooth_rotation_on()) {
        width = height = -1;
        // Magnified and smoothly rotated images are scaled by setup_widget, which needs the full
        // frame and not one already reduced to the cell.
        request.change_width_and_height(-1, -1, opener);
    }
    // Must follow the size changes above, as it is derived from the size the request ended up
    // with. Only a request unscaled in both directions forbids scaling.
    request.set_no_scale_ever(request.requested_width == -1 && request.requested_height == -1 ? 1 : 0, opener);
    return 0;
}

// Clears the state of the previous set-up and finds the image and its canvas. After a return of 0
// the displayable image, cell, canvas, image and shared information are all present; the later
// steps use them without testing again.
int display_image_widget_class::begin_setup(const char* name, image_fetch_parameters& params, image_tree_ref& image,
                                            norva_ref_ptr<NTnorvaImageCanvas>& canvas) {
    status_flags = 0;
    overlay_label = "";
    if (!params.displayable_image || get_image_parent(params.displayable_image, image) != 0) {
        norva_log_error() << name << ": could not get image parent" << norva_log_eol;
        return -1;
    }
    if (!params.cell || params.cell->get_image_display_widget(canvas) != 0 || !canvas) {
        norva_log_error() << name << ": could not get image display widget" << norva_log_eol;
        return -1;
    }
    if (!image || !image->get_shared_info()) {
        norva_log_error() << name << ": current_image was NULL" << norva_log_eol;
        return -1;
    }
    return 0;
}

namespace {

// Whether the user levels this image's modality and body part over its
// series' value range.
bool value_range_wanted(image_tree_class& image) {
    series_tree_ref series;
    study_tree_ref study;
    if (get_series_parent(image_tree_ref(&image), series) != 0 || get_study_parent(series, study) != 0) return false;
    // The hooks are used without a null test here, so the caller must check them first, as
    // fetch_frame does.
    return cell_setup_hooks()->value_range_wanted(series->get_series_modality(), study->get_study_body_part()) == 1;
}

}  // namespace

// Returns 0 only when a range was measured and the image accepted it. Needs the displayable
// image's request, so it must run after setup_image_server_request. It is called directly by
// fetch_frame and handed to setup_presentation as a callback.
int display_image_widget_class::measure_value_range(const char* name, image_fetch_parameters& params,
                                                    image_tree_class& image) {
    ip_image_server_request_class* request = params.displayable_image ? params.displayable_image->request.get() : nullptr;
    if (!request || !params.image_server) return -1;
    bool measured = false;
    // The image's value range, from its whole frame at full size.
    norva_ref_ptr<ip_image_server_request_class> full;
    norva_ref_ptr<ip_returned_data_class> data;
    norva_ref_ptr<base_memory_class> buffer;
    int32_t index = 0, problem = 0;
    norva_ref_ptr<histogram_class> histogram;
    // A separate request is derived from the cell's one, so the frame that the cell shows is not
    // replaced by the full-size fetch.
    if (is_get_histogram_image_request(request, full) != 0 || !full) {
        norva_log_error() << name << ": could not create full size request" << norva_log_eol;
    } else if (params.image_server->fetch_now(full.get()) != 0) {
        norva_log_error() << name << ": could not fetch full size request" << norva_log_eol;
    } else {
        // A reported problem does not stop the measurement; missing data or a failed histogram
        // does.
        full->get_returned_buffer_frame(&data, &buffer, &index, &problem);
        if (problem) norva_log_info() << name << ": problem with image. Proceed." << norva_log_eol;
        region_rect box;
        if (data) box.set(data->width, data->height, 0, 0);
        if (!data || is_get_histogram(data.get(), full->frame, box, histogram) != 0 || !histogram)
            norva_log_error() << name << " : failed to get histogram for image" << norva_log_eol;
        else
            measured =
                image.set_min_max_image_pixel_value(histogram->get_minimum_value(), histogram->get_maximum_value()) == 0;
    }
    // Runs on the failure paths too, so once the extra request exists the server is told to forget
    // it whether or not the fetch succeeded.
    if (full) params.image_server->forget_request(full.get());
    return measured ? 0 : -1;
}

// Returns 0 with the frame buffer, offset and pixel layout filled in, and 1 when the frame turned
// out unusable and the cell was blanked, which setup_widget treats as finished. Any other value is
// a failure passed on to the caller, including the code for an image not in the cache.
int display_image_widget_class::fetch_frame(const char* name, image_fetch_parameters& params, image_tree_class& image,
                                            NTnorvaImageCanvas* canvas, int with_histogram,
                                            norva_ref_ptr<base_memory_class>& frame_buffer, int32_t& frame_offset,
                                            norva_ref_ptr<pixel_info_class>& layout) {
    norva_timer timer = cell_timer();
    const int status = setup_image_server_request(params, norva_ref_ptr<base_memory_class>(), canvas, &status_flags);
    if (status != 0) {
        // An image not yet in the cache is an expected state, so it goes to the debug log only.
        // The cell is not blanked on this path.
        if (status == DISPLAY_IMAGE_NOT_IN_CACHE)
            norva_log_debug() << name << ": image not in cache probably " << norva_log_eol;
        else
            norva_log_error() << name << ": could not setup image server request" << norva_log_eol;
        return status;
    }
    cell_setup_timing(name, ":(setup_image_server_request): TIME ", timer);
    ip_image_server_request_class* request = params.displayable_image->request.get();
    // A missing image server is handled like a failed fetch.
    if (!params.image_server || params.image_server->fetch_now(request) != 0) {
        norva_log_error() << name << ": Couldn't fetch data" << norva_log_eol;
        // A syntax without a decoder here is no fault of the server or the
        // file: the cell says why it stays empty.
        const std::string syntax = undecodable_syntax_of(image, params.kavro_client.get());
        // An empty name means either that a decoder exists or that the header could not be read.
        // Both are reported as an unreadable file.
        if (syntax.empty()) {
            norva_log_service() << name << ": KAVRO daemon must be down, or bad image data " << norva_log_eol;
            blank_unreadable(name, canvas, image, request_file(request));
        } else {
            blank_cell(canvas);
            norva_log_error() << name << ": image " << image.get_image_sop_instance_uid() << " has pixels in "
                              << syntax.c_str() << ", which the station cannot decode" << norva_log_eol;
            set_cell_message(canvas, norva_string_class("Cannot display: " + syntax));
        }
        return -1;
    }
    // The fetch worked, so an empty message replaces one that an earlier undecodable image may
    // have left on the cell.
    set_cell_message(canvas, norva_string_class());
    // The range costs a full-size fetch and a histogram: only for the
    // dynamic-range window level here; a window without one in its header
    // asks for it during the presentation's set-up.
    if (with_histogram && !image.get_min_max_set() && cell_setup_hooks() && value_range_wanted(image))
        measure_value_range(name, params, image);
    // The timer has been running since the request was set up, so this figure also includes the
    // value-range measurement when one was made.
    const int64_t fetch_ms =
        cell_setup_timing(name, (":(fetch_now frame [" + std::to_string(request->frame) + "]): TIME ").c_str(), timer);
    const norva_ref_ptr<shared_info_class>& info = image.get_shared_info();
    // The first returned data is kept for the image and not replaced by later fetches. A request
    // built later for the same image can start from it, if its sample layout suits.
    if (!info->returned_data) info->returned_data = request->returned_data;

    int32_t ae_ref = -1;
    cell_station_ae_ref(ae_ref);
    // The header must be in place before the attributes below are read and before setup_widget
    // prepares the presentation. A failure blanks the cell even though the pixels have arrived.
    if (image.read_image_header(get_display_station().database(), ae_ref, params.kavro_client.get()) != 0) {
        norva_log_error() << name << ": Unable to read image header on AE " << ae_ref << norva_log_eol;
        blank_unreadable(name, canvas, image, request->file_name.c_str());
        return -1;
    }
    const int64_t header_ms = cell_setup_timing(name, ":( read_image_header ): TIME ", timer);
    widget_study_ref study_widget;
    // Statistics are reported only in cell mode 0, and only when the cell belongs to a study
    // widget and hooks are installed.
    if (params.cell_mode == 0 && params.cell->get_widget_study_grandparent(study_widget) == 0 && study_widget &&
        cell_setup_hooks()) {
        const long bits = image.get_long_attribute(wk::object_detail.bits_allocated);
        const long columns = image.get_long_attribute(wk::object_detail.columns);
        const long rows = image.get_long_attribute(wk::object_detail.rows);
        // The last value is the size of one frame in units of 1024 bytes. For 16 bits and 2048 by
        // 2048 pixels it is 16 / 8 * 2048 * 2048 / 1024 = 8192. The division by 8 comes first and
        // is a whole-number one, so 12 bits would count as 1 byte.
        cell_setup_hooks()->add_image_statistics(study_widget->get_val(), header_ms, fetch_ms,
                                                 static_cast<int32_t>(bits / 8 * columns * rows / 1024));
    }

    norva_ref_ptr<ip_returned_data_class> data;
    int32_t problem = 0;
    request->get_returned_buffer_frame(&data, &frame_buffer, &frame_offset, &problem);
    // The cell is blanked here and 1 returned, so the caller stops without reporting an error and
    // does not touch the missing buffer.
    if (problem || !data || !frame_buffer) {
        norva_log_info() << name << ": problem with image. Proceed." << norva_log_eol;
        blank_unreadable(name, canvas, image, request_file(request));
        return 1;
    }
    cell_setup_timing(name, ":(get returned buffer frame): TIME ", timer);
    // A conversion that reports an error but still delivers a layout is accepted; only an error
    // without a layout ends the set-up.
    if (returned_data_to_pixel_info(request, data.get(), layout) != 0 && !layout) {
        norva_log_error() << name << ": could not make the pixel layout" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Runs the whole set-up in a fixed order: fetch, subtraction, presentation, palette, hand-over of
// the frame, then captions, markup and collimation. An unusable frame gives 0 with a blank cell. A
// failure in the later steps returns -1 and leaves what was already put on the canvas.
int display_image_widget_class::setup_widget(image_fetch_parameters& params) {
    static const char name[] = "display_image_widget_class::setup_widget";
    image_tree_ref image;
    norva_ref_ptr<NTnorvaImageCanvas> canvas_ref;
    if (begin_setup(name, params, image, canvas_ref) != 0) return -1;
    NTnorvaImageCanvas* canvas = canvas_ref.get();
    const norva_ref_ptr<displayable_image_class>& displayable = params.displayable_image;

    norva_ref_ptr<base_memory_class> frame_buffer;
    norva_ref_ptr<pixel_info_class> layout;
    int32_t frame_offset = 0;
    const int fetched = fetch_frame(name, params, *image, canvas, 1, frame_buffer, frame_offset, layout);
    // The cell has already been blanked, and there is no buffer or layout for the steps below.
    if (fetched == 1) return 0;
    if (fetched != 0) return fetched;

    norva_timer timer = cell_timer();
    // Comes before the presentation and the scaling, while the frame is still as fetched. A
    // failure is logged and the display goes on.
    if (perform_dsa(*image, params, layout, frame_buffer, frame_offset) != 0)
        norva_log_error() << name << ": could not perform dsa.  Proceeding..." << norva_log_eol;
    // Captures local variables by reference, so it may be called only while this method is
    // running. It lets the presentation ask for the costly range only when it needs it.
    const auto range = [&] { return measure_value_range(name, params, *image); };
    // Only -1 stops the set-up; other results go on.
    if (image->setup_presentation(range) == -1) {
        norva_log_error() << name << ": could not setup presentation" << norva_log_eol;
        return -1;
    }
    cell_setup_timing(name, ":(setup_presentation): TIME ", timer);
    // Taken after the presentation's set-up, so that the hand-over and the collimation work with
    // the table that step prepared.
    const norva_ref_ptr<presentation_lut_class> presentation = image->get_presentation_lut();

    // A pseudo-colour palette of the image for grey frames only.
    const norva_ref_ptr<displayable_image_attributes>& attributes = image->get_displayable_image_attributes();
    const int32_t palette = attributes ? attributes->get_palette() : 0;
    // The palette is set on each pass: when the image has none, or the frame is in colour, it is
    // set to null so that the canvas does not keep the palette of the image shown before.
    if (layout->data_type == XDISPLAY_GRAYSCALE && palette != 0) {
        norva_ref_ptr<canvas_external_palette_class> colours(new canvas_external_palette_class);
        get_pseudo_color_palette(static_cast<uint32_t>(palette), colours->red, colours->green, colours->blue);
        colours->palette_number = static_cast<uint32_t>(palette);
        if (canvas->canvas_set_palette(colours.get()) != 0)
            norva_log_error() << name << ": could not set the external palette, continuing..." << norva_log_eol;
    } else if (canvas->canvas_set_palette(nullptr) != 0) {
        norva_log_error() << name << ": could not set the external palette to NULL, continuing..." << norva_log_eol;
    }
    cell_setup_timing(name, ":(new pixel info & returned data to pixel info): TIME ", timer);

    const int32_t new_image = params.cell_mode == 0 ? 1 : 0;
    float level = 0.0f;
    if (displayable->get_magnification_level(level) != 0) {
        norva_log_error() << name << ": could not get magnification level" << norva_log_eol;
        return -1;
    }
    const int32_t size_mode = params.cell->get_screen_layout() ? params.cell->get_screen_layout()->special_kind : 0;
    const float centre_x = displayable->get_view_center_x(), centre_y = displayable->get_view_center_y();
    int32_t client_width = 0, client_height = 0;
    // The flag may have been raised during fetch_frame, when the layout chose natural size. In
    // both cases the frame came unscaled and has to be scaled here.
    if (level >= k_automatic_level || params.natural_size_chosen == 1) {
        canvas->widget_canvas_get_client_size(client_width, client_height);
        norva_log_debug() << name << "after get_widget_dimensions" << norva_log_eol;
        canvas_zoom_info_class fit(2, 2, CANVAS_ZOOM_FIT_IMAGE, 1.0, centre_x, centre_y, 1, 0, -1.0, -1.0);
        float factor = 1.0f;
        double fit_x = 0.0, fit_y = 0.0;
        if (fit.find_pixel_scaling_factor(layout.get(), params.pixel_size_x, client_width, client_height, factor,
                                          fit_x, fit_y) != 0) {
            norva_log_error() << name << ":scale (mag) factor calculation shouldn't fail ..." << norva_log_eol;
            // The failed call may have altered the factor, so it is put back to 1.0 before it is
            // used for scaling below.
            factor = 1.0f;
        } else {
            // The fitting factor becomes the minimum level. The next setup_image_server_request
            // compares the user's level with it to decide whether the image should follow the
            // cell's size.
            if (displayable->set_minimum_magnification_level(factor) != 0)
                norva_log_error() << name << ": could not set minimum magnification level" << norva_log_eol;
            // An automatic level takes the fitting factor. With level 0 and a factor of 0.4, level
            // and minimum both become 0.4; the next request set-up finds them equal and returns
            // the level to 0, so the fit is worked out afresh for the cell's new size.
            if (params.natural_size_chosen == 1 && level <= k_automatic_level) {
                if (displayable->set_magnification_level(factor) != 0) {
                    norva_log_error() << name << ": could not set magnification level" << norva_log_eol;
                    return -1;
                }
                level = factor;
            }
        }
        norva_log_debug() << name << "before scale_pixel_data_on_request" << norva_log_eol;
        // A level still below the automatic limit is not a usable scale, so the factor stands in
        // for it.
        if (scale_pixel_data_on_request(canvas, *image, level >= k_automatic_level ? level : factor, client_width,
                                        client_height, centre_x, centre_y, layout, frame_buffer, frame_offset,
                                        params.cell_mode, size_mode) != 0) {
            norva_log_error() << name << ": could not get widget dimensions" << norva_log_eol;
            return -1;
        }
        norva_log_debug() << name << "after scale_pixel_data_on_request" << norva_log_eol;
        cell_setup_timing(name, ":(image magnified- scale pixel data ): TIME ", timer);
    } else if (image->get_smooth_rotation_on()) {
        canvas->widget_canvas_get_client_size(client_width, client_height);
        float scale_used = 0.0f;
        // Reached only with an automatic level, so the scaling routine reports the scale it used.
        if (scale_and_rotate_pixel_data_on_request(canvas, presentation, level, image->get_smooth_rotation_angle(),
                                                   image->get_rotation(), client_width, client_height, centre_x,
                                                   centre_y, layout, frame_buffer, frame_offset, scale_used,
                                                   params.cell_mode) != 0) {
            norva_log_error() << name << ": could not get widget dimensions" << norva_log_eol;
            return -1;
        }
        // The scale is stored only while none is held; later rotation steps do not overwrite the
        // first one.
        if (displayable->rotation_scale == 0.0f) displayable->rotation_scale = scale_used;
        cell_setup_timing(name, ":(image smooth rotated- scale_and_rotate_pixel data ): TIME ", timer);
    } else {
        canvas->canvas_take_zoom_mode();
        // The plain case: neither magnification nor smooth rotation is wanted, so the frame goes
        // to the canvas without a scaling step here.
        if (set_widget_pixel_data(canvas, frame_buffer, layout, presentation, new_image, frame_offset, 0) != 0) {
            norva_log_error() << name << ": error setting pixel data" << norva_log_eol;
            return -1;
        }
        cell_setup_timing(name, ":(image w/ no rot/mag-set_widget_pixel_data): TIME ", timer);
    }

    paste_implant_overlays(params, *image, canvas);
    cell_setup_timing(name, ":(ortho overlay captions): TIME ", timer);
    cell_setup_timing(name, ":(get screen mapping & set screen lookup ): TIME ", timer);

    // Cell mode 2 gets no annotation. Only the font for its size is asked for, with null passed
    // for both results, and nothing is done when there are no shared resources.
    if (params.cell_mode == 2) {
        canvas->widget_canvas_get_client_size(client_width, client_height);
        if (shared_canvas_resources())
            shared_canvas_resources()->get_font_by_size(client_width, client_height, params.monitor_type, nullptr,
                                                         nullptr);
    } else {
        if (annotate_single_image(params.cell, displayable, params.annotation_mode, params.annotation_flag,
                                  params.monitor_type) != 0) {
            norva_log_error() << name << ": could not annotate single image" << norva_log_eol;
            return -1;
        }
        cell_setup_timing(name, ":(annotate_single_image ): TIME ", timer);
        set_widget_caption_cleared(canvas, 2);
    }

    series_tree_ref series;
    if (get_series_parent(image, series) != 0 || !series) {
        norva_log_error() << name << ": could not get series parent" << norva_log_eol;
        return -1;
    }
    // The ECG graph stays on the cell beside the image's markup.
    norva_ref_ptr<base_caption_item_class> ecg_graph;
    // The graph is made before the markup is handled, because both share caption 3 and the code
    // below must know whether a graph is there.
    if (params.read_ecg == 1 && params.cell_mode == 0) {
        if (paste_ecg_graph(*image, *displayable->request, canvas, ecg_graph) != 0) {
            norva_log_error() << name << ": can't merge with caption 0" << norva_log_eol;
            return -1;
        }
        cell_setup_timing(name, ":(ecg caption creation): TIME ", timer);
    }

    // Without markup, caption 3 is cleared of the previous image's marks, unless the graph is now
    // shown there.
    if (!image->get_markup_list()) {
        if (!ecg_graph) set_widget_caption_cleared(canvas, 3);
    } else {
        norva_log_debug() << name << ": image's markup captions must be recalculated" << norva_log_eol;
        // Must run before the filter below, which takes its caption from the recalculated list.
        if (recalculate_markup_caption_list(image, displayable->request.get(), params.image_server,
                                            params.markup_filter.get()) != 0) {
            norva_log_error() << name << ": could not recalculate caption data" << norva_log_eol;
            return -1;
        }
        cell_setup_timing(name, ":(recalculating captions): TIME ", timer);
        norva_ref_ptr<caption_class> shown;
        if (params.markup_filter && params.markup_filter->filter(image.get(), shown) == 1 && shown) {
            // Setting caption 3 would replace the graph pasted there earlier, so the graph is
            // added to the markup caption first and both are shown together.
            if (ecg_graph) shown->add_a_caption(ecg_graph, -1);
            set_widget_caption_typed(canvas, shown, 3, 1, 1, 1, 1);
            cell_setup_timing(name, ":(setting markup caption): TIME ", timer);
        } else if (!ecg_graph) {
            set_widget_caption_cleared(canvas, 3);
        }
        norva_log_debug() << name << ": filling in markup lines " << image->get_image_number() << norva_log_eol;
    }

    if (image->get_collimation_mode() != 0) {
        int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        float angle = 0.0f;
        image->get_collimation(x1, y1, x2, y2, angle);
        norva_log_debug() << name << ": collimate image" << norva_log_eol;
        norva_log_debug() << name << ":  x1 " << x1 << " y1 " << y1 << " x2 " << x2 << " y2 " << y2 << " angle "
                          << angle << norva_log_eol;
        // The size is read again because the plain hand-over above does not fetch it; without this
        // call both sides could still be 0. Collimation comes after the hand-over and uses the
        // same layout, buffer and offset that went through it.
        canvas->widget_canvas_get_client_size(client_width, client_height);
        if (collimate_image(canvas, presentation, client_width, client_height, x1, y1, x2, y2, angle, layout,
                            frame_buffer, frame_offset) != 0) {
            norva_log_error() << name << ": could not collimate image" << norva_log_eol;
            return -1;
        }
        cell_setup_timing(name, ":(applying collimation): TIME ", timer);
    }
    return 0;
}
