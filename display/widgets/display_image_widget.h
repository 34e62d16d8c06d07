// The set-up of one image cell's picture: what the cell reads of its
// image's header, the frame it asks the image server for and what it hands
// its canvas (plainly, magnified, smoothly rotated or collimated), the
// texts and markers written on it, and the variant under a grey-scale
// presentation state. Each cell holds one in a counted slot, made with the
// cell. GUI thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "display/canvas/image_canvas.h"
#include "display/widgets/image_fetch_parameters.h"
#include "imaging/conversion/zelto_display_buffers.h"
#include "imaging/pixels/pixel_info.h"
#include "imaging/presentation/presentation_record.h"
#include "imaging/server/ip_image_server.h"
#include "imaging/server/is_subtract_frame.h"
#include "markup/captions/caption_item.h"
#include "markup/captions/gspss.h"
#include "study/series_tree.h"
#include "study/shared_info.h"
#include "study/shown_markup_filter.h"

// The pixels the captions of one image measure: a full-size frame of the
// image fetched for them, its layout, and the image's presentation record.
class image_caption_pixel_source_class : public caption_pixel_source_class {
public:
    image_caption_pixel_source_class(int32_t ct_flag, const norva_ref_ptr<presentation_lut_class>& presentation,
                                     const norva_ref_ptr<pixel_info_class>& pixel_info,
                                     const norva_ref_ptr<base_memory_class>& frame_buffer, int32_t image_number);
    ~image_caption_pixel_source_class() override;

    norva_ref_ptr<presentation_lut_class> get_presentation() const override { return presentation_; }
    norva_ref_ptr<pixel_info_class> get_pixel_info() const override { return pixel_info_; }
    norva_ref_ptr<base_memory_class> get_frame_buffer() const override { return frame_buffer_; }
    int32_t get_ct_flag() const override { return ct_flag_; }
    int32_t get_image_number() const override { return image_number_; }

private:
    int32_t ct_flag_;
    norva_ref_ptr<presentation_lut_class> presentation_;
    norva_ref_ptr<pixel_info_class> pixel_info_;
    norva_ref_ptr<base_memory_class> frame_buffer_;
    int32_t image_number_;
};

// Status bits of a set-up that the image controller reads (get_status):
// true size asked for where it cannot be honoured.
enum {
    DISPLAY_STATUS_NO_SCREEN_PIXEL_SIZE = 0x1,
    DISPLAY_STATUS_NO_CALIBRATION = 0x2,
    DISPLAY_STATUS_TEMPLATE_CHANGED = 0x8,
    DISPLAY_STATUS_TEMPLATE_MISSING = 0x10,
};

// The status of an image missing from the local cache, which the image
// controller treats as a partly cached study.
enum { DISPLAY_IMAGE_NOT_IN_CACHE = 21003 };

// Canvas markers the annotation shows.
enum { DISPLAY_MARKER_LOSSY = 3, DISPLAY_MARKER_PINNED = 5 };

class widget_image_class;

// What the set-up asks of the image controller and the subsystems above the
// widgets, installed at start-up; without one, statistics are not kept and
// timing lines go to the service stream.
class display_image_widget_hooks {
public:
    virtual ~display_image_widget_hooks() = default;
    // One image of the study cell of that value for the study-view
    // statistics.
    virtual void add_image_statistics(int32_t study_value, int64_t header_ms, int64_t fetch_ms,
                                      int32_t kilobytes) = 0;
    // 1 when the statistics are switched on: timing lines go to the audit
    // stream then.
    virtual int statistics_on() = 0;
    // 1 when the user's window level of that modality and body part spans
    // the series' value range, which the cells then measure.
    virtual int value_range_wanted(const char* /*modality*/, const char* /*body_part*/) { return 0; }
};
void set_display_image_widget_hooks(display_image_widget_hooks* hooks);

