// The report tables and the local cache on each database, and the share
// store through the manager.
#include <gtest/gtest.h>
#include <unistd.h>

#include "reports/reports/sr_cache_storage.h"
#include "reports/reports/sr_qdz_storage.h"
#include "reports/reports/sr_remote_storage.h"
#include "tests/reports/reports/sr_fixture.h"

namespace {

// Runs the report tables, the local file cache and the share store against a real database, with
// each case repeated on sqlite and on pg. The three empty fixtures only group the cases; schema,
// temporary root folder and helpers come from their shared base. Table cases compare the keys
// written back into the records with the raw rows, and the other cases compare files below the
// root. Keys and file names are expected to count up from 1, so the cases depend on freshly loaded
// tables.
class sr_tables : public sr_db_test {};
class sr_cache : public sr_db_test {};
class sr_share : public sr_db_test {};


TEST_P(sr_tables, keys_links_exams_and_removal) {
    // The documents of exams 10 and 11 are inserted interleaved and exam 12 gets none, so grouping
    // and order both show in the result, where exam 12 does not appear.
    for (const char* sql :
         {"insert into norva_sr_exam (exam_ref, active, modality, body_part) values (10, 'T', 'US', 'ABD')",
          "insert into norva_sr_exam (exam_ref, active, modality, body_part) values (11, 'T', 'US', 'PELVIS')",
          "insert into norva_sr_exam (exam_ref, active, modality, body_part) values (12, 'T', 'US', 'NECK')",
          "insert into norva_sr_document values (20, 11, 'c.xml')", "insert into norva_sr_document values (21, 10, 'a.xml')",
          "insert into norva_sr_document values (22, 10, 'b.xml')", "insert into norva_sr_document values (23, 11, 'd.xml')",
          "insert into norva_sr_document values (24, 10, 'e.xml')", "insert into norva_sr_document values (25, 11, 'f.xml')"})
        ASSERT_EQ(run_sql(sql), 0) << sql;
    norva_ref_ptr<sr_qdz_storage_class> qdz(new sr_qdz_storage_class(&db_));
    norva_list_class exams;
    ASSERT_EQ(qdz->get_exams_for_modality("US", exams), 0);
    std::string seen;
    sr_for_each<sr_exam_class>(exams, [&](sr_exam_class* e) {
        seen += std::to_string(e->exam_ref) + e->body_part.text() + e->modality.text() + ":";
        sr_for_each<sr_document_class>(e->documents, [&](sr_document_class* d) { seen += d->document_name.text(); });
        seen += ";";
    });
    EXPECT_EQ(seen, "10ABDUS:a.xmlb.xmle.xml;11PELVISUS:c.xmld.xmlf.xml;");

    // A report with two pictures, associated with the first exam only.
    norva_ref_ptr<sr_object_class> report(new sr_object_class);
    report->study_ref = 100;
    report->config_ref = 1;
    report->description = "Dr O'Brien's report";
    report->name = "00000001.xml";
    report->format = "xml";
    // Both exams go on the report, but only exam 10 is flagged. The flag decides which of them get
    // a row in norva_sr_map_exam: the rows expected below hold 1|10 and nothing for exam 11.
    sr_for_each<sr_exam_class>(exams, [&](sr_exam_class* e) {
        e->associated = e->exam_ref == 10;
        norva_ref_list_push_back(report->exams, e);
    });
    norva_ref_ptr<sr_object_class> p1(new sr_object_class), p2(new sr_object_class);
    for (sr_object_class* p : {p1.get(), p2.get()}) {
        // Runs after the report's study and configuration are filled in, because the picture takes
        // them over at this moment. Its row below shows study 100 though the test never sets that
        // on the picture.
        p->init_referenced_object(*report);
        // The apostrophe, like the one in the description, has to reach the table and come back
        // unchanged; text pasted raw between SQL quotes would end early at it.
        p->format = "jp'g";
        report->add_referenced_object(p);
    }
    rq_log_capture cap;
    ASSERT_EQ(qdz->store(report.get()), 0) << cap.text();
    // One store call numbers the whole group, the report first and then its pictures in list
    // order, and writes the keys back into the records.
    EXPECT_EQ(report->report_ref, 1);
    EXPECT_EQ(p1->report_ref, 2);
    EXPECT_EQ(p2->report_ref, 3);
    EXPECT_EQ(report->is_new + p1->is_new + p2->is_new, 0);
    EXPECT_GT(report->id.get_length(), 0);
    EXPECT_EQ(rows("select report_ref, study_ref, description, object_format from norva_sr_report order by report_ref"),
              "1|100|Dr O'Brien's report|xml\n2|100|Object #1|jp'g\n3|100|Object #2|jp'g\n");
    EXPECT_EQ(rows("select object_ref, referenced_object_ref from norva_sr_referenced_object order by 2"),
              "1|2\n1|3\n");
    EXPECT_EQ(rows("select report_ref, exam_ref from norva_sr_map_exam"), "1|10\n");

    // Read back: the pictures are not reports of the study.
    norva_list_class found;
    ASSERT_EQ(qdz->retrieve_for_study(100, found), 0);
    ASSERT_EQ(found.count(), 1);
    sr_object_class* back = norva_ref_list_element<sr_object_class>(found.first());
    EXPECT_EQ(back->report_ref, 1);
    EXPECT_EQ(back->is_new, 0);
    EXPECT_STREQ(back->description.text(), "Dr O'Brien's report");
    EXPECT_STREQ(back->id.c_str(), report->id.c_str());
    EXPECT_STREQ(back->path.c_str(), "srv\\sr\\cache\\");
    ASSERT_EQ(back->referenced_objects.count(), 2);
    sr_object_class* second = norva_ref_list_element<sr_object_class>(back->referenced_objects.last());
    EXPECT_EQ(second->report_ref, 3);
    EXPECT_STREQ(second->description.text(), "Object #2");
    EXPECT_STREQ(second->format.c_str(), "jp'g");
    norva_list_class mapped;
    // This overload takes a report's key, not a modality: report 1 is mapped to exam 10 alone, so
    // one exam returns, already flagged and with its three documents.
    ASSERT_EQ(qdz->get_exams_for_modality(1, mapped), 0);
    ASSERT_EQ(mapped.count(), 1);
    EXPECT_EQ(norva_ref_list_element<sr_exam_class>(mapped.first())->associated, 1);
    EXPECT_EQ(norva_ref_list_element<sr_exam_class>(mapped.first())->documents.count(), 3);

    // Stored again without exams: no row is written and the links stay.
    back->clear_exams();
    norva_ref_list_clear<sr_object_class>(back->referenced_objects);
    // The record came from the tables with is_new at 0, so this store must not insert. A count of
    // 4 afterwards would mean that the flag was ignored.
    ASSERT_EQ(qdz->store(back), 0);
    EXPECT_EQ(rows("select count(*) from norva_sr_report"), "3\n");
    EXPECT_EQ(rows("select report_ref, exam_ref from norva_sr_map_exam"), "1|10\n");

    // Another study's report is left alone by the removal.
    norva_ref_ptr<sr_object_class> other(new sr_object_class);
    other->study_ref = 200;
    other->config_ref = 1;
    ASSERT_EQ(qdz->store(other.get()), 0);
    EXPECT_EQ(other->report_ref, 4);
    // Removing the report takes its pictures' rows, its links and its exam mapping with it, which
    // leaves just row 4 of study 200.
    ASSERT_EQ(qdz->remove(report.get()), 0);
    EXPECT_EQ(rows("select report_ref from norva_sr_report"), "4\n");
    EXPECT_EQ(rows("select count(*) from norva_sr_referenced_object"), "0\n");
    EXPECT_EQ(rows("select count(*) from norva_sr_map_exam"), "0\n");
    norva_ref_list_clear<sr_exam_class>(exams);
    norva_ref_list_clear<sr_exam_class>(mapped);
    norva_ref_list_clear<sr_object_class>(found);
}

TEST_P(sr_tables, configuration_by_activity_and_by_key) {
    norva_ref_ptr<sr_qdz_storage_class> qdz(new sr_qdz_storage_class(&db_));
    // Adds an inactive row with key 2 beside the active one with key 1 that the loaded schema
    // brings.
    ASSERT_EQ(run_sql("insert into norva_sr_config (config_ref, host, base_path, cache_path, username, password, "
                      "active) values (2, 'old', '/a/', 'b/', 'u', 'p', 'F')"),
              0);
    norva_ref_ptr<sr_config_class> config;
    ASSERT_EQ(qdz->get_config(config), 0);
    // The first call got an empty pointer and had to create the record; its address is remembered
    // for the identity check after the second call.
    sr_config_class* record = config.get();
    EXPECT_EQ(config->config_ref, 1);
    EXPECT_STREQ(config->host.text(), "srv");
    EXPECT_STREQ(config->zelto_report_xsl.text(), "report.xsl");
    // The same record, overwritten, and marked active though its row is not.
    ASSERT_EQ(qdz->get_config(2, config), 0);
    EXPECT_EQ(config.get(), record);
    EXPECT_EQ(config->config_ref, 2);
    EXPECT_STREQ(config->host.text(), "old");
    EXPECT_STREQ(config->active.text(), "T");
    rq_log_capture cap;
    EXPECT_EQ(qdz->get_config(9, config), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "sr_qdz_storage_class::get_config: could not find config for config_ref= 9."));
    ASSERT_EQ(run_sql("delete from norva_sr_config"), 0);
    EXPECT_EQ(qdz->get_config(config), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "sr_qdz_storage_class::get_config: could not find active config."));
}

