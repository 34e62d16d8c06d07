// The service registry on both databases: defaults taken from the host and
// from other programs' services, one row per configuration, the cluster
// rule for the host written, lookups from the cached join, and secrets that
// never reach the log.
#include <gtest/gtest.h>

#include <string>

#include "platform/qeb_cache.h"
#include "platform/qeb_service.h"
#include "platform/qeb_status.h"
#include "port/sys/host.h"
#include "tests/support/schema_fixture.h"

namespace {

// Registers services through set_service_configuration, then checks the refs and defaults it fills
// into the caller's record, the rows it stores and what the lookups return. Lookups are answered
// from a cached join that outlives a single test, so rows changed by direct SQL need a cache clear
// before the next call. A counter in qeb_ref_count tells whether a call changed the registry. The
// host name is a fixed one during each test, which makes the names derived from it predictable.
// Each database case runs on sqlite and on pg.
const char HOST[] = "station-7.example";

class QebServiceTest : public rq_schema_db_test {
protected:
    void SetUp() override {
        rq_schema_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // This has to come before any service call, since the default AE title, the alias and the
        // host shown to readers are taken from it.
        port::set_host_name_for_test(HOST);
        // Earlier tests of this process cached other rows.
        qeb_clear_domain_local_cache();
    }
    void TearDown() override {
        // Null ends the override. It applies to the whole process, so a later test would otherwise
        // still see the name.
        port::set_host_name_for_test(nullptr);
        rq_schema_db_test::TearDown();
    }

    // A program's signal listener on this host.
    static qeb_service_configuration_record listener(const char* process_title, int32_t port) {
        qeb_service_configuration_record r;
        r.host = HOST;
        r.process_title = process_title;
        r.type = "SIGNAL";
        r.protocol = "TCP";
        r.port = port;
        return r;
    }
    // A missing row gives an empty text. Callers check for that first, because two empty answers
    // would compare equal and prove nothing.
    std::string update_counter() {
        return outside_query("select ref_count from qeb_ref_count where name = 'DATABASE_UPDATE_REF'");
    }
    // Pairs each direct change with a cache clear, so that the next lookup reads the new rows. A
    // failed ASSERT leaves only this helper; the test itself goes on.
    void sql(const std::string& text) {
        ASSERT_EQ(run_sql(text), 0) << text;
        qeb_clear_domain_local_cache();
    }