// The samples an ECG graph of frame shows: 3 seconds of the curve around
// the frame's sample, and the span of samples its time axis covers.
struct ecg_window {
    int32_t centre = 0;
    int32_t first = 0;
    int32_t last = 0;
    int32_t span = 0;
};
// For s samples over frames frames of frame_time milliseconds: 0, or -1
// when the numbers give no window.
int ecg_sample_window(int32_t samples, int32_t frames, float frame_time, int32_t frame, ecg_window& out);
// The graph of the curves for frame, placed under a frame of w x h: 0 with
// it in out, or -1 when the curves cannot make one.
int build_ecg_graph(const shared_curve_list_class& curves, float frame_time, int32_t frames, int32_t frame,
                    int32_t w, int32_t h, norva_ref_ptr<base_caption_item_class>& out);

// The program-wide subtraction switch every cell's set-up reads: off at
// start-up, toggled by the main window's key, cleared when a user's state
// is set up.
extern int32_t dsa_enabled;

// The frame a presentation state is asked about: counted from 1, frame 0
// of a multi-frame object and a single-frame image both 1.
int32_t gspss_frame_of(const image_tree_class& image);
// 1 for a CT image (its values are Hounsfield units), else 0.
int32_t image_ct_flag(image_tree_class& image);

class display_image_widget_class : public norva_refable_class {
public:
    display_image_widget_class();
    virtual ~display_image_widget_class() = default;

    // Shows the displayable of the record in its cell: the request made or
    // refreshed, the frame fetched, the header read, the presentation set
    // up and the frame with its texts, markers, overlays, markup and
    // collimation handed to the canvas. 0 (also for a frame the server
    // marks as a problem: the cell is blanked), -1, or the request set-up's
    // status (DISPLAY_IMAGE_NOT_IN_CACHE when the image is not cached).
    int setup_widget(image_fetch_parameters& params);
    // The same under a presentation state, which decides rotation, window,
    // annotations, shutter and displayed area.
    int setup_widget_with_gspss(image_fetch_parameters& params, const norva_ref_ptr<gspss_class>& state);
    // Chooses the size the frame is asked in and makes the displayable's
    // request when it has none; status (may be null) takes the true-size
    // bits. 0, -1, or the path lookups' status.
    int setup_image_server_request(image_fetch_parameters& params, const norva_ref_ptr<base_memory_class>& frame_buffer,
                                   NTnorvaImageCanvas* canvas, int32_t* status);
    // The last set-up's status bits and overlay label: 1 when a bit is set.
    int get_status(int32_t& flags_out, norva_string_class& label_out) const;
    void set_font_name(const char* name) { font_name = name; }
    const norva_string_class& get_font_name() const { return font_name; }

    // Texts and markers of one cell: font, text block or image number,
    // ruler, window text, lossy and pinned markers. 0 or -1.
    int annotate_single_image(const norva_ref_ptr<widget_image_class>& cell,
                              const norva_ref_ptr<displayable_image_class>& displayable, int32_t annotation_level,
                              int32_t window_level_switch, int32_t monitor_type);

    // The frame to the canvas to be magnified about the view centre; a
    // stored-size CT frame is clamped at -2048 units first, on a copy. 0.
    int scale_pixel_data_on_request(NTnorvaImageCanvas* canvas, image_tree_class& image, float magnification,
                                    int32_t client_width, int32_t client_height, float centre_x, float centre_y,
                                    norva_ref_ptr<pixel_info_class>& layout,
                                    norva_ref_ptr<base_memory_class>& frame_buffer, int32_t frame_offset,
                                    int32_t setup_mode, int32_t size_mode);
    // The frame turned by angle degrees (and scaled) in the shared buffer,
    // then to the canvas; layout, buffer and offset describe the output
    // after it. 0 or -1.
    int scale_and_rotate_pixel_data_on_request(NTnorvaImageCanvas* canvas,
                                               const norva_ref_ptr<presentation_lut_class>& presentation,
                                               float magnification, float angle, int32_t rotation_code,
                                               int32_t client_width, int32_t client_height, float centre_x,
                                               float centre_y, norva_ref_ptr<pixel_info_class>& layout,
                                               norva_ref_ptr<base_memory_class>& frame_buffer,
                                               int32_t& frame_offset, float& scale_used, int32_t setup_mode);
    // The frame cut to the rectangle in the shared buffer, then to the
    // canvas. 0 or -1.
    int collimate_image(NTnorvaImageCanvas* canvas, const norva_ref_ptr<presentation_lut_class>& presentation,
                        int32_t client_width, int32_t client_height, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        float angle, norva_ref_ptr<pixel_info_class>& layout,
                        norva_ref_ptr<base_memory_class>& frame_buffer, int32_t& frame_offset);

