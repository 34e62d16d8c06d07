// The summary series window over real widgets (the modes' fixture, both
// databases): one tray per base screen (a paired screen's clicks reach the
// first screen's tray), a click adds only an image of the tray's study and
// only with the right, the stop makes each tray the study's summary series,
// and the slider's stored step sizes the thumbnails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "display/canvas/image_canvas.h"
#include "display/controller/summary_images.h"
#include "shell/seam/access_control.h"
#include "tests/support/log_capture.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/dialogs/summary_series_dialog_nt.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/thumbnail_cache.h"

namespace summary_series_test {
namespace {
namespace wk = qdz_well_known;

// Every right but the summary series'.
class no_summary_right : public rq_all_rights {
public:
    // The call itself succeeds and returns 0; the refusal lies in the word, which is 0 for the
    // summary series' feature. Other features go to the base class. The null check comes first
    // because strcmp may not be given a null name.
    int get_feature_word(norva_database_class* db, const char* level, const char* feature, int32_t* word) override {
        const char* summary = access_control_base_class::feature_of_mode(SUMMARY_SERIES_MODE);
        if (summary && std::strcmp(feature, summary) == 0) {
            *word = 0;
            return 0;
        }
        return rq_all_rights::get_feature_word(db, level, feature, word);
    }
};

class summary_series : public modes_test::modes_test {
protected:
    void SetUp() override {
        modes_test::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function only, so it has
        // to be checked here before a_ and b_ are used.
        if (IsSkipped() || HasFatalFailure()) return;
        // Stored window records set the trays' thumbnail size, so one left from another test would
        // change the result.
        get_window_positions().clear();
        // Thumbnails as flat grey pictures: the trays' own faces are their tests'.
        thumbnail_hooks& h = get_thumbnail_hooks();
        // Both hooks hand out a blank bitmap of the size asked for and report success with 0. The
        // screen's device context is borrowed just to make a compatible bitmap and is released at
        // once.
        h.make = [](const image_tree_ref&, int32_t w, int32_t hh, port::win::HBITMAP& out,
                    port::win::HPALETTE& palette) {
            port::win::HDC screen = port::win::GetDC(port::win::HWND());
            out = port::win::CreateCompatibleBitmap(screen, w, hh);
            port::win::ReleaseDC(port::win::HWND(), screen);
            palette = port::win::HPALETTE();
            return 0;
        };
        h.frame = [](port::win::HBITMAP, port::win::HBITMAP& out, int32_t, int32_t, int32_t w, int32_t hh) {
            port::win::HDC screen = port::win::GetDC(port::win::HWND());
            out = port::win::CreateCompatibleBitmap(screen, w, hh);
            port::win::ReleaseDC(port::win::HWND(), screen);
            return 0;
        };
        // The counter runs on across both studies, so no image of a shares a UID with one of b.
        // Marks and summary copies are matched by UID, and a repeated one would point at two
        // images.
        int n = 0;
        for (const study_tree_ref& study : {a_, b_})
            for (int32_t s = 0; s < study->get_number_of_children(); ++s)
                for (int32_t i = 0; i < study->child_at(s)->get_number_of_children(); ++i)
                    static_cast<image_tree_class*>(study->child_at(s)->child_at(i))
                        ->set_attribute(wk::object.sop_instance_uid, ("1.41.9." + std::to_string(++n)).c_str());
        ASSERT_EQ(make_summary_series_dialog(port::afx::CWnd::FromHandle(parent_)), 0);
        controller_mode_skeleton_class* made = nullptr;
        ASSERT_EQ(the_controller_mode_map()->get_controller_mode_dialog(SUMMARY_SERIES_FEATURE, 1, made), 1);
        // The map hands out a base class pointer. The cast gives null if the dialog is of another
        // class, and the ASSERT then ends SetUp before any test uses it.
        dialog_ = dynamic_cast<summary_series_dialog_class_nt*>(made);
        ASSERT_NE(dialog_, nullptr);
        changes_.reset(new seam_test::recorder("changes", &changes_log_, {summary_series_changed_message}));
        ASSERT_TRUE(changes_->make());
        ASSERT_EQ(changes_->register_with_router(), 0);
        // Keeps the first word of each change message, which the tests compare with study refs. A
        // message without words is kept as -1, so it cannot pass unnoticed.
        changes_->on_message = [this](uint32_t, shell_word* w, int n) {
            changed_.push_back(n > 0 ? static_cast<int32_t>(w[0]) : -1);
        };
    }
    // The recorder goes first, as its callback writes into this fixture. The window positions,
    // thumbnail hooks and monitor type are shared beyond the fixture and are put back for the next
    // test. Deleting a null dialog_ does nothing, so this also holds after a SetUp that stopped
    // early.
    void TearDown() override {
        changes_.reset();
        delete dialog_;
        dialog_ = nullptr;
        get_window_positions().clear();
        get_thumbnail_hooks() = thumbnail_hooks();
        get_display_station().config().monitor_type = MONITOR_TYPE_STANDARD;
        modes_test::TearDown();
    }
    // Tells a screen without a tray, -1, from an empty tray, 0.
    int32_t tray_count(int32_t screen) {
        image_tray_dialog_class* tray = dialog_->tray(screen);
        return tray ? tray->get_image_tray().GetItemCount() : -1;
    }
    bool marked(const widget_image_ref& c) {
        return c && c->canvas_of() && c->canvas_of()->canvas_is_marker_shown(SUMMARY_SERIES_MARKER);
    }
    // Gives -1 when the study has no summary series and 0 when it has an empty one.
    int32_t summary_count(const study_tree_ref& study) {
        series_tree_ref summary;
        return study->get_summary_series(summary) == 0 && summary ? summary->get_number_of_children() : -1;
    }