TEST_P(sr_cache, names_whole_bytes_and_removal) {
    norva_ref_ptr<sr_cache_storage_class> cache(new sr_cache_storage_class("c:\\sr\\cache\\", &db_));
    EXPECT_EQ(mode_of(root_.path() + "/c/sr/cache"), 0700u);
    norva_ref_ptr<sr_object_class> o(new sr_object_class);
    o->format = "xml";
    // The explicit length 10 keeps the zero byte and the 0xff after it. The rest is appended
    // separately, because an e straight after \xff would be read as a further hex digit. The
    // result is 14 bytes; code that stopped at the zero would keep 8.
    const std::string bytes = std::string("<report>\0\xff", 10) + "end>";
    set_content(o.get(), bytes);
    ASSERT_EQ(cache->store(o.get()), 0);
    EXPECT_STREQ(o->name.c_str(), "00000001.xml");
    EXPECT_STREQ(o->path.c_str(), "c:\\sr\\cache\\");
    EXPECT_EQ(rq_read_file(cached("00000001.xml")), bytes);
    EXPECT_EQ(mode_of(cached("00000001.xml")), 0600u);

    norva_ref_ptr<sr_object_class> back(new sr_object_class);
    back->name = "00000001.xml";
    ASSERT_EQ(cache->retrieve(back.get()), 0);
    EXPECT_EQ(content_of(back.get()), bytes);

    // A second object of the format takes the counter's next value.
    norva_ref_ptr<sr_object_class> next(new sr_object_class);
    next->format = "xml";
    ASSERT_EQ(cache->store(next.get()), 0);
    EXPECT_STREQ(next->name.c_str(), "00000002.xml");

    EXPECT_EQ(cache->remove(o.get()), 0);
    EXPECT_FALSE(exists(cached("00000001.xml")));
    // Removing a file that is already gone counts as success.
    EXPECT_EQ(cache->remove(o.get()), 0);

    rq_log_capture cap;
    // The names climb out of the folder, carry a slash in the ending and lack the eight digits;
    // store, retrieve and remove refuse each of them.
    for (const char* bad : {"../00000001.xml", "00000001.x/y", "report.xml"}) {
        norva_ref_ptr<sr_object_class> b(new sr_object_class);
        b->name = bad;
        EXPECT_EQ(cache->store(b.get()), -1) << bad;
        EXPECT_EQ(cache->retrieve(b.get()), -1) << bad;
        EXPECT_EQ(cache->remove(b.get()), -1) << bad;
    }
    norva_ref_ptr<sr_object_class> b(new sr_object_class);
    b->format = "x.ml";
    EXPECT_EQ(cache->store(b.get()), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "sr_cache_storage_class::generate_file_name: the format 'x.ml'"));
    EXPECT_EQ(rows("select count(*) from norva_sr_report"), "0\n");
    // The first grep drops the one expected file. The last one exits with 1 when no line is left,
    // so 1 means that the refused calls put nothing else in the folder.
    EXPECT_EQ(rq_run("ls '" + root_.path() + "/c/sr/cache' | grep -v '^0000000[2]\\.xml$' | grep -q ."), 1);

    EXPECT_EQ(cache->clear_cache(), 0);
    EXPECT_EQ(rq_run("ls -A '" + root_.path() + "/c/sr/cache' | grep -q ."), 1);
    norva_ref_ptr<sr_cache_storage_class> missing(new sr_cache_storage_class("", &db_));
    EXPECT_EQ(missing->clear_cache(), 0);
}

