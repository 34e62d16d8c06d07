// The volume measurement tool (operating mode 136, button 2275): one click
// on a structure takes the clicked series in slice order, fetches every
// slice at full size and lets the region-growing segmentation outline the
// structure on each slice; the outlines become one group of spline
// captions whose volume the markup engine computes. The wheel loosens or
// tightens the threshold on the frames already fetched. The seed slice's
// cell carries a selection box until the next click, a page through its
// series or a display change. GUI thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "markup/segmentation/batch_segment.h"
#include "tools/markup_modes/markup_base_dialog.h"
#include "tools/modes/cell_image_source.h"

class image_plane_class;

enum {
    VOLUME_MEASUREMENT_MODE = 136,
    VOLUME_MEASUREMENT_FEATURE = 2275,
    // More slices than this are refused before anything is fetched.
    VOLUME_MAX_SLICES = 5000,
    // The paging flags of the jump to the seed slice.
    VOLUME_PAGE_FLAGS = 15,
};

// The initial region-growing record and one wheel step of its threshold.
constexpr double VOLUME_INITIAL_THRESHOLD = 1.8;
constexpr double VOLUME_THRESHOLD_STEP = 0.02;

// The segmenter's sample type for a plane's width and sign: 0 two bytes
// signed, 1 two bytes unsigned, 2 one byte signed, 3 one byte unsigned; any
// other width gives 0 and a line under name.
int16_t volume_pixel_type(const char* name, int32_t bytes_per_pixel, int32_t is_signed);

// The slice geometry of count slices from the first and last planes and
// the seed: matrix, slice spacing (|last - first| / (count - 1), 1.0 for
// one), pixel spacings, pixel type, seed and growth bounds. 0, or -1 after
// a line under name for a count off 1..VOLUME_MAX_SLICES, a plane without
// matrix or spacing, a matrix beyond 16 bits or a seed off the slices.
int volume_segment_space(const char* name, const image_plane_class& first, const image_plane_class& last,
                         int32_t count, int16_t pixel_type, int32_t seed_x, int32_t seed_y, int32_t seed_slice,
                         segmentation_parameters& out);

// How a slice's spline goes onto its image: 0, or -1 to stop.
using volume_spline_placer = int (*)(void* context, const image_tree_ref& image,
                                     const norva_ref_ptr<caption_spline_class>& spline);

// The splines of one segmentation given one new group (taken from the
// captions' counter at the first spline) and the owner, each with more than
// one point placed on its slice's image. A list of another length than the
// images is walked to the shorter, with a line. The images and splines
// walked are left in walked_images and walked_splines for the volume.
// 0, or -1 when a placement failed (logged under name).
int place_volume_splines(const char* name, const std::vector<image_tree_ref>& images,
                         const segmentation_spline_list& splines, const norva_string_class& owner,
                         volume_spline_placer place, void* context, int32_t& group,
                         std::vector<image_tree_ref>& walked_images, segmentation_spline_list& walked_splines);

class markup_volume_measurement_dialog_class : public markup_base_dialog_class {
public:
    markup_volume_measurement_dialog_class();
    ~markup_volume_measurement_dialog_class() override;

    int perform_markup_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t screen_format,
                              float magnification) override;
    int perform_markup_motion(int32_t, int32_t, int32_t, widget_image_ref) override { return 0; }
    // The splines are on every slice already.
    int apply_current_caption_to_series(int32_t, int32_t, widget_image_ref) override { return 0; }
    int apply_current_caption_to_study(int32_t, int32_t, widget_image_ref) override { return 0; }
    int notify_mode_started() override;
    int notify_mode_stopped() override;
    int OnDisplayChangeStart() override;
    int OnFormatChangeStart() override;

    // The wheel (direction +1 or -1): 0, 1 when the cell cannot be found or
    // verified, -1 on other failures.
    int adjust_threshold(int32_t x, int32_t y, int32_t uid, int32_t direction);
    int setup_image_data_array(int32_t screen_format);
    int setup_image_segment_space(const widget_image_ref& cell, int32_t x, int32_t y, int32_t screen_format);
    int setup_region_growing_parameters();
    int perform_segmentation(const widget_image_ref& cell);
    int clean_up_spline_caption(const widget_image_ref& cell);
    // 0, or 1 when the selection box cannot be changed.
    int set_highlighted_image(const widget_image_ref& cell);
    int clean_up_highlighted_image();
    int clean_up_mode();

    // 1142: paging the highlighted image's series takes the box away. 1.
    int OnEnOnNavigationableNavigation(int32_t x, int32_t y, int32_t uid);
    // 1136, 1140, 1143, 1145 and 1206: the box goes. 1, or -1.
    int OnCleanUpHighlighting();

    // What the last click and wheel left, for the window and for tests.
    const std::vector<image_tree_ref>& image_list() const { return images_; }
    const image_tree_ref& clicked_image() const { return clicked_; }
    const widget_image_ref& highlighted_cell() const { return highlighted_; }
    const segmentation_parameters& segment_space() const { return space_; }
    const segmentation_tuning& region_growing_parameters() const { return tuning_; }
    const segmentation_spline_list& last_splines() const { return splines_; }
    int32_t spline_group() const { return group_; }
    size_t fetched_frames() const { return frames_.size(); }

private:
    // The image list gathered again from the clicked series in slice order
    // (the series sorted first when sort is 1): 0, or -1.
    int gather_series(const char* name, int sort);
    // The slices whose matrix is not the first's left out: 0, or -1.
    int drop_other_matrices(const char* name);
    // The seed slice paged into its series widget and boxed: 0, or -1.
    int show_seed_slice(const char* name, const widget_image_ref& cell);
    int redisplay_screen(const char* name, const widget_image_ref& cell);

    std::vector<image_tree_ref> images_;
    image_tree_ref clicked_;
    widget_image_ref highlighted_;
    int32_t screen_ = 0;
    int32_t screen_format_ = 0;
    norva_ref_ptr<batch_segment> segmenter_;
    std::vector<full_size_frame> frames_;
    std::vector<norva_ref_ptr<base_memory_class>> image_data_;
    segmentation_parameters space_;
    segmentation_tuning tuning_;
    segmentation_spline_list splines_;
    int32_t group_ = -1;
};

class markup_volume_measurement_dialog_class_nt : public markup_volume_measurement_dialog_class {
public:
    markup_volume_measurement_dialog_class_nt();
};

// The mode made at start-up under parent, its keys entered in the
// program's controller-mode map. 0 or -1.
int make_volume_measurement_mode(port::afx::CWnd* parent);
