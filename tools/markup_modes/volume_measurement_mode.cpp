/*
 * Measures a volume from one click: the clicked slice's series is gathered and sorted, its pixels
 * are fetched, the slices are segmented from the clicked point, and the outlines are placed as one
 * numbered group from which the volume is calculated. perform_markup_select runs these steps in a
 * fixed order, each filling members that later ones read: images_, image_data_, space_, tuning_,
 * then splines_ and group_. The mouse wheel repeats only the end, erasing the group and segmenting
 * the same slices with another threshold. A highlight marks the clicked slice until its series is
 * paged or the display changes.
 */
#include "tools/markup_modes/volume_measurement_mode.h"

#include <cmath>
#include <limits>
#include <memory>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/controller/navigate_controller.h"
#include "display/views/view_controllers.h"
#include "display/widgets/widget_series.h"
#include "display/widgets/widget_study.h"
#include "imaging/pixels/ip_returned_data.h"
#include "markup/geometry/image_plane.h"
#include "shell/seam/message_box.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "study/image_ordering.h"
#include "study/series_tree.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"

namespace {

// The slice's image plane, its matrix and spacings: 0, or -1 logged.
int slice_plane(const char* name, const image_tree_ref& image, norva_ref_ptr<image_plane_class>& plane) {
    if (!image || image->get_image_plane_class(plane) != 0 || !plane) {
        norva_log_error() << name << ": can't get_image_plane_class" << norva_log_eol;
        return -1;
    }
    return 0;
}

// The plane's matrix, columns then rows.
int get_matrix_size(const image_plane_class& plane, int& columns, int& rows) {
    return plane.get_width_height(columns, rows);
}

// Width goes with the column count and height with the row count; both callers rely on this
// pairing when they compare matrices or check a seed.
int matrix_and_spacing(const char* name, const image_plane_class& plane, int& width, int& height, double& column,
                       double& row) {
    if (get_matrix_size(plane, width, height) != 0 || plane.get_pixel_spacings(column, row) != 0) {
        norva_log_error() << name << ": could not get pixel spacings" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Has the shape place_volume_splines expects of its callback. The context is not needed, as the
// engine is looked up here; without an engine the -1 stops the walk.
int place_on_image(void*, const image_tree_ref& image, const norva_ref_ptr<caption_spline_class>& spline) {
    display_markup_class* e = markup_base_dialog_class::markup();
    return e ? e->apply_current_spline_caption_to_image(image, spline) : -1;
}

}  // namespace

// Maps depth and sign to the code stored in the segmentation record: 0 is two bytes signed, 1 two
// bytes unsigned, 2 one byte signed, 3 one byte unsigned. One unsigned byte thus gives 3. Another
// depth is logged and treated as 0, so the caller gets no error from it.
int16_t volume_pixel_type(const char* name, int32_t bytes_per_pixel, int32_t is_signed) {
    if (bytes_per_pixel == 2) return is_signed ? 0 : 1;
    if (bytes_per_pixel == 1) return is_signed ? 2 : 3;
    norva_log_info() << name << ": " << bytes_per_pixel << " bytes per pixel: taken as two bytes signed"
                     << norva_log_eol;
    return 0;
}

// Checks the slice count, matrix and seed, then builds the record in a local and copies it to out
// at the very end, so a refused request leaves the caller's record as it was.
int volume_segment_space(const char* name, const image_plane_class& first, const image_plane_class& last,
                         int32_t count, int16_t pixel_type, int32_t seed_x, int32_t seed_y, int32_t seed_slice,
                         segmentation_parameters& out) {
    if (count < 1 || count > VOLUME_MAX_SLICES) {
        norva_log_error() << name << ": " << count << " slices: between 1 and " << static_cast<int>(VOLUME_MAX_SLICES)
                          << " take part" << norva_log_eol;
        return -1;
    }
    int width = 0, height = 0;
    double column = 0, row = 0;
    if (matrix_and_spacing(name, first, width, height, column, row) != 0) return -1;
    // The record's repeated dimensions and the seed are 16-bit.
    const int limit = std::numeric_limits<int16_t>::max();
    if (width < 1 || height < 1 || width > limit || height > limit) {
        norva_log_error() << name << ": matrix " << width << " x " << height << " cannot be segmented"
                          << norva_log_eol;
        return -1;
    }
    // Seed coordinates count from 0: in a 512 x 512 matrix 511 is the last valid value and 512 is
    // refused. The slice index follows the same rule against count.
    if (seed_x < 0 || seed_x >= width || seed_y < 0 || seed_y >= height || seed_slice < 0 || seed_slice >= count) {
        norva_log_error() << name << ": seed (" << seed_x << ", " << seed_y << ") on slice " << seed_slice
                          << " is off the slices" << norva_log_eol;
        return -1;
    }
    // A single slice has no neighbour to measure against and keeps 1.0, which also avoids dividing
    // by count - 1 = 0.
    double spacing = 1.0;
    if (count > 1) {
        triplet_class a, b;
        first.get_geometry(a);
        last.get_geometry(b);
        const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
        // The mean distance between neighbours, from the first and last positions only. Five
        // slices from z = 0 to z = 12 have four gaps, so the spacing is 12 / 4 = 3. Slices between
        // them are not looked at, so uneven gaps are averaged out.
        spacing = std::fabs(std::sqrt(dx * dx + dy * dy + dz * dz) / (count - 1));
        if (!std::isfinite(spacing)) {
            norva_log_error() << name << ": the slice positions give no spacing" << norva_log_eol;
            return -1;
        }
    }
    segmentation_parameters p;
    p.width = width;
    p.height = height;
    p.slice_count = count;
    p.slice_distance = spacing;
    p.row_spacing = row;
    p.column_spacing = column;
    // A code outside 0 to 3 becomes 0, the same default volume_pixel_type uses.
    p.pixel_type = (pixel_type >= 0 && pixel_type <= 3) ? pixel_type : 0;
    p.seed_x = static_cast<int16_t>(seed_x);
    p.seed_y = static_cast<int16_t>(seed_y);
    p.seed_slice = static_cast<int16_t>(seed_slice);
    // The bounds span the whole matrix. The casts here and for the seed's column and row cannot
    // overflow because width and height were checked against the 16-bit limit above.
    p.right_bound = static_cast<int16_t>(width);
    p.bottom_bound = static_cast<int16_t>(height);
    out = p;
    return 0;
}

// Spline i belongs to image i, so both lists must be in the same slice order. The walked lists
// come out parallel to each other, without the pairs that lack a spline or an image.
int place_volume_splines(const char* name, const std::vector<image_tree_ref>& images,
                         const segmentation_spline_list& splines, const norva_string_class& owner,
                         volume_spline_placer place, void* context, int32_t& group,
                         std::vector<image_tree_ref>& walked_images, segmentation_spline_list& walked_splines) {
    walked_images.clear();
    walked_splines.clear();
    group = -1;
    if (splines.size() != images.size())
        norva_log_error() << name << ": " << static_cast<unsigned long long>(splines.size()) << " splines for "
                          << static_cast<unsigned long long>(images.size()) << " slices: the shorter is walked"
                          << norva_log_eol;
    const size_t n = splines.size() < images.size() ? splines.size() : images.size();
    for (size_t i = 0; i < n; ++i) {
        const norva_ref_ptr<caption_spline_class>& spline = splines[i];
        if (!spline || !images[i]) continue;
        // The group number is drawn only when the first usable pair turns up, so a walk that finds
        // none uses up no number and returns group -1. Later pairs share the number.
        if (group == -1) group = caption_spline_class::next_group_num();
        spline->set_group_num(group);
        spline->set_owner(owner);
        walked_images.push_back(images[i]);
        walked_splines.push_back(spline);
        // A spline with fewer than two control points is listed and grouped but not placed. For
        // splines {null, A with 1 point, B with 20 points} the walked lists hold A and B, and only
        // B reaches the callback. The pair is listed before it is placed, so after a failure the
        // lists still include it.
        if (spline->get_number_of_control_points() > 1 && place(context, images[i], spline) != 0) {
            norva_log_error() << name << ": could not apply_spline_caption_to_series" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

// --- the mode ---------------------------------------------------------------------------------

markup_volume_measurement_dialog_class::markup_volume_measurement_dialog_class()
    : segmenter_(new batch_segment) {
    // Gives tuning_ its starting values before a message can arrive. The handlers below capture
    // this, so they may run only while the dialog exists.
    setup_region_growing_parameters();
    add_message_handler(navigation_start_message, [this](shell_word* w, int n) -> port::win::LRESULT {
        // Three words are read, so a shorter message is answered with 1 and goes no further.
        if (!w || n < 3) return 1;
        return OnEnOnNavigationableNavigation(static_cast<int32_t>(w[0]), static_cast<int32_t>(w[1]),
                                              static_cast<int32_t>(w[2]));
    });
    add_message_handler(study_mode_change_message,
                        [this](shell_word*, int) -> port::win::LRESULT { return OnCleanUpHighlighting(); });
}

markup_volume_measurement_dialog_class::~markup_volume_measurement_dialog_class() {
    // image_data_ was filled from the buffers of frames_, so it is emptied before them.
    image_data_.clear();
    frames_.clear();
}

// The wheel changes the threshold while this mode runs, so paging by wheel is switched off here;
// notify_mode_stopped must switch it on again.
int markup_volume_measurement_dialog_class::notify_mode_started() {
    send_message_words(wheel_navigation_off_message, {0});
    return 0;
}

int markup_volume_measurement_dialog_class::notify_mode_stopped() {
    send_message_words(wheel_navigation_on_message, {0});
    return 0;
}

// The highlight is taken off before the base class handles the change, while its cell is still the
// one that was marked. A failure is logged by the call and does not hold up the change.
int markup_volume_measurement_dialog_class::OnDisplayChangeStart() {
    OnCleanUpHighlighting();
    return markup_base_dialog_class::OnDisplayChangeStart();
}

int markup_volume_measurement_dialog_class::OnFormatChangeStart() {
    OnCleanUpHighlighting();
    return markup_base_dialog_class::OnFormatChangeStart();
}

// Fills images_ from the series that is the parent of clicked_, so clicked_ must be set first.
// With sort non-zero the series is ordered by slice position before it is read. images_ is emptied
// at the start and stays empty after a failure.
int markup_volume_measurement_dialog_class::gather_series(const char* name, int sort) {
    images_.clear();
    base_tree_ref parent;
    if (!clicked_ || clicked_->get_parent(parent) != 0 || !parent) {
        norva_log_error() << name << ": could not get parent of image tree" << norva_log_eol;
        return -1;
    }
    series_tree_ref series(static_cast<series_tree_class*>(parent.get()));
    if (sort) {
        qdz_dicom_tree_image_ordering_class order(series);
        if (order.sort_by_slice_position(1) != 0) {
            norva_log_error() << name << " : failed to sort_by_slice_position" << norva_log_eol;
            return -1;
        }
    }
    series_image_list all;
    series->gather_all_images(all);
    images_.assign(all.begin(), all.end());
    return 0;
}

// Keeps only slices whose matrix equals that of the first one, because the segmentation record has
// a single width and height. With 512 x 512 in front, a 256 x 256 slice is left out. If the
// clicked slice itself is dropped, setup_image_segment_space later finds no seed and refuses.
int markup_volume_measurement_dialog_class::drop_other_matrices(const char* name) {
    if (images_.size() < 2) return 0;
    norva_ref_ptr<image_plane_class> plane;
    int width = 0, height = 0;
    double column = 0, row = 0;
    if (slice_plane(name, images_.front(), plane) != 0 ||
        matrix_and_spacing(name, *plane, width, height, column, row) != 0)
        return -1;
    std::vector<image_tree_ref> kept;
    for (const image_tree_ref& image : images_) {
        int w = 0, h = 0;
        double c = 0, r = 0;
        if (slice_plane(name, image, plane) != 0 || matrix_and_spacing(name, *plane, w, h, c, r) != 0) return -1;
        if (w == width && h == height)
            kept.push_back(image);
        else
            norva_log_info() << name << ": a slice of " << w << " x " << h << " left out" << norva_log_eol;
    }
    images_.swap(kept);
    return 0;
}

// Pages the clicked slice's series to that slice, redraws it and highlights the cell that now
// shows it. The cells are searched only after paging, since paging changes which image a cell
// shows and the cell clicked on may hold another slice by then.
int markup_volume_measurement_dialog_class::show_seed_slice(const char* name, const widget_image_ref& cell) {
    widget_series_ref series_widget;
    if (cell->get_widget_series_parent(series_widget) != 0 || !series_widget) {
        norva_log_error() << name << ": could not get widget series" << norva_log_eol;
        return -1;
    }
    // The view follows the sorted series before the position is read.
    series_widget->refresh_images();
    widget_study_ref study_widget;
    int32_t position = -1;
    // This position call reports success as 1, unlike its neighbours, which report it as 0.
    if (series_widget->get_widget_study_parent(study_widget) != 0 || !study_widget ||
        !study_widget->get_study_view() ||
        study_widget->get_study_view()->get_series_element_position(clicked_.get(), position) != 1 || position < 0) {
        norva_log_error() << name << ": could not find_image_in_series_view" << norva_log_eol;
        return -1;
    }
    navigate_controller_ref& navigation = the_navigate_controller();
    if (!navigation || navigation->page_series(series_widget, position, VOLUME_PAGE_FLAGS) != 0) {
        norva_log_error() << name << ": could not page_series " << series_widget->get_val() << norva_log_eol;
        return -1;
    }
    const screen_format_engine_ref& engine = get_controller_companions().screen_format_engine;
    if (!engine || engine->redisplay_entire_series_for_screen(series_widget) != 0) {
        norva_log_error() << name << ": could not redisplay_entire_series_for_screen" << norva_log_eol;
        return -1;
    }
    widget_list cells;
    if (the_image_controller()->gather_all_screen_images_in_study(cell, cells) != 0)
        norva_log_error() << name << ": could not gather_all_screen_images_in_study" << norva_log_eol;
    for (const widget_base_ref& b : cells) {
        widget_image_ref shown(static_cast<widget_image_class*>(b.get()));
        image_tree_ref image;
        // Cells are matched by the image object they show. If none shows the clicked image,
        // nothing is highlighted and the method still returns 0.
        if (shown->get_associated_image(image) != 0 || image.get() != clicked_.get()) continue;
        if (set_highlighted_image(shown) != 0) {
            norva_log_error() << name << ": could not set_highlighted_image" << norva_log_eol;
            return -1;
        }
        break;
    }
    return 0;
}

int markup_volume_measurement_dialog_class::perform_markup_select(int32_t screen, int32_t x, int32_t y,
                                                                  widget_image_ref cell, int32_t screen_format,
                                                                  float) {
    static const char name[] = "markup_volume_measurement_dialog_class::perform_markup_select";
    shell_wait_cursor wait;
    screen_ = screen;
    screen_format_ = screen_format;
    // The previous click's highlight must go first, because highlighted_ holds one cell and
    // show_seed_slice will overwrite it.
    if (clean_up_highlighted_image() != 0) {
        norva_log_error() << name << ": could not clean_up_highlighted_image" << norva_log_eol;
        return -1;
    }
    clicked_.release();
    if (!cell || cell->get_associated_image(clicked_) != 0 || !clicked_) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    // The first gathering is unsorted and serves to count the slices, so a series that is too
    // large is refused before it is reordered or paged.
    if (gather_series(name, 0) != 0) return -1;
    if (images_.size() > VOLUME_MAX_SLICES) {
        norva_log_error() << name << ": " << static_cast<unsigned long long>(images_.size())
                          << " slices, more than the " << static_cast<int>(VOLUME_MAX_SLICES)
                          << " one measurement takes" << norva_log_eol;
        return -1;
    }
    // A series of one slice needs no sorting or paging, so it also gets no highlight.
    if (images_.size() >= 2) {
        if (gather_series(name, 1) != 0 || show_seed_slice(name, cell) != 0) return -1;
        if (gather_series(name, 0) != 0) return -1;
    }
    // Must come before the pixels are fetched: image_data_, the slice count and the seed's index
    // are all taken from images_ as it stands after this.
    if (drop_other_matrices(name) != 0) return -1;
    if (setup_image_data_array(screen_format) != 0) {
        norva_log_error() << name << ": could not setup_image_data_array" << norva_log_eol;
        return -1;
    }
    if (setup_image_segment_space(cell, x, y, screen_format) != 0) {
        norva_log_error() << name << ": could not setup_dicom_space_description" << norva_log_eol;
        return -1;
    }
    // Puts the threshold back to its starting value for each click, so wheel steps made on an
    // earlier measurement do not carry over.
    if (setup_region_growing_parameters() != 0) {
        norva_log_error() << name << ": could not setup_region_growing_parameters" << norva_log_eol;
        return -1;
    }
    if (perform_segmentation(cell) != 0) {
        norva_log_error() << name << ": could not perform segmentation" << norva_log_eol;
        return -1;
    }
    if (display_markup_class* e = markup()) e->create_image_objects(cell, screen_format);
    return 0;
}

// Builds frames_ and image_data_ in the order of images_, so one index means the same slice in all
// three. If one slice cannot be fetched, both lists are emptied and no partial stack is left.
int markup_volume_measurement_dialog_class::setup_image_data_array(int32_t screen_format) {
    static const char name[] = "markup_volume_measurement_dialog_class::setup_image_data_array";
    image_data_.clear();
    frames_.clear();
    if (images_.size() > VOLUME_MAX_SLICES) {
        norva_log_error() << name << ": " << static_cast<unsigned long long>(images_.size()) << " slices refused"
                          << norva_log_eol;
        return -1;
    }
    frames_.reserve(images_.size());
    for (const image_tree_ref& image : images_) {
        full_size_frame frame;
        if (fetch_full_size_frame(name, image, screen_, screen_format, frame) != 0) {
            image_data_.clear();
            frames_.clear();
            return -1;
        }
        frames_.push_back(frame);
        image_data_.push_back(frame.buffer);
    }
    return 0;
}

int markup_volume_measurement_dialog_class::setup_image_segment_space(const widget_image_ref& cell, int32_t x,
                                                                      int32_t y, int32_t screen_format) {
    static const char name[] = "markup_volume_measurement_dialog_class::setup_image_segment_space";
    if (images_.empty()) {
        norva_log_error() << name << ": no slices" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<image_plane_class> first, last;
    if (slice_plane(name, images_.front(), first) != 0 || slice_plane(name, images_.back(), last) != 0) return -1;
    norva_ref_ptr<displayable_image_class> displayable;
    if (images_.front()->get_displayable_by_screen_format(displayable, screen_format) != 0 || !displayable) {
        norva_log_error() << name << ": could not get displayable" << norva_log_eol;
        return -1;
    }
    // A displayable without a request yields an empty reference, which the test below turns into a
    // logged refusal.
    const norva_ref_ptr<ip_returned_data_class> data =
        displayable->request ? displayable->request->returned_data : norva_ref_ptr<ip_returned_data_class>();
    if (!data) {
        norva_log_error() << name << ": target image is null" << norva_log_eol;
        return -1;
    }
    // The first slice's depth and sign are taken for the whole stack. A pixel_representation of 1
    // means signed, as in DICOM.
    const int16_t type =
        volume_pixel_type(name, data->bytes_per_plane_per_pixel, data->pixel_representation == 1 ? 1 : 0);
    // The seed slice is the position of the clicked image object in images_ as sorted and
    // filtered, not its number in the series. If slice 0 was left out, an image that stood third
    // now has index 1.
    int32_t seed_slice = -1;
    for (size_t i = 0; i < images_.size(); ++i)
        if (images_[i].get() == clicked_.get()) seed_slice = static_cast<int32_t>(i);
    if (seed_slice < 0) {
        norva_log_error() << name << ": could not find clicked on image tree" << norva_log_eol;
        // Forgetting the clicked image makes adjust_threshold refuse later wheel turns, as there
        // is no seed for them to work from.
        clicked_.release();
        return -1;
    }
    int32_t column = 0, row = 0;
    // Turns the click's position in the cell into a column and row of the image itself, with
    // display rotation and scaling undone; the seed check compares these with the matrix.
    if (cell->get_widget_unrotated_unscaled_pixel(x, y, column, row) != 0) {
        norva_log_error() << name << "> could not get image-display widget" << norva_log_eol;
        return -1;
    }
    return volume_segment_space(name, *first, *last, static_cast<int32_t>(images_.size()), type, column, row,
                                seed_slice, space_);
}

int markup_volume_measurement_dialog_class::setup_region_growing_parameters() {
    // Starts from default tuning so that fields not named here are reset as well. The constructor
    // and each click come through here, while the wheel changes only tolerance_factor.
    tuning_ = segmentation_tuning();
    tuning_.tolerance_factor = VOLUME_INITIAL_THRESHOLD;
    tuning_.lower_value = 1.0;
    tuning_.upper_value = 1.0;
    tuning_.criterion = 2;
    tuning_.post_process_count = 1;
    return 0;
}

// Works from image_data_, space_ and tuning_ alone, so the wheel can run it again without fetching
// pixels or choosing a new seed.
int markup_volume_measurement_dialog_class::perform_segmentation(const widget_image_ref& cell) {
    static const char name[] = "markup_volume_measurement_dialog_class::perform_segmentation";
    int32_t format = 0;
    if (screen_format(name, screen_, format) != 0) return -1;
    if (segmenter_->set_slices(image_data_, space_) != 0) {
        norva_log_error() << name << ": could not set_slices" << norva_log_eol;
        return -1;
    }
    segmenter_->tuning = tuning_;
    segmentation_spline_list list;
    if (segmenter_->get_boundary_spline_list(list, 1.0) != 0) {
        norva_log_error() << " caught error in segmentation routines" << norva_log_eol;
        if (clean_up_mode() != 0) norva_log_error() << name << ": could not clean_up_mode" << norva_log_eol;
        return -1;
    }
    // The previous outlines are forgotten even when the new run gives none. An empty result counts
    // as success and places nothing.
    splines_.clear();
    if (list.empty()) {
        norva_log_debug() << name << ": segmentation did not produce splines" << norva_log_eol;
        return 0;
    }
    std::vector<image_tree_ref> walked;
    // Fills group_, the matching slices and splines_ together. The volume calculation below needs
    // the last two as parallel lists.
    if (place_volume_splines(name, images_, list, user_id(), &place_on_image, nullptr, group_, walked, splines_) !=
        0)
        return -1;
    display_markup_class* e = markup();
    if (!e || e->calculate_spline_volume(screen_, walked, splines_) != 0) {
        norva_log_error() << name << ": could not calculate_volume" << norva_log_eol;
        return -1;
    }
    float volume = 0, x_size = 0, y_size = 0;
    int32_t units = 0;
    // Volume and pixel size are read back from the first spline after the calculation has run over
    // the whole group.
    splines_.front()->get_volume(volume);
    splines_.front()->get_pixel_size(x_size, y_size, units);
    // The volume is in the cube of the calibration's unit.
    norva_log_info() << name << ": " << static_cast<unsigned long long>(splines_.size()) << " splines of group "
                     << group_ << ", threshold " << tuning_.tolerance_factor << ", volume " << volume << " (units "
                     << units << ")" << norva_log_eol;
    return redisplay_screen(name, cell);
}

// Redraws the screen remembered from the last click; the cell passed in plays no part.
int markup_volume_measurement_dialog_class::redisplay_screen(const char* name, const widget_image_ref&) {
    image_controller_class* controller = the_image_controller();
    // Every cell of the screen: the group reaches slices the click's scope
    // does not gather.
    widget_list cells;
    if (!controller || controller->gather_all_widget_images(screen_, cells, 0) != 0) {
        norva_log_error() << name << ": could not gather qdz images " << norva_log_eol;
        return -1;
    }
    controller->redisplay_screen_image_list(screen_, cells);
    return 0;
}

// Segments the slices of the last click again with a changed threshold. The position is ignored,
// so the seed stays where the user clicked. A cell that is not found or fails verification gives 1
// and changes nothing; -1 reports a missing click or a failed step.
int markup_volume_measurement_dialog_class::adjust_threshold(int32_t x, int32_t y, int32_t uid, int32_t direction) {
    static const char name[] = "markup_volume_measurement_dialog_class::adjust_threshold";
    shell_wait_cursor wait;
    if (!clicked_) {
        norva_log_error() << name << ": null image tree" << uid << norva_log_eol;
        return -1;
    }
    image_controller_class* controller = the_image_controller();
    int32_t screen = 0, index = 0;
    widget_image_ref cell;
    if (!controller || controller->get_widget_image_by_uid(uid, &screen, &index, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return 1;
    }
    if (controller->verify_widget_image(screen, cell) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return 1;
    }
    // The old group has to go before the new run, because perform_segmentation overwrites group_,
    // the only record here of which captions to erase.
    if (clean_up_spline_caption(cell) != 0) {
        norva_log_error() << name << ": could not clean_up_spline_caption" << norva_log_eol;
        return -1;
    }
    // A negative direction lowers the threshold by one step, and anything else, 0 included, raises
    // it. From half a step, one turn down would give minus half a step, which the next line lifts
    // to 0.
    tuning_.tolerance_factor += VOLUME_THRESHOLD_STEP * (direction < 0 ? -1 : 1);
    if (tuning_.tolerance_factor < 0) tuning_.tolerance_factor = 0;
    (void)x;
    (void)y;
    if (perform_segmentation(cell) != 0) {
        norva_log_error() << name << ": could not perform segmentation" << norva_log_eol;
        return -1;
    }
    return 0;
}

int markup_volume_measurement_dialog_class::clean_up_spline_caption(const widget_image_ref& cell) {
    static const char name[] = "markup_volume_measurement_dialog_class::clean_up_spline_caption";
    display_markup_class* e = markup();
    // Goes through all gathered slices, not only those that received an outline. A slice that
    // fails is logged and the rest are still tried; the result comes from the redraw alone.
    for (const image_tree_ref& image : images_)
        if (!e || e->erase_last_spline_caption(image, group_) != 0)
            norva_log_error() << name << ": could not erase last caption" << norva_log_eol;
    return redisplay_screen(name, cell);
}

int markup_volume_measurement_dialog_class::set_highlighted_image(const widget_image_ref& cell) {
    static const char name[] = "markup_volume_measurement_dialog_class::set_highlighted_image";
    // Remembered before the box is drawn, so that clean_up_highlighted_image still tries to clear
    // it if drawing fails. A null cell leaves nothing highlighted and returns 1.
    highlighted_ = cell;
    if (!cell || cell->select_box(1, 1) != 0) {
        norva_log_error() << name << ": could select series widget" << norva_log_eol;
        return 1;
    }
    return 0;
}

int markup_volume_measurement_dialog_class::clean_up_highlighted_image() {
    static const char name[] = "markup_volume_measurement_dialog_class::clean_up_highlighted_image";
    if (!highlighted_) return 0;
    if (highlighted_->select_box(0, 1) != 0) {
        norva_log_error() << name << ": could select series widget" << norva_log_eol;
        return 1;
    }
    // Released only once the box is off; after a failure the cell is kept for another attempt.
    // With nothing highlighted the method returns 0, so it can be called repeatedly.
    highlighted_.release();
    return 0;
}

int markup_volume_measurement_dialog_class::clean_up_mode() {
    static const char name[] = "markup_volume_measurement_dialog_class::clean_up_mode";
    if (clean_up_highlighted_image() != 0) {
        norva_log_error() << name << ": could not clean_up_highlighted_image" << norva_log_eol;
        return -1;
    }
    // The same -1 that place_volume_splines uses for no group. The gathered slices, clicked image
    // and threshold are kept.
    group_ = -1;
    return 0;
}

// Takes the highlight off when the paged cell belongs to the same series as the highlighted one,
// since that cell may no longer show the seed slice. Paging another series leaves it alone. The
// normal answer is 1, also when nothing is highlighted.
int markup_volume_measurement_dialog_class::OnEnOnNavigationableNavigation(int32_t, int32_t, int32_t uid) {
    // The handler is the navigation's: its lines carry its name.
    static const char name[] = "navigate_dialog_class::OnEnOnNavigationableNavigation";
    if (!highlighted_) return 1;
    image_controller_class* controller = the_image_controller();
    int32_t screen = 0, index = 0;
    widget_image_ref cell;
    if (!controller || controller->get_widget_image_by_uid(uid, &screen, &index, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return 1;
    }
    if (controller->verify_widget_image(screen, cell) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return 1;
    }
    image_tree_ref paged, boxed;
    if (cell->get_associated_image(paged) != 0 || !paged || highlighted_->get_associated_image(boxed) != 0 ||
        !boxed) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    base_tree_ref paged_series, boxed_series;
    if (paged->get_parent(paged_series) != 0 || !paged_series || boxed->get_parent(boxed_series) != 0 ||
        !boxed_series) {
        norva_log_error() << name << ": could not get parent of image tree" << norva_log_eol;
        return -1;
    }
    const char* a = static_cast<series_tree_class*>(paged_series.get())->get_series_uid();
    const char* b = static_cast<series_tree_class*>(boxed_series.get())->get_series_uid();
    // Two tree objects with the same UID count as one series. The test of *a keeps two empty UIDs
    // from matching, so series without a UID are equal only if they are the same object.
    const bool same = paged_series.get() == boxed_series.get() || (a && b && *a && std::string(a) == b);
    if (same && clean_up_highlighted_image() != 0) {
        norva_log_error() << name << ": could not clean_up_highlighted_image" << norva_log_eol;
        return -1;
    }
    return 1;
}

int markup_volume_measurement_dialog_class::OnCleanUpHighlighting() {
    static const char name[] = "navigate_dialog_class::OnCleanUpHighlighting";
    if (clean_up_highlighted_image() != 0) {
        norva_log_error() << name << ": could not clean_up_highlighted_image" << norva_log_eol;
        return -1;
    }
    // The value is a message answer, where 1 means done, not the 0 of the other methods.
    return 1;
}

markup_volume_measurement_dialog_class_nt::markup_volume_measurement_dialog_class_nt() {
    add_message_handler(image_mouse_wheel_message, [this](shell_word* w, int n) -> port::win::LRESULT {
        if (!w || n < 5) return 1;
        // Words 0 to 2 are the position and the cell's uid; word 4 gives only the direction. A
        // value of -240 becomes -1, one step down, however large it is.
        adjust_threshold(static_cast<int32_t>(w[0]), static_cast<int32_t>(w[1]), static_cast<int32_t>(w[2]),
                         static_cast<int32_t>(w[4]) < 0 ? -1 : 1);
        return 1;
    });
}

namespace {
// The station's instance goes with its window.
class station_volume_dialog final : public markup_volume_measurement_dialog_class_nt {
protected:
    // PostNcDestroy is the last call a window receives, so the object can delete itself here. It
    // must therefore live on the heap and have no other owner once its window exists.
    void PostNcDestroy() override { delete this; }
};
}  // namespace

int make_volume_measurement_mode(port::afx::CWnd* parent) {
    static const char name[] = "make_volume_measurement_mode";
    static const char dialog_name[] = "markup_volume_measurement_dialog_class_nt";
    // Checked before the dialog is made, because the tool keys are entered in this map at the end
    // and a missing map would leave a window behind.
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    std::unique_ptr<station_volume_dialog> dialog(new station_volume_dialog);
    dialog->set_dialog_name(dialog_name);
    if (dialog->create_and_register_dialog_on_demand(MODE_DIALOG_TEMPLATE, parent, 1) != 0) {
        norva_log_error() << name << ": could not create " << dialog_name << norva_log_eol;
        return -1;
    }
    dialog->unregister_from_router();
    enter_tool_dialog_keys(*map, *dialog, dialog_name);
    // Gives up ownership without deleting: from here on the dialog is deleted by its own
    // PostNcDestroy, and a second owner would delete it twice.
    dialog.release();
    return 0;
}
