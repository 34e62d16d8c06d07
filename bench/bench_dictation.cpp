// The dictation rules' one statement per signal or finish on an SQLite file:
// the latest dictation event of a study among 20,000 events of 2,000
// studies, and the refusal and signal texts built beside it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "tests/support/bench_database.h"
#include "display/controller/image_controller.h"
#include "reports/dictation/dictation_base.h"

namespace {

const int STUDIES = 2000;
const int EVENTS_PER_STUDY = 10;

struct events_database {
    bench_database_class d{"dictation", NORVA_LOG_ERROR};
    bool ok = false;

    events_database() {
        if (!d.ok) return;
        odbc_stmt_class stmt(d.db.get_dbc());
        // One transaction around all 20,000 inserts; otherwise SQLite would commit each of them
        // separately, which is far slower.
        ok = stmt.execute("begin") == 0;
        static const char* types[] = {"DICTATION_STARTED", "DICTATION_COMPLETED", "STUDY_VIEWED"};
        // Study i % 2000 gets a row every 2000 steps and the type moves on by 2000 % 3 = 2 each
        // time, so each study sees all three types. The last row of study 2 is i = 18002, a
        // STUDY_VIEWED, so its latest dictation event is the earlier row 16002. The loop stops at
        // the first insert that fails.
        for (int i = 0; i < STUDIES * EVENTS_PER_STUDY && ok; ++i) {
            char text[512];
            std::snprintf(text, sizeof text,
                          "insert into qeb_event (user_id, host, event_type, object_ref, date_time_created) values "
                          "('user%d', 'host%d', '%s', %d, %d)",
                          i % 37, i % 11, types[i % 3], i % STUDIES, i);
            ok = stmt.execute(text) == 0;
        }
        ok = ok && stmt.execute("commit") == 0;
        // The rules object below is given no database; the connection is set here for the
        // controllers. The pointer stays valid because the fixture is a static.
        get_controller_companions().database = &d.db;
    }
};

events_database& database() {
    static events_database s;
    return s;
}

void BM_latest_dictation_event(benchmark::State& state) {
    events_database& s = database();
    if (!s.ok) return state.SkipWithError("no database");
    dictation_base_class rules;
    norva_string_class user, host;
    int study = 0;
    for (auto _ : state) {
        // Moves to another study on each pass and starts again after the last. Building the text
        // is part of the time.
        const std::string identifier = std::to_string(study++ % STUDIES);
        if (rules.get_host_and_user_info_from_most_recent_status_change(identifier.c_str(), user, host) != 0)
            return state.SkipWithError("no event");
        benchmark::DoNotOptimize(user.c_str());
    }
}
BENCHMARK(BM_latest_dictation_event);

void BM_signal_text(benchmark::State& state) {
    norva_string_class text;
    for (auto _ : state) {
        dictation_signal_text("DICTATION_STARTED", "ACC-7.1", "DOE^JANE", "drb", "ws9", text);
        benchmark::DoNotOptimize(text.c_str());
    }
}
BENCHMARK(BM_signal_text);

}  // namespace
