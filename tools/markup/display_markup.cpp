// The engine's object: construction, reset, binding to a cell, overlay 3,
// cancelling, the pixel data and calibration of measurements, the wizard
// step and the attribute list helpers.
#include "tools/markup/display_markup.h"

#include <cmath>

#include "archive/dare_xml.h"
#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/widgets/display_image_widget.h"
#include "imaging/server/returned_pixel_helpers.h"
#include "markup/captions/roi_statistics.h"
#include "port/afx/app.h"
#include "study/calibrate_image_scale.h"
#include "study/series_tree.h"
#include "tools/wizards/wizard_master_base.h"

namespace {
const char k_class[] = "display_markup_class::display_markup_class";

// Whether the cell shows an image's displayable at all: an image placed in it.
int get_displayable(const widget_image_ref& cell) {
    // The null test comes first because the other two tests call through cell. An empty cell, a
    // cell without an image and a cell showing nothing all give the same -1.
    if (!cell || cell->has_no_image() || cell->get_image_shown() == 0) return -1;
    return 0;
}

// No tool makes reconstructed images; their branch reads the canvas's frame.
int is_reconstructed(const image_tree_class&) { return 0; }
}  // namespace

// Neither this nor the previous point is touched by reset_markup_state, which is how both values
// outlive a cancelled or finished arrow.
int32_t arrow_orientation = -45;
int32_t arrow_previous_point[2] = {0, 0};

display_markup_ref& the_display_markup() {
    // Made on the first call and handed out by reference, so install_display_markup can assign the
    // engine through it. Callers test it for null before start-up has run.
    static display_markup_ref engine;
    return engine;
}

void install_display_markup() {
    get_controller_factories().display_markup = [] {
        display_markup_ref engine(new display_markup_class);
        // Published before the return, so that a controller that has its companion and code that
        // calls the_display_markup() reach the same object. A second run of the maker replaces the
        // reference held here.
        the_display_markup() = engine;
        return controller_companion_ref(engine.get());
    };
}

display_markup_class::display_markup_class() {
    norva_log_debug() << k_class << ": constructor" << norva_log_eol;
    // Gives a new engine the same idle state that a cancelled drawing ends in, so both start the
    // next shape alike.
    reset_markup_state();
}

display_markup_class::~display_markup_class() {
    norva_log_debug() << "display_markup_class::~display_markup_class: destructor" << norva_log_eol;
}

// Also unbinds the cell: prepare_image_for_draw and get_image_data fail afterwards until
// create_image_objects has run again. Only the engine's references go. A shape already merged into
// the canvas overlay stays on the screen, so callers take it out before calling this.
void display_markup_class::reset_markup_state() {
    selected_widget_image.release();
    selected_image.release();
    canvas.release();
    displayable.release();
    caliper_in_progress = profile_in_progress = ellipse_in_progress = 0;
    rectangle_in_progress = freeform_in_progress = calibrate_in_progress = eraser_in_progress = 0;
    annotate_in_progress = arrow_in_progress = line_arrow_in_progress = 0;
    angle_click_pending = ortho_angle_click_pending = 0;
    ortho_caliper_stage = 0;
    angle_drawing = ortho_angle_drawing = 0;
    freeform_item.release();
    rectangle_item.release();
    caliper_item.release();
    profile_item.release();
    angle_item.release();
    ellipse_item.release();
    text_item.release();
    arrow_item.release();
    line_arrow_item.release();
    ortho_caliper_item.release();
    ortho_angle_item.release();
    drawing_list.release();
    // Here -1 means no stage. The ortho caliper's stage idles at 0 instead, because cancel_drawing
    // and is_drawing_in_progress test it as a plain truth value.
    angle_stage = ortho_angle_stage = ellipse_stage = -1;
    ellipse_last_x = ellipse_last_y = 0;
    presentation_copy.release();
    pixel_layout.release();
    pixel_data.release();
    markup_edit_handle = markup_edit_caption = -1;
    squares_drawn = 0;
    edit_caption_is_region = 0;
    // Measuring is switched back on with each reset, so a 0 given to set_ellipse_measurement or
    // set_freeform_measurement lasts only until the next one.
    ellipse_measurement = freeform_measurement = rectangle_measurement = 1;
    magnification_level = -1.0f;
}

