/*
 * Turns one shown image into the text of an IMAGE_ELEMENT and reads such texts back into plain
 * entries. The constructor of xml_print_image_element_class gathers the values from the image, its
 * series, the cell and the image controller; create_xml then writes them as attributes, with child
 * elements for markup, captions, implants and collimation. print_layout_read parses a job's text
 * and lets read_element walk down to the image elements. The two directions share attribute names,
 * the "T" and "F" flags and the mark on the collimation rectangle, so a change to one of these
 * must be made on both sides.
 */
#include "reports/export/print_layout_xml.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/dare_xml.h"
#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/widgets/widget_image.h"
#include "shell/seam/user_profile.h"
#include "study/calibrate_image_scale.h"
#include "study/displayable_image.h"
#include "study/markup_document_handler.h"
#include "study/presentation_window.h"
#include "study/series_tree.h"
#include "study/shown_markup_filter.h"

namespace wk = qdz_well_known;

namespace {

// State numbers the constructor asks the image controller for. The first two are asked for a given
// screen, the other two without one.
enum : int32_t {
    k_demographics_state = 2011,
    k_markup_state = 2024,
    k_magnify_algorithm_state = 2194,
    k_implant_state = 2251,
};

// %g keeps six significant digits and drops trailing zeros: 256.0 becomes "256", 512 / 3.0 becomes
// "170.667". Spacings and roam values lose anything finer on their way into the XML.
norva_string_class number_text(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return norva_string_class(buffer);
}

// read_element takes "T" as true and any other text as false.
const char* yes_no(bool flag) { return flag ? "T" : "F"; }

}  // namespace

// Copies unescaped stretches in one piece: run marks where the pending stretch starts. For a<b it
// appends "a", then "&lt;", sets run behind the sign and appends "b" after the loop. A null text
// adds nothing.
void print_xml_append_escaped(norva_string_class& out, const char* text) {
    const char* p = text ? text : "";
    const char* run = p;
    for (; *p; ++p) {
        const char* entity = nullptr;
        switch (*p) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        // This continue belongs to the for loop: an ordinary character stays in the pending
        // stretch and skips the append below.
        default: continue;
        }
        if (p > run) out.append(run, static_cast<int32_t>(p - run));
        out += entity;
        run = p + 1;
    }
    if (p > run) out.append(run, static_cast<int32_t>(p - run));
}

// Writes its own leading blank, so calls can follow an element name or one another directly. The
// name goes out unescaped and must already be a valid attribute name.
void print_xml_append_attribute(norva_string_class& out, const char* name, const char* value) {
    out += ' ';
    out += name;
    out += "=\"";
    print_xml_append_escaped(out, value);
    out += '"';
}

int32_t print_smooth_rotation(double angle) {
    if (!std::isfinite(angle)) return 0;
    // fmod comes first so that even a huge angle fits the cast to int32_t. Rounding can still
    // reach 360, which the second modulo turns to 0: 359.6 gives 360, then 0. Negative results are
    // lifted by 360, so -90.4 gives -90, then 270.
    const double rounded = std::round(std::fmod(angle, 360.0));
    int32_t degrees = static_cast<int32_t>(rounded) % 360;
    if (degrees < 0) degrees += 360;
    return degrees;
}

double print_spacing_in_mm(double value, int32_t unit) {
    if (unit == 2) return value * 10.0;
    if (unit == 3) return value * 25.4;
    return value;
}

const char* print_magnify_algorithm_name(int32_t state) {
    static const char* const names[] = {"GENERAL_REPLICATION", "GENERAL_AVERAGING_REPLICATION", "GENERAL_BILINEAR",
                                        "GENERAL_BELL",        "GENERAL_CUBIC_BSPLINE",         "GENERAL_CUBIC_SINC1",
                                        "GENERAL_CUBIC_SINC2"};
    // The range check also covers the -1 the constructor starts with, which yields an empty name.
    return state >= 0 && state <= 6 ? names[state] : "";
}

norva_string_class xml_print_markup_statistics::to_xml() const {
    norva_string_class out("<MARKUP_STATISTICS_ELEMENT");
    print_xml_append_attribute(out, "show_area", show_area.text());
    print_xml_append_attribute(out, "show_perimeter", show_perimeter.text());
    print_xml_append_attribute(out, "show_average", show_average.text());
    print_xml_append_attribute(out, "show_standard_dev", show_standard_dev.text());
    print_xml_append_attribute(out, "show_number_of_pixels", show_number_of_pixels.text());
    out += " /> ";
    return out;
}

