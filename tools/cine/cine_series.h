// The playback state of one series cell while cine runs: which images of
// its series view play, between which trims, in which direction, looping,
// rocking or going on to the next series of the study, and the presentation
// applied to the whole series. It draws into the cell's first image cell
// and keeps the series view's current index on the image it shows. The
// owners (the cine controller, an individual cine window) advance it on
// their ticks. GUI thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_refable.h"
#include "display/layout/user_modality.h"
#include "display/widgets/widget_image.h"
#include "display/widgets/widget_series.h"
#include "display/widgets/widget_study.h"
#include "study/image_tree.h"
#include "study/series_tree.h"
#include "study/study_tree.h"

class ip_image_server_request_class;

// The change kind a presentation change of a cine series reports (1198).
enum : int32_t { CINE_PRESENTATION_CHANGE = 63 };

class cine_series_class : public norva_refable_class {
public:
    explicit cine_series_class(const widget_series_ref& widget_series);
    virtual ~cine_series_class() = default;

    // Shows an image in the cell: 0, or -1 (logged).
    virtual int refresh_widget_on_screen(const image_tree_ref& image, const widget_image_ref& cell, int32_t a,
                                         int32_t b, int32_t c, int32_t d);
    virtual int set_direction(int32_t value);
    // Binds to the cell's present state (the flag is not used): 0 or -1.
    virtual int initialize(int32_t flag);
    virtual int magnify(float factor);
    virtual int contrast(float value);
    virtual int brightness(float value);
    virtual int set_auto_advance(int32_t flag);
    virtual int set_rock(int32_t flag) {
        rock = flag;
        return 0;
    }
    virtual int update_series_properties(int32_t keep_minimum);

    // The part of initialize after the cell's view is read: the entries of
    // the series view in order (null where an entry has no image).
    int bind_entries(const std::vector<image_tree_ref>& entries);

    void set_widget_series(const widget_series_ref& w) { widget_series = w; }
    const widget_series_ref& get_widget_series() const { return widget_series; }
    void set_cine_settings(const cine_settings& s) { settings = s; }
    float get_maximum_mag_level();

    int cine_next_image();
    int cine_link_next_image();
    int display_next_image(int32_t step);
    int display_prev_image(int32_t step);
    int display_next_linked_image(int32_t step);
    int display_prev_linked_image(int32_t step);
    int display_first_image();
    int display_last_image();
    int at_high_trim() const { return position == high_trim ? 1 : 0; }
    int at_low_trim() const { return position == low_trim ? 1 : 0; }
    int linked_at_start() const { return is_linked() && linked_offset == -linked_back_range ? 1 : 0; }
    int linked_at_end() const { return is_linked() && linked_offset == linked_forward_range ? 1 : 0; }
    // The panel's thumbs, counted from 1.
    int change_position(int32_t value);
    int change_low_trim(int32_t value);
    int OnHighTrimChanged(int32_t value);

    int auto_advance_series();
    virtual int display_specific_series(int32_t target);
    int display_next_series();
    int display_prev_series();
    // The place among the study's series of the series in the study
    // widget's first series cell: 0, or -1 (logged).
    int get_first_series_pos(const widget_study_ref& study_widget, int32_t& out);

    int change_pan_x(int32_t percent);
    int change_pan_y(int32_t percent);
    int update_window_level();
    // The whole series inverted, one undo action, the change reported.
    virtual int invert();
    // Every image's sharpening level.
    virtual int enhance(int32_t level);
    int refresh_if_stopped();
    // The view indexes the run shows next, at most count (the read-ahead
    // walk); the image-server requests are built from them.
    int get_upcoming_positions(int32_t count, std::vector<int32_t>& out);
    int get_upcoming_image_server_requests(int32_t count, std::vector<ip_image_server_request_class*>& out);

