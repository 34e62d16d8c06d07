// The image server's readers over the real file opener: files of an archive
// AE come through the file-server client from the in-test server on
// loopback, the station's own from disk, on both databases (the registry
// names the server).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "dicom/data/dicom_tags.h"
#include "imaging/server/is_file_read.h"
#include "imaging/server/is_reader_control.h"
#include "platform/norva_kavro_multiclient.h"
#include "platform/qeb_cache.h"
#include "tests/platform/support/kavro_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"
#include "tests/support/schema_fixture.h"

namespace {

// One small CT file is reached by two routes: by relative name under AE 5 through the loopback
// server, and by absolute path under AE 1 from disk. SetUp builds the file, starts the server,
// then registers it in the database, and the opener picks the route from the AE number. The tests
// compare what arrives with the file's own bytes. The server's request list and connection count
// show which route was taken.
const int32_t LOCAL = 1, ARCHIVE = 5;

// Reaches the base class's pending_ list, lock_ and job_count_ directly, so a test can queue jobs
// by name without a request behind them.
class queuing_control_class : public is_reader_control_class {
public:
    // The job is in pending_ before job_count_ is signalled, so a reader woken by the signal finds
    // it. The signal comes after the guard's block, when lock_ is free again.
    void queue(int32_t key, int32_t ae_ref, const char* name) {
        norva_ref_ptr<is_read_job_class> job(new is_read_job_class(key, ae_ref, name));
        {
            norva_critical_section_guard g(lock_);
            pending_.push_back(job);
        }
        job_count_.signal();
    }
    // Takes the same lock as queue(), because the reader thread changes the list meanwhile.
    size_t pending_count() {
        norva_critical_section_guard g(lock_);
        return pending_.size();
    }
};

class RemoteRead : public rq_schema_db_test {
protected:
    void SetUp() override {
        rq_schema_db_test::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function, so it must
        // be checked here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        RQ_REQUIRE_COMMANDS("dump2dcm");
        // A 64 x 64 16-bit image, its pixels counting up.
        std::string pixels;
        // Low byte first: pixel 300 becomes 0x2c 0x01. The highest value, 4095, just fills the 12
        // bits stored that the dump declares.
        for (int i = 0; i < 64 * 64; ++i) pixels += {static_cast<char>(i & 0xff), static_cast<char>(i >> 8)};
        ASSERT_TRUE(rq_write_file(dir_.file("pixels.raw"), pixels));
        ASSERT_TRUE(rq_write_file(dir_.file("ct.dump"),
                                  "(0008,0016) UI =CTImageStorage\n(0008,0018) UI [1.2.3.9]\n(0028,0002) US 1\n"
                                  "(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 64\n(0028,0011) US 64\n"
                                  "(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n"
                                  "(7fe0,0010) OW =" +
                                      dir_.file("pixels.raw") + "\n"));
        // +te writes explicit VR little endian, which is the transfer syntax the tests expect to
        // read back.
        ASSERT_EQ(rq_run("mkdir -p " + dir_.file("vol") + " && dump2dcm +te " + dir_.file("ct.dump") + " " +
                         dir_.file("vol/0000001a.dcm") + " >/dev/null 2>&1"),
                  0);
        bytes_ = rq_read_file(dir_.file("vol/0000001a.dcm"));
        // Started before the rows are inserted, because the service row needs the port it listens
        // on.
        server_.reset(new rq_kavro_server(dir_.path()));
        ASSERT_TRUE(server_->ok());
        for (const std::string& s :
             {std::string("insert into qeb_ae (ae_ref, ae_title) values (5, 'ARCHIVE5')"),
              "insert into qeb_service (service_ref, ae_ref, type, protocol, host, port) values (50, 5, 'PUBLIC', "
              "'VEZIRA', '127.0.0.1', " + std::to_string(server_->port()) + ")",
              std::string("insert into qeb_process (process_ref, process_title) values (50, 'VEZIRA')"),
              std::string("insert into qeb_implements (process_ref, service_ref) values (50, 50)")})
            ASSERT_EQ(run_sql(s), 0) << s;
        // Comes after the inserts, so that no registry answer cached earlier hides the new rows
        // from the opener.
        qeb_clear_domain_local_cache();
        opener_ = new norva_kavro_multiclient_class(&db_, LOCAL);
    }