int32_t count_markup_overlay_items(NTnorvaImageCanvas* canvas) {
    caption_class copy;
    // A missing canvas, a failed copy and an empty overlay all count as 0. Callers that address
    // the last item by count minus one must therefore test for 0 first.
    if (!canvas || get_widget_caption_copy(canvas, copy, display_markup_class::markup_overlay) != 0) return 0;
    return copy.get_number_of_captions();
}

void record_markup_wizard_step(const norva_ref_ptr<base_caption_item_class>& item, int32_t text_id) {
    static const char name[] = "record_markup_wizard_step";
    wizard_master_base_class* master = the_wizard_master();
    // Does nothing unless the recording flag is exactly 1, so tools can call this after each
    // commit without asking about the wizard themselves.
    if (!master || master->recording_flag != 1 || !item) return;
    // The item writes its attributes as name and value records into this list. They are then
    // copied onto one XML element named after the item's type, and the element's text becomes the
    // step's first parameter.
    norva_list_class attributes;
    item->write_xml_attributes(attributes);
    dare_dom_element element;
    norva_string_class text;
    if (element.initialize(item->get_xml_type_name()) == 0) {
        for (norva_listable_class* node = attributes.first(); node; node = node->next()) {
            // The walk can end at the list's sentinel as well as at null, and the sentinel carries
            // no record, so it must not reach the element.
            if (node == attributes.sentinel()) break;
            if (norva_name_value_class* a = norva_ref_list_element<norva_name_value_class>(node))
                element.set_attribute(a->name.c_str(), a->value.c_str());
        }
        element.write_to_text(text);
    } else {
        // The failure is only logged. The step is still recorded below, with the text left as it
        // was constructed.
        norva_log_error() << name << ": could not make the element of " << item->get_xml_type_name()
                          << norva_log_eol;
    }
    // Runs on both paths, since the records were put in the list before the element was tried. The
    // text no longer depends on them.
    xml_attribute_list_clear(attributes);
    // The step of the action registered as "markup" (the wizard mode's
    // markup_wizard_class); without one the master names the unregistered
    // action.
    wizard_change_ref step;
    const int index = master->find_registered_action("markup");
    if (index >= 0 && master->create_change(index, step) == 0 && step) {
        // The order is fixed: parameter 0 is the XML text and parameter 1 the tool's text id, for
        // example 1601 for a caliper.
        step->parameters[0].set_string(text);
        step->parameters[1].set_integer(text_id);
    }
    master->record_action(step, 0);
}

// --- binding and overlay 3 -----------------------------------------------------------

int display_markup_class::create_image_objects(const widget_image_ref& cell, int32_t screen_format) {
    static const char name[] = "display_markup_class::create_image_objects";
    // The members are filled one after the other as each lookup succeeds. After a -1 the earlier
    // ones belong to the new cell and the later ones keep what they held, so only a result of 0
    // means that cell, image, displayable and canvas belong together.
    selected_widget_image = cell;
    // Refuses a null cell too, which the calls through cell below rely on.
    if (get_displayable(cell) != 0) {
        norva_log_debug() << name << ": no displayable.  Can't draw." << norva_log_eol;
        return -1;
    }
    image_tree_ref image;
    if (cell->get_associated_image(image) != 0 || !image) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    selected_image = image;
    norva_ref_ptr<displayable_image_class> shown;
    if (image->get_displayable_by_screen_format(shown, screen_format) != 0 || !shown) {
        norva_log_error() << name << ": could not get displayable" << norva_log_eol;
        return -1;
    }
    displayable = shown;
    norva_ref_ptr<NTnorvaImageCanvas> c;
    if (cell->get_image_display_widget(c) != 0 || !c) {
        norva_log_error() << name << ": could not get image display widget" << norva_log_eol;
        return -1;
    }
    canvas = c;
    return 0;
}

