/*
 * Pastes the selected frames of an image into one long composite and shows it in a separate
 * modeless window. A left click in the pasting mode drives the path: frames are fetched at full
 * size, spacing and table increments are read from the clicked image, a builder composes the
 * result, and a copy of its pixels goes to a one-cell widget. The steps share the parameter
 * record, the frame buffers and the screen number, so they must run in that order. The logic class
 * holds this work; its window subclass adds caption, placement, hiding and message handling, and a
 * factory function enters it in the mode map.
 */
#include "tools/dialogs/image_pasting_dialog.h"

#include <cmath>
#include <cstring>
#include <string>

#include "base/norva_decimal_list.h"
#include "base/norva_log.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/controller/image_controller.h"
#include "display/views/view_controllers.h"
#include "display/widgets/display_image_widget.h"
#include "display/widgets/extended_navigate_tree.h"
#include "display/widgets/image_fetch_parameters.h"
#include "imaging/server/ip_image_server.h"
#include "shell/seam/access_control.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/string_table.h"
#include "shell/seam/user_profile.h"
#include "study/calibrate_image_scale.h"
#include "study/displayable_image.h"
#include "study/shown_markup_filter.h"
#include "tools/modes/cell_image_source.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"

namespace w = port::win;

namespace {

enum {
    IMAGE_PASTING_TITLE = 6245,
    NEED_CALIBRATION_TEXT = 6293,
    NEED_SELECTION_TEXT = 6294,
    INFORMATION_TITLE = 288,
    OK_TEXT = 402,
    // The controller word the fetches carry.
    FETCH_STATE_KEY = 2194,
    FULL_SIZE_LEVEL = 7,
    // Unit codes compared with what the calibration reports. setup_image_pasting_space turns
    // centimetres and inches into millimetres and refuses a code outside these three.
    LENGTH_UNIT_MM = 1,
    LENGTH_UNIT_CM = 2,
    LENGTH_UNIT_INCH = 3,
};

// The language text, or the fallback after a line naming what was missing.
std::string language_text(const char* name, int32_t id, const char* fallback, const char* missing) {
    norva_string_class text;
    // An empty string counts as missing just like a failed load, so the caller gets the fallback
    // instead of a blank caption or message.
    if (get_string_table().load_string(id, text) != 0 || text.length() == 0) {
        norva_log_error() << name << missing << norva_log_eol;
        return fallback;
    }
    return text.c_str();
}

// The station's box on the screen with the Information title and OK.
void tell_user(const char* name, int32_t screen, int32_t message, const char* fallback, const char* missing) {
    const std::string text = language_text(name, message, fallback, missing);
    norva_string_class title, ok;
    get_string_table().load_string(INFORMATION_TITLE, title);
    get_string_table().load_string(OK_TEXT, ok);
    error_message_box_class box;
    box.show(title.c_str(), ok.c_str(), text.c_str(), screen);
}

// The backslash list of the attribute into up to the table's size of values.
int read_increments(const char* name, dicom_base_data_class& header, const dicom_string_tag_class& tag,
                    const char* missing, std::vector<double>& values) {
    norva_string_class text;
    if (header.get_string(tag, text) != 0) {
        norva_log_error() << name << missing << norva_log_eol;
        return -1;
    }
    // The splitter writes straight into the vector's storage, so it is first sized to the full
    // table and then cut to the number of values found. A negative count becomes zero, since
    // casting it to size_t would ask for a huge vector.
    values.assign(IMAGE_PASTING_TABLE_SIZE, 0.0);
    int32_t count = 0;
    norva_split_decimal_string(text, IMAGE_PASTING_TABLE_SIZE, values.data(), count);
    values.resize(static_cast<size_t>(count < 0 ? 0 : count));
    return 0;
}

}  // namespace

// Builds two shift tables of equal length from the longitudinal and lateral increments. A list
// with a single value means no movement along that axis: its value is dropped and zeros fill the
// table, so {0, 100, 200} with {5} gives row shifts 0, 100, 200 and column shifts 0, 0, 0. Two
// single values or two differing longer lengths are refused. p.shift_index must be filled
// beforehand, because its frame numbers are checked against the new tables: with three increments,
// frames 0 to 2 pass and 3 fails. The shifts stay written in p even when that check fails.
int image_pasting_increments(const char* name, const std::vector<double>& longitudinal,
                             const std::vector<double>& lateral, image_pasting_parameters& p) {
    const size_t n_l = longitudinal.size(), n_t = lateral.size();
    if (n_l == 1 && n_t == 1) {
        norva_log_error() << name << ": wrong data: no increment" << norva_log_eol;
        return -1;
    }
    if (n_t == 1) {
        p.row_shifts = longitudinal;
        p.column_shifts.assign(n_l, 0.0);
    } else if (n_l == 1) {
        p.row_shifts.assign(n_t, 0.0);
        p.column_shifts = lateral;
    } else if (n_l != n_t) {
        norva_log_error() << name << ": wrong incremental data" << norva_log_eol;
        return -1;
    } else {
        p.row_shifts = longitudinal;
        p.column_shifts = lateral;
    }
    // Frame numbers index the tables: a single frame (-1) or one past them
    // would read outside.
    for (size_t k = 0; k < p.shift_index.size(); ++k)
        if (p.shift_index[k] < 0 || static_cast<size_t>(p.shift_index[k]) >= p.row_shifts.size()) {
            norva_log_error() << name << ": image " << static_cast<unsigned long long>(k) << " is frame "
                              << p.shift_index[k] << ", outside the " << static_cast<unsigned long long>(p.row_shifts.size())
                              << " increments" << norva_log_eol;
            return -1;
        }
    return 0;
}