    // Set by every construction, from the station's display switch.
    static int32_t radiograph_scaling_code;
    static int32_t default_scaling_code;
    static int32_t fit_to_cell_allowed;

    // Lets each shown caption of the image that waits for its pixels
    // measure them again, on a full-size frame fetched once (at the highest
    // priority) from the cell's request, and only when such a caption is
    // shown. 0, also when the filter shows nothing; -1 when the frame cannot
    // be had (the captions before it are done).
    int recalculate_markup_caption_list(const image_tree_ref& image, const ip_image_server_request_class* request,
                                        ip_image_server_class* server, shown_markup_filter_base_class* filter);

    // Gives every image of the cell's series its subtraction record (mask
    // image and shift) and its subtracted and plain display attributes, from
    // the first image's mask subtraction module: 0 (also for an operation
    // that is not done: nothing is set), or -1.
    int set_up_dsa_info_for_series(image_fetch_parameters& params);
    // The subtraction step of a plain set-up: with the switch on, a frame
    // of a multi-frame object has its mask subtracted (layout, buffer and
    // offset then describe the subtracted frame) and its series takes its
    // subtracted attributes; with it off the series takes its plain ones
    // back. 0 (also when the frame is shown as fetched), or -1 when the
    // series cannot be had while the attributes are switched.
    int perform_dsa(image_tree_class& image, image_fetch_parameters& params, norva_ref_ptr<pixel_info_class>& layout,
                    norva_ref_ptr<base_memory_class>& frame_buffer, int32_t& frame_offset);
    // The ECG curves of the header's Curve module into the shared
    // information, once: 0 (also for a curve that is not an ECG), or -1
    // when the curve data do not fill the curves (none are kept).
    int read_ecg_graph(const norva_ref_ptr<shared_info_class>& shared);
    // The cell's subtraction object, null until its first subtraction.
    const norva_ref_ptr<is_subtract_frame_class>& get_subtract_frame() const { return subtract_frame; }

private:
    // The start both set-ups share: status cleared, the image, the canvas
    // and the image's shared information. 0 or -1.
    int begin_setup(const char* name, image_fetch_parameters& params, image_tree_ref& image,
                    norva_ref_ptr<NTnorvaImageCanvas>& canvas);
    // From the request to the frame's layout (with the image's value range
    // when asked and the user levels by the dynamic range): 0 with the
    // frame, 1 for a frame the server marks as a problem (the cell is
    // blanked), else the result the set-up returns.
    int fetch_frame(const char* name, image_fetch_parameters& params, image_tree_class& image,
                    NTnorvaImageCanvas* canvas, int with_histogram, norva_ref_ptr<base_memory_class>& frame_buffer,
                    int32_t& frame_offset, norva_ref_ptr<pixel_info_class>& layout);
    // The image's value range from the histogram of its whole frame at full
    // size, into the image and its series: 0, or -1 (logged).
    int measure_value_range(const char* name, image_fetch_parameters& params, image_tree_class& image);
    // Implant templates into slot 7 (slot 7 cleared without them).
    void paste_implant_overlays(image_fetch_parameters& params, image_tree_class& image, NTnorvaImageCanvas* canvas);
    // The ECG graph of the frame into slot 3, and into graph: 0 (graph null
    // without curves), or -1.
    int paste_ecg_graph(image_tree_class& image, const ip_image_server_request_class& request,
                        NTnorvaImageCanvas* canvas, norva_ref_ptr<base_caption_item_class>& graph);

    norva_ref_ptr<is_subtract_frame_class> subtract_frame;
    int32_t status_flags = 0;
    norva_string_class overlay_label;
    norva_string_class font_name;

    static norva_ref_ptr<zelto_scale_and_rotate_buffer_class> magnify_rotate_buffer;
    static norva_ref_ptr<zelto_collimate_buffer_class> collimate_buffer;
};
