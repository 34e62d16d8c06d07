// The archive store of the station: a file rewritten while it is stored
// leaves a row and a cache file of one and the same instance; counters the
// rows have outgrown are moved past them; a file the archive refuses half
// way leaves neither rows nor files; stored studies go first on the
// worklist, once, also when their files were stored before; a study it
// adds is stored verified.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "display/controller/display_archive_store.h"
#include "platform/qeb_cache.h"
#include "port/core/paths.h"
#include "tests/dicom/support/dcmtk_support.h"
#include "tests/support/schema_fixture.h"

namespace {

const char k_sop[] = "1.2.826.0.1.3680043.2.7410.8.00.1";
const char k_patient[] = "FLIP1";

class archive_store : public rq_schema_db_test {
protected:
    void SetUp() override {
        rq_schema_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        RQ_REQUIRE_DCMTK();
        qeb_clear_domain_local_cache();
        port::set_root_folder(root_.path());
    }
    void TearDown() override {
        port::set_root_folder("");
        rq_schema_db_test::TearDown();
    }

    // A file of k_sop for k_patient with pixels of the size, by dump2dcm;
    // another study's with a study number (its instance and study UIDs end
    // in it).
    std::string make_file(size_t pixels, const std::string& study = "") {
        const std::string raw = dir_.file("pixels.raw"), dump = dir_.file("one.dump"),
                          path = dir_.file("one" + study + ".dcm");
        const std::string study_uid = "1.2.826.0.1.3680043.2.7410.9" + study;
        EXPECT_TRUE(rq_write_file(raw, std::string(pixels, '\x55')));
        EXPECT_TRUE(rq_write_file(dump, std::string("(0008,0016) UI [1.2.840.10008.5.1.4.1.1.7]\n(0008,0018) UI [") +
                                            k_sop + study + "]\n(0008,0060) CS [OT]\n(0010,0020) LO [" + k_patient +
                                            "]\n(0020,000d) UI [" + study_uid + "]\n(0020,000e) UI [" + study_uid +
                                            ".1]\n(7fe0,0010) OB =" + raw + "\n"));
        std::string out;
        EXPECT_EQ(rq_run("dump2dcm -q " + dcmtk::quote(dump) + " " + dcmtk::quote(path) + " 2>&1", &out), 0) << out;
        return path;
    }

    // The instance of each location's row and of the cache file it names,
    // one line each.
    void rows_and_files(std::string& rows, std::string& files) {
        std::string folder;
        display_archive_store store(&db_);
        ASSERT_EQ(store.cache_folder(folder), 0);
        std::istringstream listed(outside_query(
            "select dare_object.sop_instance_uid, voz_location.location_ref from voz_location, dare_object where "
            "voz_location.object_ref = dare_object.object_ref order by voz_location.location_ref"));
        std::string line;
        while (std::getline(listed, line)) {
            const size_t bar = line.find('|');
            rows += line.substr(0, bar) + "\n";
            char name[16];
            std::snprintf(name, sizeof name, "%08lx", std::stol(line.substr(bar + 1)));
            std::string dumped;
            rq_run("dcmdump -q +P 0008,0018 " + dcmtk::quote(folder + "/" + name + ".dcm") + " 2>&1", &dumped);
            files += dumped.substr(dumped.find('[') + 1, dumped.find(']') - dumped.find('[') - 1) + "\n";
        }
    }

