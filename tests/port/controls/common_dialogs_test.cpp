// The file dialog and the font chooser driven by scripted input as a user
// drives them: the path typed into the edit and Enter, entries clicked; the
// default extension, the overwrite question only for an existing file, a
// missing folder refused, the filter's entries, and a face and size chosen.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "port/controls/common_dialogs.h"
#include "port/controls/std_controls.h"
#include "port/core/paths.h"
#include "tests/port/controls/controls_fixture.h"
#include "tests/support/log_capture.h"

namespace controls_test {
namespace {

// Drives the save, open and font dialogs through their ordinary calls while callbacks registered
// on the display play the user. Each call runs its dialog to the end before it returns, so the
// callback for a template, and the one for message boxes, must be registered first. The callbacks
// work on the dialog's controls, and the test then checks the returned structure and buffer. SetUp
// builds a small folder tree in a temporary directory and makes it the root under which paths such
// as C:\out are found, so the expected listings depend on just these files.
class common_dialogs : public controls_fixture {
protected:
    void SetUp() override {
        controls_fixture::SetUp();
        port::set_root_folder(root_.path());
        // Parents come before children because mkdir makes one level at a time. A failed step
        // stops SetUp here, before a test can run on half a tree.
        for (const char* folder : {"/c", "/c/out", "/c/out/sub"}) ASSERT_EQ(mkdir((root_.path() + folder).c_str(), 0700), 0);
        for (const char* file : {"/c/out/old.avi", "/c/out/a.bmp", "/c/out/b.JPG", "/c/out/c.txt"})
            std::ofstream(root_.path() + file) << "x";
    }
    void TearDown() override {
        // The root is reset while root_ still exists, since members are destroyed after TearDown;
        // the port is not left pointing at the temporary directory.
        port::set_root_folder("");
        controls_fixture::TearDown();
    }
    // Clicks into the control and types, then Enter.
    void type_into(HWND dlg, int id, const std::string& text) {
        RECT r{};
        // The rectangle is in screen coordinates, which the scripted pointer needs, so its middle
        // can be clicked without conversion.
        GetWindowRect(GetDlgItem(dlg, id), &r);
        display_.input().move((r.left + r.right) / 2, (r.top + r.bottom) / 2).click(port::test::button::left);
        // Ctrl+A and Delete clear what the edit already holds. The save test starts with "first"
        // in the buffer, and without the clearing the typed text could join it instead of
        // replacing it.
        display_.input().key_down(VK_CONTROL).key('A').key_up(VK_CONTROL).key(VK_DELETE).text(text).key(VK_RETURN);
    }
    std::vector<std::string> entries(HWND dlg) {
        std::vector<std::string> out;
        // An error answer of -1 makes the loop run zero times and gives an empty list, which the
        // comparison in the test then reports.
        const LRESULT n = SendDlgItemMessage(dlg, FILE_DIALOG_ENTRIES, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            // LB_GETTEXT is given no buffer size, so an entry with its terminating zero must fit
            // in these 256 bytes; the names made in SetUp are far shorter.
            char text[256] = {};
            SendDlgItemMessage(dlg, FILE_DIALOG_ENTRIES, LB_GETTEXT, static_cast<WPARAM>(i),
                               reinterpret_cast<LPARAM>(text));
            out.push_back(text);
        }
        return out;
    }
    rq_temp_dir root_;
};

TEST_F(common_dialogs, save_adds_the_extension_and_asks_only_before_replacing_an_existing_file) {
    // A nonzero answer also means that one question must come. "old" has no extension, so the
    // question shows that "avi" was added before the check for an existing file: old.avi is there,
    // old is not. IDOK marks the row whose message box reports a missing folder.
    struct row {
        const char* typed;
        int answer;  // the question's answer; 0: no question expected
        BOOL result;
        const char* path;
    } rows[] = {
        {"clip", 0, TRUE, "C:\\out\\clip.avi"},
        {"C:\\out\\sub\\x.avi", 0, TRUE, "C:\\out\\sub\\x.avi"},
        {"old", IDYES, TRUE, "C:\\out\\old.avi"},
        {"old.avi", IDNO, FALSE, ""},
        {"C:\\nowhere\\a.avi", IDOK, FALSE, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.typed);
        HWND dialog;
        int questions = 0;
        std::string asked;
        display_.on_dialog(FILE_DIALOG_TEMPLATE, [&](HWND dlg) {
            dialog = dlg;
            type_into(dlg, FILE_DIALOG_NAME, r.typed);
            // Still open after a refusal: the user gives up.
            if (IsWindow(dlg)) PostMessage(dlg, WM_COMMAND, IDCANCEL, 0);
        });
        // Answers the overwrite question and the missing-folder message alike, and keeps the text
        // so that a failed count can print what was asked.
        display_.on_message_box([&](const std::string& text, const std::string&, UINT) {
            ++questions;
            asked = text;
            return r.answer;
        });
        char file[260] = "first";
        OPENFILENAME ofn;
        // Description and pattern alternate, each ended by a zero, and an empty string ends the
        // list. The literal's embedded zeros are part of the format.
        ofn.lpstrFilter = "AVI Files (*.avi)\0*.avi\0All Files (*.*)\0*.*\0\0";
        ofn.lpstrFile = file;
        ofn.nMaxFile = sizeof file;
        ofn.lpstrInitialDir = "C:\\out";
        ofn.lpstrDefExt = "avi";
        ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
        EXPECT_EQ(GetSaveFileName(&ofn), r.result);
        EXPECT_EQ(questions, r.answer ? 1 : 0) << asked;
        if (r.result) {
            EXPECT_STREQ(file, r.path);
            // nFileOffset is the index just after the last backslash: 7 for C:\out\clip.avi, 11
            // for C:\out\sub\x.avi.
            EXPECT_STREQ(file + ofn.nFileOffset, std::string(r.path).substr(std::string(r.path).rfind('\\') + 1).c_str());
        } else {
            // Giving up is not an error, so a FALSE result must come with an extended error of 0.
            EXPECT_EQ(CommDlgExtendedError(), 0u);
        }
        if (r.answer == IDOK) EXPECT_NE(asked.find("Path does not exist"), std::string::npos) << asked;
    }
}

TEST_F(common_dialogs, open_lists_folders_and_the_filters_files_and_takes_a_clicked_entry) {
    std::vector<std::string> listed, all;
    display_.on_dialog(FILE_DIALOG_TEMPLATE, [&](HWND dlg) {
        listed = entries(dlg);
        SendDlgItemMessage(dlg, FILE_DIALOG_TYPES, CB_SETCURSEL, 2, 0);
        // CB_SETCURSEL does not notify the parent, so the CBN_SELCHANGE that a user's choice would
        // cause is sent by hand: control id in the low word, code in the high word. Without it the
        // list would have no cue to refill.
        SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(FILE_DIALOG_TYPES | (CBN_SELCHANGE << 16)),
                    static_cast<LPARAM>(GetDlgItem(dlg, FILE_DIALOG_TYPES).id()));
        all = entries(dlg);
        // The picture chosen by a click on its entry, then OK.
        SendDlgItemMessage(dlg, FILE_DIALOG_TYPES, CB_SETCURSEL, 0, 0);
        SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(FILE_DIALOG_TYPES | (CBN_SELCHANGE << 16)),
                    static_cast<LPARAM>(GetDlgItem(dlg, FILE_DIALOG_TYPES).id()));
        HWND list = GetDlgItem(dlg, FILE_DIALOG_ENTRIES);
        RECT item{};
        // Index 2 is a.bmp, after "..\" and "sub\". The item rectangle is in the list's client
        // coordinates, hence the conversion before the pointer moves.
        SendMessage(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&item));
        POINT p{item.left + 5, (item.top + item.bottom) / 2};
        ClientToScreen(list, &p);
        display_.input().move(p.x, p.y).click(port::test::button::left).key(VK_RETURN);
    });
    char file[260] = "";
    OPENFILENAME ofn;
    ofn.lpstrFilter = "BMP Files (*.bmp)\0*.bmp\0JPEG Files (*.jpg)\0*.jpg;*.jpeg\0All Files (*.*)\0*.*\0\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = "C:\\out";
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    EXPECT_EQ(GetOpenFileName(&ofn), TRUE);
    // Folders come first, marked by a trailing backslash, and stay listed whatever the filter; the
    // pattern applies to files.
    EXPECT_EQ(listed, (std::vector<std::string>{"..\\", "sub\\", "a.bmp"}));
    EXPECT_EQ(all, (std::vector<std::string>{"..\\", "sub\\", "a.bmp", "b.JPG", "c.txt", "old.avi"}));
    EXPECT_STREQ(file, "C:\\out\\a.bmp");
    // The combo box counts from 0 but nFilterIndex counts from 1, so the first filter is reported
    // as 1.
    EXPECT_EQ(ofn.nFilterIndex, 1u);
}

