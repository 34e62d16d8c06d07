// Hanging protocol tables on both databases: the user's rows over DEFAULT's,
// the lookups and their fallback, the limits that stop a read, and writes
// that replace a key's rows as one transaction.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "display/layout/hanging_protocol.h"
#include "tests/shell/seam/rights_rows.h"
#include "tests/support/log_capture.h"
#include "tests/support/schema_fixture.h"

namespace {

// Joins positions 0 to the last filled one with "|", so gaps inside stay visible and empty
// positions at the end are dropped: "LONG" alone at position 3 gives "|||LONG". With nothing
// filled, last stays -1 and the text is empty. A position counts as filled when its first
// character is not zero, so a single blank counts too.
std::string descriptions(const hanging_protocol_entry& e) {
    std::string out;
    int last = -1;
    for (int i = 0; i < HANGING_PROTOCOL_POSITIONS; ++i)
        if (e.series_description[i][0]) last = i;
    for (int i = 0; i <= last; ++i) out += std::string(i ? "|" : "") + e.series_description[i];
    return out;
}

// Every test starts with both hanging protocol tables empty and with an hp_ of its own, because
// gtest builds a new fixture object per test.
class HangingProtocolTest : public rq_schema_db_test {
protected:
    // The base must run first, as it sets up the database used below. When it skips or fails, the
    // early return keeps the deletes from running against a database that is not there.
    void SetUp() override {
        rq_schema_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(run_sql("delete from norva_display_hanging_protocol"), 0);
        ASSERT_EQ(run_sql("delete from norva_display_site_hanging"), 0);
        user_.reset(new rq_rights_user(&db_, [this](const std::string& s) { return run_sql(s); }, "SMITH", "ADMIN"));
    }
    // user_ holds a pointer to db_ and a lambda that captures this fixture, so it goes before the
    // base takes the database down.
    void TearDown() override {
        user_.reset();
        rq_schema_db_test::TearDown();
    }
    // Stores a row by plain SQL, past the class under test, so a test can plant positions such as
    // 20 or -1 that the class refuses. Texts go through rq_sql_literal, which lets a name like
    // O'BRIEN in.
    void row(const std::string& user, const std::string& modality, const std::string& body_part, int position,
             const std::string& description) {
        ASSERT_EQ(run_sql("insert into norva_display_hanging_protocol values (" + rq_sql_literal(user) + ", " +
                          rq_sql_literal(modality) + ", " + rq_sql_literal(body_part) + ", " +
                          std::to_string(position) + ", " + rq_sql_literal(description) + ")"),
                  0);
    }
    // The condition is pasted in as SQL, so the caller quotes its own literals; "1 = 1" gives the
    // whole table. The fixed order lets the result be compared as one text on either database.
    std::string stored(const std::string& where) {
        return outside_query(
            "select user_id, modality, body_part, position, series_description from "
            "norva_display_hanging_protocol where " +
            where + " order by user_id, modality, body_part, position");
    }
    // Keeps its tables and its loaded flags from call to call within a test, which is what the
    // checks on user_loaded and site_loaded rely on.
    Hanging_protocol hp_;
    std::unique_ptr<rq_rights_user> user_;
};

// SMITH's MR row is the trap here: NOBODY must get "T1" from DEFAULT, not "T2". The two CT rows
// share one key and so form one entry, which makes two entries out of three DEFAULT rows.
TEST_P(HangingProtocolTest, AUserWithoutRowsGetsExactlyTheDefaultProtocols) {
    row("DEFAULT", "CT", "DEFAULT", 0, "SCOUT");
    row("DEFAULT", "CT", "DEFAULT", 1, "AXIAL");
    row("DEFAULT", "MR", "DEFAULT", 0, "T1");
    row("SMITH", "MR", "DEFAULT", 0, "T2");
    ASSERT_EQ(hp_.read_modality_hanging_protocols(&db_, "NOBODY"), 0);
    EXPECT_EQ(hp_.user_loaded, 1);
    ASSERT_EQ(hp_.user_count, 2);
    hanging_protocol_entry e;
    ASSERT_EQ(hp_.get_modality_hanging_protocol("CT", "DEFAULT", &db_, "NOBODY", e), 0);
    EXPECT_EQ(descriptions(e), "SCOUT|AXIAL");
    ASSERT_EQ(hp_.get_modality_hanging_protocol("MR", "DEFAULT", &db_, "NOBODY", e), 0);
    EXPECT_EQ(descriptions(e), "T1");
}

// The merge works per position, not per protocol: DEFAULT gives 0 SCOUT and 1 AXIAL, the user's
// row replaces position 1 alone, and the result is "SCOUT|CORONAL". A key that only the user has
// becomes an entry of its own.
TEST_P(HangingProtocolTest, TheUsersRowsOverrideDefaultPositionByPosition) {
    row("DEFAULT", "CT", "CHEST", 0, "SCOUT");
    row("DEFAULT", "CT", "CHEST", 1, "AXIAL");
    row("O'BRIEN", "CT", "CHEST", 1, "CORONAL");
    row("O'BRIEN", "US", "NECK", 3, "LONG");
    hanging_protocol_entry e;
    // No read comes before this lookup: the lookup loads the tables itself.
    ASSERT_EQ(hp_.get_modality_hanging_protocol("CT", "CHEST", &db_, "O'BRIEN", e), 0);
    EXPECT_EQ(descriptions(e), "SCOUT|CORONAL");
    EXPECT_STREQ(e.modality, "CT");
    EXPECT_STREQ(e.body_part, "CHEST");
    ASSERT_EQ(hp_.get_modality_hanging_protocol("US", "NECK", &db_, "O'BRIEN", e), 0);
    EXPECT_EQ(descriptions(e), "|||LONG");
    // CT/CHEST counts once although both DEFAULT and the user have rows for it; US/NECK is the
    // second.
    EXPECT_EQ(hp_.user_count, 2);
}

// A lookup tries the exact key, then body part DEFAULT of the same modality. MR/KNEE therefore
// finds "MR ANY", while CT/HEAD finds nothing, since CT has only a KNEE entry. Both parts of the
// key are compared with their case.
TEST_P(HangingProtocolTest, LookupsFallBackToTheModalitysDefaultOnly) {
    row("DEFAULT", "MR", "DEFAULT", 0, "MR ANY");
    row("DEFAULT", "CT", "KNEE", 0, "CT KNEE");
    struct lookup_case {
        const char* modality;
        const char* body_part;
        const char* found;  // null: none
    };
    const lookup_case cases[] = {
        {"MR", "KNEE", "MR ANY"}, {"CT", "KNEE", "CT KNEE"}, {"US", "KNEE", nullptr},
        {"mr", "KNEE", nullptr},  {"CT", "knee", nullptr},   {"CT", "HEAD", nullptr},
    };
    for (const lookup_case& c : cases) {
        hanging_protocol_entry e;
        rq_log_capture log;
        int rc = hp_.get_modality_hanging_protocol(c.modality, c.body_part, &db_, "SMITH", e);
        if (!c.found) {
            EXPECT_EQ(rc, -1) << c.modality << "/" << c.body_part;
            EXPECT_TRUE(rq_logged(log, 'D', "Hanging_protocol::get_modality_hanging_protocol: no hanging protocol for "
                                            "modality"));
            // Finding no protocol is an ordinary outcome: it is logged at level D, and no captured
            // line may start with E.
            for (const std::string& line : log.lines()) EXPECT_NE(line[0], 'E') << line;
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(descriptions(e), c.found);
        }
    }
}

// DEFAULT's rows and the user's rows come from separate statements. The bad row AA ends the first
// one, so BB behind it is lost, yet SMITH's CC is still read and the call still returns 0.
TEST_P(HangingProtocolTest, ABadPositionStopsTheRestOfThatStatementsRowsOnly) {
    // The two values lie just outside the valid positions, 0 to 19.
    for (int bad : {20, -1}) {
        ASSERT_EQ(run_sql("delete from norva_display_hanging_protocol"), 0);
        row("DEFAULT", "AA", "X", bad, "BAD");
        row("DEFAULT", "BB", "X", 0, "AFTER");
        row("SMITH", "CC", "X", 0, "MINE");
        rq_log_capture log;
        ASSERT_EQ(hp_.read_modality_hanging_protocols(&db_, "SMITH"), 0);
        EXPECT_EQ(hp_.user_count, 1) << bad;
        EXPECT_STREQ(hp_.user_entries[0].modality, "CC");
        EXPECT_TRUE(rq_logged(log, 'E', "Hanging_protocol::update_modality_hanging_protocol: Maximum number of series "
                                        "descriptions for hanging protocol"));
        EXPECT_TRUE(rq_logged(log, 'E', "Hanging_protocol::read_modality_hanging_protocols: Maximum number of "
                                        "Hanging Protocols"));
    }
}

// Thirty different keys are one more than the table takes. The read keeps what fitted, logs the
// limit and still returns 0. Numbering from 10 keeps all the names two digits long, so their text
// order is their number order.
TEST_P(HangingProtocolTest, TheThirtiethProtocolStopsTheRead) {
    for (int i = 0; i < 30; ++i) row("DEFAULT", "M" + std::to_string(10 + i), "X", 0, "S");
    rq_log_capture log;
    ASSERT_EQ(hp_.read_modality_hanging_protocols(&db_, "SMITH"), 0);
    EXPECT_EQ(hp_.user_count, HANGING_PROTOCOL_MAX);
    EXPECT_TRUE(rq_logged(log, 'E', "Maximum number of hanging protocols reached"));
    EXPECT_TRUE(rq_logged(log, 'E', "Maximum number of Hanging Protocols"));
}

// The write takes the entry from memory, deletes the user's rows of that key and inserts the
// filled positions. OLD5 must vanish although the new entry has nothing at position 5, while the
// user's HEAD rows and SMITH's CHEST rows stay.
TEST_P(HangingProtocolTest, AWriteReplacesOnlyThatUsersRowsOfTheKey) {
    row("O'BRIEN", "CT", "CHEST", 0, "OLD0");
    row("O'BRIEN", "CT", "CHEST", 5, "OLD5");
    row("O'BRIEN", "CT", "HEAD", 0, "HEAD");
    row("SMITH", "CT", "CHEST", 0, "SMITHS");
    hanging_protocol_entry e;
    e.set_key("CT", "CHEST");
    e.set_description(0, "O'BRIEN'S");
    // 19 is the last valid position, so the write has to go through the whole range.
    e.set_description(19, "LAST");
    ASSERT_EQ(hp_.update_modality_hanging_protocol(e), 0);
    // Raised by hand, as nothing has been read in this test, so the check after the write shows
    // that a successful write clears it.
    hp_.user_loaded = 1;
    ASSERT_EQ(hp_.write_modality_hanging_protocol(&db_, "O'BRIEN", "CT", "CHEST"), 0);
    EXPECT_EQ(hp_.user_loaded, 0);
    EXPECT_EQ(stored("1 = 1"),
              "O'BRIEN|CT|CHEST|0|O'BRIEN'S\nO'BRIEN|CT|CHEST|19|LAST\nO'BRIEN|CT|HEAD|0|HEAD\n"
              "SMITH|CT|CHEST|0|SMITHS\n");

    rq_log_capture log;
    // The body part exists in memory but not with this modality, so half a key is not enough for a
    // write.
    EXPECT_EQ(hp_.write_modality_hanging_protocol(&db_, "O'BRIEN", "MR", "CHEST"), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "write_modality_hanging_protocol: could not find hanging protocol for: Modaliy "
                                    ":MR, Body Part: CHEST"));
}

