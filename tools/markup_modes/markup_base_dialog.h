// The bases of the annotation tools' modes. A tool mode turns the image
// cells' mouse messages into calls of the process's markup engine, which
// owns every drawing state; the mode checks the cell first, copies a
// finished caption over the series or study when the global scope asks,
// and tells the save tracking that the study's markup changed. Starting a
// tool shows markup on every screen and makes the scope image; leaving it
// for a tool that is not image-scoped gives back the modality's window-level
// scope. The editable base adds the handle drag that reshapes the caption
// just drawn. GUI thread only.
#pragma once
#include <cstdint>

#include "base/norva_string.h"
#include "tools/markup/display_markup.h"
#include "tools/modes/controller_mode.h"

enum {
    // The change kind of a markup change in the save-state notice.
    MARKUP_SAVE_CHANGE_KIND = 65,
};

class markup_base_dialog_class : public controller_mode_dialog_class {
public:
    markup_base_dialog_class();
    ~markup_base_dialog_class() override = default;

    int start_mode(int32_t mode) override;
    int reset_mode() override;
    int stop_mode() override;
    int mode_change(int32_t new_base, int32_t new_current, int32_t old_base, int32_t old_current) override;
    int image_right_up(int32_t x, int32_t y, int32_t uid) override;
    int image_left_up(int32_t x, int32_t y, int32_t uid) override;
    int image_middle_up(int32_t x, int32_t y, int32_t uid) override;
    int image_mouse_move(int32_t x, int32_t y, int32_t uid) override;

    // A patient, study, study position or format change is starting: what
    // is half drawn goes. 1.
    virtual int OnDisplayChangeStart();
    virtual int OnFormatChangeStart();
    // What the tool does with a left release and a move while an action is
    // in progress: 0, or -1.
    virtual int perform_markup_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell,
                                      int32_t screen_format, float magnification) = 0;
    virtual int perform_markup_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell) = 0;
    // 1 to go on, 0 for a smooth-rotated image.
    virtual int proceed_if_smooth_rotated(const image_tree_ref& image);
    virtual int may_continue_motion(const widget_image_ref& cell) { return 1; }
    // 1 while a caption is being drawn or handles show.
    virtual int is_action_in_progress();
    // The caption just finished copied over the series (study): 0 (also
    // when nothing was finished yet), or -1.
    virtual int apply_current_caption_to_series(int32_t screen, int32_t screen_format, widget_image_ref cell);
    virtual int apply_current_caption_to_study(int32_t screen, int32_t screen_format, widget_image_ref cell);
    // The save-state notice (study ref, markup change) for the study the
    // screen selects: 0, or -1.
    virtual int update_save(int32_t screen);
    virtual int notify_mode_started();
    virtual int notify_mode_stopped();

    // The process's engine; null before start-up made it.
    static display_markup_class* markup();

protected:
    // The cell of the uid, verified: 0, or -1 (logged under name).
    static int locate(const char* name, int32_t uid, int32_t& screen, widget_image_ref& cell);
    // The engine takes the station's user.
    static void give_user_id();
    static norva_string_class user_id();
    // The first screen of the cell's study slot and the cell's
    // magnification there: 0, or -1 (logged under name).
    static int slot_magnification(const char* name, int32_t screen, const widget_image_ref& cell, int32_t& base,
                                  float& magnification);
    static int screen_format(const char* name, int32_t screen, int32_t& format);
    // 1 when the cell shows an image through a displayable of its format.
    static int has_displayable(const widget_image_ref& cell);
    // 1 when the user holds the right over others' captions (the write
    // right of mode 147) on the cell's study; -1 (logged) when the study
    // cannot be had.
    static int may_touch_others(const char* name, const widget_image_ref& cell);
    // The markup display toggle of the screen (0 hidden), 0 when unread.
    static int32_t markup_shown(int32_t screen);
    // The save-state notice itself, its failure logged under name.
    static int send_save_notice(const char* name, int32_t screen);
};

class markup_editable_dialog_class : public markup_base_dialog_class {
public:
    markup_editable_dialog_class() = default;
    ~markup_editable_dialog_class() override = default;

    int reset_mode() override;
    int image_right_up(int32_t x, int32_t y, int32_t uid) override;
    int image_left_up(int32_t x, int32_t y, int32_t uid) override;
    int image_left_down(int32_t x, int32_t y, int32_t uid) override;
    int perform_markup_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell) override;

    // The tool's own motion while its caption is drawn.
    virtual int perform_drawing_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell) = 0;
    // The tool's edit flag in the engine: raised when its caption is
    // completed and its handles show.
    virtual int get_edit_flag() = 0;
    virtual int set_edit_flag(int32_t value) = 0;

    int32_t get_left_button_down() const { return left_button_down; }

protected:
    // The completed caption's handles drawn, the dragged point committed:
    // 0, or -1.
    int complete_edit(const char* name, int32_t x, int32_t y, int32_t uid);
    int32_t left_button_down = 0;
};

// The dialogs of the markup tools: made once with their template and parent,
// their keys entered into the program's controller-mode map. 0, or the
// number that failed (each logged).
int make_markup_mode_dialogs(port::afx::CWnd* parent);
