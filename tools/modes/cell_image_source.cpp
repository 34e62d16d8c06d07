/*
 * Answers questions about the image behind a cell and fetches image frames through the station's
 * image controller. The two access checks go from a cell's uid to its image, then read either the
 * displayable of the screen's current format or the image header. The frame fetch works in two
 * stages: a displayable's first request is made and fetched, then a second, full-size request is
 * derived from it and fetched. Both requests stay on the displayable, and the displayable on its
 * image, so later calls reuse them. Failures come back as negative codes or null.
 */
#include "tools/modes/cell_image_source.h"

#include <cmath>
#include <cstring>

#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/widgets/display_image_widget.h"
#include "display/widgets/image_fetch_parameters.h"
#include "imaging/pixels/ip_returned_data.h"
#include "imaging/server/ip_image_server.h"
#include "shell/seam/display_station.h"
#include "study/displayable_image.h"
#include "study/shared_info.h"
#include "study/shown_markup_filter.h"

namespace {

enum { FETCH_STATE_KEY = 2194, FULL_SIZE_LEVEL = 7 };

// Each step needs the one before it, so the chain stops at the first failure. On -1 the outputs
// may be partly filled and must not be used. A 0 also tells the caller that the controller exists.
int cell_image(int32_t uid, int32_t& screen, image_tree_ref& image) {
    image_controller_class* controller = the_image_controller();
    int32_t index = 0;
    widget_image_ref cell;
    if (!controller || controller->get_widget_image_by_uid(uid, &screen, &index, cell) != 0 || !cell ||
        cell->get_associated_image(image) != 0 || !image)
        return -1;
    return 0;
}

}  // namespace

// Returns a plain pointer obtained from the image's shared info, not a counted reference, so
// callers should keep the image while they use it.
dicom_base_data_class* image_header(image_tree_class& image) {
    const norva_ref_ptr<shared_info_class>& shared = image.get_shared_info();
    if (shared && shared->get_header()) return shared->get_header();
    // A cell set up from the cache alone has not read its header yet.
    const controller_companions& c = get_controller_companions();
    if (image.read_image_header(c.database, c.ae_ref, c.kavro_client.get()) != 0) return nullptr;
    // Shared info is asked for again because the image may have had none before the read.
    return image.get_shared_info() ? image.get_shared_info()->get_header() : nullptr;
}

// Returns -1 when the uid leads to no image and -2 when its displayable or zoom cannot be had;
// level is written on success alone. A zoom of 0.3 gives 1, 1.2 gives 2 and 0 stays 0.
int station_cell_image_source::magnification_level(int32_t uid, int32_t* level) {
    int32_t screen = 0, format = 0;
    image_tree_ref image;
    if (cell_image(uid, screen, image) != 0) return -1;
    norva_ref_ptr<displayable_image_class> shown;
    float magnification = 0;
    // The controller needs no null check here, since cell_image has already failed without one.
    // The format must be read first because it selects the displayable.
    if (the_image_controller()->get_current_screen_format(screen, format) != 0 ||
        image->get_displayable_by_screen_format(shown, format) != 0 || !shown ||
        shown->get_magnification_level(magnification) != 0)
        return -2;
    // Any zoom above fit counts: a fraction must not truncate to none.
    *level = static_cast<int32_t>(std::ceil(magnification));
    return 0;
}

// The two strings are read just to learn whether the header yields them; their contents are not
// examined or returned.
int station_cell_image_source::table_increments(int32_t uid) {
    int32_t screen = 0;
    image_tree_ref image;
    if (cell_image(uid, screen, image) != 0) return -1;
    dicom_base_data_class* header = image_header(*image);
    norva_string_class longitudinal, lateral;
    if (!header || header->get_string(DICOM_tag_table_longitudinal_increment, longitudinal) != 0 ||
        header->get_string(DICOM_tag_table_lateral_increment, lateral) != 0)
        return -1;
    return 0;
}

