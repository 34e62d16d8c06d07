// Per-AE settings (dial-up, compression, simplification, batch
// transmission) and attribute mappings on both databases: defaults saved
// once for an AE without a row, the last missing AE, stored flags and
// texts, and what reaches the tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/dare_mapping.h"
#include "archive/dare_remote_access.h"
#include "archive/dare_status.h"
#include "archive/dare_transfer_settings.h"
#include "platform/qeb_cache.h"
#include "platform/qeb_status.h"
#include "tests/archive/archive_fixture.h"
#include "tests/support/schema_fixture.h"

namespace {

// Drives the per-AE settings classes and the mapping setter against a real database and compares
// what comes back to the caller with the rows read by outside_query and with the captured log
// lines. Settings are answered from caches held by the process, so the way a test changes a table
// matters. The fixture's sql() clears those caches after its statement, while a bare run_sql()
// does not, which is how some tests stage a change the cache has not seen. The last test needs a
// process with no earlier lookups and therefore runs its body in one of its own.
size_t count_lines(const rq_log_capture& log, const std::string& needle) {
    size_t n = 0;
    for (auto& l : log.lines()) n += l.find(needle) != std::string::npos;
    return n;
}

// Receives the out-parameters of one remote access lookup. The fields start at -1 and "?", values
// that are not defaults, so is_default() can hold only after a call has overwritten every one of
// them. They are not reset between calls: a reused object still shows the previous result wherever
// a call writes nothing.
struct remote_access_out {
    int dialup = -1;
    char entry[65] = "?";
    char book[65] = "?";
    char user[65] = "?";
    char password[65] = "?";
    // entry_size is passed apart from the array so that a test can claim a smaller buffer. It must
    // not exceed 65, the real size of entry.
    int get(dare_remote_access_class& access, int32_t ae_ref, int32_t entry_size = 65) {
        return access.get_remote_access_parameters(ae_ref, &dialup, entry, entry_size, book, sizeof book, user,
                                                   sizeof user, password, sizeof password);
    }
    bool is_default() const {
        return dialup == 0 && !*entry && !*book && !*user && !*password;
    }
};

// Runs on the freshly loaded schema with the caches cleared, without the attribute dictionary that
// rq_archive_db_test loads, as these settings tables do not need it.
class DarePerAeTest : public rq_cached_tables_test<rq_schema_db_test> {};

// The first lookup finds no row for 501, inserts one and still returns 0 with the defaults. The
// second must be answered from that row, so there is one insert and one "failed to find" line for
// two requests.
TEST_P(DarePerAeTest, TheFirstRequestSavesTheDefaultsOnceAndTheNextReadsTheRow) {
    dare_remote_access_class access(&db_);
    rq_log_capture log;
    remote_access_out out;
    ASSERT_EQ(out.get(access, 501), 0);
    EXPECT_TRUE(out.is_default());
    // outside_query separates columns with a bar and ends each row with a newline. The flag is
    // stored as F and the four texts are empty, hence the run of four bars.
    EXPECT_EQ(outside_query("select ae_ref, dialup, dialup_entry_name, phone_book_path, dialup_user, "
                            "dialup_password from dare_remote_access"),
              "501|F||||\n");
    EXPECT_TRUE(rq_logged(log, 'D', "dare_remote_access_class::get_remote_access_parameters: failed to find "
                                    "parameters for ae_ref 501, saving defaults in the database"));
    EXPECT_TRUE(rq_logged(log, 'I', "dare_remote_access_class::set_remote_access_parameters: ae_ref 501 has been "
                                    "configured"));
    // The write moved the domain, so the next request reads the new row.
    ASSERT_EQ(out.get(access, 501), 0);
    EXPECT_TRUE(out.is_default());
    EXPECT_EQ(count_lines(log, "failed to find parameters for ae_ref 501"), 1u);
    // Only a read made after the insert can find one record, so a count of one means the cache was
    // filled from the new row once.
    EXPECT_EQ(count_lines(log, "freshen_remote_accesss: read 1 remote_access records"), 1u);
    EXPECT_EQ(outside_query("select count(*) from dare_remote_access"), "1\n");
}

// The flag counts as set only when the whole stored text is a single T in either case: 't' and 'T'
// give 1, while 'X' and even 'TRUE' give 0.
TEST_P(DarePerAeTest, StoredFlagsAndTextsAreHandedOutCutToTheirBuffers) {
    sql("insert into dare_remote_access values (11, 't', 'a-long-entry-name', 'book', 'dial', 'pw')");
    sql("insert into dare_remote_access values (12, 'X', '', '', '', '')");
    sql("insert into dare_remote_access values (13, 'TRUE', '', '', '', '')");
    sql("insert into dare_remote_access values (14, 'T', '', '', '', '')");
    dare_remote_access_class access(&db_);
    remote_access_out out;
    // A size of 8 leaves room for seven characters and the terminator, so "a-long-entry-name"
    // comes back as "a-long-".
    ASSERT_EQ(out.get(access, 11, 8), 0);
    EXPECT_EQ(out.dialup, 1);
    EXPECT_STREQ(out.entry, "a-long-");
    EXPECT_STREQ(out.book, "book");
    EXPECT_STREQ(out.user, "dial");
    EXPECT_STREQ(out.password, "pw");
    struct {
        int32_t ae_ref;
        int dialup;
    } flags[] = {{12, 0}, {13, 0}, {14, 1}};
    for (auto& f : flags) {
        ASSERT_EQ(out.get(access, f.ae_ref), 0) << f.ae_ref;
        EXPECT_EQ(out.dialup, f.dialup) << f.ae_ref;
    }
    // A zero-sized buffer is left alone.
    std::strcpy(out.entry, "kept");
    ASSERT_EQ(out.get(access, 11, 0), 0);
    EXPECT_STREQ(out.entry, "kept");
}

// Apostrophes in three of the texts would end an SQL literal early if the values were pasted into
// the statement. The log capture is created before the write, so it covers both the write and the
// read that follows.
TEST_P(DarePerAeTest, APasswordWithAnApostropheRoundTripsAndIsNeverLogged) {
    dare_remote_access_class access(&db_);
    rq_log_capture log;
    ASSERT_EQ(access.set_remote_access_parameters(21, 1, "entry 'one'", "c:\\book", "o'user", "pa'ss-w0rd"), 0);
    remote_access_out out;
    ASSERT_EQ(out.get(access, 21), 0);
    EXPECT_EQ(out.dialup, 1);
    EXPECT_STREQ(out.entry, "entry 'one'");
    EXPECT_STREQ(out.book, "c:\\book");
    EXPECT_STREQ(out.user, "o'user");
    EXPECT_STREQ(out.password, "pa'ss-w0rd");
    EXPECT_EQ(outside_query("select dialup, dialup_password from dare_remote_access where ae_ref = 21"),
              "T|pa'ss-w0rd\n");
    EXPECT_FALSE(log.contains("pa'ss-w0rd"));
    // Only exactly 1 is stored as set.
    ASSERT_EQ(access.set_remote_access_parameters(21, 2, "", "", "", ""), 0);
    EXPECT_EQ(outside_query("select dialup from dare_remote_access where ae_ref = 21"), "F\n");
}

// The class remembers the AE it last found missing and does not try to save defaults for it twice
// in a row. A different missing AE takes over that memory, after which the first is tried again.
// The sequence 504, 504, 505, 504 therefore gives two attempts for 504.
TEST_P(DarePerAeTest, AnAeWhoseDefaultsCannotBeSavedIsTriedAgainOnlyAfterAnother) {
    // The table refuses rows of AE 504 only.
    sql("drop table dare_remote_access");
    // The check constraint leaves the table readable and lets other AEs in, so the failure for 504
    // comes from the insert alone and 505 can still be saved.
    sql("create table dare_remote_access (ae_ref integer not null, dialup varchar(8), dialup_entry_name "
        "varchar(255), phone_book_path varchar(255), dialup_user varchar(64), dialup_password varchar(64), "
        "primary key (ae_ref), check (ae_ref <> 504))");
    dare_remote_access_class access(&db_);
    rq_log_capture log;
    remote_access_out out;
    // Even when saving fails, the caller gets the defaults together with the error code.
    EXPECT_EQ(out.get(access, 504), DARE_DATABASE_FAILURE);
    EXPECT_TRUE(out.is_default());
    std::string trying = "failed to find parameters for ae_ref 504";
    EXPECT_EQ(count_lines(log, trying), 1u);
    // The result changes from a database failure to not found because no insert is attempted this
    // time; the unchanged count of log lines confirms it.
    EXPECT_EQ(out.get(access, 504), QEB_NOT_FOUND);
    EXPECT_TRUE(out.is_default());
    EXPECT_EQ(count_lines(log, trying), 1u);
    // Finding 505 missing is what makes the next request for 504 try its insert again.
    ASSERT_EQ(out.get(access, 505), 0);
    EXPECT_EQ(out.get(access, 504), DARE_DATABASE_FAILURE);
    EXPECT_EQ(count_lines(log, trying), 2u);
    EXPECT_EQ(outside_query("select ae_ref from dare_remote_access"), "505\n");
}

// The setter chooses between insert and update by what the cache holds, not by asking the table.
// With a stale cache it inserts, and the primary key rejects the row instead of the other
// program's values being overwritten.
TEST_P(DarePerAeTest, ARowTheCacheHasNotSeenMakesTheInsertFailOnItsKey) {
    dare_compression_class compression(&db_);
    int flag = -1, q = -1;
    char algorithm[65];
    // Cached with AE 30 alone; another program then adds AE 31.
    ASSERT_EQ(compression.get_compression_parameters(30, &flag, algorithm, sizeof algorithm, &q), 0);
    // The first call only saved the defaults for AE 30; this one reads the table, so the cache is
    // filled before AE 31 is added.
    ASSERT_EQ(compression.get_compression_parameters(30, &flag, algorithm, sizeof algorithm, &q), 0);
    // This must be run_sql: sql() would clear the cache, the setter would see AE 31, and the
    // conflict under test would not happen.
    ASSERT_EQ(run_sql("insert into dare_compression values (31, 'T', 'RLE', 0)"), 0);
    EXPECT_EQ(compression.set_compression_parameters(31, 1, "JPEG2000", 50), DARE_DATABASE_FAILURE);
    EXPECT_EQ(outside_query("select ae_ref, compression, algorithm, q_factor from dare_compression where "
                            "ae_ref = 31"),
              "31|T|RLE|0\n");
    // Once the cache has seen it, the row is updated.
    qeb_clear_domain_local_cache();
    ASSERT_EQ(compression.set_compression_parameters(31, 1, "JPEG2000", 50), 0);
    EXPECT_EQ(outside_query("select ae_ref, compression, algorithm, q_factor from dare_compression where "
                            "ae_ref = 31"),
              "31|T|JPEG2000|50\n");
}

TEST_P(DarePerAeTest, CompressionAndSimplificationDefaultsAreSavedExactly) {
    dare_compression_class compression(&db_);
    int flag = -1, q = -1;
    char algorithm[65] = "";
    ASSERT_EQ(compression.get_compression_parameters(601, &flag, algorithm, sizeof algorithm, &q), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_STREQ(algorithm, "JPEG");
    EXPECT_EQ(q, 80);
    EXPECT_EQ(outside_query("select ae_ref, compression, algorithm, q_factor from dare_compression"),
              "601|F|JPEG|80\n");

    dare_simplification_class simplification(&db_);
    int v[11];
    for (int& x : v) x = -1;
    ASSERT_EQ(simplification.get_simplification_parameters(602, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                                                           &v[7], &v[8], &v[9]),
              0);
    // In parameter order: simplification off, 4096 by 4096, then the seven flags, of which only
    // demographics (index 3) and auto_rotate_ct (index 8) default to on.
    const int expected[] = {0, 4096, 4096, 1, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(v[i], expected[i]) << i;
    EXPECT_EQ(outside_query("select ae_ref, simplification, max_width, max_height, demographics, eight_bit, video, "
                            "apply_w_l, monochrome, auto_rotate_ct, force_rgb_to_pixel_interleave from "
                            "dare_simplification"),
              "602|F|4096|4096|T|F|F|F|F|T|F\n");

    // Every value of a setter reaches its own column.
    ASSERT_EQ(simplification.set_simplification_parameters(602, 1, 512, 256, 0, 1, 0, 1, 0, 0, 1), 0);
    EXPECT_EQ(outside_query("select simplification, max_width, max_height, demographics, eight_bit, video, "
                            "apply_w_l, monochrome, auto_rotate_ct, force_rgb_to_pixel_interleave from "
                            "dare_simplification"),
              "T|512|256|F|T|F|T|F|F|T\n");
    ASSERT_EQ(simplification.get_simplification_parameters(602, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                                                           &v[7], &v[8], &v[9]),
              0);
    const int stored[] = {1, 512, 256, 0, 1, 0, 1, 0, 0, 1};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(v[i], stored[i]) << i;
}

// The quote, the closing bracket and the second statement inside the algorithm name must be stored
// as plain text. That the table can still be queried shows that the drop was not executed.
TEST_P(DarePerAeTest, TheCompressionAlgorithmIsBoundLikeEveryOtherValue) {
    dare_compression_class compression(&db_);
    ASSERT_EQ(compression.set_compression_parameters(603, 1, "J'PEG'); drop table dare_compression; --", 95), 0);
    EXPECT_EQ(outside_query("select compression, algorithm, q_factor from dare_compression"),
              "T|J'PEG'); drop table dare_compression; --|95\n");
    int flag = -1, q = -1;
    // Eight bytes hold the first seven characters, J'PEG'), and the terminator, so the stored name
    // is cut on the way out and not in the table.
    char algorithm[8];
    ASSERT_EQ(compression.get_compression_parameters(603, &flag, algorithm, sizeof algorithm, &q), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_STREQ(algorithm, "J'PEG')");
    EXPECT_EQ(q, 95);
}

// Unlike the other settings, a title without a configuration returns 1 with the flag off and empty
// times, and no default row is saved.
TEST_P(DarePerAeTest, BatchTransmissionByTitleAndByRef) {
    dare_batch_transmission_class batch(&db_);
    int flag = -1;
    char start[16] = "?", stop[16] = "?";
    rq_log_capture log;
    EXPECT_EQ(batch.get_batch_transmission_parameters("NOBODY", &flag, start, sizeof start, stop, sizeof stop), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_STREQ(start, "");
    EXPECT_STREQ(stop, "");
    EXPECT_TRUE(rq_logged(log, 'D', "dare_batch_transmission_class::get_batch_transmission_parameters: failed to "
                                    "find configuration for \"NOBODY\", assuming destination is active"));
    EXPECT_EQ(outside_query("select count(*) from dare_batch_transmission"), "0\n");

    // Gives ae_ref 2 an enabled DICOM service before the lookup by title. The settings are written
    // by ref and read back as "demo_archive", so the title has to lead to ae_ref 2.
    sql("insert into qeb_service (service_ref, ae_ref, type, protocol, host, port, status, enabled) values "
        "(71, 2, 'PUBLIC', 'DICOM', 'localhost', 104, 'A', 'T')");
    ASSERT_EQ(batch.set_batch_transmission_parameters(2, 1, "22'00", "0600"), 0);
    EXPECT_EQ(outside_query("select ae_ref, batch_transmission, start_time, stop_time from dare_batch_transmission"),
              "2|T|22'00|0600\n");
    ASSERT_EQ(batch.get_batch_transmission_parameters("demo_archive", &flag, start, sizeof start, stop, sizeof stop),
              0);
    EXPECT_EQ(flag, 1);
    EXPECT_STREQ(start, "22'00");
    EXPECT_STREQ(stop, "0600");
}

TEST_P(DarePerAeTest, AFailedReadHandsOutTheDefaultsAndIsRetried) {
    sql("drop table dare_batch_transmission");
    dare_batch_transmission_class batch(&db_);
    int flag = -1;
    char start[16] = "?", stop[16] = "?";
    EXPECT_EQ(batch.get_batch_transmission_parameters(9, &flag, start, sizeof start, stop, sizeof stop),
              DARE_DATABASE_FAILURE);
    EXPECT_EQ(flag, 0);
    EXPECT_STREQ(start, "");
    // The table is recreated with run_sql so that the test itself does not clear the caches. The
    // next lookup can succeed only if the failed read was not kept as a valid, empty result.
    ASSERT_EQ(run_sql("create table dare_batch_transmission (ae_ref integer not null, batch_transmission "
                      "varchar(8), start_time varchar(16), stop_time varchar(16), primary key (ae_ref))"),
              0);
    ASSERT_EQ(run_sql("insert into dare_batch_transmission values (9, 't', '1', '2')"), 0);
    // The failed read left the cache invalid.
    ASSERT_EQ(batch.get_batch_transmission_parameters(9, &flag, start, sizeof start, stop, sizeof stop), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_STREQ(stop, "2");
}

// Names and expression are compared without regard to case, so "UPPER(X)" equals the stored
// "upper(x)" and nothing is written.
TEST_P(DarePerAeTest, AMappingChangedOnlyInCaseIsNotWritten) {
    rq_log_capture log;
    ASSERT_EQ(dare_mapping_class::set_mapping(&db_, 5, "study", "institution_name", "upper(x)"), 0);
    EXPECT_EQ(outside_query("select station_ref, attribute_class, attribute_name, attribute_expression from "
                            "dare_mapping"),
              "5|study|institution_name|upper(x)\n");
    // Holds the update counter after the first write. It must be the same after the second call,
    // since a moved counter would mean that a write had been announced although no data changed.
    std::string counter = outside_query("select ref_count from qeb_ref_count where name = 'DATABASE_UPDATE_REF'");
    EXPECT_FALSE(counter.empty());
    ASSERT_EQ(dare_mapping_class::set_mapping(&db_, 5, "STUDY", "Institution_Name", "UPPER(X)"), 0);
    EXPECT_TRUE(rq_logged(log, 'D', "dare_mapping_class::set_mapping: no need to change attribute expression"));
    EXPECT_EQ(outside_query("select attribute_expression from dare_mapping"), "upper(x)\n");
    EXPECT_EQ(outside_query("select ref_count from qeb_ref_count where name = 'DATABASE_UPDATE_REF'"), counter);

    // Asked by other-case names, the stored row is the one changed.
    ASSERT_EQ(dare_mapping_class::set_mapping(&db_, 5, "STUDY", "Institution_Name", "lower(x)"), 0);
    ASSERT_EQ(dare_mapping_class::set_mapping(&db_, 6, "study", "institution_name", "x ' y"), 0);
    EXPECT_EQ(outside_query("select station_ref, attribute_class, attribute_name, attribute_expression from "
                            "dare_mapping order by station_ref"),
              "5|study|institution_name|lower(x)\n6|study|institution_name|x ' y\n");
}

TEST_P(DarePerAeTest, AFailedMappingWriteIsReported) {
    sql("drop table dare_mapping");
    EXPECT_EQ(dare_mapping_class::set_mapping(&db_, 5, "study", "institution_name", "x"), DARE_DATABASE_FAILURE);
    // A table that refuses the row: the write's failure is the result.
    ASSERT_EQ(run_sql("create table dare_mapping (station_ref integer, attribute_class varchar(64), attribute_name "
                      "varchar(64), attribute_expression varchar(255), check (station_ref <> 5))"),
              0);
    EXPECT_EQ(dare_mapping_class::set_mapping(&db_, 5, "study", "institution_name", "x"), DARE_DATABASE_FAILURE);
    // Station 6 passes the check on the same table, so the failure for station 5 came from its row
    // and not from the table as a whole.
    EXPECT_EQ(dare_mapping_class::set_mapping(&db_, 6, "study", "institution_name", "x"), 0);
}

// The parameter is the driver name; every DarePerAeTest case runs once on each database.
INSTANTIATE_TEST_SUITE_P(Databases, DarePerAeTest, ::testing::Values("sqlite", "pg"));

// A process that has never found an AE missing: ae_ref 0 counts as the last
// one missing, so nothing is saved for it.
TEST(DarePerAeOwnProcess, AeRefZeroWithoutARowSavesNothing) {
    for (const char* driver : {"sqlite", "pg"}) {
        // Each driver gets a new process, since a lookup made earlier in the same one could have
        // replaced the initial 0 as the last missing AE. The body runs in the child, and a failed
        // expectation there reaches this test through the exit code.
        rq_in_own_process(driver, [&](norva_database_class& db) {
            dare_remote_access_class access(&db);
            remote_access_out out;
            EXPECT_EQ(out.get(access, 0), QEB_NOT_FOUND);
            EXPECT_TRUE(out.is_default());
            dare_compression_class compression(&db);
            int flag = -1, q = -1;
            char algorithm[65];
            EXPECT_EQ(compression.get_compression_parameters(0, &flag, algorithm, sizeof algorithm, &q),
                      QEB_NOT_FOUND);
            // The default quality of 80 is handed out even though the lookup reports not found.
            EXPECT_EQ(q, 80);
            // No fixture exists here, so the static form of the query is used and is told the
            // driver.
            EXPECT_EQ(rq_schema_db_test::rq_outside_query(driver, "select count(*) from dare_remote_access"), "0\n");
            EXPECT_EQ(rq_schema_db_test::rq_outside_query(driver, "select count(*) from dare_compression"), "0\n");
        });
    }
}

}  // namespace
