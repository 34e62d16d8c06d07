// Routing on both databases: the full rules with their time plans,
// constraints and destinations, the basic modality rules, and their caches.
// The clock is a fake one in UTC, so weekdays and hours are set per case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "archive/dare_routing.h"
#include "archive/dare_status.h"
#include "platform/qeb_cache.h"
#include "port/core/clock.h"
#include "tests/archive/archive_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/state_guard.h"

namespace {

// Tests routing in two layers: first the text helpers for time windows, cut-off dates and
// constraints, then whole routing lists built from database rows. In the database tests the
// helpers insert rules, plans, constraints and destinations, at() sets the moment, and route()
// returns the resulting list as text to compare. route() makes a new routing object per call, yet
// the table caches outlive it. A change made through sql() is expected to show in the next
// route(), while one made through run_sql() stays unseen until the cache counter moves.
std::string n(int v) { return std::to_string(v); }

// timegm reads the fields as UTC whatever TZ says, unlike mktime. The struct counts years from
// 1900 and months from 0, hence the two adjustments. utc_ms(2024, 1, 1) is noon that day,
// 1704110400000.
int64_t utc_ms(int year, int month, int day, int hour = 12, int minute = 0) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return static_cast<int64_t>(timegm(&t)) * 1000;
}

// Local time is UTC for the test's scope.
class utc_zone {
public:
    // The guard is created before TZ is changed, and tzset makes the C library take up the new
    // value.
    utc_zone() : guard_(new rq_state_guard{"TZ"}) {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // The guard is released by hand so that tzset runs after it. Left to normal member
    // destruction, it would go after this body, and the C library would not be told of the change.
    ~utc_zone() {
        guard_.reset();
        tzset();
    }

private:
    std::unique_ptr<rq_state_guard> guard_;
};

// The list as "name/only/if_available" entries, flags '-' when unset.
std::string text_of(const routing_list& list) {
    // An empty name still yields an entry, such as "/T/F", so a blank destination is visible in
    // the expected text.
    std::string out;
    for (auto& e : list) {
        if (!out.empty()) out += " ";
        out += std::string(e->name.text()) + "/" + (e->summary_only ? e->summary_only : '-') + "/" +
               (e->summary_if_available ? e->summary_if_available : '-');
    }
    return out;
}

// Four numbers are needed, and text after the fourth is ignored. "8.5/17.30 and more" gives 8, 5,
// 17, 30, and a number too large for int stops at 2147483647. The warning is separate from the
// result: "8:0-9:0" is read correctly and still warned about.
TEST(DareRoutingText, TimeStringsReadAnyNonDigitsAsSeparators) {
    struct {
        const char* text;
        int rc, start_hour, start_minute, stop_hour, stop_minute;
        bool warned;
    } cases[] = {
        {"08:00 - 17:30", 0, 8, 0, 17, 30, false},
        {"8:0-9:0", 0, 8, 0, 9, 0, true},
        {"8.5/17.30 and more", 0, 8, 5, 17, 30, false},
        {"99999999999999999999:1-2:3", 0, 2147483647, 1, 2, 3, false},
        {"08:00", DARE_BAD_VALUE, 0, 0, 0, 0, true},
        {"ALWAYS", DARE_BAD_VALUE, 0, 0, 0, 0, true},
        {"", DARE_BAD_VALUE, 0, 0, 0, 0, true},
    };
    for (auto& c : cases) {
        rq_log_capture log;
        int a = 0, b = 0, x = 0, y = 0;
        ASSERT_EQ(parse_time_string(c.text, &a, &b, &x, &y), c.rc) << c.text;
        // The outputs are compared only on success, so their values after a bad string are not
        // fixed by this test.
        if (c.rc == 0) {
            EXPECT_EQ(a, c.start_hour) << c.text;
            EXPECT_EQ(b, c.start_minute) << c.text;
            EXPECT_EQ(x, c.stop_hour) << c.text;
            EXPECT_EQ(y, c.stop_minute) << c.text;
        }
        EXPECT_EQ(log.contains("Possibly invalid time string = '" + std::string(c.text) + "'"), c.warned) << c.text;
    }
}

// The count takes a lower-case y, m or d, and a bare number means years, so "40" on 15 March 2024
// gives 19840315. Where the target month is too short, the day falls back to its last one: 31
// March less "1m" is 29 February 2024, and 29 February less "1y" is 28 February 2023.
TEST(DareRoutingText, CutOffDatesCountBackFromToday) {
    utc_zone zone;
    struct {
        int64_t today;
        const char* count;
        int rc;
        const char* date;
    } cases[] = {
        {utc_ms(2024, 3, 15), "65y", 0, "19590315"},
        {utc_ms(2024, 3, 15), "30d", 0, "20240214"},
        {utc_ms(2024, 3, 15), "40", 0, "19840315"},
        {utc_ms(2024, 3, 15), "14m", 0, "20230115"},
        {utc_ms(2024, 3, 31), "1m", 0, "20240229"},
        {utc_ms(2024, 2, 29), "1y", 0, "20230228"},
        {utc_ms(2024, 1, 1), "1d", 0, "20231231"},
        {utc_ms(2024, 3, 15), "x5y", DARE_BAD_VALUE, ""},
        {utc_ms(2024, 3, 15), "5Y", DARE_BAD_VALUE, ""},
        {utc_ms(2024, 3, 15), "y", DARE_BAD_VALUE, ""},
        {utc_ms(2024, 3, 15), "999999999y", DARE_BAD_VALUE, ""},
    };
    for (auto& c : cases) {
        port::fake_clock clock(c.today);
        port::clock_override use(&clock);
        // A new string for each case, so the empty text expected after a failure cannot be left
        // over from the case before.
        norva_string_class out;
        EXPECT_EQ(construct_date_string(c.count, out), c.rc) << c.count;
        EXPECT_STREQ(out.text(), c.date) << c.count;
    }
}

// The equality, prefix and suffix tests ignore case, but CONTAINS does not: "-RO" is found in
// "CT-ROOM" and "-ro" isn't. Numbers are read from the leading part, so " -5x" is -5 and "abc" is
// 0. The cut-off day itself counts as older: with "30d" on 15 March 2024 the cut-off is 20240214,
// and only a birth date from 20240215 on is younger.
TEST(DareRoutingText, ConstraintComparisons) {
    utc_zone zone;
    port::fake_clock clock(utc_ms(2024, 3, 15));
    port::clock_override use(&clock);
    struct {
        const char* type;
        const char* attribute;
        const char* value;
        const char* constraint;
        int rc, valid;
    } cases[] = {
        {"EQUAL_TO", "modality", "CT", "ct", 0, 1},
        {"equal_to", "modality", "CT", "CTX", 0, 0},
        {"NOT_EQUAL_TO", "modality", "CT", "ct", 0, 0},
        {"BEGINS_WITH", "station_name", "CT-ROOM", "ct-", 0, 1},
        {"BEGINS_WITH", "station_name", "CT", "CT-ROOM", 0, 0},
        {"ENDS_WITH", "station_name", "CT-ROOM", "room", 0, 1},
        {"ENDS_WITH", "station_name", "ROOM", "CT-ROOM", 0, 0},
        {"CONTAINS", "station_name", "CT-ROOM", "-RO", 0, 1},
        {"CONTAINS", "station_name", "CT-ROOM", "-ro", 0, 0},
        {"LESS_THAN", "num_images", " -5x", "3", 0, 1},
        {"LESS_THAN", "num_images", "abc", "0", 0, 0},
        {"GREATER_THAN", "num_images", "12", "+11", 0, 1},
        {"OLDER_THAN", "patient_birth_date", "19590315", "65y", 0, 1},
        {"OLDER_THAN", "patient_birth_date", "19590316", "65y", 0, 0},
        {"YOUNGER_THAN", "patient_birth_date", "20240214", "30d", 0, 0},
        {"YOUNGER_THAN", "patient_birth_date", "20240215", "30d", 0, 1},
        {"OLDER_THAN", "study_date", "19590315", "65y", DARE_BAD_VALUE, 0},
        {"YOUNGER_THAN", "patient_birth_date", "20240215", "soon", DARE_BAD_VALUE, 0},
        {"LIKE", "modality", "CT", "CT", DARE_BAD_VALUE, 0},
    };
    for (auto& c : cases) {
        // Starts at neither 0 nor 1, so the check proves that the call sets the result even when
        // it returns an error.
        int valid = 7;
        EXPECT_EQ(dare_routing_compare(c.type, c.attribute, c.value, c.constraint, &valid), c.rc)
            << c.type << " " << c.value << " " << c.constraint;
        EXPECT_EQ(valid, c.valid) << c.type << " " << c.value << " " << c.constraint;
    }
}

class DareRoutingTest : public rq_cached_tables_test<rq_archive_db_test> {
protected:
    void SetUp() override {
        rq_cached_tables_test<rq_archive_db_test>::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be tested again before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        // These values feed the rules below: the modality and station for matching, the called
        // title for the placeholder destinations.
        study_.set_attribute(qdz_well_known::study.study_ref, 7L);
        study_.set_attribute(qdz_well_known::study.modality, "CT");
        study_.set_attribute(qdz_well_known::study.station_name, "CT1");
        study_.set_attribute(qdz_well_known::study.source_called_title, "CALLED");
        // Monday, 1 January 2024, at noon.
        at(utc_ms(2024, 1, 1));
    }
    void TearDown() override {
        // The override is dropped first, so the base class tears down without the fake clock.
        use_.reset();
        rq_cached_tables_test<rq_archive_db_test>::TearDown();
    }
    // The override holds a pointer to the clock, so it is removed before the clock is replaced and
    // a new one is made afterwards. This lets a test move the time as often as it likes.
    void at(int64_t ms) {
        use_.reset();
        clock_.reset(new port::fake_clock(ms));
        use_.reset(new port::clock_override(clock_.get()));
    }
    // A rule on the plan "ALWAYS" unless told; routing destination, status N.
    void rule(int ref, const char* name = "*", const char* status = "N", const char* only = "F",
              const char* if_available = "F", const char* plan = "ALWAYS", const char* prefetch = "F",
              const char* routing = "T") {
        // The columns are listed by name because their order differs from the parameters:
        // if_available goes in ahead of only.
        sql("insert into dare_routing_rules (rule_ref, prefetch_destination, routing_destination, study_status, "
            "summary_if_available, summary_only, routing_time, routing_name) values (" +
            n(ref) + ", '" + prefetch + "', '" + routing + "', '" + status + "', '" + if_available + "', '" + only +
            "', '" + plan + "', '" + name + "')");
    }
    // Deletes any row of that name first, so a loop can redefine the same plan. The columns run
    // from Sunday to Saturday, and rest fills the last four.
    void plan(const char* name, const std::string& sun, const std::string& mon, const std::string& tue,
              const std::string& rest) {
        sql(std::string("delete from dare_routing_times where routing_time = '") + name + "'");
        sql(std::string("insert into dare_routing_times values ('") + name + "', '" + sun + "', '" + mon + "', '" +
            tue + "', '" + rest + "', '" + rest + "', '" + rest + "', '" + rest + "')");
    }
    void destination(int ref, int rule_ref, const std::string& name) {
        // The reference and rule are plain numbers, so only the name goes through the quoting
        // helper.
        sql("insert into dare_routing_destination values (" + n(ref) + ", " + n(rule_ref) + ", " +
            rq_sql_literal(name) + ")");
    }
    // The class comes before the attribute in the parameters but after it in the table, so the two
    // are swapped in the statement.
    void constraint(int ref, int rule_ref, const char* cls, const char* attribute, const char* type,
                    const char* value) {
        sql("insert into dare_routing_constraints values (" + n(ref) + ", " + n(rule_ref) + ", '" + attribute +
            "', '" + cls + "', '" + type + "', '" + value + "')");
    }
    void basic(int ref, const char* modality, const char* name) {
        sql("insert into dare_basic_routing_rules values (" + n(ref) + ", '" + modality + "', '" + name + "')");
    }
    // The kinds are bits, 1 for prefetch and 2 for routing, so 3 asks for both. An error comes
    // back as "code N", which lets a failed call show up in the same text comparison as a wrong
    // list.
    std::string route(int32_t status = 1, int32_t kinds = 2, routing_list list = {}) {
        dare_routing_class routing;
        int rc = routing.get_routing_list(&db_, &study_, status, kinds, list);
        return rc == 0 ? text_of(list) : "code " + n(rc);
    }

