// The window of every toolbar: a modeless dialog of feature buttons on a
// grid of square cells (at most 20 by 20), with an optional pin, a row of
// scope buttons and a caption; docked into a rectangle of its parent it
// expands while the pointer is over it. Button events go to the handler
// dialog with the toolbar's context values, or to the parent window.
//
// Editing: while registered as a drop target, buttons can be dropped onto
// the toolbar, dragged within it or off it; every change sets modified, and
// a drop or a drag of the user's also sends the parent window
// TOOLBAR_EDITED_MESSAGE, so that what edits the toolbar hears of it.
//
// Rectangles: the docked and expanded rectangles of a toolbar made as a
// child are in its parent's client coordinates, those of the others in
// screen coordinates.
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "display/layout/toolbar_button_record.h"
#include "port/afx/afx.h"
#include "shell/seam/nt_dialog.h"
#include "tools/toolbars/button_details.h"
#include "tools/toolbars/multibutton.h"
#include "tools/toolbars/toolbar_drag_drop.h"

enum {
    TOOLBAR_GRID = 20,
    TOOLBAR_CELLS = TOOLBAR_GRID * TOOLBAR_GRID,
    TOOLBAR_PIN_ID = 2039,
    TOOLBAR_SCOPE_IMAGE_ID = 2401,
    TOOLBAR_SCOPE_SERIES_ID = 2402,
    TOOLBAR_SCOPE_STUDY_ID = 2403,
    // The one scope button of a one-column toolbar.
    TOOLBAR_SCOPE_GLOBAL_ID = 2404,
    TOOLBAR_SCOPE_FRAME_ID = 1745,
    TOOLBAR_CAPTION_TEMPLATE = 174,
    TOOLBAR_POPUP_TEMPLATE = 173,
    TOOLBAR_CHILD_TEMPLATE = 410,
    TOOLBAR_HIDE_TIMER = 10127,
    TOOLBAR_COLLAPSE_TIMER = 10128,
    // "Help not available".
    TOOLBAR_NO_HELP_TEXT = 1860,
    // The cell size the class form of Save writes.
    TOOLBAR_SAVED_BUTTON_SIZE = 50,
    // To the parent window after the user's drop or drag changed an edited
    // toolbar: wParam its context toolbar id.
    TOOLBAR_EDITED_MESSAGE = port::win::WM_USER + 510,
};

// Toolbar types, stored as "context", "main", "cine" ("none" for another).
enum { TOOLBAR_TYPE_NONE = 0, TOOLBAR_TYPE_CONTEXT = 1, TOOLBAR_TYPE_MAIN = 2, TOOLBAR_TYPE_CINE = 4 };
// How an insertion point is chosen: into the row (a vertical marker), into
// the column (a horizontal one), or by the nearer cell edge.
enum { INSERT_INTO_ROW = 1, INSERT_INTO_COLUMN = 2, INSERT_NEARER_EDGE = 3 };

class toolbar_dialog_class : public forwarding_dialog_class {
public:
    toolbar_dialog_class();
    ~toolbar_dialog_class() override;
    toolbar_dialog_class(const toolbar_dialog_class&) = delete;
    // A copy of the other's buttons (each state 0, enabled, visible),
    // layout and settings but its parent window, editing, fixed size and
    // remove-on-drag-out, its window made anew where the other's is.
    toolbar_dialog_class& operator=(const toolbar_dialog_class& other);

    int32_t context_toolbar_id() const { return context_toolbar; }

    // --- settings ---
    // Takes a reference to the list and lets go of the one before.
    void set_attached_object(button_details_list* descriptions);
    void set_base_offset(int32_t offset);
    void set_extra_offset(int32_t scope_height);
    void set_hide_delay(int32_t ms) { hide_delay = ms; }
    void set_scope(int32_t value);
    // The pinned flag, and the pin button's state when it exists.
    void set_scope_state(int32_t flag);
    // The pinned flag (the context values are the event's); unpinned starts
    // the auto-hide timer again. 1.
    virtual int set_pinned(int32_t screen, int32_t toolbar, int32_t third, int32_t flag);
    void set_toolbar_rect(const port::win::RECT& rect);

