// The orthopaedic template tool, operating mode 92 (feature 2222): implant
// templates laid over a calibrated image, moved, turned, mirrored and
// exchanged with the mouse and through the implant-manager control that
// its small topmost window hosts. The mode owns no implants: it works on
// the implant list of the image it took last (the current image) and draws
// them as caption 7 of that image's canvas, the rotation pivot as caption
// 2. Every change sets the image's implants-changed flag and tells the save
// tracking (study ref, 118). GUI thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "markup/templates/ortho_overlay.h"
#include "tools/modes/controller_mode.h"
#include "tools/wrappers/implant_manager.h"

class NTnorvaImageCanvas;

enum {
    ORTHO_TEMPLATE_MODE = 92,
    ORTHO_TEMPLATE_FEATURE = 2222,
    ORTHO_TEMPLATE_DIALOG = 148,
    ORTHO_IMPLANT_MANAGER_ID = 10123,
    // The save tracking's kind for implants.
    ORTHO_IMPLANTS_CHANGE_KIND = 118,
    // Canvas caption slots: the implants with their labels, and the pivot.
    ORTHO_IMPLANTS_CAPTION = 7,
    ORTHO_PIVOT_CAPTION = 2,
    ORTHO_TRANSLATE = 0,
    ORTHO_ROTATE = 1,
};

using ortho_overlay_ref = norva_ref_ptr<orthopedic_vector_overlay_class>;

// One wheel step: a quarter degree, in radians.
extern const double k_ortho_wheel_step;

// The pivot square's half side in stored pixels: a two-hundredth of the
// larger canvas side scaled down by the magnification, never below the
// band's minimum (a magnification not above 0 gives the minimum).
int32_t ortho_pivot_radius(int32_t width, int32_t height, float magnification);
// A calibration in the markup's units made millimetres a pixel: cm (2)
// times 10, inch (3) times 25.4, others kept.
void ortho_calibration_in_mm(int32_t units, double& x, double& y);
// The layers a new implant shows: each character of text a layer (a
// non-digit 0); for an empty text the first available of 4, 5, 3, 6, 2, 7,
// 1, 8, 0, 9.
std::vector<int32_t> ortho_new_implant_layers(const char* text, const int32_t availability[HPGL_PEN_COUNT]);
// An angle brought into [0, 2 pi).
double ortho_angle_in_range(double angle);
// The turn of a pointer moving from previous to now about pivot (stored
// pixels), by the truncated differences: false when either point lies on
// the pivot.
bool ortho_pointer_turn(double previous_x, double previous_y, double now_x, double now_y, double pivot_x,
                        double pivot_y, double& angle);
// The head-marker snap's indexes stepped by one press (direction 1 forward):
// target wraps over targets and carries into own, which wraps over owns.
void ortho_step_snap_indexes(int32_t direction, int32_t owns, int32_t targets, int32_t& own, int32_t& target);

class ortho_template_class : public controller_mode_dialog_class {
public:
    enum { IDD = ORTHO_TEMPLATE_DIALOG };
    ortho_template_class();
    ~ortho_template_class() override;

    int start_mode(int32_t mode) override;
    int reset_mode() override;
    int stop_mode() override;
    int mode_change(int32_t new_base, int32_t new_current, int32_t old_base, int32_t old_current) override;
    int image_right_up(int32_t x, int32_t y, int32_t uid) override;
    int image_left_up(int32_t x, int32_t y, int32_t uid) override;
    int image_left_down(int32_t x, int32_t y, int32_t uid) override;
    int image_middle_up(int32_t x, int32_t y, int32_t uid) override;
    int image_mouse_move(int32_t x, int32_t y, int32_t uid) override;

    // --- the image the mode works on
    // The verified cell, its image and canvas: 0 or -1 (logged).
    int validate_widget_id_and_get_current_image(int32_t uid, widget_image_ref& cell, image_tree_ref& image,
                                                 norva_ref_ptr<NTnorvaImageCanvas>& canvas);
    // Millimetres a pixel; -1 for a cell that cannot be had or an image
    // without calibration.
    int get_calibration(int32_t uid, double& pixel_width, double& pixel_height);
    int Send_implants_need_to_be_saved_message(int32_t screen);
    int OnBailImplantDialog();
    int OnImageMouseWheel(int32_t x, int32_t y, int32_t uid, int32_t amount);
    int set_active_implant_to_last_in_list(int32_t uid);
    void clear_selected_implants() { selected_implants.clear(); }
    void set_pivot_to_implant_position(NTnorvaImageCanvas* canvas, orthopedic_vector_overlay_class& implant);

    // --- drawing
    int redraw_overlay(image_tree_class& image, NTnorvaImageCanvas* canvas);
    int draw_square_at_point(NTnorvaImageCanvas* canvas, int32_t x, int32_t y, int32_t show);
    void draw_box_around_image(int32_t uid);
    // The cursor id sent (0 for none), for the tests.
    int32_t update_image_cursor();

