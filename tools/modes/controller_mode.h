// The bases of the tool dialogs (controller modes). A tool is started with
// an operating mode, becomes the controller's current mode and takes the
// image cells' mouse messages while it is registered with the router; the
// next change to another current mode stops it. A base-capable tool stays
// registered while it is the base mode and ignores the mouse while another
// mode is current. Dialogs are made once and their windows on first use.
// GUI thread only.
#pragma once
#include <cstdint>

#include "display/widgets/widget_image.h"
#include "shell/seam/nt_dialog.h"
#include "study/image_tree.h"

// The records of the image mouse messages and of 1139, as their words
// carry them.
struct image_mouse_event {
    int32_t x, y, cell;
};
struct mode_change_event {
    int32_t new_base, new_current, old_base, old_current;
};

class controller_mode_skeleton_class : public messaging_dialog_class {
public:
    controller_mode_skeleton_class() = default;
    ~controller_mode_skeleton_class() override = default;

    // The skeleton's start only makes the window: 0 or -1.
    virtual int start_mode(int32_t mode);
    virtual int reset_mode() { return 0; }
    virtual int register_wizard_actions() { return 0; }
    virtual int update_widget_before_display(widget_image_ref cell, image_tree_ref image) { return 0; }
    // Keeps the template and parent, registers the wizard actions, and with
    // create_now 1 makes the window and registers with the router. 0 or -1.
    virtual int create_and_register_dialog_on_demand(uint32_t template_id, port::afx::CWnd* parent,
                                                     int32_t create_now);

    // The window from the kept template (low 16 bits) unless it exists: 0
    // or -1 (logged).
    int create_now();
    // update_widget_before_display for every cell of every screen; 0.
    int force_dialog_widgets_update();

private:
    uint32_t template_id_ = 0;
    port::afx::CWnd* parent_ = nullptr;
};

class controller_mode_dialog_class : public controller_mode_skeleton_class {
public:
    // The image messages, 1139 and 1211 reach the operations below; a
    // derived class's entry for the same number replaces these.
    controller_mode_dialog_class();
    ~controller_mode_dialog_class() override = default;

    int start_mode(int32_t mode) override;
    virtual int stop_mode();
    virtual int mode_change(int32_t new_base, int32_t new_current, int32_t old_base, int32_t old_current);
    // Back to the base mode, the right click consumed: 1.
    virtual int image_right_up(int32_t x, int32_t y, int32_t cell);
    virtual int image_left_up(int32_t x, int32_t y, int32_t cell) { return 1; }
    virtual int image_left_down(int32_t x, int32_t y, int32_t cell) { return 1; }
    virtual int image_middle_up(int32_t x, int32_t y, int32_t cell) { return 1; }
    virtual int image_mouse_move(int32_t x, int32_t y, int32_t cell) { return 1; }

    // The mode the dialog was last started with; -1 before its first start.
    int32_t get_operating_mode() const { return operating_mode; }

protected:
    // The mouse messages through call, with their record unpacked.
    void add_mouse_handlers(const std::function<bool()>& take);
    int32_t operating_mode = -1;
};

class base_controller_mode_dialog_class : public controller_mode_dialog_class {
public:
    // The mouse messages reach the operations only while active.
    base_controller_mode_dialog_class();
    ~base_controller_mode_dialog_class() override = default;

    int start_mode(int32_t mode) override;
    int stop_mode() override;
    int mode_change(int32_t new_base, int32_t new_current, int32_t old_base, int32_t old_current) override;

    int32_t is_active() const { return active; }

protected:
    int32_t active = 0;
};

class image_controller_class;

// A click's cells and images in the scope it works on: a multi-frame
// image's series scope first, then the screen's cells and images that go
// with the clicked one. 0, or -1 after a line under name.
int gather_clicked_scope(const char* name, image_controller_class* controller, int32_t screen,
                         const widget_image_ref& cell, widget_list& cells, series_image_list& images);
