// A series' changes: what each gather hands over along the walk (hidden and
// scout images included), the new image order and tab stops written to the
// archive, and one magnification for all but smoothly rotated images.
#include "tests/study/study_nodes_fixture.h"
#include "tests/support/statement_log.h"

using namespace study_nodes;

namespace {
// The helpers share one numbering: image n from numbered() and row n from objects() both have
// object ref 500 + n and UID 1.2.9.n, and both belong to series 21. Change one side and the other
// has to follow.
class SeriesChangesTest : public StudyNodesTest {
protected:
    // Images numbered 1..n with object refs 501.. and UIDs 1.2.9.<n>.
    static series_tree_ref numbered(int n, std::vector<image_tree_ref>& images) {
        series_tree_ref s = series("1", 21, "1.2.3");
        for (int i = 1; i <= n; ++i) {
            const std::string number = std::to_string(i), uid = "1.2.9." + number;
            images.push_back(image(number.c_str(), 500 + i, uid.c_str()));
            s->add_image_to_tail(images.back());
        }
        return s;
    }
    static std::vector<std::string> gathered(const series_image_list& list) {
        std::vector<std::string> out;
        for (const image_tree_ref& i : list) out.push_back(i->get_image_number());
        return out;
    }
    // The archive's image numbers of the objects 501.., as text.
    void objects(const std::vector<const char*>& numbers) {
        for (size_t i = 0; i < numbers.size(); ++i)
            sql("insert into dare_object (object_ref, series_ref, study_ref, sop_instance_uid, image_number) values (" +
                std::to_string(501 + i) + ", 21, 12, '1.2.9." + std::to_string(i + 1) + "', " +
                rq_sql_literal(numbers[i]) + ")");
    }
};
}  // namespace

TEST_P(SeriesChangesTest, each_gather_hands_over_the_images_of_its_change_in_walk_order) {
    using gather = int (series_tree_class::*)(series_image_list&);
    // Each row pairs a gather with one change that it must notice. The geometry and markup gathers
    // come twice, since either of two flags is enough for them.
    struct row {
        const char* what;
        gather step;
        std::function<void(image_tree_class&)> change;
    } rows[] = {
        {"window level", &series_tree_class::gather_all_changed_window_level_lists,
         [](image_tree_class& i) { i.set_window_level_changed(1); }},
        {"geometry", &series_tree_class::gather_all_changed_geometry_lists,
         [](image_tree_class& i) { i.get_shared_info()->geometry_changed = 1; }},
        {"smooth rotation", &series_tree_class::gather_all_changed_geometry_lists,
         [](image_tree_class& i) { i.get_shared_info()->smooth_rotation_changed = 1; }},
        {"calibration", &series_tree_class::gather_all_changed_image_user_calibration_lists,
         [](image_tree_class& i) { i.set_user_calibration_changed(1); }},
        {"markup", &series_tree_class::gather_all_changed_markup_lists,
         [](image_tree_class& i) { i.set_markup_changed(1); }},
        {"collimation", &series_tree_class::gather_all_changed_markup_lists,
         [](image_tree_class& i) { i.set_collimation_changed(1); }},
        {"implant", &series_tree_class::gather_all_changed_implant_lists,
         [](image_tree_class& i) { i.set_implant_changed(1); }},
        {"tab stop", &series_tree_class::gather_all_changed_tabstop_lists,
         [](image_tree_class& i) { i.set_tabstop(1); }},
        {"hidden state", &series_tree_class::gather_all_changed_hidden_images,
         [](image_tree_class& i) { i.set_hidden(1); }},
        {"selection", &series_tree_class::gather_all_selected_images, [](image_tree_class& i) { i.set_selected(); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<image_tree_ref> images;
        series_tree_ref s = numbered(4, images);
        // Image 4 is hidden: the walk reaches it after the children.
        s->remove_image(images[3]);
        s->add_hidden_image(images[3]);
        // Image 4 is changed first and image 2 second, against the walk, so the expected 2, 4 can
        // come only from the walk and not from the order of the changes.
        for (int i : {3, 1}) r.change(*images[i]);
        // A flag of 2 is no change: only 1 counts.
        if (std::string(r.what) == "window level") images[0]->set_window_level_changed(2);
        // Image 3 is in the list beforehand, though unchanged, and must still be first afterwards:
        // a gather appends to the caller's list and does not clear it.
        series_image_list out{images[2]};
        ASSERT_EQ((s.get()->*r.step)(out), 0);
        EXPECT_EQ(gathered(out), (std::vector<std::string>{"3", "2", "4"}));
    }
    // A series without images fails each gather with the line.
    series_tree_ref empty = series("2");
    series_image_list out;
    rq_log_capture cap;
    // An empty series is an error here, unlike a series whose images carry no change, which gives
    // 0 and an empty list.
    EXPECT_EQ(empty->gather_all_changed_hidden_images(out), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "series_tree_class::gather_all_changed_hidden_images: could not get first image"));
    EXPECT_EQ(empty->gather_all_images(out, 2), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "series_tree::gather_all_images: could not get first image"));
}