// An ordinary write of an entry without descriptions deletes the old row and inserts none, after
// which the table cannot tell an emptied protocol from one that was never made. The separate empty
// write stores a single blank at position 0 to keep the key.
TEST_P(HangingProtocolTest, AnEmptyProtocolKeepsOnePlaceholderRow) {
    row("SMITH", "CR", "HAND", 0, "PA");
    hanging_protocol_entry e;
    e.set_key("CR", "HAND");
    ASSERT_EQ(hp_.update_modality_hanging_protocol(e), 0);
    ASSERT_EQ(hp_.write_modality_hanging_protocol(&db_, "SMITH", "CR", "HAND"), 0);
    EXPECT_EQ(stored("user_id = 'SMITH'"), "");
    // Raised again because the ordinary write cleared it; the empty write, unlike that one, must
    // leave it at 1.
    hp_.user_loaded = 1;
    ASSERT_EQ(hp_.write_empty_modality_hanging_protocol(&db_, "SMITH", "CR", "HAND"), 0);
    EXPECT_EQ(hp_.user_loaded, 1);
    EXPECT_EQ(stored("user_id = 'SMITH'"), "SMITH|CR|HAND|0| \n");
    hanging_protocol_entry back;
    // The key is found with the blank as its description, so an emptied protocol does not count as
    // a missing one.
    ASSERT_EQ(hp_.get_modality_hanging_protocol("CR", "HAND", &db_, "SMITH", back), 0);
    EXPECT_STREQ(back.series_description[0], " ");
    EXPECT_EQ(descriptions(back), " ");
}

