// The status bar's reads of the image controller.
#include "tools/main_window/status_bar.h"

#include <string>

#include "base/norva_log.h"
#include "dicom/data/dicom_tag.h"
#include "display/canvas/image_canvas.h"
#include "display/controller/image_controller.h"
#include "display/layout/layout_shell.h"
#include "markup/geometry/image_plane.h"
#include "port/ui/ui.h"
#include "shell/seam/user_profile.h"
#include "study/calibrate_image_scale.h"
#include "study/displayable_image.h"
#include "study/shared_info.h"

namespace {

// The DICOM attribute Lossy Image Compression. The standard's values are "00" for an image never
// lossy compressed and "01" for one that was.
const dicom_string_tag_class k_lossy_image_compression(0x0028, 0x2110);
// Formats from this number on are the extended ones the projection mode uses.
const int32_t k_first_extended_format = 50;

// Answers the status bar's questions from the image controller. It has no fields: each call
// fetches the controller again and copes with there being none, so one object can serve for the
// whole run. read_image does the main work, walking from canvas to cell, image, series and study,
// then handing the lossy and calibration parts to the private helpers.
class controller_source : public status_bar_source {
public:
    int canvas_under_pointer(int32_t& x, int32_t& y, int32_t& canvas) override {
        // The leading :: picks the free function; without it the member would call itself without
        // end.
        return ::canvas_under_pointer(x, y, canvas);
    }
    // Fills the struct step by step, so after -1 it may be partly filled, even with has_image
    // already true. Callers must go by the return value.
    int read_image(int32_t canvas, status_image_info& out) override {
        static const char name[] = "CDlgStatusBar::show_image_and_page_number";
        image_controller_class* controller = the_image_controller();
        widget_image_ref cell;
        int32_t screen = -1, position = -1;
        if (!controller || controller->get_widget_image_for_canvas(canvas, &screen, &position, cell) != 0 || !cell)
            return -1;
        // Set before the image is looked up, so a cell without an image still answers 0 with its
        // screen known and has_image false.
        out.screen = screen;
        image_tree_ref image;
        if (cell->get_associated_image(image) != 0 || !image) return 0;
        out.has_image = true;
        widget_series_ref series_widget;
        widget_study_ref study_widget;
        series_tree_ref series;
        study_tree_ref study;
        if (controller->gather_ancestors(cell, series_widget, study_widget, image, series, study) != 0 || !series ||
            !study) {
            norva_log_debug() << name << ": could not get associated series" << norva_log_eol;
            return -1;
        }
        // The screen's format selects the displayable below, from which the magnification is read,
        // and also decides extended_format.
        int32_t format = 0;
        if (controller->get_current_screen_format(screen, format) != 0) {
            norva_log_debug() << name << ": could not get image display widget screen format" << norva_log_eol;
            return -1;
        }
        norva_ref_ptr<displayable_image_class> displayable;
        if (image->get_displayable_by_screen_format(displayable, format) != 0 || !displayable) {
            norva_log_debug() << name << ": could not get displayable by screen format " << format << norva_log_eol;
            return -1;
        }
        const char* photometric = image->get_image_photometric_interpretation();
        out.photometric = photometric ? photometric : "";
        const norva_ref_ptr<user_display_config_class>& profile = current_user_profile();
        const int32_t generate_mr = profile ? profile->user_flags[USER_FLAG_MR_SERIES_DESCRIPTIONS] : 0;
        controller->shown_series_description(name, series, image->get_series_description().c_str(), generate_mr,
                                             out.series_description);
        out.extended_format = format >= k_first_extended_format;
        if (study->get_child_position(series, out.series_position) != 0) {
            out.series_position = -1;
        } else {
            // A compare window's clones are not series of the study's own:
            // the position counts those before it no more than the total does.
            const int32_t at = out.series_position;
            for (int32_t i = 0; i < at; ++i) {
                series_tree_ref before;
                if (study->get_series_by_position(before, i) == 0 && before && before->is_clone())
                    --out.series_position;
            }
        }
        out.series_count = study->get_number_of_own_series();
        widget_list cells;
        // Without a series widget the list stays empty and cells_per_page becomes 0, replacing the
        // struct's default of 1; the page text is empty for a page without cells.
        if (series_widget) series_widget->gather_widget_images(cells, 1);
        out.cells_per_page = static_cast<int32_t>(cells.size());
        out.images_in_series = series->get_number_of_children();
        // An image whose position cannot be read is given as position 0, which reads the same as
        // the first image.
        if (series->get_image_position(image, out.image_position) != 0) out.image_position = 0;
        float level = 0;
        // A level that cannot be read does not fail the read; has_magnification tells whether the
        // number counts.
        out.has_magnification = displayable->get_current_magnification_level(level) == 0;
        out.magnification = level;
        // A failure here fails the whole read and skips the calibration, while read_calibration
        // returns nothing and so cannot fail it.
        if (read_lossy(name, image, out) != 0) return -1;
        read_calibration(image, controller->get_user_id().c_str(), out);
        return 0;
    }
    int true_pixel_value(int32_t x, int32_t y, int32_t canvas, int32_t& value, norva_string_class& unit) override {
        image_controller_class* controller = the_image_controller();
        widget_image_ref cell;
        if (!controller || controller->get_widget_image_for_canvas(canvas, nullptr, nullptr, cell) != 0) return -1;
        return controller->get_true_pixel_value(x, y, cell, value, unit);
    }
    int32_t pixel_overlay_state() override {
        image_controller_class* controller = the_image_controller();
        // Stays the answer when there is no controller.
        int32_t value = 0;
        if (controller) controller->get_state(STATUS_PIXEL_OVERLAY_STATE, &value);
        return value;
    }
    void clear_pixel_overlay_state() override {
        if (image_controller_class* controller = the_image_controller())
            controller->set_state(STATUS_PIXEL_OVERLAY_STATE, 0);
    }
    bool current_snapshot(norva_string_class& name) override {
        screen_format_engine_base_class* engine = get_controller_companions().screen_format_engine.get();
        return engine && engine->get_current_snapshot(name) == 0;
    }

private:
    // The lossy value from the image's header and transfer syntax, and the
    // derivation description of a lossy image: 0, or -1 (logged).
    static int read_lossy(const char* name, const image_tree_ref& image, status_image_info& out) {
        const norva_ref_ptr<shared_info_class>& shared = image->get_shared_info();
        dicom_base_data_class* header = shared ? shared->get_header() : nullptr;
        norva_string_class attribute;
        // Kept apart from the text so that an attribute that could not be read is passed on as
        // null, which gives "00". No cached value is passed either, so the result rests on the
        // header and the transfer syntax alone.
        const bool read = header && header->get_upper_string(k_lossy_image_compression, attribute) == 0;
        out.lossy_value = status_lossy_value(header != nullptr, nullptr, read ? attribute.text() : nullptr,
                                             shared ? shared->get_transfer_syntax_uid().text() : "");
        // An image that is not lossy needs no derivation description, so its field is left as it
        // was and the lookup is not made.
        if (!status_value_is_lossy(out.lossy_value.text()) || !shared) return 0;
        const controller_companions& c = get_controller_companions();
        if (shared->get_derivation_description(c.database, c.ae_ref, c.kavro_client.get(), out.derivation) != 0) {
            norva_log_debug() << name << ": unable to get derivation_description" << norva_log_eol;
            return -1;
        }
        return 0;
    }
    // Where the image's measurements take their calibration from: the
    // user's own of the image or of its station and modality (as the
    // calibration store chooses), else the image plane made from its
    // position, orientation and spacing, or none.
    static void read_calibration(const image_tree_ref& image, const char* user, status_image_info& out) {
        static const char name[] = "CDlgStatusBar::show_image_and_page_number";
        norva_ref_ptr<calibrate_image_scale_class> store;
        double pixel_x = 0, pixel_y = 0;
        int32_t units = 0, precision = 0, source = CALIBRATION_SOURCE_NONE;
        // The order matters: the source is looked at only once the store has answered. Any source
        // other than the image or the station falls through to the image plane below.
        if (calibrate_image_scale_class::get_instance(store) == 0 && store &&
            store->get_calibration(pixel_x, pixel_y, units, precision, source, *image, user) == 0 &&
            (source == CALIBRATION_SOURCE_IMAGE || source == CALIBRATION_SOURCE_STATION)) {
            norva_string_class word;
            calibration_word(name, 684, "User", "LANGUAGE_RESOURCES_USER", word);
            // Copied out because word is reused for the second half. For a user "u1" with a
            // calibration of the image itself, the English result is "User/Image - u1".
            std::string text = word.text();
            if (source == CALIBRATION_SOURCE_IMAGE)
                calibration_word(name, 1282, "Image", "LANGUAGE_RESOURCES_IMAGE", word);
            else
                calibration_word(name, 364, "Modality", "LANGUAGE_RESOURCES_MODALITY", word);
            text += "/";
            text += word.text();
            text += " - ";
            text += user ? user : "";
            out.calibration = text.c_str();
            return;
        }
        norva_ref_ptr<image_plane_class> plane;
        if (image->get_image_plane_class(plane) != 0 || !plane) {
            norva_log_debug() << name << ": error getting current image plane for status bar" << norva_log_eol;
            // Empty means the source could not be told, which differs from the word "None" given
            // below for a plane that is not initialized.
            out.calibration = "";
            return;
        }
        if (plane->is_initialized())
            calibration_word(name, 364, "Modality", "LANGUAGE_RESOURCES_MODALITY", out.calibration);
        else
            calibration_word(name, 389, "None", "LANGUAGE_RESOURCES_IMAGE_NOT_CALIBRATED", out.calibration);
    }
    // A word of the calibration pane, or its English text after a line
    // naming the resource.
    static void calibration_word(const char* name, uint32_t id, const char* english, const char* resource,
                                 norva_string_class& out) {
        // The caller gets a word either way, since a failed load is logged and replaced by the
        // English text.
        if (display_load_string(id, out) == 0) return;
        norva_log_error() << name << ": unable to load LR string " << resource << norva_log_eol;
        out = english;
    }
};

}  // namespace