    qeb_service_class services_{&db_};
};

TEST_P(QebServiceTest, AFirstProgramTakesTheHostsLabelAndASecondSharesItsAe) {
    qeb_service_configuration_record first = listener("PROG_A", 5000);
    // A title of blanks counts as none given. The default is the host name up to its first dot, in
    // capitals: "station-7.example" gives "STATION-7".
    first.ae_title = "  ";
    ASSERT_EQ(services_.set_service_configuration(first), 0);
    EXPECT_STREQ(first.ae_title.text(), "STATION-7");
    EXPECT_STREQ(first.alias.text(), "STATION-7");
    EXPECT_GE(first.ae_ref, 1000);
    EXPECT_GE(first.process_ref, 1000);
    EXPECT_GE(first.service_ref, 1000);
    EXPECT_EQ(outside_query("select ae_title from qeb_ae where ae_ref = " + std::to_string(first.ae_ref)),
              "STATION-7\n");

    qeb_service_configuration_record second = listener("PROG_B", 5001);
    // No title is given here either. The call settles on the AE the first program registered,
    // while process and service get refs of their own.
    ASSERT_EQ(services_.set_service_configuration(second), 0);
    EXPECT_EQ(second.ae_ref, first.ae_ref);
    EXPECT_STREQ(second.ae_title.text(), "STATION-7");
    EXPECT_STREQ(second.alias.text(), "STATION-7");
    EXPECT_NE(second.process_ref, first.process_ref);
    EXPECT_NE(second.service_ref, first.service_ref);
    // Three AE rows come with the schema and the first program added the fourth. The second must
    // add none.
    EXPECT_EQ(outside_query("select count(*) from qeb_ae"), "4\n");
    // One link row per program, and the order shows that the second service got the higher ref.
    EXPECT_EQ(outside_query("select process_ref || ',' || service_ref from qeb_implements order by service_ref"),
              std::to_string(first.process_ref) + "," + std::to_string(first.service_ref) + "\n" +
                  std::to_string(second.process_ref) + "," + std::to_string(second.service_ref) + "\n");

    qeb_service_configuration_list list;
    // The host is asked for in capitals though it was registered in small letters, so case doesn't
    // matter in this search.
    ASSERT_EQ(services_.get_service_configurations_by_host("STATION-7.EXAMPLE", list), 0);
    EXPECT_EQ(list.size(), 2u);
    // The same list is passed again and ends with one entry, not three: a lookup replaces what the
    // list held.
    ASSERT_EQ(services_.get_service_configurations_by_process_title("prog_b", list), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->service_ref, second.service_ref);
    EXPECT_EQ(list[0]->port, 5001);
    ASSERT_EQ(services_.get_service_configurations_by_type_and_protocol("signal", "tcp", list), 0);
    EXPECT_EQ(list.size(), 2u);
    ASSERT_EQ(services_.get_service_configurations(list), 0);
    EXPECT_EQ(list.size(), 2u);
    // Copies: changing one leaves the cache as it was.
    list[0]->port = 1;
    qeb_service_configuration_record read;
    ASSERT_EQ(services_.get_service_configuration(list[0]->service_ref, read), 0);
    EXPECT_NE(read.port, 1);

    rq_log_capture log;
    // Both programs now match this title, type and protocol. The lookup refuses to pick one and
    // answers as if none were found.
    EXPECT_EQ(services_.get_service_configuration("STATION-7", "SIGNAL", "TCP", read), QEB_NOT_FOUND);
    EXPECT_TRUE(rq_logged(log, 'E',
                          "qeb_service_class::get_service_configuration: found more than configuration for ae_title "
                          "\"STATION-7\" with type \"SIGNAL\" and protocol \"TCP\""));
    // No service uses UDP, and the return code is the same as for two matches. Only the log line
    // tells the cases apart.
    EXPECT_EQ(services_.get_service_configuration("STATION-7", "SIGNAL", "UDP", read), QEB_NOT_FOUND);
    EXPECT_TRUE(rq_logged(log, 'E', "failed to find configuration for ae_title \"STATION-7\" with type \"SIGNAL\""));
    EXPECT_EQ(services_.get_service_configuration(999999, read), QEB_NOT_FOUND);
    EXPECT_TRUE(rq_logged(log, 'E', "failed to find configuration for service_ref 999999"));
}

TEST_P(QebServiceTest, TheSameConfigurationTwiceIsOneRowAndLeavesTheCounterUnmoved) {
    qeb_service_configuration_record r = listener("PROG_A", 5000);
    ASSERT_EQ(services_.set_service_configuration(r), 0);
    std::string counter = update_counter();
    ASSERT_FALSE(counter.empty());

    rq_log_capture log;
    // Another run of the program; a change of case alone is no change.
    qeb_service_configuration_record again = listener("PROG_A", 5000);
    again.type = "signal";
    // The new record carries no refs, so the call has to recognise the stored row by its content
    // and hand back that row's refs.
    ASSERT_EQ(services_.set_service_configuration(again), 0);
    EXPECT_EQ(again.service_ref, r.service_ref);
    EXPECT_EQ(again.process_ref, r.process_ref);
    EXPECT_EQ(again.ae_ref, r.ae_ref);
    EXPECT_TRUE(rq_logged(log, 'I', "qeb_service_class::set_service_configuration: service_ref " +
                                        std::to_string(r.service_ref) + " ( signal, TCP ) did not need to be updated"));
    EXPECT_EQ(outside_query("select count(*) from qeb_service"), "1\n");
    EXPECT_EQ(outside_query("select count(*) from qeb_process"), "1\n");
    EXPECT_EQ(update_counter(), counter);
    // The log line above shows the caller's "signal", but the stored spelling is left alone.
    EXPECT_EQ(outside_query("select type from qeb_service"), "SIGNAL\n");
}

TEST_P(QebServiceTest, TheClusterRuleChoosesTheHostWritten) {
    // With a process title, a missing or FALSE setting stores "localhost" and "true" stores the
    // real name. A missing setting is also written as FALSE. Without a process title the real name
    // is stored and no setting is created, hence the empty last field.
    struct {
        const char* setting;  // null: no row
        const char* process_title;
        const char* stored_host;
        const char* setting_after;
    } cases[] = {
        {nullptr, "PROG_A", "localhost", "FALSE"},
        {"FALSE", "PROG_A", "localhost", "FALSE"},
        {"true", "PROG_A", HOST, "true"},
        {nullptr, "", HOST, ""},
    };
    for (auto& c : cases) {
        // Each round starts with no service, link or setting, so the host query returns one line
        // and a setting found afterwards comes from this round.
        sql("delete from qeb_service");
        sql("delete from qeb_implements");
        sql("delete from qeb_ini where ini_key = 'CLUSTER_SUPPORT_AVAILABLE'");
        // Null leaves the row out altogether, which is a different case from a row that says
        // FALSE.
        if (c.setting)
            sql(std::string("insert into qeb_ini (ini_section, ini_key, ini_value) values ('GENERAL', "
                            "'CLUSTER_SUPPORT_AVAILABLE', '") +
                c.setting + "')");
        qeb_service_configuration_record r = listener(c.process_title, 6000);
        ASSERT_EQ(services_.set_service_configuration(r), 0) << c.process_title;
        EXPECT_EQ(outside_query("select host from qeb_service"), std::string(c.stored_host) + "\n")
            << (c.setting ? c.setting : "no setting") << " " << c.process_title;
        // An empty setting_after means that the query must find no row at all, not a row with an
        // empty value.
        EXPECT_EQ(outside_query("select ini_value from qeb_ini where ini_key = 'CLUSTER_SUPPORT_AVAILABLE'"),
                  *c.setting_after ? std::string(c.setting_after) + "\n" : std::string())
            << c.process_title;
        // Every reader sees its own name where "localhost" is stored.
        qeb_service_configuration_record read;
        ASSERT_EQ(services_.get_service_configuration(r.service_ref, read), 0);
        EXPECT_STREQ(read.host.text(), HOST);
    }
}

TEST_P(QebServiceTest, AChangedPasswordIsWrittenBoundAndNeverLogged) {
    qeb_service_configuration_record r = listener("PROG_A", 5000);
    // Title, user name and both passwords hold an apostrophe, so each would break a statement
    // built by pasting text.
    r.ae_title = "O'HARA";
    r.remote_user_password = "first'secret";
    r.remote_database_password = "db'secret";
    r.remote_user_name = "it's me";
    // Capture starts before the first write, so the search at the end covers the insert, the
    // update and the read through the cache.
    rq_log_capture log;
    ASSERT_EQ(services_.set_service_configuration(r), 0);
    EXPECT_EQ(outside_query("select ae_title from qeb_ae where ae_ref = " + std::to_string(r.ae_ref)), "O'HARA\n");
    EXPECT_EQ(outside_query("select remote_user_name || '|' || remote_user_password || '|' || "
                            "remote_database_password from qeb_service"),
              "it's me|first'secret|db'secret\n");
    std::string counter = update_counter();

    // The copy carries the service_ref, which makes the next call an update of that row. Only the
    // password differs from what is stored.
    qeb_service_configuration_record changed = r;
    // The trailing blanks are cut before the value is stored, as the query below shows.
    changed.remote_user_password = "second'secret   ";
    ASSERT_EQ(services_.set_service_configuration(changed), 0);
    EXPECT_EQ(outside_query("select remote_user_password from qeb_service"), "second'secret\n");
    // A real change moves the counter, unlike registering the same configuration again.
    EXPECT_NE(update_counter(), counter);
    // The statement sets one column, so unchanged fields are not written again, and both values
    // are placeholders.
    EXPECT_TRUE(log.contains("update qeb_service set remote_user_password  = ? where service_ref = ?"));
    EXPECT_TRUE(rq_logged(log, 'I', "set_service_configuration: service_ref " + std::to_string(r.service_ref) +
                                        " ( SIGNAL, TCP ) has been updated"));

    // Read back through the cache: the password is there, but no log line
    // of any of these steps names it.
    qeb_service_configuration_record read;
    ASSERT_EQ(services_.get_service_configuration(r.service_ref, read), 0);
    EXPECT_STREQ(read.remote_user_password.text(), "second'secret");
    // Each password used here contains the word "secret", so one search covers them all.
    EXPECT_FALSE(log.contains("secret")) << log.text();
    // The mask has to appear as well. Otherwise a log that left these values out completely would
    // also pass.
    EXPECT_TRUE(log.contains("********"));
}

TEST_P(QebServiceTest, ALostAeInsertTakesTheOtherProgramsRowAndARenameUpdatesIt) {
    // Another program added the title after this one read its cache.
    sql("insert into qeb_ae (ae_ref, ae_title) values (7, 'RACE_AE')");
    rq_log_capture log;
    qeb_service_configuration_record r = listener("PROG_A", 5000);
    r.ae_title = "RACE_AE";
    // The title is already taken, so adding it fails. The call then adopts the existing ref 7
    // instead of a new number from 1000 up, and still returns 0.
    ASSERT_EQ(services_.set_service_configuration(r), 0);
    EXPECT_EQ(r.ae_ref, 7);
    EXPECT_TRUE(rq_logged(log, 'A', "set_service_configuration: failed to add ae information, someone else beat us "
                                    "to it, we have recovered OK"));
    EXPECT_EQ(outside_query("select ae_ref from qeb_service"), "7\n");

    // The copy keeps ae_ref 7 and its service_ref, so the new title changes the AE row in place
    // and adds no second service.
    qeb_service_configuration_record renamed = r;
    renamed.ae_title = "RENAMED";
    ASSERT_EQ(services_.set_service_configuration(renamed), 0);
    EXPECT_EQ(outside_query("select ae_title from qeb_ae where ae_ref = 7"), "RENAMED\n");
    EXPECT_EQ(outside_query("select count(*) from qeb_service"), "1\n");

    // A given service_ref means "update this one". An unknown number is refused and not turned
    // into an insert.
    qeb_service_configuration_record unknown = r;
    unknown.service_ref = 424242;
    EXPECT_EQ(services_.set_service_configuration(unknown), QEB_NOT_FOUND);
    EXPECT_TRUE(rq_logged(log, 'E', "failed to find existing service_ref 424242 to update"));
}

TEST_P(QebServiceTest, StoredRowsReadBackWithTheirProcessAndDefaults) {
    // Written without the registry, this row names few columns and stores "localhost". Its AE 2
    // comes with the schema.
    sql("insert into qeb_service (service_ref, ae_ref, type, protocol, host, alias, port, status, enabled) values "
        "(50, 2, 'FILE', 'KAVRO', 'localhost', 'ARCH', 104, 'R', 'T')");
    sql("insert into qeb_process (process_ref, process_title) values (60, 'FILESERVER')");
    // This link is what gives service 50 its process ref and title when it is read back.
    sql("insert into qeb_implements (process_ref, service_ref) values (60, 50)");
    qeb_service_configuration_record read;
    // All three search texts are in small letters and still match the row stored in capitals.
    ASSERT_EQ(services_.get_service_configuration("demo_archive", "file", "kavro", read), 0);
    EXPECT_EQ(read.service_ref, 50);
    EXPECT_EQ(read.ae_ref, 2);
    EXPECT_STREQ(read.host.text(), HOST);
    EXPECT_EQ(read.process_ref, 60);
    EXPECT_STREQ(read.process_title.text(), "FILESERVER");
    EXPECT_EQ(read.port, 104);

    // A read that fails leaves the cache invalid; the next one reads again.
    sql("drop table qeb_implements");
    qeb_service_configuration_list list;
    EXPECT_EQ(services_.get_service_configurations(list), QEB_DATABASE_FAILURE);
    sql("create table qeb_implements (process_ref integer not null, service_ref integer not null)");
    ASSERT_EQ(services_.get_service_configurations(list), 0);
    ASSERT_EQ(list.size(), 1u);
    // The new link table is empty, yet service 50 is still listed, with process_ref 0. The join
    // must not drop a service that has no process.
    EXPECT_EQ(list[0]->process_ref, 0);
}

// A plain test, since the record can be checked without a database.
TEST(QebServiceRecord, NormaliseTrimsTextsAndCutsFlagsToOneCharacter) {
    qeb_service_configuration_record r;
    EXPECT_STREQ(r.status.text(), "R");
    EXPECT_STREQ(r.enabled.text(), "T");
    EXPECT_STREQ(r.auto_poll.text(), "F");
    r.ae_title = "AE  ";
    r.enabled = "TRUE";
    r.map_carets_to_commas = "False";
    // Only the blanks at the end go. The one inside the path stays, giving "/x /".
    r.remote_dir_path = "/x /  ";
    r.port = 5;
    r.normalise();
    EXPECT_STREQ(r.ae_title.text(), "AE");
    EXPECT_STREQ(r.enabled.text(), "T");
    EXPECT_STREQ(r.map_carets_to_commas.text(), "F");
    EXPECT_STREQ(r.remote_dir_path.text(), "/x /");
    qeb_service_configuration_record copy(r);
    EXPECT_EQ(copy.port, 5);
    EXPECT_STREQ(copy.remote_dir_path.text(), "/x /");
    // Clearing goes back to the constructor's values, so status is "R" again and not empty.
    copy.clear();
    EXPECT_EQ(copy.port, 0);
    EXPECT_STREQ(copy.status.text(), "R");
    EXPECT_TRUE(copy.ae_title.empty());
}

INSTANTIATE_TEST_SUITE_P(Databases, QebServiceTest, ::testing::Values("sqlite", "pg"));

}  // namespace
