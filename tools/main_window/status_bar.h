// The status bar along the bottom of the main window: ten panes per screen
// (indicators, magnification, calibration source, pixel value, lossy note
// and series description, series label, page and image numbers), the
// pictures between them, and the small window that repeats the pixel value
// beside the cursor. What it shows of an image it reads through a source
// (the image controller's by default). GUI thread only.
#pragma once
#include <cstdint>
#include <memory>

#include "base/norva_string.h"
#include "port/afx/bars.h"
#include "port/afx/dialog.h"
#include "port/afx/wnd.h"
#include "shell/seam/nt_dialog.h"
#include "shell/seam/shell_messages.h"
#include "tools/main_window/pixel_value_popup.h"

enum {
    STATUS_PANES_PER_SCREEN = 10,
    STATUS_MAX_SCREENS = 5,
    STATUS_PANE_INDICATORS = 0,
    STATUS_PANE_MAGNIFICATION = 2,
    STATUS_PANE_CALIBRATION = 4,
    STATUS_PANE_PIXEL_VALUE = 6,
    STATUS_PANE_LOSSY_AND_DESCRIPTION = 7,
    STATUS_PANE_SERIES = 8,
    STATUS_PANE_PAGE = 9,
    STATUS_INDICATOR_RETRIEVAL_BITMAP = 481,
    STATUS_INDICATOR_SNAPSHOT_BITMAP = 482,
    STATUS_LABEL_FIRST_BITMAP = 483,
    STATUS_PIXEL_WINDOW_TEMPLATE = 155,
    STATUS_PIXEL_WINDOW_TEXT = 1092,
    STATUS_AUTO_HIDE_TIMER = 100,
    STATUS_AUTO_HIDE_PERIOD = 250,
    // The pixel-value overlay's state key.
    STATUS_PIXEL_OVERLAY_STATE = 2226,
};

// The width fractions of a screen's ten panes: the narrow set up to 800
// screen pixels, the wide set above.
const float* status_pane_fractions(int32_t screen_width);

// The texts the bar writes, apart from where they come from.
// What a refused tool says: its button's tooltip and the right it lacks
// ("Window level: not granted to your privilege level (right FEATURE_2004)");
// empty for a mode no right governs.
norva_string_class status_refusal_text(int32_t mode);
// "Pg: p of P    Im: i of t" for the image at position (0-based) in a list
// of total images on pages of cells; empty for a page without cells.
norva_string_class status_page_text(int32_t cells, int32_t total, int32_t position);
// The lossy-compression value of an image: "00" without a data set, the
// cached value when there is one, else the attribute in upper case ("00"
// when it cannot be read: null); a baseline or extended JPEG image is
// "01" whatever the attribute says.
norva_string_class status_lossy_value(bool has_data_set, const char* cached, const char* attribute,
                                      const char* transfer_syntax);
// Whether the value marks the image lossy.
bool status_value_is_lossy(const char* value);
// Pane 7: a lossy image's note (its derivation description, else "LOSSY
// COMPRESSED") immediately followed by the series description.
norva_string_class status_note_and_description(const char* lossy_value, const char* derivation,
                                               const char* description);
// The pane text and the floating window's text of a pixel value in a unit
// ("OD", "HU", "OTHER"; another unit: empty and a blank).
void status_pixel_texts(int32_t value, const char* unit, norva_string_class& pane, norva_string_class& floating);

// What the bar reads of the image cell under a canvas.
struct status_image_info {
    int32_t screen = -1;
    bool has_image = false;
    // The series' position in its study, -1 for a clone.
    int32_t series_position = 0;
    // The number of series in the study cell's list; -1 when it holds none.
    int32_t series_count = -1;
    bool extended_format = false;
    int32_t cells_per_page = 1;
    int32_t images_in_series = 0;
    int32_t image_position = 0;
    // The lossy value (status_lossy_value) and the derivation description.
    norva_string_class lossy_value;
    norva_string_class derivation;
    norva_string_class series_description;
    // -1 when the level cannot be read.
    bool has_magnification = false;
    double magnification = 0;
    // The calibration source text; empty when none can be told.
    norva_string_class calibration;
    norva_string_class photometric;
};

class status_bar_source {
public:
    virtual ~status_bar_source() = default;
    // 0 with what the bar shows of the canvas's cell; -1 (logged) when the
    // cell cannot be had (screen then says which screen, or -1).
    virtual int read_image(int32_t canvas, status_image_info& out) = 0;
    // 0 with the stored value under the point and its unit; -1 on failure.
    virtual int true_pixel_value(int32_t x, int32_t y, int32_t canvas, int32_t& value, norva_string_class& unit) = 0;
    // The pixel-value overlay's state (feature 2226), and its reset.
    virtual int32_t pixel_overlay_state() = 0;
    virtual void clear_pixel_overlay_state() = 0;
    // The name of the current snapshot or bookmark; false when none.
    virtual bool current_snapshot(norva_string_class& name) = 0;
    // 0 with the image cell's canvas under the pointer now and the point in
    // its client area; -1 when the pointer is over no image cell.
    virtual int canvas_under_pointer(int32_t& x, int32_t& y, int32_t& canvas);
};

