// Files by (AE, path) on both databases: the station's own files opened
// locally, archive AEs through one kept connection each to the file server
// the registry names, and a Part 10 file read remotely as it reads locally.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/norva_kavro_file.h"
#include "platform/norva_kavro_multiclient.h"
#include "platform/qeb_cache.h"
#include "tests/dicom/support/dcmtk_support.h"
#include "tests/platform/support/kavro_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/schema_fixture.h"

namespace {

// The AE the station itself runs as in these tests. Other AEs, such as 2, 3 and 5 below, are
// reached through a file server.
const int32_t LOCAL = 1;

// A 24-bit bottom-up BMP of w x h pixels.
std::string bmp(int w, int h, unsigned seed) {
    // BMP rows are padded to a multiple of 4 bytes. A width of 900 gives 2700, which needs no
    // padding, so 700 rows make 1890000 bytes of pixel data after the 54 bytes of headers.
    const int row = (w * 3 + 3) & ~3;
    const uint32_t data = static_cast<uint32_t>(row * h), total = 54 + data;
    std::string out = "BM";
    // Writes the low n bytes of a value, lowest first, as BMP headers need, whatever the byte
    // order of the machine.
    auto le = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    // The fields must be written in exactly this order, as their place in the output is their only
    // label. The positive height is what makes the image bottom-up.
    le(total, 4), le(0, 4), le(54, 4), le(40, 4), le(static_cast<uint32_t>(w), 4), le(static_cast<uint32_t>(h), 4);
    le(1, 2), le(24, 2), le(0, 4), le(data, 4), le(2835, 4), le(2835, 4), le(0, 4), le(0, 4);
    std::mt19937 gen(seed);
    for (uint32_t i = 0; i < data; ++i) out += static_cast<char>(gen());
    return out;
}

std::string sha256(const std::string& path) {
    std::string out;
    // The digest is printed with the file name behind it. Cutting at the first space removes the
    // name, so two files at different paths can be compared.
    rq_run("sha256sum " + dcmtk::quote(path) + " | cut -d' ' -f1", &out);
    return out;
}

// As in the other remote file tests, a failure and the end of the file both give an empty string.
std::string read_some(norva_file_class& f, int32_t n) {
    std::string out(static_cast<size_t>(n), '\0');
    const int32_t got = f.read(&out[0], n);
    out.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return out;
}

// Two file servers with different directories both offer a.dcm, each with its own text. The
// content read back therefore tells which server an AE was led to.
class KavroMulticlientTest : public rq_schema_db_test {
protected:
    void SetUp() override {
        rq_schema_db_test::SetUp();
        // A skip or fatal failure in the base class only returns from its own SetUp. Without this
        // check the code below would go on to use a database that may not be there.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(rq_write_file(dir_.file("a.dcm"), "archive file a"));
        ASSERT_TRUE(rq_write_file(other_.file("a.dcm"), "other server a"));
        first_.reset(new rq_kavro_server(dir_.path()));
        second_.reset(new rq_kavro_server(other_.path()));
        ASSERT_TRUE(first_->ok() && second_->ok());
        file_server(801, 2, "PUBLIC", "VEZIRA_FS", first_->port());
        // The lower-case type and the longer title are deliberate variations: this AE must be
        // found just like the one registered as PUBLIC and VEZIRA_FS.
        file_server(802, 3, "public", "XVEZIRA", second_->port());
        multi_ = new norva_kavro_multiclient_class(&db_, LOCAL);
    }