    summary_series_dialog_class_nt* dialog_ = nullptr;
    std::unique_ptr<seam_test::recorder> changes_;
    std::vector<std::string> changes_log_;
    std::vector<int32_t> changed_;
};

TEST_P(summary_series, a_paired_screen_fills_its_base_screens_tray_and_the_stop_commits_it) {
    ASSERT_EQ(dialog_->start_mode(SUMMARY_SERIES_MODE), 0);
    // Screens 0 and 1 show a, 2 and 3 show b (whose last series of two is
    // its summary series): a tray on each base screen.
    ASSERT_NE(dialog_->tray(0), nullptr);
    EXPECT_TRUE(dialog_->tray(0)->IsWindowVisible());
    EXPECT_EQ(dialog_->tray(1), nullptr);
    EXPECT_EQ(dialog_->tray_study_ref(0), a_->get_study_ref());
    EXPECT_EQ(dialog_->tray_study_ref(1), -1);
    EXPECT_EQ(tray_count(0), 0);

    // One cell from each of a's two screens. Both clicks must end up in screen 0's tray, which
    // makes its count 2.
    const widget_image_ref paired = cell(1, 0, 0, 0), own = cell(0, 0, 1, 0);
    EXPECT_EQ(dialog_->image_left_up(1, 1, paired->get_uid()), 1);
    EXPECT_EQ(dialog_->image_left_up(1, 1, own->get_uid()), 1);
    ASSERT_EQ(tray_count(0), 2);
    EXPECT_TRUE(marked(paired));
    EXPECT_TRUE(marked(own));
    // An item's text is the series number, " : " and the image number. Row 0 is the first image
    // clicked.
    EXPECT_STREQ(dialog_->tray(0)->get_image_tray().GetItemText(0, 0).GetString(),
                 (std::string(a_->child_at(0)->get_string_attribute(wk::series.series_number)) + " : " +
                  image_of(paired)->get_image_number())
                     .c_str());

    // Emptied here so that the entries looked for below can only come from the stop.
    event_words_.clear();
    engine_->calls.clear();
    ASSERT_EQ(dialog_->stop_mode(), 0);
    ASSERT_EQ(summary_count(a_), 2);
    series_tree_ref summary;
    ASSERT_EQ(a_->get_summary_series(summary), 0);
    // The series keeps the tray's order: its first copy refers to the first cell clicked.
    EXPECT_STREQ(static_cast<image_tree_class*>(summary->child_at(0))
                     ->get_string_attribute(wk::object.original_sop_instance_uid),
                 image_of(paired)->get_image_sop_instance_uid());
    EXPECT_EQ(summary_count(b_), 2) << "b's tray held its summary series";
    const std::string a_ref = std::to_string(a_->get_study_ref());
    EXPECT_NE(std::find(event_words_.begin(), event_words_.end(), "1198 " + a_ref + " 67"), event_words_.end());
    // The stop announces both trays' studies in screen order, b too, although its count stays at
    // 2.
    EXPECT_EQ(changed_, (std::vector<int32_t>{static_cast<int32_t>(a_->get_study_ref()),
                                              static_cast<int32_t>(b_->get_study_ref())}));
    EXPECT_NE(std::find(engine_->calls.begin(), engine_->calls.end(), "redisplay_widget_study 0 0"),
              engine_->calls.end());
    EXPECT_FALSE(marked(paired));
    // The stop hides the tray but does not delete it, so tray(0) can still be asked.
    EXPECT_FALSE(dialog_->tray(0)->IsWindowVisible());

    // Started again, the tray lists the committed two; emptied, the stop
    // takes the series away.
    ASSERT_EQ(dialog_->start_mode(SUMMARY_SERIES_MODE), 0);
    ASSERT_EQ(tray_count(0), 2);
    EXPECT_TRUE(marked(paired));
    // An empty tray at the stop removes the series altogether, so the count is -1 and not 0.
    dialog_->tray(0)->get_image_tray().DeleteAllItems();
    ASSERT_EQ(dialog_->stop_mode(), 0);
    EXPECT_EQ(summary_count(a_), -1);
}

TEST_P(summary_series, a_click_adds_nothing_without_the_right_or_for_another_study) {
    ASSERT_EQ(dialog_->start_mode(SUMMARY_SERIES_MODE), 0);
    const widget_image_ref c = cell(0, 0, 0, 1);
    {
        // The refusal has to end with this block: the click on screen 2 further down needs the
        // right again. A refused click answers 0, while the other clicks in this test answer 1,
        // even those that add nothing.
        no_summary_right refused;
        rq_log_capture cap;
        EXPECT_EQ(dialog_->image_left_up(1, 1, c->get_uid()), 0);
    }
    EXPECT_EQ(tray_count(0), 0);
    EXPECT_FALSE(marked(c));
    // A cell on screen 2 is b's, and screen 2's tray b's: the click adds.
    const widget_image_ref own = cell(2, 0, 0, 0);
    EXPECT_EQ(dialog_->image_left_up(1, 1, own->get_uid()), 1);
    // b's tray opened with the two images of its summary series, so one added image makes 3.
    EXPECT_EQ(tray_count(2), 3);
    EXPECT_EQ(tray_count(0), 0);
    // The tray showing another study than the cell's: nothing added, the
    // cell highlighted and given back.
    b_->set_attribute(wk::study.study_ref, 99L);
    const widget_image_ref other = cell(2, 0, 0, 1);
    EXPECT_EQ(dialog_->image_left_up(1, 1, other->get_uid()), 1);
    EXPECT_EQ(tray_count(2), 3);
    EXPECT_FALSE(marked(other));
    // Put back before the stop, which has to find b again to give it the three images checked at
    // the end.
    b_->set_attribute(wk::study.study_ref, 42L);
    // An unknown cell: logged, nothing added.
    rq_log_capture cap;
    EXPECT_EQ(dialog_->image_left_up(1, 1, 987654), 1);
    EXPECT_TRUE(rq_logged(cap, 'E', "could not get widget image by uid 987654"));
    EXPECT_EQ(tray_count(0), 0);
    ASSERT_EQ(dialog_->stop_mode(), 0);
    EXPECT_EQ(summary_count(b_), 3);
}

// The step multiplies a base of 105: step 2 gives 105 x 3 = 315, step 1 gives 105 x 2 = 210, and
// an empty step gives 105.
TEST_P(summary_series, the_stored_slider_step_sizes_the_thumbnails) {
    get_display_station().config().monitor_type = MONITOR_TYPE_HIGH_RESOLUTION;
    struct row {
        const char* stored;
        int32_t size;
    } rows[] = {{"2", 315}, {"1", 210}, {"", 105}};
    for (const row& r : rows) {
        window_position_record record;
        record.window_name = "DISPLAY_SUMMARY_SERIES";
        record.width = 100;
        record.height = 200;
        record.window_data = r.stored;
        // Stored before start_mode, because the size is checked straight after the start.
        get_window_positions().store(record);
        ASSERT_EQ(dialog_->start_mode(SUMMARY_SERIES_MODE), 0);
        ASSERT_NE(dialog_->tray(0), nullptr);
        EXPECT_EQ(dialog_->tray(0)->get_image_tray().get_thumbnail_size(), r.size) << r.stored;
        // The window is destroyed in each row, so the next size checked cannot be one left over
        // from it. The stop must still return 0 with the window gone.
        dialog_->tray(0)->DestroyWindow();
        ASSERT_EQ(dialog_->stop_mode(), 0);
    }
}

// Screens are filled in turn, and a summary series without a first image breaks off the pass at
// screen 0. start_mode still answers 0; the failure shows in the log and in the -1 of a second
// pass, which meets the same empty series. Tray 0 exists but stays hidden.
TEST_P(summary_series, an_empty_summary_series_ends_the_pass) {
    series_tree_ref summary;
    ASSERT_EQ(a_->create_summary_series(summary), 0);
    rq_log_capture cap;
    ASSERT_EQ(dialog_->start_mode(SUMMARY_SERIES_MODE), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', "could not get first image"));
    EXPECT_EQ(dialog_->UpdateSummarySeriesImageTray(), -1);
    EXPECT_FALSE(dialog_->tray(0)->IsWindowVisible());
    EXPECT_EQ(dialog_->tray(2), nullptr) << "later screens wait for the next pass";
    ASSERT_EQ(dialog_->stop_mode(), 0);
}

// Each test in this suite runs once per database name; the name is the parameter of the inherited
// fixture.
INSTANTIATE_TEST_SUITE_P(Databases, summary_series, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace summary_series_test
