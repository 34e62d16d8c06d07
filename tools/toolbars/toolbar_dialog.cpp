/*
 * Runs a toolbar window whose buttons sit on a square grid of cells. A button lives on as a record
 * in a list, while cell_table maps grid cells to button ids, so the window can be built from the
 * list when it is first shown. Descriptions attached from outside supply faces, labels and help
 * text, and must be in place before buttons are added. Mouse moves open a docked toolbar to its
 * larger rectangle, and timers collapse or hide it once the pointer has left. Clicks and moves on
 * buttons go on to a handler or, failing that, to the parent window.
 */
#include "tools/toolbars/toolbar_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/norva_log.h"
#include "display/layout/layout_shell.h"
#include "display/layout/multiple_monitors.h"
#include "port/controls/help.h"
#include "port/res/res.h"
#include "port/ui/ui.h"
#include "shell/seam/display_station.h"

using namespace port::win;
using port::afx::CPoint;
using port::afx::CWnd;

// OnHelpInfo sets this to 1 after asking for a help popup, whether or not one came up.
// enter_context_help reads it to decide whether to expand the toolbar first.
int toolbar_help_popup_shown = 0;

namespace {

int32_t width_of(const RECT& r) { return r.right - r.left; }
int32_t height_of(const RECT& r) { return r.bottom - r.top; }
// Has to hold before cell_index is used on cell_table, since cell_index itself checks nothing.
bool on_grid(int32_t column, int32_t row) {
    return column >= 0 && column < TOOLBAR_GRID && row >= 0 && row < TOOLBAR_GRID;
}
// Cells are numbered row by row: column 2 of row 1 is TOOLBAR_GRID + 2. button_after relies on
// this order to walk the buttons left to right, then down.
int32_t cell_index(int32_t column, int32_t row) { return column + TOOLBAR_GRID * row; }

}  // namespace

// Moves over the caption or border arrive as WM_NCMOUSEMOVE rather than WM_MOUSEMOVE, so both are
// mapped; each ends in pointer_over_docked.
BEGIN_MESSAGE_MAP(toolbar_dialog_class, forwarding_dialog_class)
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_TIMER()
ON_WM_MOUSEMOVE()
ON_MESSAGE(WM_NCMOUSEMOVE, &toolbar_dialog_class::OnNcMouseMove)
ON_WM_HELPINFO()
END_MESSAGE_MAP()

toolbar_dialog_class::toolbar_dialog_class() { clear_cells(); }

toolbar_dialog_class::~toolbar_dialog_class() {
    // The window goes while this object is still whole.
    if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow();
    // OnDestroy leaves the records alone, so they are released here, after the window has gone.
    release_records();
}

// -1 marks a free cell; add_button_item and find_open_slot both test for exactly that value.
void toolbar_dialog_class::clear_cells() { std::fill(std::begin(cell_table), std::end(cell_table), -1); }

void toolbar_dialog_class::release_records() { norva_ref_list_clear<toolbar_button_record>(buttons); }

// Searches the list from the start and gives null when no record has the id. The pin, the scope
// buttons and buttons from add_button_x_y are made without a record, so callers have to expect
// null.
toolbar_button_record* toolbar_dialog_class::record_of(int32_t button_id) const {
    for (norva_listable_class* n = buttons.first(); n && n != buttons.sentinel(); n = n->next()) {
        toolbar_button_record* r = norva_ref_list_element<toolbar_button_record>(n);
        if (r->button_id == button_id) return r;
    }
    return nullptr;
}

// Looks at the records and not at cell_table, so the answer does not depend on the table being
// filled.
toolbar_button_record* toolbar_dialog_class::record_at(int32_t column, int32_t row) const {
    for (norva_listable_class* n = buttons.first(); n && n != buttons.sentinel(); n = n->next()) {
        toolbar_button_record* r = norva_ref_list_element<toolbar_button_record>(n);
        if (r->column == column && r->row == row) return r;
    }
    return nullptr;
}

// Refills cell_table from the records; name is the caller's, for the log. A record off the grid is
// logged and skipped but stays in the list. If two records share a cell, the later one in the list
// wins.
void toolbar_dialog_class::rebuild_cells(const char* name) {
    clear_cells();
    for (norva_listable_class* n = buttons.first(); n && n != buttons.sentinel(); n = n->next()) {
        const toolbar_button_record* r = norva_ref_list_element<toolbar_button_record>(n);
        if (!on_grid(r->column, r->row)) {
            norva_log_error() << name << " : button position outside of maximum extent" << norva_log_eol;
            continue;
        }
        cell_table[cell_index(r->column, r->row)] = r->button_id;
    }
}

// --- settings ------------------------------------------------------------------------------

void toolbar_dialog_class::set_attached_object(button_details_list* descriptions) {
    // get_button_details fails while this is null, and with it add_button_item and create_button,
    // so it has to be set before buttons are added.
    button_descriptions = descriptions;
}

// The grid starts below the pin area and the scope row, so grid_top is the sum of both heights and
// is worked out again in either setter. Buttons that already exist are not moved by this.
void toolbar_dialog_class::set_base_offset(int32_t offset) {
    base_offset = offset;
    grid_top = base_offset + scope_row_height;
}

void toolbar_dialog_class::set_extra_offset(int32_t scope_height) {
    scope_row_height = scope_height;
    grid_top = base_offset + scope_row_height;
}

void toolbar_dialog_class::set_scope(int32_t value) {
    scope = value;
    // The scope value is stored even when no scope button exists yet;
    // create_toolbar_from_button_list applies it once they are made.
    if (find_button(TOOLBAR_SCOPE_IMAGE_ID) || find_button(TOOLBAR_SCOPE_GLOBAL_ID)) update_scope_buttons();
}

// Sets the pinned flag and brings the pin's face in line with it. Unlike set_pinned, it does not
// start the hide timer.
void toolbar_dialog_class::set_scope_state(int32_t flag) {
    pinned = flag;
    if (CMultibutton* pin = find_button(TOOLBAR_PIN_ID)) pin->set_current_state(flag);
}

