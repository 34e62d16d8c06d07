// The markup drawing engine behind the annotation tools: one object of the
// process, bound while a shape is drawn to the image cell it began on. It
// turns canvas points into stored-image pixels, shows the shape being drawn
// at the end of caption overlay 3 of the cell's canvas, measures it with the
// image's calibration and pixels, and commits it to the image's markup list
// with an undo entry and, while a wizard is recorded, a "markup" step. It
// also draws the handle squares of the image's captions in overlay 2 and
// finds the handle nearest the pointer. The tool modes call a select on each
// left-button release and a motion on each move. GUI thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "display/canvas/image_canvas.h"
#include "display/controller/image_controller.h"
#include "display/controller/markup_engine.h"
#include "display/widgets/widget_image.h"
#include "imaging/pixels/pixel_info.h"
#include "imaging/presentation/presentation_record.h"
#include "imaging/server/ip_image_server.h"
#include "markup/captions/caption_angle.h"
#include "markup/captions/caption_arrows.h"
#include "markup/captions/caption_caliper.h"
#include "markup/captions/caption_ellipse.h"
#include "markup/captions/caption_freeform.h"
#include "markup/captions/caption_list.h"
#include "markup/captions/caption_ortho_caliper.h"
#include "markup/captions/caption_profile.h"
#include "markup/captions/caption_rectangle.h"
#include "markup/captions/caption_spline.h"
#include "markup/captions/caption_text.h"
#include "study/displayable_image.h"
#include "study/image_tree.h"
#include "study/series_tree.h"
#include "study/study_tree.h"
#include "tools/markup/markup_text_list.h"

// Wizard text ids of the tools' steps.
enum markup_step_text {
    MARKUP_STEP_ANGLE = 1525,
    MARKUP_STEP_ELLIPSE = 1526,
    MARKUP_STEP_LINE_ARROW = 2390,
    MARKUP_STEP_ARROW = 1528,
    MARKUP_STEP_FREEFORM = 1529,
    MARKUP_STEP_ANNOTATE = 1532,
    MARKUP_STEP_RECTANGLE = 1535,
    MARKUP_STEP_CALIPER = 1601,
    MARKUP_STEP_ORTHO_CALIPER = 2400,
    MARKUP_STEP_PROFILE = 3045,
};

class display_markup_class : public markup_engine_interface_class {
public:
    display_markup_class();
    ~display_markup_class() override;
    display_markup_class(const display_markup_class&) = delete;
    display_markup_class& operator=(const display_markup_class&) = delete;

    // Ends every drawing; completed flags, owner, canned list and the pasted
    // text settings stay.
    void reset_markup_state();
    // Another name the modes know reset_markup_state by.
    void clear_working_state() { reset_markup_state(); }
    int get_squares_drawn() const { return squares_drawn; }

    // --- binding, overlay 3, cancel, data and calibration ---
    int create_image_objects(const widget_image_ref& cell, int32_t screen_format);
    int prepare_image_for_draw(int32_t screen, int32_t x, int32_t y, int32_t& x_out, int32_t& y_out);
    int refresh_image_captions(int32_t repaint);
    int refresh_selected_image_captions(int32_t repaint) { return refresh_image_captions(repaint); }
    int cancel_drawing();
    int cancel_markup() { return cancel_drawing(); }
    int get_image_data(ip_image_server_class* server);
    int get_calibration(double& pixel_x, double& pixel_y, int32_t& units, int32_t& precision, int32_t& source,
                        const norva_string_class& user);
    static int get_image_calibration(double& pixel_x, double& pixel_y, int32_t& units, int32_t& precision,
                                     int32_t& source, const image_tree_ref& image, const norva_string_class& user);
    int is_drawing_in_progress() const;
    int is_markup_in_progress() const;