    void sql(const std::string& text) {
        ASSERT_EQ(run_sql(text), 0) << text;
        // Cached rows are dropped after each change, so the next lookup sees what was just written
        // and not what an earlier one left behind.
        qeb_clear_domain_local_cache();
    }
    // A service of the AE run by a process of that title, on loopback.
    void file_server(int ref, int ae, const char* type, const char* title, int port) {
        const std::string r = std::to_string(ref), a = std::to_string(ae);
        // Some tests register a server for an AE that already has a row, so the AE is added just
        // once. The query answers as text, with a newline after the count.
        if (outside_query("select count(*) from qeb_ae where ae_ref = " + a) == "0\n")
            sql("insert into qeb_ae (ae_ref, ae_title) values (" + a + ", 'AE" + a + "')");
        sql("insert into qeb_service (service_ref, ae_ref, type, protocol, host, port) values (" + r + ", " + a + ", '" +
            type + "', 'VEZIRA', '127.0.0.1', " + std::to_string(port) + ")");
        sql("insert into qeb_process (process_ref, process_title) values (" + r + ", '" + title + "')");
        // The service and the process share one number, and this row joins them. The lookup needs
        // both, since the type is on the service and the title on the process.
        sql("insert into qeb_implements (process_ref, service_ref) values (" + r + ", " + r + ")");
    }
    int32_t open(int32_t ae, const char* path, norva_ref_ptr<norva_file_class>* f) {
        return multi_->open(ae, path, f);
    }

    rq_temp_dir dir_, other_;
    std::unique_ptr<rq_kavro_server> first_, second_;
    norva_ref_ptr<norva_kavro_multiclient_class> multi_;
};

TEST_P(KavroMulticlientTest, the_own_ae_opens_locally_without_the_registry) {
    // No database at all: a registry lookup could not happen.
    norva_ref_ptr<norva_kavro_multiclient_class> local(new norva_kavro_multiclient_class(nullptr, 7));
    int32_t own = 0;
    EXPECT_EQ(local->get_local_ae_ref(&own), 0);
    EXPECT_EQ(own, 7);
    const std::string path = dir_.file("a.dcm");
    norva_ref_ptr<norva_file_class> f;
    // The last two arguments are the buffer size and the start offset. Skipping 8 bytes of
    // "archive file a" leaves "file a".
    ASSERT_EQ(local->open(7, path.c_str(), &f, 200000, 8), 0);
    EXPECT_EQ(read_some(*f, 100), "file a");
    ASSERT_EQ(local->open(7, path.c_str(), &f), 0);
    EXPECT_EQ(read_some(*f, 7), "archive");
    ASSERT_EQ(local->open(7, path.c_str(), &f, 8192), 0);
    EXPECT_EQ(f->lseek(0, SEEK_CUR), 0);
    EXPECT_EQ(local->implementation().connection_count(), 0u);
    rq_log_capture cap;
    EXPECT_EQ(local->open(7, dir_.file("none.dcm").c_str(), &f, 10, 0), -5);
    EXPECT_TRUE(f);  // the unopened file, for the caller to release
    EXPECT_TRUE(rq_logged(cap, 'E', "norva_kavro_multiclient_class::open: Unable to open file " + dir_.file("none.dcm") +
                                        " on ae_ref 7, code is -5"));
    // The file itself opens here and the seek to -3 is what fails, so the code is -1 instead of
    // the -5 for a file that cannot be opened.
    EXPECT_EQ(local->open(7, path.c_str(), &f, 10, -3), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "norva_kavro_multiclient_class::open: Unable to seek in file " + path +
                                        " on ae_ref 7 to offset -3, code is -1"));
    // A FIFO or a folder where an image file should be is refused at once,
    // not waited on.
    ASSERT_EQ(mkfifo(dir_.file("fifo.dcm").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir_.file("folder.dcm").c_str(), 0700), 0);
    for (const char* name : {"fifo.dcm", "folder.dcm"}) {
        EXPECT_EQ(local->open(7, dir_.file(name).c_str(), &f, 10, 0), -5) << name;
        EXPECT_TRUE(rq_logged(cap, 'E', "norva_file_class::open_regular: " + dir_.file(name) + " is not a regular file"));
    }
}