// Called for a click on the pin; the first three arguments are ignored. Unpinning starts the hide
// timer again, because OnTimer does not hide a pinned toolbar.
int toolbar_dialog_class::set_pinned(int32_t, int32_t, int32_t, int32_t flag) {
    pinned = flag;
    if (!pinned && m_hWnd) SetTimer(TOOLBAR_HIDE_TIMER, static_cast<UINT>(hide_delay));
    return 1;
}

// Stores the docked place and derives the expanded one from the same top left corner. The expanded
// size does not shrink: docked 40 by 200 with an earlier expanded size of 120 by 160 gives 120 by
// 200. With fixed_size both rectangles are equal. The window itself is not moved here.
void toolbar_dialog_class::set_toolbar_rect(const RECT& rect) {
    docked_rect = rect;
    if (fixed_size)
        expanded_rect = rect;
    else
        expanded_rect = RECT{rect.left, rect.top, rect.left + std::max(width_of(rect), width_of(expanded_rect)),
                             rect.top + std::max(height_of(rect), height_of(expanded_rect))};
    expanded = 0;
}

// --- window ---------------------------------------------------------------------------------

int toolbar_dialog_class::create(int32_t with_caption, int32_t offset, int32_t scope_height) {
    caption = with_caption;
    // Both offsets must be known before the window is built, as they decide whether a pin and
    // scope row are made and where create_button puts the grid.
    set_base_offset(offset);
    set_extra_offset(scope_height);
    return create_toolbar_from_button_list();
}

// Returns 0 when the window was made or already existed, and -1 when it could not be made. A
// button that fails is logged and left out, and the toolbar still counts as created.
int toolbar_dialog_class::create_toolbar_from_button_list() {
    static const char name[] = "toolbar_dialog_class::create_toolbar_from_button_list";
    if (m_hWnd) {
        norva_log_debug() << name << " : toolbar already has a window just exiting" << norva_log_eol;
        return 0;
    }
    BOOL made;
    if (caption) {
        norva_log_debug() << name << " : creating toolbar with caption" << norva_log_eol;
        made = Create(TOOLBAR_CAPTION_TEMPLATE, parent_window);
    } else if (child) {
        norva_log_debug() << name << " : creating child toolbar without caption" << norva_log_eol;
        made = Create(TOOLBAR_CHILD_TEMPLATE, parent_window);
    } else {
        norva_log_debug() << name << " : creating toolbar without caption" << norva_log_eol;
        made = Create(TOOLBAR_POPUP_TEMPLATE, parent_window);
    }
    if (!made || !m_hWnd) {
        norva_log_error() << name << " : the toolbar window could not be made" << norva_log_eol;
        return -1;
    }
    if (base_offset != 0) {
        norva_log_debug() << name << " : adding pin to toolbar" << norva_log_eol;
        add_pin();
    }
    if (scope_row_height != 0) {
        norva_log_debug() << name << " : adding the scope button to the toolbar" << norva_log_eol;
        create_scope_button();
        update_scope_buttons();
    }
    for (norva_listable_class* n = buttons.first(); n && n != buttons.sentinel(); n = n->next())
        if (create_button(*norva_ref_list_element<toolbar_button_record>(n)) != 0)
            norva_log_debug() << name << " : could not add button "
                              << norva_ref_list_element<toolbar_button_record>(n)->button_id << norva_log_eol;
    // Comes last because it measures the records and also places the scope buttons, which have to
    // exist by then.
    fit_to_buttons();
    return 0;
}

BOOL toolbar_dialog_class::OnInitDialog() {
    forwarding_dialog_class::OnInitDialog();
    RECT r{};
    GetWindowRect(&r);
    // GetWindowRect gives screen coordinates, but a child window is placed in its parent's client
    // coordinates, so expanded_rect is kept in those for a child.
    if (GetStyle() & WS_CHILD) {
        if (CWnd* parent = GetParent()) parent->ScreenToClient(&r);
    }
    expanded_rect = r;
    // The frame behind the scope row shows once the row is laid out.
    if (HWND frame = port::win::GetDlgItem(m_hWnd, TOOLBAR_SCOPE_FRAME_ID)) port::win::ShowWindow(frame, SW_HIDE);
    // FALSE tells the dialog manager not to give the focus to a default control.
    return FALSE;
}

// Builds the window on first use, so a toolbar can be filled with records and shown without a
// separate create call. Returns 1 on success and -1 if no window could be made.
int toolbar_dialog_class::show() {
    static const char name[] = "toolbar_dialog_class::show";
    if (!m_hWnd && (create_toolbar_from_button_list() != 0 || !m_hWnd)) {
        norva_log_error() << name << " : probelm creating toolbar" << norva_log_eol;
        return -1;
    }
    if (!pinned) SetTimer(TOOLBAR_HIDE_TIMER, static_cast<UINT>(hide_delay));
    // An empty docked_rect means the toolbar has no docked place and keeps its current position
    // and size. Otherwise it opens docked, or expanded while it is being edited.
    if (!IsRectEmpty(&docked_rect)) set_expanded(editing);
    ShowWindow(SW_SHOW);
    return 1;
}