// The delete and the first insert succeed before the second insert fails, so the old rows can only
// be there afterwards if all three steps were undone together.
TEST_P(HangingProtocolTest, AFailedInsertLeavesTheOldRows) {
    row("SMITH", "CT", "CHEST", 0, "OLD0");
    row("SMITH", "CT", "CHEST", 1, "OLD1");
    // Two positions of one description break this index at the second insert.
    ASSERT_EQ(run_sql("create unique index hp_one_description on norva_display_hanging_protocol (user_id, "
                      "series_description)"),
              0);
    hanging_protocol_entry e;
    e.set_key("CT", "CHEST");
    // By the time this is inserted OLD0 and OLD1 are already deleted, so the first SAME meets no
    // clash and only the second breaks the index.
    e.set_description(0, "SAME");
    e.set_description(1, "SAME");
    ASSERT_EQ(hp_.update_modality_hanging_protocol(e), 0);
    hp_.user_loaded = 1;
    rq_log_capture log;
    EXPECT_EQ(hp_.write_modality_hanging_protocol(&db_, "SMITH", "CT", "CHEST"), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "Hanging_protocol::write_modality_hanging_protocol: could not execute statement "
                                    ":insert into  norva_display_hanging_protocol"));
    // A failed write leaves the flag as it was; only a successful one clears it.
    EXPECT_EQ(hp_.user_loaded, 1);
    EXPECT_EQ(stored("1 = 1"), "SMITH|CT|CHEST|0|OLD0\nSMITH|CT|CHEST|1|OLD1\n");
}

