// Study nodes: series order and lookups, display numbers, the open status
// under the fake clock, archive reads and writes, presentation states from
// dcmpsmk, structured reports from xml2dsr and the report broker host.
#include <map>

#include "dicom/toolkit/dtk_dicomdir.h"
#include "platform/norva_kavro_multiclient.h"
#include "platform/qeb_cache.h"
#include "port/core/clock.h"
#include "tests/dicom/support/dcmtk_support.h"
#include "tests/study/study_nodes_fixture.h"
#include "tests/support/require_tool.h"

using namespace study_nodes;

namespace {
class StudyTreeTest : public StudyNodesTest {
protected:
    std::string text_of(const std::string& query) {
        odbc_stmt_class stmt(db_.get_dbc());
        norva_string_class out;
        EXPECT_EQ(stmt.execute(query.c_str()), 0) << query;
        stmt.bind(1, out);
        EXPECT_EQ(stmt.fetch(), 0) << query;
        stmt.close();
        return out.c_str();
    }
    // A CT image file of 2 x 2 pixels.
    std::string write_image(const std::string& path, const std::string& uid) {
        std::string dump = "(0008,0016) UI =CTImageStorage\n(0008,0018) UI [" + uid +
                           "]\n(0008,0060) CS [CT]\n(0010,0010) PN [P^Q]\n(0010,0020) LO [PQ]\n"
                           "(0020,000d) UI [1.2.826.0.1.66]\n(0020,000e) UI [1.2.826.0.1.66.1]\n(0020,0013) IS [1]\n"
                           "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 2\n(0028,0011) US 2\n"
                           "(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n"
                           "(7fe0,0010) OW 0000\\0001\\0002\\0003\n";
        EXPECT_TRUE(rq_write_file(path + ".dump", dump));
        EXPECT_EQ(rq_run("dump2dcm +te '" + path + ".dump' '" + path + "' >/dev/null 2>&1"), 0);
        return path;
    }
    // A presentation state for an image, created at the date and time given,
    // for one frame of it when frame is not empty.
    std::string write_state(const std::string& image, const std::string& path, const std::string& date,
                            const std::string& time, const std::string& frame = "") {
        EXPECT_EQ(rq_run("dcmpsmk '" + image + "' '" + path + "' >/dev/null 2>&1"), 0);
        const std::string frames = frame.empty() ? "" : " -i '(0008,1115)[0].(0008,1140)[0].(0008,1160)=" + frame + "'";
        EXPECT_EQ(rq_run("dcmodify -nb -m '(0070,0082)=" + date + "' -m '(0070,0083)=" + time + "'" + frames + " '" +
                         path + "' >/dev/null 2>&1"),
                  0);
        return path;
    }
    // An object node whose file lies at a local path.
    static image_tree_ref object_at(const std::string& path, const char* uid) {
        image_tree_ref i = image("1", 0, uid);
        i->get_shared_info()->set_paths(path.c_str(), path.c_str(), 0);
        return i;
    }
    rq_temp_dir dir;
};
}  // namespace