int toolbar_dialog_class::show(int32_t x, int32_t y) {
    static const char name[] = "toolbar_dialog_class::show";
    if (!m_hWnd && (create_toolbar_from_button_list() != 0 || !m_hWnd)) {
        norva_log_error() << name << " : probelm creating toolbar" << norva_log_eol;
        return -1;
    }
    // Kept on the screen vertically, with a caption or without (a
    // screen-format toolbar shown low at the mouse went below it).
    if (!pinned) {
        RECT r{};
        GetWindowRect(&r);
        const int32_t screen_height = multiple_monitors::get_system_metrics(SM_CYSCREEN);
        // With a screen 1080 high and a toolbar 300 high, a y of 900 becomes 780. The next line
        // then keeps the top edge visible when the toolbar is taller than the screen.
        if (y + height_of(r) > screen_height) y = screen_height - height_of(r);
        if (y < 0) y = 0;
    }
    set_window_pos_in_screen_coordinates(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    if (!pinned) SetTimer(TOOLBAR_HIDE_TIMER, static_cast<UINT>(hide_delay));
    return 1;
}

int toolbar_dialog_class::hide() {
    if (m_hWnd) ShowWindow(SW_HIDE);
    return 1;
}

void toolbar_dialog_class::enable(int flag) {
    if (m_hWnd) EnableWindow(flag ? TRUE : FALSE);
}

int toolbar_dialog_class::is_visible() const { return m_hWnd && IsWindowVisible() ? 1 : 0; }

// Shifts both rectangles so that their top left corner is at x, y with sizes unchanged, then moves
// the window at its present size. An empty docked_rect stays empty, so the toolbar does not become
// docked by being moved. The window is created if there is none yet.
void toolbar_dialog_class::move_toolbar(int32_t x, int32_t y) {
    static const char name[] = "toolbar_dialog_class::move_toolbar";
    OffsetRect(&docked_rect, x - docked_rect.left, y - docked_rect.top);
    OffsetRect(&expanded_rect, x - expanded_rect.left, y - expanded_rect.top);
    if (!m_hWnd && (create_toolbar_from_button_list() != 0 || !m_hWnd)) {
        norva_log_error() << name << " : toolbar window failed to create" << norva_log_eol;
        return;
    }
    RECT r{};
    GetWindowRect(&r);
    move_window_in_screen_coordinates(x, y, width_of(r), height_of(r), TRUE);
}

// Switches between docked_rect and expanded_rect. Without a window just the flag is stored. A
// child toolbar changes its kind on the way: it becomes a parentless pop-up to expand and a child
// again to collapse, because a child would be clipped to its parent's client area.
void toolbar_dialog_class::set_expanded(int32_t flag) {
    expanded = flag;
    if (!m_hWnd) return;
    if (!flag) {
        // True when an expanded child toolbar is still a pop-up without a parent. WS_CHILD has to
        // be set before SetParent gives it back to the parent, and docked_rect is then right as it
        // stands, being in the parent's client coordinates.
        if (child && parent_window && !port::win::GetParent(m_hWnd)) {
            ModifyStyle(WS_POPUP, WS_CHILD, SWP_FRAMECHANGED);
            SetParent(parent_window);
        }
        MoveWindow(&docked_rect, TRUE);
        return;
    }
    if (!child) {
        SetWindowPos(nullptr, expanded_rect.left, expanded_rect.top, width_of(expanded_rect), height_of(expanded_rect),
                     SWP_NOACTIVATE);
        return;
    }
    if (!parent_window) return;
    // Out of the parent's area while expanded: a pop-up where the child was.
    POINT at{expanded_rect.left, expanded_rect.top};
    // A pop-up is placed in screen coordinates. If the parent's client area starts at 200, 100 on
    // the screen, an expanded corner of 10, 5 becomes 210, 105.
    parent_window->ClientToScreen(&at);
    ModifyStyle(WS_CHILD, WS_POPUP, SWP_FRAMECHANGED);
    SetParent(nullptr);
    SetWindowPos(nullptr, at.x, at.y, width_of(expanded_rect), height_of(expanded_rect),
                 SWP_NOREDRAW | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

// Sizes the window to the furthest used column and row, then lays out the scope row. With
// cell_size 40, grid_top 30 and buttons up to column 2 and row 1, the client area needs 120 by
// 110. Buttons without a record are not counted. Does nothing for a fixed_size toolbar or without
// a window.
int toolbar_dialog_class::fit_to_buttons() {
    if (fixed_size || !m_hWnd) return 1;
    int32_t columns = 0, rows = 0;
    for (norva_listable_class* n = buttons.first(); n && n != buttons.sentinel(); n = n->next()) {
        const toolbar_button_record* r = norva_ref_list_element<toolbar_button_record>(n);
        columns = std::max(columns, r->column + 1);
        rows = std::max(rows, r->row + 1);
    }
    RECT window{}, client{};
    GetWindowRect(&window);
    GetClientRect(&client);
    // A toolbar without records still gets the width of one cell.
    const int32_t grid_width = columns > 0 ? columns * cell_size : cell_size;
    // Window size minus client size is the border and caption, added because MoveWindow takes
    // outer sizes. The result is not allowed below the docked size.
    const int32_t w = std::max(grid_width + width_of(window) - width_of(client), width_of(docked_rect));
    const int32_t h =
        std::max(grid_top + rows * cell_size + height_of(window) - height_of(client), height_of(docked_rect));
    POINT at{window.left, window.top};
    const bool is_child = (GetStyle() & WS_CHILD) != 0;
    if (!IsRectEmpty(&docked_rect)) {
        at = POINT{docked_rect.left, docked_rect.top};
        // Here a child toolbar is currently expanded as a pop-up, so the docked corner has to be
        // turned from parent to screen coordinates before the move.
        if (child && parent_window && !is_child) parent_window->ClientToScreen(&at);
    } else if (is_child) {
        if (CWnd* parent = GetParent()) parent->ScreenToClient(&at);
    }
    MoveWindow(at.x, at.y, w, h, TRUE);
    // Built from docked_rect and not from the converted corner, because set_expanded does its own
    // conversion to the screen and would otherwise shift the window twice.
    if (!IsRectEmpty(&docked_rect))
        expanded_rect = RECT{docked_rect.left, docked_rect.top, docked_rect.left + w, docked_rect.top + h};
    if (scope_row_height) {
        // Read again because MoveWindow has just changed the client size.
        GetClientRect(&client);
        // The frame set below reaches 2 pixels past the buttons above and below: with base_offset
        // 20 and a row height of 24, the buttons span 16 to 40 and the frame 14 to 42.
        const int32_t cw = width_of(client), sh = scope_row_height, y = base_offset - 4;
        CMultibutton* single = find_button(TOOLBAR_SCOPE_GLOBAL_ID);
        // One column is too narrow for three buttons side by side, so the single three-state
        // button stands in for them, and its state is the scope value itself.
        if (columns < 2) {
            for (int32_t id = TOOLBAR_SCOPE_IMAGE_ID; id <= TOOLBAR_SCOPE_STUDY_ID; ++id)
                if (CMultibutton* b = find_button(id)) b->ShowWindow(SW_HIDE);
            if (single) {
                single->SetWindowPos(nullptr, 1, y, cw - 2, sh, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
                single->set_current_state(scope);
            }
        } else {
            // The three square buttons are centred as a group: a client width of 120 and a row
            // height of 24 put them at x 24, 48 and 72.
            for (int32_t k = 0; k < 3; ++k)
                if (CMultibutton* b = find_button(TOOLBAR_SCOPE_IMAGE_ID + k))
                    b->SetWindowPos(nullptr, (cw - 3 * sh) / 2 + k * sh, y, sh, sh,
                                    SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
            if (single) single->ShowWindow(SW_HIDE);
        }
        // Behind the scope buttons.
        if (HWND frame = port::win::GetDlgItem(m_hWnd, TOOLBAR_SCOPE_FRAME_ID))
            port::win::SetWindowPos(frame, HWND_BOTTOM, 0, base_offset - 6, cw, sh + 4,
                                    SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
    return 1;
}

void toolbar_dialog_class::enter_context_help() {
    if (!m_hWnd) return;
    if (toolbar_help_popup_shown) set_expanded(1);
    // Puts the window into the system's "What's This?" mode; the next click on a control then
    // arrives as a help request in OnHelpInfo.
    SendMessage(WM_SYSCOMMAND, SC_CONTEXTHELP, 0);
}

// --- buttons ---------------------------------------------------------------------------------

int toolbar_dialog_class::add_button(int32_t button_id, int32_t column, int32_t row, int32_t fit) {
    static const char name[] = "toolbar_dialog_class::add_button";
    if (!m_hWnd) {
        norva_log_debug() << name << " : can't add button to window that is not created" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<toolbar_button_record> record(new toolbar_button_record(context_toolbar_id(), button_id, column, row));
    // The record is checked and listed before a window is made for it. With relocate 0 a taken
    // cell is an error instead of moving the button elsewhere.
    if (add_button_item(record, 0) != 0) {
        norva_log_debug() << name << " : could not add button" << norva_log_eol;
        return -1;
    }
    if (create_button(*record) != 0) {
        norva_log_error() << name << " : unable to create button" << norva_log_eol;
        return -1;
    }
    // With fit 0 the size is left alone, so several buttons can be added and fitted once at the
    // end.
    if (fit) fit_to_buttons();
    return 0;
}

// Adds a record to the list and its id to cell_table, without making a window. It refuses with -1
// when the button has no description, lies off the grid, is already listed, or when its cell is
// taken and no other may be used. Nothing is changed until all checks have passed.
int toolbar_dialog_class::add_button_item(const norva_ref_ptr<toolbar_button_record>& given, int32_t relocate) {
    static const char name[] = "toolbar_dialog_class::add_button_item";
    if (!given) return -1;
    button_details details;
    if (!get_button_details(given->button_id, details)) {
        norva_log_error() << name << ": Unable to get button details ID: " << given->button_id << ", ignoring"
                          << norva_log_eol;
        return -1;
    }
    // Must come before the table lookup below, which would otherwise read outside cell_table.
    if (!on_grid(given->column, given->row)) {
        norva_log_error() << name << " : button position greater than maximum " << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<toolbar_button_record> record = given;
    if (cell_table[cell_index(given->column, given->row)] != -1) {
        if (!relocate) {
            norva_log_error() << name << " : button position already filled" << norva_log_eol;
            return -1;
        }
        int32_t column = 0, row = 0;
        if (!find_open_slot(column, row)) {
            norva_log_error() << name << " : could not get open slot" << norva_log_eol;
            return -1;
        }
        // The given record is left untouched and a new one goes into the list, so the caller's
        // object is not the listed one in this case. Just the ids are carried over, with the new
        // position.
        record = new toolbar_button_record(given->toolbar_id, given->button_id, column, row);
    }
    // An id may be listed once, because it is also the control id by which records and button
    // windows find each other.
    if (record_of(record->button_id)) {
        norva_log_debug() << name << " : button already exists" << norva_log_eol;
        return -1;
    }
    norva_ref_list_push_back(buttons, record.get());
    cell_table[cell_index(record->column, record->row)] = record->button_id;
    ++button_count;
    return 0;
}

// Loads faces until the described count, the array limit or the first missing bitmap. With three
// states described but bitmaps for states 0 and 1 alone, the result is 2. A missing first face
// gives -1. An empty label leaves the one on the button unchanged.
int32_t toolbar_dialog_class::set_faces(CMultibutton& button, const button_details& details) {
    int32_t states = 0;
    for (; states < details.number_of_states && states < BUTTON_DETAILS_STATES; ++states) {
        HBITMAP face = details.face_bitmap(states);
        if (!face) break;
        button.set_state_bitmap(face, states);
        if (details.state_labels[states].length()) button.set_state_label(details.state_labels[states], states);
    }
    return states ? states : -1;
}

// Makes the window for a record that is already in the list, taking state, enabled and visible
// from the record. It does not touch button_count, which add_button_item has raised.
int toolbar_dialog_class::create_button(toolbar_button_record& record) {
    static const char name[] = "toolbar_dialog_class::create_button";
    if (!m_hWnd) {
        norva_log_debug() << name << " : can't add button to window that is not created" << norva_log_eol;
        return -1;
    }
    button_details details;
    if (!get_button_details(record.button_id, details) || !details.face_bitmap(0)) {
        norva_log_error() << name << ": Unable to get button details ID: " << record.button_id << norva_log_eol;
        return -1;
    }
    // With cell_size 40 and grid_top 30, a button at column 2, row 1 goes to x 80, y 70.
    const int32_t x = record.column * cell_size, y = grid_top + record.row * cell_size;
    // The pointer is not stored in the toolbar; later calls get the object back from its control
    // id through find_button.
    CMultibutton* button = new CMultibutton;
    if (!button->create(RECT{x, y, x + cell_size, y + cell_size}, this, static_cast<UINT>(record.button_id), 0)) {
        norva_log_error() << name << ": Creation of button failed, ID: " << record.button_id << norva_log_eol;
        delete button;
        return -1;
    }
    modified = 1;
    // This writes to the record too, and has to come before set_enabled, which combines the
    // record's flag with the description's.
    if (details.group_mask == BUTTON_GROUP_NOT_AVAILABLE) {
        record.enabled = 0;
        button->set_locked(1);
    }
    button->key_colour = MULTIBUTTON_KEY_COLOUR;
    button->set_enabled(details.enabled && record.enabled);
    const int32_t states = set_faces(*button, details);
    if (states < 0) {
        norva_log_error() << name << ": First bitmap missing for button nID: " << record.button_id << norva_log_eol;
        return -1;
    }
    button->set_number_of_states(states);
    button->set_current_state(record.state);
    // A button whose record is not visible is not shown and is disabled as well.
    if (record.visible)
        button->ShowWindow(SW_SHOW);
    else
        button->set_enabled(0);
    return 0;
}

// Puts a button at a free pixel position in the client area. It gets no record and no cell, so
// fit_to_buttons, refresh_button_faces and the walk by button id pass over it, and
// get_button_state returns -1 for it unless its id is also listed.
int toolbar_dialog_class::add_button_x_y(int32_t button_id, int32_t x, int32_t y) {
    static const char name[] = "toolbar_dialog_class::add_button_x_y";
    button_details details;
    if (!m_hWnd || !get_button_details(button_id, details) || !details.face_bitmap(0)) {
        norva_log_error() << name << ": Unable to get button details ID: " << button_id << norva_log_eol;
        return -1;
    }
    CMultibutton* button = new CMultibutton;
    if (!button->create(RECT{x, y, x + cell_size, y + cell_size}, this, static_cast<UINT>(button_id), 0)) {
        norva_log_error() << name << ": Creation of button failed, ID: " << button_id << norva_log_eol;
        delete button;
        return -1;
    }
    button->key_colour = MULTIBUTTON_KEY_COLOUR;
    const int32_t states = set_faces(*button, details);
    if (states < 0) {
        norva_log_error() << name << ": First bitmap missing for button nID: " << button_id << norva_log_eol;
        return -1;
    }
    button->set_number_of_states(states);
    button->set_enabled(details.enabled);
    button->ShowWindow(SW_SHOW);
    ++button_count;
    return 0;
}

int toolbar_dialog_class::add_static_rect(int32_t control_id, int32_t x, int32_t y, HBITMAP bitmap) {
    static const char name[] = "toolbar_dialog_class::add_static_rect";
    // The size is given as 0 by 0 because a static control with SS_BITMAP takes its size from the
    // bitmap it is sent. Without a toolbar window the handle stays empty and the failure branch
    // below covers both cases.
    HWND made = m_hWnd ? CreateWindowEx(0, "static", "", WS_CHILD | WS_VISIBLE | SS_BITMAP, x, y, 0, 0, m_hWnd,
                                        static_cast<HMENU>(static_cast<UINT_PTR>(control_id)), HINSTANCE(), nullptr)
                       : HWND();
    if (!made) {
        norva_log_error() << name << ": Unable to allocate new_static memory ID: " << control_id << norva_log_eol;
        return -1;
    }
    port::win::SendMessage(made, STM_SETIMAGE, IMAGE_BITMAP, static_cast<LPARAM>(bitmap.id()));
    port::win::ShowWindow(made, SW_SHOW);
    return 0;
}

int toolbar_dialog_class::add_pin() {
    static const char name[] = "toolbar_dialog_class::add_pin";
    if (!m_hWnd) {
        norva_log_error() << name << " : could not create pin, toolbar window not created " << norva_log_eol;
        return -1;
    }
    CMultibutton* pin = new CMultibutton;
    pin->key_colour = MULTIBUTTON_KEY_COLOUR;
    // The index of each face matches the pinned flag, 0 for unpinned and 1 for pinned, so
    // set_scope_state can pass the flag straight through as the state.
    pin->set_state_bitmap(unpinned_bitmap, 0);
    pin->set_state_bitmap(pinned_bitmap, 1);
    pin->set_number_of_states(2);
    if (!pin->create(RECT{0, 0, 0, 0}, this, TOOLBAR_PIN_ID, 0)) {
        norva_log_error() << name << ": Unable to allocate button memory ID: " << TOOLBAR_PIN_ID << norva_log_eol;
        delete pin;
        return -1;
    }
    return 0;
}

namespace {

// One row for each scope button: its control id, the string id of its label, the text used if that
// string cannot be loaded, and its faces. Face entries past the state count are 0.
struct scope_button {
    int32_t id;
    uint32_t label;
    const char* fallback;
    int32_t states;
    int32_t faces[3];
};

// The first three ids have to be consecutive and in the order of scope values 0, 1 and 2, because
// the loops elsewhere add k to TOOLBAR_SCOPE_IMAGE_ID. Those buttons have an off and an on face.
// The fourth has one face for each scope and reuses the off faces of the others.
const scope_button k_scope_buttons[] = {
    {TOOLBAR_SCOPE_IMAGE_ID, 1282, "*Image", 2, {502, 505, 0}},
    {TOOLBAR_SCOPE_SERIES_ID, 568, "*Series", 2, {503, 506, 0}},
    {TOOLBAR_SCOPE_STUDY_ID, 1280, "*Study", 2, {504, 507, 0}},
    {TOOLBAR_SCOPE_GLOBAL_ID, 1513, "*Global Scope", 3, {502, 503, 504}},
};

}  // namespace

// Makes all four buttons; fit_to_buttons later shows either the three or the single one, depending
// on the number of columns. A button that fails is logged and the rest are still made.
void toolbar_dialog_class::create_scope_button() {
    static const char name[] = "toolbar_dialog_class::create_scope_button";
    for (const scope_button& s : k_scope_buttons) {
        norva_string_class label;
        if (display_load_string(s.label, label) != 0) {
            norva_log_debug() << name << ": Language Resources failed ID: " << static_cast<int32_t>(s.label)
                              << norva_log_eol;
            label = s.fallback;
        }
        if (create_multibutton_from_dll(s.id, 0, 0, s.states, s.faces[0], s.faces[1], s.faces[2], 0, this,
                                        label.text(), scope_row_height - 4) != 0)
            norva_log_error() << name << ": Unable to create multibutton, continuing..." << norva_log_eol;
    }
}

void toolbar_dialog_class::update_scope_buttons() {
    // Values outside 0 to 2 have no face, so the buttons keep what they show. For scope 1 the
    // three buttons get states 0, 1, 0 and the single one gets state 1.
    if (scope < 0 || scope > 2) return;
    for (int32_t k = 0; k < 3; ++k)
        if (CMultibutton* b = find_button(TOOLBAR_SCOPE_IMAGE_ID + k)) b->set_current_state(scope == k ? 1 : 0);
    if (CMultibutton* single = find_button(TOOLBAR_SCOPE_GLOBAL_ID)) single->set_current_state(scope);
}

// Works from the button's window: if there is none, it returns 1 and leaves a record with that id
// in place. Otherwise it frees the cell, drops the record and destroys the window.
int toolbar_dialog_class::remove_button(int32_t button_id) {
    CWnd* window = get_control(button_id);
    if (!window) return 1;
    for (norva_listable_class* n = buttons.first(); n && n != buttons.sentinel(); n = n->next()) {
        toolbar_button_record* r = norva_ref_list_element<toolbar_button_record>(n);
        if (r->button_id != button_id) continue;
        if (on_grid(r->column, r->row)) cell_table[cell_index(r->column, r->row)] = -1;
        // The node is taken out of the list before it is deleted, and the loop ends at once
        // because neither n nor r may be used after that.
        n->unlink();
        delete static_cast<norva_ref_node<toolbar_button_record>*>(n);
        break;
    }
    modified = 1;
    --button_count;
    window->DestroyWindow();
    return 1;
}

// Copies the description into out and returns 1. Returns 0 and leaves out alone when no list is
// attached or the id is unknown.
int toolbar_dialog_class::get_button_details(int32_t button_id, button_details& out) const {
    const button_details* d = button_descriptions ? button_descriptions->find(button_id) : nullptr;
    if (!d) return 0;
    out = *d;
    return 1;
}

int toolbar_dialog_class::get_button_location(int32_t button_id, int32_t& column, int32_t& row) const {
    static const char name[] = "toolbar_dialog_class::get_button_location";
    const toolbar_button_record* r = record_of(button_id);
    if (!r) {
        norva_log_error() << name << ": Unable to get button location ID: " << button_id << norva_log_eol;
        return 0;
    }
    column = r->column;
    row = r->row;
    return 1;
}

// Finds the button with the smallest cell number above the given one, or -1 if there is none. The
// list is in order of adding, so it has to be searched in full each time.
int32_t toolbar_dialog_class::button_after(int32_t after) const {
    int32_t best = -1, best_index = 0;
    for (norva_listable_class* n = buttons.first(); n && n != buttons.sentinel(); n = n->next()) {
        const toolbar_button_record* r = norva_ref_list_element<toolbar_button_record>(n);
        const int32_t index = cell_index(r->column, r->row);
        if (index > after && (best < 0 || index < best_index)) {
            best = r->button_id;
            best_index = index;
        }
    }
    return best;
}

// Cell numbers start at 0, so starting after -1 takes in the first cell.
int32_t toolbar_dialog_class::get_first_button_id() const { return button_after(-1); }

int32_t toolbar_dialog_class::get_next_button_id(int32_t button_id) const {
    const toolbar_button_record* from = record_of(button_id);
    // An id without a record counts as cell 0, so the search then goes on from cell 1.
    return button_after(from ? cell_index(from->column, from->row) : 0);
}

// Updates the button on screen and the record, so create_button can restore the state when the
// window is built from the list. It returns 0 even if neither exists.
int toolbar_dialog_class::set_button_state(int32_t button_id, int32_t state) {
    if (CMultibutton* b = find_button(button_id)) b->set_current_state(state);
    if (toolbar_button_record* r = record_of(button_id)) r->state = state;
    return 0;
}

int toolbar_dialog_class::get_button_state(int32_t button_id, int32_t& state) const {
    const toolbar_button_record* r = record_of(button_id);
    if (!r) return -1;
    state = r->state;
    return 0;
}

// The live button just changes its highlight here; the flag kept in the record goes into
// set_enabled when create_button next makes the button.
int toolbar_dialog_class::set_button_enabled(int32_t button_id, int32_t flag) {
    if (CMultibutton* b = find_button(button_id)) b->set_highlight(flag);
    if (toolbar_button_record* r = record_of(button_id)) r->enabled = flag;
    return 0;
}

int toolbar_dialog_class::get_button_enabled(int32_t button_id, int32_t& flag) const {
    const toolbar_button_record* r = record_of(button_id);
    if (!r) return -1;
    flag = r->enabled;
    return 0;
}

int toolbar_dialog_class::set_button_visible(int32_t button_id, int32_t flag) {
    if (m_hWnd)
        if (CWnd* b = get_control(button_id)) b->ShowWindow(flag ? SW_SHOW : SW_HIDE);
    if (toolbar_button_record* r = record_of(button_id)) r->visible = flag;
    return 0;
}

// Loads the faces again after the descriptions have changed. A negative group means all groups. A
// button that no longer has a description is removed whatever the group, because that test comes
// first.
int toolbar_dialog_class::refresh_button_faces(int32_t group) {
    norva_iterator_class it(buttons);
    while (it.next()) {
        const toolbar_button_record* r = norva_ref_list_element<toolbar_button_record>(it.node());
        button_details details;
        if (!get_button_details(r->button_id, details)) {
            remove_button(r->button_id);
            continue;
        }
        if (group >= 0 && group != details.group_mask) continue;
        if (CMultibutton* b = find_button(r->button_id)) {
            const int32_t states = set_faces(*b, details);
            // If the first face is missing, the button keeps its former number of states.
            if (states > 0) b->set_number_of_states(states);
        }
    }
    return 1;
}

// Picks the free cell with the smallest column plus row, which keeps the buttons packed towards
// the top left corner. With cells 0, 0 and 1, 0 taken, it passes from 2, 0 with sum 2 to column 0,
// row 1 with sum 1. On a tie the upper row wins, as it is scanned first. Returns 0 when the grid
// is full.
int toolbar_dialog_class::find_open_slot(int32_t& column, int32_t& row) const {
    int32_t best = -1;
    for (int32_t y = 0; y < TOOLBAR_GRID; ++y)
        for (int32_t x = 0; x < TOOLBAR_GRID; ++x)
            if (cell_table[cell_index(x, y)] == -1 && (best < 0 || x + y < best)) {
                best = x + y;
                column = x;
                row = y;
            }
    return best >= 0 ? 1 : 0;
}

// Accepts a control of any kind, while find_button gives null for one that is not a CMultibutton.
CWnd* toolbar_dialog_class::get_control(int32_t control_id) const {
    if (!m_hWnd) return nullptr;
    HWND h = port::win::GetDlgItem(m_hWnd, control_id);
    return h ? CWnd::FromHandle(h) : nullptr;
}

CMultibutton* toolbar_dialog_class::find_button(int32_t control_id) const {
    if (!m_hWnd) return nullptr;
    HWND h = port::win::GetDlgItem(m_hWnd, control_id);
    // FromHandlePermanent returns an object that is already attached to the window and makes no
    // temporary wrapper, so the cast can tell a real CMultibutton from other controls.
    return h ? dynamic_cast<CMultibutton*>(CWnd::FromHandlePermanent(h)) : nullptr;
}

// --- events -----------------------------------------------------------------------------------

int toolbar_dialog_class::handle_multibutton_click_event(int32_t screen, int32_t toolbar, int32_t third,
                                                         int32_t control_id, int32_t state) {
    // The pin changes the toolbar's own state here, and the click is still passed on like any
    // other.
    if (control_id == TOOLBAR_PIN_ID) set_pinned(screen, toolbar, third, state);
    if (forwarding_dialog_class* h = handler())
        return h->handle_multibutton_click_event(screen, toolbar, third, control_id, state);
    if (parent_window && parent_window->m_hWnd) {
        // Without a handler the parent gets a message with the control id in wParam and the button
        // state in lParam. The result 0 below means that nobody took the click.
        parent_window->SendMessage(WM_USER + FORWARD_BUTTON_STATE_OFFSET, static_cast<WPARAM>(control_id), state);
        return 1;
    }
    return 0;
}

int toolbar_dialog_class::handle_multibutton_move_event(int32_t screen, int32_t toolbar, int32_t third,
                                                        int32_t control_id, int32_t y, int32_t x) {
    // A move over a button goes to the button's window and not to the toolbar's, so it has to keep
    // the toolbar expanded from here too.
    pointer_over_docked();
    // While editing, moves drag the button and are not passed on.
    if (editing) {
        drag_button(control_id);
        return 1;
    }
    if (forwarding_dialog_class* h = handler())
        return h->handle_multibutton_move_event(screen, toolbar, third, control_id, y, x);
    if (parent_window && parent_window->m_hWnd) {
        // This method takes y before x, but the message carries x in the low word and y in the
        // high word.
        parent_window->SendMessage(WM_USER + FORWARD_BUTTON_MOVE_OFFSET, static_cast<WPARAM>(control_id),
                                   MAKELPARAM(x, y));
        return 1;
    }
    return 0;
}

// Expands a docked toolbar under the pointer. Setting a timer that is already running restarts it,
// so collapsing is put off for as long as the pointer keeps moving over the toolbar. Toolbars
// without a docked place, or being edited, are left alone.
void toolbar_dialog_class::pointer_over_docked() {
    if (IsRectEmpty(&docked_rect) || editing || !m_hWnd) return;
    if (!expanded) set_expanded(1);
    SetTimer(TOOLBAR_COLLAPSE_TIMER, static_cast<UINT>(hide_delay));
}

bool toolbar_dialog_class::cursor_outside(HWND window) const {
    POINT p{};
    RECT r{};
    GetCursorPos(&p);
    port::win::GetWindowRect(window, &r);
    // PtInRect leaves out the right and bottom edges: for a window from 0 to 100, a cursor at 100
    // is already outside.
    return !PtInRect(&r, p);
}

// Closing just hides the window, so its buttons and their states are still there for the next
// show.
void toolbar_dialog_class::OnClose() { hide(); }

// The records are kept, and show can build a new window from them. What is reset here belongs to
// the window that is going away.
void toolbar_dialog_class::OnDestroy() {
    button_count = 0;
    modified = 0;
    clear_cells();
    forwarding_dialog_class::OnDestroy();
}

void toolbar_dialog_class::OnMouseMove(UINT, CPoint) {
    pointer_over_docked();
    Default();
}

LRESULT toolbar_dialog_class::OnNcMouseMove(WPARAM, LPARAM) {
    pointer_over_docked();
    return Default();
}

void toolbar_dialog_class::OnTimer(UINT_PTR id) {
    if (id == TOOLBAR_COLLAPSE_TIMER) {
        // A toolbar that holds the mouse capture stays open even with the cursor outside it.
        if (cursor_outside(m_hWnd) && GetCapture() != this) {
            KillTimer(id);
            set_expanded(0);
        } else if (child) {
            // While the pointer is still inside, a child toolbar has its pop-up placement applied
            // again at each tick.
            set_expanded(1);
        }
    }
    if (id == TOOLBAR_HIDE_TIMER && !pinned) {
        // A null window to insert after means the top, and SWP_NOZORDER is not given, so each tick
        // raises the toolbar without moving, sizing or activating it.
        SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        // With the cursor still on the toolbar the timer keeps running, and the test is made again
        // at the next tick.
        if (cursor_outside(m_hWnd)) {
            KillTimer(id);
            ShowWindow(SW_HIDE);
            norva_log_debug() << "toolbar_dialog_class::OnTimer: toolbar " << context_toolbar << " hidden"
                              << norva_log_eol;
        }
    }
    // In this mode the timer id is taken as the control id of a button. An id with no button
    // behind it has its timer stopped.
    if (editing) {
        // The drag feedback: the button is itself again once the pointer left it.
        CMultibutton* b = find_button(static_cast<int32_t>(id));
        if (!b) {
            KillTimer(id);
        } else if (cursor_outside(b->m_hWnd)) {
            KillTimer(id);
            b->set_enabled(1);
        }
    }
    Default();
}

// Shows the help text of a control in a popup, using the status bar font of the system. The text
// comes from the description of the control named in info or, if that has none, of the window
// under the cursor.
BOOL toolbar_dialog_class::OnHelpInfo(HELPINFO* info) {
    static const char name[] = "toolbar_dialog_class::OnHelpInfo";
    HH_POPUP popup{};
    popup.cbStruct = sizeof popup;
    popup.clrForeground = GetSysColor(COLOR_INFOTEXT);
    popup.clrBackground = GetSysColor(COLOR_INFOBK);
    popup.rcMargins = RECT{-1, -1, -1, -1};
    char face[64] = "Arial";
    int points = 10;
    NONCLIENTMETRICS metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        std::snprintf(face, sizeof face, "%s", metrics.lfStatusFont.lfFaceName);
        // This value is used just when no device context can be had.
        int dpi = 120;
        if (HDC dc = port::win::GetDC(m_hWnd)) {
            dpi = GetDeviceCaps(dc, LOGPIXELSY);
            port::win::ReleaseDC(m_hWnd, dc);
        } else {
            norva_log_error() << name << ": DC is NULL big problem" << norva_log_eol;
        }
        // A negative lfHeight is the character height in pixels, turned here into points and
        // rounded up: -12 at 96 dpi gives 9, and -16 at 120 dpi gives 9.6 and so 10.
        points = static_cast<int>(std::ceil(-metrics.lfStatusFont.lfHeight * 72.0 / dpi));
    } else {
        norva_log_error() << name
                          << ": Problem getting SystemParametersInfo, setting context help font to Arial 10pt"
                          << norva_log_eol;
    }
    // The popup structure holds a plain pointer to this buffer, so it has to stay alive until
    // HtmlHelp has been called. The same goes for text below.
    char font[96];
    std::snprintf(font, sizeof font, "%s,%d,,,", face, points);
    popup.pszFont = font;

    const int32_t control = info ? info->iCtrlId : 0;
    // This id stays in use if neither lookup finds a description, so the popup then shows the
    // general text for missing help.
    int32_t help_id = TOOLBAR_NO_HELP_TEXT;
    button_details details;
    if (get_button_details(control, details)) {
        help_id = details.description_string_id;
    } else {
        norva_log_debug() << name << ": Unable to get button details ID: " << control
                          << "Using Control ID of window the mouse cursor is over " << norva_log_eol;
        POINT p{};
        GetCursorPos(&p);
        HWND under = WindowFromPoint(p);
        if (!under) {
            norva_log_debug() << name << ": Unable to Help" << norva_log_eol;
        } else {
            const int32_t id = port::win::GetDlgCtrlID(under);
            if (get_button_details(id, details))
                help_id = details.description_string_id;
            else
                norva_log_debug() << name << ": Unable to get button details ID: " << id << ", returning "
                                  << norva_log_eol;
        }
    }
    norva_string_class text;
    if (display_load_string(static_cast<uint32_t>(help_id), text) != 0) {
        norva_log_debug() << name << ": Language Resources failed ID: " << help_id << norva_log_eol;
        text = "Help Not Available";
    }
    popup.pszText = text.text();
    GetCursorPos(&popup.pt);
    HWND owner = info && info->hItemHandle ? info->hItemHandle : m_hWnd;
    HWND shown = HtmlHelp(owner, nullptr, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&popup));
    toolbar_help_popup_shown = 1;
    if (shown) {
        // Major version 4 is measured by the primary screen's width, and any other by the width of
        // the whole virtual desktop.
        const int32_t screen_width = multiple_monitors::get_system_metrics(
            get_display_station().windows_major_version == 4 ? SM_CXSCREEN : SM_CXVIRTUALSCREEN);
        RECT r{};
        port::win::GetWindowRect(shown, &r);
        // The popup may reach 8 pixels past the edge before it is moved. With a width of 1920, a
        // popup from 1700 to 1960 moves left by 32 to 1668 and ends at 1928.
        if (r.right > screen_width + 8)
            port::win::SetWindowPos(shown, HWND(), r.left - (r.right - screen_width - 8), r.top, 0, 0,
                                    SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return TRUE;
}

// Returns a reference to the one shared pointer, so callers can assign it as well as read it. It
// is null until someone sets it.
toolbar_dialog_class*& current_cine_toolbar() {
    static toolbar_dialog_class* current = nullptr;
    return current;
}