// The image cell's canvas under the pointer, from the window under it: 0
// with the point in the canvas's client area and the canvas's identifier
// (its cell's uid), -1 when the pointer is over no image cell's canvas.
int canvas_under_pointer(int32_t& x, int32_t& y, int32_t& canvas);

// The source over the program's image controller.
status_bar_source& controller_status_source();

class CDlgStatusBar : public port::afx::CStatusBar {
public:
    CDlgStatusBar();
    ~CDlgStatusBar() override;

    void set_source(status_bar_source* source) { source_ = source; }
    // Panes and pictures for the screens: -1 without a window or for more
    // than 5 screens, else 0.
    int layout_panes(int32_t screens);
    void set_pane_text(const char* text, int32_t pane, int32_t screen);
    norva_string_class pane_text(int32_t pane, int32_t screen) const;
    int clear_image_panes();
    int clear_pixel_value_pane();
    int show_indicator(int32_t kind, const char* text);
    int hide_indicator(int32_t kind);
    int set_auto_hide(int32_t flag);
    // A refused tool's text in pane 7 of every screen, held there until a
    // tool starts or the patient changes.
    void show_refusal(int32_t mode);
    const norva_string_class& refusal() const { return refusal_; }
    // Panes 7, 8, 9, 2 and 4 of the canvas's screen; 0, or -1.
    int show_image_and_page_number(int32_t canvas);
    // Pane 6 and the floating window; 0, or -1.
    int show_pixel_value(int32_t x, int32_t y, int32_t canvas);
    // After the display changed under a still pointer (a page, a layout, a
    // window): the panes of the image under the pointer now, or none when it
    // is over no image. 0, or -1.
    int show_under_pointer();
    // Tool modes that use the mouse for themselves hold the pixel value.
    void suspend_pixel_value(int32_t flag);
    void resume_pixel_value(int32_t flag);

    int32_t screens() const { return screens_; }
    const float* fractions() const { return fractions_; }
    int32_t enabled = 1;
    int32_t held = 0;
    // Auto-hide tracking.
    int32_t auto_hide = 0;
    int32_t requested_shown = 0;
    int32_t pinned = 0;
    int32_t moving = 0;
    int32_t hidden_top = 0;
    port::win::RECT moved_rect{};
    // Per screen: the indicators' pictures and tooltips.
    port::afx::CWnd* indicator(int32_t screen, int32_t kind) { return &indicators_[screen][kind]; }
    port::afx::CToolTipCtrl* indicator_tip(int32_t screen, int32_t kind) { return tips_[screen][kind].get(); }
    pixel_value_popup_class_nt& pixel_window() { return *pixel_window_; }

    // The display's internal messages the bar follows (the main window
    // hands them on): their answer, or -1 for a message it does not take.
    port::win::LRESULT take_display_message(uint32_t message, const shell_word* words, int count);

protected:
    afx_msg int OnCreate(port::win::CREATESTRUCT* cs);
    afx_msg void OnMouseMove(port::win::UINT flags, port::afx::CPoint point);
    afx_msg port::win::LRESULT OnNcMouseMove(port::win::WPARAM w, port::win::LPARAM l);
    afx_msg void OnTimer(port::win::UINT_PTR id);
    afx_msg void OnLButtonUp(port::win::UINT flags, port::afx::CPoint point);
    afx_msg void OnMove(int x, int y);
    DECLARE_MESSAGE_MAP()

private:
    void apply_request(int32_t shown);
    void destroy_pictures();
    status_bar_source& source() const;

    void drop_refusal();

    status_bar_source* source_ = nullptr;
    norva_string_class refusal_;
    int32_t screens_ = 0;
    float fractions_[STATUS_PANES_PER_SCREEN];
    bool auto_hide_set_ = false;
    port::afx::CWnd indicators_[STATUS_MAX_SCREENS][2];
    std::unique_ptr<port::afx::CToolTipCtrl> tips_[STATUS_MAX_SCREENS][2];
    port::afx::CWnd labels_[STATUS_MAX_SCREENS][3];
    port::win::HBITMAP bitmaps_[STATUS_MAX_SCREENS][5];
    std::unique_ptr<pixel_value_popup_class_nt> pixel_window_;
};
