// Editing a toolbar: insertion points and their marker, inserting with
// neighbours pushed aside, moving, closing gaps, dragging buttons, filling
// from and copying toolbars, and storing the buttons.
#include <algorithm>

#include "base/norva_log.h"
#include "platform/qeb_parameters.h"
#include "tools/toolbars/toolbar_dialog.h"

using namespace port::win;

namespace {

bool on_grid(int32_t column, int32_t row) {
    return column >= 0 && column < TOOLBAR_GRID && row >= 0 && row < TOOLBAR_GRID;
}
// Cells are numbered row by row: column 3, row 2 is 3 + 20 x 2 = 43. Callers check on_grid or the
// limits first, because a column of 20 would give the first cell of the next row.
int32_t cell_index(int32_t column, int32_t row) { return column + TOOLBAR_GRID * row; }

// The cell of a coordinate: the quotient truncated, a negative one raised
// by one (so a point less than two cells above the grid is row 0).
int32_t cell_of(int32_t offset, int32_t size) {
    // With cells of 50, an offset of -30 gives 0, -60 gives -1 raised to 0, and -120 gives -2
    // raised to -1.
    const int32_t q = offset / size;
    return q < 0 ? q + 1 : q;
}

}  // namespace

void toolbar_dialog_class::register_drop_target() {
    // Registration needs a window, but the two editing flags below are set even without one.
    if (m_hWnd) drop_target.Register(this);
    editing = 1;
    remove_on_drag_out = 1;
}

int toolbar_dialog_class::revoke_drop_target() {
    drop_target.Revoke();
    editing = 0;
    remove_on_drag_out = 0;
    return 1;
}

// Turns a client point into an insertion cell and orientation, then moves the marker there. With
// cells of 50 and grid_top 30, the point (140, 95) lies in column 2, row 1, with dx 40 and dy 15.
// The nearest vertical edge is 10 away and the nearest horizontal one 15, so the row is chosen,
// and the right edge being nearer makes the column 3. The result may lie outside the limits;
// insert_button checks that.
int toolbar_dialog_class::set_insert_position(int32_t x, int32_t y) {
    // A cell size of zero or less would break the divisions below, so 1 stands in for it.
    const int32_t s = cell_size > 0 ? cell_size : 1, t = grid_top;
    int32_t c = cell_of(x, s), r = cell_of(y - t, s);
    const int32_t dx = x - c * s, dy = y - t - r * s;
    int32_t mode = insert_mode;
    // A tie between the two distances goes to the column.
    if (mode == INSERT_NEARER_EDGE)
        mode = std::min(dx, s - dx) < std::min(dy, s - dy) ? INSERT_INTO_ROW : INSERT_INTO_COLUMN;
    if (mode == INSERT_INTO_ROW) {
        if (s - dx < dx) ++c;
        insert_orientation = INSERT_INTO_ROW;
    } else if (mode == INSERT_INTO_COLUMN) {
        if (s - dy < dy) ++r;
        insert_orientation = INSERT_INTO_COLUMN;
    }
    insert_column = c;
    insert_row = r;
    draw_insert_marker(1);
    return 1;
}