TEST_P(StudyTreeTest, database_studies_take_their_row_and_number_their_series) {
    sql("update dare_study set accession_number = null, study_id = '123' where study_ref = 12");
    const char* const classes[] = {"patient", "study", nullptr};
    qdz_object_class query(classes), row;
    query.set_attribute(wk::study.study_ref, 12L);
    odbc_stmt_class stmt(db_.get_dbc());
    ASSERT_EQ(row.execute_and_bind_attribute_classes(stmt, query, classes, nullptr), 0);
    ASSERT_EQ(stmt.fetch(), 0);
    study_tree_ref st(new study_tree_class(row));
    stmt.close();
    EXPECT_STREQ(st->get_study_accession_number(), "SID: 123");
    EXPECT_EQ(st->get_study_ref(), 12);
    EXPECT_EQ(st->get_study_date_number(), 20240115);
    EXPECT_EQ(st->get_study_time_number(), 93000);
    EXPECT_EQ(st->get_status_letter(), "F");
    EXPECT_EQ(st->get_status_category(), 2);

    // "3", "1", "2", "2": the later 2 goes in front of the first.
    std::vector<series_tree_ref> added;
    for (const char* n : {"3", "1", "2", "2"}) {
        added.push_back(series(n, 100 + static_cast<long>(added.size())));
        series_tree_ref s = added.back();
        ASSERT_EQ(st->add_series(s), 0);
    }
    std::vector<series_tree_class*> expected{added[1].get(), added[3].get(), added[2].get(), added[0].get()};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(st->child_at(static_cast<int32_t>(i)), expected[i]) << i;
    series_tree_ref not_numeric = series("x", 200);
    st->add_series(not_numeric);
    EXPECT_EQ(st->child_at(0), not_numeric.get());
    series_tree_ref duplicate = series("9", 101);
    ASSERT_EQ(st->add_series(duplicate), 0);
    EXPECT_EQ(duplicate.get(), added[1].get());
    EXPECT_EQ(st->get_number_of_children(), 5);
    series_tree_ref out;
    ASSERT_EQ(st->get_series_by_position(out, 4), 0);
    EXPECT_EQ(out.get(), added[0].get());
    EXPECT_EQ(st->get_series_by_ref(out, 999), -1);

    // Display numbers: the halves of a double echo share theirs.
    added[3]->set_display_label("a");
    added[2]->set_display_label("b");
    ASSERT_EQ(st->create_display_series_numbers(), 0);
    std::vector<int32_t> shown;
    for (int32_t i = 0; i < st->get_number_of_children(); ++i)
        shown.push_back(dynamic_cast<series_tree_class*>(st->child_at(i))->get_display_series_number());
    EXPECT_EQ(shown, (std::vector<int32_t>{1, 2, 3, 3, 4}));
    // The series iterator sees them all.
    qdz_dicom_tree_series_iterator it(st.get());
    int count = 0;
    while (it.over()) ++count;
    EXPECT_EQ(count, 5);
}

TEST_P(StudyTreeTest, dicomdir_studies_count_local_references_and_are_complete) {
    RQ_REQUIRE_COMMANDS("dump2dcm", "dcmmkdir");
    ASSERT_EQ(rq_run("mkdir -p '" + dir.file("IMAGES") + "'"), 0);
    write_image(dir.file("IMAGES/IM1"), "1.2.826.0.1.66.1.1");
    ASSERT_EQ(rq_run("rm -f '" + dir.file("IMAGES/IM1.dump") + "'"), 0);
    ASSERT_EQ(rq_run("cd '" + dir.path() + "' && dcmmkdir -q +r +I IMAGES >/dev/null 2>&1"), 0);
    dtk_dicomdir_class dicomdir;
    ASSERT_EQ(dicomdir.read(dir.file("DICOMDIR").c_str()), 0);
    dtk_directory_record_class patient, record;
    ASSERT_EQ(dicomdir.next_root_record(patient), 0);
    ASSERT_EQ(dtk_directory_record_class::over(patient, record), 0);
    study_tree_ref a(new study_tree_class(record, dir.path().c_str(), 0));
    study_tree_ref b(new study_tree_class(record, dir.path().c_str(), 0));
    EXPECT_GE(a->get_study_ref(), -1000000);
    EXPECT_LT(a->get_study_ref(), 0);
    EXPECT_EQ(b->get_study_ref(), a->get_study_ref() + 1);
    EXPECT_EQ(a->get_status_letter(), "N");
    EXPECT_EQ(a->get_series_retrieved(), 1);
    EXPECT_EQ(a->get_fetch_state(), 1);
    ASSERT_EQ(a->get_number_of_children(), 1);
    series_tree_ref s;
    ASSERT_EQ(a->get_first_series(s), 0);
    EXPECT_EQ(s->get_number_of_children(), 1);
    int closed = 0;
    EXPECT_EQ(a->get_open_status(&db_, closed), 0);
    rq_log_capture cap;
    study_tree_ref wrong(new study_tree_class(patient, dir.path().c_str(), 0));
    EXPECT_EQ(wrong->get_number_of_children(), 0);
    EXPECT_TRUE(cap.contains("Only STUDY record types should be provided")) << cap.text();
}