xml_print_markup_element::xml_print_markup_element(const char* type, int32_t frame, const char* text)
    : markup_type(type ? type : ""), frame_number(frame), markup_text(text ? text : "") {}

// Writes all twelve parameters, set or not; unset ones appear as empty attributes. The attribute
// names count from 1 while the array counts from 0, so param[7] is written as param8.
norva_string_class xml_print_markup_element::to_xml() const {
    norva_string_class out("<MARKUP_ELEMENT");
    print_xml_append_attribute(out, "markup_type", markup_type.text());
    print_xml_append_attribute(out, "frame_number", frame_number.text());
    print_xml_append_attribute(out, "markup_text", markup_text.text());
    for (int i = 0; i < 12; ++i) {
        const std::string attribute = "param" + std::to_string(i + 1);
        print_xml_append_attribute(out, attribute.c_str(), param[i].text());
    }
    print_xml_append_attribute(out, "pixel_size_x", pixel_size_x.text());
    print_xml_append_attribute(out, "pixel_size_y", pixel_size_y.text());
    print_xml_append_attribute(out, "markup_units", markup_units.text());
    out += " /> ";
    return out;
}

// Builds the text from the fields as they stand at the call and changes none of them. Captions and
// overlays are held by reference, so a change made to an overlay after construction still shows up
// here.
norva_string_class controller_xml_print_image_element_class::create_xml() const {
    static const char name[] = "controller_xml_print_image_element_class::create_xml";
    if (pixel_spacing_x.length() == 0 || pixel_spacing_y.length() == 0)
        norva_log_debug() << name
                          << ": selected image does not contain pixel spacing values.  pixel spacing values in xml "
                             "will be set to empty strings"
                          << norva_log_eol;
    norva_string_class out;
    // The element's usual length, so that its appends seldom move it.
    out.reserve(1024);
    out += "<IMAGE_ELEMENT";
    // The table below holds bare pointers, so these three strings must stay alive until its loop
    // has run.
    const std::string frame = std::to_string(frame_number), turn = std::to_string(rotation),
                      smooth = std::to_string(smooth_rotation);
    const struct {
        const char* name;
        const char* value;
    } attributes[] = {
        {"sop_instance_uid", sop_instance_uid.text()},
        {"template_location", template_location.text()},
        {"frame_number", frame.c_str()},
        {"window_center", window_center.text()},
        {"window_width", window_width.text()},
        {"invert", invert.text()},
        {"magnify", magnify.text()},
        {"magnify_algorithm", magnify_algorithm.text()},
        {"roam_x", roam_x.text()},
        {"roam_y", roam_y.text()},
        {"roam_height", roam_height.text()},
        {"roam_width", roam_width.text()},
        {"rotation", turn.c_str()},
        {"smooth_rotation", smooth.c_str()},
        {"auto_rotated", auto_rotated.text()},
        {"show_demographics", show_demographics.text()},
        {"has_markup", has_markup.text()},
        {"is_colour", is_colour.text()},
        {"bits_stored", bits_stored.text()},
        {"pixel_spacing_x", pixel_spacing_x.text()},
        {"pixel_spacing_y", pixel_spacing_y.text()},
        {"image_width", image_width.text()},
        {"image_type", image_type.text()},
        {"series_uid", series_uid.text()},
        {"image_height", image_height.text()},
    };
    for (const auto& a : attributes) print_xml_append_attribute(out, a.name, a.value);
    const bool markup = has_markup == "T";
    // With nothing to nest, the element closes itself. Markup elements and implants are tested
    // apart from has_markup because a collimated image without captions still has a rectangle to
    // write.
    if (!markup && implant_overlays.empty() && markup_elements.empty()) {
        out += "/>";
        return out;
    }
    out += '>';
    for (const norva_ref_ptr<xml_print_markup_element>& e : markup_elements)
        if (e) out += e->to_xml();
    // Statistics and captions go out only when has_markup is "T"; the markup elements above and
    // the implants below do not depend on it.
    if (markup) {
        if (statistics) out += statistics->to_xml();
        if (shown_captions) {
            norva_ref_ptr<dare_xml_base_class> document(new dare_xml_base_class);
            qdz_markup_document_handler_class handler(document);
            dare_dom_element captions;
            norva_string_class text;
            // A failure in either call drops only the captions; the element is still completed and
            // closed.
            if (handler.write_captions_to_markup(*shown_captions, captions) == 0 && captions.write_to_text(text) == 0)
                out += text;
        }
    }
    // The overlays go out together as one ortho element, and are likewise left out if it cannot be
    // made or written.
    if (!implant_overlays.empty()) {
        norva_ref_ptr<dare_xml_base_class> document(new dare_xml_base_class);
        qdz_markup_document_handler_class handler(document);
        dare_dom_element ortho;
        norva_string_class text;
        if (handler.write_ortho_vector_list_to_ortho_element(implant_overlays, ortho) == 0 &&
            ortho.write_to_text(text) == 0)
            out += text;
    }
    out += "</IMAGE_ELEMENT> ";
    return out;
}

