// The dialog bases of the station.
//
// CNTDialog: a class-library dialog that knows its name, its screen and
// study sub-number (with the name, the key of its stored window position),
// its window data text, and the font and x/y scale it is drawn with. It
// places itself in screen coordinates: on a screen of the station, at a
// stored position, or at a default one.
//
// messaging_dialog_class: a CNTDialog that receives internal messages
// through a table of number and handler filled at run time (an entry added
// later for the same number, a derived class's, replaces the earlier). It
// registers with the router when its owner says so.
//
// forwarding_dialog_class: a counted messaging dialog that hands button
// events and commands to a counted handler with three context values.
#pragma once
#include <cstdint>
#include <functional>
#include <unordered_map>

#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "port/afx/afx.h"
#include "shell/seam/shell_messages.h"

// Stored window positions by dialog name, screen and sub-number.
struct window_position_record {
    norva_string_class window_name;
    int32_t screen_number = 0;
    int32_t sub_index = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    norva_string_class window_data;
};

class window_position_class {
public:
    // 0 with the record; non-zero when none is stored.
    int find(const char* name, int32_t screen, int32_t sub_index, window_position_record& out) const;
    // Replaces the record of the same key, or adds it.
    void store(const window_position_record& record);
    void clear() { records_.clear(); }
    int32_t count() const { return static_cast<int32_t>(records_.size()); }

    // The station's and user's rows of norva_window_positions replace the
    // records: 0, or -1 (logged) with the records unchanged.
    int read_from_database(norva_database_class* db, int32_t ae_ref, const char* user_id);
    // The records replace the station's and user's rows in one
    // transaction: 0, or -1 (logged) with the stored rows kept.
    int write_to_database(norva_database_class* db, int32_t ae_ref, const char* user_id) const;

private:
    std::vector<window_position_record> records_;
};
window_position_class& get_window_positions();

enum { DEFAULT_POSITION_CENTRE = 1, DEFAULT_POSITION_TOP_LEFT = 2 };

// The pointer in the main window's client coordinates: non-zero, or 0 when
// there is no main window or the pointer cannot be read.
int get_cursor_pos_in_main_window(port::win::POINT* out);

// A dialog resized by the factors, and each child moved and sized by them
// within its client area, in child order (all truncated).
void scale_dialog_layout(port::win::HWND dialog, float scale_x, float scale_y);

class CNTDialog : public port::afx::CDialog {
public:
    CNTDialog() = default;
    CNTDialog(port::win::UINT template_id, port::afx::CWnd* parent) : CDialog(template_id, parent) {}
    ~CNTDialog() override;

    // The class library's operations come first; this is the first the
    // base adds: the station's font, then the window and each child scaled
    // by the x and y factors (truncated).
    virtual void apply_dialog_font();
    // Takes the station's font and scale, then applies them.
    void rescale_to_station_font();

    void set_dialog_name(const char* name) { dialog_name_ = name ? name : ""; }
    const norva_string_class& dialog_name() const { return dialog_name_; }
    void set_window_position_name(const char* name) { position_name_ = name ? name : ""; }
    // The position's name, else the dialog's.
    const norva_string_class& window_position_name() const;

    void set_dialog_font(const char* face) { font_name_ = face ? face : ""; }
    const norva_string_class& dialog_font() const { return font_name_; }
    // One factor sets both.
    void set_dialog_scale(float scale) { scale_x_ = scale_y_ = scale; }
    void set_dialog_scale(float x, float y) {
        scale_x_ = x;
        scale_y_ = y;
    }
    float scale_x() const { return scale_x_; }
    float scale_y() const { return scale_y_; }

    int32_t screen_number = 0;
    int32_t study_number = 0;
    norva_string_class window_data;

    // 0 when a position is stored for the name, screen and study number: it
    // is applied and its window data taken; non-zero when none is.
    int set_stored_window_position();
    // 1 centres the window on its screen's area, 2 puts it at the top-left
    // corner of the screen's image area (below its bars; the screen's own
    // corner while the main window has laid out none): 0, or -1 (logged)
    // for another kind, a screen the station has not or no window.
    int set_default_window_position(int kind);
    // Stores the window's position and window data under its key: 0 or -1.
    int update_window_position();
    // Centres the window on the screen's area without resizing it; a
    // coordinate below 0 becomes 0. 0, or -1 (logged).
    int move_to_screen(int32_t screen);