// Turns a canvas point into a stored-image pixel and readies overlay 3 for a new shape. It needs a
// binding made by create_image_objects. The unnamed first argument is the screen, which is not
// used here.
int display_markup_class::prepare_image_for_draw(int32_t, int32_t x, int32_t y, int32_t& x_out, int32_t& y_out) {
    static const char name[] = "display_markup_class::prepare_image_for_draw";
    if (!selected_image || !canvas) {
        norva_log_error() << name << ": no image bound" << norva_log_eol;
        return -1;
    }
    // An image without markup gets an empty list now, so there is one to append to when the shape
    // is committed.
    if (!selected_image->get_markup_list()) selected_image->set_markup_list(new caption_class);
    int32_t w = 0, h = 0;
    canvas->widget_canvas_get_client_size(w, h);
    // Puts the overlay back to the image's own captions before the new shape is added, which makes
    // that shape the last item. No repaint is forced, as the argument is 0.
    refresh_image_captions(0);
    return canvas->canvas_point_to_unrotated_unscaled_pixel(x, y, x_out, y_out) == 0 ? 0 : -1;
}

// Rebuilds overlay 3 from the image's markup. A shape that exists only in the overlay is dropped
// by this, which cancel_drawing uses for the calibrate caliper. An unbound engine has nothing to
// show and returns 0.
int display_markup_class::refresh_image_captions(int32_t repaint) {
    if (!selected_widget_image || !canvas) return 0;
    int32_t screen = 0;
    selected_widget_image->get_image_widget_screen(screen);
    norva_ref_ptr<caption_class> shown;
    norva_ref_ptr<shown_markup_filter_base_class> filter;
    image_controller_class* controller = the_image_controller();
    if (controller && controller->get_shown_markup_filter(screen, filter) == 0 && filter && selected_image) {
        // Only a result of 1 counts as a filled list. Any other result shows no captions at all;
        // it does not fall back to the whole list, because the branch below is for the case
        // without a filter.
        if (filter->filter(selected_image.get(), shown) != 1) shown.release();
    } else if (selected_image && selected_image->get_markup_list()) {
        // Without the controller's filter the image's whole list shows; the
        // slot gets a list of its own, so a shape merged there stays out of
        // the image's list.
        shown = new caption_class(*selected_image->get_markup_list());
    }
    // An empty list rather than null goes to the overlay, so captions shown earlier are replaced
    // by nothing.
    if (!shown) shown = new caption_class;
    set_widget_caption_typed(canvas.get(), shown, markup_overlay, 1, 1, 1, 1);
    // With any other value the caller sees to the paint, as cancel_drawing does after changing
    // both overlays.
    if (repaint == 1) force_widget_redraw(canvas.get());
    return 0;
}

int display_markup_class::cancel_drawing() {
    // Wider than is_markup_in_progress: it also counts the ortho angle's pending click and its
    // stage 1. A new tool's flag belongs in this test, because without it a cancel would reset the
    // state and leave the half-drawn shape in the overlay.
    const bool drawing = caliper_in_progress || angle_drawing || angle_click_pending || profile_in_progress ||
                         eraser_in_progress || ellipse_in_progress || annotate_in_progress || arrow_in_progress ||
                         line_arrow_in_progress || calibrate_in_progress || rectangle_in_progress ||
                         freeform_in_progress || ortho_caliper_stage || ortho_angle_drawing ||
                         ortho_angle_click_pending || ortho_angle_stage == 1;
    // With nothing being drawn the overlays are left alone, but the cell is still unbound.
    if (!drawing) {
        reset_markup_state();
        return 0;
    }
    NTnorvaImageCanvas* c = canvas.get();
    // The eraser draws only handle squares in overlay 2. The last item of overlay 3 is then a
    // committed caption, so this case must return before the removal further down.
    if (eraser_in_progress) {
        if (c) {
            set_widget_caption_cleared(c, handle_overlay);
            force_widget_redraw(c);
        }
        reset_markup_state();
        return 0;
    }
    if (c) {
        // The handle overlay is emptied for these three shapes only; the others leave overlay 2 as
        // it is.
        if (ellipse_in_progress || caliper_in_progress || profile_in_progress) set_widget_caption_cleared(c, handle_overlay);
        if (calibrate_in_progress) {
            refresh_image_captions(0);
        } else {
            // The shape being drawn is the last item of the overlay: with 4 items, index 3 goes. A
            // count of 0 skips the removal, which would otherwise be asked for index -1.
            const int32_t n = count_markup_overlay_items(c);
            if (n > 0) destroy_widget_caption_item(c, markup_overlay, n - 1, 1);
        }
        force_widget_redraw(c);
    }
    // Has to come last, since it clears the flags tested above and releases the canvas that c
    // points to.
    reset_markup_state();
    return 0;
}