    // --- accessors of the tool modes ---
    int get_angle_completed() const { return angle_completed; }
    int set_angle_completed(int32_t v) { return angle_completed = v, 0; }
    int set_ortho_caliper_completed(int32_t v) { return ortho_caliper_completed = v, 0; }
    int get_ortho_caliper_completed() const { return ortho_caliper_completed; }
    int set_ortho_angle_completed(int32_t v) { return ortho_angle_completed = v, 0; }
    int get_ortho_angle_completed() const { return ortho_angle_completed; }
    int get_ortho_caliper_stage() const { return ortho_caliper_stage; }
    int get_ortho_caliper_constrained_point(int32_t index, int32_t& x, int32_t& y) const;
    int set_ellipse_completed(int32_t v) { return ellipse_completed = v, 0; }
    int get_ellipse_completed() const { return ellipse_completed; }
    int get_rectangle_completed() const { return rectangle_completed; }
    int set_rectangle_completed(int32_t v) { return rectangle_completed = v, 0; }
    int get_freeform_completed() const { return freeform_completed; }
    int set_ellipse_measurement(int32_t v) { return ellipse_measurement = v, 0; }
    int get_ellipse_measurement(int32_t& out) const { return out = ellipse_measurement, 0; }
    int set_freeform_measurement(int32_t v) { return freeform_measurement = v, 0; }
    int get_freeform_measurement(int32_t& out) const { return out = freeform_measurement, 0; }
    int get_rectangle_measurement(int32_t& out) const { return out = rectangle_measurement, 0; }
    int get_markup_edit_handle() const { return markup_edit_handle; }
    int set_markup_edit_handle(int32_t v) { return markup_edit_handle = v, 0; }
    int set_edit_handle(int32_t v) { return set_markup_edit_handle(v); }
    int get_markup_edit_caption() const { return markup_edit_caption; }
    int set_magnification_level(float v) { return magnification_level = v, 0; }
    int set_magnification(float v) { return set_magnification_level(v); }
    float get_magnification_level() const { return magnification_level; }
    // The pixel server of the tools whose select is not handed one (the
    // profile): the image controller's unless one is set here.
    void set_image_server(ip_image_server_class* server) { image_server = server; }
    ip_image_server_class* get_controller_image_server() const;
    int set_owner_name(norva_string_class v) { return owner_name = v, 0; }
    int set_user_id(norva_string_class v) { return set_owner_name(v); }
    const norva_string_class& get_owner_name() const { return owner_name; }
    int get_angle_stage() const { return angle_stage; }
    int get_ellipse_stage() const { return ellipse_stage; }
    int get_square_radius() const { return square_radius; }
    float get_calibration_distance() const { return calibration_distance; }
    int get_calibration_measured() const { return calibration_measured; }
    int get_freeform_in_progress() const { return freeform_in_progress; }
    int get_selected_widget_image(widget_image_ref& out) const;
    int get_selected_image(image_tree_ref& out) const;