TEST_P(KavroMulticlientTest, a_part10_file_reads_remotely_as_it_reads_locally) {
    RQ_REQUIRE_COMMANDS("img2dcm", "dcmdump", "sha256sum");
    ASSERT_TRUE(rq_write_file(dir_.file("in.bmp"), bmp(900, 700, 5)));
    ASSERT_EQ(rq_run("mkdir -p " + dcmtk::quote(dir_.file("x")) + " && img2dcm -i BMP " +
                     dcmtk::quote(dir_.file("in.bmp")) + " " + dcmtk::quote(dir_.file("x/0000001a.dcm"))),
              0);
    const std::string local_path = dir_.file("x/0000001a.dcm");
    const std::string local = rq_read_file(local_path);
    // Guards the random reads below: the file must be well over the 1500000 bytes of the largest
    // one, or that read could never be filled.
    ASSERT_GT(local.size(), 1800000u);

    norva_ref_ptr<norva_file_class> f;
    // AE 2 is not the station's own, so this goes through the server although the file is on the
    // same disk. The path uses a backslash and still has to lead to x/0000001a.dcm under the
    // served directory.
    ASSERT_EQ(multi_->open(2, "x\\0000001a.dcm", &f, 131072, 0), 0);
    ASSERT_EQ(f->get_size(), static_cast<int64_t>(local.size()));
    // Sequential reads of 1,000 bytes, written out and hashed.
    std::string whole;
    for (std::string piece; !(piece = read_some(*f, 1000)).empty();) whole += piece;
    ASSERT_TRUE(rq_write_file(dir_.file("copy.dcm"), whole));
    EXPECT_EQ(sha256(dir_.file("copy.dcm")), sha256(local_path));
    EXPECT_EQ(dcmtk::joined(dcmtk::dump(dir_.file("copy.dcm"), "")), dcmtk::joined(dcmtk::dump(local_path, "")));

    // Random seeks and reads, one larger than the buffer.
    std::mt19937 gen(9);
    for (int i = 0; i < 200; ++i) {
        const int64_t at = static_cast<int64_t>(gen() % local.size());
        // A read that starts near the end comes back short. The expected text is cut the same way,
        // because substr stops at the end of the string, so no special case is needed.
        const int32_t n = i == 100 ? 1500000 : static_cast<int32_t>(gen() % 5000);
        ASSERT_EQ(f->lseek(at, SEEK_SET), at);
        EXPECT_TRUE(read_some(*f, n) == local.substr(static_cast<size_t>(at), static_cast<size_t>(n))) << i;
    }
    EXPECT_EQ(f->close(), 0);
}

TEST_P(KavroMulticlientTest, one_connection_per_ae_kept_and_shared) {
    norva_ref_ptr<norva_file_class> a, b, c;
    ASSERT_EQ(open(2, "a.dcm", &a), 0);
    ASSERT_EQ(open(2, "a.dcm", &b), 0);
    EXPECT_EQ(read_some(*a, 100), "archive file a");
    // Both files use one connection, but each keeps its own position: b starts at the beginning
    // although a has been read to its end.
    EXPECT_EQ(read_some(*b, 7), "archive");
    EXPECT_EQ(first_->connections(), 1);
    EXPECT_EQ(multi_->implementation().connection_count(), 1u);
    ASSERT_EQ(open(3, "a.dcm", &c), 0);
    EXPECT_EQ(read_some(*c, 100), "other server a");
    EXPECT_EQ(second_->connections(), 1);
    EXPECT_EQ(multi_->implementation().connection_count(), 2u);
    // Files and the cache share each client; dropping the cache leaves the
    // open files working.
    EXPECT_EQ(multi_->drop_connections(), 0);
    EXPECT_EQ(multi_->implementation().connection_count(), 0u);
    ASSERT_EQ(a->lseek(0, SEEK_SET), 0);
    EXPECT_EQ(read_some(*a, 14), "archive file a");
}

