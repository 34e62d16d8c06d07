// A study's changes: gathers over its series (images, or the series whose
// tab stops or order changed), the hidden states saved, and the windows
// written one update per group of images sharing window and inversion,
// with the inversion's audit events.
#include <algorithm>

#include "tests/study/study_nodes_fixture.h"
#include "tests/support/statement_log.h"

using namespace study_nodes;

namespace {
// Builds small studies in memory alongside matching dare_object rows, marks changes on chosen
// images, then checks what the gathers return, what the saves write and what they log. Tree and
// table are tied by object reference alone, so both must use the same numbers for a save to reach
// a row. The window tests first gather the changed images and hand that list to the save, while
// the hidden-state save finds its images itself. Each test runs once on sqlite and once on pg.
class StudyChangesTest : public StudyNodesTest {
protected:
    // A study of two series of n images each (object refs 501.., 601..),
    // with their rows.
    study_tree_ref two_series(int n) {
        study_tree_ref st = study(12);
        for (int s = 0; s < 2; ++s) {
            series_tree_ref se = series(std::to_string(s + 1).c_str(), 21 + s, ("1.2.3." + std::to_string(s)).c_str());
            for (int i = 1; i <= n; ++i) {
                // References run on from 501 in the first series and 601 in the second: s = 1, i =
                // 3 gives 603. The tests' expected values rely on this, and n must stay at 100 or
                // below to keep the ranges apart.
                const long ref = 501 + 100 * s + i - 1;
                se->add_image_to_tail(image(std::to_string(i).c_str(), ref, ("1.2.9." + std::to_string(ref)).c_str()));
                // The saves are updates, so a row has to exist beforehand; it starts as not
                // hidden, in step with the new image node.
                sql("insert into dare_object (object_ref, series_ref, study_ref, image_number, is_hidden) values (" +
                    std::to_string(ref) + ", " + std::to_string(21 + s) + ", 12, '" + std::to_string(i) + "', 'F')");
            }
            st->add_series_to_tail(se);
        }
        return st;
    }
    // Both indexes count from 0, so (1, 2) is the second series' third image, 603. Nothing checks
    // the range or the cast, so the caller must pass places that exist.
    static image_tree_class& at(study_tree_class& st, int series, int index) {
        return *dynamic_cast<image_tree_class*>(st.child_at(series)->child_at(index));
    }
    // A window-level record: window and inversion, stored as 40/400 and not inverted.
    static void window(image_tree_class& image, int32_t width, int32_t centre, int32_t inverted) {
        image.set_displayable_image_attributes(
            new displayable_image_attributes(width, centre, 400, 40, -1.0f, -1.0f, inverted, 0));
        // The tests do nothing beyond this helper to make an image count as changed. Every window
        // they pass differs from the stored one, which is why the gather then returns all of them.
        image.check_attribute_changed_enum_for_window_level();
    }
};
}  // namespace

TEST_P(StudyChangesTest, gathers_walk_the_series_and_some_return_series) {
    study_tree_ref st = two_series(3);
    at(*st, 0, 1).set_window_level_changed(1);
    at(*st, 1, 2).set_window_level_changed(1);
    series_image_list images;
    ASSERT_EQ(st->gather_all_changed_window_level_lists(images), 0);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0]->get_image_object_ref(), 502);
    EXPECT_EQ(images[1]->get_image_object_ref(), 603);
    images.clear();
    // The limit counts per series, not per study: two from each of the two series of three gives
    // 4.
    ASSERT_EQ(st->gather_all_images(images, 2), 0);
    EXPECT_EQ(images.size(), 4u);

    // One marked image is enough to return its whole series, whereas the reorder mark below sits
    // on the series itself.
    at(*st, 1, 0).set_tabstop(1);
    dynamic_cast<series_tree_class*>(st->child_at(0))->set_reordered(1);
    std::vector<series_tree_ref> series_list;
    ASSERT_EQ(st->gather_all_changed_tabstop_lists(series_list), 0);
    ASSERT_EQ(series_list.size(), 1u);
    EXPECT_EQ(series_list[0]->get_series_ref(), 22);
    series_list.clear();
    ASSERT_EQ(st->gather_all_changed_reorder_lists(series_list), 0);
    ASSERT_EQ(series_list.size(), 1u);
    EXPECT_EQ(series_list[0]->get_series_ref(), 21);
    series_list.clear();
    ASSERT_EQ(st->gather_all_series(series_list), 0);
    EXPECT_EQ(series_list.size(), 2u);

    // An empty series fails its step; a study without series fails at once.
    st->add_series_to_tail(series("3", 23));
    // The two failures log different messages: here the third series has no images, so the gather
    // returns -1 although the first two could supply some; study 13 has no series to start from.
    rq_log_capture cap;
    images.clear();
    EXPECT_EQ(st->gather_all_selected_images(images), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "study_tree_class::gather_all_selected_images: could not gather all selected images"));
    EXPECT_EQ(study(13)->gather_all_changed_markup_lists(images), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "study_tree_class::gather_all_changed_markup_lists: could not get first series"));
}