// Copies the builder's composite into a reference-counted block that the canvas can hold, so the
// pixels outlive the builder. out changes only on success; an absent composite, a zero size or a
// failed allocation returns -1.
int copy_pasted_composite(const pasted_image_builder_class& builder, uint8_t pixel_type,
                          norva_ref_ptr<mmap_storage_class>& out) {
    // Pixel types 0 and 1 are the two-byte kinds and the others take one byte, matching the choice
    // made in setup_image_pasting_space. A 2000 x 10000 composite of type 1 therefore needs
    // 40,000,000 bytes. The product is formed in 64 bits so that it can be compared with the
    // 32-bit limit of malloc before it is narrowed.
    const uint64_t sample = pixel_type <= 1 ? 2 : 1;
    const uint64_t bytes = static_cast<uint64_t>(builder.composite_width()) *
                           static_cast<uint64_t>(builder.composite_height()) * sample;
    if (!builder.composite() || bytes == 0 || bytes > UINT32_MAX) return -1;
    // A new block each time: the window's canvas may still show the last.
    norva_ref_ptr<mmap_storage_class> pixels(new mmap_storage_class);
    void* target = pixels->malloc(static_cast<uint32_t>(bytes));
    if (!target) return -1;
    // The builder's rows are one block behind its row table.
    std::memcpy(target, static_cast<void* const*>(builder.composite())[0], static_cast<size_t>(bytes));
    out = pixels;
    return 0;
}

// --- the frame-buffer array --------------------------------------------------------------------

void locked_ref_ptr_array::locked_ref_ptr_array_reset(int32_t n) {
    // Old references go first, so the resize leaves n empty slots and not a mix of old and new
    // buffers. A zero or negative n just leaves the array cleared. append adds after these slots;
    // it does not fill them.
    locked_ref_ptr_array_clear();
    if (n > 0) block_.resize(static_cast<size_t>(n));
}

void locked_ref_ptr_array::locked_ref_ptr_array_grow(int32_t capacity) {
    if (capacity > 0) block_.reserve(static_cast<size_t>(capacity));
}

void locked_ref_ptr_array::append(const norva_ref_ptr<base_memory_class>& buffer) {
    // A full block is enlarged by the fixed growth step before the push, in place of the vector's
    // own growth policy.
    if (block_.size() == block_.capacity()) locked_ref_ptr_array_grow(capacity() + growth_step_);
    block_.push_back(buffer);
}

// --- the logic half ----------------------------------------------------------------------------

image_pasting_mode_dialog_class::image_pasting_mode_dialog_class()
    : frame_buffers_(new locked_ref_ptr_array(5)), frame_extras_(new int32_t[5000]()) {
    parameters_.row_shifts.reserve(IMAGE_PASTING_TABLE_SIZE);
    parameters_.column_shifts.reserve(IMAGE_PASTING_TABLE_SIZE);
    parameters_.shift_index.reserve(IMAGE_PASTING_TABLE_SIZE);
    // The message carries a variable number of words; those that are absent are passed as 0. The
    // handler answers 0 whatever OnZeltoExit returns.
    add_message_handler(cleanup_for_exit_message, [this](shell_word* words, int count) -> w::LRESULT {
        OnZeltoExit(count > 0 ? static_cast<int32_t>(words[0]) : 0, count > 1 ? static_cast<int32_t>(words[1]) : 0);
        return 0;
    });
    // A logout too: the next user sees nothing of this one's patients.
    for (uint32_t message : {new_patient_message, new_study_message, logout_message})
        add_message_handler(message, [this](shell_word* words, int count) -> w::LRESULT {
            OnZeltoExit(count > 0 ? static_cast<int32_t>(words[0]) : 0,
                        count > 1 ? static_cast<int32_t>(words[1]) : 0);
            return 0;
        });
}

image_pasting_mode_dialog_class::~image_pasting_mode_dialog_class() {
    composite_pixels_.release();
    // The class name is spelled out because virtual dispatch no longer reaches a derived override
    // here: the window half is already destroyed, so only the widget tree is taken down and no
    // window is hidden.
    image_pasting_mode_dialog_class::OnCloseImagePasting();
}