TEST_P(SeriesChangesTest, steps_scouts_and_a_changed_scout_alone) {
    std::vector<image_tree_ref> images;
    series_tree_ref s = numbered(5, images);
    series_image_list out;
    // The second argument is the stride from the first image: 2 over images 1 to 5 takes 1, 3 and
    // 5.
    ASSERT_EQ(s->gather_all_images(out, 2), 0);
    EXPECT_EQ(gathered(out), (std::vector<std::string>{"1", "3", "5"}));
    out.clear();
    // A stride of 0 takes all five images instead of failing or standing still on the first.
    ASSERT_EQ(s->gather_all_images(out, 0), 0);
    EXPECT_EQ(out.size(), 5u);

    rq_log_capture cap;
    out.clear();
    // Having no scouts returns -1 like a failure, but with a 'D' line rather than an 'E' line,
    // since many series have none.
    EXPECT_EQ(s->gather_all_scout_images(out), -1);
    EXPECT_TRUE(rq_logged(cap, 'D',
                          "series_tree::gather_all_scout_images: could not get first scout image.  Series probably "
                          "does not have any scout images."));
    // Only a scout changed its window: the scout alone is handed over.
    s->add_scout_image(image("S1", 601, "1.2.9.99"));
    s->add_scout_image(image("S2", 602, "1.2.9.98"));
    s->scout_list[1]->set_window_level_changed(1);
    out.clear();
    ASSERT_EQ(s->gather_all_changed_window_level_lists(out), 0);
    EXPECT_EQ(gathered(out), std::vector<std::string>{"S2"});
    out.clear();
    ASSERT_EQ(s->gather_all_scout_images(out), 0);
    EXPECT_EQ(gathered(out), (std::vector<std::string>{"S1", "S2"}));
}

// The number written is the image's place in the walk, counted from 1, and the old number is
// compared with it by value. For 1, 3, 2 the second image has 3 and gets 2, the third has 2 and
// gets 3, and the first is left alone. "02" in second place already equals 2 and keeps its text;
// an empty number in third place becomes 3.
TEST_P(SeriesChangesTest, the_new_order_is_written_where_a_number_differs) {
    struct row {
        const char* what;
        std::vector<const char*> numbers;
        std::vector<std::string> updates;  // the bound numbers, in order
        const char* stored;                // the archive's numbers afterwards
    } rows[] = {
        {"1, 3, 2", {"1", "3", "2"}, {"2", "3"}, "1\n2\n3\n"},
        {"in order", {"1", "2", "3"}, {}, "1\n2\n3\n"},
        {"leading zero and empty", {"1", "02", ""}, {"3"}, "1\n02\n3\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // objects() inserts the same refs for each row of the table, so those of the row before
        // have to go first.
        sql("delete from dare_object where object_ref > 500");
        objects(r.numbers);
        series_tree_ref s = series("1", 21, "1.2.3");
        for (size_t i = 0; i < r.numbers.size(); ++i)
            s->add_image_to_tail(image(r.numbers[i], static_cast<long>(501 + i), ""));
        s->set_reordered(1);
        // The save runs on the log's database so that its updates can be counted. Only their
        // number is compared; the stored column shows which values arrived.
        rq_statement_log log(GetParam(), db_);
        ASSERT_EQ(s->save_reordered_info(log.database()), 0);
        EXPECT_EQ(log.beginning("update dare_object").size(), r.updates.size());
        // The mark is taken back after a successful save even when, as in the row already in
        // order, no update was needed.
        EXPECT_EQ(s->get_reordered(), 0);
        EXPECT_EQ(outside_query("select image_number from dare_object where object_ref > 500 order by object_ref"),
                  r.stored);
        // The numbers in memory stay as they were.
        EXPECT_STREQ(dynamic_cast<image_tree_class*>(s->child_at(1))->get_image_number(), r.numbers[1]);
    }
    // A failing update ends the walk with the line; earlier updates stay.
    sql("delete from dare_object where object_ref > 500");
    // Both images are out of place: 501 should go from 2 to 1 and 502 from 1 to 2, so the refused
    // update is the second of the two.
    objects({"2", "1"});
    series_tree_ref s = series("1", 21, "1.2.3");
    s->add_image_to_tail(image("2", 501, ""));
    s->add_image_to_tail(image("1", 502, ""));
    s->set_reordered(1);
    refuse_updates("dare_object", "old.object_ref = 502");
    rq_log_capture cap;
    EXPECT_EQ(s->save_reordered_info(&db_), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "series_tree_class::save_reordered_info: could not execute statement"));
    EXPECT_EQ(s->get_reordered(), 1);
    // 501 has its new 1 and 502 its old 1, so the archive holds a repeated number after a save
    // that fails halfway.
    EXPECT_EQ(outside_query("select image_number from dare_object where object_ref > 500 order by object_ref"),
              "1\n1\n");
}

