// The window-level preset tool over the controller's screens and the
// seeded preset table (both databases): the menu a modality's presets
// build, the commands of the menu and hot keys, the click that applies a
// preset to what the global scope gathers, the replayed steps, and the
// editor's add, default, reorder and delete as the table stores them.
#include <string>
#include <vector>

#include "imaging/presentation/histogram.h"
#include "imaging/server/returned_pixel_helpers.h"
#include "shell/seam/string_table.h"
#include "study/displayable_image.h"
#include "tests/archive/archive_fixture.h"
#include "tests/imaging/server/local_opener.h"
#include "tests/support/require_tool.h"
#include "tests/support/log_capture.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/dialogs/wl_preset_dialog_nt.h"
#include "tools/wizards/wizard_master.h"

namespace modes_test {
namespace {

using port::afx::CString;

// The dialog is driven in three ways: by commands sent to it, by clicks sent through the
// controller, and by direct calls of its handlers. What it did is then read from the images'
// records, from its controls, or from the table by a separate query.
class PresetTest : public modes_test {
protected:
    void SetUp() override {
        modes_test::SetUp();
        // A skip or a fatal failure in the base set-up only returns from that function, so it has
        // to be asked for here before the parent window and the database are used.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(make_wl_preset_dialog(port::afx::CWnd::FromHandle(parent_)), 0);
        controller_mode_skeleton_class* found = nullptr;
        // Making the dialog also enters it in the mode map; the tests work on the object found
        // there, the one the controller itself calls.
        ASSERT_EQ(the_controller_mode_map()->get_controller_mode_dialog(WL_PRESET_MODE, found), 1);
        dialog_ = dynamic_cast<wl_preset_dialog_class_nt*>(found);
        ASSERT_NE(dialog_, nullptr);
        // Three more of the site's chest presets: five, the second non-linear.
        row("system", "CT", "CHEST", "Bone", nullptr, 400, 1800, 3, "F", nullptr, "0.9", "T");
        row("system", "CT", "CHEST", "Abdomen", nullptr, 60, 400, 4);
        row("system", "CT", "CHEST", "Vessels", nullptr, 200, 700, 5);
        // The update goes by the label alone, so it changes whichever rows bear it, whatever their
        // user, modality or body part.
        ASSERT_EQ(run_sql("update dare_wl_preset set use_non_linear = 'T' where id1 = 'Mediastinum'"), 0);
    }
    // The insert names no columns, so the values must follow the table's own column order; a
    // column added to the table has to be added here too. Centre comes before width, as in the
    // table.
    void row(const char* user, const char* modality, const char* body_part, const char* id1, const char* id2,
             int centre, int width, int ordinal, const char* use_exp = nullptr, const char* exponent = nullptr,
             const char* alpha = nullptr, const char* non_linear = nullptr) {
        ASSERT_EQ(run_sql("insert into dare_wl_preset values (" + rq_sql_literal(user) + ", " +
                          rq_sql_literal(modality) + ", " + rq_sql_literal(body_part) + ", " + rq_sql_literal(id1) +
                          ", " + rq_sql_literal(id2) + ", " + std::to_string(centre) + ", " + std::to_string(width) +
                          ", " + std::to_string(ordinal) + ", " + rq_sql_literal(use_exp) + ", " +
                          rq_sql_literal(exponent) + ", " + rq_sql_literal(alpha) + ", " + rq_sql_literal(non_linear) +
                          ")"),
                  0);
    }
    // Reads the entries by position and puts the command number before each text, so one
    // comparison checks order, command and wording together.
    std::vector<std::string> menu() {
        std::vector<std::string> out;
        port::afx::CMenu& m = dialog_->preset_menu();
        for (port::win::UINT i = 0; i < m.GetMenuItemCount(); ++i) {
            CString text;
            m.GetMenuString(i, text, port::win::MF_BYPOSITION);
            out.push_back(std::to_string(m.GetMenuItemID(static_cast<int>(i))) + " " + text.GetString());
        }
        return out;
    }
    // The number after the equals sign is the item data, the preset's index in the set that was
    // loaded. It stays with the row when the row moves, which is how a new order can be told from
    // the old one.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        port::afx::CDragListBox& list = dialog_->preset_list();
        for (int i = 0; i < list.GetCount(); ++i) {
            CString text;
            list.GetText(i, text);
            out.push_back(std::string(text.GetString()) + "=" + std::to_string(list.GetItemData(i)));
        }
        return out;
    }
    // The expected wording comes from the string table if it has the entry and from the fallback
    // if not, so the test holds either way. The result is copied into a std::string before the
    // local string goes.
    static std::string text(uint32_t id, const char* fallback) {
        norva_string_class t;
        return get_string_table().load_string(id, t) == 0 ? t.c_str() : fallback;
    }
    // Asks the database itself and not the dialog, so it shows what was really saved. Each row
    // comes back as label|centre|width and a line end, in ordinal order.
    std::string stored(const char* user, const char* modality = "CT", const char* body_part = "CHEST") {
        return outside_query("select id1, window_center, window_width from dare_wl_preset where user_id = " +
                             rq_sql_literal(user) + " and modality = " + rq_sql_literal(modality) +
                             " and body_part = " + rq_sql_literal(body_part) + " order by ordinal");
    }
    // Width comes before level here, the other way round from what stored() returns: edit("Wide",
    // "2000", "100") is read back as Wide|100|2000.
    void edit(const char* label, const char* width, const char* level) {
        dialog_->SetDlgItemText(wl_preset_dialog_class_nt::ID_LABEL, label);
        dialog_->SetDlgItemText(wl_preset_dialog_class_nt::ID_WIDTH, width);
        dialog_->SetDlgItemText(wl_preset_dialog_class_nt::ID_LEVEL, level);
    }
    std::string item(int id) {
        CString t;
        dialog_->GetDlgItemText(id, t);
        return t.GetString();
    }
    // A row dragged to another place, as the drag list box drops it.
    void drag(int from, int to) {
        // Text and item data are read before the row is deleted, since they go with it, and the
        // data is set again because InsertString takes only the text. The target index counts in
        // the list without the row. The dialog is not told, so nothing is stored until it looks at
        // the order itself.
        port::afx::CDragListBox& list = dialog_->preset_list();
        CString t;
        list.GetText(from, t);
        const auto data = list.GetItemData(from);
        list.DeleteString(from);
        list.InsertString(to, t);
        list.SetItemData(to, data);
    }
    // Gives centre/width from the record the picture is drawn with, so "400/1800" is a centre of
    // 400 and a width of 1800.
    std::string window_of(const widget_image_ref& c) {
        const presentation_lut_class* r = image_of(c)->get_presentation_lut().get();
        return std::to_string(static_cast<int>(r->window_center)) + "/" +
               std::to_string(static_cast<int>(r->window_width));
    }
    // Counts exact matches since the list was last cleared; a test that wants only its own events
    // clears event_words_ first.
    int count_events(const std::string& words) {
        return static_cast<int>(std::count(event_words_.begin(), event_words_.end(), words));
    }

