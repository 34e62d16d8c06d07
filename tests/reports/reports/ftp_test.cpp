// The FTP store against a throwaway pyftpdlib server on loopback, with the
// curl command as the oracle of what the server holds.
#include <gtest/gtest.h>

#include "reports/reports/sr_remote_storage.h"
#include "tests/reports/reports/sr_fixture.h"
#include "tests/support/ftp_peer.h"
#include "tests/support/require_tool.h"
#include "tests/support/state_guard.h"

namespace {

// Runs the report store against a live FTP server that is started for each test, with the
// configuration row pointing at the server's port. The tests work through the report manager or
// drive the FTP class directly.
class sr_ftp : public sr_db_test {
protected:
    void SetUp() override {
        sr_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        RQ_REQUIRE_TOOL(rq_ftp_peer::available(), "python3-pyftpdlib");
        RQ_REQUIRE_COMMANDS("curl");
        ASSERT_TRUE(peer_.start());
        // Creates the directory that base path and cache path add up to, so it is there before the
        // first upload.
        rq_run("mkdir -p '" + peer_.home() + "/sr/cache'");
        // With this type the manager builds an FTP store, which the first test confirms with its
        // dynamic_cast.
        set_sr_database_type_source([](norva_database_class*) { return int32_t(2); });
        configure(peer_.password());
    }
    // Rewrites configuration row 1, which the report managers work from. The server must be
    // running, because its port goes into the host text.
    void configure(const std::string& password) {
        ASSERT_EQ(run_sql("update norva_sr_config set host='127.0.0.1:" + std::to_string(peer_.port()) +
                          "', base_path='/sr/', cache_path='cache/', username=" + rq_sql_literal(peer_.user()) +
                          ", password=" + rq_sql_literal(password) + " where config_ref=1"),
                  0);
    }
    // The same settings as an object, for tests that use the FTP class without a manager. Keep it
    // in step with configure().
    norva_ref_ptr<sr_config_class> config(const std::string& password) {
        norva_ref_ptr<sr_config_class> c(new sr_config_class);
        c->host = ("127.0.0.1:" + std::to_string(peer_.port())).c_str();
        c->base_path = "/sr/";
        c->cache_path = "cache/";
        c->username = peer_.user().c_str();
        c->password = password.c_str();
        return c;
    }

