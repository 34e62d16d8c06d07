// What a plain set-up lays over the frame besides the texts: the implant
// templates and the ECG graph.
#include <algorithm>
#include <cstdlib>

#include "base/norva_log.h"
#include "dicom/data/dicom_tags.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/widgets/cell_setup_internal.h"
#include "display/widgets/display_image_widget.h"
#include "display/widgets/widget_image.h"
#include "markup/captions/caption_polyline.h"
#include "markup/captions/caption_text.h"

namespace {

// The span of curve one graph shows, in milliseconds.
const double k_graph_span_ms = 3000.0;
// The time axis takes this much more than the span.
const double k_axis_margin = 1.1;
// The value axis leaves this share of the range free at each end.
const float k_value_margin = 0.05f;

}  // namespace

// Finds the samples about one frame that cover 3000 ms. With 8000 samples over 100 frames of 40 ms
// the run lasts 4000 ms, so the window w is 6000 samples and the span 6600. Frame 50 has its
// centre at 50 * 80 = 4000 and takes samples 1000 to 7000.
int ecg_sample_window(int32_t samples, int32_t frames, float frame_time, int32_t frame, ecg_window& out) {
    // Written as a negated comparison so that a frame time that is not a number is refused too,
    // along with 0, which would divide by zero below.
    if (samples <= 0 || frames <= 0 || !(frame_time > 0.0f)) return -1;
    const double w = static_cast<double>(samples) * k_graph_span_ms / (static_cast<double>(frames) * frame_time);
    out.span = static_cast<int32_t>(w * k_axis_margin);
    out.centre = static_cast<int32_t>(static_cast<int64_t>(frame) * (samples / frames));
    // Near the ends the window is cut, not moved: in the example above frame 10 has its centre at
    // 800 and takes samples 0 to 3800.
    out.first = std::max(static_cast<int32_t>(out.centre - w / 2.0), 0);
    out.last = std::min(static_cast<int32_t>(out.centre + w / 2.0), samples - 1);
    // A frame far past the end leaves first above last: frame 200 of the example gives 13000 and
    // 7999, and no window. out is filled in by then, so the result must be checked before it is
    // used.
    return out.first <= out.last ? 0 : -1;
}

// Curve 0 holds the times and each later curve is one plot against them, so at least two are
// needed. out is set only on success; on failure it keeps what the caller passed.
int build_ecg_graph(const shared_curve_list_class& list, float frame_time, int32_t frames, int32_t frame, int32_t w,
                    int32_t h, norva_ref_ptr<base_caption_item_class>& out) {
    static const char name[] = "build_ecg_graph";
    const std::vector<norva_ref_ptr<shared_curve_class>>& curves = list.curves;
    if (curves.size() < 2 || !curves[0] || curves[0]->size() <= 0) return -1;
    const int32_t samples = curves[0]->size();
    // All curves are read below with the first one's length and the same window, so a shorter one
    // would be read past its end.
    for (const norva_ref_ptr<shared_curve_class>& c : curves)
        if (!c || c->size() != samples) {
            norva_log_error() << name << ": the curves differ in length" << norva_log_eol;
            return -1;
        }
    ecg_window window;
    if (ecg_sample_window(samples, frames, frame_time, frame, window) != 0) return -1;
    const int32_t count = window.last - window.first + 1;
    // The range is taken over all samples, not just the window, so that the value scale stays the
    // same from frame to frame.
    float lowest = curves[1]->data()[0], highest = lowest;
    for (size_t c = 1; c < curves.size(); ++c)
        for (int32_t i = 0; i < samples; ++i) {
            lowest = std::min(lowest, curves[c]->data()[i]);
            highest = std::max(highest, curves[c]->data()[i]);
        }
    // Values from 0 to 100 give a lower limit of -5. The upper margin is measured from that limit
    // and gives 105.25.
    const float lower = lowest - (highest - lowest) * k_value_margin;
    const float upper = highest + (highest - lower) * k_value_margin;
    // A curve shorter than the axis or a frame past its end takes the last
    // sample the curve has.
    const float* time = curves[0]->data();
    const int32_t centre = std::min(window.centre, samples - 1);
    // Half the time the span covers, measured from the start of the curve and not from the window.
    // The axis thus keeps its width when the window is cut at either end.
    const float half = (time[std::clamp(window.span - 1, 0, samples - 1)] - time[0]) / 2.0f;

    norva_ref_ptr<caption_graph_class> graph(new caption_graph_class);
    // The graph is placed at x 0 and y h, with the width of the image and a tenth of its height:
    // an image 512 high gives 51.2.
    graph->set_point(0, 0.0f, static_cast<float>(h));
    graph->set_size(static_cast<float>(w), static_cast<float>(h) / 10.0f);
    graph->set_x_axis(time + window.first, count);
    for (size_t c = 1; c < curves.size(); ++c) graph->add_plot(curves[c]->data() + window.first, count);
    // The time limits lie evenly about the frame's own sample, so the curve moves along while the
    // frame's moment stays in the middle.
    graph->set_min_max_x(time[centre] - half, time[centre] + half);
    // This call takes the limits of the values; the one before it took those of the time.
    graph->set_min_may_x(lower, upper);
    graph->set_y_axis_offset(time[centre]);
    graph->set_axes_shown(0, 1);
    graph->set_y_ticks(0, 10);
    out = graph.get();
    return 0;
}