    // Members are destroyed in reverse order: the opener goes first, then the server, and the
    // directory it serves last.
    rq_temp_dir dir_;
    std::string bytes_;
    std::unique_ptr<rq_kavro_server> server_;
    norva_ref_ptr<norva_kavro_multiclient_class> opener_;
};

TEST_P(RemoteRead, headers_and_pixels_of_an_archive_file) {
    norva_ref_ptr<dicom_data_class> data;
    norva_ref_ptr<norva_file_class> file;
    norva_string_class syntax;
    // Starting at -1 tells an output that was never set from the real answers 0 and 1.
    int32_t swap = 0, local = -1;
    int64_t position = 0;
    ASSERT_EQ(open_single_file_format_pixel_data("vol/0000001a.dcm", ARCHIVE, opener_.get(), nullptr, &data, &file,
                                                 &position, &syntax, &swap, &local),
              0);
    EXPECT_EQ(local, 0);
    EXPECT_EQ(syntax, "1.2.840.10008.1.2.1");
    uint16_t rows = 0;
    EXPECT_EQ(data->get_short(DICOM_tag_rows, rows), 0);
    EXPECT_EQ(rows, 64);
    // The pixels from the file where the header left it.
    std::string pixels(8192, '\0');
    // No seek first: the read must start at the pixels, so it also proves where the header parse
    // left the file.
    ASSERT_EQ(file->read(&pixels[0], 8192), 8192);
    EXPECT_TRUE(pixels == bytes_.substr(static_cast<size_t>(position), 8192));
    EXPECT_TRUE(pixels == rq_read_file(dir_.file("pixels.raw")));
    // Pixel data is the last element, so its 8192 bytes end exactly at the end of the file.
    EXPECT_EQ(position + 8192, static_cast<int64_t>(bytes_.size()));
    EXPECT_EQ(server_->requests()[0].tag, "ROSR");

    // The station's own files never reach the server.
    server_->clear_requests();
    norva_string_class own;
    ASSERT_EQ(read_transfer_syntax(dir_.file("vol/0000001a.dcm").c_str(), LOCAL, opener_.get(), nullptr, &own, &local), 0);
    EXPECT_EQ(local, 1);
    EXPECT_EQ(own, "1.2.840.10008.1.2.1");
    EXPECT_TRUE(server_->requests().empty());
}

TEST_P(RemoteRead, background_readers_fetch_through_the_file_server) {
    norva_file_opener_class* raw = opener_.get();
    norva_ref_ptr<queuing_control_class> control(new queuing_control_class());
    // One reader, hence an array of one opener. The fixture's opener_ keeps the object behind raw
    // alive.
    control->start_readers(1, &raw);
    control->queue(1, ARCHIVE, "vol/0000001a.dcm");
    const std::string own = dir_.file("vol/0000001a.dcm");
    control->queue(2, LOCAL, own.c_str());
    control->queue(3, ARCHIVE, "vol/missing.dcm");
    // Waits at most about two seconds, 1000 turns of 2 ms, for the list to empty.
    for (int i = 0; i < 1000 && control->pending_count() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    norva_ref_ptr<norva_file_class> remote, local, missing;
    control->get_read_result_by_name("vol/0000001a.dcm", ARCHIVE, &remote, 1);
    control->get_read_result_by_name(own.c_str(), LOCAL, &local, 1);
    {
        rq_log_capture cap;
        control->get_read_result_by_name("vol/missing.dcm", ARCHIVE, &missing, 1);
    }
    // Stopped before the assertions, since a failing ASSERT leaves the function at once and would
    // skip this call.
    control->stop_readers();
    ASSERT_TRUE(remote);
    ASSERT_TRUE(local);
    EXPECT_FALSE(missing);
    for (norva_file_class* f : {remote.get(), local.get()}) {
        ASSERT_EQ(f->get_size(), static_cast<int64_t>(bytes_.size()));
        std::string got(bytes_.size(), '\0');
        // A full-length read shows that the file is handed over positioned at its start.
        ASSERT_EQ(f->read(&got[0], static_cast<int32_t>(got.size())), static_cast<int32_t>(got.size()));
        EXPECT_TRUE(got == bytes_);
    }
    // Both archive jobs, the missing file included, shared one connection, and the local job
    // opened none.
    EXPECT_EQ(server_->connections(), 1);
}

// Runs each test above twice, once for each database name.
INSTANTIATE_TEST_SUITE_P(Databases, RemoteRead, ::testing::Values("sqlite", "pg"));

}  // namespace