    rq_ftp_peer peer_;
};

TEST_P(sr_ftp, a_report_and_its_picture_go_up_and_come_back_whole) {
    rq_log_capture cap;
    // The explicit length keeps the NUL in the middle, where a plain C string would end. It counts
    // 26 characters and the literal's closing NUL. The line break and the bytes 0 and 255 would
    // expose a transfer that treats the report as text.
    const std::string text = std::string("<report>\r\n\0\xff last</report>", 27);
    std::string picture(70000, '\0');
    // The first term repeats every 256 bytes and the second shifts each block by one, so a lost or
    // doubled block shows: byte 0 is 0, but byte 256 is 1792 + 1, which is 1 modulo 256.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 7 + i / 256);
    {
        norva_ref_ptr<sr_report_manager_class> m(new sr_report_manager_class("c:\\sr\\cache\\", &db_));
        ASSERT_NE(dynamic_cast<sr_ftp_storage_class*>(m->get_remote_storage()), nullptr);
        ASSERT_EQ(m->new_study(100, "CT"), 0);
        norva_ref_ptr<sr_object_class> report(new sr_object_class);
        report->study_ref = 100;
        report->format = "xml";
        set_content(report.get(), text);
        norva_ref_ptr<sr_object_class> p(new sr_object_class);
        p->init_referenced_object(*report);
        p->url = make_picture("scan.jpg", picture).c_str();
        // The picture goes into the local cache and onto the report before the store, so that
        // storing the report sends both files.
        ASSERT_EQ(m->copy_referenced_object_to_cache(p.get()), 0);
        report->add_referenced_object(p.get());
        ASSERT_EQ(m->store(report.get()), 0) << cap.text();
        // The store opens its session itself and closes it when done.
        EXPECT_FALSE(static_cast<sr_ftp_storage_class*>(m->get_remote_storage())->connected());
        EXPECT_EQ(peer_.fetch("sr/cache/00000001.xml"), text);
        EXPECT_EQ(peer_.fetch("sr/cache/00000001.jpg"), picture);
        // Empties only the local side, so the retrieve below has to fetch from the server.
        ASSERT_EQ(m->clear_local_cache(), 0);
        EXPECT_FALSE(exists(cached("00000001.xml")));
    }
    // Another manager, an empty cache.
    norva_ref_ptr<sr_report_manager_class> m(new sr_report_manager_class("c:\\sr\\cache\\", &db_));
    ASSERT_EQ(m->new_study(100, "CT"), 0);
    norva_list_class reports;
    ASSERT_EQ(m->get_report_list_copy(reports), 0);
    sr_object_class* back = norva_ref_list_element<sr_object_class>(reports.first());
    // One retrieve of the report also brings its picture, whose content is checked below without a
    // call of its own.
    ASSERT_EQ(m->retrieve(back), 0) << cap.text();
    EXPECT_EQ(content_of(back), text);
    EXPECT_EQ(back->in_cache, 1);
    // The address is now the path on the server without a leading slash, no longer a local one.
    EXPECT_STREQ(back->url.text(), "sr/cache/00000001.xml");
    ASSERT_EQ(back->referenced_objects.count(), 1);
    sr_object_class* p = norva_ref_list_element<sr_object_class>(back->referenced_objects.first());
    EXPECT_EQ(content_of(p), picture);
    EXPECT_EQ(p->in_cache, 1);
    EXPECT_STREQ(p->url.text(), "sr/cache/00000001.jpg");
    EXPECT_EQ(rq_read_file(cached("00000001.jpg")), picture);

    // Removal takes the rows, the cached files and the server's files.
    ASSERT_EQ(m->remove(back), 0) << cap.text();
    EXPECT_EQ(rows("select count(*) from norva_sr_report"), "0\n");
    EXPECT_FALSE(exists(cached("00000001.xml")));
    EXPECT_EQ(peer_.fetch("sr/cache/00000001.xml"), "<no file>");
    EXPECT_EQ(peer_.fetch("sr/cache/00000001.jpg"), "<no file>");
    // The pointers back and p are borrowed from this list and must not be used after it is
    // cleared.
    norva_ref_list_clear<sr_object_class>(reports);
    EXPECT_EQ(cap.text().find(peer_.password()), std::string::npos);
}

TEST_P(sr_ftp, one_session_per_connect_and_a_refused_login_is_tried_again) {
    rq_log_capture cap;
    norva_ref_ptr<sr_ftp_storage_class> ftp(new sr_ftp_storage_class("c:\\sr\\cache\\", "", "", "", "", 21));
    ftp->set_config(config("wrong").get());
    EXPECT_EQ(ftp->port(), peer_.port());
    EXPECT_STREQ(ftp->host().c_str(), "127.0.0.1");
    // The leading slash of /sr/ is dropped before the cache path is added.
    EXPECT_STREQ(ftp->remote_directory().c_str(), "sr/cache/");
    EXPECT_EQ(ftp->connect(), -1);
    EXPECT_FALSE(ftp->connected());
    EXPECT_TRUE(rq_logged(cap, 'E', "sr_ftp_storage_class::create_ftp_connection: could not get ftp connection to server '127.0.0.1' on port " +
                                        std::to_string(peer_.port()) + ", error is "));
    ftp->set_config(config(peer_.password()).get());
    cap.clear();
    // The refused login left no lasting state: the same object connects once it has the right
    // password. A second connect keeps the open session and still answers 0.
    EXPECT_EQ(ftp->connect(), 0);
    EXPECT_EQ(ftp->connect(), 0);
    EXPECT_TRUE(rq_logged(cap, 'D', "sr_ftp_storage_class::connect: already connected."));
    EXPECT_EQ(ftp->disconnect(), 0);
    EXPECT_FALSE(ftp->connected());

    // A base path without "/" is used whole; names that are not stored
    // names never reach the server.
    norva_ref_ptr<sr_config_class> c = config(peer_.password());
    c->base_path = "sr/";
    ftp->set_config(c.get());
    EXPECT_STREQ(ftp->remote_directory().c_str(), "sr/cache/");
    norva_ref_ptr<sr_object_class> bad(new sr_object_class);
    bad->name = "../../x.xml";
    EXPECT_EQ(ftp->store(bad.get()), -1);
    // The bad name was turned down before any connection was opened.
    EXPECT_FALSE(ftp->connected());
    EXPECT_EQ(cap.text().find(peer_.password()), std::string::npos);
    EXPECT_EQ(cap.text().find("wrong"), std::string::npos);
}

TEST_P(sr_ftp, a_stopped_server_backs_the_rows_out_and_a_restarted_one_takes_the_report) {
    rq_log_capture cap;
    norva_ref_ptr<sr_report_manager_class> m(new sr_report_manager_class("c:\\sr\\cache\\", &db_));
    ASSERT_EQ(m->new_study(100, "CT"), 0);
    norva_ref_ptr<sr_object_class> report(new sr_object_class);
    report->study_ref = 100;
    report->format = "xml";
    set_content(report.get(), "<report/>");
    peer_.stop();
    EXPECT_EQ(m->store(report.get()), -1);
    EXPECT_EQ(rows("select count(*) from norva_sr_report"), "0\n");
    // The cached copy outlives the failed store, and the report still counts as new, so the same
    // object can be stored again without setting its content anew.
    EXPECT_EQ(rq_read_file(cached("00000001.xml")), "<report/>");
    EXPECT_EQ(report->is_new, 1);
    EXPECT_TRUE(rq_logged(cap, 'E', "sr_report_manager_class::do_private_store: could not connect to remote storage."));
    EXPECT_TRUE(rq_logged(cap, 'E', "sr_report_manager_class::do_private_store: deleted object from qdz due to error in remote store."));
    // The configuration row is not written again, so the restarted server has to listen on the
    // port that SetUp stored.
    ASSERT_TRUE(peer_.start());
    ASSERT_EQ(m->store(report.get()), 0) << cap.text();
    // The backed-out attempt used up no number: the second store gets report 1 and the same file
    // name.
    EXPECT_EQ(rows("select report_ref, object_name from norva_sr_report"), "1|00000001.xml\n");
    EXPECT_EQ(peer_.fetch("sr/cache/00000001.xml"), "<report/>");
}

// A server that hands back more than a report may hold: the retrieve fails
// with its lines and nothing reaches the cache.
TEST_P(sr_ftp, a_report_larger_than_the_cap_is_not_retrieved) {
    // Remembers the variable before setenv changes it, so the lower limit does not leak into other
    // tests.
    rq_state_guard guard({"PORT_INET_MAX_FILE_SIZE"});
    setenv("PORT_INET_MAX_FILE_SIZE", "4096", 1);
    ASSERT_TRUE(rq_write_file(peer_.home() + "/sr/cache/00000009.xml", std::string(5000, 'r')));
    // Exactly the limit of 4096 bytes, which must still pass, while 5000 is over it.
    ASSERT_TRUE(rq_write_file(peer_.home() + "/sr/cache/00000010.xml", std::string(4096, 's')));
    // No manager runs here, so the test creates the local cache directory itself.
    ASSERT_EQ(rq_run("mkdir -p '" + cached("") + "'"), 0);
    norva_ref_ptr<sr_ftp_storage_class> ftp(new sr_ftp_storage_class("c:\\sr\\cache\\", "", "", "", "", 21));
    ftp->set_config(config(peer_.password()).get());
    rq_log_capture cap;
    norva_ref_ptr<sr_object_class> big(new sr_object_class);
    big->name = "00000009.xml";
    // The test makes no connect() call first; retrieve opens the session on its own. The failure
    // must leave neither a partial file nor the in_cache mark.
    EXPECT_EQ(ftp->retrieve(big.get()), -1);
    EXPECT_EQ(big->in_cache, 0);
    EXPECT_FALSE(exists(cached("00000009.xml")));
    EXPECT_TRUE(rq_logged(cap, 'E', "sr_ftp_storage_class::do_private_retrieve: could not get file to local 'c:\\sr\\cache\\00000009.xml' from remote 'sr/cache/00000009.xml', code is 223"))
        << cap.text();
    EXPECT_TRUE(rq_logged(cap, 'E', "sr_ftp_storage_class::retrieve: could not retrieve report."));
    norva_ref_ptr<sr_object_class> fits(new sr_object_class);
    fits->name = "00000010.xml";
    ASSERT_EQ(ftp->retrieve(fits.get()), 0) << cap.text();
    EXPECT_EQ(rq_read_file(cached("00000010.xml")), std::string(4096, 's'));
}

INSTANTIATE_TEST_SUITE_P(Databases, sr_ftp, ::testing::Values("sqlite", "pg"));

}  // namespace