    // --- manipulation
    void translate_selected_implants(int32_t dx, int32_t dy, NTnorvaImageCanvas* canvas);
    void set_implant_position_from_canvas_point(double x, double y, orthopedic_vector_overlay_class& implant,
                                                NTnorvaImageCanvas* canvas);
    void rotate_selected_implants(int32_t x, int32_t y, NTnorvaImageCanvas* canvas);
    void rotate_implant_towards_point(int32_t x, int32_t y, orthopedic_vector_overlay_class& implant,
                                      NTnorvaImageCanvas* canvas);
    void step_rotate_selected_implants(NTnorvaImageCanvas* canvas, int32_t amount);
    void step_rotate_implant(NTnorvaImageCanvas* canvas, orthopedic_vector_overlay_class& implant, int32_t amount);
    void validate_rotation_angle(orthopedic_vector_overlay_class& implant);
    void goto_next_component_for_selected_implants(int32_t uid, int32_t amount);
    void goto_next_component_for_implant(int32_t uid, orthopedic_vector_overlay_class& implant, int32_t amount);
    int load_template(int32_t component, orthopedic_vector_overlay_class& implant);
    void peform_smooth_rotation(int32_t uid, double angle);

    // --- the control's events
    port::win::BOOL OnRequestDataImplantManager1(port::win::LONG request);
    port::win::BOOL OnSelectImplantImplantManager1(port::win::LONG row, port::win::LONG selected);
    port::win::BOOL OnAddImplantImplantManager1(port::win::LONG component, const char* layers, port::win::LONG style);
    port::win::BOOL OnSetManipulationModeImplantManager1(port::win::LONG mode);
    port::win::BOOL OnMoveLabelModeImplantManager1(port::win::LONG on);
    port::win::BOOL OnSetLayerImplantManager1(port::win::LONG layer, port::win::LONG on);
    port::win::BOOL OnAlignImageToImplantImplantManager1();
    port::win::BOOL OnResetImplantToOriginalCoordinatesImplantManager1();
    port::win::BOOL OnDeleteImplantImplantManager1();
    port::win::BOOL OnRotateImplantImplantManager1(float value);
    port::win::BOOL OnMoveImplantImplantManager1(port::win::LONG dx, port::win::LONG dy);
    port::win::BOOL OnFlipImplantImplantManager1();
    port::win::BOOL OnGotoNextComponentInModelImplantManager1(port::win::LONG amount);
    port::win::BOOL OnSetStyleImplantManager1(port::win::LONG style);
    port::win::BOOL OnCloseImplantManager1(port::win::LONG a, port::win::LONG b, port::win::LONG c);
    port::win::BOOL OnInterfaceSaverEvent2ImplantManager1(port::win::LONG direction, port::win::LONG a, port::win::LONG b);

    // --- filling the control
    int populate_control_with_implant_data_and_set_active_implant(int32_t uid);
    void refresh_control_with_info_from_selected_implants(int32_t uid);
    void refresh_control_row_for_implant(orthopedic_vector_overlay_class& implant, int32_t row);
    void set_selected_implants_into_control(int32_t uid);
    void notify_control_guarded();
    static void get_empty_layers_text(orthopedic_vector_overlay_class& implant, norva_string_class& text);

    C_Implant_manager& manager() { return implant_manager; }
    const std::vector<ortho_overlay_ref>& selected() const { return selected_implants; }
    static int32_t& boxed_widget();
    static norva_string_class& control_user_id();

    int32_t own_marker_index = -1;
    int32_t target_marker_index = -1;
    int32_t markup_was_shown = 1;
    int32_t mode_active = 0;
    int32_t control_update_busy = 0;
    int32_t calibration_refused = 0;
    std::vector<ortho_overlay_ref> selected_implants;
    int32_t image_screen = -1;
    int32_t manipulation_mode = ORTHO_TRANSLATE;
    int32_t pivot_x = 0, pivot_y = 0;
    int32_t last_mouse_x = 0, last_mouse_y = 0;
    // The last pointer point of a turning drag, stored pixels; -1 unset.
    struct {
        double x = -1.0, y = -1.0;
    } previous_rotation_point;
    int32_t implants_changed = 0;
    int32_t left_button_down = 0;
    int32_t control_refresh_depth = 0;
    int32_t label_drag = 0;
    int32_t label_x = 0, label_y = 0;
    int32_t label_block_height = 0, label_block_width = 0;
    norva_string_class last_user_id;
    int32_t current_widget = -1;
    int32_t last_event_widget = -1;
    // The uncalibrated image's refusal; unset, the station's message box.
    std::function<void(int32_t screen, const char* message)> refusal_box;

protected:
    void DoDataExchange(port::afx::CDataExchange* dx) override;
    port::win::BOOL OnInitDialog() override;
    void OnDestroy();
    void OnOK() override {}
    void OnCancel() override {}
    DECLARE_EVENTSINK_MAP()
    DECLARE_MESSAGE_MAP()

private:
    // The current image verified; false (nothing changed) when it cannot be.
    bool current(widget_image_ref& cell, image_tree_ref& image, norva_ref_ptr<NTnorvaImageCanvas>& canvas);
    // A change to the current image's implants recorded.
    void mark_changed(image_tree_class& image);
    port::win::BOOL acknowledge();
    bool is_selected(const orthopedic_vector_overlay_class* implant) const;
    void unset_rotation_point() { previous_rotation_point.x = previous_rotation_point.y = -1.0; }
    void toggle_implant_buttons(int32_t flag);
    int set_implants_shown(int32_t value);

    C_Implant_manager implant_manager;
};

// Makes the tool at start-up, hidden, and enters its keys into the
// controller-mode map: 0 or -1.
int make_ortho_template_dialog(port::afx::CWnd* parent);