// A graph that cannot be read or built is no failure: the image is shown without one and 0 is
// returned. Only a canvas that refuses the caption gives -1. The item is also passed back through
// graph.
int display_image_widget_class::paste_ecg_graph(image_tree_class& image, const ip_image_server_request_class& request,
                                                NTnorvaImageCanvas* canvas, norva_ref_ptr<base_caption_item_class>& graph) {
    static const char name[] = "display_image_widget_class::setup_widget";
    const norva_ref_ptr<shared_info_class>& shared = image.get_shared_info();
    if (!shared || read_ecg_graph(shared) != 0) {
        norva_log_debug() << name << ": could not read ECG header...continuing" << norva_log_eol;
        return 0;
    }
    // read_ecg_graph also returns 0 for an image without an ECG, so the list itself must be
    // tested. The size of the returned frame sets that of the graph.
    if (!shared->curves || !request.returned_data) return 0;
    // 33.333333 ms is the time of one frame at 30 frames a second, kept when the header has no
    // frame time. A text that is no number becomes 0 through atof, which ecg_sample_window
    // refuses, so no graph is drawn.
    float frame_time = 33.333333f;
    int32_t frames = 1;
    dicom_base_data_class* header = shared->get_header();
    norva_string_class text;
    if (header && header->get_string(DICOM_tag_frame_time, text) == 0 && text.length() > 0)
        frame_time = static_cast<float>(std::atof(text.c_str()));
    else
        norva_log_debug() << name << ": unable to read frame_time from ecg curve" << norva_log_eol;
    if (header && header->get_string(DICOM_tag_number_of_frames, text) == 0 && text.length() > 0)
        frames = std::atoi(text.c_str());
    else
        norva_log_debug() << name << ": unable to read number_of_frames from ecg curve" << norva_log_eol;
    if (build_ecg_graph(*shared->curves, frame_time, frames, request.frame, request.returned_data->width,
                        request.returned_data->height, graph) != 0) {
        // build_ecg_graph leaves its output alone when it fails, so an item the caller passed in
        // would otherwise remain and look like this frame's graph.
        graph.release();
        return 0;
    }
    norva_ref_ptr<caption_class> list(new caption_class);
    list->add_a_caption(graph, -1);
    return set_widget_caption_typed(canvas, list, 3, 1, 1, 1, 1) == 0 ? 0 : -1;
}

