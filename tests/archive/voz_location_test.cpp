// Stored copies and the choice of the one the station reads, on both
// databases: the ranking table, the path rule, the three cached lists with
// their refresh rules, and the AE priorities added on first use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/voz_location.h"
#include "platform/qeb_cache.h"
#include "port/core/clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/schema_fixture.h"

namespace {

// Sets up a small site of AEs, volumes and file servers, then checks which stored copy
// voz_location_class picks, the path it builds and when the cached lists behind that choice are
// read again. The usual path is to insert rows with the helpers and call best(), which returns the
// status and outputs together. The lists are kept in the process, so sql() empties the local cache
// after its statement. Tests about stale lists call run_sql directly and decide themselves when
// the cache is cleared. LOCAL is the AE of the station that does the reading.
const int32_t LOCAL = 1;

// The tests rely on this layout: volumes 11 and 12 are local, 21 and 22 are on AE 2, 31 is on AE
// 3, and 41 is on AE 4, which has no usable file server. Volume 99, named in some tests, is never
// inserted.
class VozLocationTest : public rq_schema_db_test {
protected:
    void SetUp() override {
        rq_schema_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // A site of its own: the station (AE 1) with two cache volumes, two
        // archive AEs with file servers, one AE without.
        for (const char* t : {"voz_cache_volume", "voz_volume", "voz_location", "voz_ae_priority", "qeb_service"})
            sql(std::string("delete from ") + t);
        volume(11, LOCAL, "C", "D:\\cache", 5);
        // Ends in a slash, unlike volume 11, to check that the path does not get a second one. Its
        // lower priority puts it after volume 11.
        volume(12, LOCAL, "C", "D:/cache/", 1);
        volume(21, 2, "C", "", 0);
        // The one volume of type A, which a search for type C has to pass over although the
        // station can read its AE.
        volume(22, 2, "A", "/tape", 0);
        volume(31, 3, "C", "F:\\c", 0);
        volume(41, 4, "C", "G:\\c", 0);
        service(901, 2, "PUBLIC", "VEZIRA");
        // Lower case on purpose: a file server is recognised in any case.
        service(902, 3, "public", "vezira");
        // AE 4 has a public service and a VEZIRA service, but no single row that is both, so
        // volume 41 must stay out of reach.
        service(903, 4, "PUBLIC", "DICOM");
        service(904, 4, "PRIVATE", "VEZIRA");
    }

    // Runs a statement and empties the local cache, so the next lookup sees the change. A failed
    // ASSERT here returns only from this helper; the calling test goes on.
    void sql(const std::string& text) {
        ASSERT_EQ(run_sql(text), 0) << text;
        qeb_clear_domain_local_cache();
    }
    // A cache volume is two rows sharing a volume_ref: one gives the AE, type and queue, the other
    // the directory, space and priority.
    void volume(int ref, int ae, const char* type, const char* dir, int priority) {
        sql("insert into voz_volume (volume_ref, ae_ref, volume_type, queue_ref) values (" + std::to_string(ref) +
            ", " + std::to_string(ae) + ", '" + type + "', 7)");
        sql("insert into voz_cache_volume (volume_ref, dir_name, open_flag, total_space, free_space, priority) values (" +
            std::to_string(ref) + ", '" + dir + "', 'T', 1000, 500, " + std::to_string(priority) + ")");
    }
    void service(int ref, int ae, const char* type, const char* protocol) {
        sql("insert into qeb_service (service_ref, ae_ref, type, protocol, host, port) values (" + std::to_string(ref) +
            ", " + std::to_string(ae) + ", '" + type + "', '" + protocol + "', '127.0.0.1', 104)");
    }
    void location(int ref, int object, int volume_ref, const char* visible, int ordinal) {
        sql("insert into voz_location (location_ref, object_ref, volume_ref, ordinal, visible) values (" +
            std::to_string(ref) + ", " + std::to_string(object) + ", " + std::to_string(volume_ref) + ", " +
            std::to_string(ordinal) + ", '" + visible + "')");
    }
    // The source is the AE that holds the copy and the destination the AE that reads it; the
    // higher value is preferred.
    void priority(int source, int destination, int value) {
        sql("insert into voz_ae_priority (source, destination, priority) values (" + std::to_string(source) + ", " +
            std::to_string(destination) + ", " + std::to_string(value) + ")");
    }