// Fills the fields step by step; an early return leaves the later ones at the defaults of the base
// class, and create_xml still gives a complete element. Construction can change the study's
// objects: it may set up the presentation of the series' first image and add a displayable to this
// image.
xml_print_image_element_class::xml_print_image_element_class(int32_t screen, const image_tree_ref& image,
                                                             int32_t localizer, widget_image_class* cell,
                                                             int32_t explicit_roam, int32_t roam_x_value,
                                                             int32_t roam_y_value) {
    static const char name[] = "xml_print_image_element_class::xml_print_image_element_class";
    if (!image) {
        norva_log_error() << name << " : no image" << norva_log_eol;
        return;
    }
    // A missing series does not end the work here, but both UIDs stay empty, and print_layout_read
    // skips an element without an image UID. It becomes final below only if the image has no
    // presentation of its own.
    series_tree_ref series;
    if (get_series_parent(image, series) != 0 || !series) {
        norva_log_error() << name << " : series parient is null" << norva_log_eol;
    } else {
        series_uid = series->get_series_uid();
        const char* own = image->get_image_sop_instance_uid();
        sop_instance_uid = own;
        // Images of a series described as "Summary Series", in any letter case, are named by their
        // original's UID when they carry one, else by their own.
        if (strcasecmp(series->get_series_description(), "Summary Series") == 0) {
            const char* original = image->get_string_attribute(wk::object.original_sop_instance_uid);
            if (original && *original) sop_instance_uid = original;
        }
    }
    // A negative frame number is written as frame 0.
    frame_number = image->get_frame_number() < 0 ? 0 : image->get_frame_number();
    // The presentation: the image's own, else that of its series' first
    // image, set up when it has none yet.
    norva_ref_ptr<presentation_lut_class> table = image->get_presentation_lut();
    if (!table) {
        if (!series) {
            norva_log_error() << name << " : could not get parent series" << norva_log_eol;
            return;
        }
        image_tree_ref first;
        if (series->get_first_image(first) != 0 || !first) {
            norva_log_error() << name << " : could not get first image in series" << norva_log_eol;
            return;
        }
        if (!first->get_presentation_lut()) first->setup_presentation();
        table = first->get_presentation_lut();
    }
    const norva_ref_ptr<displayable_image_attributes>& state = image->get_displayable_image_attributes();
    // A width of -1 means no window yet. The state's window is the start, the one computed from
    // its fractions replaces it if that succeeds, and the presentation's steps in while the width
    // is still negative. A state width of -1 with a presentation of width 400 and centre 40 thus
    // gives 400 and 40.
    int32_t width = state ? state->get_window_width() : -1, centre = state ? state->get_window_center() : 0;
    // Without a presentation the exact branch keeps the state's window.
    if (state && state->get_apply_fractions() && table) {
        int32_t w = 0, c = 0;
        if (study_set_table_window_from_ratios(*table, state->get_width_fraction(), state->get_centre_fraction(), w,
                                               c) == 0) {
            width = w;
            centre = c;
        }
    }
    // An unset window of the state is the one the presentation shows.
    if (width < 0 && table) {
        width = table->window_width;
        centre = table->window_center;
    }
    // If the width is still negative, the defaults stay: centre 128, width 256.
    if (width >= 0) {
        window_width = width;
        window_center = centre;
    }
    if (state) invert = yes_no(state->get_inverted() != 0);
    auto_rotated = "T";
    rotation = image->get_rotation();
    image_controller_class* controller = the_image_controller();
    int32_t value = 0;
    show_demographics =
        yes_no(controller && controller->get_state(k_demographics_state, screen, &value) == 0 && value == 1);
    // A negative value counts as missing: the roam then uses 0, while image_width or image_height
    // stays empty.
    const long columns = image->get_long_attribute(wk::object_detail.columns);
    const long rows = image->get_long_attribute(wk::object_detail.rows);
    // Stays false without a cell or with a magnification level of 0; the roam then covers the
    // whole image.
    bool roamed = false;
    if (cell) {
        int32_t format = 0;
        if (controller) controller->get_current_screen_format(screen, format);
        norva_ref_ptr<displayable_image_class> displayable;
        // Zoom and view centre belong to a displayable for one screen format. An image without one
        // for this format gets a new one, which is added to the image and remains there.
        if (image->get_displayable_by_screen_format(displayable, format) != 0 || !displayable) {
            norva_log_debug() << name << ": could not get displayable creating one" << norva_log_eol;
            displayable = new displayable_image_class(format);
            if (image->add_displayable(displayable) != 0) {
                norva_log_error() << name << ": could not add displayable to tail" << norva_log_eol;
                // Leaves roam, markup flags, spacing and everything else further down at their
                // defaults.
                return;
            }
        }
        float level = 0.0f;
        displayable->get_magnification_level(level);
        magnify = yes_no(level != 0.0f);
        int32_t algorithm = -1;
        if (controller && controller->get_state(k_magnify_algorithm_state, &algorithm) == 0)
            magnify_algorithm = print_magnify_algorithm_name(algorithm);
        if (level != 0.0f) {
            int32_t w = 0, h = 0;
            // The cell's size divided by the level gives the visible part in image pixels: a cell
            // 512 wide at level 2 shows 256 columns. The test for a level other than 0 guards this
            // division.
            cell->get_dimensions(w, h);
            roam_x = number_text(displayable->get_view_center_x());
            roam_y = number_text(displayable->get_view_center_y());
            roam_width = number_text(w / level);
            roam_height = number_text(h / level);
            roamed = true;
        }
    }
    if (!roamed) {
        // The whole image: full size, with the centre at half of it in integer division, so 511
        // columns give a roam_x of 255.
        roam_height = number_text(rows < 0 ? 0 : rows);
        roam_width = number_text(columns < 0 ? 0 : columns);
        roam_x = number_text(columns < 0 ? 0 : columns / 2);
        roam_y = number_text(rows < 0 ? 0 : rows / 2);
    }
    if (columns >= 0) image_width = static_cast<int32_t>(columns);
    if (rows >= 0) image_height = static_cast<int32_t>(rows);
    // Only the centre is replaced; the roam size stays as worked out above. Any value other than 1
    // leaves the given centre unused.
    if (explicit_roam == 1) {
        roam_x = roam_x_value;
        roam_y = roam_y_value;
    }
    const norva_ref_ptr<caption_class>& captions = image->get_markup_list();
    // Needs both a caption on the image and the markup state switched on for this screen. It
    // decides whether statistics and captions are collected below and written by create_xml.
    has_markup = yes_no(captions && captions->get_number_of_captions() > 0 && controller &&
                        controller->get_state(k_markup_state, screen, &value) == 0 && value != 0);
    // Comparing ten characters takes in both MONOCHROME1 and MONOCHROME2; any other
    // interpretation, such as RGB, counts as colour.
    is_colour = yes_no(std::strncmp(image->get_image_photometric_interpretation(), "MONOCHROME", 10) != 0);
    bits_stored = image->get_string_attribute(wk::object_detail.bits_stored);
    // The archive row may lack it; the presentation has it from the header.
    if (bits_stored.length() == 0 && table) bits_stored = table->bits_stored;
    norva_ref_ptr<calibrate_image_scale_class> calibration;
    double x = 0, y = 0;
    int32_t unit = 0, precision = 0, source = 0;
    norva_string_class user;
    if (controller) user = controller->get_user_id();
    // Without a calibration both spacings stay empty, and the element is written all the same.
    if (calibrate_image_scale_class::get_instance(calibration) == 0 && calibration &&
        calibration->get_calibration(x, y, unit, precision, source, *image, user.text()) == 0) {
        pixel_spacing_x = number_text(print_spacing_in_mm(x, unit));
        pixel_spacing_y = number_text(print_spacing_in_mm(y, unit));
    } else {
        norva_log_debug() << name << " : image calibration not retrievable" << norva_log_eol;
    }
    image_type = localizer ? "LOCALIZER" : "NORMAL";
    const float angle = image->get_smooth_rotation_angle();
    smooth_rotation = print_smooth_rotation(angle);
    norva_log_debug() << name << " : smooth_rotation : " << angle << ", rounded to : " << smooth_rotation
                      << norva_log_eol;
    if (has_markup == "T") {
        // Each flag starts as "T", so without a user profile all five statistics are shown.
        statistics = new xml_print_markup_statistics;
        if (const norva_ref_ptr<user_display_config_class>& profile = current_user_profile()) {
            // The position in this array is the index into the profile's markup_stats, so the
            // order matters. The loop stops at the shorter of the two lengths.
            norva_string_class* flags[] = {&statistics->show_area, &statistics->show_perimeter,
                                           &statistics->show_average, &statistics->show_standard_dev,
                                           &statistics->show_number_of_pixels};
            for (int i = 0; i < 5 && i < MARKUP_STATS_LENGTH; ++i) *flags[i] = yes_no(profile->markup_stats[i] != 0);
        }
        norva_ref_ptr<shown_markup_filter_base_class> filter;
        norva_ref_ptr<caption_class> shown;
        // Captions are kept only when the filter answers 1. Otherwise shown_captions stays null
        // and the element carries has_markup="T" and statistics, but no captions.
        if (controller && controller->get_shown_markup_filter(screen, filter) == 0 && filter &&
            filter->filter(image.get(), shown) == 1)
            shown_captions = shown;
    }
    if (controller) {
        int32_t implants = 0;
        if (controller->get_state(k_implant_state, &implants) != 0)
            norva_log_error() << name << ": could not set implant toggle state" << norva_log_eol;
        else if (implants == 1)
            for (const norva_ref_ptr<orthopedic_vector_overlay_class>& o : image->get_implant_overlays())
                if (o) implant_overlays.push_back(o);
    }
    // The collimation travels as a RECTANGLE markup element, whatever has_markup says. The corners
    // go into param1 to param4 and the angle into param5.
    if (image->get_collimation_mode() != 0) {
        int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        float collimation_angle = 0.0f;
        image->get_collimation(x1, y1, x2, y2, collimation_angle);
        norva_ref_ptr<xml_print_markup_element> rectangle(new xml_print_markup_element("RECTANGLE", frame_number, ""));
        rectangle->param[0] = x1;
        rectangle->param[1] = y1;
        rectangle->param[2] = x2;
        rectangle->param[3] = y2;
        rectangle->param[4] = number_text(collimation_angle);
        // Written as param8. read_element accepts a rectangle as collimation only with this value,
        // so the two must change together.
        rectangle->param[7] = "2";
        markup_elements.push_back(rectangle);
    }
}

