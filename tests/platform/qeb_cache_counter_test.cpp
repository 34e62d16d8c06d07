// Domain validity of the named caches and the reference counters, on both
// databases, with the clock seam deciding the 10-second interval.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/qeb_cache.h"
#include "platform/qeb_counter.h"
#include "platform/qeb_status.h"
#include "port/core/clock.h"
#include "tests/support/schema_fixture.h"

namespace {

// Every test starts a day after the last, so the process-wide domain table
// of earlier tests reads its counters again at once.
int64_t next_start_ms() {
    // The first call returns 1800086400000 and every further call adds 86400000 ms, one day. The
    // static value runs on through the whole process, across tests and across both databases.
    static int64_t start = 1800000000000LL;
    start += 86400000LL;
    return start;
}

// Counts log lines, not occurrences: a line that holds the needle twice still adds one.
size_t count_lines(const rq_log_capture& log, const std::string& needle) {
    size_t n = 0;
    for (auto& l : log.lines())
        if (l.find(needle) != std::string::npos) ++n;
    return n;
}

// The counter's statements run, each with its text prepared anew or taken
// prepared from the connection.
size_t counter_statements(const rq_log_capture& log) {
    // A line has to carry one of the two statement phrases and the table name together, so
    // statements on other tables add nothing. Domain counters and number counters share
    // qeb_ref_count, so a reading of either kind is counted here.
    size_t n = 0;
    for (auto& l : log.lines())
        if ((l.find("about to prepare stmt") != std::string::npos ||
             l.find("reusing the prepared stmt") != std::string::npos) &&
            l.find("qeb_ref_count") != std::string::npos)
            ++n;
    return n;
}

// Runs the caches under a fake clock, so time passes only where a test calls advance. Members are
// built in declaration order and destroyed in reverse, so clock_ has to stay above use_, which is
// given its address.
class QebCacheTest : public rq_schema_db_test {
protected:
    QebCacheTest() : clock_(next_start_ms()), use_(&clock_) {}
    // A domain no other test uses.
    std::string fresh_domain() {
        // The number runs on when a test is repeated for the other database, so no two calls in
        // one process return the same name. The first call of a sqlite run gives
        // TEST_DOMAIN_1_sqlite.
        static int n = 0;
        return "TEST_DOMAIN_" + std::to_string(++n) + "_" + GetParam();
    }
    // Deletes before it inserts, so it works whether the row is there or not and leaves exactly
    // one row with the value. A failed ASSERT in here leaves this helper, not the test that called
    // it.
    void set_counter(const std::string& domain, int value) {
        ASSERT_EQ(run_sql("delete from qeb_ref_count where name = '" + domain + "'"), 0);
        ASSERT_EQ(run_sql("insert into qeb_ref_count (name, ref_count) values ('" + domain + "', " +
                          std::to_string(value) + ")"),
                  0);
    }
    port::fake_clock clock_;
    port::clock_override use_;
};

// The counter row exists with value 7, so an answer of not valid cannot come from a missing row.
// It comes from the cache having no entry.
TEST_P(QebCacheTest, ACacheNeverMarkedValidIsNotValidAndMakesNoEntry) {
    std::string domain = fresh_domain();
    set_counter(domain, 7);
    rq_log_capture log;
    EXPECT_EQ(qeb_is_domain_cache_valid(&db_, domain.c_str(), "NEVER"), 0);
    EXPECT_EQ(qeb_is_domain_cache_valid(&db_, domain.c_str(), "never"), 0);
    // Without an entry the counter is never read.
    EXPECT_EQ(counter_statements(log), 0u);
    EXPECT_TRUE(rq_logged(log, 'D', "qeb_is_domain_cache_valid: cache \"NEVER\" for domain " + domain +
                                        " is NOT valid"));
    // Clearing reports how many entries it dropped. Zero proves that the two questions above, in
    // upper and lower case, left no entry behind.
    ASSERT_EQ(qeb_clear_domain_local_cache(domain.c_str()), 0);
    EXPECT_TRUE(rq_logged(log, 'D', "qeb_clear_domain_local_cache: 0 caches have been cleared for domain " + domain));
}

// Fake time in this test: the counter is read as 1005 at 0 s, moved to 1006 at 5 s, still unseen
// at 9 s and noticed at 11 s, which is past the 10-second interval.
TEST_P(QebCacheTest, TheCounterIsReadOncePerIntervalAndAMoveInvalidatesTheDomain) {
    std::string domain = fresh_domain();
    set_counter(domain, 1005);
    qeb_set_domain_cache_valid(domain.c_str(), "A");
    qeb_set_domain_cache_valid(domain.c_str(), "B");
    // A new entry has seen no value yet: its first test reads and clears.
    EXPECT_EQ(qeb_is_domain_cache_valid(&db_, domain.c_str(), "A"), 0);
    // The first reading cleared both entries, so both have to be marked again. "b" and "B" name
    // one entry: the clearing further down reports 2 caches, not 3.
    qeb_set_domain_cache_valid(domain.c_str(), "A");
    qeb_set_domain_cache_valid(domain.c_str(), "b");
    qeb_set_domain_cache_valid(domain.c_str(), "B");

    // The capture starts after the first reading of the counter, so the counts below hold later
    // statements alone.
    rq_log_capture log;
    EXPECT_EQ(qeb_is_domain_cache_valid(&db_, domain.c_str(), "a"), 1);
    clock_.advance(5000);
    EXPECT_EQ(qeb_is_domain_cache_valid(&db_, domain.c_str(), "B"), 1);
    EXPECT_EQ(counter_statements(log), 0u);

    // Another program moves the counter.
    set_counter(domain, 1006);
    // 5000 + 4000 ms is 9 s since the last reading. The row already says 1006, but the cache still
    // answers valid because no new reading is due.
    clock_.advance(4000);
    EXPECT_EQ(qeb_is_domain_cache_valid(&db_, domain.c_str(), "A"), 1);
    // Now 11 s have passed. The next question reads 1006, finds it different from the remembered
    // 1005 and clears A and B together.
    clock_.advance(2000);
    EXPECT_EQ(qeb_is_domain_cache_valid(&db_, domain.c_str(), "A"), 0);
    // B is refused without another reading: the statement count below is 1 for both questions.
    EXPECT_EQ(qeb_is_domain_cache_valid(&db_, domain.c_str(), "B"), 0);
    EXPECT_EQ(counter_statements(log), 1u);
    EXPECT_TRUE(rq_logged(log, 'D', "qeb_is_domain_cache_valid: database cache invalid, clearing cache for domain " +
                                        domain));
    EXPECT_TRUE(rq_logged(log, 'D', "qeb_is_domain_cache_valid: 2 caches have been cleared for domain " + domain));
    // Each owner's next complete read makes its own cache valid again.
    qeb_set_domain_cache_valid(domain.c_str(), "A");
    // Marking A again brings back A alone. B stays invalid until it is marked itself.
    EXPECT_EQ(qeb_is_domain_cache_valid(&db_, domain.c_str(), "A"), 1);
    EXPECT_EQ(qeb_is_domain_cache_valid(&db_, domain.c_str(), "B"), 0);
}

// No set_counter here, so the fresh domain has no row. The first question then clears nothing,
// unlike the case with a row, where a new entry is cleared at its first reading.
TEST_P(QebCacheTest, WithoutACounterRowCachesStayValidWithOneInfoLinePerInterval) {
    std::string domain = fresh_domain();
    qeb_set_domain_cache_valid(domain.c_str(), "A");
    rq_log_capture log;
    std::string line = "qeb_is_domain_cache_valid: failed to find database update counter values, assuming no "
                       "updates for domain " + domain;
    EXPECT_EQ(qeb_is_domain_cache_valid(&db_, domain.c_str(), "A"), 1);
    // The second question falls at the same fake moment, so the table is not asked again and the
    // info line stays at one.
    EXPECT_EQ(qeb_is_domain_cache_valid(&db_, domain.c_str(), "A"), 1);
    EXPECT_EQ(count_lines(log, line), 1u);
    // 11 s are past the interval, so the table is asked again and the line appears a second time,
    // while the cache remains valid.
    clock_.advance(11000);
    EXPECT_EQ(qeb_is_domain_cache_valid(&db_, domain.c_str(), "A"), 1);
    EXPECT_EQ(count_lines(log, line), 2u);
    EXPECT_TRUE(rq_logged(log, 'I', line));
}

// The first global clearing finds no row and creates it at 1001. The second finds the row and
// raises it to 1002, which is the move other processes notice at their next reading.
TEST_P(QebCacheTest, GlobalClearingCreatesTheRowAt1001AndClearsLocally) {
    std::string domain = fresh_domain();
    qeb_set_domain_cache_valid(domain.c_str(), "A");
    rq_log_capture log;
    ASSERT_EQ(qeb_clear_global_domain_cache(&db_, domain.c_str()), 0);
    EXPECT_EQ(outside_query("select ref_count from qeb_ref_count where name = '" + domain + "'"), "1001\n");
    EXPECT_TRUE(rq_logged(log, 'D', "qeb_clear_domain_local_cache: 1 caches have been cleared for domain " + domain));
    ASSERT_EQ(qeb_clear_global_domain_cache(&db_, domain.c_str()), 0);
    EXPECT_EQ(outside_query("select ref_count from qeb_ref_count where name = '" + domain + "'"), "1002\n");
}

// This process forgets its caches even when the others cannot be told.
TEST_P(QebCacheTest, AFailedGlobalClearingStillForgetsLocalCachesAndReturnsTheCode) {
    std::string domain = fresh_domain();
    qeb_set_domain_cache_valid(domain.c_str(), "A");
    // The cache has to be valid before the failure. Otherwise the 0 at the end of the test would
    // say nothing about the clearing.
    EXPECT_EQ(qeb_is_domain_cache_valid(&db_, domain.c_str(), "A"), 1);  // no row: nothing cleared
    ASSERT_EQ(run_sql("drop table qeb_ref_count"), 0);
    rq_log_capture log;
    EXPECT_EQ(qeb_clear_global_domain_cache(&db_, domain.c_str()), QEB_DATABASE_FAILURE);
    EXPECT_TRUE(rq_logged(log, 'I', "qeb_clear_global_domain_cache: failed to update value of counter for domain " +
                                        domain + "."));
    EXPECT_TRUE(log.contains("code is 20004"));
    // The clock has not moved since the earlier reading, so none is due. The 0 comes from the
    // dropped entry, not from the missing table.
    EXPECT_EQ(qeb_is_domain_cache_valid(&db_, domain.c_str(), "A"), 0);
}

// Inherits the fake clock and the counter helpers, so the number ranges are tested under
// controlled time too. It is a suite of its own and does not run the cache tests again.
class QebCounterTest : public QebCacheTest {
protected:
    // The result ends with a newline, as in "1010\n". The name is pasted into the SQL text, so a
    // caller has to double an apostrophe in it.
    std::string row(const std::string& name) {
        return outside_query("select ref_count from qeb_ref_count where name = '" + name + "'");
    }
};

// The first call reserves ten numbers, 1000 to 1009, and the row moves to 1010. Nine further calls
// are served from remaining and next, and the eleventh reserves 1010 to 1019. The caller keeps
// remaining and next and has to pass the same two variables for the same counter each time.
TEST_P(QebCounterTest, ARangeOfTenIsOneVisitPerTenNumbers) {
    qeb_counter_class counter(&db_);
    int32_t remaining = 0, next = 0, value = 0;
    // A new domain entry reads its counter at its first test; have that done.
    qeb_set_domain_cache_valid("QEB_CACHED_REF_COUNTERS");
    // The answer does not matter here. The call makes the domain's first reading happen now, as it
    // would otherwise invalidate the range and add statements to the counts below.
    qeb_is_domain_cache_valid(&db_, "QEB_CACHED_REF_COUNTERS");
    rq_log_capture log;
    ASSERT_EQ(counter.get_next_value("series", &value, 10, &remaining, &next), 0);
    EXPECT_EQ(value, 1000);
    EXPECT_EQ(row("series"), "1010\n");
    // The logged initial value is the row after the reservation, 1000 + 10, not the first number
    // handed out.
    EXPECT_TRUE(rq_logged(log, 'D', "qeb_counter_class::get_next_value: added new ref_count \"series\" with "
                                    "initial value 1010"));
    log.clear();
    for (int32_t expected = 1001; expected <= 1009; ++expected) {
        ASSERT_EQ(counter.get_next_value("series", &value, 10, &remaining, &next), 0);
        EXPECT_EQ(value, expected);
    }
    // The check of the update domain would show up here as well, since its counter is in the same
    // table. The fake clock stands still, so no such check is due.
    EXPECT_EQ(counter_statements(log), 0u) << log.text();
    ASSERT_EQ(counter.get_next_value("series", &value, 10, &remaining, &next), 0);
    EXPECT_EQ(value, 1010);
    // Ten were reserved and one was handed out, which leaves 1011 to 1019.
    EXPECT_EQ(remaining, 9);
    EXPECT_EQ(row("series"), "1020\n");
    // Read, increment, read again.
    EXPECT_EQ(counter_statements(log), 3u);
}

// With a range of one nothing is left over after a call, so the next call has to go back to the
// table. The log is captured anew in every round, so the lower bound of one statement holds for
// each call by itself.
TEST_P(QebCounterTest, ARangeOfOneVisitsTheDatabaseEveryTime) {
    qeb_counter_class counter(&db_);
    int32_t remaining = 0, next = 0, value = 0;
    for (int32_t expected = 1000; expected < 1003; ++expected) {
        rq_log_capture log;
        ASSERT_EQ(counter.get_next_value("range_of_one", &value, 1, &remaining, &next), 0);
        EXPECT_EQ(value, expected);
        EXPECT_GE(counter_statements(log), 1u);
    }
}

// Two draws hand out 1000 and 1001 and leave eight numbers. After the domain moves, those eight,
// 1002 to 1009, are given up and the next draw reserves from 1010. Numbers may therefore have
// gaps, but they do not repeat.
TEST_P(QebCounterTest, AMoveOfTheUpdateDomainDumpsTheRestOfTheRange) {
    qeb_counter_class counter(&db_);
    int32_t remaining = 0, next = 0, value = 0;
    ASSERT_EQ(counter.get_next_value("series", &value, 10, &remaining, &next), 0);
    ASSERT_EQ(counter.get_next_value("series", &value, 10, &remaining, &next), 0);
    EXPECT_EQ(value, 1001);
    // Another program changes a cached table.
    ASSERT_EQ(run_sql("delete from qeb_ref_count where name = 'DATABASE_UPDATE_REF'"), 0);
    // A value this process has not seen in an earlier test.
    std::string moved = std::to_string(next_start_ms() / 1000);
    ASSERT_EQ(run_sql("insert into qeb_ref_count (name, ref_count) values ('DATABASE_UPDATE_REF', " + moved + ")"), 0);
    // Without passing the 10-second interval the moved domain counter would not be read, and the
    // draw would return 1002.
    clock_.advance(11000);
    rq_log_capture log;
    ASSERT_EQ(counter.get_next_value("series", &value, 10, &remaining, &next), 0);
    EXPECT_EQ(value, 1010);
    EXPECT_TRUE(rq_logged(log, 'D', "check_ref_counter_cache: making all ref caches invalid"));
    EXPECT_TRUE(rq_logged(log, 'D', "qeb_counter_class::get_next_value: dumping 8 refs from counter \"series\""));
}

// This form keeps no range with the caller: it takes a block size and an initial value. The
// initial value matters only while the row is missing, and the value returned is the first number
// of the block.
TEST_P(QebCounterTest, TheDatabaseFormReservesBlocksAndCreatesCountersAtTheirInitialValue) {
    qeb_counter_class counter(&db_);
    int32_t value = 0;
    ASSERT_EQ(counter.get_next_value("display_wizard_id", &value, 1, 5000), 0);
    EXPECT_EQ(value, 5000);
    ASSERT_EQ(counter.get_next_value("display_wizard_id", &value, 1, 5000), 0);
    EXPECT_EQ(value, 5001);
    // The row stands at 5002. A block of five covers 5002 to 5006, so the row moves to 5007.
    ASSERT_EQ(counter.get_next_value("display_wizard_id", &value, 5, 5000), 0);
    EXPECT_EQ(value, 5002);
    EXPECT_EQ(row("display_wizard_id"), "5007\n");
    // A name with an apostrophe is a value like any other.
    ASSERT_EQ(counter.get_next_value("report's", &value, 1, 1), 0);
    EXPECT_EQ(value, 1);
    // The counter class got the name with one apostrophe. It is doubled here because row pastes
    // the name into a quoted SQL text. The value 2 is the initial 1 plus the one number taken.
    EXPECT_EQ(row("report''s"), "2\n");
    // Without the table: a database failure, nothing handed out.
    ASSERT_EQ(run_sql("drop table qeb_ref_count"), 0);
    int32_t remaining = 0, next = 0;
    // Set to -1 beforehand, so the check after the failure can tell that the output was left
    // untouched.
    value = -1;
    EXPECT_EQ(counter.get_next_value("job", &value, 20, &remaining, &next), QEB_DATABASE_FAILURE);
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(value, -1);
}

// Children draw numbers on their own connections and write them to a file;
// the exit status says whether every draw succeeded.
void draw_in_child(const rq_test_source& source, const std::string& counter_name, int cached, int count,
                   int start_fd, const std::string& out_path) {
    char go;
    // Blocks until the parent writes the start byte. The exit codes tell the failures apart: 3 for
    // no start byte, 4 for no connection, 5 for a failed draw.
    if (read(start_fd, &go, 1) != 1) _exit(3);
    // The child opens a connection of its own. One inherited through fork would be shared with the
    // parent, and the two would disturb each other.
    norva_database_class db;
    db.set_data_source(source.dsn.c_str());
    db.set_user(source.user.c_str());
    db.set_password(source.password.c_str());
    if (db.connect() != 0) _exit(4);
    qeb_counter_class counter(&db);
    std::ofstream out(out_path);
    int32_t remaining = 0, next = 0, value = 0;
    for (int i = 0; i < count; ++i) {
        // With cached set, the range of ten lives in this child's remaining and next, so the two
        // children work through separate blocks. Otherwise every number is a database visit with
        // block size one.
        int rc = cached ? counter.get_next_value(counter_name.c_str(), &value, 10, &remaining, &next)
                        : counter.get_next_value(counter_name.c_str(), &value, 1, 1000);
        if (rc != 0) _exit(5);
        out << value << "\n";
    }
    // _exit runs no destructors, so numbers still in the stream's buffer would be lost without
    // this close.
    out.close();
    db.disconnect();
    // Leaves without unwinding, so the child neither destroys its copy of the fixture nor goes on
    // running the parent's tests.
    _exit(0);
}

// Forks two children that wait at a pipe, lets both go at once, and appends their numbers to the
// given vector. The vector is in file order, not in the order the numbers were drawn.
void run_two_processes(const rq_test_source& source, const std::string& counter_name, int cached, int count,
                       std::vector<int32_t>* all) {
    rq_temp_dir dir;
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int c = 0; c < 2; ++c) {
        std::string out = dir.file("numbers" + std::to_string(c));
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child gives up its write end. If the parent goes away without writing, the read
            // then sees the end of the pipe instead of waiting forever.
            close(gate[1]);
            // Does not return, as every path in it ends in _exit. The lines below the block
            // therefore run in the parent alone.
            draw_in_child(source, counter_name, cached, count, gate[0], out);
        }
        children.push_back(pid);
    }
    close(gate[0]);
    // One byte for each child, written after both forks, so that the draws overlap as far as
    // possible.
    ASSERT_EQ(write(gate[1], "gg", 2), 2);
    close(gate[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // An EXPECT and not an ASSERT, so a failed first child does not keep the second from being
        // waited for.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
    for (int c = 0; c < 2; ++c) {
        std::ifstream in(dir.file("numbers" + std::to_string(c)));
        int32_t v;
        while (in >> v) all->push_back(v);
    }
}

// The first round draws 500 numbers per child with the database form, 1000 in all. The second
// draws 2000 per child in ranges of ten, 4000 in all.
TEST_P(QebCounterTest, TwoProcessesNeverDrawTheSameNumber) {
    for (int cached = 0; cached < 2; ++cached) {
        std::string counter_name = cached ? "object" : "item";
        std::vector<int32_t> all;
        // The database form costs three statements a number: fewer draws.
        int count = cached ? 2000 : 500;
        run_two_processes(source_, counter_name, cached, count, &all);
        // The total is checked first. With it settled, a smaller set below can only mean a number
        // drawn twice, not a draw that is missing.
        ASSERT_EQ(all.size(), 2u * count) << counter_name;
        std::set<int32_t> distinct(all.begin(), all.end());
        EXPECT_EQ(distinct.size(), all.size()) << counter_name;
    }
}

// Each child draws one number from a counter that has no row yet. Whichever creates it gets 1000
// and the other gets 1001, so the row ends at 1002 in either order.
TEST_P(QebCounterTest, TwoProcessesCreatingOneCounterBothSucceed) {
    rq_log_capture log;
    std::vector<int32_t> all;
    run_two_processes(source_, "brand_new", 0, 1, &all);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_NE(all[0], all[1]);
    EXPECT_EQ(std::min(all[0], all[1]), 1000);
    EXPECT_EQ(row("brand_new"), "1002\n");
    // A lost insert is an audit line, never an error line.
    EXPECT_LE(count_lines(log, "will see if someone else succeeded"), 1u);
    EXPECT_FALSE(rq_logged(log, 'E', "failed to add new ref_count"));
}

// Runs every test of the suite once for each value. GetParam hands the value to the fixture.
INSTANTIATE_TEST_SUITE_P(Databases, QebCacheTest, ::testing::Values("sqlite", "pg"));
// Needed although the fixture derives from the one above: an instantiation covers just the suite
// it names, so these tests would not run without it.
INSTANTIATE_TEST_SUITE_P(Databases, QebCounterTest, ::testing::Values("sqlite", "pg"));

}  // namespace