// Answers 1 when the pasting mode is current and the cell resolves to a verified image outside the
// pasting window, otherwise 0. On 1 the caller also has the cell's screen number and its widget
// image; after a 0 these outputs must not be relied on, as they may be partly filled.
int image_pasting_mode_dialog_class::check_for_image_pasting(int32_t cell, int32_t& screen,
                                                              widget_image_ref& clicked) {
    static const char name[] = "image_pasting_mode_dialog_class::check_for_image_pasting";
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->get_current_operating_mode() != IMAGE_PASTING_MODE) return 0;
    int32_t index = 0;
    if (controller->get_widget_image_by_uid(cell, &screen, &index, clicked) != 0 || !clicked) {
        norva_log_error() << name << ": could not get widget image by uid " << cell << norva_log_eol;
        return 0;
    }
    if (controller->verify_widget_image(screen, clicked) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return 0;
    }
    // The pasting window's own cells are no source of a pasting.
    return clicked->is_at_least_50() ? 0 : 1;
}

int image_pasting_mode_dialog_class::start_mode(int32_t mode) {
    // Still with the router from the last time: registered once.
    unregister_from_router();
    return controller_mode_dialog_class::start_mode(mode);
}

int image_pasting_mode_dialog_class::image_right_up(int32_t x, int32_t y, int32_t cell) {
    image_controller_class* controller = the_image_controller();
    // The window remains registered with the router after its mode ends, so right clicks made in
    // other modes arrive here too and are declined with 0.
    if (!controller || controller->get_current_operating_mode() != IMAGE_PASTING_MODE) return 0;
    return controller_mode_dialog_class::image_right_up(x, y, cell);
}

// Runs the whole pasting for one click. It returns 0 when the click is not for this mode or the
// image does not qualify, and 1 once the composite has been put up. A failed second lookup or an
// unreadable scope also gives 1, while the later failures, from a wrong scope onwards, give -1.
int image_pasting_mode_dialog_class::image_left_up(int32_t x, int32_t y, int32_t cell) {
    static const char name[] = "image_pasting_mode_dialog_class::image_left_up";
    // The window stays with the router after the mode: clicks of other
    // modes are none of its business, not even to look at the header.
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->get_current_operating_mode() != IMAGE_PASTING_MODE) return 0;
    static access_control_class access;
    // The access object is a function-local static, built at the first click that gets this far
    // and kept; its image source is set again on each such click before the check uses it.
    access.set_image_source(&the_cell_image_source());
    if (access.check_image_specific_access(IMAGE_PASTING_MODE, cell, nullptr) != 1) {
        norva_log_debug() << name << ": could not image paste this image because of the missing info in the header "
                          << cell << norva_log_eol;
        return 0;
    }
    int32_t screen = 0;
    widget_image_ref clicked;
    if (check_for_image_pasting(cell, screen, clicked) == 0) return 0;
    int32_t index = 0;
    if (controller->get_widget_image_by_uid(cell, &screen, &index, clicked) != 0 || !clicked) {
        norva_log_error() << name << ": could not get widget image by uid " << cell << norva_log_eol;
        return 1;
    }
    int32_t scope = 0;
    if (controller->get_global_scope(&scope) != 0) {
        norva_log_error() << name << ": Unable to get global scope" << norva_log_eol;
        return 1;
    }
    // Pasting works on an explicit selection of images, so it accepts only scope 0; a wider scope
    // stops here with a message box before the selection is gathered.
    if (scope != 0) {
        norva_log_error() << name << ": Wrong scope. Should be image scope." << norva_log_eol;
        w::MessageBox(m_hWnd, "Wrong scope. Should be image scope.", "", w::MB_OK);
        return -1;
    }
    series_image_list selected;
    if (controller->gather_all_selected_images(screen, selected) == -1) {
        norva_log_error() << name << ": could not gather qdz images" << norva_log_eol;
        return -1;
    }
    // The count is a 16-bit field, so it is capped at 32767 before the cast; 40000 selected images
    // would otherwise wrap to a negative number. setup_image_pasting_space stores the count again
    // once the selection is known to fit the table.
    parameters_.image_count = static_cast<int16_t>(selected.size() > 32767 ? 32767 : selected.size());
    if (selected.empty()) {
        tell_user(name, screen, NEED_SELECTION_TEXT,
                  "*Please use the Image Selection feature to select the images to be pasted together",
                  ": could not get language resource LANGUAGE_RESOURCES_NEED_IMAGE_SELECTION");
        norva_log_error() << name << ": nothing has been selected" << norva_log_eol;
        return -1;
    }
    // Must be set before the next steps: setup_image_data_array fetches the frames for this
    // screen, and perform_pasting and create_widget read it as well.
    screen_number_ = screen;
    int32_t format = 0;
    if (controller->get_current_screen_format(screen, format) == -1) {
        norva_log_error() << name << ": could not get current screen format" << norva_log_eol;
        return -1;
    }
    // Comes before setup_image_pasting_space because it fills the frame numbers that
    // image_pasting_increments checks against the tables. In the reverse order that check would
    // look at the previous click's frames.
    if (setup_image_data_array(format, selected) != 0) {
        norva_log_error() << name << ": could not setup_image_data_array" << norva_log_eol;
        return -1;
    }
    if (setup_image_pasting_space(clicked, x, y, screen, format, selected) != 0) {
        norva_log_error() << name << ": could not setup_dicom_space_description" << norva_log_eol;
        return -1;
    }
    if (perform_pasting(clicked) != 0) {
        norva_log_error() << name << ": could not perform pasting" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (clicked->get_image_display_widget(canvas) == -1 || !canvas) {
        norva_log_error() << name << ": could not get image display widget" << norva_log_eol;
        return -1;
    }
    // The composite takes over the pixel format of the picture in the clicked cell, so that layout
    // is read from its canvas and only the size is replaced below.
    pixel_info_class clicked_layout;
    get_widget_pixel_info_object(canvas.get(), clicked_layout);
    const uint32_t area = clicked_layout.width * clicked_layout.height;
    // A canvas without a picture has no size to divide by.
    if (area == 0) {
        norva_log_error() << name << ": the clicked cell's picture has no size" << norva_log_eol;
        return -1;
    }
    // The pixel size comes from the canvas's own totals: a 512 x 512 picture of 524288 bytes gives
    // 524288 / 262144 = 2 bytes per pixel. The composite's byte count is then this figure times
    // its own width and height.
    const uint32_t bytes_per_pixel = static_cast<uint32_t>(clicked_layout.bytes_per_image) / area;
    const int32_t width = builder_->composite_width(), height = builder_->composite_height();
    norva_ref_ptr<pixel_info_class> layout(new pixel_info_class);
    layout->width = static_cast<uint32_t>(width);
    layout->height = static_cast<uint32_t>(height);
    layout->bitmap_pad = 8;
    layout->bytes_per_plane_per_pixel = clicked_layout.bytes_per_plane_per_pixel;
    layout->data_type = clicked_layout.data_type;
    layout->planar_type = clicked_layout.planar_type;
    layout->bytes_per_image = static_cast<int32_t>(bytes_per_pixel * static_cast<uint32_t>(width) *
                                                   static_cast<uint32_t>(height));
    layout->set_unrotated_unscaled_size(width, height);
    composite_layout_ = layout;
    create_widget(width, height, composite_cell_);
    window_width_ = width / 2;
    window_height_ = height;
    SetWindowText(language_text(name, IMAGE_PASTING_TITLE, "*ImagePasting", ": unable to load Language resource string")
                      .c_str());
    // The old study is dropped first. If the screen has none selected, study_ is left null,
    // set_caption_text returns early and the plain title set just above remains, so the caption
    // cannot show the study of an earlier pasting.
    study_.release();
    controller->get_selected_study_tree_for_screen(screen, study_);
    set_caption_text();
    // The window is half as wide as the composite and as tall as screen 0, whatever screen was
    // clicked: a composite 2000 pixels wide opens in a window of 1000, placed at that screen's
    // top-left corner.
    screen_rectangle first;
    get_display_station().get_screen(0, first);
    window_height_ = first.height;
    display_image();
    set_window_pos_in_screen_coordinates(nullptr, first.left, first.top, window_width_, window_height_,
                                         w::SWP_NOZORDER);
    ShowWindow(w::SW_SHOW);
    norva_log_info() << name << ": " << builder_->images_pasted() << " images pasted into " << width << " x "
                     << height << norva_log_eol;
    return 1;
}