norva_string_class xml_print_image_element_class::get_root_text() const {
    norva_string_class out("<ROOT>");
    out += create_xml();
    out += "</ROOT>";
    return out;
}

namespace {

// Accepts only a text that is a finite number to its end: "12.5" passes, while "12.5mm", "nan" and
// an empty text fail. On failure out keeps its value.
bool to_double(const norva_string_class& text, double& out) {
    if (text.length() == 0) return false;
    char* end = nullptr;
    const double v = std::strtod(text.text(), &end);
    if (!end || *end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Reads leading digits and ignores the rest: "12.7" gives 12, and a text without a number gives 0.
// Clamping to one million either way comes before the cast, so a huge value cannot wrap.
int32_t to_int(const norva_string_class& text) {
    const long v = std::strtol(text.text(), nullptr, 10);
    return v < -1000000 ? -1000000 : v > 1000000 ? 1000000 : static_cast<int32_t>(v);
}

// Goes down through any other element, such as ROOT or JOB, until it meets an IMAGE_ELEMENT, and
// adds at most one entry for each. Inside an image element it looks only at the direct children,
// and only for the collimation.
void read_element(const dare_dom_element& element, std::vector<print_layout_entry>& out) {
    norva_string_class tag, v;
    element.get_name(tag);
    if (strcasecmp(tag.text(), "IMAGE_ELEMENT") != 0) {
        qdz_for_each_child_element(element, [&](const dare_dom_element& child) { read_element(child, out); });
        return;
    }
    print_layout_entry e;
    element.get_attribute("sop_instance_uid", v);
    e.sop_instance_uid = v.text();
    element.get_attribute("series_uid", v);
    e.series_uid = v.text();
    element.get_attribute("image_type", v);
    e.image_type = v.text();
    element.get_attribute("window_center", v);
    e.window_center = v.text();
    element.get_attribute("window_width", v);
    e.window_width = v.text();
    element.get_attribute("frame_number", v);
    e.frame_number = to_int(v);
    element.get_attribute("rotation", v);
    e.rotation = to_int(v);
    element.get_attribute("smooth_rotation", v);
    e.smooth_rotation = to_int(v);
    element.get_attribute("image_width", v);
    e.image_width = to_int(v);
    element.get_attribute("image_height", v);
    e.image_height = to_int(v);
    element.get_attribute("magnify", v);
    e.magnify = v == "T";
    element.get_attribute("invert", v);
    e.invert = v == "T";
    element.get_attribute("has_markup", v);
    e.has_markup = v == "T";
    norva_string_class x, y, w, h;
    element.get_attribute("roam_x", x);
    element.get_attribute("roam_y", y);
    element.get_attribute("roam_width", w);
    element.get_attribute("roam_height", h);
    // The roam counts only if all four values are numbers and the size is above zero. The chain
    // stops at the first failure, so some roam fields may be filled while has_roam is false; test
    // the flag before using them.
    e.has_roam = to_double(x, e.roam_x) && to_double(y, e.roam_y) && to_double(w, e.roam_width) &&
                 to_double(h, e.roam_height) && e.roam_width > 0 && e.roam_height > 0;
    qdz_for_each_child_element(element, [&](const dare_dom_element& child) {
        norva_string_class child_tag, type, p8;
        child.get_name(child_tag);
        child.get_attribute("markup_type", type);
        child.get_attribute("param8", p8);
        // Other children, such as statistics and captions, are passed over. If several rectangles
        // match, the last one's corners stay.
        if (strcasecmp(child_tag.text(), "MARKUP_ELEMENT") != 0 || type != "RECTANGLE" || p8 != "2") return;
        e.has_collimation = true;
        for (int i = 0; i < 4; ++i) {
            norva_string_class p;
            child.get_attribute(("param" + std::to_string(i + 1)).c_str(), p);
            // param5, the angle, is not read back; the entry holds the corners alone.
            e.collimation[i] = to_int(p);
        }
    });
    // An element without an image UID is left out without a message; print_layout_read fails only
    // if no entry at all is added.
    if (!e.sop_instance_uid.empty()) out.push_back(std::move(e));
}

}  // namespace

// Adds to out and keeps what is already there. Two texts from get_root_text in a row have two root
// elements, which XML does not allow, so they are wrapped in one JOB element first; read_element
// passes through that wrapper.
int print_layout_read(const std::string& text, std::vector<print_layout_entry>& out) {
    static const char name[] = "print_layout_read";
    // Several documents handed one after the other read as one.
    const std::string whole = text.compare(0, 6, "<ROOT>") == 0 && text.find("<ROOT>", 6) == std::string::npos
                                  ? text
                                  : "<JOB>" + text + "</JOB>";
    dare_xml_base_class document;
    if (document.read_from_text(whole.c_str()) != 0) {
        norva_log_error() << name << ": the job's layout is no document" << norva_log_eol;
        return -1;
    }
    dare_dom_element root;
    if (document.get_root_element(root) != 0 || root.is_null()) {
        norva_log_error() << name << ": the job's layout has no root" << norva_log_eol;
        return -1;
    }
    // Success is judged by growth, since out may already hold entries from an earlier call.
    const size_t before = out.size();
    read_element(root, out);
    if (out.size() == before) {
        norva_log_error() << name << ": the job's layout names no image" << norva_log_eol;
        return -1;
    }
    return 0;
}