TEST_P(HangingProtocolTest, TheSiteTableIsReadOnceAndWrittenByKey) {
    ASSERT_EQ(run_sql("insert into norva_display_site_hanging values ('CT', 'DEFAULT', 0, 'SITE CT')"), 0);
    hanging_protocol_entry e;
    // The first lookup loads the site table, and CHEST then falls back to CT's DEFAULT entry just
    // as in the user's table.
    ASSERT_EQ(hp_.get_site_hanging_protocol("CT", "CHEST", &db_, e), 0);
    EXPECT_EQ(descriptions(e), "SITE CT");
    EXPECT_EQ(hp_.site_loaded, 1);
    // Not read again: a row stored since is not seen.
    ASSERT_EQ(run_sql("insert into norva_display_site_hanging values ('MR', 'DEFAULT', 0, 'SITE MR')"), 0);
    EXPECT_EQ(hp_.get_site_hanging_protocol("MR", "CHEST", &db_, e), -1);
    // A second read updates and extends what is there.
    ASSERT_EQ(hp_.update_site_hanging_protocol("US", "NECK", 2, "MEMORY ONLY"), 0);
    // Unlike a lookup, a direct read goes to the table even when site_loaded is 1. It keeps what
    // memory already had: CT, the unsaved US entry and the new MR row make three.
    ASSERT_EQ(hp_.read_site_hanging_protocols(&db_), 0);
    EXPECT_EQ(hp_.site_count, 3);

    ASSERT_EQ(hp_.update_site_hanging_protocol("CT", "DEFAULT", 3, "O'NEILL"), 0);
    ASSERT_EQ(user_->grant(WRITE_RIGHT_SITE_HANGING_PROTOCOLS, "FFFFFT"), 0);
    ASSERT_EQ(hp_.write_site_hanging_protocol(&db_, "CT", "DEFAULT"), 0);
    // Only CT was written, so the US entry that lives in memory does not appear, and MR's row is
    // untouched.
    EXPECT_EQ(outside_query("select modality, body_part, position, series_description from "
                            "norva_display_site_hanging order by modality, position"),
              "CT|DEFAULT|0|SITE CT\nCT|DEFAULT|3|O'NEILL\nMR|DEFAULT|0|SITE MR\n");
    rq_log_capture log;
    // The right is still granted here, so this refusal comes from the missing XA entry alone.
    EXPECT_EQ(hp_.write_site_hanging_protocol(&db_, "XA", "DEFAULT"), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "Hanging_protocol::write_site_hanging_protocol: could not find hanging protocol "
                                    "for: Modaliy :XA, Body Part: DEFAULT"));
}