TEST_P(StudyTreeTest, the_open_status_is_cached_for_ninety_seconds) {
    port::fake_clock clock;  // 2023-11-14
    port::clock_override use(&clock);
    struct row {
        const char* date;
        long closed_in_database;
        int after;
        int became_closed;
    } rows[] = {
        {"20231101", 0, 0, 0},
        {"20991231", 0, 1, 0},
        {"20991231", 1700000000, 0, 1},
    };
    for (const row& r : rows) {
        sql("update dare_study set date_time_closed = " + std::to_string(r.closed_in_database) +
            " where study_ref = 12");
        study_tree_ref st = study(12, r.date);
        int closed = -1;
        EXPECT_EQ(st->get_open_status(&db_, closed), 1) << r.date;
        clock.advance(89999);
        EXPECT_EQ(st->get_open_status(&db_, closed), 1) << r.date;
        clock.advance(1);
        EXPECT_EQ(st->get_open_status(&db_, closed), r.after) << r.date;
        EXPECT_EQ(closed, r.became_closed) << r.date;
    }
    // A study already closed never asks again.
    study_tree_ref closed_study = study(12, "20991231");
    closed_study->set_attribute(wk::study.date_time_closed, 5L);
    int closed = 0;
    EXPECT_EQ(closed_study->get_open_status(&db_, closed), 1);
}

TEST_P(StudyTreeTest, zeroed_series_go_except_a_middle_one_with_hidden_images) {
    study_tree_ref st = study(12);
    series_tree_ref first = series("1", 1), middle = series("2", 2), empty = series("3", 3), last = series("4", 4);
    image_tree_ref shown = image("1");
    first->add_image(shown, 0);
    for (series_tree_class* s : {middle.get(), last.get()}) {
        image_tree_ref hidden = image("1");
        hidden->set_hidden(1);
        s->add_image(hidden, 0);
        s->hide_all_images();
    }
    for (series_tree_ref s : {first, middle, empty, last}) st->add_series(s);
    int removed = 0;
    ASSERT_EQ(st->remove_zeroed_series(removed), 0);
    EXPECT_EQ(removed, 1);
    ASSERT_EQ(st->get_number_of_children(), 2);
    EXPECT_EQ(st->child_at(0), first.get());
    EXPECT_EQ(st->child_at(1), middle.get());
    EXPECT_EQ(st->get_number_of_unhidden_series(), 1);
    ASSERT_EQ(st->remove_zeroed_series(removed), 0);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(st->get_number_of_children(), 1);
}

TEST_P(StudyTreeTest, results_and_operator_names_go_through_the_archive) {
    study_tree_ref st = study(12);
    sql("update dare_study set status = 'dictated' where study_ref = 12");
    ASSERT_EQ(st->update_results(&db_), 0);
    EXPECT_EQ(st->get_status_category(), 1);
    ASSERT_EQ(st->modify_operator_name(&db_, "O'Brien; drop table dare_study"), 0);
    EXPECT_EQ(text_of("select operator_name from dare_study where study_ref = 12"), "O'Brien; drop table dare_study");
    EXPECT_STREQ(st->get_study_operator_name(), "O'Brien; drop table dare_study");
    study_tree_ref missing = study(99);
    rq_log_capture cap;
    EXPECT_EQ(missing->update_results(&db_), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": could not find study status in the database"));
    sql("drop table dare_study");
    EXPECT_EQ(st->modify_operator_name(&db_, "X"), -1);
    EXPECT_STREQ(st->get_study_operator_name(), "O'Brien; drop table dare_study");
}

