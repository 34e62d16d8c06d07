// Snapshots and bookmarks of the two-study patient on the four screens of
// real widgets: the document written from the widgets and views and read
// back into navigation states, the snapshot rows on both databases, the
// bookmark files under the root folder (compared canonically by xmllint),
// and hostile files and user ids refused.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "display/controller/snapshots.h"
#include "port/core/paths.h"
#include "tests/display/controller/screens_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace controller_test {
namespace {

class SnapshotTest : public screens_test {
protected:
    void SetUp() override {
        screens_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        the_image_controller() = c_.get();
        c_->set_user_id("smith");
        // The database instances run side by side: each keeps its bookmark
        // files under a root of its own.
        port::set_root_folder(root_.path());
    }
    void TearDown() override {
        port::set_root_folder("");
        the_image_controller() = nullptr;
        screens_test::TearDown();
    }
    rq_temp_dir root_;
    // The scene with a window on A's first image and a rotation on B's,
    // and A's second series paged to its image 2 on screen 0.
    void build_state() {
        build_scene(STUDY_MODE_TWO_SCREENS);
        image_tree_ref image;
        series_tree_ref series;
        a_->get_series_by_position(series, 0);
        series->get_image_by_position(image, 0);
        image->set_displayable_image_attributes(new displayable_image_attributes(400, 40, 400, 40, 1, 0.5f, 0, 0));
        b_->get_series_by_position(series, 0);
        series->get_image_by_position(image, 0);
        image->set_rotation(3);
        static_cast<series_view_controller_class*>(views_[0]->get_children()[1].get())->first_image_position[0] = 2;
        for (const study_tree_ref& study : {a_, b_})
            for (int32_t i = 0; study->get_series_by_position(series, i) == 0 && series; ++i)
                series->set_attribute(wk::series.series_uid, ("2." + std::to_string(series->get_series_ref())).c_str());
    }
    // The rows as the database's own client prints them.
    std::string rows(const std::string& columns) {
        return outside_query("select " + columns + " from norva_display_snapshot order by snapshot_name");
    }
};

TEST_P(SnapshotTest, a_snapshot_saves_lists_and_reads_back_its_positions) {
    build_state();
    snapshot_ref saved(new snapshot_class("O'NEIL's"));
    ASSERT_EQ(saved->take_patient_snapshot(SNAPSHOT_CONTENT_WINDOWS | SNAPSHOT_CONTENT_GEOMETRY), 0);
    EXPECT_FALSE(saved->is_rond());
    EXPECT_NEAR(double(saved->get_expire_time()), double(snapshot_expiry_from_days(30)), 5.0);
    norva_string_class xml;
    ASSERT_EQ(saved->get_xml(xml), 0);
    EXPECT_NE(std::string(xml.c_str()).find("window_width=\"400\""), std::string::npos) << xml.c_str();
    EXPECT_NE(std::string(xml.c_str()).find("rotation=\"3\""), std::string::npos);
    ASSERT_EQ(saved->save_snapshot_to_database(&db_), 0);
    // Saved again: still one row per name and user.
    ASSERT_EQ(saved->save_snapshot_to_database(&db_), 0);
    EXPECT_EQ(rows("snapshot_name, user_id, rond_flag"), "O'NEIL's|smith|F\n");
    // A failed insert keeps the stored row.
    refuse_inserts("norva_display_snapshot", "new.expire_time = 7");
    saved->set_expire_time(7);
    EXPECT_EQ(saved->save_snapshot_to_database(&db_), -1);
    saved->set_expire_time(snapshot_expiry_from_days(30));
    EXPECT_EQ(rows("snapshot_name, user_id, rond_flag"), "O'NEIL's|smith|F\n");
    snapshot_ref rounds(new snapshot_class("rounds"));
    rounds->set_rond_flag('T');
    ASSERT_EQ(rounds->take_patient_snapshot(0), 0);
    ASSERT_EQ(rounds->save_snapshot_to_database(&db_), 0);
    // Content flag 0 keeps layout and positions only.
    ASSERT_EQ(rounds->get_xml(xml), 0);
    EXPECT_EQ(std::string(xml.c_str()).find("window_width"), std::string::npos);

    snapshot_class lister("");
    std::vector<std::string> names = {"stale"};
    ASSERT_EQ(lister.load_snapshot_from_database(names, &db_), 0);
    EXPECT_EQ(names, std::vector<std::string>({"O'NEIL's"}));

    snapshot_ref read(new snapshot_class("O'NEIL's"));
    ASSERT_EQ(read->load_snapshot_from_database(&db_), 0);
    norva_string_class read_xml, saved_xml;
    read->get_xml(read_xml);
    saved->get_xml(saved_xml);
    EXPECT_STREQ(read_xml.c_str(), saved_xml.c_str());
    EXPECT_NEAR(double(read->get_expire_time()), double(saved->get_expire_time()), 5.0);
    EXPECT_NE(read->get_expire_time(), 7);
    snapshot_navigate_ref nav;
    EXPECT_EQ(read->get_navigate_data("nobody", nav), -1);
    ASSERT_EQ(read->get_navigate_data("123A", nav), 0);
    EXPECT_EQ(read->get_current_navigate_data().get(), nav.get());
    int32_t position = 9;
    EXPECT_EQ(nav->get_study_position("1.42", position), 0);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(nav->get_study_position(2, 0, position), 0);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(nav->get_first_series_position("1.41", position), 0);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(nav->get_first_image_position("2.411", position), 0);
    EXPECT_EQ(position, 2);
    EXPECT_EQ(nav->get_screen_format(3), k_format);
    EXPECT_EQ(nav->get_study_mode(4), STUDY_MODE_TWO_SCREENS);
    EXPECT_EQ(nav->get_screens_covered(), 4);
    // Items it does not hold.
    EXPECT_EQ(nav->get_study_position("1.99", position), -1);
    EXPECT_EQ(position, -1);
    EXPECT_EQ(nav->get_study_position(0, 1, position), -1);
    EXPECT_EQ(nav->get_first_image_position("no series", position), -1);

    // Another user sees none of them; a name not stored is not read.
    snapshot_class other("O'NEIL's");
    other.set_user_id("jones");
    EXPECT_EQ(other.load_snapshot_from_database(names, &db_), 0);
    EXPECT_TRUE(names.empty());
    rq_log_capture cap;
    EXPECT_EQ(other.load_snapshot_from_database(&db_), -1);
    EXPECT_TRUE(cap.contains("none stored"));
    EXPECT_EQ(other.save_snapshot_to_database(nullptr), -1);

    // The show: the engine follows the first patient's state, the controller
    // shows that patient.
    engine_->calls.clear();
    ASSERT_EQ(read->take_snapshot(), 0);
    EXPECT_EQ(engine_->calls, std::vector<std::string>({"set_bookmark"}));
    EXPECT_EQ(engine_->bookmarks, std::vector<const void*>({nav.get()}));
    EXPECT_EQ(c_->displays, std::vector<std::string>({"patient 0"}));
    snapshot_class empty("empty");
    EXPECT_EQ(empty.take_snapshot(), -1);
    EXPECT_TRUE(cap.contains(":no patients in worklist"));
}

TEST_P(SnapshotTest, navigation_lowers_modes_and_fills_screens_from_below) {
    rq_temp_dir dir;
    auto state = [&](const std::string& body) {
        const std::string path = dir.file("state.bmk");
        EXPECT_TRUE(rq_write_file(path, "<snapshot><patient id=\"P1\" study_mode=\"2\">" + body +
                                            "</patient></snapshot>"));
        bookmark_ref b(new bookmark_class(path.c_str(), 1));
        snapshot_navigate_ref nav;
        if (b->has_document()) b->get_navigate_data("P1", nav);
        return nav;
    };
    snapshot_navigate_ref nav =
        state("<screen number=\"0\" series_mode=\"1\" format=\"7\"/><screen number=\"2\" series_mode=\"2\" format=\"5\"/>");
    ASSERT_TRUE(nav);
    EXPECT_EQ(nav->get_study_mode(4), 2);
    EXPECT_EQ(nav->get_study_mode(3), 1);
    EXPECT_EQ(nav->get_study_mode(1), 0);
    EXPECT_EQ(nav->get_screen_format(1), 7);
    EXPECT_EQ(nav->get_series_mode(1), 1);
    EXPECT_EQ(nav->get_screen_format(3), 5);
    EXPECT_EQ(nav->get_series_mode(3), 2);
    EXPECT_EQ(nav->get_screens_covered(), 3);
    nav = state("");
    ASSERT_TRUE(nav);
    EXPECT_EQ(nav->get_screen_format(2), 0);
    EXPECT_EQ(nav->get_screens_covered(), 1);
    // Values out of range refuse the whole document.
    rq_log_capture cap;
    for (const char* bad : {"<screen number=\"4\" series_mode=\"0\" format=\"1\"/>",
                            "<screen number=\"0\" series_mode=\"3\" format=\"1\"/>",
                            "<screen number=\"0\" series_mode=\"0\" format=\"-1\"/>",
                            "<screen number=\"0\" series_mode=\"0\" format=\"1\"><slot number=\"99\" study_uid=\"1\"/></screen>",
                            "<study uid=\"1\" position=\"-2\"/>",
                            "<study uid=\"1\" position=\"0\"><series uid=\"2\" first_image=\"x\"/></study>"})
        EXPECT_FALSE(state(bad)) << bad;
    EXPECT_TRUE(cap.contains("out of range"));
}

TEST_P(SnapshotTest, expiry_days_convert_both_ways) {
    const int64_t now = 1700000000;
    EXPECT_EQ(snapshot_expiry_from_days(30, now), now + 30 * 86400);
    const std::pair<int64_t, int32_t> cases[] = {{1, 1}, {86399, 1}, {86400, 2}, {-5000, 1}, {30 * 86400, 31}};
    for (const auto& c : cases) EXPECT_EQ(snapshot_days_remaining(now + c.first, now), c.second) << c.first;
}

TEST_P(SnapshotTest, bookmarks_write_read_back_and_refuse_bad_users_and_files) {
    RQ_REQUIRE_COMMANDS("xmllint");
    build_state();
    bookmark_dialog_class dialog;
    ASSERT_EQ(c_->get_bookmark_saved(), 0);
    // A bookmark names the patient: its folders and file are the user's
    // alone, whatever the umask.
    const mode_t umask_before = ::umask(0);
    ASSERT_EQ(dialog.save_bookmark("Chest, prior", ""), 0);
    ::umask(umask_before);
    const std::string folder = port::root_folder() + "/zelto/bookmarks/smith/";
    const std::string path = folder + "Chest prior.bmk";
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    for (const std::string& made : {port::root_folder() + "/zelto", port::root_folder() + "/zelto/bookmarks", folder}) {
        ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
    }
    EXPECT_EQ(c_->get_bookmark_saved(), 1);
    EXPECT_EQ(dialog.get_count(), 1);
    // The file holds the patient's document: canonical forms equal.
    patient_tree_ref patient;
    ASSERT_EQ(c_->get_current_patient(patient), 0);
    norva_string_class xml;
    ASSERT_EQ(snapshot_patient_xml(*c_, patient, SNAPSHOT_CONTENT_WINDOWS | SNAPSHOT_CONTENT_GEOMETRY, xml), 0);
    rq_temp_dir dir;
    ASSERT_TRUE(rq_write_file(dir.file("expected.xml"), xml.c_str()));
    std::string ours, expected;
    ASSERT_EQ(rq_run("xmllint --c14n '" + path + "'", &ours), 0);
    ASSERT_EQ(rq_run("xmllint --c14n '" + dir.file("expected.xml") + "'", &expected), 0);
    EXPECT_EQ(ours, expected);
    EXPECT_NE(ours.find("123A"), std::string::npos);

    // The same name again replaces the entry; the folder reads back one. A
    // link planted at the name the file is first written under is not
    // written through.
    ASSERT_TRUE(rq_write_file(dir.file("victim"), "untouched"));
    ASSERT_EQ(::symlink(dir.file("victim").c_str(), (path + ".part").c_str()), 0);
    ASSERT_EQ(dialog.save_bookmark("Chest, prior", ""), 0);
    EXPECT_EQ(rq_read_file(dir.file("victim")), "untouched");
    EXPECT_NE(::lstat((path + ".part").c_str(), &st), 0);
    EXPECT_EQ(dialog.get_count(), 1);
    bookmark_dialog_class reader;
    ASSERT_EQ(reader.load_bookmarks("smith"), 0);
    ASSERT_EQ(reader.get_count(), 1);
    norva_string_class name;
    reader.get_bookmarks().front()->get_name(name);
    EXPECT_STREQ(name.c_str(), "Chest prior");
    snapshot_navigate_ref nav;
    ASSERT_EQ(reader.get_bookmarks().front()->get_navigate_data("123A", nav), 0);
    int32_t position = -1;
    EXPECT_EQ(nav->get_study_position("1.42", position), 0);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(reader.clear_bookmarks(), 0);
    EXPECT_EQ(reader.get_count(), 0);

    // Refused users write nothing.
    rq_log_capture cap;
    for (const char* user : {"../x", "a/b", "..", "", "tab\there"}) {
        c_->set_user_id(user);
        EXPECT_EQ(dialog.save_bookmark("Chest, prior", ""), -1) << user;
        EXPECT_EQ(reader.load_bookmarks(user), -1) << user;
    }
    EXPECT_NE(::stat((port::root_folder() + "/zelto/bookmarks/x").c_str(), &st), 0);
    EXPECT_NE(::stat((port::root_folder() + "/zelto/x").c_str(), &st), 0);
    EXPECT_TRUE(cap.contains("refusing the user id"));
    // A name with nothing left after filtering, and a folder that cannot
    // be made, are refused and keep the old file.
    c_->set_user_id("smith");
    EXPECT_EQ(dialog.save_bookmark(",;", ""), -1);
    ASSERT_TRUE(rq_write_file(dir.file("plain"), "x"));
    EXPECT_EQ(dialog.save_bookmark("Chest, prior", (dir.file("plain") + "/sub").c_str()), -1);
    EXPECT_TRUE(cap.contains("unable to open the bookmark files"));
    EXPECT_EQ(::stat(path.c_str(), &st), 0);

    // Hostile files: too large, not XML, a document type with an entity,
    // no snapshot, values out of range.
    const std::string big(BOOKMARK_MAX_BYTES + 1, ' ');
    const std::pair<const char*, std::string> files[] = {
        {"big.bmk", "<snapshot>" + big + "</snapshot>"},
        {"text.bmk", "not xml at all"},
        {"entity.bmk", "<!DOCTYPE snapshot [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><snapshot>&e;</snapshot>"},
        {"other.bmk", "<other/>"},
        {"range.bmk", "<snapshot><patient id=\"P\" study_mode=\"7\"/></snapshot>"},
    };
    for (const auto& f : files) {
        ASSERT_TRUE(rq_write_file(dir.file(f.first), f.second));
        bookmark_ref b(new bookmark_class(dir.file(f.first).c_str(), 1));
        EXPECT_EQ(b->has_document(), 0) << f.first;
        EXPECT_TRUE(b->get_patients().empty()) << f.first;
    }
    bookmark_ref missing(new bookmark_class(dir.file("none.bmk").c_str(), 1));
    EXPECT_EQ(missing->has_document(), 0);
    EXPECT_TRUE(cap.contains("is larger than 8 MiB"));
}

INSTANTIATE_TEST_SUITE_P(Databases, SnapshotTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace controller_test