    // Positions in screen coordinates; a child window's are mapped into its
    // parent's client area (for set_window_pos unless SWP_NOMOVE is given).
    int move_window_in_screen_coordinates(int x, int y, int width, int height, port::win::BOOL repaint);
    static int move_window_in_screen_coordinates(port::afx::CWnd* window, int x, int y, int width, int height,
                                                 port::win::BOOL repaint);
    int set_window_pos_in_screen_coordinates(const port::afx::CWnd* insert_after, int x, int y, int width, int height,
                                             port::win::UINT flags);
    static int set_window_pos_in_screen_coordinates(port::afx::CWnd* window, const port::afx::CWnd* insert_after, int x,
                                                    int y, int width, int height, port::win::UINT flags);

    // The name in log lines: the dialog's name, else "unnamed dialog".
    const char* log_name() const;

    // An internal message the dialog takes without the window system: true
    // with the result when it has a handler of its own for it.
    virtual bool take_internal_message(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l,
                                       port::win::LRESULT* result) {
        return false;
    }

private:
    norva_string_class dialog_name_;
    norva_string_class position_name_;
    norva_string_class font_name_;
    float scale_x_ = 1.0f;
    float scale_y_ = 1.0f;
    port::win::HFONT font_;
};

class messaging_dialog_class : public CNTDialog {
public:
    // The words' address and their count; 1 when the message was taken.
    using message_handler = std::function<port::win::LRESULT(shell_word* words, int count)>;

    messaging_dialog_class() = default;
    messaging_dialog_class(port::win::UINT template_id, port::afx::CWnd* parent) : CNTDialog(template_id, parent) {}
    ~messaging_dialog_class() override;

    // Replaces the handler of the same number.
    void add_message_handler(uint32_t message, message_handler handler);
    void remove_message_handler(uint32_t message);
    bool handles(uint32_t message) const { return handlers_.count(message) != 0; }

    // With the program's router: 0, or its refusal.
    int register_with_router();
    int unregister_from_router();

    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;
    void PostNcDestroy() override;
    bool take_internal_message(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l,
                               port::win::LRESULT* result) override;

private:
    std::unordered_map<uint32_t, message_handler> handlers_;
};

class forwarding_dialog_class : public messaging_dialog_class, public norva_refable_class {
public:
    forwarding_dialog_class() = default;
    forwarding_dialog_class(port::win::UINT template_id, port::afx::CWnd* parent)
        : messaging_dialog_class(template_id, parent) {}

    // Takes a reference to the handler and lets go of the one before.
    void set_handler(forwarding_dialog_class* handler) { handler_ = handler; }
    forwarding_dialog_class* handler() const { return handler_.get(); }
    void set_context(int32_t screen, int32_t toolbar_id, int32_t third) {
        context_screen = screen;
        context_toolbar = toolbar_id;
        context_third = third;
    }

    int32_t context_screen = 0;
    int32_t context_toolbar = 0;
    int32_t context_third = 0;

    // Each passes its arguments to the handler's operation of the same slot
    // and answers its result, or 0 without a handler.
    virtual int handle_multibutton_click_event(int32_t screen, int32_t toolbar_id, int32_t third, int32_t control_id,
                                               int32_t state);
    virtual int handle_multibutton_move_event(int32_t screen, int32_t toolbar_id, int32_t third, int32_t control_id,
                                              int32_t y, int32_t x);
    virtual int handle_command_event(int32_t screen, int32_t toolbar_id, int32_t third, int32_t command);

    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;
    // The button events always go through the window to the event operations.
    bool take_internal_message(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l,
                               port::win::LRESULT* result) override;

    // Counted objects go when the last reference does; the window is
    // destroyed first.
    ~forwarding_dialog_class() override;

private:
    norva_ref_ptr<forwarding_dialog_class> handler_;
};