TEST_P(StudyTreeTest, the_broker_host_is_looked_up_once_from_the_stations) {
    sql("update dare_study set department_ref = 3 where study_ref = 12");
    sql("insert into dare_station (station_ref, station_name, department_ref, his_ae_title) values (71, 'CT2', 3, "
        "'HISAE')");
    sql("insert into dare_station (station_ref, station_name, department_ref, his_ae_title) values (72, 'CT9', 3, "
        "'OTHER')");
    sql("insert into qeb_ae (ae_ref, ae_title) values (9, 'HISAE')");
    sql("insert into qeb_service (service_ref, ae_ref, type, protocol, host, port) values (9, 9, 'HIS', 'HTTP', "
        "'broker.test', 80)");
    study_tree_ref st = study(12);
    st->set_attribute(wk::study.station_name, "CT1");
    for (const char* station : {"CT1", "CT2", "O'NEIL"}) {
        series_tree_ref s = series("1", 0, station);
        s->set_attribute(wk::series.station_name, station);
        st->add_series_to_tail(s);
    }
    EXPECT_STREQ(st->get_broker_host(&db_).c_str(), "broker.test");
    sql("update qeb_service set host = 'changed' where service_ref = 9");
    EXPECT_STREQ(st->get_broker_host(&db_).c_str(), "broker.test");

    // Without a station name: empty, and not asked again.
    study_tree_ref unnamed = study(12);
    rq_log_capture cap;
    EXPECT_STREQ(unnamed->get_broker_host(&db_).c_str(), "");
    unnamed->set_attribute(wk::study.station_name, "CT1");
    unnamed->add_series_to_tail(series("1", 0, "u"));
    EXPECT_STREQ(unnamed->get_broker_host(&db_).c_str(), "");
    EXPECT_EQ(cap.text().find(": could not execute statement"), std::string::npos) << cap.text();
}

TEST_P(StudyTreeTest, presentation_states_are_read_once_and_the_newest_is_current) {
    RQ_REQUIRE_COMMANDS("dump2dcm", "dcmpsmk", "dcmodify", "dcmdump");
    const std::string picture = write_image(dir.file("image.dcm"), "1.2.826.0.1.66.9");
    study_tree_ref st = study(12);
    ASSERT_TRUE(st->get_gspss_factory());
    // The last state, the newest, names the image's fourth frame alone.
    struct row {
        const char* date;
        const char* time;
        const char* frame;
    } rows[] = {{"20240101", "120000", ""},
                {"20240102", "080000", ""},
                {"20240102", "090000", ""},
                {"20240102", "090000", ""},
                {"20250101", "000000", "4"}};
    std::vector<std::string> uids;
    for (size_t i = 0; i < 5; ++i) {
        const std::string path = write_state(picture, dir.file("ps" + std::to_string(i) + ".dcm"), rows[i].date,
                                             rows[i].time, rows[i].frame);
        std::string uid;
        rq_run("dcmdump -q +P 0008,0018 '" + path + "' | sed 's/.*\\[\\(.*\\)\\].*/\\1/'", &uid);
        uids.push_back(uid.substr(0, uid.find('\n')));
        st->gspss_objects.push_back(object_at(path, uids.back().c_str()));
    }
    st->gspss_objects.push_back(object_at(dir.file("missing.dcm"), "1.2.826.0.1.66.404"));

    series_tree_ref s = series("1");
    st->add_series_to_tail(s);
    image_tree_ref frame = image("1", 0, "1.2.826.0.1.66.9");
    s->add_image(frame, 0);
    image_tree_ref plain = image("2", 0, "1.2.826.0.1.66.9");
    s->add_image(plain, 0);

    rq_log_capture cap;
    EXPECT_EQ(frame->set_current_gspss(norva_ref_ptr<gspss_class>()), -1);
    EXPECT_TRUE(cap.contains(", must initialize gspss list before setting, try getting first")) << cap.text();
    // Index 3 is frame 4 counted from 1: the newest state names it.
    frame->set_frame_number(3);
    norva_ref_ptr<gspss_class> current;
    ASSERT_EQ(frame->get_current_gspss(current), 0);
    ASSERT_EQ(st->get_gspss_factory()->get_states().size(), 5u);
    ASSERT_TRUE(current);
    EXPECT_EQ(std::string(current->sop_instance_uid.c_str()), uids[4]);
    EXPECT_TRUE(rq_logged(cap, 'E', " : failed to read ddo, instance =  1.2.826.0.1.66.404, skipping this GSPSS object"))
        << cap.text();
    // A single-frame image asks for frame 1: equal date and time, the first
    // of them stays.
    ASSERT_EQ(plain->get_current_gspss(current), 0);
    EXPECT_EQ(std::string(current->sop_instance_uid.c_str()), uids[2]);
    std::vector<norva_ref_ptr<gspss_class>> copied;
    plain->copy_gspss_list(copied);
    EXPECT_EQ(copied.size(), 4u);
    // Read once for the study.
    EXPECT_EQ(st->get_gspss_factory()->get_states().size(), 5u);
    EXPECT_EQ(plain->set_current_gspss(copied[0]), 0);
    ASSERT_EQ(plain->get_current_gspss(current), 0);
    EXPECT_EQ(current.get(), copied[0].get());
    // An image outside a study cannot ask.
    image_tree_ref orphan = image("1");
    EXPECT_EQ(orphan->get_current_gspss(current), -1);
    EXPECT_FALSE(current);
    // A study without states answers at once.
    study_tree_ref without = study(13);
    std::vector<norva_ref_ptr<gspss_class>> none;
    EXPECT_EQ(without->get_gspss_list_for_image_uid(none, "1.2", 1), 0);
    EXPECT_TRUE(none.empty());
}