    utc_zone zone_;
    // Declared before use_, so that on destruction the override goes before the clock it points
    // to.
    std::unique_ptr<port::fake_clock> clock_;
    std::unique_ptr<port::clock_override> use_;
    qdz_object_class study_;
};

// A window whose stop is earlier than its start runs past midnight. With Monday "22:00 - 06:00"
// and Tuesday "08:00 - 17:00", Tuesday 05:59 lies outside Tuesday's own window but inside Monday's
// tail. Both ends are inclusive, so 06:00 passes and 06:01 doesn't. A Tuesday of NEVER cancels the
// tail as well.
TEST_P(DareRoutingTest, TimePlansAndTheirCarryOverPastMidnight) {
    rule(1, "*", "N", "F", "F", "PLAN");
    destination(1, 1, "AE1");
    struct {
        const char* mon;
        const char* tue;
        int day, hour, minute;  // 1 Monday, 2 Tuesday
        bool valid;
    } cases[] = {
        {"08:00 - 17:30", "08:00 - 17:30", 1, 8, 0, true},
        {"08:00 - 17:30", "08:00 - 17:30", 1, 17, 30, true},
        {"08:00 - 17:30", "08:00 - 17:30", 1, 7, 59, false},
        {"08:00 - 17:30", "08:00 - 17:30", 1, 17, 31, false},
        {"08:00 - 17:30", "08:00 - 17:30", 1, 3, 0, false},
        {"22:00 - 06:00", "08:00 - 17:00", 2, 5, 59, true},
        {"22:00 - 06:00", "08:00 - 17:00", 2, 6, 0, true},
        {"22:00 - 06:00", "08:00 - 17:00", 2, 6, 1, false},
        {"22:00 - 06:00", "08:00 - 17:00", 1, 23, 0, true},
        {"22:00 - 06:00", "08:00 - 17:00", 1, 21, 59, false},
        {"22:00 - 06:00", "NEVER", 2, 5, 0, false},
        {"22:00 - 06:00", "always", 2, 20, 0, true},
        {"8:0-9:0", "NEVER", 1, 8, 30, true},
        {"NEVER", "garbage", 2, 10, 0, false},
    };
    for (auto& c : cases) {
        // Sunday is NEVER, so nothing can carry over into Monday and each Monday case depends on
        // Monday's window alone.
        plan("PLAN", "NEVER", c.mon, c.tue, "NEVER");
        at(utc_ms(2024, 1, c.day, c.hour, c.minute));
        EXPECT_EQ(route(), c.valid ? "AE1/F/F" : "") << c.mon << " " << c.tue << " day " << c.day << " " << c.hour
                                                     << ":" << c.minute;
    }
    // A plan name without a row skips the rule.
    sql("delete from dare_routing_times");
    rq_log_capture log;
    // The missing plan is not an error for the whole call: route() would return "code N" if it
    // were, and here it returns an empty list.
    EXPECT_EQ(route(), "");
    EXPECT_TRUE(log.contains("Unable to find a routing time that corresponds to 'PLAN'"));
}

TEST_P(DareRoutingTest, RulesApplyByStationStatusKindAndConstraints) {
    plan("ALWAYS", "ALWAYS", "ALWAYS", "ALWAYS", "ALWAYS");
    // Gives the default station a routing name, which lets rule 1 match by name while rule 2, for
    // CARDIO, stays out.
    sql("update dare_station set routing_name = 'DEFAULT' where station_name = 'DEFAULT'");
    rule(1, "DEFAULT", "N");
    rule(2, "CARDIO", "N");
    // Status X applies whatever the study's status, so R3 is in every routing result below. "%",
    // ".*" and "*" each match any station name.
    rule(3, "%", "X");
    // The lower-case r still matches, for status 4.
    rule(4, ".*", "r");
    rule(5, "*", "N", "F", "F", "ALWAYS", "T", "F");  // prefetch only
    rule(6, "*", "N");
    rule(7, "*", "N");
    rule(8, "*", "N");
    // Today is 1 January 2024, so the cut-off is 1 January 1959 and the 1950 birth date set below
    // satisfies the rule.
    constraint(1, 6, "patient", "patient_birth_date", "OLDER_THAN", "65y");
    constraint(2, 7, "study", "modality", "EQUAL_TO", "ct");
    constraint(3, 7, "study", "station_name", "BEGINS_WITH", "CT");
    // An unrecognised type makes the rule fail rather than the call, so R8 is in no expected list.
    constraint(4, 8, "study", "modality", "LIKE", "CT");
    // Each destination is named after its rule, so the expected text shows directly which rules
    // applied.
    for (int r = 1; r <= 8; ++r) destination(r, r, "R" + n(r));
    study_.set_attribute_by_name("patient", "patient_birth_date", "19500101");
    struct {
        int32_t status, kinds;
        const char* expected;
    } cases[] = {
        {1, 2, "R1/F/F R3/F/F R6/F/F R7/F/F"},
        {4, 2, "R3/F/F R4/F/F"},
        {8, 2, "R3/F/F"},
        {1, 1, "R5/F/F"},
        {1, 3, "R1/F/F R3/F/F R5/F/F R6/F/F R7/F/F"},
    };
    for (auto& c : cases) EXPECT_EQ(route(c.status, c.kinds), c.expected) << c.status << " " << c.kinds;
    // A constraint on a value the study lacks skips that rule alone.
    qdz_object_class young;
    // Works on a copy so that removing the birth date leaves the fixture's study untouched.
    young.copy(study_);
    young.remove_attribute(qdz_find_attribute_ref("patient", "patient_birth_date"));
    routing_list list;
    rq_log_capture log;
    ASSERT_EQ(dare_routing_class().get_routing_list(&db_, &young, 1, 2, list), 0);
    EXPECT_EQ(text_of(list), "R1/F/F R3/F/F R7/F/F");
    EXPECT_TRUE(log.contains("Rule with rule_ref 6 is not valid because the attribute name  does not exists"));
    EXPECT_TRUE(log.contains("Unrecognized constraint type of 'LIKE'"));
}

// Names are compared without regard to case after placeholders are resolved, and the first
// spelling stays. AE1 arrives as T/F and ae1 as F/T, giving the single entry AE1/F/T. The three
// ways of reaching CALLED likewise collapse into one.
TEST_P(DareRoutingTest, DestinationsMergeByTheNameTheyResolveTo) {
    plan("ALWAYS", "ALWAYS", "ALWAYS", "ALWAYS", "ALWAYS");
    rule(1, "*", "N", "T", "F");
    rule(2, "*", "N", "F", "T");
    rule(3, "*", "N", "T", "F");
    rule(4, "*", "N", "T", "F");
    destination(1, 1, "AE1");
    destination(2, 2, "ae1");
    destination(3, 3, "<called_title>");
    destination(4, 4, "CALLED");
    destination(5, 4, "<CALLED_AE_TITLE>");
    EXPECT_EQ(route(), "AE1/F/T CALLED/T/F");

    // A stored but empty called title gives an empty name; a study without
    // one fails the placeholder's rule after its earlier destinations.
    sql("delete from dare_routing_destination");
    // FIRST has the lower reference and comes before the placeholder, so the later failure shows
    // that destinations already added are kept.
    destination(1, 1, "FIRST");
    destination(2, 1, "<Called_Title>");
    destination(3, 2, "SECOND");
    study_.set_attribute(qdz_well_known::study.source_called_title, "");
    EXPECT_EQ(route(), "FIRST/T/F /T/F SECOND/F/T");
    study_.remove_attribute(qdz_well_known::study.source_called_title);
    rq_log_capture log;
    // Only the rest of rule 1 is lost; rule 2 is still processed and the call as a whole succeeds.
    EXPECT_EQ(route(), "FIRST/T/F SECOND/F/T");
    EXPECT_TRUE(log.contains("Unable to add the destinations for rule ref = 1.  Code = 22001"));
}

// Basic rules take part only for status 1 and only when the routing bit is asked for, so kinds 1
// and status 2 each leave the full rule alone. Their entries carry no flags, hence "-/-". An empty
// modality, "*" and "%" match any study, and every_ae merges into EVERY_AE.
TEST_P(DareRoutingTest, BasicRulesComeFirstForNewStudies) {
    plan("ALWAYS", "ALWAYS", "ALWAYS", "ALWAYS", "ALWAYS");
    rule(1, "*", "X", "T", "F", "ALWAYS", "T", "T");
    destination(1, 1, "FULL");
    basic(1, "ct", "MODALITY_AE");
    basic(2, "MR", "MR_AE");
    basic(3, "", "EVERY_AE");
    basic(4, "*", "<called_title>");
    basic(5, "%", "every_ae");
    struct {
        int32_t status, kinds;
        const char* expected;
    } cases[] = {
        {1, 1, "FULL/T/F"},
        {1, 3, "MODALITY_AE/-/- EVERY_AE/-/- CALLED/-/- FULL/T/F"},
        {2, 3, "FULL/T/F"},
    };
    for (auto& c : cases) EXPECT_EQ(route(c.status, c.kinds), c.expected) << c.status << " " << c.kinds;

    // An entry already listed loses both flags; an empty called title adds
    // nothing.
    routing_list list;
    // Both flags start set and the name is in lower case, so the result shows the flags cleared
    // and the existing spelling kept.
    list.emplace_back(new routing_list_entry("modality_ae", 'T', 'T'));
    study_.set_attribute(qdz_well_known::study.source_called_title, "");
    rq_log_capture log;
    // Called directly, without the full rules, which treat an empty called title differently: they
    // list an entry with an empty name.
    ASSERT_EQ(dare_basic_routing_class().get_routing_list(&db_, &study_, list), 0);
    EXPECT_EQ(text_of(list), "modality_ae/-/- EVERY_AE/-/-");
    EXPECT_TRUE(log.contains("study object missing called title, ignoring destination"));
}

TEST_P(DareRoutingTest, CachesAreReadWhenTheCounterMovesAndAfterAFailure) {
    plan("ALWAYS", "ALWAYS", "ALWAYS", "ALWAYS", "ALWAYS");
    rule(1);
    destination(1, 1, "AE1");
    basic(1, "", "BASIC");
    // The first call configures the study's station, which moves the
    // counter; the second reads the tables again.
    EXPECT_EQ(route(), "BASIC/-/- AE1/F/F");
    EXPECT_EQ(route(), "BASIC/-/- AE1/F/F");
    {
        rq_log_capture log;
        // Uses run_sql so the counter stays where it is; the new row is in the table but the next
        // list must still come from the cache.
        ASSERT_EQ(run_sql("insert into dare_routing_destination values (2, 1, 'AE2')"), 0);
        EXPECT_EQ(route(), "BASIC/-/- AE1/F/F");
        EXPECT_FALSE(log.contains("re-reading"));
    }
    {
        rq_log_capture log;
        // Moves the counter without touching the routing tables, so AE2 appearing next is due to
        // the re-read alone.
        ASSERT_EQ(qeb_clear_global_domain_cache(&db_), 0);
        EXPECT_EQ(route(), "BASIC/-/- AE1/F/F AE2/F/F");
        // The misspelled table name is part of the logged text and has to match it exactly.
        EXPECT_TRUE(log.contains("re-reading dare_routing_desintation information from the database."));
    }
    sql("drop table dare_routing_constraints");
    {
        rq_log_capture log;
        routing_list list;
        // The basic entries are added before the full rules are refreshed, so the list already
        // holds BASIC when the error is returned.
        EXPECT_EQ(dare_routing_class().get_routing_list(&db_, &study_, 1, 2, list), DARE_BAD_VALUE);
        EXPECT_EQ(text_of(list), "BASIC/-/-");
        EXPECT_TRUE(log.contains("Unable to refresh the routing constraints.  Code = 22004"));
    }
    // Recreated empty, so rule 1 has no constraints and applies again.
    sql("create table dare_routing_constraints (constraint_ref integer not null, rule_ref integer not null, "
        "attribute_name varchar(64), attribute_class varchar(64), constraint_type varchar(32), "
        "constraint_value varchar(64), primary key (constraint_ref))");
    // The failed refresh must not stick: with the table back, the full list returns, AE2 included.
    EXPECT_EQ(route(), "BASIC/-/- AE1/F/F AE2/F/F");
}

// The parameter names the database, so each test above that uses the fixture runs once on either
// one; the text tests are plain TESTs and need none.
INSTANTIATE_TEST_SUITE_P(Databases, DareRoutingTest, ::testing::Values("sqlite", "pg"));

}  // namespace
