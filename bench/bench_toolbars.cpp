// Toolbars: a toolbar of 20 buttons painted (each button's background, face
// and edge) next to 20 BitBlts of its faces onto its window (what any paint
// of the faces must pay); a user's 79 toolbars of 20 buttons read from an
// SQLite file next to the two bare selects fetched into column buffers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

// The window headers before the ODBC ones, whose BOOL is a macro.
#include "tools/toolbars/bitmap_colour.h"
#include "tools/toolbars/toolbar_dialog.h"

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "tests/support/bench_database.h"
#include "display/layout/layout_columns.h"
#include "platform/qeb_parameters.h"
#include "display/layout/user_modality.h"

namespace {

using namespace port::win;

constexpr int BUTTONS = 20;
constexpr int FACE = 32;
constexpr int TOOLBARS = 79;

// A shown toolbar of 20 buttons in two rows, with distinct faces.
struct toolbar_scene {
    port::afx::CWnd parent;
    norva_ref_ptr<button_details_list> descriptions{new button_details_list};
    norva_ref_ptr<toolbar_dialog_class> toolbar{new toolbar_dialog_class};
    std::vector<HBITMAP> faces;

    // Builds the faces and their descriptions first, then attaches the descriptions, adds the
    // records and creates the buttons. The parent is made visible because drawing into a hidden
    // window is clipped away to nothing.
    toolbar_scene() {
        parent.CreateEx(0, nullptr, "", WS_POPUP | WS_VISIBLE, 0, 0, 1200, 400, port::win::HWND(), HMENU());
        HDC dc = CreateCompatibleDC(HDC());
        for (int i = 0; i < BUTTONS; ++i) {
            HBITMAP face = screen_compatible_bitmap(FACE, FACE);
            HGDIOBJ old = SelectObject(dc, face);
            // The mark moves one pixel to the right with each button, from 4 to 12 for the first
            // up to 23 to 31 for the last, so it stays inside the 32-pixel face.
            RECT all{0, 0, FACE, FACE}, mark{4 + i, 4, 12 + i, FACE - 4};
            FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
            // For the last button, i = 19, this is red 190 and blue 65, so both stay within 0 to
            // 255 for all 20.
            HBRUSH ink = CreateSolidBrush(RGB(10 * i, 0, 255 - 10 * i));
            FillRect(dc, &mark, ink);
            DeleteObject(ink);
            // The face must leave the DC here: a bitmap can be selected into only one DC at a
            // time, and the toolbar and the blit benchmark use it later.
            SelectObject(dc, old);
            faces.push_back(face);
            button_details* d = new button_details;
            d->button_id = 2000 + i;
            d->group_mask = 1;
            d->state_faces[0] = face.id();
            descriptions->append(d);
        }
        DeleteDC(dc);
        toolbar->set_attached_object(descriptions.get());
        toolbar->parent_window = &parent;
        toolbar->caption = 0;
        toolbar->set_base_offset(0);
        // Ten buttons to a row: button 13 goes to column 3 of row 1. The ids 2000 + i match those
        // of the descriptions made above.
        for (int i = 0; i < BUTTONS; ++i)
            toolbar->add_button_item(new toolbar_button_record(0, 2000 + i, i % 10, i / 10), 0);
        toolbar->create_toolbar_from_button_list();
        toolbar->show();
        // Carries out the pending paint now, so that the first paint is not left to the timed
        // loop.
        toolbar->UpdateWindow();
    }
    // The toolbar is destroyed before its parent, and the face bitmaps are deleted only when no
    // window is left to draw them.
    ~toolbar_scene() {
        toolbar->DestroyWindow();
        parent.DestroyWindow();
        for (HBITMAP f : faces) DeleteObject(f);
    }
};

void BM_toolbar_paint(benchmark::State& state) {
    toolbar_scene s;
    // RDW_UPDATENOW makes the paint happen before the call returns; without it the loop would time
    // little more than marking the window invalid. RDW_ALLCHILDREN takes in the buttons, which are
    // windows of their own.
    for (auto _ : state)
        s.toolbar->RedrawWindow(nullptr, HRGN(), RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    state.SetItemsProcessed(state.iterations() * BUTTONS);
}
BENCHMARK(BM_toolbar_paint)->Unit(benchmark::kMicrosecond);

void BM_toolbar_faces_blitted(benchmark::State& state) {
    toolbar_scene s;
    HDC window = GetDC(s.toolbar->m_hWnd);
    HDC from = CreateCompatibleDC(window);
    for (auto _ : state) {
        for (int i = 0; i < BUTTONS; ++i) {
            HGDIOBJ old = SelectObject(from, s.faces[static_cast<size_t>(i)]);
            // Cells are 50 pixels apart with a margin of 4, so face 13 is drawn at (154, 54).
            BitBlt(window, (i % 10) * 50 + 4, (i / 10) * 50 + 4, FACE, FACE, from, 0, 0, SRCCOPY);
            // Takes the face out of the DC again, so that the scene's destructor can delete it.
            SelectObject(from, old);
        }
    }
    DeleteDC(from);
    ReleaseDC(s.toolbar->m_hWnd, window);
    state.SetItemsProcessed(state.iterations() * BUTTONS);
}
BENCHMARK(BM_toolbar_faces_blitted)->Unit(benchmark::kMicrosecond);

// Fills the bench database with 79 toolbars of 20 buttons. ok ends up true only if the database
// opened and each insert succeeded, as both loops stop at the first failure.
struct toolbar_database {
    bench_database_class d{"toolbars", NORVA_LOG_ERROR};
    bool ok = false;

    toolbar_database() {
        if (!d.ok) return;
        odbc_stmt_class stmt(d.db.get_dbc());
        ok = true;
        for (int t = 0; t < TOOLBARS && ok; ++t) {
            char text[512];
            // Toolbar 14, for example, becomes modality M1, part PART14, type cine and id 6014.
            // The part differs for each toolbar, so no two rows share a modality and part.
            std::snprintf(text, sizeof text,
                          "insert into norva_display_modality_toolbar values ('BENCH', 'RQ7410', 'M%d', 'PART%d', "
                          "'%s', %d)",
                          t % 13, t, t % 3 == 0 ? "main" : t % 3 == 1 ? "context" : "cine", 6000 + t);
            ok = stmt.execute(text) == 0;
            // The button rows carry their toolbar's id, 6000 + t, which is what the second bare
            // select looks them up by.
            for (int b = 0; b < BUTTONS && ok; ++b) {
                std::snprintf(text, sizeof text,
                              "insert into norva_display_toolbar_buttons values (%d, %d, %d, %d, 50)", 6000 + t,
                              2000 + b, b % 10, b / 10);
                ok = stmt.execute(text) == 0;
            }
        }
    }
};

toolbar_database& database() {
    // Made on first use and kept, so its 79 + 1580 inserts run once, outside the timed loops, and
    // both benchmarks read the same rows.
    static toolbar_database s;
    return s;
}

void BM_toolbars_read(benchmark::State& state) {
    toolbar_database& s = database();
    if (!s.ok) return state.SkipWithError("no database");
    // One store serves all the passes, so each read after the first starts with what the one
    // before left in it.
    user_modality_class store;
    for (auto _ : state) {
        if (store.read_toolbar_info_from_database(&s.d.db, "BENCH", "RQ7410") != 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(store.button_list.count());
    }
    state.SetItemsProcessed(state.iterations() * TOOLBARS * BUTTONS);
}
BENCHMARK(BM_toolbars_read)->Unit(benchmark::kMillisecond);

void BM_toolbars_bare_selects(benchmark::State& state) {
    toolbar_database& s = database();
    if (!s.ok) return state.SkipWithError("no database");
    for (auto _ : state) {
        // The statement is made inside the loop, so its set-up counts in the time of each pass.
        odbc_stmt_class stmt(s.d.db.get_dbc());
        layout_text_column<16> modality;
        layout_text_column<32> body_part, type;
        layout_int_column id;
        int32_t count = 0;
        // Columns are bound in the order of the select list, and each fetch then puts the next row
        // into these same buffers.
        if (qeb_execute(&s.d.db, stmt,
                           "select modality, body_part, toolbar_type, toolbar_id from norva_display_modality_toolbar "
                           "where user_id=? and display_station=?",
                           {qeb_text_value("BENCH"), qeb_text_value("RQ7410")}) != 0 ||
            modality.bind(stmt, 1) != 0 || body_part.bind(stmt, 2) != 0 || type.bind(stmt, 3) != 0 ||
            id.bind(stmt, 4) != 0)
            return state.SkipWithError("select failed");
        while (stmt.fetch() == 0) count += id.value() != 0;
        stmt.close();
        odbc_stmt_class rows(s.d.db.get_dbc());
        layout_int_column button, x, y, toolbar;
        // The inner select picks the user's toolbar ids, so one statement brings the buttons of
        // all 79 toolbars instead of one statement for each.
        if (qeb_execute(&s.d.db, rows,
                           "select norva_display_toolbar_buttons.button_id, norva_display_toolbar_buttons.button_x, "
                           "norva_display_toolbar_buttons.button_y, norva_display_toolbar_buttons.toolbar_id from "
                           "norva_display_toolbar_buttons where norva_display_toolbar_buttons.toolbar_id in (select "
                           "toolbar_id from norva_display_modality_toolbar where user_id=? and display_station=?)",
                           {qeb_text_value("BENCH"), qeb_text_value("RQ7410")}) != 0 ||
            button.bind(rows, 1) != 0 || x.bind(rows, 2) != 0 || y.bind(rows, 3) != 0 || toolbar.bind(rows, 4) != 0)
            return state.SkipWithError("select failed");
        int64_t sum = 0;
        while (rows.fetch() == 0) sum += button.value() + x.value() + y.value() + toolbar.value();
        rows.close();
        // Using both totals keeps the compiler from dropping the column reads.
        benchmark::DoNotOptimize(sum + count);
    }
    state.SetItemsProcessed(state.iterations() * TOOLBARS * BUTTONS);
}
BENCHMARK(BM_toolbars_bare_selects)->Unit(benchmark::kMillisecond);

}  // namespace