TEST_P(SeriesChangesTest, changed_tab_stops_are_stored_and_a_failure_gives_its_code) {
    objects({"1", "2", "3"});
    std::vector<image_tree_ref> images;
    series_tree_ref s = numbered(3, images);
    images[0]->set_tabstop(1);
    images[2]->set_tabstop(1);
    rq_statement_log log(GetParam(), db_);
    ASSERT_EQ(s->save_tabstop_info(log.database()), 0);
    EXPECT_EQ(log.beginning("update dare_object").size(), 2u);
    EXPECT_EQ(outside_query("select object_ref, norva_has_tabstop from dare_object where object_ref > 500 order by "
                            "object_ref"),
              "501|T\n502|\n503|T\n");
    // A successful save brings the stored tab stop up to date. The two values then agree, and the
    // gather that follows finds no change left.
    EXPECT_EQ(images[2]->get_stored_tabstop(), 1);
    series_image_list left;
    ASSERT_EQ(s->gather_all_changed_tabstop_lists(left), 0);
    EXPECT_TRUE(left.empty());

    // A fresh change is needed before the tables go, or the save would have no update to fail on.
    images[1]->set_tabstop(1);
    sql("drop table dare_object_document");
    sql("drop table dare_object");
    rq_log_capture cap;
    // Here the caller gets the database code, not the -1 that save_reordered_info returns for a
    // refused update.
    EXPECT_EQ(s->save_tabstop_info(&db_), STUDY_DATABASE_FAILURE);
    EXPECT_TRUE(rq_logged(cap, 'E',
                          "series_tree_class::save_tabstop_info: failed to save new tabstop information, code is 22004"));
}

TEST_P(SeriesChangesTest, magnification_reaches_every_image_but_smoothly_rotated_ones) {
    std::vector<image_tree_ref> images;
    series_tree_ref s = numbered(3, images);
    // Image 3 moves from the children to the hidden list, to show that magnification covers hidden
    // images too. The vector keeps hold of it for the check below.
    s->remove_image(images[2]);
    s->add_hidden_image(images[2]);
    images[1]->set_smooth_rotation_on(1);
    ASSERT_EQ(s->magnify_series(1, 2.5f, 10.0f, 20.0f), 0);
    for (int i = 0; i < 3; ++i) {
        norva_ref_ptr<displayable_image_class> d;
        // After magnify_series a displayable for the format exists for images 1 and 3. For the
        // smoothly rotated image 2 the lookup fails, which shows that it was passed over and not
        // just given another level.
        const int found = images[i]->get_displayable_by_screen_format(d, 1);
        if (i == 1) {
            EXPECT_NE(found, 0);
            continue;
        }
        ASSERT_EQ(found, 0) << i;
        float level = 0;
        d->get_magnification_level(level);
        EXPECT_FLOAT_EQ(level, 2.5f) << i;
    }
    rq_log_capture cap;
    EXPECT_EQ(series("2")->magnify_series(1, 2.0f, 0, 0), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "series_tree_class::magnify_series: could not get next image"));
}

INSTANTIATE_TEST_SUITE_P(Databases, SeriesChangesTest, ::testing::Values("sqlite", "pg"));