TEST_P(sr_cache, a_picture_is_copied_once_from_a_file_url_under_the_root) {
    norva_ref_ptr<sr_cache_storage_class> cache(new sr_cache_storage_class("c:\\sr\\cache\\", &db_));
    const std::string picture = std::string("\xff\xd8picture\0bytes", 15);
    norva_ref_ptr<sr_object_class> o(new sr_object_class);
    o->url = make_picture("scan.JPG", picture).c_str();
    o->format = "JPEG";
    ASSERT_EQ(cache->copy_referenced_object_to_cache(o.get()), 0);
    // The ending comes from the file in the URL, put in lower case: scan.JPG gives jpg, while the
    // JPEG in the format field plays no part and stays as it was.
    EXPECT_STREQ(o->name.c_str(), "00000001.jpg");
    EXPECT_STREQ(o->format.c_str(), "JPEG");
    EXPECT_EQ(o->in_cache, 1);
    EXPECT_STREQ(o->url.text(), "c:\\sr\\cache\\00000001.jpg");
    EXPECT_EQ(rq_read_file(cached("00000001.jpg")), picture);
    EXPECT_EQ(content_of(o.get()), picture);
    EXPECT_EQ(mode_of(cached("00000001.jpg")), 0600u);
    rq_log_capture cap;
    EXPECT_EQ(cache->copy_referenced_object_to_cache(o.get()), -1);
    EXPECT_TRUE(rq_logged(cap, 'D', "sr_cache_storage_class::copy_referenced_object_to_cache: object is already in cache."));

    // The next name is taken already: the copy fails and the file stays.
    rq_write_file(cached("00000002.jpg"), "kept");
    ::symlink((root_.path() + "/c/images/scan.JPG").c_str(), (root_.path() + "/c/images/link.jpg").c_str());
    // This file lies beside the temporary root, not in it, so it is removed by hand at the end.
    // The process id keeps test processes that run together from sharing one name.
    rq_write_file(root_.path() + "/../outside-" + std::to_string(::getpid()) + ".jpg", "outside");
    struct row {
        std::string url;
        const char* line;
    } rows_[] = {
        {make_picture("again.jpg", "again"), "could not copy file 'file:///c:/images/again.jpg' to 'c:\\sr\\cache\\00000002.jpg'."},
        {"file:///c:/images/link.jpg", "names no local file under the root folder that is not a link"},
        {"file://" + root_.path() + "/../outside-" + std::to_string(::getpid()) + ".jpg", "names no local file"},
        {"file:///c:/images/../../../etc/hostname.jpg", "names no local file"},
        {"http://srv/scan.jpg", "names no local file"},
        {"not a url.jpg", "could not parse url from not a url.jpg"},
    };
    // The first row draws counter value 2, whose file exists already. The others are turned away
    // for what their URL names: a link, a path beside the root, a climb with .., another scheme
    // and text that does not parse.
    for (const row& r : rows_) {
        norva_ref_ptr<sr_object_class> b(new sr_object_class);
        b->url = r.url.c_str();
        EXPECT_EQ(cache->copy_referenced_object_to_cache(b.get()), -1) << r.url;
        EXPECT_EQ(b->in_cache, 0) << r.url;
        EXPECT_TRUE(cap.contains(r.line)) << r.url;
    }
    EXPECT_EQ(rq_read_file(cached("00000002.jpg")), "kept");
    ::unlink((root_.path() + "/../outside-" + std::to_string(::getpid()) + ".jpg").c_str());
}