// Puts the templates and one joined text of their labels on the canvas as type 7. Nothing here
// fails the set-up: trouble is logged or noted in status_flags, and the other templates are still
// drawn.
void display_image_widget_class::paste_implant_overlays(image_fetch_parameters& params, image_tree_class& image,
                                                        NTnorvaImageCanvas* canvas) {
    static const char name[] = "display_image_widget_class::setup_widget";
    std::vector<norva_ref_ptr<orthopedic_vector_overlay_class>>& overlays = image.get_implant_overlays();
    // Clearing is needed here too, or the templates of an earlier set-up would stay on the canvas.
    if (image.get_smooth_rotation_on() || params.ortho_overlay != 1 || overlays.empty()) {
        set_widget_caption_cleared(canvas, 7);
        return;
    }
    norva_log_debug() << name << ": pasting ortho_overlay" << norva_log_eol;
    const char* retired = params.markup_filter && params.markup_filter->get_retired_label().length() > 0
                              ? params.markup_filter->get_retired_label().c_str()
                              : "Retired";
    norva_ref_ptr<caption_class> list(new caption_class);
    norva_string_class labels;
    float label_x = 0.0f, label_y = 0.0f;
    // The loop has no step of its own: after an erase the next template has moved to index i, and
    // a step would pass over it.
    for (size_t i = 0; i < overlays.size();) {
        orthopedic_vector_overlay_class& overlay = *overlays[i];
        // Only a template still marked as not checked has its file looked at. One that cannot be
        // read is erased from the image's own list, not from a copy, so a later set-up does not
        // meet it again.
        if (overlay.get_file_status() == ORTHO_FILE_NOT_CHECKED) {
            norva_ref_ptr<norva_hpgl_class> reader;
            if (overlay.get_hpgl(reader) != 0 || !reader) {
                overlays.erase(overlays.begin() + static_cast<std::ptrdiff_t>(i));
                status_flags |= DISPLAY_STATUS_TEMPLATE_MISSING;
                continue;
            }
            // A file that differs only raises the flag; the template is still drawn.
            if (overlay.check_file_name() == ORTHO_FILE_DIFFERS) status_flags |= DISPLAY_STATUS_TEMPLATE_CHANGED;
        }
        // Steps on before the early continues below, which would otherwise repeat the same
        // template without end. The reference taken above stays valid, as nothing more is erased
        // in this pass.
        ++i;
        norva_ref_ptr<base_caption_item_class> item;
        if (overlay.get_caption_item(item) != 0 || !item) {
            norva_log_error() << name << ": could not get ortho_overlay_item from orthopedic_vector_overlay_class"
                              << norva_log_eol;
            continue;
        }
        list->add_a_caption(item, -1);
        // A stored implant may carry no label (the save writes none for an
        // empty text): it is drawn without one.
        if (overlay.label_text.empty()) continue;
        norva_string_class label;
        int32_t layout = 0, justification = 0;
        // Each call writes label_x and label_y anew, so the joined text stands where the last
        // labelled template puts it.
        if (overlay.get_label(label, label_x, label_y, layout, justification, retired) != 0) {
            norva_log_error() << name << ": could not get ortho overlay label" << norva_log_eol;
            continue;
        }
        labels += label;
        labels += "\n";
        if (status_flags & DISPLAY_STATUS_TEMPLATE_CHANGED) overlay_label = label;
    }
    // The labels go in as one text item, one label to a line, and only when there is at least one.
    if (labels.length() > 0) {
        norva_ref_ptr<caption_text_class> text(new caption_text_class);
        text->set_text_and_position(labels, label_x, label_y, 2, 0);
        list->add_a_caption(text.get(), -1);
    }
    // Set even when the list came out empty, so that it takes the place of the templates shown
    // before.
    if (set_widget_caption_typed(canvas, list, 7, 1, 1, 1, 1) != 0)
        norva_log_error() << name << ": Could not set caption" << norva_log_eol;
}