    // --- the tools ---
    int perform_caliper_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t screen_format,
                               float magnification);
    int perform_caliper_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell);
    int perform_profile_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t screen_format,
                               float magnification);
    int perform_profile_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t wheel);
    int perform_ortho_caliper_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell,
                                     int32_t screen_format, float magnification);
    int perform_ortho_caliper_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell);
    int perform_angle_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t screen_format,
                             float magnification, int32_t rotation_variant);
    int perform_angle_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t rotation_variant);
    int perform_ortho_angle_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t screen_format,
                                   float magnification, int32_t rotation_variant);
    int perform_ortho_angle_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell,
                                   int32_t rotation_variant);
    int perform_freeform_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t screen_format,
                                ip_image_server_class* server, float magnification, int32_t measure);
    int perform_freeform_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell);
    int remove_last_point();
    int accept_freeform();
    int get_freeform_point_count() const;
    int perform_rectangle_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t screen_format,
                                 ip_image_server_class* server, float magnification, int32_t measure);
    int perform_rectangle_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t measure);
    int perform_ellipse_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t screen_format,
                               ip_image_server_class* server, float magnification, int32_t measure);
    int perform_ellipse_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell);
    int perform_annotate_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t screen_format);
    int perform_annotate_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, float magnification);
    int perform_arrow_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t screen_format);
    int perform_arrow_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, float magnification);
    float calculate_arrow_magnitude();
    int perform_line_arrow_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t screen_format,
                                  float magnification, int32_t weight, const char* text);
    int perform_line_arrow_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell);

    // --- text settings ---
    int set_pasted_string(norva_string_class text);
    int set_pasted_font(norva_string_class font);
    int get_pasted_font(norva_string_class& out) const;
    int set_pasted_font_size(int32_t v) { return pasted_font_size = v, 0; }
    int get_pasted_font_size(int32_t* out) const;
    int set_pasted_font_orientation(int32_t v) { return pasted_font_orientation = v, 0; }
    int get_pasted_font_orientation(int32_t* out) const;
    int get_markup_text_list(norva_ref_ptr<markup_text_list_class>& out) const;
    void set_markup_text_list(const norva_ref_ptr<markup_text_list_class>& list) { canned_text_list = list; }
    // Makes the list of the user and modality current, reads it and copies
    // its texts to out: 0, or -1.
    int set_markup_text_list(const norva_string_class& user, const norva_string_class& modality,
                             std::vector<norva_string_class>& out) override;

    // --- handles ---
    int square_draw(int32_t draw, norva_ref_ptr<caption_class> captions, norva_string_class owner, int32_t no_redraw);
    int draw_all_squares(int32_t draw, norva_string_class owner, int32_t no_redraw);
    int draw_last_caption_squares(int32_t draw, norva_string_class owner, int32_t no_redraw);
    int find_and_warp_to_closest_handle(int32_t x, int32_t y, int32_t& handle_out, int32_t& caption_out,
                                        int32_t last_only, norva_string_class owner);
    // The search of the hit test, on stored pixel (x, y): the nearest handle
    // of the captions the owner takes, ties to the lower caption, then the
    // lower handle; caption -1 when none has a handle. 0, or -1.
    static int find_closest_handle(const char* name, caption_class& list, int32_t x, int32_t y, int32_t last_only,
                                   const norva_string_class& owner, int32_t& caption_out, int32_t& handle_out,
                                   caption_point_f& point_out);
    int create_caption_squares(norva_string_class owner);
    static int get_control_point(const norva_ref_ptr<base_caption_item_class>& item, int32_t& x_out, int32_t& y_out);
    // The handles of one caption in handle order (kinds without handles:
    // none); -1 when its points cannot be read. Rotation handles of
    // rectangles are marked in large.
    static int caption_handles(const char* name, base_caption_item_class& item, std::vector<caption_point_f>& out,
                               std::vector<uint8_t>* large);

    // --- editing by handle drags ---
    // The first move with the button held takes the nearest handle (the
    // cursor jumps onto it) and records one undo entry; each further move
    // changes the held caption in the image's list; the release finishes
    // the region statistics. The owner filter (empty: anyone's) ignores case.
    int start_markup_edit(int32_t x, int32_t y, widget_image_ref cell, int32_t last_only, norva_string_class owner);
    int perform_edit_motion(int32_t x, int32_t y, widget_image_ref cell, int32_t last_only, norva_string_class owner);
    int perform_edit_completed(widget_image_ref cell);

    // --- calibration ---
    // The calibrate tool's two clicks and drag: a caliper scaled by the
    // image's Pixel Aspect Ratio (x by its second part, y by its first).
    // The sixth argument is the dialog's unit, which the tool ignores.
    int perform_calibrate_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t screen_format,
                                 int32_t unused);
    int perform_calibrate_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell);
    // The user's calibration of the selected image's modality and station
    // from the caliper: the store's result.
    int accept_calibrate_text(int32_t unused, int32_t unit, float distance);
    // The images' own calibration (distance 0 removes it); unit 0 (none),
    // no caliper, a calibrated or zero-length caliper are refused.
    int accept_user_image_calibrate_text(const image_tree_ref& image, int32_t unit, float distance);
    int accept_user_image_calibrate_text(const series_tree_ref& series, int32_t unit, float distance);
    int accept_user_image_calibrate_text(const study_tree_ref& study, int32_t unit, float distance);
    // The header's Modality without blanks in capitals and its Station Name
    // without trailing blanks, as the user calibrations key them; both
    // empty without a header.
    static void modality_and_station(const image_tree_ref& image, norva_string_class& modality,
                                     norva_string_class& station);
    // The calibrate tool's edit flag: raised when its caliper is complete.
    int set_calibration_measured(int32_t v) { return calibration_measured = v, 0; }
    // The image's Pixel Aspect Ratio, 1\1 when missing or not two lengths;
    // -1 with fewer than two values.
    static int pixel_aspect_ratio(const char* name, const image_tree_ref& image, double& vertical,
                                  double& horizontal);

    // --- erasing ---
    // The eraser's click: one caption erased at once, several shown by
    // handles for the next click to erase the nearest. The owner filter
    // (empty: anyone's) is compared without case.
    int perform_eraser_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t screen_format,
                              norva_string_class owner);
    int erase_selected_caption(int32_t x, int32_t y, norva_string_class owner);
    int erase_only_caption(norva_string_class owner);
    int erase_last_spline_caption(image_tree_ref image, int32_t group);
    int remove_last_caption_on_image(int32_t screen, int32_t x, int32_t y, widget_image_ref cell,
                                     int32_t screen_format);
    // Whether item passes the owner filter.
    static bool owner_passes(const base_caption_item_class& item, const norva_string_class& owner);

    // --- series and spline stacks ---
    // Copies the last caption of the cell's image to every other image of
    // the series, each copy scaled by its own image: 0, or -1 (an
    // unknown kind stops it; images done keep their copies).
    int apply_current_caption_to_series(const series_tree_ref& series, const widget_image_ref& cell,
                                        int32_t screen_format, int32_t mode) override;
    int apply_current_spline_caption_to_image(const image_tree_ref& image,
                                              const norva_ref_ptr<caption_spline_class>& spline);
    // Thicknesses, contributions and the one volume of a stack of splines,
    // one per image in stack order: 0, or -1 with every spline unchanged.
    int calculate_spline_volume(int32_t screen, const std::vector<image_tree_ref>& images,
                                const std::vector<norva_ref_ptr<caption_spline_class>>& splines);
    // After an edit (erased 0) or erase (1) of spline: the group's volume on
    // every spline of it in the image's series.
    int set_spline_volumes(const image_tree_ref& image, const norva_ref_ptr<caption_spline_class>& spline,
                           int32_t erased);

    // --- undo ---
    int undo_for_new_caption(const image_tree_ref& image);
    int undo_for_erase(const image_tree_ref& image, int32_t index);
    // The entry that puts item back at index (taken out of the list already).
    int undo_for_erase_item(const image_tree_ref& image, int32_t index,
                            const norva_ref_ptr<base_caption_item_class>& item);
    int perform_markup_reset(const std::vector<image_tree_ref>& images);

    // What the shapes of the engine are shown with in the overlays.
    static const int32_t markup_overlay = 3;
    static const int32_t handle_overlay = 2;