// Covers shapes that are stretched by pointer moves. Text, plain arrows and an angle's pending
// click are left to is_markup_in_progress.
int display_markup_class::is_drawing_in_progress() const {
    return (caliper_in_progress || calibrate_in_progress || angle_drawing || ellipse_in_progress ||
            eraser_in_progress || rectangle_in_progress || freeform_in_progress || line_arrow_in_progress ||
            ortho_caliper_stage || ortho_angle_drawing || profile_in_progress)
               ? 1
               : 0;
}

int display_markup_class::is_markup_in_progress() const {
    return (is_drawing_in_progress() || annotate_in_progress || arrow_in_progress || angle_click_pending) ? 1 : 0;
}

// --- measurement data and calibration ------------------------------------------------

int display_markup_class::get_image_data(ip_image_server_class* server) {
    static const char name[] = "display_markup_class::get_image_data";
    // Shows the wait cursor until the function returns by whichever path, as the destructor
    // restores the old one.
    port::afx::CWaitCursor wait;
    // The old data goes before anything can fail, so that after a -1 have_pixel_data() is false
    // and a shape is not measured with another image's pixels.
    presentation_copy.release();
    pixel_layout.release();
    pixel_data.release();
    if (!canvas) {
        norva_log_error() << name << ": image widget is None" << norva_log_eol;
        return -1;
    }
    if (!selected_image) return -1;
    // Only logged at this point. A missing displayable ends the call at the request step below.
    if (!displayable || !displayable->request)
        norva_log_debug() << name << ": The request should not be NULL for a displayed image" << norva_log_eol;
    // have_pixel_data() needs this copy. An image without a presentation LUT therefore counts as
    // having no pixel data even when the fetch succeeds and 0 is returned.
    if (selected_image->get_presentation_lut())
        presentation_copy = selected_image->get_presentation_lut()->presentation_lut_class_copy();
    if (is_reconstructed(*selected_image)) {
        data_mode = 0;
        norva_ref_ptr<presentation_lut_class> shown;
        if (canvas->canvas_get_pixel_data(pixel_data, pixel_layout, shown, data_mode) != 0) {
            norva_log_error() << name << ": could not get mpr image data" << norva_log_eol;
            return -1;
        }
        return 0;
    }
    data_mode = 0;
    norva_ref_ptr<ip_image_server_request_class> full;
    // Makes a request of its own from the displayed one. The tests run left to right, so the
    // displayable is known to exist when its request is read.
    if (!server || !displayable || request_image_frame_clamped(displayable->request.get(), 7, full) != 0 || !full) {
        norva_log_error() << name << ": couldn't generate request for full size image" << norva_log_eol;
        return -1;
    }
    // The result is read straight after this call, so the GUI thread waits here for the pixels.
    server->fetch_now(full.get());
    norva_ref_ptr<ip_returned_data_class> data;
    norva_ref_ptr<base_memory_class> buffer;
    int32_t index = 0, problem = 0;
    full->get_returned_buffer_frame(&data, &buffer, &index, &problem);
    if (!data || !buffer) {
        norva_log_error() << name << ": no returned data class from fetch request" << norva_log_eol;
        // Each return after the fetch forgets the request first. A new early return added below
        // must do the same, or the server keeps the request.
        server->forget_request(full.get());
        return -1;
    }
    norva_ref_ptr<pixel_info_class> layout;
    returned_data_to_pixel_info(full.get(), data.get(), layout);
    series_tree_ref series;
    // The series itself is not used further. The lookup serves as a check that refuses an image
    // without a series parent.
    if (get_series_parent(selected_image, series) != 0) {
        norva_log_error() << name << ": could not get series parent" << norva_log_eol;
        server->forget_request(full.get());
        return -1;
    }
    // A reported problem does not stop the measurement; the buffer is used as it came.
    if (problem) norva_log_info() << name << ": problem with image. Proceed." << norva_log_eol;
    // Layout, buffer and index are stored together only after all checks have passed, so they
    // describe the same fetch.
    pixel_layout = layout;
    pixel_data = buffer;
    data_mode = index;
    server->forget_request(full.get());
    return 0;
}