int fetch_displayable_now(const char* name, const image_tree_ref& image, int32_t screen,
                          const norva_ref_ptr<displayable_image_class>& displayable) {
    image_controller_class* controller = the_image_controller();
    if (!controller || !image || !displayable) return -1;
    ip_image_server_class& server = controller->get_image_server();
    // A displayable that already has a request keeps it, and the call goes straight to the fetch.
    if (!displayable->request) {
        int32_t state = 0;
        // The results of these lookups are not checked: state starts at 0, and filter and user
        // start empty, for the case that the controller supplies nothing.
        controller->get_state(FETCH_STATE_KEY, &state);
        norva_ref_ptr<shown_markup_filter_base_class> filter;
        controller->get_shown_markup_filter(screen, filter);
        norva_string_class user;
        controller->get_user_id(user);
        image_fetch_parameters params(&server, image, -1, -1, displayable, &state, 0, 0,
                                      norva_ref_ptr<norva_file_opener_class>(
                                          get_controller_companions().kavro_client.get()),
                                      get_display_station().config().monitor_type, filter, user, 0, 1, 0, 0, 1.0f,
                                      1.0f, 0, 0, 0, 0);
        // This widget is never shown. It serves to run the cells' own request setup, which leaves
        // the request on the displayable, where it outlives the widget; hence the second test
        // below.
        norva_ref_ptr<display_image_widget_class> setup(new display_image_widget_class);
        if (setup->setup_image_server_request(params, norva_ref_ptr<base_memory_class>(), nullptr, nullptr) != 0 ||
            !displayable->request) {
            norva_log_error() << name << ": could not setup image server request" << norva_log_eol;
            return -1;
        }
    }
    if (server.fetch_now(displayable->request.get()) != 0) {
        norva_log_error() << name << ": Couldn't fetch data" << norva_log_eol;
        return -1;
    }
    return 0;
}

int fetch_full_size_frame(const char* name, const image_tree_ref& image, int32_t screen, int32_t screen_format,
                          full_size_frame& out) {
    // Clears whatever an earlier call left. The buffer is set at the very end, so after a failure
    // it is null even if data and frame_index were filled.
    out = full_size_frame();
    image_controller_class* controller = the_image_controller();
    if (!controller || !image) return -1;
    ip_image_server_class& server = controller->get_image_server();
    norva_ref_ptr<displayable_image_class> displayable;
    if (image->get_displayable_by_screen_format(displayable, screen_format) != 0 || !displayable) {
        displayable = new displayable_image_class(screen_format);
        // Attached to the image so that the next call for this format finds it instead of making
        // another.
        image->add_displayable(displayable);
    }
    // This must come first: the full-size request below is built from the displayable's first
    // request.
    if (fetch_displayable_now(name, image, screen, displayable) != 0) return -1;
    const norva_ref_ptr<shared_info_class>& shared = image->get_shared_info();
    // Filled when the image has none yet; returned data already held there is not replaced.
    if (shared && !shared->returned_data) shared->returned_data = displayable->request->returned_data;
    if (!displayable->second_request)
        request_image_frame_clamped(displayable->request.get(), FULL_SIZE_LEVEL, displayable->second_request);
    if (!displayable->second_request) {
        norva_log_error() << name << ": couldn't generate request for full size image" << norva_log_eol;
        return -1;
    }
    // Set on every call, because a reused second request may carry another rotation.
    displayable->second_request->requested_final_rotation = 0;
    // The outcome is judged by the returned data, the error value and the buffer tested below, not
    // by this call's result.
    server.fetch_now(displayable->second_request.get());
    if (!displayable->second_request->returned_data) {
        norva_log_error() << name << ": no returned data class from fetch requeset" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<base_memory_class> buffer;
    int32_t error = 0;
    displayable->second_request->get_returned_buffer_frame(&out.data, &buffer, &out.frame_index, &error);
    if (error) {
        norva_log_error() << name << ": problem with image. Proceed." << norva_log_eol;
        return -1;
    }
    if (!buffer) {
        norva_log_error() << name << ": frame buffer class was NULL" << norva_log_eol;
        return -1;
    }
    // A buffer holding several frames gives the caller this frame alone.
    if (out.frame_index > 0 && out.data) {
        int32_t frame_bytes = 0;
        out.data->get_expected_frame_buffer_size(frame_bytes);
        // Computed in 64 bits so a late frame in a large buffer cannot wrap. Frame 2 at 524288
        // bytes starts at 1048576, so the buffer must hold at least 1572864 bytes.
        const uint64_t start = static_cast<uint64_t>(out.frame_index) * static_cast<uint32_t>(frame_bytes);
        norva_ref_ptr<malloc_memory_class> own(new malloc_memory_class);
        // The size test comes first, so a zero or negative frame size never reaches the
        // allocation.
        if (frame_bytes <= 0 || start + static_cast<uint32_t>(frame_bytes) > buffer->size() ||
            !own->malloc(static_cast<uint32_t>(frame_bytes))) {
            norva_log_error() << name << ": frame " << out.frame_index << " is not in its buffer" << norva_log_eol;
            return -1;
        }
        std::memcpy(own->data(), static_cast<const char*>(buffer->data()) + start, static_cast<size_t>(frame_bytes));
        // The copy starts at the wanted frame, yet out.frame_index keeps its original number, so
        // it must not be used as an offset into out.buffer. Frame 0 is passed on uncopied, and its
        // buffer may be longer than one frame.
        buffer = norva_ref_ptr<base_memory_class>(own.get());
    }
    out.buffer = buffer;
    return 0;
}

// Built on the first call and shared by all callers from then on.
station_cell_image_source& the_cell_image_source() {
    static station_cell_image_source source;
    return source;
}