    struct found {
        int status;
        int32_t location, volume, ae;
        char visible;
        std::string path;
    };
    // The outputs start as -9, 'x' and "garbage", so one that the search leaves unwritten shows up
    // in the comparison. The location object is new for each call; only the shared lists carry
    // over.
    found best(int32_t object, char type = 'C') {
        found f{0, -9, -9, -9, 'x', ""};
        norva_string_class path("garbage");
        voz_location_class locations(&db_, LOCAL);
        f.status = locations.find_best_cache_location(object, type, &f.location, &f.volume, &f.ae, &f.visible, path);
        f.path = path.c_str();
        return f;
    }
};

// Checks the order of the criteria: a visible copy beats a hidden one, then a local copy beats a
// remote one, then the higher AE priority wins. On a full tie the lower location_ref stays.
TEST_P(VozLocationTest, the_best_copy_by_the_ranking_table) {
    struct row {
        int location, volume;
        const char* visible;
    };
    struct ranking_case {
        const char* what;
        std::vector<row> rows;  // inserted in this order
        // The row's own number, not the full reference: the loop inserts object * 10 + number, so
        // row 2 of object 107 becomes location 1072.
        int chosen;             // location_ref, 0 for none
        char visible;
    } cases[] = {
        {"no copy", {}, 0, 'F'},
        {"only on volumes the station cannot read", {{1, 41, "T"}, {2, 99, "T"}}, 0, 'F'},
        {"only on a volume of another type", {{1, 22, "T"}}, 0, 'F'},
        {"only with a visible letter that is neither T nor F", {{1, 11, ""}, {2, 11, "x"}}, 0, 'F'},
        {"one local copy", {{1, 11, "T"}}, 1, 'T'},
        {"a hidden copy is still returned", {{1, 21, "F"}}, 1, 'F'},
        {"a visible remote copy beats a hidden local one", {{1, 11, "F"}, {2, 21, "T"}}, 2, 'T'},
        {"a hidden local copy does not beat a visible remote one", {{1, 21, "T"}, {2, 11, "F"}}, 1, 'T'},
        {"a local copy beats a remote one of equal visibility", {{1, 21, "T"}, {2, 11, "T"}}, 2, 'T'},
        {"a remote copy does not beat a local one", {{1, 12, "F"}, {2, 31, "F"}}, 1, 'F'},
        {"of two local copies the first", {{1, 12, "T"}, {2, 11, "T"}}, 1, 'T'},
        {"of two remote copies the preferred AE", {{1, 21, "T"}, {2, 31, "T"}}, 2, 'T'},
        {"of two remote copies on AEs of equal priority the first by location_ref", {{6, 21, "T"}, {5, 31, "T"}}, 5,
         'T'},
    };
    int object = 100;
    for (const ranking_case& c : cases) {
        SCOPED_TRACE(c.what);
        ++object;
        priority(3, LOCAL, 7);
        // Object 113 is the last case, the one that needs AEs 2 and 3 equal at 7; elsewhere AE 3
        // leads by 7 to 3. The number depends on the case's place in the table, so adding a case
        // before it means changing it here.
        priority(2, LOCAL, object == 113 ? 7 : 3);
        for (const row& r : c.rows) location(object * 10 + r.location, object, r.volume, r.visible, 26);
        found f = best(object);
        if (c.chosen == 0) {
            // When nothing is found the outputs are reset as well: references to 0, visible to 'F'
            // and the path to empty.
            EXPECT_EQ(f.status, 21003);
            EXPECT_EQ(f.location, 0);
            EXPECT_EQ(f.volume, 0);
            EXPECT_EQ(f.ae, 0);
            EXPECT_EQ(f.visible, 'F');
            EXPECT_EQ(f.path, "");
        } else {
            EXPECT_EQ(f.status, 0);
            EXPECT_EQ(f.location, object * 10 + c.chosen);
            EXPECT_EQ(f.visible, c.visible);
        }
        // The next round inserts the same two pairs again, and the table takes a pair only once.
        sql("delete from voz_ae_priority");
    }
}

// The path is the directory, one slash and the ordinal as eight lower-case hex digits: 26 is 0x1a,
// giving 0000001a. A slash already at the end is not doubled, an empty directory gives
// "/0000001a", and -1 is written as its unsigned bits, ffffffff. The AE returned is the volume's
// owner.
TEST_P(VozLocationTest, paths_are_the_directory_and_the_ordinal_in_hex) {
    struct path_case {
        int volume, ordinal, ae;
        const char* path;
    } cases[] = {
        {11, 26, LOCAL, "D:\\cache/0000001a"},
        {12, 26, LOCAL, "D:/cache/0000001a"},
        {21, 26, 2, "/0000001a"},
        {31, 0x7fffffff, 3, "F:\\c/7fffffff"},
        {31, -1, 3, "F:\\c/ffffffff"},
    };
    // Serves as both object_ref and location_ref, so the expected location is simply the object's
    // number.
    int object = 200;
    for (const path_case& c : cases) {
        location(object, object, c.volume, "T", c.ordinal);
        rq_log_capture cap;
        found f = best(object);
        ASSERT_EQ(f.status, 0);
        EXPECT_EQ(f.path, c.path);
        EXPECT_EQ(f.ae, c.ae);
        EXPECT_EQ(f.volume, c.volume);
        EXPECT_EQ(f.location, object);
        EXPECT_TRUE(rq_logged(cap, 'D', std::string("voz_location_class::find_best_cache_location: found path name = \"") +
                                            c.path + "\" for object_ref " + std::to_string(object) + " on volume_ref " +
                                            std::to_string(c.volume)))
            << cap.text();
        ++object;
    }
}

// Follows four copies through the ranking. Location 1 is taken as the first candidate, 2 is
// skipped because its volume is unknown, 3 ties on visibility and place and does not win on
// priority, and 4 is local but hidden, so it loses before its place counts.
TEST_P(VozLocationTest, the_choice_is_logged_step_by_step) {
    priority(2, LOCAL, 3);
    // Equal to AE 2's priority: an equal copy does not replace the best one, and the log calls it
    // the lower preference.
    priority(3, LOCAL, 3);
    location(1, 300, 21, "T", 1);
    location(2, 300, 99, "T", 2);
    location(3, 300, 31, "T", 3);
    location(4, 300, 11, "F", 4);
    rq_log_capture cap;
    found f = best(300);
    EXPECT_EQ(f.location, 1);
    const std::string n = "voz_location_class::find_best_cache_location";
    // Each line is looked for on its own; their order in the log is not checked.
    for (const std::string& line : {
             n + ": considering cache location with location ref 1, volume_ref 21, visible T, ordinal 1",
             n + ": no best candidate currently exists,  replaced best cache location with location_ref 1, volume_ref "
                 "21, visible T, ordinal 1",
             n + ": both current cache location and best cache location are visible, comparing based on next criteria",
             n + ": both current cache location and best cache location are not local, comparing based on next "
                 "criteria",
             n + ": current location has a lower preference than best cache location based on voz_ae_priority",
             n + ": this cache location is on the local ae_ref",
             n + ": current cache location not visible, best cache location visible, NOT replacing best cache "
                 "location",
         })
        EXPECT_TRUE(rq_logged(cap, 'D', line)) << line << "\n" << cap.text();
    EXPECT_TRUE(rq_logged(cap, 'I', n + ": failed to find volume_ref 99 in list of cached volumes"));
    rq_log_capture none;
    EXPECT_EQ(best(301).status, 21003);
    EXPECT_TRUE(rq_logged(none, 'D', n + ": failed to find cache location for object_ref 301 using local ae_ref of 1"));
}

// The arguments are the volume, then the object, then the ordinal, and the new reference comes
// back through the first pointer.
TEST_P(VozLocationTest, added_locations_are_visible_with_new_references) {
    voz_location_class locations(&db_, LOCAL);
    int32_t first = 0, second = 0;
    ASSERT_EQ(locations.add_location(&first, 11, 400, 26), 0);
    ASSERT_EQ(locations.add_location(&second, 31, 400, 27), 0);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(outside_query("select location_ref, object_ref, volume_ref, ordinal, visible from voz_location order by "
                            "location_ref"),
              std::to_string(first) + "|400|11|26|T\n" + std::to_string(second) + "|400|31|27|T\n");
    // The rows went in without clearing the cache and are still found: only the volume and
    // priority lists are cached, not the locations.
    found f = best(400);
    EXPECT_EQ(f.location, first);
    EXPECT_EQ(f.path, "D:\\cache/0000001a");
    ASSERT_EQ(run_sql("drop table voz_location"), 0);
    int32_t ref = -3;
    EXPECT_EQ(locations.add_location(&ref, 11, 400, 28), 21004);
    // A failed insert leaves the caller's reference as it was, so the status has to be checked
    // before the reference is used.
    EXPECT_EQ(ref, -3);
    EXPECT_EQ(best(400).status, 21004);
}

TEST_P(VozLocationTest, the_volume_lists_follow_their_refresh_rules) {
    port::fake_clock clock;
    // Declared after the clock it points to, so the override ends before the clock is destroyed.
    port::clock_override use(&clock);
    // Empties the lists after the clock is replaced, so that the first read is timed by the fake
    // clock and the ages below are exact.
    qeb_clear_domain_local_cache();
    voz_cache_volume_list volumes;
    ASSERT_EQ(get_cache_volumes_for_ae(&db_, LOCAL, volumes), 0);
    ASSERT_EQ(volumes.size(), 2u);
    // As read: priority descending.
    EXPECT_EQ(volumes[0]->volume_ref, 11);
    EXPECT_EQ(volumes[0]->volume_type, 'C');
    EXPECT_EQ(volumes[0]->queue_ref, 7);
    EXPECT_EQ(std::string(volumes[0]->dir_name.c_str()), "D:\\cache");
    EXPECT_TRUE(volumes[0]->open_flag);
    EXPECT_EQ(volumes[0]->total_space, 1000);
    EXPECT_EQ(volumes[0]->free_space, 500);
    EXPECT_EQ(volumes[0]->priority, 5);
    EXPECT_EQ(volumes[1]->volume_ref, 12);

    // Free space changes without the counter moving: kept for 299 seconds,
    // read again at 300.
    ASSERT_EQ(run_sql("update voz_cache_volume set free_space = 100, open_flag = 'f' where volume_ref = 11"), 0);
    // The clock counts milliseconds: 299000 is 299 seconds, still within the limit, and the next
    // 1000 reach 300.
    clock.advance(299000);
    ASSERT_EQ(get_cache_volumes_for_ae(&db_, LOCAL, volumes), 0);
    EXPECT_EQ(volumes[0]->free_space, 500);
    clock.advance(1000);
    rq_log_capture cap;
    ASSERT_EQ(get_cache_volumes_for_ae(&db_, LOCAL, volumes), 0);
    EXPECT_EQ(volumes[0]->free_space, 100);
    EXPECT_FALSE(volumes[0]->open_flag);
    EXPECT_TRUE(rq_logged(cap, 'D', "freshen_cache_volumes: re-reading cache_volume information from the database"));
    // Six is the whole table, although the caller wanted AE 1 only: one list is read for the site
    // and then filtered by AE.
    EXPECT_TRUE(rq_logged(cap, 'D', "freshen_cache_volumes: read 6 cache_volume records"));
    // A moved counter makes every list read again at once.
    ASSERT_EQ(run_sql("update voz_cache_volume set free_space = 50 where volume_ref = 11"), 0);
    // The counter is kept in the database; moving it forces a new read although the fake clock has
    // not advanced.
    ASSERT_EQ(qeb_clear_global_domain_cache(&db_), 0);
    ASSERT_EQ(get_cache_volumes_for_ae(&db_, LOCAL, volumes), 0);
    EXPECT_EQ(volumes[0]->free_space, 50);

    // The available list: the station's volumes, then those of each file
    // server AE (type and protocol in any case); other AEs' are left out.
    cap.clear();
    // Five are the station's 11 and 12, AE 2's 21 and 22, and AE 3's 31. Volume 22 counts although
    // it is of type A, because the type is compared only when a copy is chosen.
    ASSERT_EQ(freshen_available_cache_volumes(&db_, LOCAL), 0);
    EXPECT_TRUE(rq_logged(cap, 'D', "freshen_available_cache_volumes: read 5 cache_volume records")) << cap.text();
    ASSERT_EQ(freshen_available_cache_volumes(&db_, LOCAL), 0);
    EXPECT_TRUE(rq_logged(cap, 'D', "freshen_available_cache_volumes: The list of cache volume is valid.  No need to "
                                    "refresh the list."));
    // An AE with two file servers counts its volumes twice.
    service(905, 3, "PUBLIC", "VEZIRA");
    cap.clear();
    ASSERT_EQ(freshen_available_cache_volumes(&db_, LOCAL), 0);
    EXPECT_TRUE(rq_logged(cap, 'D', "freshen_available_cache_volumes: read 6 cache_volume records")) << cap.text();
}

TEST_P(VozLocationTest, failing_statements_give_their_codes_and_lines) {
    ASSERT_EQ(run_sql("drop table voz_cache_volume"), 0);
    qeb_clear_domain_local_cache();
    rq_log_capture cap;
    EXPECT_EQ(freshen_cache_volumes(&db_), 21004);
    // The failure passes up through freshen_available_cache_volumes to the search, each adding its
    // own E line, and the code stays 21004.
    EXPECT_EQ(best(1).status, 21004);
    EXPECT_TRUE(rq_logged(cap, 'E', "freshen_available_cache_volumes: failed to load cache volumes, code is 21004"));
    EXPECT_TRUE(rq_logged(cap, 'E', "voz_location_class::find_best_cache_location: failed to freshen list of available "
                                    "cache volumes, code is 21004"));
    // A failed read leaves the cache invalid: the next use reads again.
    ASSERT_EQ(run_sql("create table voz_cache_volume (volume_ref integer not null, dir_name varchar(255), open_flag "
                      "varchar(1), total_space integer, free_space integer, priority integer)"),
              0);
    location(1, 500, 11, "T", 1);
    // The new table is still empty, so the statement works but volume 11 is unknown: the status
    // changes from 21004 to 21003.
    EXPECT_EQ(best(500).status, 21003);
    ASSERT_EQ(run_sql("insert into voz_cache_volume values (11, 'D:\\cache', 'T', 0, 0, 0)"), 0);
    // The empty list just read is valid by the refresh rules, so without this the new row would
    // not be seen yet.
    qeb_clear_domain_local_cache();
    EXPECT_EQ(best(500).status, 0);
    // Without a database (images known only from a folder) nothing is looked up.
    int32_t location = 0, volume = 0, ae = 0, ref = 0;
    char visible = 'T';
    norva_string_class path("x");
    voz_location_class none(nullptr, LOCAL);
    // A null database gives the same code as a failed statement, and the path is emptied here too.
    EXPECT_EQ(none.find_best_cache_location(500, 'C', &location, &volume, &ae, &visible, path), 21004);
    EXPECT_EQ(path.length(), 0);
    EXPECT_EQ(none.add_location(&ref, 11, 500, 1), 21004);
    EXPECT_TRUE(rq_logged(cap, 'E', "voz_location_class::find_best_cache_location: no database"));
}

TEST_P(VozLocationTest, priorities_are_read_once_and_missing_pairs_added_once) {
    priority(2, LOCAL, 3);
    priority(3, LOCAL, 9);
    priority(3, 5, 1);
    rq_log_capture cap;
    EXPECT_EQ(get_priority(&db_, 3, LOCAL), 9);
    EXPECT_TRUE(rq_logged(cap, 'D', "get_priority: Found (source, destination, priority) = (3, 1, 9)"));
    // The whole table is loaded on the first lookup, including the pair (3, 5) that nobody asked
    // for.
    EXPECT_TRUE(rq_logged(cap, 'D', "freshen_priority_list: Added 3 items to the list."));
    cap.clear();
    EXPECT_EQ(get_priority(&db_, 7, 8), 0);
    EXPECT_TRUE(rq_logged(cap, 'D', "get_priority: source-destination pair not found in database, adding with default "
                                    "values."));
    // The second lookup finds the added pair in the cached list, so the table still holds just one
    // row for it.
    EXPECT_EQ(get_priority(&db_, 7, 8), 0);
    EXPECT_EQ(outside_query("select source, destination, priority from voz_ae_priority where source = 7"), "7|8|0\n");
    EXPECT_TRUE(rq_logged(cap, 'D', "get_priority: Found (source, destination, priority) = (7, 8, 0)"));
    EXPECT_TRUE(rq_logged(cap, 'D', "freshen_priority_list: Priority information in the cache is already valid."));

    voz_ae_priority_list list;
    // Only the pairs towards AE 1 are copied out; (3, 5) and (7, 8) stay behind.
    ASSERT_EQ(get_priority_list_by_destination(&db_, LOCAL, list), 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->source, 2);
    EXPECT_EQ(list[1]->source, 3);
    EXPECT_TRUE(rq_logged(cap, 'D', "get_priority_list_by_destination: found 2 priority records for destination ae_ref 1"));

    // A pair another program added first: the insert fails, 0 is used.
    ASSERT_EQ(run_sql("insert into voz_ae_priority (source, destination, priority) values (9, 8, 4)"), 0);
    cap.clear();
    EXPECT_EQ(get_priority(&db_, 9, 8), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', "get_priority: Error inserting new {source,destination} priority setting into the "
                                    "database.  Source = 9, destination = 8.  The default priority of 0 will be used."));
    // Reading the table again brings in the stored 4 in place of the default.
    qeb_clear_domain_local_cache();
    EXPECT_EQ(get_priority(&db_, 9, 8), 4);