int display_markup_class::get_image_calibration(double& pixel_x, double& pixel_y, int32_t& units,
                                                 int32_t& precision, int32_t& source, const image_tree_ref& image,
                                                 const norva_string_class& user) {
    norva_ref_ptr<calibrate_image_scale_class> store;
    // The image is tested before the store because it is dereferenced in the call below. Otherwise
    // the result is the store's own.
    if (!image || calibrate_image_scale_class::get_instance(store) != 0 || !store) return -1;
    return store->get_calibration(pixel_x, pixel_y, units, precision, source, *image, user.c_str());
}

int display_markup_class::get_calibration(double& pixel_x, double& pixel_y, int32_t& units, int32_t& precision,
                                          int32_t& source, const norva_string_class& user) {
    static const char name[] = "display_markup_class::get_calibration";
    if (get_image_calibration(pixel_x, pixel_y, units, precision, source, selected_image, user) != 0) {
        norva_log_error() << name << ": could not get_calibration" << norva_log_eol;
        return -1;
    }
    return 0;
}

void display_markup_class::give_calibration(caption_calibrated_item_class& item) {
    // Starting values for the lookup. When it fails the item's scale is not set at all, so 1.0 by
    // 1.0 never reaches the item from here.
    double px = 1.0, py = 1.0;
    int32_t units = 0, precision = 3, source = 0;
    if (get_calibration(px, py, units, precision, source, owner_name) == 0)
        item.set_scale(static_cast<float>(px), static_cast<float>(py), units, precision);
    // Set in both cases: after a failed lookup the item gets 0, or whatever source the lookup had
    // written by then.
    item.set_calibration_source(source);
}

// Without a bound image the flag is 0, the same as the value given before any image is chosen.
int32_t display_markup_class::ct_flag() const { return selected_image ? image_ct_flag(*selected_image) : 0; }

// --- accessors -----------------------------------------------------------------------

int display_markup_class::get_ortho_caliper_constrained_point(int32_t index, int32_t& x, int32_t& y) const {
    // Without an item x and y keep the caller's values, so they need to be set before the call.
    if (!ortho_caliper_item) return 0;
    return ortho_caliper_item->get_line_point(index, x, y);
}

int display_markup_class::get_selected_widget_image(widget_image_ref& out) const {
    if (!selected_widget_image) {
        norva_log_error() << "display_markup_class::get_selected_widget_image: selected widget image is NULL "
                          << norva_log_eol;
        return -1;
    }
    // Hands out a reference to the bound cell, not a copy. On -1 out keeps its former value, as it
    // does in the two getters that follow.
    out = selected_widget_image;
    return 0;
}

int display_markup_class::get_selected_image(image_tree_ref& out) const {
    if (!selected_image) {
        norva_log_error() << "display_markup_class::get_selected_image: selected image is NULL " << norva_log_eol;
        return -1;
    }
    out = selected_image;
    return 0;
}

int display_markup_class::get_markup_text_list(norva_ref_ptr<markup_text_list_class>& out) const {
    if (!canned_text_list) {
        norva_log_error() << "display_markup_class::get_markup_text_list: markup text list NULL " << norva_log_eol;
        return -1;
    }
    out = canned_text_list;
    return 0;
}

