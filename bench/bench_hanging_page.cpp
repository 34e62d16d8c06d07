// The customisation sheet's hanging-protocol page: OK's store of an edited
// 20-position protocol next to the bare delete and 20 inserts of its rows in
// one transaction (aim: within 1.5x).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

// The window headers before the ODBC ones, whose BOOL is a macro.
#include "port/afx/sheet.h"
#include "tools/customise/customize_hanging.h"

#include "tests/support/bench_database.h"
#include "platform/qeb_parameters.h"
#include "shell/seam/display_station.h"

namespace {

using namespace port::win;

// The scene opens a database, puts bench_page on a property sheet and fills the protocol through
// the handlers that scrolling and typing would reach. The first benchmark edits a row and saves
// through the page; the second writes the page's descriptions with plain SQL under another user
// id. Both use the one scene from the_scene(), and main ends it explicitly.
constexpr int POSITIONS = HANGING_PROTOCOL_POSITIONS;

// The page over the bench's own tables, the site read-only.
class bench_page : public CCustomizeHanging {
public:
    // The page owns this table and protocols() hands it out, so the benchmark works on a protocol
    // of its own.
    std::unique_ptr<Hanging_protocol> table{new Hanging_protocol};

protected:
    int may_edit_site() override { return 0; }
    int may_edit_descriptions() override { return 0; }
    Hanging_protocol* protocols() const override { return table.get(); }
};

// Members are destroyed in reverse order: the sheet, which was given the page's address, then the
// page, then the database.
struct scene {
    bench_database_class d{"hanging_page", 1};
    bench_page page;
    port::afx::CPropertySheet sheet{"bench"};
    bool ok = false;
    // The station gets the database before the page's window is made, and the lists are set before
    // a modality is chosen. The page has no window until the sheet is created, so both are tested.
    scene() {
        if (!d.ok) return;
        get_display_station().set_database(&d.db);
        page.set_modality_list("DEFAULT,CT");
        page.set_body_part_list("DEFAULT");
        page.set_modality("CT");
        sheet.AddPage(&page);
        ok = sheet.Create(nullptr, WS_POPUP) && page.m_hWnd;
        for (int32_t p = 0; p < POSITIONS && ok; ++p) {
            // The scroll position stops at CUSTOMIZE_HP_SCROLL_MAX, and after that the visible row
            // moves instead. Up to the maximum the text goes into row 0; two positions beyond it,
            // p - scroll_position() gives row 2.
            page.OnVScroll(SB_THUMBPOSITION, static_cast<UINT>(p < CUSTOMIZE_HP_SCROLL_MAX ? p : CUSTOMIZE_HP_SCROLL_MAX));
            const int32_t row = p - page.scroll_position();
            page.on_row_changed(row, ("SERIES DESCRIPTION " + std::to_string(p)).c_str());
        }
        // Stores the full protocol once, so the first timed save meets rows already in place, just
        // as the later ones do.
        ok = ok && page.save() == 0;
    }
    ~scene() {
        // The window goes while the database is still open, and the station's pointer is cleared
        // before the database member is destroyed.
        if (sheet.m_hWnd) sheet.DestroyWindow();
        get_display_station().set_database(nullptr);
    }
};

// The holder itself is never freed, so static teardown does not touch the scene; main's reset is
// what ends it.
std::unique_ptr<scene>& holder() {
    static std::unique_ptr<scene>* s = new std::unique_ptr<scene>;
    return *s;
}

scene& the_scene() {
    if (!holder()) holder().reset(new scene);
    return *holder();
}

void BM_hanging_page_save(benchmark::State& state) {
    scene& s = the_scene();
    if (!s.ok) return state.SkipWithError("no database or page");
    int n = 0;
    for (auto _ : state) {
        // One row changed, as a user's edit makes it, then OK's store.
        s.page.on_row_changed(0, (n++ % 2) ? "AXIAL A" : "AXIAL B");
        if (s.page.save() != 0) return state.SkipWithError("save failed");
    }
    // Counts all positions, though only one was edited, so that the rate is in the same unit as
    // the bare rows.
    state.SetItemsProcessed(state.iterations() * POSITIONS);
}
BENCHMARK(BM_hanging_page_save)->Unit(benchmark::kMillisecond);

void BM_hanging_bare_rows(benchmark::State& state) {
    scene& s = the_scene();
    if (!s.ok) return state.SkipWithError("no database or page");
    // An id for this benchmark alone, so that its delete takes out only the rows its own earlier
    // passes inserted.
    const std::string user = "bench_bare";
    for (auto _ : state) {
        // A new transaction each pass; the delete and the inserts are all given its pool, so they
        // belong to the same unit of work.
        odbc_transaction_class txn(s.d.db.get_dbc());
        if (qeb_run_values_change("bench", &s.d.db, txn.pool(),
                                  "delete from norva_display_hanging_protocol where user_id=? and modality=? and "
                                  "body_part=?",
                                  {qeb_text_value(user.c_str()), qeb_text_value("CT"), qeb_text_value("DEFAULT")}) !=
            0)
            return state.SkipWithError("delete failed");
        for (int32_t p = 0; p < POSITIONS; ++p)
            if (qeb_run_values_change("bench", &s.d.db, txn.pool(),
                                      "insert into norva_display_hanging_protocol (user_id, modality, body_part, "
                                      "position, series_description) values (?, ?, ?, ?, ?)",
                                      {qeb_text_value(user.c_str()), qeb_text_value("CT"), qeb_text_value("DEFAULT"),
                                       qeb_number_value(p), qeb_text_value(s.page.user_protocol().series_description[p])}) != 0)
                return state.SkipWithError("insert failed");
        // One commit covers the delete and the 20 inserts, and its cost is part of the measured
        // time.
        txn.commit();
    }
    state.SetItemsProcessed(state.iterations() * POSITIONS);
}
BENCHMARK(BM_hanging_bare_rows)->Unit(benchmark::kMillisecond);

}  // namespace

// The page's window goes before the window system does.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has taken the library's own options out of argv, so what is left is unknown and
    // ends the run before any scene is made.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    holder().reset();
    benchmark::Shutdown();
    return 0;
}