private:
    friend class display_markup_test_access;
    // The statistics step of the region shapes.
    int rectangle_region_step(const char* name, caption_rectangle_class& item, int32_t measure, int32_t in_motion);
    int ellipse_region_step(const char* name, caption_ellipse_class& item, int32_t measure);
    // The value kind label and scaling of a region's result on item.
    void take_region_result(caption_region_item_class& item, int32_t value_kind, int32_t excluded, float mean,
                            float deviation);
    int32_t ct_flag() const;
    bool have_pixel_data() const { return presentation_copy && pixel_layout && pixel_data; }
    // Calibration and suffix on a calibrated item (step E).
    void give_calibration(caption_calibrated_item_class& item);
    // A new drawing list with item merged into overlay 3: 0, or -1 logged.
    int show_new_item(const char* name, const norva_ref_ptr<base_caption_item_class>& item);
    // item in place of the last entry of overlay 3, n from the count.
    // now 0 leaves the paint to the next paint message, so that the moves
    // of a drag that come faster than paints do not each paint the cell.
    int replace_last_item(const char* name, const norva_ref_ptr<base_caption_item_class>& item, int32_t n,
                          const char* text = ": can't replace caption, item #", int32_t now = 1);
    int motion_replace(const char* name, const norva_ref_ptr<base_caption_item_class>& item, int32_t n) {
        return replace_last_item(name, item, n, ": can't replace caption, item #", 0);
    }
    // The shared checks of a motion: 1 to go on, 0 another cell, -1 failure;
    // n the overlay 3 count.
    int motion_checks(const char* name, const widget_image_ref& cell, bool have_item, const char* missing,
                      int32_t& n);
    int same_cell_or_log(const char* name, const widget_image_ref& cell, const char* which);
    // Step C from the append on: 0, or -1 when the undo failed.
    int commit(const char* name, const norva_ref_ptr<base_caption_item_class>& item, int32_t step_text,
               int32_t mark_changed, int32_t with_undo);
    int canvas_pixel(int32_t x, int32_t y, int32_t& x_out, int32_t& y_out);
    int compute_square_radius();
    int angle_select(const char* name, int32_t x, int32_t y, const widget_image_ref& cell, int32_t screen_format,
                     float magnification, int32_t variant, bool ortho);
    int angle_motion(const char* name, int32_t x, int32_t y, const widget_image_ref& cell, int32_t variant,
                     bool ortho);
    int profile_graph(const char* name, caption_profile_class& item, float scale);
    // The region statistics of an edited caption (completion 1: image data
    // fetched anew, -1 when it cannot be): 0, or -1.
    int region_statistics(const char* name, caption_region_item_class& item, int32_t completion);
    // Deletes caption index of the selected image's list, then records the
    // undo entry that restores it (a failed deletion records none; a
    // failed entry puts the caption back): 0, or -1.
    int erase_at(const char* name, int32_t index, const norva_ref_ptr<base_caption_item_class>& item);