    // --- window ---
    int create(int32_t with_caption, int32_t offset, int32_t scope_height);
    // The window (template 174 with a caption, else 410 as a child of the
    // parent window, else 173), the pin, the scope row and the buttons,
    // fitted: 0, or -1 when the window cannot be made.
    int create_toolbar_from_button_list();
    // 1, or -1 when the window cannot be made.
    int show();
    int show(int32_t x, int32_t y);
    int hide();
    void enable(int flag);
    int is_visible() const;
    void move_toolbar(int32_t x, int32_t y);
    void set_expanded(int32_t flag);
    int fit_to_buttons();
    int fit_window_to_buttons() { return fit_to_buttons(); }
    void enter_context_help();

    // --- buttons ---
    // Needs the window; -1 when the cell or button is refused or its window
    // cannot be made, else 0.
    int add_button(int32_t button_id, int32_t column, int32_t row, int32_t fit);
    // The record in the list and the cell table (a taken cell with relocate:
    // a copy in the nearest free cell): 0 or -1.
    int add_button_item(const norva_ref_ptr<toolbar_button_record>& record, int32_t relocate);
    int create_button(toolbar_button_record& record);
    int add_button_x_y(int32_t button_id, int32_t x, int32_t y);
    int add_static_rect(int32_t control_id, int32_t x, int32_t y, port::win::HBITMAP bitmap);
    int add_pin();
    void create_scope_button();
    void update_scope_buttons();
    // 1; frees the cell and the record and destroys the window of a button
    // the toolbar shows.
    int remove_button(int32_t button_id);
    // 1 with a copy of the description, else 0.
    int get_button_details(int32_t button_id, button_details& out) const;
    int has_button_details() const { return button_descriptions ? 1 : 0; }
    int get_button_location(int32_t button_id, int32_t& column, int32_t& row) const;
    int32_t get_button_count() const { return button_count; }
    int32_t get_number_of_buttons() const { return button_count; }
    // Row by row: the smallest cell index (column + 20 x row), then the next
    // greater; -1 after the last.
    int32_t get_first_button_id() const;
    int32_t get_next_button_id(int32_t button_id) const;
    int set_button_state(int32_t button_id, int32_t state);
    int get_button_state(int32_t button_id, int32_t& state) const;
    int set_button_enabled(int32_t button_id, int32_t flag);
    int get_button_enabled(int32_t button_id, int32_t& flag) const;
    int set_button_visible(int32_t button_id, int32_t flag);
    // Faces and labels renewed from the descriptions for a group (negative:
    // all); a button without a description goes. 1.
    int refresh_button_faces(int32_t group);
    int apply_change_code(int32_t code) { return refresh_button_faces(code); }
    // The free cell with the smallest column + row (the lower row first): 1,
    // or 0 when the grid is full.
    int find_open_slot(int32_t& column, int32_t& row) const;
    // The toolbar's child with that id; null without a window.
    virtual port::afx::CWnd* get_control(int32_t control_id) const;
    CMultibutton* find_button(int32_t control_id) const;

    // --- events ---
    int handle_multibutton_click_event(int32_t screen, int32_t toolbar, int32_t third, int32_t control_id,
                                       int32_t state) override;
    int handle_multibutton_move_event(int32_t screen, int32_t toolbar, int32_t third, int32_t control_id, int32_t y,
                                      int32_t x) override;

    // --- editing ---
    // Editing on, and buttons dragged out of the toolbar removed from it.
    void register_drop_target();
    int revoke_drop_target();
    void begin_customising() { register_drop_target(); }
    void end_customising() { revoke_drop_target(); }
    int set_insert_position(int32_t x, int32_t y);
    int track_drop_position(int32_t x, int32_t y) { return set_insert_position(x, y); }
    int draw_insert_marker(int32_t show_marker);
    int draw_drop_marker(int32_t show_marker) { return draw_insert_marker(show_marker); }
    int insert_button_at_marker(int32_t button_id);
    int insert_button_at_drop_position(int32_t button_id) { return insert_button_at_marker(button_id); }
    // After the user's drop or drag: the parent window told while editing.
    void tell_edited();
    // 1 when inserted (neighbours pushed aside along the orientation); 0
    // for a cell outside the limits, a full row or column, or a button
    // already on the toolbar or without a description.
    int insert_button(int32_t button_id, int32_t column, int32_t row);
    int move_button(int32_t from_column, int32_t from_row, int32_t to_column, int32_t to_row);
    int delete_space(int32_t column, int32_t row);
    // Copies of the records (relocated, or replacing the toolbar's own),
    // renumbered in order when one lies past the column limit; no window
    // changes. 0.
    int set_button_list(norva_list_class& records, int32_t relocate);
    // The toolbar's buttons under its id and cell size, in one transaction: 0 or -1.
    int Save(norva_database_class* database);
    static int Save(norva_database_class* database, int32_t toolbar, norva_list_class& records,
                    int32_t button_size = TOOLBAR_SAVED_BUTTON_SIZE);