    // Set in SetUp from the mode map; the fixture only borrows the dialog and does not delete it.
    wl_preset_dialog_class_nt* dialog_ = nullptr;
};

TEST_P(PresetTest, MenusListPresetsThenTheAutomaticAndAddEntries) {
    const std::string a = text(4387, "*Auto"), add = text(12, "Add") + "...";
    ASSERT_EQ(dialog_->initialize_wl_preset_menu("CT", "CHEST"), 0);
    // Commands run on from 33797 without a gap: five presets take 33797 to 33801, the two
    // automatic entries 33802 and 33803, and the add entry 33804. Widths are padded to four places
    // and levels to five, so the columns line up.
    EXPECT_EQ(menu(), (std::vector<std::string>{"33797 Lung W:1500 L: -600", "33798 Mediastinum - NONLINEAR W: 350 L:   50",
                                                "33799 Bone - NONLINEAR W:1800 L:  400", "33800 Abdomen W: 400 L:   60",
                                                "33801 Vessels W: 700 L:  200", "33802 " + a + " 1",
                                                "33803 " + a + " 2", "33804 " + add}));
    // The editor's rows: the default marked once, each with its index.
    EXPECT_EQ(rows(), (std::vector<std::string>{"Lung*=0", "Mediastinum=1", "Bone=2", "Abdomen=3", "Vessels=4"}));
    dialog_->mark_default_preset();
    EXPECT_EQ(rows()[0], "Lung*=0");

    // No presets: the three entries from the first command.
    ASSERT_EQ(dialog_->initialize_wl_preset_menu("XA", "HAND"), 0);
    EXPECT_EQ(menu(), (std::vector<std::string>{"33797 " + a + " 1", "33798 " + a + " 2", "33799 " + add}));
    EXPECT_TRUE(rows().empty());

    // MR: label and second label, no default mark; "mr" is not MR here.
    ASSERT_EQ(dialog_->initialize_wl_preset_menu("MR", "DEFAULT"), 0);
    EXPECT_EQ(menu()[0], "33797 T1 - AXIAL W:1000 L:  500");
    EXPECT_EQ(rows()[0], "T1 - AXIAL=0");
    row("system", "mr", "DEFAULT", "T1", "AXIAL", 1, 2, 1);
    // The row was written straight to the table, which the preset set cannot notice; its cache is
    // emptied so that the next menu reads the table again.
    dialog_->preset_set()->clear_cache();
    ASSERT_EQ(dialog_->initialize_wl_preset_menu("mr", "DEFAULT"), 0);
    // The row has a second label, but it is left out because the modality is compared with its
    // case.
    EXPECT_EQ(menu()[0], "33797 T1 W:   2 L:    1");

    // Entry texts stop at 31 bytes, never inside a character.
    const std::string label = std::string(29, 'x') + "\xc3\xa9" + "yy";
    row("system", "CT", "HAND", label.c_str(), nullptr, 1, 2, 1);
    ASSERT_EQ(dialog_->initialize_wl_preset_menu("CT", "HAND"), 0);
    EXPECT_EQ(menu()[0], "33797 " + std::string(29, 'x') + "\xc3\xa9" + " W:   2 L:    1");
    EXPECT_STREQ(wl_preset_cut(label.c_str(), 30).c_str(), std::string(29, 'x').c_str());
}

TEST_P(PresetTest, HotKeysPickThePresetAndTheClickAppliesItToTheGatheredImages) {
    ASSERT_EQ(c_->set_global_scope(GLOBAL_SCOPE_SERIES), 0);
    dialog_->screen_number = 0;
    ASSERT_EQ(dialog_->initialize_wl_preset_menu("CT", "CHEST"), 0);
    // F4: the third preset; screen 0 and its overflow hold more than one
    // series, so the click decides.
    dialog_->SendMessage(port::win::WM_COMMAND, port::win::MAKEWPARAM(33799, 1), 0);
    EXPECT_EQ(c_->get_current_mode(), WL_PRESET_MODE);
    EXPECT_EQ(dialog_->pending_action, WL_PRESET_APPLY);
    EXPECT_EQ(dialog_->selected_preset, 2);
    const widget_image_ref clicked = cell(0, 0, 0, 0), same_series = cell(0, 0, 0, 1), other = cell(0, 0, 1, 0);
    // Kept so that the other series can be shown to be untouched by the first click, which reaches
    // only the clicked image's series.
    const std::string before = window_of(other);
    event_words_.clear();
    send(image_left_up_message, 5, 5, clicked);
    EXPECT_EQ(window_of(clicked), "400/1800");
    EXPECT_EQ(window_of(same_series), "400/1800");
    EXPECT_EQ(window_of(other), before);
    // Two images were seen to change, but the study is reported once for the click.
    EXPECT_EQ(count_events(std::to_string(update_save_state_message) + " 41 63"), 1);
    // The pick stays: a click on the other series applies it there too.
    send(image_left_up_message, 5, 5, other);
    EXPECT_EQ(window_of(other), "400/1800");

    // F8 with five presets is "Auto 2"; 33804 the editor; a right click
    // cancels and the next one leaves the mode alone.
    dialog_->SendMessage(port::win::WM_COMMAND, port::win::MAKEWPARAM(33803, 1), 0);
    EXPECT_EQ(dialog_->pending_action, WL_PRESET_AUTO_SERIES);
    dialog_->SendMessage(port::win::WM_COMMAND, port::win::MAKEWPARAM(33804, 0), 0);
    EXPECT_EQ(dialog_->pending_action, WL_PRESET_CAPTURE);
    EXPECT_EQ(c_->get_current_mode(), WL_PRESET_EDITOR_MODE);
    EXPECT_TRUE(dialog_->IsWindowVisible());
    // The editor's click copies the image's window.
    send(image_left_up_message, 5, 5, clicked);
    EXPECT_EQ(item(wl_preset_dialog_class_nt::ID_WIDTH), "1800");
    EXPECT_EQ(item(wl_preset_dialog_class_nt::ID_LEVEL), "400");
    dialog_->image_right_up(0, 0, 0);
    EXPECT_EQ(dialog_->pending_action, WL_PRESET_NOTHING);
    EXPECT_EQ(c_->get_current_mode(), c_->get_base_mode());
    // Another mode is started so that the second right click has something to disturb. With
    // nothing pending it must not go back to the base mode, and mode 5 stays.
    ASSERT_EQ(start_mode_for_button(0, 2006, 1), 1);
    dialog_->image_right_up(0, 0, 0);
    EXPECT_EQ(c_->get_current_mode(), 5);
    // With 19 and 20 presets the last entries still reach the handler.
    dialog_->presets.count = 20;
    dialog_->OnPresetCommand(33818);
    EXPECT_EQ(dialog_->pending_action, WL_PRESET_AUTO_SERIES);
    dialog_->OnPresetCommand(33819);
    EXPECT_EQ(dialog_->pending_action, WL_PRESET_CAPTURE);
}

// The toolbar's 2065 through the map: the mode's menu at the pointer for
// the screen's study, its pick the pending preset.
TEST_P(PresetTest, TheButtonShowsTheMenuAtThePointerAndItsPickWaits) {
    ASSERT_EQ(c_->set_global_scope(GLOBAL_SCOPE_SERIES), 0);
    rq_log_capture cap;
    auto in = display_.input();
    in.batch();
    // The move and the keys are scripted before the button is started, because the menu has to
    // receive them while it is open. The move also settles the place where the menu is to appear.
    in.move(100, 60).key(port::win::VK_DOWN).key(port::win::VK_DOWN).key(port::win::VK_RETURN);
    EXPECT_EQ(start_mode_for_button(0, WL_PRESET_FEATURE, 0), 1);
    // Lets waiting messages through before the result is looked at; the pick may still be among
    // them when the button's call returns.
    port::test::input_script::pump();
    EXPECT_TRUE(rq_logged(cap, 'I', "wl_preset_dialog_class_nt::show_preset_menu: 8 entries at 100, 60"));
    EXPECT_EQ(c_->get_current_mode(), WL_PRESET_MODE);
    EXPECT_EQ(dialog_->pending_action, WL_PRESET_APPLY);
    // The test asks only that one of the five presets was picked, so it does not depend on which
    // row the keys end on.
    EXPECT_GE(dialog_->selected_preset, 0);
    EXPECT_LT(dialog_->selected_preset, 5);
    EXPECT_STREQ(dialog_->modality.c_str(), "CT");
    EXPECT_STREQ(dialog_->body_part.c_str(), "CHEST");
}

// A multi-frame series turns the image scope to series: every frame of it
// takes the window.
TEST_P(PresetTest, AMultiFrameSeriesTakesThePresetWhole) {
    ASSERT_EQ(c_->set_global_scope(GLOBAL_SCOPE_IMAGE), 0);
    const widget_image_ref clicked = cell(0, 0, 0, 0), frame = cell(0, 0, 0, 1);
    series_tree_ref series;
    ASSERT_EQ(get_series_parent(image_of(clicked), series), 0);
    ASSERT_EQ(dialog_->initialize_wl_preset_menu("CT", "CHEST"), 0);
    // The pending action and the index are set directly, as a menu pick would leave them, so that
    // the test is about the click alone.
    dialog_->pending_action = WL_PRESET_APPLY;
    dialog_->selected_preset = 4;
    EXPECT_EQ(dialog_->image_left_up(0, 0, clicked->get_uid()), 1);
    EXPECT_EQ(window_of(clicked), "200/700");
    // Under the image scope a series not marked as multi-frame keeps its other images as they
    // were; this is the case the next click is compared with.
    EXPECT_NE(window_of(frame), "200/700");
    series->set_multiframe(1);
    dialog_->selected_preset = 3;
    EXPECT_EQ(dialog_->image_left_up(0, 0, clicked->get_uid()), 1);
    // The scope is read back from the controller because the click changes it there, not just for
    // its own work: it is still series after the call.
    int32_t scope = -1;
    ASSERT_EQ(c_->get_global_scope(&scope), 0);
    EXPECT_EQ(scope, GLOBAL_SCOPE_SERIES);
    EXPECT_EQ(window_of(clicked), "60/400");
    EXPECT_EQ(window_of(frame), "60/400");
}

TEST_P(PresetTest, AStaleIndexAndTheReplaysRefuseWithTheirLines) {
    const widget_image_ref clicked = cell(0, 0, 0, 0);
    const std::string before = window_of(clicked);
    // A pick made for a longer list than the clicked study's.
    ASSERT_EQ(dialog_->initialize_wl_preset_menu("CT", "CHEST"), 0);
    dialog_->pending_action = WL_PRESET_APPLY;
    // The list has five presets, indexes 0 to 4, so 9 lies outside it. The click still returns 1
    // as handled; the refusal shows in the log and in the unchanged window.
    dialog_->selected_preset = 9;
    {
        // Each capture lives in a block of its own, so a line logged by an earlier refusal cannot
        // satisfy a later check.
        rq_log_capture cap;
        EXPECT_EQ(dialog_->image_left_up(0, 0, clicked->get_uid()), 1);
        EXPECT_TRUE(rq_logged(cap, 'E', ": requested preset_index is greater than the number of available presets"));
    }
    EXPECT_EQ(window_of(clicked), before);

    // "window_level_preset_number" 3 with three presets fails.
    row("system", "CT", "KNEE", "a", nullptr, 1, 10, 1);
    row("system", "CT", "KNEE", "b", nullptr, 2, 20, 2);
    row("system", "CT", "KNEE", "c", nullptr, 3, 30, 3);
    wizard_object_lists_ref context(new wizard_object_lists);
    context->images.push_back(image_of(clicked));
    // Indexes count from 0: 2 is the third row, "c", with centre 3 and width 30, and 3 is the
    // first one refused.
    EXPECT_EQ(dialog_->automate(context->images, "CT", "KNEE", 2), 0);
    EXPECT_EQ(window_of(clicked), "3/30");
    {
        rq_log_capture cap;
        EXPECT_EQ(dialog_->automate(context->images, "CT", "KNEE", 3), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', ": requested preset_index is greater than the number of available presets"));
    }
    // The same index 3 is accepted here because the limit is the number of presets of the pair
    // asked for, not of the pair used before.
    EXPECT_EQ(dialog_->automate(context->images, "MR", "DEFAULT", 3), 0);
    EXPECT_EQ(window_of(clicked), "700/1400");

    // The numbered step takes the context's study; the named one its own
    // pair and announces the change.
    context->studies.push_back(a_);
    // The number alone is given; modality and body part come from the study in the context, so 1
    // means the second CT chest preset, 50/350.
    wl_preset_wizard_class numbered(1);
    EXPECT_EQ(numbered.specific_apply(context), 0);
    EXPECT_EQ(window_of(clicked), "50/350");
    wl_preset_mb_wizard_class named(1);
    // This step carries the modality and body part itself, in parameters 1 and 2. Index 1 is
    // therefore the second knee row, 2/20, although the study in the context is a chest.
    named.parameters[1].set_string("CT");
    named.parameters[2].set_string("KNEE");
    event_words_.clear();
    EXPECT_EQ(named.specific_apply(context), 0);
    EXPECT_EQ(window_of(clicked), "2/20");
    EXPECT_EQ(count_events(std::to_string(update_save_state_message) + " 41 63"), 1);
    wl_preset_wizard_class none(0);
    // An empty context has no study to take the pair from and no image to change, so the step
    // fails with -1.
    EXPECT_EQ(none.specific_apply(wizard_object_lists_ref(new wizard_object_lists)), -1);
}

// The two actions from their script words, and the steps a recording click
// leaves: the preset's number, or for an automatic window the window itself.
TEST_P(PresetTest, ScriptStepsReplayAndClicksRecordWhatReplaysTheSame) {
    norva_ref_ptr<wizard_master_class> master(new wizard_master_class);
    ASSERT_EQ(dialog_->register_wizard_actions(), 0);
    const int32_t named = master->find_registered_action("window_level_preset");
    const int32_t numbered = master->find_registered_action("window_level_preset_number");
    ASSERT_GE(named, 0);
    ASSERT_GE(numbered, 0);
    wizard_script_details_ref details;
    ASSERT_EQ(master->get_script_details(numbered, details), 0);
    wizard_change_ref probe;
    norva_string_class error;
    ASSERT_EQ(master->create_change_from_script(numbered, {"0"}, probe, error), 0);
    // Of the three contexts asked about, the step accepts only 10.
    EXPECT_EQ(probe->allowed_in_context(10), 1);
    EXPECT_EQ(probe->allowed_in_context(11), 0);
    EXPECT_EQ(probe->allowed_in_context(12), 0);

    const widget_image_ref clicked = cell(0, 0, 0, 0);
    wizard_object_lists_ref context(new wizard_object_lists);
    context->images = {image_of(clicked)};
    context->studies = {a_};
    // wizard window_level_preset {1} 2 "CT" "CHEST"
    wizard_change_ref step;
    // The number comes first and again counts from 0: 2 is "Bone", 400/1800.
    ASSERT_EQ(master->create_change_from_script(named, {"2", "CT", "CHEST"}, step, error), 0) << error.text();
    event_words_.clear();
    EXPECT_EQ(step->specific_apply(context), 0);
    EXPECT_EQ(window_of(clicked), "400/1800");
    EXPECT_EQ(count_events(std::to_string(update_save_state_message) + " 41 63"), 1);
    // Five presets end at index 4, so 5 is the first number past the end. Making the step succeeds
    // all the same; the number is checked only when it is applied to a study.
    ASSERT_EQ(master->create_change_from_script(numbered, {"5"}, step, error), 0);
    {
        rq_log_capture cap;
        EXPECT_EQ(step->specific_apply(context), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', ": requested preset_index is greater than the number of available presets"));
    }

    // Recording: a preset click records its number, and the step replays it.
    master->recording_flag = 1;
    ASSERT_EQ(dialog_->initialize_wl_preset_menu("CT", "CHEST"), 0);
    dialog_->pending_action = WL_PRESET_APPLY;
    dialog_->selected_preset = 3;
    EXPECT_EQ(dialog_->image_left_up(0, 0, clicked->get_uid()), 1);
    ASSERT_EQ(master->get_record_count(), 1);
    wizard_change_ref recorded;
    ASSERT_EQ(master->get_record_entry(0, recorded), 1);
    norva_string_class line;
    recorded->get_script_line(line);
    EXPECT_NE(std::string(line.text()).find("window_level_preset_number"), std::string::npos) << line.text();
    // The recorded number is the index that was picked, in the same count from 0 the step reads
    // when it is replayed.
    EXPECT_EQ(recorded->parameters[0].integer_value, 3);
    master->recording_flag = 0;
}

TEST_P(PresetTest, TheEditorStoresAddsDefaultsOrderAndDeletesAsShown) {
    // The apostrophe in the user id makes every statement that stores or reads this user's rows
    // depend on proper quoting.
    c_->set_user_id("O'Brien");
    ASSERT_EQ(dialog_->initialize_wl_preset_menu("CT", "CHEST"), 0);
    // A user without rows reads the site's and saves his first one.
    edit("Wide", "2000", "100");
    dialog_->OnWlPresetAdd();
    EXPECT_EQ(stored("O'Brien"), "Wide|100|2000\n");
    // The first row of his own replaces the site's five in the list: the two sets are not mixed,
    // and the single row is the default.
    EXPECT_EQ(rows(), (std::vector<std::string>{"Wide*=0"}));
    edit("Narrow", "80", "40");
    dialog_->OnWlPresetAdd();
    edit("Mid", "400", "50");
    // "Mid" is not stored yet, so setting it as default also adds it. The default is simply the
    // first row, and the others move down in their old order.
    dialog_->OnWlPresetSetDefault();
    EXPECT_EQ(stored("O'Brien"), "Mid|50|400\nWide|100|2000\nNarrow|40|80\n");
    // The last row dragged to the top is stored at Close.
    drag(2, 0);
    dialog_->OnWlPresetClose();
    EXPECT_EQ(stored("O'Brien"), "Narrow|40|80\nMid|50|400\nWide|100|2000\n");
    EXPECT_FALSE(dialog_->IsWindowVisible());
    ASSERT_EQ(dialog_->initialize_wl_preset_menu("CT", "CHEST"), 0);
    EXPECT_EQ(menu()[0], "33797 Narrow W:  80 L:   40");
    // Width and level are left empty because the delete finds its row by the label alone.
    edit("Mid", "", "");
    dialog_->OnWlPresetDelete();
    EXPECT_EQ(stored("O'Brien"), "Narrow|40|80\nWide|100|2000\n");
    EXPECT_EQ(item(wl_preset_dialog_class_nt::ID_LABEL), "");
    // A blank label saves nothing.
    dialog_->OnWlPresetAdd();
    EXPECT_EQ(stored("O'Brien"), "Narrow|40|80\nWide|100|2000\n");

    // MR: the label splits at " - "; delete, default and reorder do nothing.
    row("O'Brien", "MR", "DEFAULT", "PD", "AXIAL", 600, 1200, 1);
    ASSERT_EQ(dialog_->initialize_wl_preset_menu("MR", "DEFAULT"), 0);
    edit("T1 - OBLIQUE", "900", "450");
    dialog_->OnWlPresetAdd();
    // The query is written by hand, so the apostrophe in the user id is doubled here as SQL wants
    // it.
    EXPECT_EQ(outside_query("select id1, id2 from dare_wl_preset where user_id = 'O''Brien' and modality = 'MR' "
                            "order by ordinal"),
              "PD|AXIAL\nT1|OBLIQUE\n");
    // Kept as the one picture of the table that the default, delete and reorder attempts below
    // must all leave unchanged.
    const std::string mr = stored("O'Brien", "MR", "DEFAULT");
    dialog_->OnWlPresetSetDefault();
    // The label is typed in again so that the delete has a row it could match; otherwise an empty
    // field might be the reason that nothing goes.
    edit("T1 - OBLIQUE", "", "");
    dialog_->OnWlPresetDelete();
    drag(1, 0);
    // Called directly after the drag, without closing the editor: it reports success with 0 but
    // writes no new order for MR.
    EXPECT_EQ(dialog_->arrange_preset_list(), 0);
    EXPECT_EQ(stored("O'Brien", "MR", "DEFAULT"), mr);
}

// These tests write and read the preset table, so they run on both databases.
INSTANTIATE_TEST_SUITE_P(Databases, PresetTest, ::testing::Values("sqlite", "pg"));

// The automatic window of one image: its frame fetched whole through the
// set-up's server, its histogram cut with -2048 as the lowest value for CT
// Image Storage and -65535 for any other class.
class AutoWindowTest : public rq_archive_db_test, public study_presentation_host {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("dump2dcm", "dcmodify");
        rq_archive_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        opener_ = new local_opener_class(1);
        // Files asked for under this number are looked up in the test's temporary folder.
        opener_->add_ae(k_ae, dir_.path());
        server_ = new ip_image_server_class(45000000, 50, 1, 1, 1, 2, 2);
        server_->set_kavro_client(opener_.get());
        // The fixture itself is the presentation host, so the code under test gets its image
        // server through get_image_server() below.
        study_get_services().presentation = this;
    }
    void TearDown() override {
        // The services hold a plain pointer to this fixture; it is cleared before the server goes,
        // so that nobody can reach either through it afterwards.
        study_get_services().presentation = nullptr;
        server_ = nullptr;
        rq_archive_db_test::TearDown();
    }
    query_image_parameters_class* get_query_image_parameters() override { return nullptr; }
    ip_image_server_class* get_image_server() override { return server_.get(); }
    void get_screen_formats(std::vector<int32_t>&) override {}
    int apply_presets(const char*, const char*) override { return 0; }

    // A signed 16-bit 64 x 64 CT of values -3072 to 1023, a quarter of them
    // below -2048: its name in the folder.
    std::string make_ct() {
        std::string raw;
        // 64 * 64 is 4096 pixels, so i % 4096 - 3072 gives each value from -3072 to 1023 exactly
        // once; 1024 of them lie below -2048. The low byte is written first, to match the
        // little-endian file that +te makes.
        for (int32_t i = 0; i < 64 * 64; ++i) {
            const uint16_t v = static_cast<uint16_t>(static_cast<int16_t>(i % 4096 - 3072));
            raw.push_back(static_cast<char>(v & 0xFF));
            raw.push_back(static_cast<char>(v >> 8));
        }
        rq_write_file(dir_.file("ct.raw"), raw);
        rq_write_file(dir_.file("ct.dump"),
                      "(0008,0016) UI 1.2.840.10008.5.1.4.1.1.2\n(0008,0018) UI 1.2.3.9.1\n(0008,0060) CS [CT]\n"
                      "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 64\n(0028,0011) US 64\n"
                      "(0028,0100) US 16\n(0028,0101) US 16\n(0028,0102) US 15\n(0028,0103) US 1\n"
                      "(7fe0,0010) OW =" +
                          dir_.file("ct.raw") + "\n");
        std::string out;
        // The function returns a value, so gtest's ASSERT macros cannot be used here; a failed
        // conversion is noted and the name is returned all the same.
        EXPECT_EQ(rq_run("dump2dcm +te '" + dir_.file("ct.dump") + "' '" + dir_.file("ct") + "' 2>&1", &out), 0)
            << out;
        return "ct";
    }
    // Both the image under test and expected() build their requests here, so the two windows
    // compared come from the same kind of fetch.
    norva_ref_ptr<ip_image_server_request_class> request(const std::string& name) {
        return new ip_image_server_request_class(name.c_str(), name.c_str(), k_ae, 71, XDISPLAY_GRAYSCALE,
                                                 XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, 0, nullptr, -1, -1, -1, -1, -1,
                                                 8.0f, 0, 0, 0, 0, 3, 0, nullptr, "", 0, 0);
    }
    // An image of the file in a series, of the SOP class given.
    image_tree_ref image_of_file(const std::string& name, const char* sop_class) {
        qdz_object_class row;
        row.set_attribute(qdz_well_known::object.object_ref, 7L);
        row.set_attribute(qdz_well_known::object.sop_class_uid, sop_class);
        image_tree_ref image(new image_tree_class(row));
        image->set_presentation_lut(new presentation_lut_class(16));
        norva_ref_ptr<displayable_image_class> shown(new displayable_image_class(1));
        shown->request = request(name);
        image->add_displayable(shown);
        qdz_object_class series_row;
        series_row.set_attribute(qdz_well_known::series.series_ref, 70L);
        // The series is kept in the fixture so that it is still there after this function returns
        // and the SOP class is looked at. The next call replaces it.
        series_ = new series_tree_class(series_row);
        series_->add_child_to_tail(image);
        return image;
    }
    // The window the histogram of the whole frame gives with that lowest value.
    void expected(const std::string& name, int32_t lowest, int32_t& centre, int32_t& width) {
        // Takes the same way by hand: fetch the frame, count its values over the full width and
        // height, and ask the histogram for a window. Slope 1 and intercept 0 fit a file that has
        // no rescale. If an early step fails, the caller's zeros stay and its comparison of the
        // two centres stops the test.
        norva_ref_ptr<ip_image_server_request_class> r = request(name);
        ASSERT_EQ(server_->fetch_now(r.get()), 0);
        norva_ref_ptr<ip_returned_data_class> d;
        norva_ref_ptr<base_memory_class> m;
        int32_t frame = 0, error = 0;
        r->get_returned_buffer_frame(&d, &m, &frame, &error);
        ASSERT_TRUE(d);
        region_rect box;
        box.x = box.y = 0;
        box.width = d->width;
        box.height = d->height;
        norva_ref_ptr<histogram_class> h;
        ASSERT_EQ(is_get_histogram(d.get(), frame, box, h), 0);
        ASSERT_EQ(h->return_window_level(1.0, 0.0, centre, width, lowest, 0), 0);
    }
    // The same number is used for adding the folder and in each request; if they differed, the
    // server would not find the file.
    static constexpr int32_t k_ae = 7;
    rq_temp_dir dir_;
    norva_ref_ptr<local_opener_class> opener_;
    norva_ref_ptr<ip_image_server_class> server_;
    series_tree_ref series_;
};

TEST_P(AutoWindowTest, TheLowestValueFollowsTheSopClass) {
    const std::string name = make_ct();
    int32_t ct_centre = 0, ct_width = 0, other_centre = 0, other_width = 0;
    expected(name, -2048, ct_centre, ct_width);
    expected(name, -65535, other_centre, other_width);
    // If both lowest values gave the same centre, the cases below could not tell which one had
    // been used.
    ASSERT_NE(ct_centre, other_centre);
    // The second class is Enhanced CT, whose UID begins with the whole UID of CT Image Storage; a
    // comparison of the beginning alone would wrongly treat it as CT. The third is MR.
    const struct {
        const char* sop_class;
        int32_t centre, width;
    } cases[] = {{"1.2.840.10008.5.1.4.1.1.2", ct_centre, ct_width},
                 {"1.2.840.10008.5.1.4.1.1.2.1", other_centre, other_width},
                 {"1.2.840.10008.5.1.4.1.1.4", other_centre, other_width}};
    for (const auto& c : cases) {
        int32_t centre = 0, width = 0;
        // Width comes before centre in this call, the other way round from expected(); both are
        // plain integers, so the compiler would not notice a swap.
        EXPECT_EQ(get_window_level_values_from_image(image_of_file(name, c.sop_class), width, centre, nullptr), 0);
        EXPECT_EQ(centre, c.centre) << c.sop_class;
        EXPECT_EQ(width, c.width) << c.sop_class;
    }
    // A file the server cannot read: the line, and no window.
    rq_log_capture cap;
    int32_t centre = 11, width = 22;
    EXPECT_NE(get_window_level_values_from_image(image_of_file("missing.dcm", "1.2.840.10008.5.1.4.1.1.2"), width,
                                                 centre, nullptr),
              0);
    EXPECT_TRUE(rq_logged(cap, 'E', "get_window_level_values_from_image: could not fetch full size request"));
}

INSTANTIATE_TEST_SUITE_P(Sqlite, AutoWindowTest, ::testing::Values("sqlite"));

}  // namespace
}  // namespace modes_test