    int32_t get_position() const { return position; }
    int32_t get_image_count() const { return image_count; }
    // The images in the series view's order (null where an entry has none).
    const std::vector<image_tree_ref>& get_entries() const { return entries; }
    int32_t get_low_trim() const { return low_trim; }
    int32_t get_high_trim() const { return high_trim; }
    const image_tree_ref& get_current_image() const { return current_image; }
    const series_tree_ref& get_series() const { return series; }
    const widget_image_ref& get_image_cell() const { return image_cell; }
    int32_t get_screen_number() const { return screen_number; }
    int32_t get_series_index() const { return series_index; }
    // The series' place in its study (0 up), -1 unknown.
    int32_t get_series_number() { return current_series_position(); }
    int32_t get_study_index() const { return study_index; }
    int is_linked() const { return widget_series && widget_series->get_link_state() == 1 ? 1 : 0; }
    // The shared stepping of linked series.
    void set_linked(int32_t back, int32_t forward) {
        linked_back_range = back;
        linked_forward_range = forward;
        linked_base = position;
        linked_offset = 0;
    }

    int32_t rock = 0;
    int32_t current_direction = 1;
    int32_t direction = 1;
    int32_t auto_advance = 0;
    int32_t running = 0;
    int32_t first_step_pending = 0;
    int32_t linked_back_range = 0, linked_forward_range = 0, linked_base = 0, linked_offset = 0;
    int32_t cell_width = 0, cell_height = 0;
    float magnification = 0, minimum_magnification = 0, maximum_magnification = 0;
    float brightness_value = 0, contrast_value = 0;
    int32_t sharpen_level = 0;
    int32_t force_single_frame_read = 1;

protected:
    // The study's series count and the current series' place among them.
    virtual int32_t study_series_count();
    virtual int32_t current_series_position();
    // The place of a series among the study's series, clones not counted;
    // -1 when it is not one of them.
    int32_t series_position_of(const series_tree_ref& s);
    // The series paging of display_next_series and display_prev_series:
    // forward 0, back 1.
    virtual int page_study(const widget_study_ref& study_widget, int32_t back);
    // Shows entry pos (-1 outside the view, logged with the texts given).
    int show_entry(const char* name, const char* outside, const char* failed);
    int32_t clamp_to_trims(int32_t p) const { return p > high_trim ? high_trim : p < low_trim ? low_trim : p; }
    image_tree_ref entry(int32_t k) const {
        return k >= 0 && static_cast<size_t>(k) < entries.size() ? entries[static_cast<size_t>(k)] : image_tree_ref();
    }
    bool in_view(int32_t k) const { return k >= 0 && static_cast<size_t>(k) < entries.size(); }
    int pan(const char* name, int32_t percent, bool along_x);
    void report_presentation_change();
    // The image's request for the cell as a read-ahead builds it (its
    // displayable made when missing): 0 with it in out, or -1 (logged).
    virtual int build_read_ahead_request(const image_tree_ref& image,
                                         norva_ref_ptr<ip_image_server_request_class>& out);

    widget_series_ref widget_series;
    series_tree_ref series;
    study_tree_ref study;
    series_view_ref series_view;
    std::vector<image_tree_ref> entries;
    std::vector<image_tree_ref> images;
    widget_image_ref image_cell;
    image_tree_ref low_trim_image, high_trim_image, current_image;
    series_tree_ref starting_series;
    int32_t screen_number = 0;
    int32_t screen_format = 0;
    int32_t position = 0;
    int32_t low_trim = 0, high_trim = 0;
    int32_t read_ahead_position = 0;
    int32_t image_count = 0;
    int32_t series_index = 0, study_index = 0;
    cine_settings settings;
};
typedef norva_ref_ptr<cine_series_class> cine_series_ref;

// Hands read-ahead requests (each holding one reference, which this gives
// up) to the image server's prefetch, in order; none leaves it as it is.
int cine_hand_over_prefetch(std::vector<ip_image_server_request_class*>& requests);

// The timer interval of a positive, finite rate: 1000 / rate whole
// milliseconds, kept within the periods the multimedia timer offers (a rate
// far below one frame a second would overflow it, one above 1000 give 0).
int32_t cine_interval_ms(float rate);

// The saturation of the window fractions: not above 0.0001 gives 0.0001, 1
// or more 0.9999.
float cine_clamp_fraction(float value);