TEST_P(KavroMulticlientTest, threads_missing_one_ae_make_one_connection) {
    // Failures are counted in an atomic and checked after the join, so the threads themselves make
    // no test assertions.
    std::atomic<int> ready{0}, wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // The threads wait for one another, so the eight opens start together and most likely
            // all find the AE without a connection. One of them must make it and the others must
            // end up sharing it.
            ++ready;
            while (ready.load() < 8) std::this_thread::yield();
            norva_ref_ptr<norva_file_class> f;
            if (multi_->open(2, "a.dcm", &f) != 0 || read_some(*f, 100) != "archive file a") ++wrong;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(first_->connections(), 1);
    EXPECT_EQ(multi_->implementation().connection_count(), 1u);
}

TEST_P(KavroMulticlientTest, the_file_server_found_by_type_and_process_title) {
    struct registry_case {
        const char* what;
        const char* type;
        const char* title;
        int32_t status;
    } cases[] = {
        {"a title containing the name", "PUBLIC", "MY_VEZIRA_2", 0},
        {"the type in any case", "Public", "VEZIRA", 0},
        {"the title's case counts", "PUBLIC", "vezira", 20003},
        {"another type", "PRIVATE", "VEZIRA", 20003},
    };
    int ref = 900;
    for (const registry_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The links are deleted before the services they refer to. The old process rows may stay,
        // because each round uses a new number, from 901 on, and without a link they no longer
        // lead to AE 5.
        sql("delete from qeb_implements where process_ref >= 900");
        sql("delete from qeb_service where ae_ref = 5");
        file_server(++ref, 5, c.type, c.title, first_->port());
        norva_ref_ptr<norva_kavro_client_class> client(new norva_kavro_client_class());
        rq_log_capture cap;
        // 20003 is the answer when no fitting process is found. The type is compared without
        // regard to case, while the title must contain the name exactly as written.
        EXPECT_EQ(voz_kavro_open_connection(client.get(), &db_, 5), c.status);
        if (c.status == 0) {
            EXPECT_TRUE(rq_logged(cap, 'D', "voz_kavro_open_connection_by_process_title: found process configured on "
                                            "host \"127.0.0.1\", port " +
                                                std::to_string(first_->port())));
            EXPECT_TRUE(client->connected());
        } else {
            EXPECT_TRUE(rq_logged(cap, 'E', "voz_kavro_open_connection_by_process_title: Unable to find VEZIRA "
                                            "process on ae 5"));
        }
    }
    // Another title asked for by name.
    norva_ref_ptr<norva_kavro_client_class> client(new norva_kavro_client_class());
    // The title is matched by containment here too: "_FS" is found in VEZIRA_FS, the process
    // registered for AE 2.
    EXPECT_EQ(voz_kavro_open_connection_by_process_title(client.get(), &db_, 2, "_FS"), 0);
}