TEST_P(StudyChangesTest, changed_hidden_states_are_saved) {
    study_tree_ref st = two_series(2);
    at(*st, 0, 1).set_hidden(1);
    at(*st, 1, 0).set_hidden(1);
    // This sets the state the image already has, so it is no change: the save reports 2 images,
    // not 3.
    at(*st, 1, 1).set_hidden(0);
    rq_log_capture cap;
    ASSERT_EQ(st->save_all_changed_hidden_images(&db_), 0);
    EXPECT_TRUE(rq_logged(cap, 'D', "study_tree_class::save_all_changed_hidden_images: saved is_hidden changes for 2 images"));
    EXPECT_EQ(outside_query("select object_ref from dare_object where is_hidden = 'T' order by object_ref"),
              "502\n601\n");
    // A successful save also takes back the changed marks, so a second gather finds nothing.
    series_image_list left;
    ASSERT_EQ(st->gather_all_changed_hidden_images(left), 0);
    EXPECT_TRUE(left.empty());
    sql("drop table dare_object_document");
    sql("drop table dare_object");
    // A fresh change is needed, as the save above left none pending; with the table gone, its
    // update must fail.
    at(*st, 0, 0).set_hidden(1);
    EXPECT_EQ(st->save_all_changed_hidden_images(&db_), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "study_tree_class::save_all_changed_hidden_images: could not save is_hidden"));
}

TEST_P(StudyChangesTest, one_update_writes_each_group_of_one_window_and_inversion) {
    struct row {
        const char* what;
        // Per image of the two series of ten: width, centre, inverted.
        std::function<void(image_tree_class&, int)> set;
        // One update is expected per distinct combination of width, centre and inversion, however
        // many images share it.
        size_t updates;
        const char* stored;  // distinct width|centre|invert rows
        // One audit event is expected per image saved as inverted, not per update: ten inverted
        // images in one update make 10.
        int events;
    } rows[] = {
        {"one window", [](image_tree_class& i, int) { window(i, 350, 50, 0); }, 1, "350|50|F|20\n", 0},
        {"mixed inversion", [](image_tree_class& i, int n) { window(i, 350, 50, n % 2); }, 2,
         "350|50|F|10\n350|50|T|10\n", 10},
        {"two windows, inverted", [](image_tree_class& i, int n) { window(i, n < 10 ? 300 : 500, 60, 1); }, 2,
         "300|60|T|10\n500|60|T|10\n", 20},
    };
    study_get_services().current_user = "RADIOLOGIST";
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Every case builds the same references again, so the old rows must go first; clearing the
        // events keeps each case's count its own.
        sql("delete from dare_object where object_ref > 500");
        sql("delete from qeb_event");
        study_tree_ref st = two_series(10);
        for (int n = 0; n < 20; ++n) r.set(at(*st, n / 10, n % 10), n);
        series_image_list changed;
        ASSERT_EQ(st->gather_all_changed_window_level_lists(changed), 0);
        ASSERT_EQ(changed.size(), 20u);
        // Only statements sent through the log's own database are recorded, hence log.database()
        // in the save instead of db_.
        rq_statement_log log(GetParam(), db_);
        ASSERT_EQ(st->save_window_level_list(log.database(), changed), 0);
        const std::vector<std::string> updates = log.beginning("update dare_object");
        // Both placeholder styles are counted so that the check holds on either database. Three
        // markers come on top of the references: one group of twenty gives 23, two groups of ten
        // give 13 each.
        ASSERT_EQ(updates.size(), r.updates);
        // Each names its group's references: ten or twenty markers.
        const size_t markers = std::count(updates[0].begin(), updates[0].end(), '?') +
                               std::count(updates[0].begin(), updates[0].end(), '$');
        EXPECT_EQ(markers, 3 + 20 / r.updates) << updates[0];
        EXPECT_EQ(outside_query("select norva_window_width, norva_window_center, norva_invert, count(*) from "
                                "dare_object where object_ref > 500 group by norva_window_width, "
                                "norva_window_center, norva_invert order by 1, 3"),
                  r.stored);
        EXPECT_EQ(outside_query("select count(*) from qeb_event where event_type = 'IMAGE_INVERT_SAVED' and "
                                "object_type = 'IMAGE' and event_class = 'AUDIT'"),
                  std::to_string(r.events) + "\n");
    }
    // Only the last case's events remain here, and it inverts every image, so 601 has exactly one,
    // identified by the image's SOP instance UID.
    EXPECT_EQ(outside_query("select identifier from qeb_event where object_ref = 601"), "1.2.9.601\n");
}