// Orientation 0 means no marker, so erasing when nothing was drawn does nothing.
void toolbar_dialog_class::draw_marker_line(int32_t orientation, int32_t column, int32_t row) {
    if (!m_hWnd || !orientation) return;
    HDC dc = port::win::GetDC(m_hWnd);
    if (!dc) return;
    HPEN pen = CreatePen(PS_SOLID, 4, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(dc, pen);
    // R2_NOT inverts the pixels under the line whatever the pen's colour, which lets a second
    // identical call restore them.
    const int previous = SetROP2(dc, R2_NOT);
    const int32_t x = column * cell_size, y = grid_top + row * cell_size;
    MoveToEx(dc, x, y, nullptr);
    if (orientation == INSERT_INTO_ROW)
        LineTo(dc, x, y + cell_size);
    else
        LineTo(dc, x + cell_size, y);
    SetROP2(dc, previous);
    // The pen has to be out of the device context before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
    port::win::ReleaseDC(m_hWnd, dc);
}

// The marker fields remember what is on the screen, while the insert fields hold where it should
// go next. The old line must therefore be erased from the marker fields before they are
// overwritten. An unchanged position returns early, since drawing it again would erase it.
int toolbar_dialog_class::draw_insert_marker(int32_t show_marker) {
    if (show_marker && marker_orientation && marker_orientation == insert_orientation &&
        marker_column == insert_column && marker_row == insert_row)
        return 1;
    // Drawn twice, the inverting line is gone.
    draw_marker_line(marker_orientation, marker_column, marker_row);
    marker_orientation = 0;
    if (show_marker) {
        marker_orientation = insert_orientation;
        marker_column = insert_column;
        marker_row = insert_row;
        draw_marker_line(marker_orientation, marker_column, marker_row);
    }
    return 1;
}

int toolbar_dialog_class::insert_button_at_marker(int32_t button_id) {
    return insert_button(button_id, insert_column, insert_row);
}

// Works in cells, and in an occupied one uses the orientation left by the last set_insert_position
// to choose which neighbours make room. All refusals come before the first move, so a return of 0
// leaves the layout as it was.
int toolbar_dialog_class::insert_button(int32_t button_id, int32_t column, int32_t row) {
    if (column < 0 || column >= std::min<int32_t>(column_limit, TOOLBAR_GRID) || row < 0 ||
        row >= std::min<int32_t>(row_limit, TOOLBAR_GRID))
        return 0;
    // Nothing is pushed aside for a button that cannot be added.
    button_details details;
    if (record_of(button_id) || !get_button_details(button_id, details)) return 0;
    if (cell_table[cell_index(column, row)] != -1) {
        if (insert_orientation == INSERT_INTO_ROW) {
            int32_t free = column + 1;
            const int32_t limit = std::min<int32_t>(column_limit, TOOLBAR_GRID);
            while (free < limit && cell_table[cell_index(free, row)] != -1) ++free;
            // The run of occupied cells reaches the limit, so there is nowhere to push it.
            if (free >= limit) return 0;
            // The far end moves first, because move_button refuses an occupied target. Inserting
            // at column 2 with columns 2 to 4 taken finds column 5 free and moves 4 to 5, 3 to 4
            // and 2 to 3.
            for (int32_t k = free - 1; k >= column; --k) move_button(k, row, k + 1, row);
        } else {
            int32_t free = row + 1;
            const int32_t limit = std::min<int32_t>(row_limit, TOOLBAR_GRID);
            while (free < limit && cell_table[cell_index(column, free)] != -1) ++free;
            if (free >= limit) return 0;
            for (int32_t k = free - 1; k >= row; --k) move_button(column, k, column, k + 1);
        }
    }
    add_button(button_id, column, row, 1);
    return 1;
}

// Keeps three things in step: the button's window, its record and the cell table. Everything that
// can refuse the move is checked before any of them changes, and the target cell must be free.
int toolbar_dialog_class::move_button(int32_t from_column, int32_t from_row, int32_t to_column, int32_t to_row) {
    static const char name[] = "toolbar_dialog_class::move_button";
    toolbar_button_record* r = on_grid(from_column, from_row) ? record_at(from_column, from_row) : nullptr;
    if (!r) {
        norva_log_debug() << name << " : did not find any button here to move" << norva_log_eol;
        return 0;
    }
    if (!on_grid(to_column, to_row) || record_at(to_column, to_row)) return 0;
    CMultibutton* b = find_button(r->button_id);
    if (!b) {
        norva_log_error() << name << ": Button at location: (" << from_column << "," << from_row << ") is NULL"
                          << norva_log_eol;
        return 0;
    }
    b->SetWindowPos(nullptr, to_column * cell_size, grid_top + to_row * cell_size, 0, 0,
                    SWP_NOSIZE | SWP_NOACTIVATE);
    r->column = to_column;
    r->row = to_row;
    cell_table[cell_index(from_column, from_row)] = -1;
    cell_table[cell_index(to_column, to_row)] = r->button_id;
    modified = 1;
    return 1;
}

// Closes the gap a removed button leaves, moving at most one line of buttons by one cell. If the
// gap's whole row is empty, the buttons below it in its column move up; if its whole column is
// empty, those to its right in its row move left. With columns 0, 2 and 3 of a row taken and
// column 1 wholly empty, closing column 1 moves 2 to 1 and 3 to 2. Otherwise the gap stays.
int toolbar_dialog_class::delete_space(int32_t column, int32_t row) {
    static const char name[] = "toolbar_dialog_class::delete_space";
    if (!m_hWnd) {
        norva_log_error() << name << " : cannot delete space if toolbar window not created" << norva_log_eol;
        return 0;
    }
    // The tests below read only the cell table, so it is brought in line with the records first.
    rebuild_cells(name);
    if (!on_grid(column, row)) {
        norva_log_error() << name << " : Warning - access to toolbar button location (" << row << "," << column
                          << ") failed" << norva_log_eol;
        return 0;
    }
    if (cell_table[cell_index(column, row)] != -1) return 0;
    auto row_empty = [&] {
        for (int32_t x = 0; x < TOOLBAR_GRID; ++x)
            if (cell_table[cell_index(x, row)] != -1) return false;
        return true;
    };
    auto column_empty = [&] {
        for (int32_t y = 0; y < TOOLBAR_GRID; ++y)
            if (cell_table[cell_index(column, y)] != -1) return false;
        return true;
    };
    // Going away from the gap means each target cell is already empty or has just been vacated.
    if (row_empty())
        for (int32_t y = row + 1; y < TOOLBAR_GRID; ++y)
            if (cell_table[cell_index(column, y)] != -1) move_button(column, y, column, y - 1);
    if (column_empty())
        for (int32_t x = column + 1; x < TOOLBAR_GRID; ++x)
            if (cell_table[cell_index(x, row)] != -1) move_button(x, row, x - 1, row);
    return 1;
}

// The given records are read after the toolbar's own are released, so the list passed in must not
// be the toolbar's own.
int toolbar_dialog_class::set_button_list(norva_list_class& records, int32_t relocate) {
    static const char name[] = "toolbar_dialog_class::set_button_list";
    if (!relocate) {
        release_records();
        button_count = 0;
        clear_cells();
    }
    bool past_limit = false;
    for (norva_listable_class* n = records.first(); n && n != records.sentinel(); n = n->next()) {
        const toolbar_button_record* r = norva_ref_list_element<toolbar_button_record>(n);
        if (!r) continue;
        // The test uses the column stored in the source record, even where relocation then puts
        // the copy elsewhere.
        if (r->column >= column_limit) past_limit = true;
        add_button_item(new toolbar_button_record(r->toolbar_id, r->button_id, r->column, r->row), relocate);
    }
    if (past_limit) {
        // In list order across the columns used, as far as the grid goes.
        const int32_t across = std::clamp<int32_t>(column_limit, 1, TOOLBAR_GRID);
        int32_t k = 0;
        norva_iterator_class it(buttons);
        while (it.next()) {
            toolbar_button_record* r = norva_ref_list_element<toolbar_button_record>(it.node());
            // With 4 columns across, button 7 (counted from 0) goes to column 3, row 1, and from
            // button 80 on there is no row left. Such a record is dropped and the count lowered
            // with it.
            if (k / across >= TOOLBAR_GRID) {
                norva_log_error() << name << " : no cell left for button " << r->button_id << norva_log_eol;
                delete it.node()->unlink();
                --button_count;
                continue;
            }
            r->column = k % across;
            r->row = k / across;
            ++k;
        }
        // The cell table still holds the positions from before the renumbering.
        rebuild_cells(name);
    }
    return 0;
}

toolbar_dialog_class& toolbar_dialog_class::operator=(const toolbar_dialog_class& other) {
    static const char name[] = "toolbar_dialog_class::operator=";
    if (&other == this) return *this;
    // The old window goes before the settings it was built from are replaced.
    if (m_hWnd) DestroyWindow();
    set_context(other.context_screen, other.context_toolbar, other.context_third);
    pinned = other.pinned;
    base_offset = other.base_offset;
    set_handler(other.handler());
    hide_delay = other.hide_delay;
    cell_size = other.cell_size;
    set_attached_object(other.button_descriptions.get());
    maximum_buttons = other.maximum_buttons;
    column_limit = other.column_limit;
    row_limit = other.row_limit;
    scope = other.scope;
    scope_row_height = other.scope_row_height;
    unpinned_bitmap = other.unpinned_bitmap;
    pinned_bitmap = other.pinned_bitmap;
    caption = other.caption;
    allowed_groups = other.allowed_groups;
    docked_rect = other.docked_rect;
    expanded_rect = other.expanded_rect;
    child = other.child;
    // Derived here rather than copied: a base offset of 30 and a scope row of 20 put the first row
    // of cells at 50.
    grid_top = base_offset + scope_row_height;
    clear_cells();
    release_records();
    button_count = 0;
    for (norva_listable_class* n = other.buttons.first(); n && n != other.buttons.sentinel(); n = n->next()) {
        const toolbar_button_record* r = norva_ref_list_element<toolbar_button_record>(n);
        // Fresh records are made, so moving a button on one toolbar leaves the other's layout
        // alone.
        add_button_item(new toolbar_button_record(r->toolbar_id, r->button_id, r->column, r->row), 0);
    }
    // On failure the settings and records are already copied, and the toolbar is left with them.
    if (create_toolbar_from_button_list() != 0 || !m_hWnd) {
        norva_log_error() << name << " : failed to create toolbar" << norva_log_eol;
        return *this;
    }
    if (base_offset != 0) set_scope_state(pinned);
    // GetWindowRect gives screen coordinates, hence the move in screen coordinates, which holds
    // for a child window too.
    if (other.m_hWnd) {
        RECT r{};
        other.GetWindowRect(&r);
        move_window_in_screen_coordinates(r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    }
    return *this;
}

// --- dragging ---------------------------------------------------------------------------------

void toolbar_dialog_class::drag_button(int32_t control_id) {
    static const char name[] = "toolbar_dialog_class::handle_multibutton_move_event";
    if (CMultibutton* b = find_button(control_id)) {
        // This happens even when no drag follows. The timer's id is the control id, which ties the
        // tick to this button.
        b->set_enabled(0);
        SetTimer(static_cast<UINT_PTR>(control_id), 10);
    }
    // The pin and the scope row stay where they are.
    if (GetKeyState(VK_LBUTTON) >= 0 || control_id == TOOLBAR_PIN_ID ||
        (control_id >= TOOLBAR_SCOPE_IMAGE_ID && control_id <= TOOLBAR_SCOPE_GLOBAL_ID))
        return;
    HGLOBAL block = toolbar_drag_payload(control_id);
    if (!block) {
        norva_log_error() << name << ": Unable to get global memory handle: " << control_id << norva_log_eol;
        return;
    }
    port::afx::COleDataSource source;
    // The data source takes over the block, so it is not freed here.
    source.CacheGlobalData(CF_TEXT, block);
    // Both fields must be set before DoDragDrop, which returns only when the drag is over: the
    // target's OnDragOver and OnDrop run inside that call and read them.
    dragged_button = control_id;
    drop_handled = 0;
    source.DoDragDrop(DROPEFFECT_COPY, nullptr, &drop_source);
    draw_insert_marker(0);
    // A click is no drag: only a button that really left goes.
    int32_t column = 0, row = 0;
    if (remove_on_drag_out && !drop_handled && drop_source.drag_started &&
        get_button_location(control_id, column, row)) {
        remove_button(control_id);
        // A toolbar with a docked rectangle keeps the gap, so its other buttons stay in their
        // cells.
        if (IsRectEmpty(&docked_rect)) delete_space(column, row);
        tell_edited();
    }
    drop_handled = 1;
    fit_to_buttons();
    source.Empty();
    // Cleared so that a later drag from elsewhere with the same id is not taken for this toolbar's
    // own.
    dragged_button = 0;
}

// SendMessage returns only after the parent has handled the message, so callers change the buttons
// first. The modified flag is set even when nobody is told.
void toolbar_dialog_class::tell_edited() {
    modified = 1;
    if (editing && parent_window && parent_window->m_hWnd)
        parent_window->SendMessage(TOOLBAR_EDITED_MESSAGE, static_cast<WPARAM>(context_toolbar), 0);
}

// --- storing ----------------------------------------------------------------------------------

int toolbar_dialog_class::Save(norva_database_class* database) {
    return Save(database, context_toolbar_id(), buttons, cell_size);
}

// Replaces all stored rows of the toolbar: the delete comes first, so buttons no longer in the
// list disappear and an empty list leaves none. A failing statement returns before the commit. The
// database pointer is used at once and must not be null.
int toolbar_dialog_class::Save(norva_database_class* database, int32_t toolbar, norva_list_class& records,
                               int32_t button_size) {
    static const char name[] = "toolbar_dialog_class::Save";
    odbc_transaction_class txn(database->get_dbc());
    if (txn.status() != 0) {
        norva_log_error() << name << ": could not start a transaction" << norva_log_eol;
        return -1;
    }
    if (qeb_run_values_change(name, database, txn.pool(),
                          "delete from norva_display_toolbar_buttons where norva_display_toolbar_buttons.toolbar_id=?",
                          {qeb_number_value(toolbar)}) != 0)
        return -1;
    for (norva_listable_class* n = records.first(); n && n != records.sentinel(); n = n->next()) {
        // The row gets the toolbar id passed in, not the record's own, so a list made for one
        // toolbar can be stored under another.
        const toolbar_button_record* r = norva_ref_list_element<toolbar_button_record>(n);
        if (qeb_run_values_change(name, database, txn.pool(),
                              "insert into  norva_display_toolbar_buttons "
                              "(toolbar_id,button_id,button_x,button_y,button_size) values (?,?,?,?,?)",
                              {qeb_number_value(toolbar), qeb_number_value(r->button_id),
                               qeb_number_value(r->column), qeb_number_value(r->row),
                               qeb_number_value(button_size)}) != 0)
            return -1;
    }
    return txn.commit() == 0 ? 0 : -1;
}
