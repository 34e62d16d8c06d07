// The texts and markers of one image cell: font and caption layout for the
// cell's size, the lossy and pinned markers, the demographic text block or
// the image number, the scale ruler of CT and MR images and the window.
#include <cstdlib>
#include <cstring>

#include "base/norva_elapsed.h"
#include "base/norva_log.h"
#include "dicom/data/dicom_syntax.h"
#include "display/canvas/canvas_resources.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/widgets/cell_setup_internal.h"
#include "display/widgets/display_image_widget.h"
#include "display/widgets/widget_image.h"
#include "display/widgets/widget_study.h"
#include "markup/captions/caption_text.h"
#include "port/ui/screens.h"
#include "study/patient_tree.h"
#include "study/study_tree.h"

namespace {

const char k_default_font[] = "Arial";
const char k_default_date_format[] = "%Y.%m.%d";
// The buffer the user's short date pattern is read into.
const int k_date_pattern_size = 64;
// Lossy Image Compression in the DICOM header: 00 for an image not compressed with loss, 01 for
// one that has been.
const dicom_string_tag_class k_lossy_image_compression(0x0028, 0x2110);

// "01" when the image was compressed with loss: by its header, else by a
// lossy JPEG transfer syntax of its request.
norva_string_class lossy_value(dicom_base_data_class& header, const ip_image_server_request_class* request) {
    norva_string_class value;
    // A header without the element counts as 00, so the result can be read as a number and the
    // request below still gets its say.
    if (header.get_upper_string(k_lossy_image_compression, value) != 0) value = "00";
    // The request can only raise the answer: a header that says 01 stands whatever the syntax,
    // because an image once compressed with loss may since be sent in a lossless form. Without a
    // request the header alone decides.
    if (std::atoi(value.c_str()) != 1 && request) {
        const char* syntax = request->transfer_syntax.c_str();
        // The request's own syntax comes first; the one on the returned data is used only when the
        // request names none.
        if (request->transfer_syntax.length() == 0 && request->returned_data)
            syntax = request->returned_data->transfer_syntax.c_str();
        if (std::strcmp(syntax, DICOM_TS_JPEG_BASELINE) == 0 || std::strcmp(syntax, DICOM_TS_JPEG_EXTENDED) == 0)
            value = "01";
    }
    return value;
}

// The user's short date format as a strftime format.
norva_string_class user_date_format(const char* name) {
    char pattern[k_date_pattern_size] = {};
    norva_string_class format;
    // GetLocaleInfoA returns 0 on failure, also when the pattern does not fit the buffer; the
    // fixed format then stands in, so the captions still get a date format.
    if (port::win::GetLocaleInfoA(port::win::LOCALE_USER_DEFAULT, port::win::LOCALE_SSHORTDATE, pattern,
                                  k_date_pattern_size) == 0) {
        norva_log_info() << name << ": could not get system date format... using year.month.day" << norva_log_eol;
        return k_default_date_format;
    }
    convert_date_pattern(pattern, format);
    return format;
}

// A list of one text caption placed at (x, y).
norva_ref_ptr<caption_class> text_list(const norva_string_class& text, float x, float y, int32_t pos,
                                       int32_t justify) {
    norva_ref_ptr<caption_text_class> caption(new caption_text_class);
    caption->set_text_and_position(text, x, y, pos, justify);
    norva_ref_ptr<caption_class> list(new caption_class);
    list->add_a_caption(caption.get(), -1);
    return list;
}

}  // namespace

