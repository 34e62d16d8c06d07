// The base of the mode cursor's tracker: a hidden receiver of the
// controller's messages that keeps the pointer's cursor in step with the
// current mode and scope. It is busy while a new patient is set up (1143 to
// 1144); on a pointer move over a cell (1132), outside that time, when no
// cursor a tool provided shows and outside modes 30, 71 and 72 (whose tools
// set their own), it asks whether the user may use the current mode on the
// cell's study and sets that mode's cursor, or shows the plain one; a mode
// or scope change (1139, 1158) builds the cursor again. The cursor
// operations are the derived tracker's.
#pragma once
#include <cstdint>

#include "shell/seam/access_control.h"
#include "shell/seam/nt_dialog.h"
#include "study/study_tree.h"

// What the access checks read of a study node.
class study_access_view_class : public access_study_view {
public:
    explicit study_access_view_class(study_tree_class& study) : study_(study) {}
    int32_t study_date_time_verified() const override;
    char study_status() const override;

private:
    study_tree_class& study_;
};

class mouse_tracker_base_class : public messaging_dialog_class {
public:
    mouse_tracker_base_class();
    mouse_tracker_base_class(port::win::UINT template_id, port::afx::CWnd* parent);
    ~mouse_tracker_base_class() override = default;

    // The cursor of the mode for the state (the global scope) made the
    // pointer's; the plain cursor shown; the cursor a tool provided shown
    // (1), or 0 without one.
    virtual void set_cursor_for_mode(int32_t mode, int32_t state) = 0;
    virtual void show_cursor() = 0;
    virtual int show_cursor_if_any() = 0;

    int32_t is_busy() const { return busy_; }
    // The access checks asked; without one the station's own.
    void set_access_control(access_control_base_class* access) { access_ = access; }

protected:
    // The pointer over the cell of that canvas identifier: 0, or -1 (a line)
    // when the cell's study or the answer cannot be had.
    int on_pointer_moved(int32_t cell_uid);
    // The cursor built again for the current mode and scope: 0, or -1.
    int rebuild_cursor();

private:
    void add_handlers();

    int32_t busy_ = 0;
    access_control_base_class* access_ = nullptr;
};