public:
    float calibration_distance = 0.0f;
    int32_t data_mode = 0;
    norva_ref_ptr<markup_text_list_class> canned_text_list;
    widget_image_ref selected_widget_image;
    image_tree_ref selected_image;
    norva_ref_ptr<displayable_image_class> displayable;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    norva_ref_ptr<caption_rectangle_class> rectangle_item;
    norva_ref_ptr<caption_caliper_class> caliper_item;
    norva_ref_ptr<caption_profile_class> profile_item;
    norva_ref_ptr<caption_angle_class> angle_item;
    norva_ref_ptr<caption_ellipse_class> ellipse_item;
    norva_ref_ptr<caption_text_class> text_item;
    norva_ref_ptr<caption_arrow_class> arrow_item;
    norva_ref_ptr<caption_line_arrow_class> line_arrow_item;
    norva_ref_ptr<caption_freeform_class> freeform_item;
    norva_ref_ptr<caption_ortho_caliper_class> ortho_caliper_item;
    norva_ref_ptr<caption_angle_class> ortho_angle_item;
    norva_ref_ptr<caption_class> drawing_list;
    int32_t angle_stage = -1;
    int32_t ortho_angle_stage = -1;
    int32_t ellipse_stage = -1;
    int32_t ellipse_last_x = 0;
    int32_t ellipse_last_y = 0;
    int32_t ellipse_in_progress = 0;
    int32_t angle_click_pending = 0;
    int32_t angle_drawing = 0;
    int32_t angle_completed = 0;
    int32_t caliper_in_progress = 0;
    int32_t profile_in_progress = 0;
    int32_t ortho_caliper_stage = 0;
    int32_t rectangle_in_progress = 0;
    int32_t rectangle_completed = 0;
    int32_t ellipse_completed = 0;
    int32_t freeform_completed = 0;
    int32_t calibration_measured = 0;
    int32_t calibrate_in_progress = 0;
    int32_t eraser_in_progress = 0;
    int32_t annotate_in_progress = 0;
    int32_t arrow_in_progress = 0;
    int32_t line_arrow_in_progress = 0;
    int32_t freeform_in_progress = 0;
    int32_t ortho_caliper_completed = 0;
    int32_t ortho_angle_completed = 0;
    int32_t ortho_angle_click_pending = 0;
    int32_t ortho_angle_drawing = 0;
    int32_t markup_edit_handle = -1;
    int32_t markup_edit_caption = -1;
    int32_t squares_drawn = 0;
    norva_ref_ptr<presentation_lut_class> presentation_copy;
    norva_ref_ptr<pixel_info_class> pixel_layout;
    norva_ref_ptr<base_memory_class> pixel_data;
    norva_string_class pasted_text;
    norva_string_class pasted_font_name;
    int32_t pasted_font_size = 0;
    int32_t pasted_font_orientation = 0;
    int32_t ellipse_measurement = 1;
    int32_t freeform_measurement = 1;
    int32_t rectangle_measurement = 1;
    float magnification_level = -1.0f;
    norva_string_class owner_name;
    int32_t square_radius = 3;
    int32_t edit_caption_is_region = 0;
    ip_image_server_class* image_server = nullptr;
};
typedef norva_ref_ptr<display_markup_class> display_markup_ref;