// The site's protocols are written only by a user granted their editing
// bit; a refused write stores nothing and the memory forgets the change.
TEST_P(HangingProtocolTest, TheSitesProtocolsChangeOnlyWithTheRight) {
    // OTHER_BITS holds every bit but the needed one, and BROKEN is a user who was granted the
    // right but whose rights can no longer be read.
    enum rights { NONE, GRANTED, OTHER_BITS, BROKEN };
    struct row {
        rights r;
        int result;
        // The end of the expected log line, null where the write is allowed.
        const char* why;
    } rows[] = {
        {NONE, -1, ": not granted"},
        {OTHER_BITS, -1, ": not granted"},
        {GRANTED, 0, nullptr},
        {BROKEN, -1, ": the rights cannot be read"},  // last: the table goes
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.r);
        ASSERT_EQ(run_sql("delete from norva_display_site_hanging"), 0);
        ASSERT_EQ(run_sql("insert into norva_display_site_hanging values ('CT', 'DEFAULT', 0, 'STORED')"), 0);
        ASSERT_EQ(user_->revoke_all(), 0);
        // The sixth letter decides: "TTTTTF" is refused and "FFFFFT" is enough. BROKEN gets the
        // full grant first, so its refusal is due to the failed reading and not to a missing
        // right.
        if (r.r != NONE)
            ASSERT_EQ(user_->grant(WRITE_RIGHT_SITE_HANGING_PROTOCOLS, r.r == OTHER_BITS ? "TTTTTF" : "FFFFFT"), 0);
        if (r.r == BROKEN) ASSERT_EQ(user_->break_rights(), 0);
        // A read only updates and extends the table in memory, so without this the ADDED of the
        // granted round would still sit at position 1 in the next one.
        hp_.site_count = 0;
        ASSERT_EQ(hp_.read_site_hanging_protocols(&db_), 0);
        ASSERT_EQ(hp_.update_site_hanging_protocol("CT", "DEFAULT", 0, "CHANGED"), 0);
        ASSERT_EQ(hp_.update_site_hanging_protocol("CT", "DEFAULT", 1, "ADDED"), 0);
        rq_log_capture log;
        EXPECT_EQ(hp_.write_site_hanging_protocol(&db_, "CT", "DEFAULT"), r.result);
        hanging_protocol_entry e;
        // Looked up after the write to see what memory holds: both changes when it was allowed,
        // and the stored text alone when it was refused, with ADDED gone as well.
        ASSERT_EQ(hp_.get_site_hanging_protocol("CT", "CHEST", &db_, e), 0);
        if (r.result == 0) {
            EXPECT_EQ(outside_query("select position, series_description from norva_display_site_hanging order by "
                                    "position"),
                      "0|CHANGED\n1|ADDED\n");
            EXPECT_EQ(descriptions(e), "CHANGED|ADDED");
            continue;
        }
        EXPECT_TRUE(rq_logged(log, 'E', std::string("Hanging_protocol::write_site_hanging_protocol: user \"SMITH\" "
                                                    "may not change the site's hanging protocols") +
                                            r.why))
            << log.text();
        EXPECT_EQ(outside_query("select position, series_description from norva_display_site_hanging"),
                  "0|STORED\n");
        EXPECT_EQ(descriptions(e), "STORED");
    }
}