TEST_P(sr_share, both_server_kinds_copy_to_the_share_and_back) {
    for (int32_t kind : {4, 5}) {
        // Lambdas without captures turn into plain function pointers, which gives both branches
        // one common type. A lambda capturing kind would not, hence two with fixed answers.
        set_sr_database_type_source(kind == 4 ? [](norva_database_class*) { return int32_t(4); }
                                              : [](norva_database_class*) { return int32_t(5); });
        // The tables live on through both rounds, so each kind gets its own study, 104 and 105,
        // and finds a single report later.
        const int32_t study = 100 + kind;
        norva_ref_ptr<sr_report_manager_class> m(new sr_report_manager_class("c:\\sr\\cache\\", &db_));
        ASSERT_NE(dynamic_cast<sr_unc_storage_class*>(m->get_remote_storage()), nullptr);
        ASSERT_EQ(m->new_study(study, "CT"), 0);
        norva_ref_ptr<sr_object_class> report(new sr_object_class);
        report->study_ref = study;
        report->format = "xml";
        const std::string bytes = "<report kind='" + std::to_string(kind) + "'/>";
        set_content(report.get(), bytes);
        norva_ref_ptr<sr_object_class> picture(new sr_object_class);
        picture->init_referenced_object(*report);
        picture->url = make_picture("p.png", "png-bytes").c_str();
        // Gives the picture its cached name and file before it joins the report, so that the one
        // store below can send both to the share.
        ASSERT_EQ(m->copy_referenced_object_to_cache(picture.get()), 0);
        report->add_referenced_object(picture.get());
        ASSERT_EQ(m->store(report.get()), 0);
        const std::string share = root_.path() + "/unc/srv/sr/cache/";
        EXPECT_EQ(rq_read_file(share + report->name.c_str()), bytes);
        EXPECT_EQ(rq_read_file(share + picture->name.c_str()), "png-bytes");
        EXPECT_STREQ(report->path.c_str(), "\\\\srv\\sr\\cache\\");

        // Back from the share into an empty cache.
        ASSERT_EQ(m->clear_local_cache(), 0);
        norva_list_class reports;
        ASSERT_EQ(m->get_report_list_copy(reports), 0);
        ASSERT_EQ(reports.count(), 1);
        sr_object_class* back = norva_ref_list_element<sr_object_class>(reports.first());
        // The local files are gone, so what arrives here can only come from the share. The call
        // also puts the report's file back into the cache and loads the picture's bytes.
        ASSERT_EQ(m->retrieve(back), 0);
        EXPECT_EQ(content_of(back), bytes);
        EXPECT_EQ(rq_read_file(cached(report->name.c_str())), bytes);
        ASSERT_EQ(back->referenced_objects.count(), 1);
        EXPECT_EQ(content_of(norva_ref_list_element<sr_object_class>(back->referenced_objects.first())), "png-bytes");
        norva_ref_list_clear<sr_object_class>(reports);
    }
}