TEST_P(StudyChangesTest, ratio_images_take_their_window_from_a_table_and_failures_stop_the_save) {
    study_tree_ref st = two_series(2);
    // n = 3 is image 602, the only one given 999/99; the other three share 350/50 and form one
    // group across both series.
    for (int n = 0; n < 4; ++n) window(at(*st, n / 2, n % 2), n == 3 ? 999 : 350, n == 3 ? 99 : 50, 0);
    // The first image's table serves the ratio image without one, which
    // starts a group of its own.
    norva_ref_ptr<presentation_lut_class> table(new presentation_lut_class(12));
    at(*st, 0, 0).set_presentation_lut(table);
    at(*st, 1, 1).get_displayable_image_attributes()->set_width_fraction(0.5f);
    at(*st, 1, 1).get_displayable_image_attributes()->set_centre_fraction(0.5f);
    at(*st, 1, 1).get_displayable_image_attributes()->set_apply_fractions(1);
    series_image_list changed;
    ASSERT_EQ(st->gather_all_changed_window_level_lists(changed), 0);
    // A missing user is logged as an error but does not fail the save, which still returns 0 and
    // writes the windows.
    study_get_services().current_user = norva_string_class();
    rq_log_capture cap;
    ASSERT_EQ(st->save_window_level_list(&db_, changed), 0);
    // Fractions of 0.5 come out as 2048 for width and centre, replacing the 999 and 99 set above,
    // on the image itself as well as in its row.
    EXPECT_EQ(at(*st, 1, 1).get_displayable_image_attributes()->get_window_width(), 2048);
    EXPECT_EQ(at(*st, 1, 1).get_displayable_image_attributes()->get_window_center(), 2048);
    EXPECT_EQ(outside_query("select object_ref, norva_window_width, norva_window_center from dare_object where "
                            "object_ref in (601, 602) order by object_ref"),
              "601|350|50\n602|2048|2048\n");
    EXPECT_TRUE(rq_logged(cap, 'E',
                          "study_tree_class::save_window_level_list: Current user name is null, can't set user id to "
                          "the database "));
    EXPECT_TRUE(rq_logged(cap, 'D', "study_tree_class::save_window_level_list: list of common image refs is :(501,502,601) win width 350 win center 50"));
    // An empty list counts as success, not as a failure.
    EXPECT_EQ(st->save_window_level_list(&db_, series_image_list()), 0);

    // Refusing a single row is enough to fail the update of its whole group, so the message names
    // all three references.
    refuse_updates("dare_object", "old.object_ref = 601");
    cap.clear();
    // The same list can be saved again without a new gather, because the save works from the
    // images it is handed.
    EXPECT_EQ(st->save_window_level_list(&db_, changed), -1);
    EXPECT_TRUE(rq_logged(cap, 'E',
                          "study_tree_class::save_window_level_list: could not set window width 350 for image ref in "
                          "(501,502,601)"));
}

INSTANTIATE_TEST_SUITE_P(Databases, StudyChangesTest, ::testing::Values("sqlite", "pg"));
