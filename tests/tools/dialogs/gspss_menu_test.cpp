// The presentation-state menu over the program's controller and real
// widgets: Shift decides, the menu lists the image's states by label with
// the current one radio-checked, a pick applies it (or none) and shows that
// one cell again, and the right click still reaches the tool after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/presentation/presentation_record.h"
#include "port/controls/menu.h"
#include "tests/support/log_capture.h"
#include "tests/tools/navigation/navigation_fixture.h"
#include "tools/dialogs/gspss_selection_dialog.h"

namespace navigation_test {
namespace {

namespace w = port::win;

// Shift as the test says; the menu read instead of shown, and a pick sent
// as the menu's loop would post it.
class test_menu : public gspss_selection_dialog_class {
public:
    bool shift = true;
    uint32_t pick = 0;
    std::vector<std::string> items;
    int shown = 0;

protected:
    bool shift_down() const override { return shift; }
    void track_menu(w::HMENU menu, int32_t, int32_t) override {
        ++shown;
        items.clear();
        for (int i = 0; i < w::GetMenuItemCount(menu); ++i) {
            char text[64] = {};
            w::GetMenuString(menu, i, text, sizeof text, w::MF_BYPOSITION);
            const w::UINT state = w::GetMenuState(menu, i, w::MF_BYPOSITION);
            const w::UINT id = w::GetMenuItemID(menu, i);
            items.push_back(id == 0 ? "-" : std::to_string(id) + " " + text + ((state & w::MF_CHECKED) ? " *" : ""));
        }
        if (pick) w::SendMessage(m_hWnd, w::WM_COMMAND, pick, 0);
    }
};

// The tool after it: whether it still gets the right click.
class later_tool : public controller_mode_dialog_class {
public:
    int right_ups = 0;
    int image_right_up(int32_t, int32_t, int32_t) override {
        ++right_ups;
        return 1;
    }
};

norva_ref_ptr<gspss_class> state(const char* uid, const char* label) {
    gspss_header_class header;
    header.sop_instance_uid = uid;
    header.label = label;
    return new gspss_class(header);
}

class GspssMenu : public navigation_test {
protected:
    void SetUp() override {
        navigation_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        menu_.reset(new test_menu);
        ASSERT_EQ(menu_->create_and_register_dialog_on_demand(141, port::afx::CWnd::FromHandle(parent_), 1), 0);
        tool_.reset(new later_tool);
        ASSERT_EQ(tool_->create_and_register_dialog_on_demand(141, port::afx::CWnd::FromHandle(parent_), 1), 0);
        scene(1, 1, {1});
        engine_->studies[{0, 0}] = a_;
        image_ = shown_image();
    }
    void TearDown() override {
        tool_.reset();
        menu_.reset();
        navigation_test::TearDown();
    }
    image_tree_ref shown_image() {
        image_tree_ref image;
        EXPECT_EQ(cell(0, 0, 0, 0)->get_associated_image(image), 0);
        return image;
    }
    // The states as the image's list, the current one by index (-1 none).
    void give(const std::vector<norva_ref_ptr<gspss_class>>& states, int current) {
        image_->get_gspss_list() = states;
        image_->set_gspss_list_ready(1);
        ASSERT_EQ(image_->set_current_gspss(current < 0 ? norva_ref_ptr<gspss_class>() : states[current]), 0);
    }
    void right_click() {
        shell_word words[3] = {10, 10, uid(0)};
        get_message_router()->send_message(image_right_up_message, words, 3);
    }

    std::unique_ptr<test_menu> menu_;
    std::unique_ptr<later_tool> tool_;
    image_tree_ref image_;
};

TEST_P(GspssMenu, TheMenuListsTheStatesWithTheCurrentOneChecked) {
    const auto a = state("1.2.3.1", "Bone"), b = state("1.2.3.2", "Bone"), c = state("1.2.3.3", "Lung");
    struct row {
        const char* what;
        std::vector<norva_ref_ptr<gspss_class>> states;
        int current;
        std::vector<std::string> items;
    } rows[] = {
        {"no states", {}, -1, {"34000 None *", "-"}},
        {"one label twice", {a, b, c}, 1, {"34000 None", "-", "34001 Bone", "34002 Bone *", "34003 Lung"}},
        {"none current", {a, c}, -1, {"34000 None *", "-", "34001 Bone", "34002 Lung"}},
        // Two states of one instance: the later match holds the check.
        {"a uid twice", {a, a}, 0, {"34000 None", "-", "34001 Bone", "34002 Bone *"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        give(r.states, r.current);
        tool_->right_ups = 0;
        right_click();
        EXPECT_EQ(menu_->items, r.items);
        EXPECT_EQ(tool_->right_ups, 1) << "the click is never consumed";
    }
    // Without Shift nothing shows and the tool still gets the click.
    menu_->shift = false;
    menu_->items.clear();
    const int shown = menu_->shown;
    right_click();
    EXPECT_EQ(menu_->shown, shown);
    EXPECT_EQ(tool_->right_ups, 2);
    // Mode changes leave it registered.
    EXPECT_EQ(menu_->mode_change(1, 14, 1, 1), 1);
    EXPECT_TRUE(get_message_router()->is_registered(menu_.get()));
}

TEST_P(GspssMenu, APickAppliesTheStateAndShowsTheCellAgain) {
    const auto a = state("1.2.3.1", "Soft"), b = state("1.2.3.2", "Bone");
    image_->set_presentation_lut(new presentation_lut_class(16));
    struct row {
        uint32_t pick;
        int current;
        const char* line;
    } rows[] = {{34002, 1, "presentation state 2 of 2 applied"},
                {34001, 0, "presentation state 1 of 2 applied"},
                {34000, -1, "presentation state 0 of 2 applied"},
                {34003, -1, "command index outside of expected range clearing GSPSS"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.pick);
        give({a, b}, 0);
        c_->displays.clear();
        menu_->pick = r.pick;
        rq_log_capture cap;
        right_click();
        norva_ref_ptr<gspss_class> now;
        ASSERT_EQ(image_->get_current_gspss(now), 0);
        EXPECT_EQ(now.get(), r.current < 0 ? nullptr : (r.current ? b : a).get());
        if (r.current < 0) EXPECT_FALSE(image_->get_presentation_lut()) << "derived data dropped with the state";
        if (r.line) EXPECT_TRUE(cap.contains(r.line));
        ASSERT_EQ(c_->displays.size(), 1u);
        EXPECT_NE(c_->displays[0].find("cells 1"), std::string::npos) << c_->displays[0];
    }
    // A lost cell: -1, no menu.
    give({a, b}, 1);
    rq_log_capture cap;
    const int shown = menu_->shown;
    EXPECT_EQ(menu_->display_gspss_menu(0, 0, 987654), -1);
    EXPECT_TRUE(cap.contains("gspss_selection_dialog_class::display_gspss_menu: could not get widget image by uid "
                             "987654"));
    EXPECT_EQ(menu_->shown, shown);
    // A pick after that changes nothing.
    menu_->OnCommand(34001);
    norva_ref_ptr<gspss_class> now;
    ASSERT_EQ(image_->get_current_gspss(now), 0);
    EXPECT_EQ(now.get(), b.get());
}

INSTANTIATE_TEST_SUITE_P(Sqlite, GspssMenu, ::testing::Values("sqlite"));

}  // namespace
}  // namespace navigation_test