TEST_P(KavroMulticlientTest, an_ae_without_its_server_is_looked_up_again) {
    // The service is there with the right type, but the title ARCHIVE does not contain VEZIRA, so
    // the lookup fails until the title is changed below.
    file_server(803, 5, "PUBLIC", "ARCHIVE", first_->port());
    norva_ref_ptr<norva_file_class> f;
    {
        rq_log_capture cap;
        EXPECT_EQ(open(5, "a.dcm", &f), 20003);
        for (const char* line : {
                 "voz_kavro_open_connection_by_process_title: Unable to find VEZIRA process on ae 5",
                 "norva_kavro_multiclient_implementation_class::get_client_connection: Unable to open a connection to ae "
                 "5, code is 20003",
                 "norva_kavro_multiclient_class::open: Unable to get a connection to ae 5, code is 20003",
             })
            EXPECT_TRUE(rq_logged(cap, 'E', line)) << line;
        // A failed attempt leaves nothing in the cache. If it did, the open after the title is
        // corrected could not succeed without dropping the connections first.
        EXPECT_EQ(multi_->implementation().connection_count(), 0u);
    }
    sql("update qeb_process set process_title = 'VEZIRA' where process_ref = 803");
    ASSERT_EQ(open(5, "a.dcm", &f), 0);
    EXPECT_EQ(read_some(*f, 100), "archive file a");

    // A cached AE keeps its server until the connections are dropped.
    ASSERT_EQ(open(2, "a.dcm", &f), 0);
    // The registry now sends AE 2 to the second server. The text read back shows which one is
    // used: still the first while the connection is cached, the second after the drop.
    sql("update qeb_service set port = " + std::to_string(second_->port()) + " where service_ref = 801");
    ASSERT_EQ(open(2, "a.dcm", &f), 0);
    EXPECT_EQ(read_some(*f, 100), "archive file a");
    multi_->drop_connections();
    ASSERT_EQ(open(2, "a.dcm", &f), 0);
    EXPECT_EQ(read_some(*f, 100), "other server a");

    // A server that is down, and a file the server refuses.
    second_->stop();
    multi_->drop_connections();
    rq_log_capture cap;
    // The registry lookup succeeds here and connecting fails, so the code is 8603 and not the
    // 20003 of a missing entry.
    EXPECT_EQ(open(2, "a.dcm", &f), 8603);
    EXPECT_TRUE(rq_logged(cap, 'E', "norva_kavro_multiclient_implementation_class::get_client_connection: Unable to "
                                    "open a connection to ae 2, code is 8603"));
    // AE 5 still leads to the first server, which is running, so the connection is made and the
    // refusal concerns the file alone.
    ASSERT_EQ(open(5, "missing.dcm", &f), 2);
    EXPECT_TRUE(rq_logged(cap, 'E', "norva_kavro_multiclient_class::open: Unable to open file missing.dcm on ae_ref 5, "
                                    "code is 2"));
    ASSERT_TRUE(f);
    // The caller gets a file object even though the open failed, and its handle of -1 marks it as
    // closed. The cast holds because AE 5 is not the station's own and its files are remote ones.
    EXPECT_EQ(static_cast<norva_kavro_file_class*>(f.get())->handle(), -1);
}

TEST_P(KavroMulticlientTest, buffer_size_and_start_offset_reach_the_open_request) {
    struct settings_case {
        const char* what;
        // Selects which form of open is called. Where a form does not take a value, the table
        // holds 0 for it, and the expected request shows the default used instead.
        int forms;  // arguments after the file
        int32_t buffer, start;
        int32_t sent_start, sent_count;
    } cases[] = {
        {"three arguments: the remote file's defaults", 0, 0, 0, 0, 131072},
        {"a buffer size", 1, 200000, 0, 0, 200000},
        {"a buffer size and a start offset", 2, 8192, 5, 5, 8192},
    };
    for (const settings_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The connection is made in the first round and kept for the others. Clearing here leaves
        // just the open of the current round to be counted.
        first_->clear_requests();
        norva_ref_ptr<norva_file_class> f;
        const int32_t rc = c.forms == 0   ? multi_->open(2, "a.dcm", &f)
                           : c.forms == 1 ? multi_->open(2, "a.dcm", &f, c.buffer)
                                          : multi_->open(2, "a.dcm", &f, c.buffer, c.start);
        ASSERT_EQ(rc, 0);
        const auto requests = first_->requests();
        // One request is enough: the open brings the first buffer of data with it. The count sent
        // is the full buffer size even though the file has just 14 bytes.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].words[0], c.sent_start);
        EXPECT_EQ(requests[0].words[1], c.sent_count);
        // The start offset is also the initial position, so with 5 the read begins at "ve file a".
        EXPECT_EQ(read_some(*f, 100), std::string("archive file a").substr(static_cast<size_t>(c.start)));
    }
}

// Each test above runs once per name, so a change to the lookup has to work on both databases.
INSTANTIATE_TEST_SUITE_P(Databases, KavroMulticlientTest, ::testing::Values("sqlite", "pg"));

}  // namespace
