// The click tools that change which images a study shows and in what
// order: hiding images (mode 46), deleting an image or a series (33) with
// the recombination of a study's series (132), and moving an image within
// its series by hand (50 picks, 51 places), with the reversal of a study's
// image order (105).
#pragma once
#include <cstdint>

#include "study/series_tree.h"
#include "tools/modes/controller_mode.h"

enum {
    DELETE_IMAGE_MODE = 33,
    HIDE_IMAGE_MODE = 46,
    REARRANGE_IMAGES_SELECT_MODE = 50,
    IMAGE_MOVE_MODE = 51,
    REVERSE_IMAGE_ORDER_MODE = 105,
    RECOMBINE_SERIES_MODE = 132,
};

class hide_image_dialog_class : public controller_mode_dialog_class {
public:
    // 1186 reaches study_status_changed.
    hide_image_dialog_class();
    int reset_mode() override { return 0; }
    // The images the scope gives hidden (shown again when the clicked one
    // was hidden), the study's hidden-images change told (1198, kind 46)
    // and, when its count of shown series changed, its new reference
    // (1170); then the study shown again. 1, or -1 without the study.
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;
    virtual int study_status_changed(long study_ref) { return 1; }
};

class delete_image_dialog_class : public controller_mode_dialog_class {
public:
    int reset_mode() override { return 0; }
    // 132 recombines the selected study's series without changing the
    // mode; another mode starts the tool in image scope. 1.
    int start_mode(int32_t mode) override;
    // The refusals, the question, the deletion through the controller: 1.
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;
    // The refusal for a study of series series with images images in the
    // scope, or null when the deletion may be asked for.
    static const char* refusal(int32_t scope, int32_t series, int32_t images);
    // Whether the description names one of the reformatted series.
    static bool reformatted(const char* description);
    // The study's series copied into one new series of its multi-frame
    // series and one of the others, each put at the head of the study: 0,
    // or -1 (logged).
    static int recombine(const study_tree_ref& study);
};

// Where the picked image goes: nowhere, in place of the target, before or
// after it.
enum { DROP_NONE = 0, DROP_SWAP = 1, DROP_BEFORE = 2, DROP_AFTER = 3 };

class image_rearrange_dialog_class : public controller_mode_dialog_class {
public:
    // 105 reverses the image order of the selected study of screen_number, without
    // changing the mode; another mode starts the tool. 1, or as inherited.
    int start_mode(int32_t mode) override;
    // The hover box taken away: 0.
    int reset_mode() override;
    int mode_change(int32_t new_base, int32_t new_current, int32_t old_base, int32_t old_current) override;
    // In 51 the picked image is let go (back to 50); in 50 back to the base
    // mode. 1.
    int image_right_up(int32_t x, int32_t y, int32_t cell) override;
    // 50 picks the clicked image; 51 moves the picked one by the drop kind
    // of the last move. 1.
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;
    // The hover box, and in 51 the drop kind with its mark. 1.
    int image_mouse_move(int32_t x, int32_t y, int32_t cell) override;

    // The drop kind of a side (-1, 0, 1) of a cell of the picked series.
    static int32_t drop_kind_of_side(int32_t side);
    int32_t drop_kind() const { return drop_kind_; }
    const image_tree_ref& picked() const { return picked_image_; }

private:
    // The picked image, series and cell forgotten, the cell's box away.
    void let_go(const char* name);
    int reverse_order();

    widget_image_ref hovered_;
    image_tree_ref picked_image_;
    series_tree_ref picked_series_;
    widget_image_ref picked_cell_;
    int32_t drop_kind_ = DROP_NONE;
};