TEST_P(sr_share, a_refused_share_backs_the_rows_out_and_keeps_the_cache_file) {
    set_sr_database_type_source([](norva_database_class*) { return int32_t(4); });
    // The two steps up lead out of the share, and the share store refuses to use such a path.
    ASSERT_EQ(run_sql("update norva_sr_config set base_path='\\sr\\..\\..\\' where config_ref=1"), 0);
    norva_ref_ptr<sr_report_manager_class> m(new sr_report_manager_class("c:\\sr\\cache\\", &db_));
    norva_ref_ptr<sr_object_class> early(new sr_object_class);
    rq_log_capture cap;
    EXPECT_EQ(m->store(early.get()), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "sr_report_manager_class::do_private_store: no configuration yet"));
    // A refused share is logged but does not fail this call; the error surfaces at the store.
    ASSERT_EQ(m->new_study(300, "CT"), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', "sr_unc_storage_class::set_config: the share \\\\srv\\sr\\..\\..\\cache\\ cannot be used."));
    norva_ref_ptr<sr_object_class> report(new sr_object_class);
    report->study_ref = 300;
    report->format = "xml";
    set_content(report.get(), "text");
    // The rows are written before the share is tried, so its failure makes the manager delete them
    // again. The cached file stays, which keeps the text.
    EXPECT_EQ(m->store(report.get()), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "sr_report_manager_class::do_private_store: deleted object from qdz due to error in remote store."));
    EXPECT_EQ(rows("select count(*) from norva_sr_report"), "0\n");
    EXPECT_EQ(rq_read_file(cached(report->name.c_str())), "text");
    // The flag has to be back at 1, or the next store would not insert the rows that were just
    // deleted.
    EXPECT_EQ(report->is_new, 1);
    // A usable share again: the same object's rows are inserted anew.
    ASSERT_EQ(run_sql("update norva_sr_config set base_path='\\sr\\' where config_ref=1"), 0);
    // Called again for the same study so that the manager picks up the changed base path.
    ASSERT_EQ(m->new_study(300, "CT"), 0);
    ASSERT_EQ(m->store(report.get()), 0);
    EXPECT_EQ(rows("select study_ref, object_name from norva_sr_report"), "300|" + std::string(report->name.c_str()) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Databases, sr_tables, ::testing::Values("sqlite", "pg"));
INSTANTIATE_TEST_SUITE_P(Databases, sr_cache, ::testing::Values("sqlite", "pg"));
INSTANTIATE_TEST_SUITE_P(Databases, sr_share, ::testing::Values("sqlite", "pg"));

}  // namespace