TEST_P(StudyTreeTest, whole_files_are_read_as_dcmdump_reads_them) {
    RQ_REQUIRE_COMMANDS("dump2dcm", "dcmpsmk", "dcmdump");
    const std::string picture = write_image(dir.file("image.dcm"), "1.2.826.0.1.66.7");
    const std::string state = dir.file("ps.dcm");
    ASSERT_EQ(rq_run("dcmpsmk '" + picture + "' '" + state + "' >/dev/null 2>&1"), 0);
    struct row {
        std::string path;
        const char* syntax;
        uint16_t group, element;
    } rows[] = {
        {picture, "1.2.840.10008.1.2.1", 0x0008, 0x0018},
        {state, "1.2.840.10008.1.2.1", 0x0070, 0x0082},
    };
    for (const row& r : rows) {
        norva_ref_ptr<dicom_base_data_class> data;
        norva_string_class syntax, value;
        ASSERT_EQ(read_image_ddo(object_at(r.path, "1.2"), data, syntax), 0) << r.path;
        EXPECT_EQ(syntax, r.syntax);
        ASSERT_EQ(data->get_string(dicom_string_tag_class(r.group, r.element), value), 0);
        char tag[16];
        std::snprintf(tag, sizeof tag, "%04x,%04x", r.group, r.element);
        std::string expected;
        rq_run("dcmdump -q +P " + std::string(tag) + " '" + r.path + "' | sed 's/.*\\[\\(.*\\)\\].*/\\1/'", &expected);
        EXPECT_EQ(std::string(value.c_str()), expected.substr(0, expected.find('\n')));
    }
    // A bare data set reads as implicit little endian.
    const std::string bare = dir.file("bare.dcm");
    ASSERT_EQ(rq_run("dump2dcm -F +ti '" + dir.file("image.dcm.dump") + "' '" + bare + "' >/dev/null 2>&1"), 0);
    norva_ref_ptr<dicom_base_data_class> data;
    norva_string_class syntax("x"), value;
    rq_log_capture cap;
    ASSERT_EQ(read_image_ddo(object_at(bare, "1.2"), data, syntax), 0);
    EXPECT_EQ(syntax, "");
    ASSERT_EQ(data->get_string(dicom_string_tag_class(0x0008, 0x0018), value), 0);
    EXPECT_EQ(value, "1.2.826.0.1.66.7");
    // Failures.
    EXPECT_EQ(read_image_ddo(image_tree_ref(), data, syntax), -1);
    EXPECT_EQ(read_image_ddo(object_at(dir.file("none"), "1.2"), data, syntax), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": unable to open header file <" + dir.file("none") + ">")) << cap.text();
    // A meta group whose length runs past the end of the file.
    ASSERT_TRUE(rq_write_file(dir.file("cut.dcm"),
                              std::string(128, '\0') + "DICM" + std::string("\x02\x00\x10\x00UI\x40\x00" "1.2", 11)));
    EXPECT_EQ(read_image_ddo(object_at(dir.file("cut.dcm"), "1.2"), data, syntax), -1);
}