// Works from where the pointer is at the moment of the call, not from a message's point. x, y and
// canvas are written only on success, so after -1 they keep the caller's values.
int canvas_under_pointer(int32_t& x, int32_t& y, int32_t& canvas) {
    image_controller_class* controller = the_image_controller();
    port::win::POINT at{};
    if (!controller || !port::win::GetCursorPos(&at)) return -1;
    const port::win::HWND under = port::win::WindowFromPoint(at);
    if (!under) return -1;
    // The cell whose canvas is the window under the pointer.
    const int32_t uid = port::win::GetDlgCtrlID(under);
    widget_image_ref cell;
    int32_t screen = -1, index = -1;
    if (controller->get_widget_image_by_uid(uid, &screen, &index, cell) != 0 || !cell || !cell->canvas_of() ||
        cell->canvas_of()->m_hWnd != under)
        return -1;
    // Converts the point in place from screen to client coordinates, so it has to come before x
    // and y are taken from it.
    port::win::ScreenToClient(under, &at);
    x = static_cast<int32_t>(at.x);
    y = static_cast<int32_t>(at.y);
    canvas = uid;
    return 0;
}

status_bar_source& controller_status_source() {
    // Made on the first call and kept until the program ends, so callers may hold the reference
    // but must not delete it.
    static controller_source source;
    return source;
}