// Fetches each selected image at full size and records its buffer and frame number at the same
// position k in two parallel lists, in selection order. The builder relies on this pairing, so
// both lists must be cleared and extended together. A failed fetch returns at once and leaves them
// partly filled; the next call clears them before it starts.
int image_pasting_mode_dialog_class::setup_image_data_array(int32_t screen_format, const series_image_list& selected) {
    static const char name[] = "image_pasting_mode_dialog_class::setup_image_data_array";
    frame_buffers_->locked_ref_ptr_array_clear();
    parameters_.shift_index.clear();
    // The tables hold so many: more would be read past them.
    if (selected.size() > IMAGE_PASTING_TABLE_SIZE) {
        norva_log_error() << name << ": " << static_cast<unsigned long long>(selected.size())
                          << " images selected, more than the " << static_cast<int>(IMAGE_PASTING_TABLE_SIZE)
                          << " one pasting takes" << norva_log_eol;
        return -1;
    }
    int32_t i = 0;
    for (const image_tree_ref& image : selected) {
        full_size_frame frame;
        if (fetch_full_size_frame(name, image, screen_number_, screen_format, frame) != 0) return -1;
        frame_extras_[static_cast<size_t>(i)] = frame.frame_index;
        const norva_ref_ptr<base_memory_class>& buffer = frame.buffer;
        parameters_.shift_index.push_back(image->get_frame_number());
        frame_buffers_->append(buffer);
        ++i;
    }
    return 0;
}