// Sizes the font and layout, sets the markers, builds the captions the displayable does not hold
// yet, then sends them to the canvas. A missing object ends the call with -1 and leaves on the
// canvas whatever was already set. A caption that cannot be sent is only logged, and the result is
// still 0.
int display_image_widget_class::annotate_single_image(const norva_ref_ptr<widget_image_class>& cell,
                                                      const norva_ref_ptr<displayable_image_class>& displayable,
                                                      int32_t annotation_level, int32_t window_level_switch,
                                                      int32_t monitor_type) {
    static const char name[] = "display_image_widget_class::annotate_single_image";
    if (!cell) {
        norva_log_error() << name << ": NULL widget_image_class object" << norva_log_eol;
        return -1;
    }
    if (!displayable) {
        norva_log_error() << name << ": NULL displayable_image_class object" << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": nothing NULL yet" << norva_log_eol;
    widget_study_ref study_widget;
    if (cell->get_widget_study_grandparent(study_widget) != 0) {
        norva_log_error() << name << ": could not get widget study parent" << norva_log_eol;
        return -1;
    }
    image_tree_ref image;
    if (get_image_parent(displayable, image) != 0) {
        norva_log_error() << name << ": could not get image parent" << norva_log_eol;
        return -1;
    }
    if (!study_widget || !image) {
        norva_log_error() << name << ": either the widget_study_class or the image "
                          << "associated with the displayable is NULL" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<NTnorvaImageCanvas> canvas_ref;
    if (cell->get_image_display_widget(canvas_ref) != 0 || !canvas_ref) {
        norva_log_error() << name << ": could not get image display widget" << norva_log_eol;
        return -1;
    }
    NTnorvaImageCanvas* canvas = canvas_ref.get();
    int32_t width = 0, height = 0;
    get_widget_dimensions(canvas, width, height);

    // The font and the text grid follow the cell's size.
    int32_t font_width = 0, font_height = 0;
    if (const norva_ref_ptr<canvas_resources_class>& resources = shared_canvas_resources()) {
        norva_ref_ptr<base_font_chooser_class> chooser;
        resources->get_font_chooser(monitor_type, chooser);
        if (chooser) {
            if (font_name != k_default_font) chooser->set_face_name(font_name.c_str());
            canvas->set_default_font_chooser(chooser);
        }
        resources->get_font_by_size(width, height, monitor_type, &font_width, &font_height);
    }
    norva_ref_ptr<caption_layout_class> layout;
    // One layout is kept on the study widget and serves its cells in turn. It is resized only when
    // this cell's size differs: after a 512 by 512 cell, a 256 by 512 one sets new sizes and a
    // second 256 by 512 one leaves them alone.
    if (study_widget->get_caption_layout(layout) != 0 || !layout) {
        layout = new caption_layout_class;
        layout->set_layout_sizes(font_width, font_height, width, height);
        study_widget->set_caption_layout(layout);
    } else {
        int32_t layout_width = 0, layout_height = 0;
        layout->get_area_size(layout_width, layout_height);
        if (layout_width != width || layout_height != height)
            layout->set_layout_sizes(font_width, font_height, width, height);
    }

    norva_timer timer = cell_timer();
    const norva_ref_ptr<shared_info_class>& info = image->get_shared_info();
    // Without a header the lossy marker is left as it was and no text block is built; the rest of
    // the annotation still runs.
    dicom_base_data_class* header = info ? info->get_header() : nullptr;
    if (header) {
        // The answer is kept on the shared info, so images that share it are judged once, by the
        // request of the first displayable to get here.
        if (!info->lossy_compression_known) {
            info->lossy_compression = lossy_value(*header, displayable->request.get());
            info->lossy_compression_known = 1;
        }
        if (std::atoi(info->lossy_compression.c_str()) == 1)
            canvas->canvas_show_marker(DISPLAY_MARKER_LOSSY);
        else
            canvas->canvas_hide_marker(DISPLAY_MARKER_LOSSY);
        cell_setup_timing(name, ":(set/clear compression marker): TIME: ", timer);
    }
    const study_view_ref& view = study_widget->get_study_view();
    if (view && view->is_pinned())
        canvas->canvas_show_marker(DISPLAY_MARKER_PINNED);
    else
        canvas->canvas_hide_marker(DISPLAY_MARKER_PINNED);

    study_tree_ref study;
    if (study_widget->get_associated_study(study) != 0 || !study) {
        norva_log_error() << name << ": could not get associated study" << norva_log_eol;
        return -1;
    }
    patient_tree_ref patient;
    if (get_patient_parent(study, patient) != 0 || !patient) {
        norva_log_error() << name << ": could not get currentparent" << norva_log_eol;
        return -1;
    }
    // The block is built once per displayable and then reused; text_block has to be cleared before
    // changed texts can appear.
    if (!displayable->text_block && header) {
        // The layout may have served other cells of the study, so it is reset before this block is
        // laid out.
        layout->reset();
        norva_ref_ptr<caption_class> block(new caption_class);
        build_caption(*header, *block, *layout, *study->caption_layout, user_date_format(name).c_str());
        displayable->text_block = block;
        cell_setup_timing(name, ":build caption(): TIME: ", timer);
    }

    series_tree_ref series;
    if (get_series_parent(image, series) != 0 || !series) {
        norva_log_error() << name << ": could not get associated series" << norva_log_eol;
        return -1;
    }
    const char* modality = series->get_series_modality();
    // Only these two modalities get a ruler, the code must match exactly, and smooth rotation
    // turns the ruler off.
    const bool ruled = (std::strcmp(modality, "CT") == 0 || std::strcmp(modality, "MR") == 0) &&
                       !image->get_smooth_rotation_on();
    // The ruler is built for one rotation and flip, so code that changes either must set
    // rebuild_special_caption. An error return below leaves the old caption and the flag as they
    // were, and the next call tries again.
    if (ruled && (!displayable->special_caption || displayable->rebuild_special_caption)) {
        norva_ref_ptr<caption_class> special(new caption_class);
        norva_ref_ptr<image_plane_class> plane;
        if (image->get_image_plane_class(plane) != 0) {
            norva_log_error() << name << ": could not get image plane class" << norva_log_eol;
            return -1;
        }
        float angle = 0.0f;
        int flip = 0;
        if (image->determine_rotation_and_flip(angle, flip) != 0) {
            norva_log_error() << name << ": could not determine rotation and flip" << norva_log_eol;
            return -1;
        }
        // An image whose plane gives no ruler is shown without one.
        if (generate_scale_overlay(plane, *special, angle, flip) != 0)
            norva_log_info() << name << ": unable to generate scale overlay" << norva_log_eol;
        // Stored even when no ruler could be made, and the flag cleared with it, so a plane that
        // gives none is not tried again on each call.
        displayable->special_caption = special;
        displayable->rebuild_special_caption = 0;
    }

    if (annotation_level == 0) {
        norva_string_class number;
        // Positions count from 0 but the label counts from 1: the image at position 0 is shown as
        // 1.
        number += std::to_string(image->position() + 1).c_str();
        norva_ref_ptr<caption_class> list = text_list(number, 0.5f, 0.5f, 2, 2);
        if (set_widget_caption_typed(canvas, list, 0, 0, 0, 1, 1) != 0)
            norva_log_error() << name << "error sending image number demographics to widget" << norva_log_eol;
    } else if (annotation_level == 1) {
        if (displayable->text_block &&
            set_widget_caption_typed(canvas, displayable->text_block, 0, 0, 0, 1, 1) != 0)
            norva_log_error() << name << "error sending demographics to widget" << norva_log_eol;
    } else {
        norva_log_debug() << name << ": the caption will be cleared" << norva_log_eol;
    }
    cell_setup_timing(name, ":(set image# OR displayable caption): TIME: ", timer);

    // Caption 1 is the ruler. Testing ruled again matters because a displayable can still hold a
    // ruler built before smooth rotation was turned on; clearing takes it, or one left by an image
    // shown here earlier, off the canvas. Annotation levels other than 0 show the ruler, even
    // those that send no demographic text.
    if (!ruled || !displayable->special_caption || annotation_level == 0) {
        set_widget_caption_cleared(canvas, 1);
    } else if (set_widget_caption_typed(canvas, displayable->special_caption, 1, 1, 0, 1, 1) != 0) {
        norva_log_error() << name << "error sending special caption to widget" << norva_log_eol;
    }
    set_widget_caption_cleared(canvas, 2);
    cell_setup_timing(name, ":(set  caption): TIME: ", timer);

    // This step comes last, so a missing presentation LUT returns -1 with the markers and the
    // other captions already updated.
    if (window_level_switch == 1) {
        const norva_ref_ptr<presentation_lut_class>& presentation = image->get_presentation_lut();
        norva_string_class centre, window;
        if (!presentation || presentation->get_data_window_strings(centre, window) != 0) {
            norva_log_error() << name << ": cannot get window width and center" << norva_log_eol;
            return -1;
        }
        // A window of 400 and a centre of 40 read "W 400 : L 40"; the strings are used as the
        // presentation LUT gives them.
        norva_string_class text("W ");
        text += window;
        text += " : L ";
        text += centre;
        norva_log_debug() << name << ": window caption \"" << text << "\"" << norva_log_eol;
        norva_ref_ptr<caption_class> list = text_list(text, 0.5f, -0.5f, 2, 0);
        if (set_widget_caption_typed(canvas, list, 5, 0, 1, 1, 1) != 0)
            norva_log_error() << name << "error sending window level caption to widget" << norva_log_eol;
    } else {
        // A window text from an earlier call would otherwise stay on the canvas after the switch
        // is turned off.
        set_widget_caption_cleared(canvas, 5);
    }
    return 0;
}