    rq_temp_dir root_, dir_;
};

// Each round's file is rewritten in place between two instances all the
// time it is stored: whichever was read, the row and the cache file name
// the same one.
TEST_P(archive_store, a_file_rewritten_while_stored_gives_row_and_file_of_one_instance) {
    const std::string path = make_file(4 << 20);
    const std::string bytes = rq_read_file(path);
    // The data set's instance UID, after the meta header's copy.
    const size_t sop_at = bytes.rfind(k_sop);
    ASSERT_NE(sop_at, std::string::npos);
    const size_t last = sizeof k_sop - 2;  // the instance's last digit
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    display_archive_store store(&db_);
    const int rounds = 8;
    for (int round = 0; round < rounds; ++round) {
        // This round's pair of instances: "...8.RR.1" and "...8.RR.2".
        const std::string number = {static_cast<char>('0' + round / 10), static_cast<char>('0' + round % 10)};
        ASSERT_EQ(pwrite(fd, number.data(), 2, static_cast<off_t>(sop_at + last - 3)), 2);
        std::atomic<bool> done{false};
        std::thread rewriter([&] {
            for (char flip = '1'; !done; flip = flip == '1' ? '2' : '1') {
                if (pwrite(fd, &flip, 1, static_cast<off_t>(sop_at + last)) != 1) break;
            }
        });
        std::string reason;
        const int rc = store.store_file(path.c_str(), &reason);
        done = true;
        rewriter.join();
        EXPECT_EQ(rc, DISPLAY_STORE_STORED) << reason;
    }
    close(fd);
    std::string rows, files;
    rows_and_files(rows, files);
    EXPECT_EQ(rows, files);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), rounds) << rows;
}

// Counters left below the rows (written by a store that took the highest
// ref plus one) are moved past them: the file is stored under new refs.
TEST_P(archive_store, counters_below_the_rows_are_moved_past_them) {
    for (const char* counter : {"patient", "study", "series", "object", "location"})
        ASSERT_EQ(run_sql(std::string("insert into qeb_ref_count (name, ref_count) values ('") + counter + "', 1)"), 0);
    const std::string path = make_file(16);
    display_archive_store store(&db_);
    std::string reason;
    ASSERT_EQ(store.store_file(path.c_str(), &reason), DISPLAY_STORE_STORED) << reason;
    EXPECT_EQ(store.store_file(path.c_str(), &reason), DISPLAY_STORE_KNOWN);
    EXPECT_EQ(outside_query(std::string("select count(*) from dare_object where sop_instance_uid = '") + k_sop + "'"),
              "1\n");
    std::string rows, files;
    rows_and_files(rows, files);
    EXPECT_EQ(rows, files);
    EXPECT_NE(rows.find(k_sop), std::string::npos) << rows;
}

// The archive refuses the object's detail row: the patient, study, series
// and object rows the file added go again, and no file is left in the
// cache folder.
TEST_P(archive_store, a_file_refused_half_way_leaves_no_rows_and_no_file) {
    const std::string path = make_file(16);
    const std::string before = outside_query("select count(*) from patient") +
                               outside_query("select count(*) from dare_study") +
                               outside_query("select count(*) from dare_series") +
                               outside_query("select count(*) from dare_object");
    refuse_inserts("dare_object_detail", "1 = 1");
    display_archive_store store(&db_);
    std::string reason;
    EXPECT_EQ(store.store_file(path.c_str(), &reason), DISPLAY_STORE_REFUSED);
    EXPECT_EQ(reason, "the object cannot be added (see the trace log)");
    EXPECT_EQ(outside_query("select count(*) from patient") + outside_query("select count(*) from dare_study") +
                  outside_query("select count(*) from dare_series") + outside_query("select count(*) from dare_object"),
              before);
    std::string folder, left;
    ASSERT_EQ(store.cache_folder(folder), 0);
    rq_run("ls -A " + dcmtk::quote(folder), &left);
    EXPECT_EQ(left, "");
    EXPECT_EQ(store.add_stored_studies_to_worklist(), 0);
    EXPECT_EQ(outside_query("select count(*) from norva_display_worklist"), "1\n");
}