int display_markup_class::set_markup_text_list(const norva_string_class& user, const norva_string_class& modality,
                                               std::vector<norva_string_class>& out) {
    static const char name[] = "display_markup_class::set_markup_text_list";
    // An existing list object is switched to the new user and modality instead of being replaced,
    // so holders of a reference from get_markup_text_list follow the change.
    if (canned_text_list)
        canned_text_list->set_user_and_modality(user, modality);
    else
        canned_text_list = new markup_text_list_class(user, modality);
    // Must follow the choice of user and modality, and get_textlist reads what this call has
    // built. On failure the list object stays current.
    if (canned_text_list->create_markup_text_list() != 0) {
        norva_log_error() << name << ": could not get markup text for " << owner_name << ", modality " << modality
                          << norva_log_eol;
        return -1;
    }
    if (canned_text_list->get_textlist(out) != 0) {
        norva_log_error() << name << ": could not get textlist " << norva_log_eol;
        return -1;
    }
    return 0;
}

int display_markup_class::set_pasted_string(norva_string_class text) {
    // Only a null text pointer is refused, and the string pasted before then stays in force.
    if (!text.c_str()) {
        norva_log_error() << "display_markup_class::set_pasted_string: could not set pasted string" << norva_log_eol;
        return -1;
    }
    pasted_text = text;
    return 0;
}

int display_markup_class::set_pasted_font(norva_string_class font) {
    if (!font.c_str()) {
        norva_log_error() << "display_markup_class::set_pasted_font: could not set pasted font type" << norva_log_eol;
        return -1;
    }
    pasted_font_name = font;
    return 0;
}

int display_markup_class::get_pasted_font(norva_string_class& out) const {
    if (pasted_font_name.empty()) {
        norva_log_debug() << "display_markup_class::get_pasted_font: could not get pasted font type" << norva_log_eol;
        return -1;
    }
    out = pasted_font_name;
    return 0;
}

int display_markup_class::get_pasted_font_size(int32_t* out) const {
    // The setter stores any number, so the test is made here. The initial 0 counts as no size set.
    // A null out just asks whether there is one.
    if (pasted_font_size <= 0) return -1;
    if (out) *out = pasted_font_size;
    return 0;
}

int display_markup_class::get_pasted_font_orientation(int32_t* out) const {
    // Both limits are allowed: 3600 is returned, 3601 gives -1. Unlike the font size, the initial
    // 0 is a valid value here and is returned as such.
    if (pasted_font_orientation < -3600 || pasted_font_orientation > 3600) return -1;
    if (out) *out = pasted_font_orientation;
    return 0;
}

// --- the attribute list helpers ------------------------------------------------------

int xml_attribute_list_pop(norva_list_class& list, norva_ref_ptr<norva_name_value_class>& out) {
    // The result is true while a record was taken and false once the list is empty, which ends the
    // loop in xml_attribute_list_clear.
    return norva_ref_list_pop_front<norva_name_value_class>(list, out);
}

void xml_attribute_list_clear(norva_list_class& list) {
    // One reference is used for all records and released in each turn, so no record is still held
    // when the loop ends.
    norva_ref_ptr<norva_name_value_class> record;
    while (xml_attribute_list_pop(list, record)) xml_attribute_ptr_release(record);
}

void xml_attribute_ptr_release(norva_ref_ptr<norva_name_value_class>& record) { record.release(); }

void ptr_list_delete_nodes(norva_list_class& list) {
    while (norva_listable_class* node = list.remove_first()) delete node;
}

void pointer_list_release(norva_ref_ptr<norva_list_class>& list) {
    // A count of 1 means the caller is the last holder, and only then are the nodes freed; with 2
    // the other holder keeps a filled list. This comes before the release, which may destroy the
    // list itself.
    if (list && list->ref_count() == 1) ptr_list_delete_nodes(*list);
    list.release();
}

bool pair_list_pop_front(std::vector<std::pair<void*, int32_t>>& list, std::pair<void*, int32_t>& out) {
    if (list.empty()) return false;
    // Copied before the erase, which invalidates the front element. The pointer in the pair is
    // passed on, not freed, and out is untouched when the list is empty.
    out = list.front();
    // Erasing at the front moves all remaining pairs down by one, so emptying a long list this way
    // costs time that grows with the square of its length.
    list.erase(list.begin());
    return true;
}
