// The snapshot options asked before a snapshot is taken, run modally and
// answered as a user would: the days kept (1 to 365, else the message and
// the dialog again), the name cut at 31 characters, the parts kept, and the
// rounds' form without days.
#include <gtest/gtest.h>

#include <string>

#include "display/controller/snapshots.h"
#include "shell/seam/message_box.h"
#include "tests/tools/dialogs/dialogs_fixture.h"
#include "tools/dialogs/snapshot_options_dialog.h"

namespace dialogs_test {
namespace {

// Two messages split the refusals: 3763 for a number above 365, 3764 for one below 1 or for no
// number. The last row does not fit in 32 bits and must still count as too large, not wrap round
// into the range. On a refusal days keeps its starting -1.
TEST(snapshot_days, one_to_365_are_kept_and_the_rest_say_why) {
    struct row {
        const char* text;
        int32_t message;
        int32_t days;
    } rows[] = {{"1", 0, 1}, {"365", 0, 365}, {"30", 0, 30}, {"366", 3763, -1},
                {"0", 3764, -1}, {"", 3764, -1}, {"-4", 3764, -1}, {"99999999999", 3763, -1}};
    for (const row& r : rows) {
        int32_t days = -1;
        EXPECT_EQ(snapshot_options_dialog_class_nt::check_days(r.text, days), r.message) << r.text;
        EXPECT_EQ(days, r.days) << r.text;
    }
}

class snapshot_options : public dialogs_fixture {};

// ask_snapshot_options runs a modal dialog, so each answer is given by a handler registered before
// the call. OK returns 1 and writes name, flags and days back; Cancel returns 0 and leaves all
// three as they were.
TEST_F(snapshot_options, the_answers_come_back_and_cancel_changes_nothing) {
    struct row {
        const char* what;
        const char* name_typed;  // null: the name left as given
        const char* days_typed;
        bool windows, geometry;
        int32_t rond;
        int answer;
        const char* name;
        int32_t flags, days;
    } rows[] = {
        {"both parts, 12 days", nullptr, "12", true, true, 0, 1, "Mine", 3, 12},
        {"geometry alone, a long name", "abcdefghijklmnopqrstuvwxyz0123456789", "7", false, true, 0, 1,
         "abcdefghijklmnopqrstuvwxyz01234", SNAPSHOT_CONTENT_GEOMETRY, 7},
        {"the rounds: no days asked", nullptr, nullptr, true, false, 1, 1, "Mine", SNAPSHOT_CONTENT_WINDOWS, 5},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        display_.on_dialog(SNAPSHOT_OPTIONS_TEMPLATE, [&](HWND dlg) {
            if (r.rond) {
                EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, snapshot_options_dialog_class_nt::IDC_DAYS)));
            } else {
                SetDlgItemText(dlg, snapshot_options_dialog_class_nt::IDC_DAYS, r.days_typed);
            }
            // The long name has 36 characters; the 31 kept are the 26 letters and 01234.
            if (r.name_typed) SetDlgItemText(dlg, snapshot_options_dialog_class_nt::IDC_NAME, r.name_typed);
            CheckDlgButton(dlg, snapshot_options_dialog_class_nt::IDC_WINDOWS, r.windows ? BST_CHECKED : BST_UNCHECKED);
            CheckDlgButton(dlg, snapshot_options_dialog_class_nt::IDC_GEOMETRY,
                           r.geometry ? BST_CHECKED : BST_UNCHECKED);
            // Posted, not sent, so the dialog handles OK after this handler has returned.
            PostMessage(dlg, WM_COMMAND, IDOK, 0);
        });
        norva_string_class name("Mine");
        // The start values show what was written: flags of -1 match no row's result, while days of
        // 5 is just what the rounds' row wants back, since its days field is disabled.
        int32_t flags = -1, days = 5;
        EXPECT_EQ(ask_snapshot_options(name, 1, flags, days, nullptr, r.rond), r.answer);
        EXPECT_STREQ(name.text(), r.name);
        EXPECT_EQ(flags, r.flags);
        EXPECT_EQ(days, r.days);
    }
    // 400 days: the message, then Cancel: nothing changes.
    HWND shown = HWND();
    std::string said;
    display_.on_dialog(SNAPSHOT_OPTIONS_TEMPLATE, [&](HWND dlg) {
        shown = dlg;
        SetDlgItemText(dlg, snapshot_options_dialog_class_nt::IDC_DAYS, "400");
        PostMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    // The station's own box (template 232): its text kept, OK, then Cancel.
    display_.on_dialog(MESSAGE_BOX_TEMPLATE, [&](HWND box) {
        char text[256] = "";
        GetDlgItemText(box, MESSAGE_BOX_TEXT_CONTROL, text, sizeof text);
        said = text;
        // The order matters: OK ends the box first, and the Cancel for the options dialog, which
        // is waiting underneath, is then handled once it is back in control. Without the Cancel
        // the dialog would stay open for another answer and the call would not return.
        PostMessage(box, WM_COMMAND, IDOK, 0);
        PostMessage(shown, WM_COMMAND, IDCANCEL, 0);
    });
    norva_string_class name("Kept");
    int32_t flags = -1, days = 9;
    EXPECT_EQ(ask_snapshot_options(name, 0, flags, days, nullptr, 0), 0);
    // The message must name the limit that 400 broke.
    EXPECT_NE(said.find("365"), std::string::npos) << said;
    EXPECT_STREQ(name.text(), "Kept");
    EXPECT_EQ(flags, -1);
    EXPECT_EQ(days, 9);
}

}  // namespace
}  // namespace dialogs_test