    // Without the table: the list stays as it was and lookups go on.
    ASSERT_EQ(run_sql("drop table voz_ae_priority"), 0);
    qeb_clear_domain_local_cache();
    cap.clear();
    EXPECT_EQ(freshen_priority_list(&db_), 21004);
    EXPECT_TRUE(rq_logged(cap, 'E', "freshen_priority_list: Failed to execute query to refresh the priority list.  SQL "
                                    "code = "));
    // get_priority has no status to return: a failed refresh shows only in the log, and the 0
    // looks the same as a stored or default priority.
    EXPECT_EQ(get_priority(&db_, 3, LOCAL), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', "get_priority: Failed to refresh the priority list.  Attempting to use the current "
                                    "contents of the list."));
    // Unlike get_priority, this call gives up when the refresh fails and returns 21001, so a
    // caller is not handed a partial list as a good one.
    EXPECT_EQ(get_priority_list_by_destination(&db_, LOCAL, list), 21001);
    EXPECT_TRUE(rq_logged(cap, 'E', "get_priority_list_by_destination: Failed to refresh the priority list.  Unable to "
                                    "construct a priority list subset for destination 1."));
}

// Each test runs once on sqlite and once on pg, so both must give the same order, codes and log
// lines.
INSTANTIATE_TEST_SUITE_P(Databases, VozLocationTest, ::testing::Values("sqlite", "pg"));

}  // namespace
