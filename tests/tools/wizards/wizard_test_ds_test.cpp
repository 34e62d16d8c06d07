// test_ds and wizutil on the two-screen model: events, keys and bitmaps
// through the display hooks, and the visible widgets' tokens.
#include "tools/wizards/wizard_test_ds.h"

#include <sys/stat.h>
#include <unistd.h>

#include "port/core/paths.h"
#include "tests/tools/wizards/wizard_data_fixture.h"

namespace wizard_test {
namespace {

// Runs Tcl scripts against the two-screen model and compares the returned text, the error wording
// and what the display hooks were given. A test puts lambdas into the wizard display hooks, sends
// scripts through command(), then reads the vectors those lambdas filled. The lambdas hold
// references to locals of the test, so they may be called only while its body runs. The widgets
// and studies come from the fixture's model, which the token and context tests change before they
// ask about it.
class TestDsTest : public data_commands_test {
protected:
    // One string carries both outcomes, so a single comparison covers success and failure. The
    // last error is emptied first, otherwise a message left by an earlier script could be reported
    // for this one. If the script fails without setting it, the interpreter's own result follows
    // the "error: " prefix.
    std::string command(const std::string& script) {
        master_->set_last_error("");
        int rc = 0;
        const std::string result = eval(script, &rc);
        return rc == TCL_OK ? result : "error: " + (last_error().empty() ? result : last_error());
    }
};

TEST_P(TestDsTest, mouse_events_reach_the_handlers_cell_by_cell) {
    std::vector<std::string> seen;
    wizard_display_hooks& h = get_wizard_display_hooks();
    h.handle_left_up_image = [&](int32_t, int32_t x, int32_t y, int32_t cell) {
        seen.push_back("lup " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(cell));
        return 1;
    };
    h.handle_mouse_wheel_image = [&](int32_t, int32_t x, int32_t y, int32_t, int32_t extra, int32_t amount) {
        seen.push_back("wheel " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(extra) + " " +
                       std::to_string(amount));
        return 1;
    };
    // WE,0,0,1 stands for two cells, so the handler runs twice with the same point.
    EXPECT_EQ(command("test_ds mouse lup WE,0,0,1 10 20"), "");
    // The subcommand and the action may be shortened. The text x4 is accepted and arrives as 0.
    // The amount -120 is typed before the extra value 7, while the hook receives extra first.
    EXPECT_EQ(command("test_ds mo wh {WI,1,0,0,1} 3 x4 -120 7"), "");
    // The cells have no canvas windows: their value is -1.
    EXPECT_EQ(seen, (std::vector<std::string>{"lup 10 20 -1", "lup 10 20 -1", "wheel 3 0 7 -120"}));
    EXPECT_EQ(command("test_ds mouse lup {MI1 WI,0,9,0,0} 1 2"),
              "error: Unable to get any widget images from the given token(s)");
    // Only the first 33 characters are compared, which leaves the rest of the message open.
    EXPECT_EQ(command("test_ds mouse l WE,0,0,1 1 2").substr(0, 33), "error: ambiguous mouse_action \"l\"");
    EXPECT_EQ(command("test_ds mouse lup WE,0,0,1 1"),
              "error: wrong # args: should be \"test_ds mouse lup WE,0,0,1 x_val y_val [delta]\"");
    // Still the three calls from above: none of the failing commands reached a handler.
    EXPECT_EQ(seen.size(), 3u);
}

TEST_P(TestDsTest, keys_are_clamped_and_sent_as_asked) {
    std::vector<std::string> keys;
    get_wizard_display_hooks().send_key_event = [&](int32_t vk, int32_t up) {
        keys.push_back(std::to_string(vk) + (up ? "u" : "d"));
    };
    // Codes are held to 1..254, so 300 becomes 254 and 0 becomes 1. With no action named, a press
    // and then a release are sent.
    EXPECT_EQ(command("test_ds key 300"), "");
    EXPECT_EQ(command("test_ds key 0"), "");
    // "up d u" gives one press followed by one release: neither the repeat nor the typed order
    // carries through.
    EXPECT_EQ(command("test_ds key 65 up d u"), "");
    EXPECT_EQ(keys, (std::vector<std::string>{"254d", "254u", "1d", "1u", "65d", "65u"}));
    keys.clear();
    EXPECT_EQ(command("test_ds key 65 sideways").substr(0, 30), "error: bad action \"sideways\": ");
    // The bad action is found before a key is sent.
    EXPECT_TRUE(keys.empty());
}

TEST_P(TestDsTest, bitmaps_are_numbered_and_kept_below_their_folder) {
    rq_temp_dir root;
    port::set_root_folder(root.path());
    std::vector<std::string> written;
    wizard_display_hooks& h = get_wizard_display_hooks();
    h.get_image_display_widget = [](const widget_image_ref&) { return 0; };
    h.write_image_canvas_to_bmp_file = [&](const widget_image_ref&, const norva_wide_string_class& file) {
        written.push_back(file.text().str());
        // Fails the second write only, and only for names with "fail" in them, so a failure falls
        // between writes that succeed. The count depends on written being emptied before the
        // command.
        return written.size() == 2 && written.back().find("fail") != std::string::npos ? -1 : 0;
    };
    // The first cell gets the name as typed, and later ones get 1, 2, 3 before the dot. In a.b/c
    // that dot is in the folder part, giving a1.b/c.
    EXPECT_EQ(command("test_ds dump_bitmap WE,0,0,0 shot.bmp"), "shot.bmp shot1.bmp");
    EXPECT_EQ(command("test_ds dump_bitmap WT,1,0 a.b/c"), "a.b/c a1.b/c a2.b/c a3.b/c");
    // The hook gets the full Windows path, although the command answers with the names as typed.
    EXPECT_EQ(written.front(), "C:\\zelto\\wizard_output\\shot.bmp");
    EXPECT_EQ(written.size(), 6u);
    // A failed write is no success: every cell is tried, then the error.
    written.clear();
    EXPECT_EQ(command("test_ds dump_bitmap WT,0,0 fail.bmp"), "error: Unable to write bitmap file: fail1.bmp");
    EXPECT_EQ(written.size(), 4u);

    written.clear();
    const std::string folder = port::map_path("C:\\zelto\\wizard_output");
    ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
    // The link makes out/x.bmp lead outside the folder without any parent step in its text, so
    // comparing the text alone would not catch it.
    ASSERT_EQ(symlink("/tmp", (folder + "/out").c_str()), 0);
    for (const char* bad : {"../x.bmp", "/tmp/x.bmp", "C:\\x.bmp", "a\\..\\..\\x.bmp", "out/x.bmp"})
        EXPECT_EQ(command(std::string("test_ds dump_bitmap WI,0,0,0,0 {") + bad + "}"),
                  std::string("error: Bitmap files are written below C:\\zelto\\wizard_output only: ") + bad);
    EXPECT_TRUE(written.empty());
    // Two dots inside a name are no parent step.
    EXPECT_EQ(command("test_ds dump_bitmap WI,0,0,0,0 fine..bmp"), "fine..bmp");
    // The root folder setting outlives this test's locals, so it is cleared for the tests that
    // follow.
    port::set_root_folder("");
}

TEST_P(TestDsTest, visible_widgets_count_the_invisible_ones) {
    // Screen 1: study 1 (cells full), study 0 from image 1 (its second cell
    // empty), study 1 past its images (invisible), study 0 again.
    model_->add_study_widget(1, 0, 2, 1);
    model_->add_study_widget(1, 1, 2, 5);
    model_->add_study_widget(1, 0, 1, 0);
    // WT,1,2 is invisible and left out, yet the next widget keeps its index 3. The argument 9
    // gives screen 1 only, while "all" puts screen 0 in front.
    EXPECT_EQ(command("wizutil visible_studies 9"), "WT,1,0 WT,1,1 WT,1,3");
    EXPECT_EQ(command("wizutil visible_studies all"), "WT,0,0 WT,1,0 WT,1,1 WT,1,3");
    for (const char* nothing : {"0", "abc", "WT,0,0", "-2", "extended"})
        EXPECT_EQ(command(std::string("wizutil visible_studies ") + nothing), "") << nothing;
    EXPECT_EQ(command("wizutil visible_series WT,1,2 2"),
              "WE,1,0,0 WE,1,0,1 WE,1,1,0 WE,1,1,1 WE,1,3,0 WE,1,3,1");
    // In WT,1,1 the second cell of both series is empty, so each gives only its cell 0. WE,0,0,1
    // gives both of its cells.
    EXPECT_EQ(command("wizutil visible_images {WT,1,1 WE,0,0,1}"), "WI,1,1,0,0 WI,1,1,1,0 WI,0,0,1,0 WI,0,0,1,1");
    EXPECT_EQ(command("wizutil visible_images"), "error: wrong # args: should be \"wizutil visible_images source_handles ...\"");
}

TEST_P(TestDsTest, names_context_redisplay_and_run_kinds) {
    EXPECT_EQ(command("wizutil wizutil_subcommands"),
              "wizutil_subcommands wizard_subcommands put_info_subcommands get_info_subcommands test_ds_subcommands "
              "redisplay select_as_context visible_images visible_series visible_studies");
    // The two counts pin the size of the subcommand tables and change whenever a subcommand is
    // added or removed.
    EXPECT_EQ(command("llength [wizutil get_info_subcommands]"), "131");
    EXPECT_EQ(command("llength [wizutil put_info_subcommands]"), "123");
    EXPECT_EQ(command("lindex [wizutil put_info_sub] 0"), "version");
    EXPECT_EQ(command("wizutil test_ds"), "mouse key dump_bitmap");
    EXPECT_EQ(command("wizutil wizard_subcommands"), "");

    EXPECT_EQ(command("wizutil select_as_context WI,1,0,1,0"), "");
    study_tree_ref study;
    series_tree_ref series;
    image_tree_ref image;
    master_->get_last_clicked(study, series, image);
    // Widget 0 of screen 1 shows study 1, and the token's series 1 and cell 0 lead to s1e1i0.
    EXPECT_EQ(model_->names[image.get()], "s1e1i0");
    EXPECT_EQ(command("wizutil select_as_context [lindex [get_studies all] 0]"), "");
    master_->get_last_clicked(study, series, image);
    EXPECT_EQ(study.get(), model_->studies[0].get());
    EXPECT_EQ(command("wizutil select_as_context MT0"), "error: Error getting dicom study from given token.");
    EXPECT_EQ(command("wizutil select_as_context XT,51,0,0"), "");

    std::vector<std::string> shown;
    get_wizard_display_hooks().redisplay_widget_study = [&](const widget_study_ref& s, int32_t value) {
        shown.push_back(model_->names[s.get()] + ":" + std::to_string(value));
        return 0;
    };
    model_->selected = model_->study_widgets[1];
    EXPECT_EQ(command("wizutil redisplay"), "");
    // One redisplay calls the hook twice for the selected widget, both times with the value 1.
    EXPECT_EQ(shown, (std::vector<std::string>{"w1:1", "w1:1"}));
    get_wizard_display_hooks().redisplay_widget_study = [](const widget_study_ref&, int32_t) { return -1; };
    EXPECT_EQ(command("wizutil redisplay"), "error: Unable to redisplay study");

    norva_string_class result;
    // In the study setup mode test_ds and visible_images are refused, while listing subcommand
    // names is allowed. The parse mode accepts even unknown subcommands.
    EXPECT_NE(master_->run_script("test_ds key 65", result, RUN_STUDY_SETUP, nullptr, 0), 0);
    EXPECT_EQ(last_error(), "Cannot execute this action in the current wizard evaluation mode. Command: test_ds key 65");
    EXPECT_NE(master_->run_script("wizutil visible_images all", result, RUN_STUDY_SETUP, nullptr, 0), 0);
    EXPECT_EQ(master_->run_script("wizutil nonsense; test_ds nonsense", result, RUN_PARSE, nullptr, 0), 0);
    EXPECT_EQ(master_->run_script("wizutil get_info_subcommands", result, RUN_STUDY_SETUP, nullptr, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Databases, TestDsTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace wizard_test
