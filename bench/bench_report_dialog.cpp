// The report dialog's list menu of a study's 100 stored reports ("New" and
// one line a report, asked of the report controller each time) next to
// AppendMenu of the same 101 texts into an empty popup menu.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/odbc_stmt.h"
#include "tests/support/bench_database.h"
#include "port/controls/menu.h"
#include "port/core/paths.h"
#include "reports/sr/report_controller_nt.h"
#include "reports/sr/report_dialog.h"

namespace {

// Two ways of filling a popup menu are timed on one shared fixture. It writes the report rows to a
// benchmark database, points a controller at their study and puts a dialog on that controller,
// keeping the expected menu texts as it goes. The study source answers CT and success for any
// study number, so no study rows are needed for it.
class ct_studies : public report_study_source_class {
public:
    int get_study_by_ref(int32_t, norva_string_class& modality) override {
        modality = "CT";
        return 0;
    }
};

// The controller holds plain pointers to base.db and studies, and the dialog is given the
// controller's, so keep the members in this order.
struct fixture {
    bench_database_class base{"report_dialog", 1};
    ct_studies studies;
    norva_ref_ptr<report_controller_class_nt> controller;
    std::unique_ptr<report_dialog_class_nt> dialog;
    std::vector<std::string> texts{"New"};

    fixture() {
        if (!base.ok) std::abort();
        // The report caches' folders go under the benchmark's own.
        port::set_root_folder(base.dir);
        set_sr_database_type_source([](norva_database_class*) { return int32_t(4); });
        odbc_stmt_class stmt(base.db.get_dbc());
        for (int i = 0; i < 100; ++i) {
            // The longest statement, at i = 99, has 178 characters and fits. Report numbers start
            // at 1 and file names are hexadecimal: i = 9 stores report 10 as 0000000A.xml.
            char sql[256];
            std::snprintf(sql, sizeof sql,
                          "insert into norva_sr_report (report_ref, study_ref, config_ref, description, object_id, "
                          "object_name, object_format) values (%d, 100, 1, 'Addendum %d', '', '%08X.xml', 'XML')",
                          i + 1, i, i + 1);
            if (stmt.execute(sql) != 0) std::abort();
            texts.push_back("Addendum " + std::to_string(i));
        }
        controller = new report_controller_class_nt(&base.db, &studies);
        // The study number must be the 100 written into the rows above.
        if (controller->study_changed(0, 100) != 0) std::abort();
        dialog.reset(new report_dialog_class_nt(controller.get()));
    }
};

fixture& the_fixture() {
    static fixture* f = new fixture;
    return *f;
}

// fill_report_list must return the number of reports, 100, not the 101 lines that the menu has
// with "New".
void BM_report_list_menu(benchmark::State& state) {
    fixture& f = the_fixture();
    for (auto _ : state)
        if (f.dialog->fill_report_list() != 100) state.SkipWithError("not 100 reports in the menu");
}
BENCHMARK(BM_report_list_menu)->Unit(benchmark::kMicrosecond);

void BM_append_menu_of_the_same_texts(benchmark::State& state) {
    fixture& f = the_fixture();
    port::win::HMENU menu = port::win::CreatePopupMenu();
    // Every pass must start from an empty menu, so the lines of the pass before are deleted first,
    // within the timing.
    for (auto _ : state) {
        while (port::win::GetMenuItemCount(menu) > 0) port::win::DeleteMenu(menu, 0, port::win::MF_BYPOSITION);
        for (size_t i = 0; i < f.texts.size(); ++i)
            port::win::AppendMenu(menu, port::win::MF_STRING, static_cast<port::win::UINT_PTR>(REPORT_MENU_NEW + i),
                                  f.texts[i].c_str());
        benchmark::DoNotOptimize(port::win::GetMenuItemCount(menu));
    }
    port::win::DestroyMenu(menu);
}
BENCHMARK(BM_append_menu_of_the_same_texts)->Unit(benchmark::kMicrosecond);

}  // namespace