TEST_P(StudyTreeTest, structured_reports_are_read_from_the_archive) {
    RQ_REQUIRE_COMMANDS("xml2dsr", "dcmdump");
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report type=\"Basic Text SR\">\n"
        "<sopclass uid=\"1.2.840.10008.5.1.4.1.1.88.11\">BasicTextSRStorage</sopclass>\n<modality>SR</modality>\n"
        "<patient><id>PSR</id><name><first>P</first><last>SR</last></name></patient>\n"
        "<study uid=\"1.2.826.0.1.99\"><date>2024-01-15</date><time>09:30:00</time></study>\n"
        "<series uid=\"1.2.826.0.1.99.0\"><number>1</number></series>\n"
        "<instance uid=\"1.2.826.0.1.99.1\"><number>1</number></instance>\n<document>\n"
        "<completion flag=\"COMPLETE\"></completion>\n<verification flag=\"UNVERIFIED\"></verification>\n"
        "<content>\n<date>2024-01-15</date>\n<time>09:30:00</time>\n<container flag=\"SEPARATE\">\n"
        "<concept><value>121070</value><scheme><designator>DCM</designator></scheme><meaning>Findings</meaning>"
        "</concept>\n</container>\n</content>\n</document>\n</report>\n";
    ASSERT_TRUE(rq_write_file(dir.file("sr.xml"), xml));
    ASSERT_EQ(rq_run("xml2dsr '" + dir.file("sr.xml") + "' '" + dir.file("00000005.dcm") + "' >/dev/null 2>&1"), 0);
    sql("insert into dare_series (series_ref, study_ref, series_uid, modality, series_number) values (41, 12, "
        "'1.2.826.0.1.99.0', 'SR', '2')");
    sql("insert into dare_object (object_ref, series_ref, study_ref, sop_instance_uid, image_number) values (51, 41, "
        "12, '1.2.826.0.1.99.1', '1')");
    sql("insert into dare_object_detail (object_ref, rows) values (51, 0)");
    sql("insert into voz_volume (volume_ref, ae_ref, volume_type) values (1, 1, 'C')");
    sql("insert into voz_cache_volume (volume_ref, dir_name, open_flag) values (1, '" + dir.path() + "', 'T')");
    sql("insert into voz_location (location_ref, object_ref, volume_ref, ordinal, visible) values (1, 51, 1, 5, 'T')");
    qeb_clear_domain_local_cache();
    norva_ref_ptr<norva_kavro_multiclient_class> opener(new norva_kavro_multiclient_class(&db_, 1));
    study_tree_ref st = study(12);
    st->sr_documents.push_back(norva_ref_ptr<dicom_base_data_class>(new dicom_base_data_class(2, 0)));
    ASSERT_EQ(st->retrieve_sr_ddo_objects(&db_, opener.get(), 1), 0);
    ASSERT_EQ(st->sr_documents.size(), 1u);
    norva_string_class value;
    ASSERT_EQ(st->sr_documents[0]->get_string(dicom_string_tag_class(0x0040, 0xa491), value), 0);
    EXPECT_EQ(value, "COMPLETE");
    study_tree_ref without = study(13);
    ASSERT_EQ(without->retrieve_sr_ddo_objects(&db_, opener.get(), 1), 0);
    EXPECT_TRUE(without->sr_documents.empty());
    // An SR whose file is gone stops the retrieval.
    ASSERT_EQ(rq_run("rm '" + dir.file("00000005.dcm") + "'"), 0);
    study_tree_ref again = study(12);
    rq_log_capture cap;
    EXPECT_EQ(again->retrieve_sr_ddo_objects(&db_, opener.get(), 1), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', " : could not read image header")) << cap.text();
}

INSTANTIATE_TEST_SUITE_P(Databases, StudyTreeTest, ::testing::Values("sqlite", "pg"));