// The process's one engine, through which every tool mode reaches it; null
// until start-up makes it.
display_markup_ref& the_display_markup();
// Start-up: the image controller's maker of its markup companion makes the
// engine and publishes it (an engine made before is let go).
void install_display_markup();

// Number of items in caption overlay 3 of the canvas, counted on a copy; 0
// when the copy cannot be had.
int32_t count_markup_overlay_items(NTnorvaImageCanvas* canvas);
// While a wizard is recorded: the caption's XML element as text and the
// tool's text id as a "markup" step.
void record_markup_wizard_step(const norva_ref_ptr<base_caption_item_class>& item, int32_t text_id);
// 1 when the two point to different objects, 0 for the same one.
template <class A, class B>
int refs_differ(const norva_ref_ptr<A>& a, const norva_ref_ptr<B>& b) {
    return static_cast<const void*>(a.get()) != static_cast<const void*>(b.get()) ? 1 : 0;
}

// Process-wide arrow state: the orientation in degrees and the previous
// point of the arrow's motion, kept from one arrow to the next.
extern int32_t arrow_orientation;
extern int32_t arrow_previous_point[2];
// The new orientation from the move of the pointer from (prev_x, prev_y) to
// (x, y) in stored pixels (y down); the old one for moves along an axis and
// directions outside the four diagonal sectors.
int32_t arrow_orientation_for_move(int32_t orientation, int32_t prev_x, int32_t prev_y, int32_t x, int32_t y);
// The correction of the rotation variant: d - 90 for 0 < d <= 180, else d + 90,
// d the direction of arm 2 on the canvas in degrees (y up).
// The arrow's rotation when its end is dragged to (mx, my) from its start
// (x0, y0), image y down: 135, -135, 45, else -45.
int32_t arrow_rotation_for_end(float x0, float y0, float mx, float my);
float rotation_variant_degrees(double x2, double y2, double x3, double y3);
// The handle square's half side: larger cell side / 100, by the
// magnification, bounded below by the magnification's band.
int32_t markup_square_radius(int32_t width, int32_t height, float magnification);

// The attribute records (name, value) a caption writes itself into.
int xml_attribute_list_pop(norva_list_class& list, norva_ref_ptr<norva_name_value_class>& out);
void xml_attribute_list_clear(norva_list_class& list);
void xml_attribute_ptr_release(norva_ref_ptr<norva_name_value_class>& record);
// Unlinks and frees every node without releasing what they hold.
void ptr_list_delete_nodes(norva_list_class& list);
void pointer_list_release(norva_ref_ptr<norva_list_class>& list);
// The first (pointer, int) pair of a list of pairs, its node freed; false
// when empty.
bool pair_list_pop_front(std::vector<std::pair<void*, int32_t>>& list, std::pair<void*, int32_t>& out);