    // --- state (set by the owner before the window is made) ---
    int32_t pinned = 1;
    int32_t caption = 1;
    int32_t child = 0;
    int32_t hide_delay = 1000;
    int32_t cell_size = 50;
    int32_t base_offset = 30;
    int32_t fixed_size = 0;
    int32_t column_limit = TOOLBAR_GRID;
    int32_t row_limit = TOOLBAR_GRID;
    int32_t maximum_buttons = 100;
    int32_t allowed_groups = 255;
    int32_t scope = 1;
    int32_t scope_row_height = 0;
    port::win::HBITMAP unpinned_bitmap;
    port::win::HBITMAP pinned_bitmap;
    int32_t grid_top = 30;
    port::win::RECT docked_rect{};
    port::win::RECT expanded_rect{};
    int32_t expanded = 0;
    int32_t editing = 0;
    int32_t modified = 0;
    int32_t button_count = 0;
    port::afx::CWnd* parent_window = nullptr;
    int32_t cell_table[TOOLBAR_CELLS];
    // References to toolbar_button_record.
    norva_list_class buttons;
    norva_ref_ptr<button_details_list> button_descriptions;

    // Editing.
    int32_t insert_mode = INSERT_NEARER_EDGE;
    int32_t insert_orientation = INSERT_INTO_COLUMN;
    int32_t insert_column = 0;
    int32_t insert_row = 0;
    int32_t marker_orientation = 0;
    int32_t marker_column = 0;
    int32_t marker_row = 0;
    int32_t dragged_button = 0;
    // Set when the button dragged from this toolbar was dropped on it.
    int32_t drop_handled = 0;
    int32_t remove_on_drag_out = 0;
    CDropSource drop_source;
    CDropTarget drop_target;

protected:
    port::win::BOOL OnInitDialog() override;
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg void OnTimer(port::win::UINT_PTR id);
    afx_msg void OnMouseMove(port::win::UINT flags, port::afx::CPoint point);
    afx_msg port::win::LRESULT OnNcMouseMove(port::win::WPARAM w, port::win::LPARAM l);
    afx_msg port::win::BOOL OnHelpInfo(port::win::HELPINFO* info);
    DECLARE_MESSAGE_MAP()

private:
    toolbar_button_record* record_of(int32_t button_id) const;
    toolbar_button_record* record_at(int32_t column, int32_t row) const;
    // The button of the smallest cell index above after, -1 when none.
    int32_t button_after(int32_t after) const;
    void clear_cells();
    void release_records();
    // The cell table again from the records (off-grid records logged under name).
    void rebuild_cells(const char* name);
    // Expands a docked toolbar under the pointer and starts its collapse timer.
    void pointer_over_docked();
    // A drag of the button out of this toolbar (editing).
    void drag_button(int32_t control_id);
    // Faces and labels of a button window from its description: the number
    // of states that have a face, or -1 without a first face.
    int32_t set_faces(CMultibutton& button, const button_details& details);
    void draw_marker_line(int32_t orientation, int32_t column, int32_t row);
    bool cursor_outside(port::win::HWND window) const;
};

// Whether a help pop-up was shown on a toolbar in this run.
extern int toolbar_help_popup_shown;

// The program's current cine tool bar: set by the cine panel's tool bar,
// cleared when it goes; null without one. The main window keeps button
// states alike on it as on its own toolbars. GUI thread only.
toolbar_dialog_class*& current_cine_toolbar();
