// A study's caption layout by modality, maker and station, and its
// ultrasound diagram series.
#include <string>
#include <vector>

#include "markup/captions/demographics.h"
#include "study/study_tree.h"
#include "tests/study/study_nodes_fixture.h"

namespace study_nodes {
namespace {

// Runs the caption layout tests against a seeded database. Two stores outlive a single study:
// caption_quadrant_cache, with its station memo and its layouts, and the domain's local cache. The
// tests change station records and layouts through sql(), so both stores are emptied around each
// test, and within a test wherever a fresh read is wanted.
class CaptionLayoutTest : public StudyNodesTest {
protected:
    void SetUp() override {
        StudyNodesTest::SetUp();
        // A skip or fatal failure inside the base SetUp returns only from that function, so it has
        // to be tested for here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        caption_quadrant_cache.clear();
        qeb_clear_domain_local_cache();
    }
    // Empties the caches while the base fixture is still up, then tears it down, the reverse of
    // SetUp. Layouts read from this test's tables would otherwise be served to the next test.
    void TearDown() override {
        caption_quadrant_cache.clear();
        qeb_clear_domain_local_cache();
        StudyNodesTest::TearDown();
    }
    // Builds a study in memory with one series. Modality and manufacturer sit on the series, the
    // station on the study. An empty station leaves the attribute unset, so no station lookup can
    // override the default layout.
    static study_tree_ref make_study(const char* station, const char* modality, const char* manufacturer) {
        qdz_object_class row;
        row.set_attribute(wk::study.study_ref, 1L);
        if (*station) row.set_attribute_by_name("study", "station_name", station);
        study_tree_ref st(new study_tree_class(row));
        series_tree_ref s = series("1");
        s->set_attribute_by_name("series", "modality", modality);
        s->set_attribute_by_name("series", "manufacturer", manufacturer);
        st->add_series_to_tail(s);
        return st;
    }
};

TEST_P(CaptionLayoutTest, default_layout_follows_modality_and_maker) {
    struct row {
        const char* modality;
        const char* manufacturer;
        const char* expected;
    } rows[] = {
        {"ct", "ge", "CT_GE_LAYOUT"},   {"CT", "Acme", "DEFAULT_CT_LAYOUT"},   {"MR", "GE", "MR_GE_LAYOUT"},
        {"MR", "", "DEFAULT_MR_LAYOUT"}, {"CR", "brek", "DEFAULT_CR_BREK_LAYOUT"}, {"CR", "GE", "DEFAULT_CR_LAYOUT"},
        {"NM", "GE", "DEFAULT_NM_LAYOUT"}, {"US", "", "DEFAULT_US_LAYOUT"},    {"XA", "GE", "GENERIC_LAYOUT"},
    };
    // Case does not matter: "ct" with "ge" gives CT_GE_LAYOUT. A maker without a layout of its own
    // falls back to the modality's default, as "CT" with "Acme" does, and a modality without one,
    // such as XA, to GENERIC_LAYOUT.
    for (const row& r : rows) {
        study_tree_ref st = make_study("", r.modality, r.manufacturer);
        rq_log_capture cap;
        EXPECT_EQ(st->load_caption_quadrant_layout(&db_), 0);
        EXPECT_TRUE(rq_logged(cap, 'E', std::string("using default layout of ") + r.expected)) << cap.text();
    }
    // The seeded generic layout, quadrants counted from 0.
    study_tree_ref st = make_study("", "XA", "");
    ASSERT_EQ(st->load_caption_quadrant_layout(&db_), 0);
    EXPECT_EQ(st->caption_layout->get_number_of_items(), 4);
    EXPECT_EQ(st->caption_layout->get_number_of_rows(0), 2);
    EXPECT_EQ(st->caption_layout->get_number_of_rows(3), 1);

    // A station whose record names no layout keeps the default, and so does
    // one whose record cannot be read.
    sql("update dare_station set demog_layout_name = null");
    // Quadrants are numbered from 1 in the table and from 0 in the loaded layout, so this row in
    // quadrant 2 is the one get_number_of_rows(1) finds below.
    sql("insert into dare_demog_layout_field values ('DEFAULT_CR_BREK_LAYOUT', 'T', 2, 8, 32, 1, 1, '', '', 'DA', "
        "'', '', 0)");
    qeb_clear_domain_local_cache();
    // The readable pass has to come first, because the dropped table stays gone for the rest of
    // the test. Both caches are emptied in each pass so that the second cannot live on what the
    // first read.
    for (int broken : {0, 1}) {
        if (broken) sql("drop table dare_archive_destination");
        qeb_clear_domain_local_cache();
        caption_quadrant_cache.clear();
        study_tree_ref cr = make_study(broken ? "ELSEWHERE" : "NOWHERE", "CR", "BREK");
        rq_log_capture cap;
        ASSERT_EQ(cr->load_caption_quadrant_layout(&db_), 0);
        EXPECT_EQ(cr->caption_layout->get_number_of_items(), 1);
        EXPECT_EQ(cr->caption_layout->get_number_of_rows(1), 1);
        // Both passes return 0 with the default layout; the log line is the only thing that tells
        // an unreadable station record from one that names no layout.
        EXPECT_EQ(cap.contains(": failed to get station parameters, code is "), broken == 1) << cap.text();
    }
}

TEST_P(CaptionLayoutTest, station_layouts_are_remembered_for_two_stations_and_layouts_cached) {
    // The doubled quote stores the name O'NEIL, so the layout is found only if the loader copes
    // with a quote in the name. ST1 has no record made for it here and still gets this layout
    // through the DEFAULT station.
    sql("update dare_station set demog_layout_name = 'O''NEIL' where station_name = 'DEFAULT'");
    sql("insert into dare_demog_layout_field values ('O''NEIL', 'T', 3, 16, 16, 1, 1, '', '', 'PN', '', '', 2)");
    // This row is marked 'F' where the one above has 'T', and it does not count: the loaded layout
    // has one item, not two.
    sql("insert into dare_demog_layout_field values ('O''NEIL', 'F', 3, 16, 32, 1, 1, '', '', 'LO', '', '', 0)");
    qeb_clear_domain_local_cache();

    study_tree_ref a = make_study("ST1", "CT", "");
    ASSERT_EQ(a->load_caption_quadrant_layout(&db_), 0);
    ASSERT_EQ(a->caption_layout->get_number_of_items(), 1);
    EXPECT_EQ(a->caption_layout->get_number_of_rows(2), 1);
    // Loaded once: a second call reads nothing.
    sql("drop table dare_demog_layout_field");
    // The table stays dropped from here on, so a later load can succeed only with a layout that is
    // already in memory.
    EXPECT_EQ(a->load_caption_quadrant_layout(&db_), 0);

    // The same station again comes from the memo, the layout from the cache.
    sql("update dare_station set demog_layout_name = 'CHANGED'");
    qeb_clear_domain_local_cache();
    // The lower-case name has to match the memo entry of "ST1". Reading the station again would
    // give CHANGED, whose layout can no longer be loaded, so a result of 0 shows that both the
    // name and the layout were remembered.
    study_tree_ref b = make_study("st1", "CT", "");
    ASSERT_EQ(b->load_caption_quadrant_layout(&db_), 0);
    EXPECT_EQ(b->caption_layout->get_number_of_items(), 1);

    // Two more stations push the first out of the memo.
    for (const char* station : {"ST2", "ST3"}) {
        // These stations are not in the memo, so their record is read and gives CHANGED. That
        // layout is not cached and its table is gone, hence the database failure.
        study_tree_ref s = make_study(station, "CT", "");
        EXPECT_EQ(s->load_caption_quadrant_layout(&db_), STUDY_DATABASE_FAILURE) << station;
    }
    norva_string_class name;
    // The memo has room for two stations: ST2 and ST3 fill it and ST1 is out. The name is
    // remembered even though loading its layout failed, as the hit for ST3 shows.
    EXPECT_EQ(caption_quadrant_cache.find_in_memo("", "", "ST1", name), -1);
    ASSERT_EQ(caption_quadrant_cache.find_in_memo("", "", "ST3", name), 0);
    EXPECT_EQ(std::string(name.c_str()), "CHANGED");
}

TEST_P(CaptionLayoutTest, the_diagram_series_is_set_aside) {
    study_tree_ref st = study(1);
    // The last two descriptions differ only in case. One series at most is set aside: of three
    // children two remain, and the one taken is the earlier of the two.
    for (const char* description : {"Abdomen", "ultrasound diagram series", "Ultrasound Diagram Series"}) {
        series_tree_ref s = series("1");
        s->set_attribute_by_name("series", "series_description", description);
        st->add_series_to_tail(s);
    }
    ASSERT_EQ(st->manage_diagrams(), 0);
    EXPECT_EQ(st->get_number_of_children(), 2);
    ASSERT_TRUE(st->diagram_series);
    EXPECT_EQ(std::string(st->diagram_series->get_series_description()), "ultrasound diagram series");

    // One capture covers both failures below, a study without series and one whose only series is
    // no diagram. Both return -1, so the log lines tell them apart.
    rq_log_capture cap;
    study_tree_ref plain = study(2);
    EXPECT_EQ(plain->manage_diagrams(), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": could not get first series")) << cap.text();
    plain->add_series_to_tail(series("1"));
    EXPECT_EQ(plain->manage_diagrams(), -1);
    EXPECT_TRUE(cap.contains(": could not find a diagram series")) << cap.text();
    EXPECT_FALSE(plain->diagram_series);
}

// Runs each TEST_P above once per database kind.
INSTANTIATE_TEST_SUITE_P(Databases, CaptionLayoutTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace study_nodes