// A read that fails must not pass for a protocol that does not exist: the lookup logs errors from
// both the read and itself, and the flag stays 0.
TEST_P(HangingProtocolTest, AMissingTableFailsTheReadAndTheLookup) {
    ASSERT_EQ(run_sql("drop table norva_display_hanging_protocol"), 0);
    hanging_protocol_entry e;
    rq_log_capture log;
    EXPECT_EQ(hp_.get_modality_hanging_protocol("CT", "CHEST", &db_, "SMITH", e), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "Hanging_protocol::read_modality_hanging_protocols: could not execute statement"));
    EXPECT_TRUE(rq_logged(log, 'E', "get_modality_hanging_protocol: could not read modality hanging protocols"));
    EXPECT_EQ(hp_.user_loaded, 0);
    // The write fails whole as well.
    e.set_key("CT", "CHEST");
    e.set_description(0, "A");
    // This changes memory only and so works without the table; the write that follows is what
    // fails.
    ASSERT_EQ(hp_.update_modality_hanging_protocol(e), 0);
    EXPECT_EQ(hp_.write_modality_hanging_protocol(&db_, "SMITH", "CT", "CHEST"), -1);
    // No database at all: the reads refuse with a line.
    EXPECT_EQ(hp_.get_modality_hanging_protocol("CT", "CHEST", nullptr, "SMITH", e), -1);
    EXPECT_EQ(hp_.read_site_hanging_protocols(nullptr), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "Hanging_protocol::read_modality_hanging_protocols: no database"));
}

// Runs each TEST_P above once per name, so every expectation has to hold on both databases.
INSTANTIATE_TEST_SUITE_P(Databases, HangingProtocolTest, ::testing::Values("sqlite", "pg"));

// The in-memory updates, without a database.
TEST(HangingProtocolTable, RowAndWholeEntryUpdates) {
    Hanging_protocol hp;
    rq_log_capture log;
    // The position is checked before an entry is made, which is why user_count is still 0 after
    // both refusals.
    EXPECT_EQ(hp.update_modality_hanging_protocol("CT", "HEAD", 20, "X"), -1);
    EXPECT_EQ(hp.update_modality_hanging_protocol("CT", "HEAD", -1, "X"), -1);
    EXPECT_EQ(hp.user_count, 0);
    EXPECT_TRUE(rq_logged(log, 'E', "Hanging_protocol::update_modality_hanging_protocol: Maximum number of series "
                                    "descriptions for hanging protocol"));
    // Positions may arrive in any order; the second call finds the same key and fills position 0
    // of the same entry, giving "B||A".
    ASSERT_EQ(hp.update_modality_hanging_protocol("CT", "HEAD", 2, "A"), 0);
    ASSERT_EQ(hp.update_modality_hanging_protocol("CT", "HEAD", 0, "B"), 0);
    EXPECT_EQ(hp.user_count, 1);
    EXPECT_EQ(descriptions(hp.user_entries[0]), "B||A");
    // Long texts are cut to their buffers.
    ASSERT_EQ(hp.update_modality_hanging_protocol("MODALITY_LONGER_THAN_16", "HEAD", 0, std::string(80, 'd').c_str()),
              0);
    // 16 characters of the modality and 64 of the description are kept, and both texts still end
    // in a zero.
    EXPECT_STREQ(hp.user_entries[1].modality, "MODALITY_LONGER_");
    EXPECT_EQ(std::string(hp.user_entries[1].series_description[0]), std::string(64, 'd'));

    hanging_protocol_entry whole;
    whole.set_key("CT", "HEAD");
    whole.set_description(5, "REPLACED");
    // A whole entry replaces the old one instead of merging into it: B and A are gone, and five
    // empty positions come before REPLACED.
    ASSERT_EQ(hp.update_modality_hanging_protocol(whole), 0);
    EXPECT_EQ(descriptions(hp.user_entries[0]), "|||||REPLACED");
    // Two entries are there already, so the loop starts at 2 and each pass adds one new key until
    // the user's table is full. The site table takes the same keys under a count of its own.
    for (int i = hp.user_count; i < HANGING_PROTOCOL_MAX; ++i) {
        whole.set_key("M", std::to_string(i).c_str());
        ASSERT_EQ(hp.update_site_hanging_protocol(whole), 0);
        ASSERT_EQ(hp.update_modality_hanging_protocol(whole), 0);
    }
    // A key not yet in the table, so both forms of the update need a free entry and must refuse.
    whole.set_key("FULL", "UP");
    EXPECT_EQ(hp.update_modality_hanging_protocol(whole), -1);
    EXPECT_EQ(hp.update_modality_hanging_protocol("FULL", "UP", 0, "X"), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "Hanging_protocol::update_modality_hanging_protocol: Maximum number of hanging "
                                    "protocols reached"));
    hp.clear();
    EXPECT_EQ(hp.user_count, 0);
}

}  // namespace