// Fills the geometry half of the parameters: spacing in millimetres, image size, pixel type and
// shift tables. Size, increments and calibration come from the clicked image, while the pixel type
// comes from the first selected one, whose fetched data must already be present. The values reach
// parameters_ at the end, so a failure in an earlier check leaves the previous geometry in place.
int image_pasting_mode_dialog_class::setup_image_pasting_space(const widget_image_ref& clicked, int32_t, int32_t,
                                                                int32_t screen, int32_t screen_format,
                                                                const series_image_list& selected) {
    static const char name[] = "image_pasting_mode_dialog_class::setup_image_pasting_space";
    if (clicked->get_associated_image(associated_image_) == -1 || !associated_image_) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<calibrate_image_scale_class> calibration;
    calibrate_image_scale_class::get_instance(calibration);
    double first = 0, second = 0;
    int32_t unit = 0, precision = 0, source = 0;
    if (!calibration || calibration->get_calibration(first, second, unit, precision, source, *associated_image_,
                                                     current_user_name().c_str()) != 0) {
        tell_user(name, screen, NEED_CALIBRATION_TEXT, "*Please calibrate the image to get pixel spacing in mm.",
                  ": could not get language resource LANGUAGE_RESOURCES_NEED_CALIBRATION");
        norva_log_error() << name << ": could not get image calibration" << norva_log_eol;
        return -1;
    }
    // The increments are combined with spacing in millimetres, so other units are converted first:
    // 0.02 cm becomes 0.2 mm and 0.01 inch becomes 0.254 mm. An unknown unit is refused, because
    // scaling by a guess would place the frames wrongly.
    if (unit == LENGTH_UNIT_CM) {
        first *= 10.0;
        second *= 10.0;
    } else if (unit == LENGTH_UNIT_INCH) {
        first *= 25.4;
        second *= 25.4;
    } else if (unit != LENGTH_UNIT_MM) {
        norva_log_error() << name << ": could not get_calibration, need to calibrate" << norva_log_eol;
        return -1;
    }
    // Written as a negated condition on finite and positive values, so that NaN, infinity, zero
    // and negative spacing are all turned away before the builder sees them.
    if (!(std::isfinite(first) && first > 0 && std::isfinite(second) && second > 0)) {
        norva_log_error() << name << ": no pasting with pixel spacing " << first << " and " << second << " mm"
                          << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<displayable_image_class> target;
    if (selected.empty() || selected.front()->get_displayable_by_screen_format(target, screen_format) != 0 ||
        !target) {
        norva_log_error() << name << ": could not get displayable" << norva_log_eol;
        return -1;
    }
    const ip_returned_data_class* data = target->request ? target->request->returned_data.get() : nullptr;
    if (!data) {
        norva_log_error() << name << ": target image is null" << norva_log_eol;
        return -1;
    }
    // Two-byte samples give type 0 when pixel_representation is set and 1 when it is not; one-byte
    // samples give 2 and 3 in the same way. copy_pasted_composite depends on this numbering to
    // tell the sample size, so a new type must keep the two-byte kinds at 0 and 1.
    uint8_t pixel_type = 0;
    if (data->bytes_per_plane_per_pixel == 2)
        pixel_type = data->pixel_representation ? 0 : 1;
    else if (data->bytes_per_plane_per_pixel == 1)
        pixel_type = data->pixel_representation ? 2 : 3;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (clicked->get_image_display_widget(canvas) != 0 || !canvas) {
        norva_log_error() << name << "> could not get image-display widget" << norva_log_eol;
        return -1;
    }
    dicom_base_data_class* header = image_header(*associated_image_);
    if (!header) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    // Unreadable sizes fall back to the fetched frame's own.
    int16_t columns = static_cast<int16_t>(data->width), rows = static_cast<int16_t>(data->height);
    if (header->get_short(DICOM_tag_columns, columns) != 0)
        norva_log_error() << name << ": could not get columns" << norva_log_eol;
    if (header->get_short(DICOM_tag_rows, rows) != 0)
        norva_log_error() << name << ": could not get rows" << norva_log_eol;
    // Kept in a member because display_image hands it to the canvas later, after the pasting
    // itself is done.
    presentation_ = associated_image_->get_presentation_lut();
    std::vector<double> longitudinal, lateral;
    if (read_increments(name, *header, DICOM_tag_table_longitudinal_increment,
                        ": could not get table_longitudinal_increment", longitudinal) != 0 ||
        read_increments(name, *header, DICOM_tag_table_lateral_increment, ": could not get table_lateral_increment",
                        lateral) != 0)
        return -1;
    image_pasting_parameters& p = parameters_;
    if (image_pasting_increments(name, longitudinal, lateral, p) != 0) return -1;
    p.pixel_type = pixel_type;
    p.columns = columns;
    p.rows = rows;
    p.image_count = static_cast<int16_t>(selected.size());
    // The first calibration value is the column spacing and the second the row spacing. Swapping
    // them would go unnoticed on square pixels and distort the geometry on others.
    p.column_spacing = first;
    p.row_spacing = second;
    p.shift_count = static_cast<int16_t>(p.row_shifts.size());
    return 0;
}

// Gives the builder a parameter record of its own, with references to the frame buffers in array
// order. Since the copy is moved in, later changes to parameters_ do not reach the builder, and
// parameters_ itself gains no buffers. The previous builder is destroyed here; its composite was
// already copied out by perform_pasting.
int image_pasting_mode_dialog_class::set_images(const image_pasting_parameters& parameters,
                                                const locked_ref_ptr_array& buffers) {
    image_pasting_parameters copy = parameters;
    copy.pixel_buffers.clear();
    for (int32_t i = 0; i < buffers.count(); ++i) copy.pixel_buffers.push_back(buffers.at(i));
    builder_.reset(new pasted_image_builder_class(std::move(copy)));
    return 0;
}

int image_pasting_mode_dialog_class::perform_pasting(const widget_image_ref&) {
    static const char name[] = "image_pasting_mode_dialog_class::perform_pasting";
    int32_t format = 0;
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->get_current_screen_format(screen_number_, format) == -1) {
        norva_log_error() << name << ": could not get current screen format" << norva_log_eol;
        return -1;
    }
    if (set_images(parameters_, *frame_buffers_) != 0) {
        norva_log_error() << name << ": could not set images" << norva_log_eol;
        return -1;
    }
    if (builder_->compose() != 0 || !builder_->composite()) {
        norva_log_error() << name << ": could not paste the images" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<mmap_storage_class> pixels;
    if (copy_pasted_composite(*builder_, parameters_.pixel_type, pixels) != 0) {
        norva_log_error() << name << ": could not allocate for pasting image" << norva_log_eol;
        return -1;
    }
    // Replaced only after composing and copying have both succeeded, so a failed pasting leaves
    // the pixels of the last good one in the member.
    composite_pixels_ = pixels;
    return 0;
}

// Makes the one-cell screen layout and the widget that shows the composite, parented to this
// dialog. The click handler passes composite_cell_ itself as cell, so the assignment to cell
// replaces the member. composite_canvas_ is filled only when the widget could be created.
int image_pasting_mode_dialog_class::create_widget(int32_t width, int32_t height, widget_image_ref& cell) {
    static const char name[] = "image_pasting_mode_dialog_class::create_widget";
    screen_layout_ref one_cell(new screen_format_record_class);
    one_cell->screen = screen_number_;
    one_cell->format_index = screen_format_number_;
    one_cell->study_rows = one_cell->study_columns = 1;
    one_cell->series_rows = one_cell->series_columns = 1;
    one_cell->image_rows = one_cell->image_columns = 1;
    one_cell->width = 512;
    one_cell->height = 512;
    one_cell->special_kind = SCREEN_FORMAT_KIND_NORMAL;
    one_cell->extended = 1;
    // Called after the row and column counts are set, since the layout derives its slots from
    // them; the widget image is then built on the finished layout.
    one_cell->compute_slots();
    // The old widget has to be destroyed before cell is assigned: both names may refer to the same
    // member, and after the assignment there would be no handle left to the old one.
    if (composite_cell_) composite_cell_->destroy_image_widget();
    cell = new widget_image_class(one_cell, 0, 0, width, height);
    composite_layout_cell_ = one_cell;
    if (cell->create_image_widget(this, 1) == -1) {
        norva_log_error() << name << ": could not create image widget" << norva_log_eol;
        return -1;
    }
    composite_canvas_.release();
    cell->get_image_display_widget(composite_canvas_);
    return 0;
}

int image_pasting_mode_dialog_class::display_image() {
    static const char name[] = "image_pasting_mode_dialog_class::display_image";
    norva_ref_ptr<base_memory_class> pixels(composite_pixels_.get());
    // Canvas, layout and pixels must all be present before the canvas is touched; if one is absent
    // the status is -1 and the failure takes the same logged path as a refused pixel set.
    const int status = composite_canvas_ && composite_layout_ && pixels
                           ? set_widget_pixel_data(composite_canvas_.get(), pixels, composite_layout_, presentation_,
                                                   1, 0, 1)
                           : -1;
    if (status != 0) {
        norva_log_error() << name << ": error setting pixel data" << norva_log_eol;
        return -1;
    }
    set_widget_position_centered(composite_canvas_.get(), 1, 1);
    return 0;
}

// Takes down the extended screen widget if there is one. Without one it returns 0, so it can be
// called repeatedly, as the close box, the shell messages and the destructor may do. When the tree
// cannot be destroyed the reference is kept, and a later call tries again.
int image_pasting_mode_dialog_class::OnCloseImagePasting() {
    static const char name[] = "image_pasting_mode_dialog_class::OnCloseImagePasting";
    if (!screen_widget_) return 0;
    if (screen_widget_->destroy_tree() == -1) {
        norva_log_error() << name << ": could not destroy widget tree" << norva_log_eol;
        return -1;
    }
    image_controller_class* controller = the_image_controller();
    // The hierarchy holds the screen widget too, from setup_image_pasting; it is removed there
    // while screen_widget_ still identifies it, and only then is the member released.
    if (controller && controller->get_widget_hierarchy())
        controller->get_widget_hierarchy()->remove_screen_widget(screen_widget_);
    screen_widget_.release();
    return 0;
}

int image_pasting_mode_dialog_class::OnZeltoExit(int32_t, int32_t) {
    // A virtual call: for the window class it hides the window before the widget tree goes. The
    // two message words have no influence on this.
    if (OnCloseImagePasting() != 0) {
        norva_log_error() << "image_pasting_mode_dialog_class::OnZeltoExit: could not close image_pasting"
                          << norva_log_eol;
        return 1;
    }
    return 0;
}

// --- the window half ---------------------------------------------------------------------------

image_pasting_mode_dialog_class_nt::image_pasting_mode_dialog_class_nt() {
    set_dialog_name("image_pasting_mode_dialog_class_nt");
    accelerators_ = w::LoadAccelerators(nullptr, w::MAKEINTRESOURCE(IMAGE_PASTING_ACCELERATORS));
}

image_pasting_mode_dialog_class_nt::~image_pasting_mode_dialog_class_nt() = default;

// The object deletes itself once its window is gone. It must therefore be made with new, as
// make_image_pasting_mode does, and nothing may use the pointer after the window has been
// destroyed.
void image_pasting_mode_dialog_class_nt::PostNcDestroy() { delete this; }

void image_pasting_mode_dialog_class_nt::set_caption_text() {
    static const char name[] = "image_pasting_mode_dialog_class_nt::set_caption_text";
    if (!study_) return;
    std::string text = language_text(name, IMAGE_PASTING_TITLE, "*ImagePasting",
                                     ": unable to load Language resource string");
    // The caption is title, date, time, accession number, modality and description. A date that
    // cannot be converted is logged and left empty, while a time that cannot be converted is
    // dropped together with its two leading spaces.
    char date[32] = "", time[32] = "";
    if (convert_to_current_local_date_format(study_->get_study_date(), date, sizeof date) != 0) {
        norva_log_error() << name << ": could not convert study date" << norva_log_eol;
        date[0] = '\0';
    }
    text += " ";
    text += date;
    if (convert_to_current_local_time_format(study_->get_study_time(), time, sizeof time) == 0) {
        text += "  ";
        text += time;
    }
    text += " ";
    text += study_->get_study_accession_number();
    text += " ";
    text += study_->get_study_modality();
    text += " ";
    text += study_->get_study_description();
    if (m_hWnd) SetWindowText(text.c_str());
}

// Builds the extended screen widget inside this window and fills it with views of the current
// patient and study. It needs a layout, a controller with a widget hierarchy and a created window.
// An existing screen widget is reused, and a new patient view is made at each call.
int image_pasting_mode_dialog_class_nt::setup_image_pasting(const screen_layout_ref& format) {
    static const char name[] = "image_pasting_mode_dialog_class_nt::setup_image_pasting";
    if (!format) {
        norva_log_error() << name << ": screen format is null " << norva_log_eol;
        return -1;
    }
    image_controller_class* controller = the_image_controller();
    if (!controller || !controller->get_widget_hierarchy() || !m_hWnd) return -1;
    // The size is applied first because the client rectangle read below sets the size of the
    // screen widget. SWP_NOMOVE makes the two zero coordinates irrelevant.
    SetWindowPos(nullptr, 0, 0, window_width_, window_height_, w::SWP_NOMOVE | w::SWP_NOZORDER);
    if (!screen_widget_) {
        w::RECT client{};
        GetClientRect(&client);
        screen_layout_ref layout;
        widget_screen_ref made;
        if (extended_navigate_tree_construction_class::create_widget_screen(
                screen_number_, screen_format_number_, format, client.left, client.top, client.right - client.left,
                client.bottom - client.top, made, layout, this) != 0 ||
            !made) {
            norva_log_error() << name << ": could not create extended screen widget" << norva_log_eol;
            return -1;
        }
        const widget_topnode_ref& top = controller->get_widget_hierarchy();
        if (top->add_screen_widget(top->get_highest_screen(), screen_format_number_, made) != 0) {
            norva_log_error() << name << ": could not add screen widget" << norva_log_eol;
            // The new tree belongs to nobody yet when the hierarchy refuses it, so it is destroyed
            // here. screen_widget_ is assigned only after registration, which is why
            // OnCloseImagePasting can take a set member as a registered one.
            made->destroy_tree();
            return -1;
        }
        screen_widget_ = made;
    }
    patient_tree_ref patient;
    if (controller->get_current_patient(patient) != 0 || !patient) {
        norva_log_error() << name << ": could not get current parent" << norva_log_eol;
        return -1;
    }
    patient_view_ = new patient_view_controller_class(patient);
    // The views open on the study's first child. Without a study or children, or if that child is
    // not a series, the reference passed on is null.
    series_tree_ref series;
    if (study_ && study_->get_number_of_children() > 0)
        series = dynamic_cast<series_tree_class*>(study_->child_at(0));
    widget_list cells;
    if (extended_navigate_tree_construction_class::create_views_in_study_series_widget_position(
            patient_view_, 0, 0, study_, series, 0, screen_widget_, cells) != 0) {
        norva_log_error() << name << ": could not create views" << norva_log_eol;
        return -1;
    }
    place_window(0);
    show_window(1);
    return 0;
}

int image_pasting_mode_dialog_class_nt::OnCloseImagePasting() {
    if (m_hWnd) ShowWindow(w::SW_HIDE);
    return image_pasting_mode_dialog_class::OnCloseImagePasting();
}

int image_pasting_mode_dialog_class_nt::close_image_pasting_window() {
    OnCloseImagePasting();
    return 0;
}

void image_pasting_mode_dialog_class_nt::place_window(int32_t monitor) {
    if (!m_hWnd) return;
    const monitor_geometry_record monitors = get_display_station().monitor_geometry();
    screen_rectangle origin;
    // A monitor number outside the station's list, or beyond the array, leaves the default
    // rectangle in use instead of reading past the screens. SWP_NOSIZE keeps the current window
    // size despite the zeros passed.
    if (monitor >= 0 && monitor < monitors.count && monitor < STATION_MAX_SCREENS)
        origin = monitors.screen[monitor];
    set_window_pos_in_screen_coordinates(nullptr, origin.left, origin.top, 0, 0, w::SWP_NOSIZE | w::SWP_NOZORDER);
}

void image_pasting_mode_dialog_class_nt::show_window(int32_t flag) {
    // Only the value 1 shows the window; another value hides it.
    if (m_hWnd) ShowWindow(flag == 1 ? w::SW_SHOW : w::SW_HIDE);
}

w::BOOL image_pasting_mode_dialog_class_nt::OnInitDialog() {
    static const char name[] = "image_pasting_mode_dialog_class_nt::OnInitDialog";
    image_pasting_mode_dialog_class::OnInitDialog();
    if (port::afx::CWnd* main = port::afx::AfxGetMainWnd()) {
        if (main->m_hWnd) {
            SetIcon(main->GetIcon(w::TRUE), w::TRUE);
            SetIcon(main->GetIcon(w::FALSE), w::FALSE);
        }
    }
    SetWindowText(
        language_text(name, IMAGE_PASTING_TITLE, "ImagePasting", ": unable to load Language resource string").c_str());
    // A nonzero answer lets Windows give the focus to the dialog's first control.
    return 1;
}

w::BOOL image_pasting_mode_dialog_class_nt::PreTranslateMessage(w::MSG* message) {
    // The base class sees the message first and the accelerators get what it leaves. A translated
    // key comes back to WindowProc as WM_COMMAND, which is how Esc reaches the cancel case there.
    if (image_pasting_mode_dialog_class::PreTranslateMessage(message)) return 1;
    return accelerators_ && m_hWnd && w::TranslateAccelerator(m_hWnd, accelerators_, message) ? 1 : 0;
}

w::LRESULT image_pasting_mode_dialog_class_nt::WindowProc(w::UINT message, w::WPARAM wp, w::LPARAM lp) {
    static const char name[] = "image_pasting_mode_dialog_class_nt::WindowProc";
    switch (message) {
        case w::WM_CLOSE:
            // The screen widget is taken down before the message goes on to the base class, which
            // still gets its own turn at WM_CLOSE.
            close_image_pasting_window();
            break;
        case w::WM_HELP:
            if (handle_context_help(reinterpret_cast<const w::HELPINFO*>(lp)) != 0)
                norva_log_error() << name << ": Problem displaying context Help " << norva_log_eol;
            return 1;
        case w::WM_PAINT:
            // Nothing is drawn for the dialog itself, but its update region has to be validated:
            // Windows keeps sending WM_PAINT as long as the region is not empty.
            w::ValidateRect(m_hWnd, nullptr);
            return 0;
        case w::WM_ERASEBKGND:
            // An erase is used as the moment to centre the composite again, so the picture follows
            // when the window is uncovered or changes size.
            if (composite_canvas_) set_widget_position_centered(composite_canvas_.get(), 1, 1);
            return 0;
        case w::WM_COMMAND:
            // Esc (the accelerators' cancel) closes the window like its box.
            if ((wp & 0xFFFF) == w::IDCANCEL) {
                close_image_pasting_window();
                return 0;
            }
            break;
        default:
            break;
    }
    return image_pasting_mode_dialog_class::WindowProc(message, wp, lp);
}

// Creates the dialog under parent and enters it in the controller-mode map, which must exist
// already. The keys are entered only after the window has been created, so the map does not
// receive a dialog without one. From then on the object lives until PostNcDestroy deletes it.
int make_image_pasting_mode(port::afx::CWnd* parent) {
    static const char name[] = "make_image_pasting_mode";
    static const char dialog_name[] = "image_pasting_mode_dialog_class_nt";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    image_pasting_mode_dialog_class_nt* dialog = new image_pasting_mode_dialog_class_nt;
    if (dialog->create_and_register_dialog_on_demand(IMAGE_PASTING_TEMPLATE, parent, 1) != 0) {
        norva_log_error() << name << ": could not create the image pasting mode" << norva_log_eol;
        delete dialog;
        return -1;
    }
    enter_tool_dialog_keys(*map, *dialog, dialog_name);
    return 0;
}