// Each store puts the studies of its files first on the worklist, those
// met again too: a study the worklist holds is moved, never added twice,
// one it no longer holds comes back, and the archive's rows stay as they
// were.
TEST_P(archive_store, a_study_stored_again_is_worklisted_again_once_and_first) {
    const std::string a = make_file(16, "1"), b = make_file(16, "2");
    const std::string seed = "1.2.826.0.1.3680043.9.7410.12";
    const std::string study_a = "1.2.826.0.1.3680043.2.7410.91", study_b = "1.2.826.0.1.3680043.2.7410.92";
    // The station's worklist holds the demo study before the stores.
    const std::string ae = std::to_string(display_archive_store(&db_).station_ae_ref());
    ASSERT_EQ(run_sql("insert into norva_display_worklist (workitem_ref, ae_ref, rank, study_ref) values (900, " + ae +
                      ", 5, 12)"),
              0);
    auto worklist = [&] {
        return outside_query("select dare_study.study_uid from norva_display_worklist, dare_study where "
                             "norva_display_worklist.study_ref = dare_study.study_ref and "
                             "norva_display_worklist.ae_ref = " + ae + " order by norva_display_worklist.rank");
    };
    auto rows = [this] {
        return outside_query("select count(*) from patient") + outside_query("select count(*) from dare_study") +
               outside_query("select count(*) from dare_series") + outside_query("select count(*) from dare_object") +
               outside_query("select count(*) from voz_location");
    };
    struct step {
        const char* what;
        std::vector<const std::string*> files;
        int status;  // of each file
        bool drop_a;  // the worklist lost a's item before the store
        std::vector<std::string> listed;
    };
    const std::vector<step> steps = {
        {"a stored", {&a}, DISPLAY_STORE_STORED, false, {study_a, seed}},
        {"b stored", {&b}, DISPLAY_STORE_STORED, false, {study_b, study_a, seed}},
        {"a met again while listed", {&a}, DISPLAY_STORE_KNOWN, false, {study_a, study_b, seed}},
        {"a met again once unlisted", {&a}, DISPLAY_STORE_KNOWN, true, {study_a, study_b, seed}},
        {"both met again in one store", {&b, &a}, DISPLAY_STORE_KNOWN, false, {study_b, study_a, seed}},
    };
    std::string stored_rows;
    for (const step& s : steps) {
        if (s.drop_a)
            ASSERT_EQ(run_sql("delete from norva_display_worklist where study_ref = (select study_ref from dare_study "
                              "where study_uid = '" + study_a + "')"),
                      0);
        display_archive_store store(&db_);
        for (const std::string* f : s.files) {
            std::string reason;
            EXPECT_EQ(store.store_file(f->c_str(), &reason), s.status) << s.what << ": " << reason;
        }
        ASSERT_EQ(store.add_stored_studies_to_worklist(), 0) << s.what;
        std::string expected;
        for (const std::string& uid : s.listed) expected += uid + "\n";
        EXPECT_EQ(worklist(), expected) << s.what;
        if (s.status == DISPLAY_STORE_KNOWN) EXPECT_EQ(rows(), stored_rows) << s.what;
        stored_rows = rows();
    }
}

// A study the store adds is verified when it is stored, so that no notice
// holds its display up; one the archive marked unverified since stays so
// when its file is met again.
TEST_P(archive_store, a_study_it_adds_is_verified_and_one_marked_unverified_stays_so) {
    const std::string path = make_file(16, "3");
    const std::string study = "'1.2.826.0.1.3680043.2.7410.93'";
    const long before = static_cast<long>(std::time(nullptr));
    ASSERT_EQ(display_archive_store(&db_).store_file(path.c_str()), DISPLAY_STORE_STORED);
    const long after = static_cast<long>(std::time(nullptr));
    const long verified = std::stol(outside_query("select date_time_verified from dare_study where study_uid = " + study));
    EXPECT_GE(verified, before);
    EXPECT_LE(verified, after);
    ASSERT_EQ(run_sql("update dare_study set date_time_verified = null where study_uid = " + study), 0);
    ASSERT_EQ(display_archive_store(&db_).store_file(path.c_str()), DISPLAY_STORE_KNOWN);
    EXPECT_EQ(outside_query("select count(*) from dare_study where date_time_verified is null and study_uid = " + study),
              "1\n");
}

INSTANTIATE_TEST_SUITE_P(Databases, archive_store, ::testing::Values("sqlite", "pg"));

}  // namespace