TEST_F(common_dialogs, the_font_chooser_answers_a_face_of_the_map_and_a_size_in_tenths) {
    display_.on_dialog(FONT_DIALOG_TEMPLATE, [&](HWND dlg) {
        // A start of -1 searches from the top of the list. A missing face gives a negative index,
        // which must not reach LB_SETCURSEL, where -1 clears the selection.
        const LRESULT face = SendDlgItemMessage(dlg, FONT_DIALOG_FACES, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                reinterpret_cast<LPARAM>("Liberation Sans"));
        ASSERT_GE(face, 0);
        SendDlgItemMessage(dlg, FONT_DIALOG_FACES, LB_SETCURSEL, static_cast<WPARAM>(face), 0);
        const LRESULT size = SendDlgItemMessage(dlg, FONT_DIALOG_SIZES, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                reinterpret_cast<LPARAM>("12"));
        SendDlgItemMessage(dlg, FONT_DIALOG_SIZES, LB_SETCURSEL, static_cast<WPARAM>(size), 0);
        port::test::click(dlg, IDOK);
    });
    LOGFONT lf{};
    CHOOSEFONT cf;
    cf.lpLogFont = &lf;
    cf.Flags = CF_SCREENFONTS | CF_TTONLY;
    ASSERT_EQ(ChooseFont(&cf), TRUE);
    EXPECT_STREQ(lf.lfFaceName, "Liberation Sans");
    // iPointSize is in tenths of a point, so the size "12" gives 120.
    EXPECT_EQ(cf.iPointSize, 120);
    // A negative lfHeight asks for a character height rather than a cell height; the exact value
    // depends on the display's resolution, so just the sign is checked.
    EXPECT_LT(lf.lfHeight, 0);
    // Cancel answers FALSE with no error.
    display_.on_dialog(FONT_DIALOG_TEMPLATE, [&](HWND dlg) { port::test::click(dlg, IDCANCEL); });
    EXPECT_EQ(ChooseFont(&cf), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

}  // namespace
}  // namespace controls_test
